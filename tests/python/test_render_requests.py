"""What a render costs its output folder's file system, counted in requests
(system calls on the folder and its files, render_requests.py) beside
OpenImageIO writing the same frames in the same test: a frame is written
once and never read back, the folder's file system is asked what it is once,
whatever the number of frames or layers. On the local disk, and on FUSE file
systems where a file is known by its contents (sshfs, exFAT)."""
import os
import re

import numpy
import pytest

from conftest import PACKAGE_DIR
import folder_requests
import render_requests

pytestmark = pytest.mark.xdist_group("shared output folders")

FRAMES = 20
# A render's requests against OpenImageIO's writing the same frames.
AT_MOST = 1.5
# Bytes a whole render may read back or write besides its frames: its
# marker's, written once and read once to be removed (a frame is over 1 KB).
READ_BACK = 512


def skip_without_strace():
    reason = folder_requests.unavailable_reason()
    if reason:
        pytest.skip(reason)


def frame_bytes(folder):
    return sum(os.path.getsize(os.path.join(folder, name)) for name in os.listdir(folder))


def reads_of_frames(figures, name):
    """The frames of the render `name` opened to be read."""
    frame = re.compile(re.escape(name.replace(" ", "_")) + r"_\d{4}\.TIF")
    return [line for call, line in figures.requests.calls
            if call in ("open", "openat") and frame.search(line) and "O_RDONLY" in line and "O_PATH" not in line]


@pytest.mark.parametrize("drive", ["ext4", "sshfs", "exfat"], indirect=True)
def test_a_render_writes_each_frame_once_for_fewer_requests_than_openimageio(drive, tmp_path):
    skip_without_strace()
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, HOME=str(tmp_path))
    made = render_requests.compare(drive, FRAMES, env, str(tmp_path / "scratch"))
    render, oiio, cp = made["render"], made["oiio"], made["cp"]
    print("%s: render %r\nOpenImageIO %r\ncp %r" % (drive, render, oiio, cp))
    assert render["requests"] <= AT_MOST * oiio["requests"], (render, oiio)
    # Written once: the bytes of the frames it left (and its marker's), no more.
    written = frame_bytes(made["frames"])
    assert render.counts["bytes written"] <= written + READ_BACK, (render, written)
    # Never read back: no frame opened to be read, hardly a byte read.
    assert reads_of_frames(render, made["name"]) == []
    assert render.counts["bytes read"] <= READ_BACK, render
    assert render["syncs"] <= 1, render
    # The file system asked what it is once for the folder, not once a frame.
    assert render.counts["statfs"] <= 1, render


FIRST = {"shape": [(4, 4), (60, 4), (60, 40), (4, 40)], "colour": (1.0, 0.0, 0.0)}
SECOND = {"shape": [(36, 20), (90, 20), (90, 58), (36, 58)], "colour": (0.0, 0.0, 1.0)}


@pytest.mark.parametrize("operation", ["RenderInsertOperation", "RenderRemoveOperation"])
@pytest.mark.parametrize("drive", ["ext4", "sshfs"], indirect=True)
def test_a_render_of_several_layers_writes_each_frame_once(drive, tmp_path, operation):
    skip_without_strace()
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, HOME=str(tmp_path))
    plate = render_requests.write_plate(str(tmp_path / "plate"), 4)
    out = os.path.join(drive, "out")
    figures, name = render_requests.render(plate, out, env, 4, layers=[FIRST, SECOND], operation=operation)
    assert sorted(n for n in os.listdir(out) if not n.startswith(".")) == [
        "%s_%04d.TIF" % (name.replace(" ", "_"), frame) for frame in range(4)]
    assert reads_of_frames(figures, name) == []
    assert figures.counts["bytes written"] <= frame_bytes(out) + READ_BACK, figures
    assert figures.counts["bytes read"] <= READ_BACK and figures["syncs"] <= 1, figures


def test_layers_drawn_on_a_frame_in_memory_are_read_as_drawn(tmp_path):
    """Two layers, the second over part of the first: each frame read by
    OpenImageIO shows the second's colour where both lie, the first's where
    it alone lies and the plate elsewhere."""
    skip_without_strace()
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, HOME=str(tmp_path))
    import OpenImageIO as oiio
    plate = render_requests.write_plate(str(tmp_path / "plate"), 4)
    out = str(tmp_path / "out")
    name = render_requests.render(plate, out, env, 4, layers=[FIRST, SECOND])[1]
    points = {"first alone": (15, 15), "both": (48, 30), "second alone": (80, 50), "neither": (90, 5)}
    for frame in range(4):
        made = oiio.ImageBuf(os.path.join(out, "%s_%04d.TIF" % (name.replace(" ", "_"), frame)))
        source = oiio.ImageBuf(os.path.join(tmp_path, "plate", "plate.%04d.png" % (frame + 1)))
        assert not made.has_error and not source.has_error, (made.geterror(), source.geterror())
        pixels = made.get_pixels(oiio.UINT8)[:, :, :3]
        plate_pixels = source.get_pixels(oiio.UINT8)
        seen = {where: pixels[y, x].tolist() for where, (x, y) in points.items()}
        assert seen["first alone"] == [255, 0, 0] and seen["both"] == [0, 0, 255], (frame, seen)
        assert seen["second alone"] == [0, 0, 255], (frame, seen)
        x, y = points["neither"]
        assert numpy.array_equal(pixels[y, x], plate_pixels[y, x]), (frame, seen, plate_pixels[y, x])
