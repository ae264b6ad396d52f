"""A layer's track as everything that reads it sees it: get_transform_matrix,
the surface, exports and renders.

A track is a homography normalised so that its last entry is exactly 1,
whether the tracker made it now or a project file written before kept it
at another scale. The built-in exporters write numbers that read back as the
same doubles, so an export gives back the matrices to 1e-6 px at 4K. A layer
linked to another's track follows that track everywhere, and gets its own
back when the link is cleared, undone or lost."""
import json
import math
import os
import re

import cv2
import numpy
import pytest

import known_motion
import plinx._init  # noqa: F401 (starts the core)
import plinx.exporters as e
import plinx.project as p

FRAMES = 5


def carried(matrix, point):
    u, v, w = numpy.asarray(matrix, dtype=numpy.float64) @ numpy.array([point[0], point[1], 1.0])
    return u / w, v / w


def farthest(first, second, corners):
    """The largest distance between the corners carried by two matrices."""
    return max(math.dist(carried(first, c), carried(second, c)) for c in corners)


def write_plate(folder, size, count=FRAMES, moving=None):
    """A dark plate of `size`: plate.0001.png ...; with `moving` (left, top,
    side, step) a square of noise `step` px further right each frame."""
    os.makedirs(folder, exist_ok=True)
    if moving:
        left, top, side, step = moving
        square = numpy.random.default_rng(3).integers(0, 256, (side, side, 3), dtype=numpy.uint8)
    paths = []
    for frame in range(count):
        picture = numpy.full((size[1], size[0], 3), 25, numpy.uint8)
        if moving:
            x = left + step * frame
            picture[top:top + side, x:x + side] = square
        paths.append(os.path.join(str(folder), "plate.%04d.png" % (frame + 1)))
        assert cv2.imwrite(paths[-1], picture)
    return paths[0]


def project_with_tracks(folder, size, layers, moving=None):
    """A project saved and reopened, whose layers (name -> (corners, {frame:
    matrix})) have those track keys written into the file as a project file
    of an earlier version kept them: at whatever scale they were given."""
    shot = p.Project(p.Clip(write_plate(os.path.join(str(folder), "plate"), size, moving=moving), "plate", True))
    for name, (corners, _) in layers.items():
        layer = shot.add_layer(shot.clips["plate"], name)
        layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in corners])
    path = os.path.join(str(folder), "tracks.plinx")
    shot.save_as(path)
    rewrite_tracks(path, {name: keys for name, (_, keys) in layers.items()})
    return p.Project(path)


def word_of(number):
    """A number as project files keep it: JSON has none for these."""
    if math.isnan(number):
        return "nan"
    if math.isinf(number):
        return "inf" if number > 0 else "-inf"
    return number


def rewrite_tracks(path, tracks):
    with open(path, encoding="utf-8") as text:
        document = json.load(text)
    for entry in document["layers"]:
        if entry["name"] in tracks:
            view = entry["views"][0]
            entry["track"] = [[view, frame] + [word_of(number) for row in matrix for number in row]
                              for frame, matrix in sorted(tracks[entry["name"]].items())]
    with open(path, "w", encoding="utf-8") as text:
        json.dump(document, text)


def layer_named(project, name):
    return next(layer for layer in project.layers if layer.name == name)


def matrix_of(layer, frame):
    return numpy.array(layer.get_transform_matrix(float(frame)))


# --- Normalised matrices ----------------------------------------------------------------------

# A patch that turns away in perspective about a point off its centre: the
# true matrices' last entries run from 1 to 0.9965, and a homography fitted
# up to scale has any last entry.
TILT = known_motion.Sequence(
    "perspective", lambda f: known_motion.translation(0.5 * f, 0.3 * f)
    @ known_motion.about((44, 50), known_motion.tilt(0.0004 * f) @ known_motion.scaling(1.0 + 0.01 * f)))


@pytest.fixture(scope="module")
def tilted(tmp_path_factory):
    folder = tmp_path_factory.mktemp("tilt")
    shot = p.Project(p.Clip(TILT.write(str(folder), 9), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y)) for x, y in TILT.contour()])
    shot.track_layers(0, 8, [layer])
    return shot, layer


def test_a_track_of_a_perspective_motion_is_normalised_and_lands_on_the_motion(tilted):
    _, layer = tilted
    tracks = [matrix_of(layer, f) for f in range(9)]
    assert [m[2][2] for m in tracks] == [1.0] * 9
    assert max(abs(m[2][0]) for m in tracks) > 1e-3  # the perspective was fitted
    for f, m in enumerate(tracks):
        assert known_motion.corner_error(m, TILT.motion(f), TILT.contour()) < 0.25, f
    # The surface is the frame's corners carried through the third row.
    width, height = 160, 120
    for f in (4, 8):
        corners = [layer.get_surface_position(i, float(f)) for i in range(4)]
        expected = [carried(tracks[f], c) for c in [(0, 0), (width, 0), (width, height), (0, height)]]
        assert numpy.allclose(corners, expected, atol=1e-3), f


def test_the_help_says_how_a_matrix_carries_a_point():
    doc = p.Layer.get_transform_matrix.__doc__
    assert "m[2][2] is exactly 1" in doc and "x' = (m[0][0] x + m[0][1] y + m[0][2]) / w" in doc
    assert "w = m[2][0] x + m[2][1] y + m[2][2]" in doc
    assert "Only where the third row is (0, 0, 1)" in doc


PERSPECTIVE = numpy.array([[1.02, 0.03, 12.5], [-0.01, 0.99, -7.25], [2.5e-4, -1.5e-4, 1.0]])


@pytest.mark.parametrize("scale", [1.0, 2.5, 0.997, -0.5], ids=["1", "2.5", "0.997", "-0.5"])
def test_a_matrix_kept_at_another_scale_reads_back_normalised(tmp_path, scale):
    corners = [(10, 10), (30, 10), (30, 25), (10, 25)]
    shot = project_with_tracks(tmp_path, (40, 30), {"kept": (corners, {2: (scale * PERSPECTIVE).tolist()})})
    layer = layer_named(shot, "kept")
    for frame in (2, 3):  # its key, and a frame holding it
        m = matrix_of(layer, frame)
        assert m[2][2] == 1.0
        assert numpy.allclose(m, PERSPECTIVE, rtol=0, atol=1e-14), m
    # Saved again, the file keeps the normalised key.
    again = str(tmp_path / "again.plinx")
    shot.save_as(again)
    with open(again, encoding="utf-8") as text:
        entry = next(x for x in json.load(text)["layers"] if x["name"] == "kept")
    assert [key[-1] for key in entry["track"]] == [1.0]
    reopened = p.Project(again)
    assert numpy.array_equal(matrix_of(layer_named(reopened, "kept"), 2), matrix_of(layer, 2))


@pytest.mark.parametrize("matrix", [
    [[1.0, 0.0, 5.0], [0.0, 1.0, 2.0], [0.001, 0.0, 0.0]],
    [[1.0, 0.0, 5.0], [0.0, 1.0, 2.0], [0.0, 0.0, float("nan")]],
    [[1.0, 0.0, float("inf")], [0.0, 1.0, 2.0], [0.0, 0.0, 1.0]],
    [[1.0, 2.0, 5.0], [2.0, 4.0, 10.0], [0.0, 0.0, 1.0]],
], ids=["last entry 0", "not a number", "infinite", "no inverse"])
def test_a_key_that_is_no_homography_is_refused_naming_the_file(tmp_path, matrix):
    corners = [(10, 10), (30, 10), (30, 25), (10, 25)]
    with pytest.raises(OSError) as caught:
        project_with_tracks(tmp_path, (40, 30), {"kept": (corners, {2: matrix})})
    message = str(caught.value)
    assert "'%s'" % (tmp_path / "tracks.plinx") in message
    assert re.search(r"track\[0\] should be a view id, a frame and a homography of the plane", message), message


# --- Exports give back the package's numbers ---------------------------------------------------

SIZE_4K = (4096, 2160)
CORNERS_4K = [(3900.25, 1900.5), (4080.75, 1900.5), (4080.75, 2150.125), (3900.25, 2150.125)]


def track_4k(frame):
    """A motion across a 4K plate, with perspective and entries of full precision."""
    return (known_motion.translation(-3012.123456789012 * frame / FRAMES, -1234.987654321098 * frame / FRAMES)
            @ known_motion.about((4000.0, 2000.0), known_motion.tilt(1.2345678e-7 * frame)
                                 @ known_motion.rotation(0.7 * frame) @ known_motion.scaling(1.0 + 0.0123 * frame)))


@pytest.fixture(scope="module")
def plate_4k(tmp_path_factory):
    folder = tmp_path_factory.mktemp("uhd")
    keys = {f: (math.pi * track_4k(f)).tolist() for f in range(FRAMES)}  # kept at another scale
    shot = project_with_tracks(folder, SIZE_4K, {"uhd": (CORNERS_4K, keys)})
    return shot, layer_named(shot, "uhd"), folder


def numbers(text):
    return [float(word) for word in text.split()]


def plain_track(shot, layer, path):
    e.AbstractTrackingDataExporter.registered_exporters()["Plain Text Track"].do_export(
        shot, layer, path, 0.0, p.View(0), {})
    with open(path, encoding="utf-8") as text:
        return {int(line.split()[1]): numbers(line.split(None, 2)[2]) for line in text if line.startswith("frame ")}


def plain_camera(shot, layer, path):
    e.AbstractCameraSolveExporter.registered_exporters()["Plain Text Camera"].do_export(
        shot, [layer], path, 0.0, [p.View(0)])
    found = {}
    with open(path, encoding="utf-8") as text:
        for line in text:
            if line.startswith("frame "):
                named = line[line.index(" layer ") + 7:]
                _, end = json.JSONDecoder().raw_decode(named)
                found[int(line.split()[1])] = numbers(named[end:])
    return found


def python_transforms(shot, layer, path):
    # As a format written in Python writes them (the README's CSV track).
    data = e.ShapeExportData(layer, 0, FRAMES - 1, p.View(0))
    rows = [",".join(repr(v) for row in m for v in row) for _, m in sorted(data.transforms.items())]
    return {frame: [float(v) for v in row.split(",")] for frame, row in enumerate(rows)}


@pytest.mark.parametrize("export", [plain_track, plain_camera, python_transforms],
                         ids=["Plain Text Track", "Plain Text Camera", "transforms written with repr"])
def test_an_exported_track_gives_back_the_matrices_at_4k(plate_4k, export, tmp_path):
    shot, layer, _ = plate_4k
    exported = export(shot, layer, str(tmp_path / "export.txt"))
    assert sorted(exported) == list(range(FRAMES))
    for frame, entries in exported.items():
        ours = matrix_of(layer, frame)
        theirs = numpy.array(entries).reshape(3, 3)
        assert theirs[2][2] == 1.0
        assert farthest(theirs, ours, CORNERS_4K) <= 1e-6, frame
        assert numpy.array_equal(theirs, ours), frame
        assert farthest(theirs, track_4k(frame), CORNERS_4K) <= 1e-6, frame


def test_exported_shapes_give_back_the_tracked_points_at_4k(plate_4k, tmp_path):
    shot, layer, _ = plate_4k
    path = str(tmp_path / "shapes.txt")
    e.AbstractShapeDataExporter.registered_exporters()["Plain Text Shapes"].do_export(shot, [layer], path,
                                                                                      [p.View(0)])
    with open(path, encoding="utf-8") as text:
        records = [line for line in text if line.startswith("frame ")]
    assert len(records) == FRAMES
    for line in records:
        frame = int(line.split()[1])
        points = numbers(line[line.index(" points") + 7:])
        found = list(zip(points[0::2], points[1::2]))
        expected = [carried(matrix_of(layer, frame), c) for c in CORNERS_4K]
        assert max(math.dist(a, b) for a, b in zip(found, expected)) <= 1e-6, frame


def test_a_project_file_keeps_the_matrices_and_points_to_the_last_bit(plate_4k, tmp_path):
    shot, layer, _ = plate_4k
    path = str(tmp_path / "again.plinx")
    shot.save_as(path)
    reopened = p.Project(path)
    again = layer_named(reopened, "uhd")
    for frame in range(FRAMES):
        assert numpy.array_equal(matrix_of(again, frame), matrix_of(layer, frame)), frame
    points = [[(c.get_point_data(0.0).x, c.get_point_data(0.0).y) for c in contour.control_points]
              for contour in (again.contours[0], layer.contours[0])]
    assert points[0] == points[1] and points[0] == CORNERS_4K


# --- A layer that follows another's track ------------------------------------------------------

SQUARE = (8, 12, 16, 3)  # left, top, side, pixels a frame to the right
SQUARE_CORNERS = [(6, 10), (26, 10), (26, 30), (6, 30)]


def moved(dx, dy):
    return known_motion.translation(dx, dy).tolist()


# Each layer's own track: A is the square's motion, B and C others of their own.
OWN = {"A": lambda f: moved(SQUARE[3] * f, 0.0), "B": lambda f: moved(-1.0 * f, 2.0 * f),
       "C": lambda f: moved(0.5 * f, -1.0 * f)}


@pytest.fixture
def linked(tmp_path):
    layers = {name: (SQUARE_CORNERS, {f: track(f) for f in range(FRAMES)}) for name, track in OWN.items()}
    shot = project_with_tracks(tmp_path, (64, 40), layers, moving=SQUARE)
    shot.set_output_dir(str(tmp_path / "out"))
    return shot, {name: layer_named(shot, name) for name in OWN}


def undo(shot):
    shot.undo_group().undo()


def redo(shot):
    shot.undo_group().redo()


def reopened(shot, tmp_path):
    path = str(tmp_path / "linked.plinx")
    shot.save_as(path)
    again = p.Project(path)
    return again, {name: layer_named(again, name) for name in OWN}


def remove_a_then_undo(shot, layers):
    layers["A"].remove()
    assert not layers["A"]
    undo(shot)


# (what is done, then whose own track each of A, B and C follows)
LINK_CASES = {
    "B linked to A": (lambda s, l: setattr(l["B"], "link_to_track", l["A"]), "AAC"),
    "link cleared": (lambda s, l: (setattr(l["B"], "link_to_track", l["A"]),
                                      setattr(l["B"], "link_to_track", None)), "ABC"),
    "link undone": (lambda s, l: (setattr(l["B"], "link_to_track", l["A"]), undo(s)), "ABC"),
    "link redone": (lambda s, l: (setattr(l["B"], "link_to_track", l["A"]), undo(s), redo(s)), "AAC"),
    "clearing undone": (lambda s, l: (setattr(l["B"], "link_to_track", l["A"]),
                                         setattr(l["B"], "link_to_track", None), undo(s)), "AAC"),
    "linked to itself": (lambda s, l: setattr(l["B"], "link_to_track", l["B"]), "ABC"),
    "a chain B to C to A": (lambda s, l: (setattr(l["B"], "link_to_track", l["C"]),
                                             setattr(l["C"], "link_to_track", l["A"])), "AAA"),
    "a loop B to C to B": (lambda s, l: (setattr(l["B"], "link_to_track", l["C"]),
                                            setattr(l["C"], "link_to_track", l["B"])), "ABC"),
    "a loop A to B to C to A": (lambda s, l: (setattr(l["A"], "link_to_track", l["B"]),
                                                 setattr(l["B"], "link_to_track", l["C"]),
                                                 setattr(l["C"], "link_to_track", l["A"])), "ABC"),
    "the target's removal undone": (lambda s, l: (setattr(l["B"], "link_to_track", l["A"]),
                                                     remove_a_then_undo(s, l)), "AAC"),
}


@pytest.mark.parametrize("case", list(LINK_CASES))
def test_a_linked_layer_follows_the_track_it_is_linked_to(linked, tmp_path, case):
    shot, layers = linked
    act, follows = LINK_CASES[case]
    act(shot, layers)
    layers = {name: layer_named(shot, name) for name in OWN}  # a layer made anew has a new handle
    for state in ("now", "saved and reopened"):
        if state != "now":
            shot, layers = reopened(shot, tmp_path)
        for name, source in zip("ABC", follows):
            for frame in (0, 2, FRAMES - 1):
                expected = numpy.array(OWN[source](frame))
                assert numpy.array_equal(matrix_of(layers[name], frame), expected), (state, name, frame)
                corner = layers[name].get_surface_position(2, float(frame))
                assert corner == pytest.approx(carried(expected, (64, 40)), abs=1e-4), (state, name, frame)


def test_a_link_to_a_removed_layer_gives_the_layer_its_own_track(linked):
    shot, layers = linked
    layers["B"].link_to_track = layers["A"]
    layers["A"].remove()
    assert layers["B"].link_to_track is None
    assert numpy.array_equal(matrix_of(layers["B"], 3), numpy.array(OWN["B"](3)))


def rendered(shot, layer, kind=p.RenderStabilizeOperation):
    clip = shot.render(kind(), 0, FRAMES - 1, [layer])
    return [numpy.array(clip.image(f).pixels()) for f in range(FRAMES)]


@pytest.mark.parametrize("kind", [p.RenderStabilizeOperation, p.RenderRemoveOperation])
def test_a_render_of_a_linked_layer_follows_the_linked_track(linked, kind):
    # B's shape is drawn where A's is: linked, it renders as A does.
    shot, layers = linked
    layers["B"].link_to_track = layers["A"]
    by_a, by_b = rendered(shot, layers["A"], kind), rendered(shot, layers["B"], kind)
    assert all(numpy.array_equal(a, b) for a, b in zip(by_a, by_b))
    layers["B"].link_to_track = None
    assert not numpy.array_equal(rendered(shot, layers["B"], kind)[FRAMES - 1], by_a[FRAMES - 1])


def test_mattes_and_exports_of_a_linked_layer_follow_the_linked_track(linked, tmp_path):
    shot, layers = linked
    layers["B"].link_to_track = layers["A"]
    # The mattes of B's shape (drawn where A's is) land where A's do.
    for name in ("A", "B"):
        shot.export_rendered_shapes([layers[name]], p.Grayscale, str(tmp_path / name), ".png", "m", "", 0,
                                    FRAMES - 1)
    for f in range(FRAMES):
        a, b = (cv2.imread(str(tmp_path / name / ("m%d.png" % f)), cv2.IMREAD_UNCHANGED) for name in "AB")
        assert a is not None and numpy.array_equal(a, b), f
    # Its exported track is A's.
    exported = plain_track(shot, layers["B"], str(tmp_path / "b.txt"))
    assert all(numpy.array_equal(numpy.array(exported[f]).reshape(3, 3), numpy.array(OWN["A"](f)))
               for f in range(FRAMES))


def test_tracking_a_linked_layer_tracks_its_own_track(linked):
    # The tracker measures B's own shape into B's own track (which was off
    # the square), while the link shows A's; unlinked, B has what it measured.
    shot, layers = linked
    layers["B"].link_to_track = layers["C"]
    shot.track_layers(0, 2, [layers["B"]])
    assert numpy.array_equal(matrix_of(layers["B"], 2), numpy.array(OWN["C"](2)))
    layers["B"].link_to_track = None
    assert numpy.allclose(matrix_of(layers["B"], 2), OWN["A"](2), atol=0.1)
