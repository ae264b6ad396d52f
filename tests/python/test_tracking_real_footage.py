"""Project.track_layers on footage as it comes from the world, drawn from
real photographs (known_motion.py) and written by other programs: a plane
a hand tilts, through ffmpeg's H.264; the same plate in linear light at four
exposures (half-float EXR that OpenImageIO writes) and as a 16-bit scan
using a few hundred codes (TIFF that tifffile writes); a region that leaves
the picture or is covered for good. Each track is judged against the
motion the footage was drawn with."""
import dataclasses
import re
import warnings

import cv2
import numpy
import pytest

import known_motion
import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

pytestmark = pytest.mark.xdist_group("tracking_real_footage")


def layer_over(first, contour, name="patch"):
    shot = p.Project(p.Clip(str(first), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], name)
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y)) for x, y in contour])
    return shot, layer


def tracked(first, contour, frames):
    """The layer's matrices over every frame, and the RuntimeWarnings said."""
    shot, layer = layer_over(first, contour)
    with warnings.catch_warnings(record=True) as given:
        warnings.simplefilter("always")
        shot.track_layers(0, frames - 1, [layer])
    said = [str(w.message) for w in given if issubclass(w.category, RuntimeWarning)]
    return [numpy.array(layer.get_transform_matrix(float(f))) for f in range(frames)], said


def errors(tracks, motion, contour):
    return [known_motion.corner_error(track, motion(f), contour) for f, track in enumerate(tracks)]


# --- A surface a hand tilts -------------------------------------------------------------------------------

# The shots: a short one with a hand over a corner, and 60 frames at 640 x
# 480 with a hand and in full view, over which the tilt grows enough that
# an affine fit of it lands more than half a pixel off.
TILTED_SHOTS = {
    "short, with a hand": ((320, 240), 20, True),
    "640 x 480, with a hand": ((640, 480), 60, True),
    "640 x 480, in full view": ((640, 480), 60, False),
}


@pytest.fixture(scope="session", params=list(TILTED_SHOTS))
def tilting_plane(request, tmp_path_factory):
    """The plane, with its motion blur and lighting drift (and a hand over
    a corner), as an H.264 movie at crf 23; the sequence, the movie and its
    frame count."""
    size, frames, hand = TILTED_SHOTS[request.param]
    folder = tmp_path_factory.mktemp("tilting")
    sequence = dataclasses.replace(known_motion.tilting_plane(size, frames, photograph="chelsea.png"), hand=hand)
    first = sequence.write(str(folder), frames)
    return sequence, known_motion.h264(first, folder / "plane.mp4"), frames


def test_a_plane_that_tilts_is_tracked_with_its_perspective(tilting_plane):
    sequence, movie, frames = tilting_plane
    tracks, said = tracked(movie, sequence.contour(), frames)
    assert said == []
    shown = ["%.2f" % e for e in errors(tracks, sequence.motion, sequence.contour())]
    assert max(errors(tracks, sequence.motion, sequence.contour())) <= 0.5, shown
    # The perspective is measured, not only an affine fit of it.
    last = sequence.motion(frames - 1)
    assert tracks[-1][2, 0] == pytest.approx(last[2, 0] / last[2, 2], rel=0.3)


# --- One plate at every exposure and depth ----------------------------------------------------------------

EXPOSED_FRAMES = 6
EXPOSURES = [1.0, 0.1, 0.01, 0.001]


def exposed_sequence():
    # A real photograph moved 1.3 px left and 0.4 up a frame.
    return known_motion.Sequence("exposed", lambda f: known_motion.translation(-1.3 * f, -0.4 * f),
                                 look="astronaut.png", size=(240, 180), patch=(80, 50, 80))


@pytest.fixture(scope="session")
def exposed_frames():
    sequence = exposed_sequence()
    scene = sequence.scene()
    return sequence, [sequence.frame(index, scene) for index in range(EXPOSED_FRAMES)]


def write_plate(folder, frames, kind, brightest):
    """The frames in linear light (their white at `brightest`) as a
    half-float EXR sequence or a 16-bit TIFF one; or, with `brightest` None,
    as 16-bit TIFF spanning codes 1290 to 1681 only. The first file."""
    folder.mkdir()
    for index, frame in enumerate(frames):
        path = folder / ("plate.%04d.%s" % (index + 1, kind))
        if brightest is None:
            known_motion.write_tiff16(path, numpy.round(1290.0 + frame.astype(numpy.float64) * (391.0 / 255.0)))
        elif kind == "tif":
            known_motion.write_tiff16(path, numpy.round(known_motion.linear_light(frame, brightest) * 65535.0))
        else:
            known_motion.write_half_exr(path, known_motion.linear_light(frame, brightest))
    return next(iter(sorted(folder.iterdir())))


PLATES = [("exr", e) for e in EXPOSURES] + [("tif", e) for e in EXPOSURES] + [("tif", None)]


@pytest.mark.parametrize("kind, brightest", PLATES,
                         ids=["half EXR brightest %g" % e for e in EXPOSURES]
                         + ["16-bit TIFF brightest %g" % e for e in EXPOSURES] + ["16-bit TIFF of 391 codes"])
def test_a_plate_tracks_the_same_at_every_exposure_and_depth(kind, brightest, exposed_frames, tmp_path):
    sequence, frames = exposed_frames
    first = write_plate(tmp_path / "plate", frames, kind, brightest)
    tracks, said = tracked(first, sequence.contour(), EXPOSED_FRAMES)
    assert said == []
    shown = ["%.3f" % e for e in errors(tracks, sequence.motion, sequence.contour())]
    assert max(errors(tracks, sequence.motion, sequence.contour())) <= 0.25, shown


# --- A region lost for good --------------------------------------------------------------------------------

LOST_FRAMES = 12
LOST_SIZE = (320, 240)


def lost_for_good(folder, how):
    """A photograph that zooms in and tilts faster each frame (a motion that,
    carried on, runs away), and either leaves the picture or is covered by
    a plain card from frame 5 on; the sequence."""
    patch = (190, 80, 80)
    centre = known_motion.centre_of(patch)
    speed = 16.0 if how == "leaves the picture" else 2.0

    def motion(f):
        return known_motion.translation(speed * f, 0.5 * f) @ known_motion.about(
            centre, known_motion.scaling(1.03 ** f) @ known_motion.tilt(1e-4 * f))

    sequence = known_motion.Sequence("lost", motion, look="coffee.png", size=LOST_SIZE, patch=patch)
    scene = sequence.scene()
    for index in range(LOST_FRAMES):
        picture = sequence.frame(index, scene)
        if how == "covered for good" and index >= 5:
            corners = known_motion.mapped(motion(index), sequence.contour())
            card = numpy.array([[int(x), int(y)] for x, y in corners], numpy.int32)
            cv2.fillPoly(picture, [cv2.convexHull(card)], 30)
            cv2.polylines(picture, [cv2.convexHull(card)], True, 30, 16)
        cv2.imwrite(str(folder / ("plate.%04d.png" % (index + 1))), picture)
    return sequence


@pytest.mark.parametrize("how", ["leaves the picture", "covered for good"])
def test_a_track_lost_for_good_stays_bounded_and_the_warning_names_its_frames(how, tmp_path):
    sequence = lost_for_good(tmp_path, how)
    tracks, said = tracked(tmp_path / "plate.0001.png", sequence.contour(), LOST_FRAMES)
    assert len(said) == 1, said
    found = re.search(r"layer 'patch' at frame (\d+) \(guessed at frames (\d+)-(\d+)\)", said[0])
    assert found and found.group(1) == found.group(2) and int(found.group(3)) == LOST_FRAMES - 1, said[0]
    if how == "covered for good":
        assert found.group(1) == "5", said[0]
    lost_at = int(found.group(1))
    side = sequence.patch[2] + 2 * sequence.margin
    width, height = LOST_SIZE
    for frame, track in enumerate(tracks):
        # A homography of the plane, normalised, whose corners stay within
        # the region's own size of the frame.
        assert numpy.isfinite(track).all() and abs(numpy.linalg.det(track)) > 1e-9, (frame, track)
        assert track[2, 2] == pytest.approx(1.0), (frame, track)
        for x, y in known_motion.mapped(track, sequence.contour()):
            assert -side <= x <= width + side and -side <= y <= height + side, (frame, x, y)
    # Before the loss, the track is the motion's.
    assert max(errors(tracks[:lost_at], sequence.motion, sequence.contour())) <= 0.25
