"""Screen replacement: a picture pinned by its four corners to a layer's
surface and laid over the plate by RenderInsertOperation. The surface and
the insert clip are parameters of the layer (parameter_set()); the insert
lands where a known homography puts it, its pixels match OpenCV's own
warpPerspective of the picture (area-filtered where it shrinks), and the
render keeps the plate's depth. Pictures and plates are written by numpy
and OpenCV, ImageMagick, OpenImageIO's oiiotool and ffmpeg."""
import math
import os
import subprocess

import cv2
import numpy
import pytest

import known_motion
import plinx._init
import plinx.project as p
from conftest import ffmpeg
from test_footage_from_other_tools import CONVERT, pixels_of

pytestmark = pytest.mark.xdist_group("inserts")

CORNERS = ["TopLeft", "TopRight", "BottomRight", "BottomLeft"]
SIZE = (96, 72)
FRAMES = 4
GOAL = 0.25  # pixels, at every corner
# The surface at frame 0, and the plane's motion from there: a turn, a
# drift and a tilt that grow frame by frame.
SURFACE = [(22.0, 16.0), (74.0, 19.0), (70.0, 57.0), (19.0, 53.0)]
# The picture: dark, with a bright mark near each corner (picture pixels).
PICTURE = (128, 96)
MARKS = [(24.0, 22.0), (104.0, 22.0), (104.0, 74.0), (24.0, 74.0)]


def motion(frame):
    return (known_motion.about((48.0, 36.0), known_motion.rotation(2.0 * frame) @ known_motion.tilt(0.0015 * frame))
            @ known_motion.translation(1.3 * frame, -0.7 * frame))


def surface_at(frame):
    return known_motion.mapped(motion(frame), SURFACE)


def pinning(size, corners):
    """Picture pixels to clip pixels: the picture's corners on `corners`."""
    width, height = size
    return cv2.getPerspectiveTransform(numpy.float32([(0, 0), (width, 0), (width, height), (0, height)]),
                                       numpy.float32(corners)).astype(numpy.float64)


def reference_warp(picture, corners, size):
    """OpenCV's warp of a float picture pinned to `corners`: reduced first
    with area averaging by as much as it shrinks on average, then warped
    bilinearly (OpenCV puts pixel centres on integers: shift by half)."""
    height, width = picture.shape[:2]
    area = abs(sum(a[0] * b[1] - b[0] * a[1] for a, b in zip(corners, corners[1:] + corners[:1]))) / 2.0
    shrink = math.sqrt(width * height / area)
    if shrink > 1.0:
        reduced = (max(1, int(math.floor(width / shrink + 0.5))), max(1, int(math.floor(height / shrink + 0.5))))
        picture = cv2.resize(picture, reduced, interpolation=cv2.INTER_AREA)
    height, width = picture.shape[:2]
    half = known_motion.translation(-0.5, -0.5) @ pinning((width, height), corners) @ known_motion.translation(0.5, 0.5)
    return cv2.warpPerspective(picture, half, size, flags=cv2.INTER_LINEAR, borderMode=cv2.BORDER_CONSTANT)


def marked_picture():
    """8-bit RGB: grey 40, a Gaussian mark of 200 more round each of MARKS."""
    columns, rows = numpy.meshgrid(numpy.arange(PICTURE[0]) + 0.5, numpy.arange(PICTURE[1]) + 0.5)
    grey = numpy.full(columns.shape, 40.0)
    for x, y in MARKS:
        grey += 200.0 * numpy.exp(-((columns - x) ** 2 + (rows - y) ** 2) / (2 * 3.0 ** 2))
    return numpy.repeat(numpy.round(grey).astype(numpy.uint8)[..., None], 3, 2)


def centroid(grey, around, background, radius=4):
    """The centre (clip pixels) of the mark round `around`, above `background`."""
    x0, y0 = int(around[0]), int(around[1])
    window = grey[y0 - radius:y0 + radius + 1, x0 - radius:x0 + radius + 1] - background
    window = numpy.clip(window, 0, None)
    rows, columns = numpy.mgrid[y0 - radius:y0 + radius + 1, x0 - radius:x0 + radius + 1]
    return (float((window * (columns + 0.5)).sum() / window.sum()), float((window * (rows + 0.5)).sum() / window.sum()))


def write_png_sequence(folder, name, frames):
    os.makedirs(folder, exist_ok=True)
    for index, frame in enumerate(frames):
        cv2.imwrite(os.path.join(folder, "%s.%04d.png" % (name, index + 1)), frame[..., ::-1].copy())
    return os.path.join(folder, "%s.0001.png" % name)


def plain_plate(folder, frames=FRAMES, value=(60, 90, 120)):
    plate = numpy.empty((SIZE[1], SIZE[0], 3), numpy.uint8)
    plate[:] = value
    plate[:, :, 0] += (numpy.arange(SIZE[0]) // 2).astype(numpy.uint8)  # a ramp, to tell pixels apart
    return write_png_sequence(folder, "plate", [plate] * frames)


def set_surface(layer, corners, time=None):
    surface = layer.parameter_set()
    for name, (x, y) in zip(CORNERS, corners):
        for axis, value in (("X", x), ("Y", y)):
            if time is None:
                surface["surface%s%s" % (name, axis)].set(value)
            else:
                surface["surface%s%s" % (name, axis)].set(value, float(time))


def surface_of(layer, time=None):
    surface = layer.parameter_set()
    read = (lambda parameter: parameter.get()) if time is None else (lambda parameter: parameter.get(float(time)))
    return [(read(surface["surface%sX" % name]), read(surface["surface%sY" % name])) for name in CORNERS]


def render(project, layers, first=0, last=FRAMES - 1):
    clip = project.render(p.RenderInsertOperation(), first, last, layers)
    return [pixels_of(clip.image(frame)) for frame in range(first, last + 1)]


def project_with_insert(folder, picture_path, plate_path=None):
    project = p.Project(p.Clip(plate_path or plain_plate(os.path.join(folder, "plate")), "plate", True))
    project.set_output_dir(os.path.join(folder, "renders"))
    insert = project.add_clip(p.Clip(picture_path, "insert", True), "insert")
    layer = project.add_layer(project.clips["plate"], "screen")
    layer.parameter(["insertClipID"]).set(insert.id)
    return project, layer, insert


# --- Where the picture lands, and what it looks like there ----------------------------------

@pytest.fixture(scope="module")
def pinned(tmp_path_factory):
    """A marked picture keyed frame by frame onto the moving plane, rendered."""
    folder = str(tmp_path_factory.mktemp("pinned"))
    picture = marked_picture()
    picture_path = os.path.join(folder, "picture.png")
    cv2.imwrite(picture_path, picture)
    project, layer, _ = project_with_insert(folder, picture_path)
    for frame in range(FRAMES):
        set_surface(layer, surface_at(frame), frame)
    return project, layer, picture, render(project, [layer])


def test_the_surface_is_the_frame_until_set_and_its_corners_are_keyed(pinned, tmp_path):
    project, layer, _, _ = pinned
    fresh = project.add_layer(project.clips["plate"], "fresh")
    width, height = SIZE
    assert surface_of(fresh) == [(0, 0), (width, 0), (width, height), (0, height)]
    assert [fresh.get_surface_position(i, 2.0) for i in range(4)] == [[0, 0], [width, 0], [width, height], [0, height]]
    fresh.remove()
    for frame in range(FRAMES):
        for index, (x, y) in enumerate(surface_at(frame)):
            assert layer.get_surface_position(index, float(frame)) == pytest.approx([x, y], abs=1e-4)
    between = [layer.get_surface_position(i, 1.5) for i in range(4)]
    halfway = [((a[0] + b[0]) / 2, (a[1] + b[1]) / 2) for a, b in zip(surface_at(1), surface_at(2))]
    assert between == [pytest.approx(list(point), abs=1e-4) for point in halfway]


def test_every_corner_of_the_picture_lands_where_the_homography_puts_it(pinned):
    _, _, _, frames = pinned
    worst = 0.0
    for frame, pixels in enumerate(frames):
        grey = pixels[..., 1].astype(numpy.float64)
        pin = pinning(PICTURE, surface_at(frame))
        for mark in known_motion.mapped(pin, MARKS):
            found = centroid(grey, mark, background=40.0)
            worst = max(worst, math.dist(found, mark))
    assert worst <= GOAL


def test_the_picture_is_opencvs_area_filtered_warp_and_the_plate_shows_round_it(pinned, tmp_path):
    _, _, picture, frames = pinned
    again = p.Project(p.Clip(plain_plate(str(tmp_path / "again")), "plate", True))
    plate = pixels_of(again.clips["plate"].image(0))
    for frame, pixels in enumerate(frames):
        corners = surface_at(frame)
        expected = reference_warp(picture.astype(numpy.float32), corners, SIZE)
        cover = reference_warp(numpy.ones(PICTURE[::-1], numpy.float32), corners, SIZE)
        inside = cv2.erode((cover > 0.999).astype(numpy.uint8), numpy.ones((3, 3), numpy.uint8)) > 0
        outside = cover == 0
        assert inside.sum() > 1000 and outside.sum() > 1000
        difference = numpy.abs(pixels.astype(numpy.float64) - expected)[inside]
        assert difference.max() <= 1.0, "frame %d: %.2f levels" % (frame, difference.max())
        assert (pixels[outside] == plate[outside]).all()
        # Along the edges the picture is laid over the plate by its cover
        # (the warp has weighed it by its cover already, against black).
        edge = (cover > 0.05) & (cover < 0.95)
        blended = plate * (1 - cover[..., None]) + expected
        assert edge.sum() > 50 and numpy.abs(pixels[edge] - blended[edge]).max() <= 1.0


def test_a_picture_shrunk_four_times_does_not_alias(tmp_path):
    folder = str(tmp_path)
    # One-pixel checks: what bilinear sampling alone turns into moire.
    rows, columns = numpy.mgrid[0:192, 0:256]
    checks = numpy.repeat(((rows + columns) % 2 * 255).astype(numpy.uint8)[..., None], 3, 2)
    cv2.imwrite(os.path.join(folder, "checks.png"), checks)
    project, layer, _ = project_with_insert(folder, os.path.join(folder, "checks.png"))
    corners = [(14.0, 10.0), (78.0, 13.0), (77.0, 60.0), (16.0, 58.0)]  # about 64 x 48 pixels
    set_surface(layer, corners)
    pixels = render(project, [layer], 0, 0)[0][..., 1].astype(numpy.float64)
    cover = reference_warp(numpy.ones((192, 256), numpy.float32), corners, SIZE)
    inside = cv2.erode((cover > 0.999).astype(numpy.uint8), numpy.ones((5, 5), numpy.uint8)) > 0
    assert abs(pixels[inside].mean() - 127.5) <= 3.0
    assert pixels[inside].std() <= 6.0, "the checks alias: %.1f levels of spread" % pixels[inside].std()


def test_the_picture_follows_the_track_of_a_plane_of_known_motion(tmp_path):
    sequence = known_motion.Sequence("inserted", lambda f: known_motion.about(
        (64.0, 60.0), known_motion.rotation(1.2 * f) @ known_motion.tilt(0.0006 * f)) @ known_motion.translation(
        0.8 * f, 0.5 * f), size=(128, 112), patch=(36, 32, 48), model=cv2.MOTION_HOMOGRAPHY)
    first = sequence.write(str(tmp_path / "plate"), FRAMES)
    picture = marked_picture()
    cv2.imwrite(str(tmp_path / "picture.png"), picture)
    project, layer, _ = project_with_insert(str(tmp_path), str(tmp_path / "picture.png"), first)
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=x, y=y) for x, y in sequence.contour()])
    project.track_layers(0, FRAMES - 1, [layer])
    left, top, side = sequence.patch
    corners = [(left, top), (left + side, top), (left + side, top + side), (left, top + side)]
    set_surface(layer, corners)
    frames = render(project, [layer])
    for frame, pixels in enumerate(frames):
        surface = [tuple(layer.get_surface_position(i, float(frame))) for i in range(4)]
        truth = known_motion.mapped(sequence.motion(frame), corners)
        assert max(math.dist(a, b) for a, b in zip(surface, truth)) <= GOAL
        # Inside the shape (the patch's margin round), the marks land on the pinned picture.
        pin = pinning(PICTURE, surface)
        grey = pixels[..., 0].astype(numpy.float64)
        for mark in known_motion.mapped(pin, MARKS):
            assert math.dist(centroid(grey, mark, background=40.0), mark) <= GOAL


# --- The parameters are the layer's --------------------------------------------------------

def test_the_surface_and_the_insert_clip_survive_links_undo_and_reopening(tmp_path):
    folder = str(tmp_path)
    cv2.imwrite(os.path.join(folder, "picture.png"), marked_picture())
    project, layer, insert = project_with_insert(folder, os.path.join(folder, "picture.png"))
    other = project.add_layer(project.clips["plate"], "tracked")
    set_surface(layer, SURFACE)
    set_surface(layer, surface_at(3), 3)
    expected = [surface_of(layer), surface_of(layer, 3), surface_of(layer, 1.5)]
    keys = layer.parameter(["surfaceTopLeftX"]).keyframes
    assert [time for _, time in keys] == [3.0]

    def check(layer):
        assert [surface_of(layer), surface_of(layer, 3), surface_of(layer, 1.5)] == expected
        assert layer.parameter(["surfaceTopLeftX"]).keyframes == keys
        assert layer.parameter(["insertClipID"]).get() == insert.id

    for step in [lambda: setattr(layer, "link_to_track", other), project.undo_group().undo,
                 project.undo_group().redo, lambda: setattr(layer, "link_to_track", None)]:
        step()
        check(layer)
    # By name too; a name no clip has changes nothing.
    clip_id = layer.parameter(["insertClipID"])
    clip_id.set(0)
    clip_id.set("insert")
    with pytest.raises(RuntimeError, match="^No clip named 'poster' in the project$"):
        clip_id.set("poster")
    check(layer)
    path = os.path.join(folder, "shot.plinx")
    project.save_as(path)
    reopened = p.Project(path)
    again = reopened.find_layers("screen")[0]
    check(again)
    assert again.parameter(["insertClipID"]).get() == reopened.clips["insert"].id
    assert [again.get_surface_position(i, 3.0) for i in range(4)] == \
        [layer.get_surface_position(i, 3.0) for i in range(4)]
    # A layer taken out and put back by undo comes back with them.
    again.remove()
    reopened.undo_group().undo()
    check(reopened.find_layers("screen")[0])


def test_the_parameters_are_listed_in_the_layers_set(tmp_path):
    project = p.Project(p.Clip(plain_plate(str(tmp_path)), "plate", True))
    names = [parameter.name_components[-1] for parameter in project.add_layer(project.clips["plate"]).parameter_set()
             .parameters]
    assert names[-9:] == ["insertClipID"] + ["surface%s%s" % (c, a) for c in CORNERS for a in "XY"]


# --- The plate, and the depth of what is rendered -------------------------------------------

def test_the_background_is_the_plate_the_layers_were_tracked_on(tmp_path):
    folder = str(tmp_path)
    plate_path = plain_plate(os.path.join(folder, "plate"), 2)
    picture = numpy.full((SIZE[1], SIZE[0], 3), 230, numpy.uint8)
    picture_path = write_png_sequence(os.path.join(folder, "picture"), "picture", [picture] * 2)
    project = p.Project(p.Clip(plate_path, "plate", True))
    project.set_output_dir(os.path.join(folder, "renders"))
    pictured = project.add_clip(p.Clip(picture_path, "picture", True), "picture")
    tracked = project.add_layer(project.clips["plate"], "tracked")
    tracked.add_xspline_contour(0.0, [p.XControlPointData(x=x, y=y) for x, y in [(10, 10), (30, 10), (30, 30), (10, 30)]])
    on_picture = project.add_layer(pictured, "picture layer")
    on_picture.add_xspline_contour(0.0, [p.XControlPointData(x=x, y=y) for x, y in [(50, 40), (70, 40), (70, 60), (50, 60)]])
    plate = pixels_of(project.clips["plate"].image(0))
    for pixels in render(project, [tracked, on_picture], 0, 1):
        outside = numpy.ones(plate.shape[:2], bool)
        outside[8:32, 8:32] = outside[38:62, 48:72] = False
        assert (pixels[outside] == plate[outside]).all()


def test_an_insert_clip_that_is_gone_or_cannot_be_pinned_fails_the_render_saying_why(tmp_path):
    folder = str(tmp_path)
    cv2.imwrite(os.path.join(folder, "picture.png"), marked_picture())
    project, layer, insert = project_with_insert(folder, os.path.join(folder, "picture.png"))
    for corners, message in [([(10, 10), (10, 10), (40, 40), (10, 40)], "the surface corners pin no picture"),
                             ([(10, 10), (40, 10), (40, 40), (math.nan, 40)], "a surface corner is not finite")]:
        set_surface(layer, corners)
        with pytest.raises(RuntimeError, match="^Cannot render the frame: " + message):
            project.render(p.RenderInsertOperation(), 0, 0, [layer])
    set_surface(layer, SURFACE)
    layer.parameter(["insertClipID"]).set(insert.id + 100)
    with pytest.raises(RuntimeError, match="^The insert clip %d of layer 'screen' is no clip of the project$"
                       % (insert.id + 100)):
        project.render(p.RenderInsertOperation(), 0, 0, [layer])


def test_the_picture_is_laid_over_the_plate_through_its_alpha_within_the_shape(tmp_path):
    folder = str(tmp_path)
    # Straight alpha, as PNG stores it: a quarter, half and all of the colour.
    picture = numpy.zeros((SIZE[1], SIZE[0], 4), numpy.uint8)
    picture[..., :3] = (250, 10, 130)
    picture[..., 3] = numpy.array([64, 128, 255])[numpy.arange(SIZE[0]) * 3 // SIZE[0]]
    cv2.imwrite(os.path.join(folder, "picture.png"), picture[..., [2, 1, 0, 3]])
    project, layer, _ = project_with_insert(folder, os.path.join(folder, "picture.png"))
    box = [(8, 8), (88, 8), (88, 64), (8, 64)]
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=x, y=y) for x, y in box])
    pixels = render(project, [layer], 0, 0)[0].astype(numpy.float64)
    plate = pixels_of(project.clips["plate"].image(0)).astype(numpy.float64)
    alpha = picture[..., 3:] / 255.0
    laid = plate * (1 - alpha) + picture[..., :3] * alpha
    inside = numpy.zeros(SIZE[::-1], bool)
    inside[8:64, 8:88] = True
    assert numpy.abs(pixels - laid)[inside].max() <= 1.0
    assert (pixels[~inside] == plate[~inside]).all()


def insert_frames(folder, kind, colours):
    """An insert of one plain frame per colour, written as `kind`."""
    frames = [numpy.full((24, 32, 3), colour, numpy.uint8) for colour in colours]
    if kind == "sequence":
        return write_png_sequence(os.path.join(folder, "insert"), "insert", frames)
    raw = os.path.join(folder, "insert.rgb")
    numpy.stack(frames).tofile(raw)
    movie = os.path.join(folder, "insert.mkv")
    ffmpeg("-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "32x24", "-r", "24", "-i", raw, "-c:v", "ffv1", movie)
    return movie


@pytest.mark.parametrize("kind", ["sequence", "movie"])
def test_an_insert_shorter_than_the_render_holds_its_last_frame(kind, tmp_path):
    colours = [(200, 30, 30), (30, 200, 30)]
    project, layer, _ = project_with_insert(str(tmp_path), insert_frames(str(tmp_path), kind, colours))
    # No shape: the insert covers the whole surface, here the whole frame.
    for frame, pixels in enumerate(render(project, [layer])):
        assert (pixels[2:-2, 2:-2] == colours[min(frame, 1)]).all(), frame


def written(path):
    import OpenImageIO as oiio
    image = oiio.ImageInput.open(path)
    try:
        return image.spec().format, image.read_image(oiio.FLOAT)
    finally:
        image.close()


def magick(folder, name, values, bits):
    raw = os.path.join(folder, name + ".rgb")
    numpy.round(values * 65535).astype("<u2").tofile(raw)
    path = os.path.join(folder, name)
    subprocess.run([CONVERT, "-size", "%dx%d" % (values.shape[1], values.shape[0]), "-depth", "16", "-endian", "LSB",
                    "rgb:" + raw, "-depth", str(bits), path], check=True)
    return path


def oiiotool(folder, name, values, data_format):
    source = magick(folder, name + ".tif", values, 16)
    path = os.path.join(folder, name)
    subprocess.run(["oiiotool", source, "-d", data_format, "-o", path], check=True)
    return path


@pytest.mark.parametrize("plate_name, result_format, stored, precision", [
    ("plate.0001.tif", "tif", "uint16", 1 / 65535),
    ("plate.0001.dpx", "dpx", "uint16", 1 / 1023),
    ("plate.0001.exr", "exr", "half", 1 / 1024),
    ("plate.0001.exr", "tif", "float", 1 / 1024),
])
def test_a_deep_plate_and_a_float_insert_keep_their_depth(plate_name, result_format, stored, precision, tmp_path):
    plinx._init.set_setting_value("ResultClipFileFormat", result_format, True)
    try:
        folder = str(tmp_path)
        ramp = numpy.linspace(0.1, 0.9, SIZE[0])
        plate = numpy.stack([numpy.tile(ramp, (SIZE[1], 1))] * 3, -1)
        if plate_name.endswith(".exr"):
            plate_path = oiiotool(folder, plate_name, plate, "half")
        else:
            plate_path = magick(folder, plate_name, plate, 10 if plate_name.endswith(".dpx") else 16)
        # A float insert whose values an 8-bit one could not hold.
        insert = numpy.full((12, 16, 3), 0.3 + 1 / 3000.0)
        insert_path = oiiotool(folder, "insert.exr", insert, "float")
        project, layer, _ = project_with_insert(folder, insert_path, plate_path)
        set_surface(layer, SURFACE)
        clip = project.render(p.RenderInsertOperation(), 0, 0, [layer])
        result = os.path.join(project.get_output_dir(), sorted(os.listdir(project.get_output_dir()))[0])
        assert result.lower().endswith("." + result_format)
        data_format, values = written(result)
        assert str(data_format) == stored
        cover = reference_warp(numpy.ones((12, 16), numpy.float32), SURFACE, SIZE)
        inside, outside = cover > 0.999, cover == 0
        read_plate = pixels_of(project.clips["plate"].image(0))
        read_plate = read_plate / {numpy.dtype("uint16"): 65535.0, numpy.dtype("float32"): 1.0}[read_plate.dtype]
        assert numpy.abs(values[inside] - (0.3 + 1 / 3000.0)).max() <= precision
        assert numpy.abs(values[outside] - read_plate[outside]).max() <= precision
        assert clip is not None
    finally:
        plinx._init.set_setting_value("ResultClipFileFormat", "TIF", True)
