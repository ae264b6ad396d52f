"""Project.track_layers on footage of known motion that numpy and OpenCV
write as PNG sequences (known_motion.py): the layer's matrix at each frame
must carry its contour's corners to where the true motion carries them,
within a quarter of a pixel, or within 1.5 times the error of OpenCV's own
alignment (findTransformECC against the first frame, in the same contour,
with the motion model that fits) where that does worse. A track read back
after saving and reopening the project is the one tracked."""
import math

import numpy
import pytest

import known_motion
import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

FRAMES = 9
GOAL = 0.25
GOAL_RATIO = 1.5
KINDS = {sequence.name: sequence for sequence in known_motion.kinds(FRAMES)}


def tracked(sequence, folder, frames=FRAMES, start=0, stop=None):
    """A project over the sequence, its layer tracked from `start` to `stop`."""
    shot = p.Project(p.Clip(sequence.write(str(folder), frames), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y)) for x, y in sequence.contour()])
    shot.track_layers(start, frames - 1 if stop is None else stop, [layer])
    return shot, layer


def matrices(layer, frames=FRAMES):
    return [numpy.array(layer.get_transform_matrix(float(f))) for f in range(frames)]


def errors(tracks, sequence):
    return [known_motion.corner_error(track, sequence.motion(f), sequence.contour()) for f, track in enumerate(tracks)]


@pytest.mark.parametrize("name", list(KINDS))
def test_tracked_corners_stay_on_the_true_motion(name, tmp_path):
    sequence = KINDS[name]
    _, layer = tracked(sequence, tmp_path)
    ours = errors(matrices(layer), sequence)
    theirs = max(errors(known_motion.ecc_tracks(sequence, FRAMES), sequence))
    goal = max(GOAL, GOAL_RATIO * theirs) if math.isfinite(theirs) else GOAL
    assert max(ours) <= goal, "errors by frame %s, ECC's worst %.2f" % (["%.2f" % e for e in ours], theirs)


def test_the_newcomers_square_lands_where_it_moved(tmp_path):
    # A white 10-pixel square moving 2 px a frame: the track's translation
    # reads the distance moved.
    sequence = KINDS["10 px white square, 2 px"]
    _, layer = tracked(sequence, tmp_path)
    moved = [m[0][2] for m in matrices(layer)]
    assert moved == pytest.approx([2.0 * f for f in range(FRAMES)], abs=GOAL)


def test_a_pattern_back_where_it_started_is_tracked_back_there(tmp_path):
    # Out by sub-pixel steps and back: the last frame is the first one
    # again, and a track measured against the first frame lands there
    # whatever the steps between left; errors added up step by step do not
    # cancel out.
    last = FRAMES - 1
    sequence = known_motion.Sequence(
        "there and back", lambda f: known_motion.translation(0.37 * min(f, last - f), -0.23 * min(f, last - f)))
    _, layer = tracked(sequence, tmp_path)
    assert errors(matrices(layer), sequence)[last] <= 0.05


def test_tracking_backwards_meets_the_truth(tmp_path):
    # From the last frame back to the first: the shape drawn at frame 0
    # sits on the pattern as it is at the last frame.
    sequence = KINDS["textured, sub-pixel"]
    last = FRAMES - 1
    shot = p.Project(p.Clip(sequence.write(str(tmp_path), FRAMES), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "patch")
    corners = known_motion.mapped(sequence.motion(last), sequence.contour())
    layer.add_bezier_contour(float(last), [p.BezierControlPointData(x=x, y=y) for x, y in corners])
    shot.track_layers(last, 0, [layer])
    for frame in range(FRAMES):
        truth = sequence.motion(frame) @ numpy.linalg.inv(sequence.motion(last))
        error = known_motion.corner_error(numpy.array(layer.get_transform_matrix(float(frame))), truth, corners)
        assert error <= GOAL, "frame %d" % frame


def test_a_track_in_two_runs_keeps_its_reference(tmp_path):
    # Tracking to the middle, then on to the end, lands where one run does:
    # the second run goes on measuring against the first frame.
    sequence = KINDS["rotation 1.5 deg"]
    shot, layer = tracked(sequence, tmp_path, stop=FRAMES // 2)
    shot.track_layers(FRAMES // 2, FRAMES - 1, [layer])
    assert max(errors(matrices(layer), sequence)) <= GOAL


def test_a_track_reads_back_the_same_after_saving_and_reopening(tmp_path):
    sequence = KINDS["scale 1 %"]
    shot, layer = tracked(sequence, tmp_path / "plate")
    path = str(tmp_path / "tracked.plinx")
    shot.save_as(path)
    reopened = p.Project(path)
    [again] = [candidate for candidate in reopened.layers if candidate.name == "patch"]
    assert [m.tolist() for m in matrices(again)] == [m.tolist() for m in matrices(layer)]
