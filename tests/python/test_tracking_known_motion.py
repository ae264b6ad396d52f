"""Project.track_layers on footage of known motion that numpy and OpenCV
write as PNG sequences (known_motion.py): the layer's matrix at each frame
must carry its contour's corners to where the true motion carries them,
within a quarter of a pixel, or within 1.5 times the error of OpenCV's own
alignment (findTransformECC against the first frame, in the same contour,
with the motion model that fits) where that does worse. A track read back
after saving and reopening the project is the one tracked."""
import math
import warnings

import cv2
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


# --- Hard shots on real photographs -----------------------------------------------------------
# Small plates where each shows: an object drawn with a margin of the still
# background it moves over, a fast turn, an occluder over most of the
# region (also where the strip it leaves is out-of-focus background, a few
# hundredths of the region's texture at most: it still holds the track, and
# the region must not be called lost), a deep zoom.

PLATE = (320, 240)
SQUARE = (110, 70, 100)
CENTRE = known_motion.centre_of(SQUARE)
HARD = {
    # The margin of 8 pixels is a fifth of the contour's area.
    "object over a still background": known_motion.Sequence(
        "object", lambda f: known_motion.translation(4.0 * f, 1.0 * f), look="astronaut.png",
        background="camera.png", size=PLATE, patch=SQUARE, margin=8.0),
    "turn of 10 degrees a frame": known_motion.Sequence(
        "turn", lambda f: known_motion.about(CENTRE, known_motion.rotation(10.0 * f)), look="coffee.png",
        size=PLATE, patch=SQUARE),
    "occluder over 75 % of the width": known_motion.Sequence(
        "occluder", lambda f: known_motion.translation(0.5 * f, 0.2 * f), look="chelsea.png", size=PLATE,
        patch=SQUARE, cover=0.75, extra={"frames": FRAMES - 2}),
    "occluder over 75 % of the width, leaving a strip of little texture": known_motion.Sequence(
        "occluder", lambda f: known_motion.translation(0.5 * f, 0.2 * f), look="chelsea.png", size=(448, 300),
        patch=(275, 90, 100), cover=0.75, extra={"frames": FRAMES - 2}),
    "occluder over 90 % of the width, leaving a strip of little texture": known_motion.Sequence(
        "occluder", lambda f: known_motion.translation(0.5 * f, 0.2 * f), look="chelsea.png", size=(448, 300),
        patch=(275, 90, 100), cover=0.9, extra={"frames": FRAMES - 2}),
    "zoom to 2x": known_motion.Sequence(
        "zoom", lambda f: known_motion.about(CENTRE, known_motion.scaling(2.0 ** (f / (FRAMES - 1.0)))),
        look="astronaut.png", size=PLATE, patch=(CENTRE[0] - 30, CENTRE[1] - 30, 60)),
}


def field_best(sequence, frames):
    """The better of OpenCV's ECC (over a window following the track) and
    Lucas-Kanade features with a RANSAC homography, at each frame."""
    ecc = errors(known_motion.ecc_window_tracks(sequence, frames), sequence)
    lk = errors(known_motion.lk_tracks(sequence, frames), sequence)
    return [min(a, b) for a, b in zip(ecc, lk)]


@pytest.mark.parametrize("name", list(HARD))
def test_hard_shots_stay_on_the_true_motion(name, tmp_path):
    sequence = HARD[name]
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)  # a region that holds says nothing
        _, layer = tracked(sequence, tmp_path)
    ours = errors(matrices(layer), sequence)
    shown = ["%.3f" % e for e in ours]
    if name.startswith("zoom"):
        assert ours[-1] <= 0.1, shown
    elif name.startswith("occluder"):
        bounds = [max(GOAL, GOAL_RATIO * best) for best in field_best(sequence, FRAMES)]
        assert all(e <= b for e, b in zip(ours, bounds)), (shown, bounds)
    else:
        assert max(ours) <= GOAL, shown


def replaced_picture(folder, looks, view, replaced):
    """A project over a shot whose picture is replaced by another from frame
    `replaced` on, moving as before: a track cannot hold there. The project
    and the first picture's sequence."""
    first = known_motion.Sequence("before", lambda f: known_motion.translation(0.5 * f, 0.3 * f), look=looks[0],
                                  **view)
    second = known_motion.Sequence("after", first.motion, look=looks[1], **view)
    scenes = first.scene(), second.scene()
    for index in range(FRAMES):
        picture = first.frame(index, scenes[0]) if index < replaced else second.frame(index, scenes[1])
        cv2.imwrite(str(folder / ("plate.%04d.png" % (index + 1))), picture)
    return p.Project(p.Clip(str(folder / "plate.0001.png"), "plate", True)), first


def patch_layers(shot, sequence, count):
    """`count` layers named "patch" round the sequence's patch."""
    layers = [shot.add_layer(shot.clips["plate"], "patch") for _ in range(count)]
    for layer in layers:
        layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y))
                                       for x, y in sequence.contour()])
    return layers


def lost_warnings(shot, layers):
    """The RuntimeWarnings of tracking the layers over every frame."""
    with warnings.catch_warnings(record=True) as given:
        warnings.simplefilter("always")
        shot.track_layers(0, FRAMES - 1, layers)
    return [str(w.message) for w in given if issubclass(w.category, RuntimeWarning)]


@pytest.mark.parametrize("looks, view, replaced", [
    (("astronaut.png", "coffee.png"), dict(size=PLATE, patch=SQUARE), 4),
    # Only the strip of little texture that a bar over 90 % of the region
    # leaves is seen, which holds the track until the picture changes:
    # what little of the other picture matches there must not hold it.
    (("chelsea.png", "coffee.png"), dict(size=(448, 300), patch=(275, 90, 100), cover=0.9, extra={"frames": 4}), 6),
], ids=["in full view", "mostly covered"])
def test_a_region_lost_is_said_once_naming_the_layer_and_the_frame(looks, view, replaced, tmp_path):
    shot, first = replaced_picture(tmp_path, looks, view, replaced)
    [layer] = patch_layers(shot, first, 1)
    said = lost_warnings(shot, [layer])
    assert len(said) == 1, said
    assert "layer 'patch'" in said[0] and "frame %d" % replaced in said[0], said[0]
    # The frames before keep their good track, and every frame has one.
    assert max(errors(matrices(layer), first)[:replaced]) <= GOAL
    assert all(numpy.isfinite(m).all() for m in matrices(layer))


def test_layers_of_one_name_lost_are_each_said(tmp_path):
    # Names need not be unique: each layer lost is named in the one warning.
    shot, first = replaced_picture(tmp_path, ("astronaut.png", "coffee.png"), dict(size=PLATE, patch=SQUARE), 4)
    said = lost_warnings(shot, patch_layers(shot, first, 2))
    assert len(said) == 1, said
    assert said[0].count("layer 'patch' at frame 4") == 2, said[0]


@pytest.mark.parametrize("left, top, right, bottom", [(10, 20, 20, 30), (10.4, 20.4, 20.6, 30.6), (0, 0, 7, 5)])
def test_a_contour_round_pixels_covers_exactly_them(left, top, right, bottom, tmp_path):
    # Pixel (i, j) covers [i, i + 1) x [j, j + 1): its centre is
    # (i + 0.5, j + 0.5), and it is inside a contour whose inside holds its
    # centre. OpenCV and numpy index code put the centre at (i, j).
    plate = numpy.zeros((40, 48), numpy.uint8)
    cv2.imwrite(str(tmp_path / "plate.0001.png"), plate)
    cv2.imwrite(str(tmp_path / "plate.0002.png"), plate)
    shot = p.Project(p.Clip(str(tmp_path / "plate.0001.png"), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "block")
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y))
                                   for x, y in [(left, top), (right, top), (right, bottom), (left, bottom)]])
    shot.export_rendered_shapes([layer], p.Grayscale, str(tmp_path / "mattes"), ".png", "m", "", 0, 0)
    [written] = list((tmp_path / "mattes").iterdir())
    matte = cv2.imread(str(written), cv2.IMREAD_GRAYSCALE)
    expected = numpy.zeros_like(matte)
    columns = [i for i in range(matte.shape[1]) if left <= i + 0.5 < right]
    rows = [j for j in range(matte.shape[0]) if top <= j + 0.5 < bottom]
    expected[rows[0]:rows[-1] + 1, columns[0]:columns[-1] + 1] = 255
    assert (matte > 127).tolist() == (expected > 127).tolist()
