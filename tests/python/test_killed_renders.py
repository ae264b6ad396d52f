"""Renders killed outright (SIGKILL, as farms preempt jobs), then the next
render in their folder: what they left is reclaimed (hidden markers and
temporaries), their numbers are free again unless frames took them, and no
hidden file keeps the bytes of frames the user deleted. On the test's own
folder, over sshfs and on an exFAT drive, where files are not made without a
name and inode numbers are not kept."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest

from conftest import PACKAGE_DIR
import shared_folder_renders as shared

pytestmark = pytest.mark.xdist_group("shared output folders")

DRIVES = ["ext4", "sshfs", "exfat"]

# A render into `out` whose progress slot, at its `stop`th message, says so
# and then waits to be killed: at the first, the render has its name and no
# frame yet; at the second, frame 0 is written. With `first`, a whole render
# is made before, whose frames the next marker could have been linked to.
KILLED = textwrap.dedent("""
    import os, sys, time
    import plinx._init
    import plinx.project as p
    plate, out, stop, ready, first, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), sys.argv[4], sys.argv[5] == "1", int(sys.argv[6])
    project = p.Project(p.Clip(plate, "plate"))
    project.set_output_dir(out)
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(1, 1), (size - 1, 1), (size - 1, size - 1), (1, size - 1)]])
    if first:
        print(project.render(p.RenderInsertOperation(), 0, 2, [layer]).name, flush=True)
    operation = p.RenderInsertOperation()
    messages = []
    def on_message(text):
        messages.append(text)
        if len(messages) == stop:
            open(ready, "w").close()
            time.sleep(3600)
    operation.progress_watcher.progress_message.connect(on_message)
    project.render(operation, 0, 2, [layer])
""")


def write_plate(folder, size):
    """A PNG sequence of 3 frames of `size` x `size`; its first file."""
    from PySide2 import QtGui
    os.makedirs(folder, exist_ok=True)
    for frame in range(3):
        image = QtGui.QImage(size, size, QtGui.QImage.Format_RGB32)
        image.fill(QtGui.QColor(20, 30, 40))
        assert image.save(os.path.join(folder, "plate.%04d.png" % (frame + 1)))
    return os.path.join(folder, "plate.0001.png")


def kill_a_render(tmp_path, out, stop, first=False, size=16):
    """Starts a render into `out` and kills it outright at its `stop`th
    progress message; returns what it printed."""
    plate = write_plate(str(tmp_path / ("plate%d" % size)), size)
    ready = str(tmp_path / "ready")
    if os.path.exists(ready):
        os.unlink(ready)
    child = subprocess.Popen([sys.executable, "-c", KILLED, plate, out, str(stop), ready, "1" if first else "0",
                              str(size)], env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, text=True)
    try:
        deadline = time.monotonic() + 120
        while not os.path.exists(ready):
            assert child.poll() is None, child.communicate()[1][-2000:]
            assert time.monotonic() < deadline, "the render never reached its message %d" % stop
            time.sleep(0.01)
    finally:
        child.send_signal(signal.SIGKILL)
        stdout, _ = child.communicate(timeout=60)
    return stdout


def render_once(tmp_path, out):
    """The next render into `out`, in a process of its own; its name."""
    plate = write_plate(str(tmp_path / "plate16"), 16)
    code = textwrap.dedent("""
        import sys
        import plinx._init
        import plinx.project as p
        project = p.Project(p.Clip(sys.argv[1], "plate"))
        project.set_output_dir(sys.argv[2])
        layer = project.add_layer(project.clips["plate"], "patch")
        layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                        for x, y in [(1, 1), (15, 1), (15, 11), (1, 11)]])
        print(project.render(p.RenderInsertOperation(), 0, 2, [layer]).name)
    """)
    result = subprocess.run([sys.executable, "-c", code, plate, out], env=dict(os.environ, PYTHONPATH=PACKAGE_DIR),
                            capture_output=True, text=True, timeout=120)
    assert result.returncode == 0, result.stderr[-2000:]
    return result.stdout.strip()


def frames(number, count=3):
    return ["Insert_%d_%04d.TIF" % (number, frame) for frame in range(count)]


def listing(out):
    """The folder's entries, less the FUSE library's own names for files
    removed while open (which it removes itself once they are closed)."""
    return sorted(name for name in os.listdir(out) if not name.startswith(".fuse_hidden"))


@pytest.mark.parametrize("stop, kills, name, left", [
    # Killed before their first frame: each took number 1 again, as does the next.
    (1, 3, "Insert 1", frames(1)),
    # Killed after one frame: their frames keep their numbers taken.
    (2, 2, "Insert 3", frames(1, 1) + frames(2, 1) + frames(3)),
], ids=["before a frame", "after a frame"])
@pytest.mark.parametrize("drive", DRIVES, indirect=True)
def test_the_next_render_reclaims_what_killed_renders_left(tmp_path, drive, stop, kills, name, left):
    for _ in range(kills):
        kill_a_render(tmp_path, drive, stop)
    # A write cut off where files cannot be made without a name leaves its
    # temporary beside the frame it was to replace.
    killed_number = 1 if stop == 1 else kills
    with open(os.path.join(drive, ".Insert_%d_0001.TIF.AbCdEfGh" % killed_number), "wb") as temporary:
        temporary.write(bytes(6 << 20))
    assert render_once(tmp_path, drive) == name
    assert listing(drive) == sorted(left)


@pytest.mark.parametrize("drive", DRIVES, indirect=True)
def test_no_hidden_file_keeps_the_bytes_of_frames_the_user_deleted(tmp_path, drive):
    """A process renders once, then is killed in its next render; the user
    deletes every frame there is."""
    printed = kill_a_render(tmp_path, drive, stop=1, first=True, size=128)
    assert printed.split() == ["Insert", "1"]
    contents = set()
    for name in frames(1):
        with open(os.path.join(drive, name), "rb") as frame:
            contents.add(frame.read())
        os.unlink(os.path.join(drive, name))
    for name in listing(drive):
        with open(os.path.join(drive, name), "rb") as hidden:
            kept = hidden.read()
        assert kept not in contents and len(kept) < 1024, name
    assert render_once(tmp_path, drive) == "Insert 1"
    assert listing(drive) == frames(1)


@pytest.mark.parametrize("processes", [1, 4])
@pytest.mark.parametrize("drive", DRIVES, indirect=True)
def test_independent_processes_render_into_a_folder_where_a_render_was_killed(tmp_path, drive, processes):
    """Every render gets a name of its own and its frames, the killed render's
    number is taken again, and nothing else is left."""
    kill_a_render(tmp_path, drive, stop=1)
    result = shared.run(str(tmp_path / "shared"), processes=processes, renders=3, package_path=PACKAGE_DIR, out=drive)
    verdict = shared.judge(result)
    details = verdict.pop("details")
    assert verdict == {"renders": processes * 3, "failed": 0, "collisions": 0, "wrong frames": 0, "leftovers": 0}, \
        details[:12]
    numbers = sorted(int(r["name"].split()[1]) for r in result["renders"])
    assert numbers == list(range(1, processes * 3 + 1))
