"""A stabilise render of a deep plate against the same plate at 8 bits.

The plate: FRAMES frames of 1920 x 1080 RGB, textured throughout, moving by
sub-pixel steps, written by OpenCV as 16-bit TIFF and, rounded to 8 bits,
as 8-bit TIFF. A layer round a patch is tracked over the frames (not
counted); then in each round (figures.py) each plate is rendered in turn
with RenderStabilizeOperation into TIFF, the ResultClipFileFormat setting's
default: its frame reads, the kernel and the written files included, 16-bit
renders writing 16-bit files (uncompressed, where 8-bit TIFF is deflated:
the sizes of a frame's file are shown). Figures are milliseconds a frame;
goal: the 16-bit render at most 1.3 times the 8-bit one."""
import os
import sys
import tempfile
import time

import cv2
import numpy

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as project
from figures import in_rounds, median, ratio, spread

SIZE = (1920, 1080)
FRAMES = 6
ROUNDS = 5
GOAL = 1.3
PATCH = [(900, 480), (1020, 480), (1020, 600), (900, 600)]


def write_plates(folder):
    """The first files of the 16-bit and the 8-bit plate."""
    width, height = SIZE
    grain = numpy.random.default_rng(7).uniform(0.0, 1.0, (height // 3 + 2, width // 3 + 2, 3)).astype(numpy.float32)
    grain = cv2.GaussianBlur(cv2.resize(grain, None, fx=3, fy=3, interpolation=cv2.INTER_CUBIC), (0, 0), 1.5)
    firsts = {}
    for bits in (16, 8):
        os.makedirs(os.path.join(folder, str(bits)))
    for index in range(FRAMES):
        shift = numpy.float32([[1, 0, 0.37 * index], [0, 1, -0.23 * index]])
        frame = cv2.warpAffine(grain, shift, SIZE, flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REFLECT)
        deep = numpy.clip(numpy.round(frame * 65535.0), 0, 65535).astype(numpy.uint16)
        for bits, pixels in ((16, deep), (8, numpy.round(deep / 257.0).astype(numpy.uint8))):
            path = os.path.join(folder, str(bits), "plate.%04d.tif" % (index + 1))
            if not cv2.imwrite(path, pixels):
                sys.exit("could not write %s" % path)
            firsts.setdefault(bits, path)
    return firsts


def tracked(first, folder):
    shot = project.Project(project.Clip(first, "plate", True))
    shot.set_output_dir(folder)
    layer = shot.add_layer(shot.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [project.BezierControlPointData(x=float(x), y=float(y)) for x, y in PATCH])
    shot.track_layers(0, FRAMES - 1, [layer])
    return shot, layer


def render(shot, layer):
    def measure():
        started = time.perf_counter()
        shot.render(project.RenderStabilizeOperation(), 0, FRAMES - 1, [layer])
        return 1000.0 * (time.perf_counter() - started) / FRAMES
    return measure


def file_size(folder):
    """The mean size of the files in `folder`, in MB."""
    names = os.listdir(folder)
    return sum(os.path.getsize(os.path.join(folder, name)) for name in names) / len(names) / 1e6


def main():
    with tempfile.TemporaryDirectory(prefix="plinx-bench-deep-") as folder:
        firsts = write_plates(folder)
        shots = {bits: tracked(first, os.path.join(folder, "renders%d" % bits)) for bits, first in firsts.items()}
        runs = in_rounds({bits: render(*shots[bits]) for bits in (8, 16)}, ROUNDS)
        sizes = {bits: file_size(os.path.join(folder, "renders%d" % bits)) for bits in (8, 16)}
    eight, deep = runs[8], runs[16]
    print("Stabilise render of a %d x %d RGB plate into TIFF, ms a frame (reads and writes included)" % SIZE)
    print("  8-bit %s, 16-bit %s; ratio %s (goal <= %.1f); a frame's file %.1f MB, %.1f MB" % (
        spread(eight), spread(deep), ratio(deep, eight), GOAL, sizes[8], sizes[16]))
    if median(deep) > GOAL * median(eight):
        print("  REGRESSION: past the goal")


if __name__ == "__main__":
    main()
