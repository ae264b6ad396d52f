"""EXR files read as OpenEXR defines them: a multi-view file at the view a
project view names, a luminance-chroma picture as OpenEXR's RGBA interface
reads it; what is no one picture (deep data, the faces of an environment
cube) or claims more than its file holds is refused, saying which. Each
case compares with what the writer (OpenImageIO, OpenEXR's library) was
asked to write or what OpenEXR's own interface reads, never with a reading
of the system's own."""
import os
import subprocess

import numpy
import OpenImageIO as oiio
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

from conftest import BUILD_DIR, SANITIZED

RGBA = os.path.join(BUILD_DIR, "tests", "footage", "exr_rgba")
CORPUS = os.path.join(os.path.dirname(os.path.dirname(__file__)), "footage", "openexr-images")
CHANNELS = {p.GreyLevelFormat: 1, p.GreyLevelAlphaFormat: 2, p.RGBColorFormat: 3, p.RGBColorAlphaFormat: 4}
STEREO = [p.ViewInfo("left", "L", (1, 0, 0)), p.ViewInfo("right", "R", (0, 1, 1))]


def pixels_of(image):
    if image is None:
        return None
    pixels = image.pixels()
    channels = CHANNELS[image.pixel_format]
    return numpy.frombuffer(pixels, pixels.typecode).reshape(image.height, image.width, channels).copy()


def project_of(path, views=None):
    project = p.Project(p.Clip(str(path), "plate", True))
    if views:
        project.views = views
    clip = project.clips["plate"]
    clip.color_parameters.conversion = p.FloatConversion
    return project, clip


def picture(seed, width=24, height=16, channels=3):
    """Distinct values for each pixel, channel and seed, exact in halves."""
    rows, columns, c = numpy.mgrid[0:height, 0:width, 0:channels]
    return ((rows * 29 + columns * 7 + c * 61 + seed * 131) % 499 / 512.0).astype(numpy.float32)


# --- Multi-view files ------------------------------------------------------------

def one_part(path, views, pictures):
    """One part: the default view's channels R G B, each other view's
    "<view>.R" and so on, the views named by the multiView attribute."""
    names = [(view + "." if i else "") + c for i, view in enumerate(views) for c in "RGB"]
    header = oiio.ImageSpec(24, 16, len(names), "half")
    header.channelnames = names
    header.attribute("multiView", oiio.TypeDesc("string[%d]" % len(views)), tuple(views))
    out = oiio.ImageOutput.create(str(path))
    assert out.open(str(path), header)
    assert out.write_image(numpy.concatenate([pictures[v] for v in views], axis=2))
    out.close()


def parts(path, views, pictures):
    """A part for each view, named by its view attribute, the default view's
    first; each view has a depth part too, before its picture."""
    headers, values = [], []
    for view in views:
        for kind, channels, pixels in (("depth", ("Z",), pictures[view][..., :1]),
                                       ("rgb", ("R", "G", "B"), pictures[view])):
            header = oiio.ImageSpec(24, 16, len(channels), "half")
            header.channelnames = channels
            header.attribute("view", view)
            header.attribute("name", kind + "_" + view)
            headers.append(header)
            values.append(pixels)
    out = oiio.ImageOutput.create(str(path))
    assert out.open(str(path), headers)
    for i, pixels in enumerate(values):
        if i:
            assert out.open(str(path), headers[i], "AppendSubimage")
        assert out.write_image(pixels)
    out.close()


LAYOUTS = {"one part": one_part, "a part a view": parts}
# The file's views, its default first: named as the project's views, by
# their abbreviations, and in other letter cases.
FILE_VIEWS = {
    "left first": ["left", "right"],
    "right first": ["right", "left"],
    "abbreviations": ["R", "L"],
    "other case": ["Left", "RIGHT"],
}


@pytest.mark.parametrize("names", FILE_VIEWS)
@pytest.mark.parametrize("layout", LAYOUTS)
def test_each_project_view_reads_the_files_view_of_its_name(tmp_path, layout, names):
    views = FILE_VIEWS[names]
    pictures = {view: picture(seed) for seed, view in enumerate(views)}
    path = tmp_path / "stereo.0001.exr"
    LAYOUTS[layout](path, views, pictures)
    left, right = (next(v for v in views if v.lower() in names) for names in (("left", "l"), ("right", "r")))

    project, clip = project_of(path)
    numpy.testing.assert_array_equal(pixels_of(clip.image(0)), pictures[views[0]])
    project.views = STEREO
    assert clip.views == [p.View(0), p.View(1)]
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(0))), pictures[left])
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(1))), pictures[right])


@pytest.mark.parametrize("layout", LAYOUTS)
def test_a_stream_added_for_a_view_from_a_multi_view_file_reads_that_view(tmp_path, layout):
    pictures = {"left": picture(1), "right": picture(2)}
    path = tmp_path / "stereo.0001.exr"
    LAYOUTS[layout](path, ["left", "right"], pictures)
    project, clip = project_of(path, STEREO)
    clip.delete_stream(p.View(1))
    clip.add_stream(str(path), p.View(1), 1, 1)
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(1))), pictures["right"])
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(0))), pictures["left"])


def test_a_clip_added_to_a_stereo_project_reads_each_view(tmp_path):
    pictures = {"left": picture(1), "right": picture(2)}
    path = tmp_path / "stereo.0001.exr"
    one_part(path, ["left", "right"], pictures)
    other = tmp_path / "plain.0001.exr"
    one_part(other, ["main"], {"main": picture(3)})
    project, _ = project_of(other, STEREO)
    clip = project.add_clip(p.Clip(str(path), "stereo", True), "stereo")
    clip.color_parameters.conversion = p.FloatConversion
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(1))), pictures["right"])
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(0))), pictures["left"])


def test_a_project_view_no_file_view_names_reads_the_default_view(tmp_path):
    pictures = {"right": picture(1), "left": picture(2)}
    path = tmp_path / "stereo.0001.exr"
    parts(path, ["right", "left"], pictures)
    _, clip = project_of(path, STEREO + [p.ViewInfo("centre", "C", (1, 1, 1))])
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(2))), pictures["right"])
    numpy.testing.assert_array_equal(pixels_of(clip.image(0, p.View(0))), pictures["left"])


def test_an_export_of_each_view_writes_that_views_pixels(tmp_path):
    pictures = {"left": picture(1), "right": picture(2)}
    path = tmp_path / "stereo.0001.exr"
    parts(path, ["left", "right"], pictures)
    _, clip = project_of(path, STEREO)
    out = tmp_path / "out"
    out.mkdir()
    clip.export(None, str(out), ".exr", "v", "", 0, 0, views=[p.View(0), p.View(1)], separate_streams=True)
    for tag, view in (("L", "left"), ("R", "right")):
        written = oiio.ImageInput.open(str(out / ("v0_%s.exr" % tag))).read_image("float")
        numpy.testing.assert_array_equal(written, pictures[view])


# --- Luminance and chroma -------------------------------------------------------

def rgba_interface(path):
    """What OpenEXR's RGBA interface reads of the file's display window."""
    raw = str(path) + ".raw"
    done = subprocess.run([RGBA, "read", str(path), raw], check=True, capture_output=True, text=True)
    width, height, channels = map(int, done.stdout.split())
    return numpy.fromfile(raw, numpy.float32).reshape(height, width, channels)


@pytest.mark.parametrize("size", [(32, 24), (46, 14)])
def test_a_luminance_chroma_picture_reads_as_openexrs_rgba_interface_reads_it(tmp_path, size):
    width, height = size
    values = picture(4, width, height, 4)
    raw = tmp_path / "rgba.raw"
    values.tofile(raw)
    path = tmp_path / "yc.0001.exr"
    subprocess.run([RGBA, "write-yc", str(path), str(raw), str(width), str(height)], check=True)
    expected = rgba_interface(path)
    assert expected.shape == (height, width, 4)
    _, clip = project_of(path)
    assert clip.frame_size == (width, height)
    numpy.testing.assert_array_equal(pixels_of(clip.image(0)), expected)


# --- What is no one picture ----------------------------------------------------

def deep(path):
    header = oiio.ImageSpec(4, 3, 4, "half")
    header.channelnames = ("R", "G", "B", "A")
    header.deep = True
    data = oiio.DeepData()
    data.init(header)
    for pixel in range(12):
        data.set_samples(pixel, 2)
        for channel in range(4):
            for sample in range(2):
                data.set_deep_value(pixel, channel, sample, 0.25)
    out = oiio.ImageOutput.create(str(path))
    assert out.open(str(path), header) and out.write_deep_image(data)
    out.close()


def cube(path):
    """Six faces of 8 x 8, made by OpenEXR's own tool from a lat-long map."""
    latlong = str(path) + ".latlong.exr"
    out = oiio.ImageOutput.create(latlong)
    assert out.open(latlong, oiio.ImageSpec(32, 16, 3, "half")) and out.write_image(picture(5, 32, 16))
    out.close()
    subprocess.run(["exrenvmap", "-li", "-c", "-w", "8", latlong, str(path)], check=True, capture_output=True)


@pytest.mark.parametrize("write, reason", [
    (deep, "it holds deep data"),
    (cube, "it is an environment map of six cube faces"),
])
def test_what_is_no_one_picture_is_refused_saying_what_it_is(tmp_path, write, reason):
    path = tmp_path / "plate.0001.exr"
    write(path)
    with pytest.raises(OSError, match="^Can not get info from file '%s': %s" % (path, reason)):
        p.Clip(str(path), "plate", True)


# --- Damaged files ------------------------------------------------------------------

# Damaged files of OpenEXR's own collection: what each claims beyond its size.
DAMAGED = {
    # A 551-byte file: a channel list longer than the file, and a data
    # window of 655,841 x 418 pixels beside a display window of 64 x 64.
    "clusterfuzz-testcase-minimized-openexr_exrcheck_fuzzer-4817797211357184":
        "its header attribute 'channels' is longer than the file",
}


@pytest.mark.parametrize("name", DAMAGED)
def test_a_damaged_file_is_refused_naming_its_claim(name, python_process):
    path = os.path.join(CORPUS, name)
    # In a process of its own, under a limit far below what the file claims.
    done = python_process("""
        import resource
        import plinx._init, plinx.project as p
        if not %r:
            resource.setrlimit(resource.RLIMIT_AS, (1 << 30, 1 << 30))
        try:
            project = p.Project(p.Clip(%r, "plate", True))
            print("frame", project.clips["plate"].image(0))
        except OSError as error:
            print("refused", error)
    """ % (SANITIZED, path))
    assert done.returncode == 0, done.stderr
    assert done.stdout.strip() == "refused Can not get info from file '%s': %s" % (path, DAMAGED[name])
