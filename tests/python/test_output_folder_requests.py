"""What naming a render costs the output folder's file system, in requests
counted from a renderer's system calls (folder_requests.py), beside what one
listing and one exclusive create cost (`ls` and the shell's noclobber) on the
same folder: one listing per name, and a cost that grows with the folder no
faster than that listing's."""
import os
import sys
import textwrap

import pytest

import plinx._init  # noqa: F401 (starts the core)
from conftest import PACKAGE_DIR
import folder_requests
import mounts
import shared_folder_renders as shared

pytestmark = pytest.mark.xdist_group("shared output folders")

# Requests a name may cost besides the baseline's: the marker's lock, its
# contents written and the folder's place opened, closed.
ALLOWANCE = 12
EARLIER = (0, 10000)

# Names one render (a frame) in `out`; the calls made from the render's
# start to its progress's start (its name taken, nothing written yet) are
# those counted.
NAMER = textwrap.dedent("""
    import os, sys
    import plinx._init
    import plinx.project as p
    plate, out, begin, end = sys.argv[1:5]
    project = p.Project(p.Clip(plate, "plate"))
    project.set_output_dir(out)
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(1, 1), (15, 1), (15, 11), (1, 11)]])
    operation = p.RenderInsertOperation()
    operation.progress_watcher.started.connect(lambda: os.path.exists(end))
    os.path.exists(begin)
    print(project.render(operation, 0, 0, [layer]).name)
""")


def skip_without_strace():
    reason = folder_requests.unavailable_reason()
    if reason:
        pytest.skip(reason)


def backing(folder):
    """Where to make many files in `folder` at once: on the sshfs mount, the
    folder it shows (no request each); elsewhere the folder itself."""
    try:
        point = os.path.join(mounts.run_root(), "sshfs")
    except mounts.Unavailable:
        return folder
    if os.path.commonpath([point, folder]) != point:
        return folder
    return os.path.join(mounts.run_root(), "sshfs-remote", os.path.relpath(folder, point))


def earlier_renders(folder, frames):
    """`frames` frames of earlier renders, 3 a render."""
    os.makedirs(folder)
    made = backing(folder)
    for frame in range(frames):
        open(os.path.join(made, "Insert_%d_%04d.TIF" % (frame // 3 + 1, frame % 3)), "wb").close()
    return frames // 3 + (1 if frames % 3 else 0)


def naming_requests(plate, out, env):
    span = folder_requests.Span(out)
    requests, child = folder_requests.requests_on(
        out, [sys.executable, "-c", NAMER, plate, out, span.begin, span.end], env=env, span=span)
    assert child.returncode == 0, child.stderr[-2000:]
    return requests, child.stdout.strip()


@pytest.mark.parametrize("drive", ["ext4", "sshfs"], indirect=True)
def test_naming_a_render_lists_its_folder_once_however_many_frames_it_holds(drive, tmp_path):
    skip_without_strace()
    plate = shared.write_plate(str(tmp_path / "plate"))
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, HOME=str(tmp_path))
    counts = {}
    for earlier in EARLIER:
        out = os.path.join(drive, "out%d" % earlier)
        renders = earlier_renders(out, earlier)
        marker = os.path.join(out, ".baseline")
        baseline = folder_requests.baseline_naming(out, marker)
        os.remove(marker)
        ours, name = naming_requests(plate, out, env)
        assert name == "Insert %d" % (renders + 1)
        counts[earlier] = ours, baseline
        print("%s, %d earlier frames: naming %r; ls and an exclusive create %r" % (
            drive, earlier, ours, baseline))
    for earlier, (ours, baseline) in counts.items():
        # Entries read: one listing's worth, as `ls` reads them.
        assert ours["getdents64"] <= baseline["getdents64"], (earlier, ours, baseline)
        # The folder opened to read: for the listing, and on a local disk
        # once more, kept to follow its notices.
        assert ours.listings() <= 2 and baseline.listings() == 1, (earlier, ours, baseline)
        assert ours.total <= baseline.total + ALLOWANCE, (earlier, ours, baseline)
    (small, small_base), (large, large_base) = counts[EARLIER[0]], counts[EARLIER[-1]]
    assert large.total - small.total <= large_base.total - small_base.total, counts
