"""The tracker against footage of known motion, beside OpenCV's direct
alignment.

Each kind of motion (tests/python/known_motion.py: translation, sub-pixel
steps, noise, light, rotation, perspective, scale, blur, partial occlusion,
small plain squares) is written as a PNG sequence of FRAMES frames. A layer
with a 4-point Bezier contour round the patch at frame 0 is tracked over
every frame with Project.track_layers; its matrix at each frame carries the
contour's corners, which are compared with where the true motion carries
them. cv2.findTransformECC aligns each frame to frame 0 inside the same
contour with the motion model that fits the kind, each frame starting from
the previous frame's warp. Figures are the worst corner error over the
frames, in pixels; the goal is 0.25 px, or 1.5 times ECC's error where ECC
does worse than that (where ECC loses the pattern, 0.25 px).

Cost: a 2K plate (2048 x 1152, grey, textured throughout) moving by
sub-pixel steps, a 120-pixel contour tracked over COST_FRAMES frames;
milliseconds per frame for track_layers (its frame reads included) and for
ECC on the contour's box with a margin (cv2.imread of the frame included),
as the median and range of the rounds (figures.py). Goal: at most 2 times
ECC's. Goals missed are named at the end."""
import math
import os
import sys
import tempfile
import time

import cv2
import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

import known_motion  # noqa: E402
import plinx._init  # noqa: E402,F401 (starts the core)
import plinx.project as project  # noqa: E402
from figures import ratio, spread  # noqa: E402

FRAMES = 20
GOAL = 0.25
GOAL_RATIO = 1.5
COST_FRAMES = 10
COST_ROUNDS = 3
COST_GOAL = 2.0
PLATE = (2048, 1152)
ECC_MARGIN = 32


def track_with_plinx(sequence, folder, frames):
    """The layer's matrices at frames 0 .. frames - 1."""
    first = sequence.write(folder, frames)
    shot = project.Project(project.Clip(first, "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [project.BezierControlPointData(x=float(x), y=float(y))
                                   for x, y in sequence.contour()])
    shot.track_layers(0, frames - 1, [layer])
    return [numpy.array(layer.get_transform_matrix(float(f))) for f in range(frames)]


def errors_of(tracks, sequence):
    corners = sequence.contour()
    return [known_motion.corner_error(track, sequence.motion(f), corners) for f, track in enumerate(tracks)]


def main():
    print("Tracking footage of known motion: worst corner error over %d frames, pixels" % FRAMES)
    print("%-28s %9s %9s %9s  %s" % ("kind", "plinx", "ECC", "goal", ""))
    missed = []
    for sequence in known_motion.kinds(FRAMES):
        with tempfile.TemporaryDirectory() as folder:
            ours = max(errors_of(track_with_plinx(sequence, folder, FRAMES), sequence))
            theirs = max(errors_of(known_motion.ecc_tracks(sequence, FRAMES), sequence))
        # Where ECC loses the pattern, the goal is the plain one.
        goal = max(GOAL, GOAL_RATIO * theirs) if math.isfinite(theirs) else GOAL
        verdict = "" if ours <= goal else "MISSED"
        if verdict:
            missed.append(sequence.name)
        print("%-28s %9.2f %9.2f %9.2f  %s" % (sequence.name, ours, theirs, goal, verdict))

    ours, theirs = cost_on_a_plate()
    print("Cost per frame on a %d x %d plate, ms (frame reads included): plinx %s, ECC %s, ratio %s (goal: %.1f)"
          % (PLATE[0], PLATE[1], spread(ours, 1), spread(theirs, 1), ratio(ours, theirs), COST_GOAL))
    if numpy.median(ours) > COST_GOAL * numpy.median(theirs):
        missed.append("cost per frame")
    print("Goals missed: %s" % (", ".join(missed) if missed else "none"))


def write_plate(folder):
    """A 2K grey plate, textured throughout, moving 0.37, -0.23 px a frame."""
    width, height = PLATE
    grain = numpy.random.default_rng(11).uniform(0.0, 255.0, (height // 3 + 2, width // 3 + 2)).astype(numpy.float32)
    grain = cv2.resize(grain, None, fx=3, fy=3, interpolation=cv2.INTER_CUBIC)
    grain = cv2.GaussianBlur(grain, (0, 0), 1.5)
    paths = []
    for index in range(COST_FRAMES):
        shift = numpy.float32([[1, 0, 0.37 * index], [0, 1, -0.23 * index]])
        frame = cv2.warpAffine(grain, shift, (width, height), flags=cv2.INTER_CUBIC, borderMode=cv2.BORDER_REFLECT)
        paths.append(os.path.join(folder, "plate.%04d.png" % (index + 1)))
        cv2.imwrite(paths[-1], numpy.clip(frame, 0, 255).astype(numpy.uint8))
    return paths


def cost_on_a_plate():
    """Milliseconds per frame of tracking a 2K plate, ours and ECC's, in rounds."""
    width, height = PLATE
    left, top, side = width // 2 - 60, height // 2 - 60, 120
    corners = [(left, top), (left + side, top), (left + side, top + side), (left, top + side)]
    ours, theirs = [], []
    with tempfile.TemporaryDirectory() as folder:
        paths = write_plate(folder)
        for _ in range(COST_ROUNDS):
            shot = project.Project(project.Clip(paths[0], "plate", True))
            layer = shot.add_layer(shot.clips["plate"], "patch")
            layer.add_bezier_contour(0.0, [project.BezierControlPointData(x=float(x), y=float(y))
                                           for x, y in corners])
            start = time.perf_counter()
            shot.track_layers(0, COST_FRAMES - 1, [layer])
            ours.append(1000.0 * (time.perf_counter() - start) / (COST_FRAMES - 1))

            # ECC over the whole plate takes seconds a frame: it is given
            # the contour's box and a margin, as a user would crop it.
            start = time.perf_counter()
            box = (slice(top - ECC_MARGIN, top + side + ECC_MARGIN), slice(left - ECC_MARGIN, left + side + ECC_MARGIN))
            template = cv2.imread(paths[0], cv2.IMREAD_GRAYSCALE)[box]
            mask = known_motion.contour_mask(template.shape, [(x - left + ECC_MARGIN, y - top + ECC_MARGIN)
                                                              for x, y in corners])
            warp = numpy.eye(2, 3, dtype=numpy.float32)
            for path in paths[1:]:
                image = cv2.imread(path, cv2.IMREAD_GRAYSCALE)[box]
                _, warp = cv2.findTransformECC(template, image, warp, cv2.MOTION_TRANSLATION,
                                               known_motion.ECC_CRITERIA, mask, 5)
            theirs.append(1000.0 * (time.perf_counter() - start) / (COST_FRAMES - 1))
    return ours, theirs


if __name__ == "__main__":
    main()
