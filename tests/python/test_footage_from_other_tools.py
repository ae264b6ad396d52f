"""Footage written by other programs (OpenEXR's own library, ImageMagick,
ffmpeg, Pillow, tifffile) reads as its writer meant it: each case compares
with the array the writer was asked to write, never with a reading of the
system's own. What cannot be read so is refused with a reason; an export
writes what it reports, or raises naming why."""
import json
import os
import re
import subprocess

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

from conftest import BUILD_DIR, PACKAGE_DIR, SANITIZED, raises, write_frames

EXR_WRITER = os.path.join(BUILD_DIR, "tests", "footage", "exr_footage")
CONVERT = "/usr/bin/convert"  # ImageMagick's own; the one first on PATH is not
CHANNELS = {p.GreyLevelFormat: 1, p.GreyLevelAlphaFormat: 2, p.RGBColorFormat: 3, p.RGBColorAlphaFormat: 4}


def read(path, frame=0, conversion=p.NoneConversion):
    """Frame `frame` of a project over the footage at `path`, as an array of
    rows, columns and channels; None when it reads as None."""
    project = p.Project(p.Clip(path, "plate", True))
    clip = project.clips["plate"]
    clip.color_parameters.conversion = conversion
    return pixels_of(clip.image(frame))


def pixels_of(image):
    """An image's pixels as an array of rows, columns and channels; None for
    no image."""
    if image is None:
        return None
    pixels = image.pixels()
    channels = CHANNELS[image.pixel_format]
    return numpy.frombuffer(pixels, pixels.typecode).reshape(image.height, image.width, channels).copy()


# --- EXR files from OpenEXR's library ---------------------------------------------

def write_exr(path, values, display, data, names, kind="float", aspect=None):
    """An EXR file of `values` (the data window's rows, columns, channels)."""
    raw = str(path) + ".raw"
    numpy.ascontiguousarray(values, numpy.float32).tofile(raw)
    command = [EXR_WRITER, str(path), raw, ",".join(map(str, display)), ",".join(map(str, data)), ",".join(names),
               kind] + ([str(aspect)] if aspect else [])
    subprocess.run(command, check=True)
    os.remove(raw)


def values_of(data, channels, seed=0):
    """Distinct values for each pixel and channel, exact in half floats."""
    height, width = data[3] - data[1] + 1, data[2] - data[0] + 1
    rows, columns, c = numpy.mgrid[0:height, 0:width, 0:channels]
    return ((rows * 37 + columns * 11 + c * 101 + seed * 7) % 509 / 512.0).astype(numpy.float32)


def displayed(values, display, data):
    """What a frame of the display window holds: the data window's pixels
    where it lies inside, zero elsewhere."""
    height, width = display[3] - display[1] + 1, display[2] - display[0] + 1
    frame = numpy.zeros((height, width, values.shape[2]), numpy.float32)
    for y in range(data[1], data[3] + 1):
        for x in range(data[0], data[2] + 1):
            if display[0] <= x <= display[2] and display[1] <= y <= display[3]:
                frame[y - display[1], x - display[0]] = values[y - data[1], x - data[0]]
    return frame


DISPLAY = (0, 0, 39, 29)
# Data windows: the whole frame, cropped to its pixels, a negative origin,
# overscan all round, and one wholly outside the display window.
WINDOWS = {
    "whole": (0, 0, 39, 29),
    "cropped": (5, 3, 20, 17),
    "negative origin": (-6, -4, 12, 10),
    "overscan": (-8, -5, 47, 36),
    "outside": (50, 40, 59, 49),
}


@pytest.mark.parametrize("kind", ["half", "float"])
@pytest.mark.parametrize("window", WINDOWS)
def test_an_exr_frame_is_its_display_window_whatever_its_data_window(tmp_path, window, kind):
    data = WINDOWS[window]
    path = tmp_path / "render.0001.exr"
    values = values_of(data, 4)
    write_exr(path, values, DISPLAY, data, ["R", "G", "B", "A"], kind)
    clip = p.Clip(str(path), "render", True)
    assert clip.frame_size == (40, 30)
    numpy.testing.assert_array_equal(read(str(path)), displayed(values, DISPLAY, data))


def test_frames_whose_data_windows_differ_are_all_the_display_windows_size(tmp_path):
    windows = list(WINDOWS.values())
    for frame, data in enumerate(windows):
        write_exr(tmp_path / ("crop.%04d.exr" % (frame + 1)), values_of(data, 3, frame), DISPLAY, data, ["R", "G", "B"])
    for frame, data in enumerate(windows):
        numpy.testing.assert_array_equal(read(str(tmp_path / "crop.0001.exr"), frame),
                                         displayed(values_of(data, 3, frame), DISPLAY, data))


# (channels the writer wrote, in its order; the picture's channels among them)
LAYERS = {
    "RGB and depth": (["R", "G", "B", "Z"], ["R", "G", "B"]),
    "RGBA and layers": (["Z", "diffuse.R", "diffuse.G", "B", "G", "R", "id", "A"], ["R", "G", "B", "A"]),
    "alpha first": (["A", "B", "G", "R"], ["R", "G", "B", "A"]),
    "grey": (["Y"], ["Y"]),
    "grey and alpha": (["Y", "A"], ["Y", "A"]),
    "grey and depth": (["Z", "Y"], ["Y"]),
    "RGB and an id": (["id", "R", "G", "B"], ["R", "G", "B"]),
}


@pytest.mark.parametrize("layers", LAYERS)
def test_exr_channels_are_chosen_by_name(tmp_path, layers):
    stored, picture = LAYERS[layers]
    path = tmp_path / "aov.0001.exr"
    values = values_of(DISPLAY, len(stored))
    write_exr(path, values, DISPLAY, DISPLAY, stored)
    expected = values[..., [stored.index(name) for name in picture]]
    numpy.testing.assert_array_equal(read(str(path)), expected)


def test_an_exr_of_layers_only_is_refused_as_having_no_colour(tmp_path):
    path = tmp_path / "aov.0001.exr"
    write_exr(path, values_of(DISPLAY, 4), DISPLAY, DISPLAY, ["diffuse.R", "diffuse.G", "diffuse.B", "id"])
    with pytest.raises(OSError, match="^Can not get info from file '%s': it has no R, G and B or Y channels$" % path):
        p.Clip(str(path), "aov", True)


# --- Straight alpha ----------------------------------------------------------------

def straight(channels):
    """Colour that alpha has not multiplied, with alpha from clear to opaque."""
    rows, columns, c = numpy.mgrid[0:30, 0:40, 0:channels]
    values = ((rows * 7 + columns * 5 + c * 60) % 256).astype(numpy.uint8)
    values[..., -1] = (columns[..., 0] * 6 + rows[..., 0]) % 256
    return values


def pillow(mode, extension):
    def write(path, values):
        from PIL import Image
        Image.fromarray(values.squeeze(), mode).save(path + extension)
        return path + extension
    return write


def tiff(photometric):
    def write(path, values):
        import tifffile
        tifffile.imwrite(path + ".tif", values, photometric=photometric, extrasamples=["unassalpha"])
        return path + ".tif"
    return write


# (writer, channels)
STRAIGHT = {
    "PNG RGBA, Pillow": (pillow("RGBA", ".png"), 4),
    "PNG grey and alpha, Pillow": (pillow("LA", ".png"), 2),
    "TGA RGBA, Pillow": (pillow("RGBA", ".tga"), 4),
    "TIFF RGBA, tifffile": (tiff("rgb"), 4),
    "TIFF grey and alpha, tifffile": (tiff("minisblack"), 2),
}


@pytest.mark.parametrize("case", STRAIGHT)
def test_straight_alpha_reads_as_stored(tmp_path, case):
    write, channels = STRAIGHT[case]
    values = straight(channels)
    path = write(str(tmp_path / "matte.0001"), values)
    numpy.testing.assert_array_equal(read(path), values)


# --- DPX line padding --------------------------------------------------------------

def source_png(path, width, channels, bits):
    from PIL import Image
    rows, columns, c = numpy.mgrid[0:9, 0:width, 0:channels]
    if bits == 8:
        values = ((rows * 29 + columns * 7 + c * 80) % 256).astype(numpy.uint8)
        Image.fromarray(values.squeeze(), "L" if channels == 1 else "RGB").save(path)
    elif bits == 10:
        values = (((rows * 29 + columns * 7) % 1024) * 64).astype(numpy.uint16)[..., :1]
        Image.fromarray(values.squeeze()).save(path)
    else:
        values = ((rows * 2909 + columns * 707 + c * 20000) % 65536).astype(numpy.uint16)
        values.astype(">u2").tofile(path + ".raw")
        subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-f", "rawvideo", "-pix_fmt",
                        "gray16be" if channels == 1 else "rgb48be", "-s", "%dx9" % width, "-i", path + ".raw", path],
                       check=True)
    return values


def ffmpeg_dpx(source, out, channels, bits):
    pixel = {(1, 8): "gray", (3, 8): "rgb24", (1, 10): "gray10le", (1, 16): "gray16le", (3, 16): "rgb48le"}[
        (channels, bits)]
    subprocess.run(["ffmpeg", "-y", "-loglevel", "error", "-i", source, "-pix_fmt", pixel, out], check=True)


def magick_dpx(source, out, channels, bits):
    grey = ["-colorspace", "gray"] if channels == 1 else []
    subprocess.run([CONVERT, source] + grey + ["-depth", str(bits), out], check=True)


# Widths whose lines fill whole 32-bit words, and widths whose lines the
# writers pad.
@pytest.mark.parametrize("writer", [ffmpeg_dpx, magick_dpx], ids=["ffmpeg", "ImageMagick"])
@pytest.mark.parametrize("channels, bits", [(3, 8), (1, 8), (1, 10), (3, 16), (1, 16)],
                         ids=["RGB 8", "grey 8", "grey 10", "RGB 16", "grey 16"])
@pytest.mark.parametrize("width", [64, 65, 66, 67])
def test_dpx_lines_read_as_written_or_are_refused_never_sheared(tmp_path, writer, channels, bits, width):
    source = str(tmp_path / "source.png")
    values = source_png(source, width, channels, bits)
    out = str(tmp_path / "scan.0001.dpx")
    writer(source, out, channels, bits)
    try:
        frame = read(out, conversion=p.FloatConversion)
    except OSError as refusal:
        assert str(refusal) == ("Can not get info from file '%s': its lines are padded to 32 bits, which this "
                                "reader would not honour" % out)
        return
    top = 255.0 if bits == 8 else 65535.0
    # Ten bits keep the top ten of sixteen, as each writer rounds them; a
    # shear moves whole rows of values.
    numpy.testing.assert_allclose(frame, values / top, atol=2.5 / 1023 if bits == 10 else 1e-6)


# ImageMagick leaves lines of 16-bit samples unpadded, as the reader takes them.
@pytest.mark.parametrize("channels", [1, 3], ids=["grey", "RGB"])
@pytest.mark.parametrize("width", [65, 67])
def test_dpx_lines_a_writer_left_unpadded_read(tmp_path, channels, width):
    source = str(tmp_path / "source.png")
    values = source_png(source, width, channels, 16)
    magick_dpx(source, str(tmp_path / "scan.0001.dpx"), channels, 16)
    numpy.testing.assert_array_equal(read(str(tmp_path / "scan.0001.dpx")), values)


def test_dpx_lines_that_fill_whole_words_read(tmp_path):
    source = str(tmp_path / "source.png")
    values = source_png(source, 64, 3, 8)
    ffmpeg_dpx(source, str(tmp_path / "scan.0001.dpx"), 3, 8)
    numpy.testing.assert_array_equal(read(str(tmp_path / "scan.0001.dpx")), values)


def filled_dpx(path, values, method, byte_order, line_padding=0):
    """A DPX of 10-bit RGB or RGBA (`values`: rows, columns, channels) filled
    three samples to a 32-bit word, first sample uppermost (method A leaves
    the word's two lowest bits empty, method B its two highest), each line
    padded to whole words, then by the bytes its header states: as the
    format defines it and compositing packages write it, 2K and 4K plates
    included."""
    import struct
    height, width, channels = values.shape
    samples = values.reshape(height, -1).astype(numpy.uint32)
    words = -(-samples.shape[1] // 3)
    samples = numpy.pad(samples, ((0, 0), (0, words * 3 - samples.shape[1]))).reshape(height, words, 3)
    low = 2 if method == "A" else 0
    pixels = samples[..., 0] << (20 + low) | samples[..., 1] << (10 + low) | samples[..., 2] << low
    lines = numpy.pad(pixels.astype(byte_order + "u4").view(numpy.uint8).reshape(height, -1),
                      ((0, 0), (0, line_padding)))
    header = bytearray(2048)
    header[0:4] = b"SDPX" if byte_order == ">" else b"XPDS"
    struct.pack_into(byte_order + "I", header, 4, 2048)
    header[8:12] = b"V2.0"
    struct.pack_into(byte_order + "I", header, 16, 2048 + lines.size)
    struct.pack_into(byte_order + "HHII", header, 768, 0, 1, width, height)
    struct.pack_into(byte_order + "IIfIf", header, 780, 0, 0, 0.0, 1023, 2.047)
    header[800:804] = bytes([50 if channels == 3 else 51, 2, 2, 10])  # RGB or RGBA, linear, 10 bits
    struct.pack_into(byte_order + "HHIII", header, 804, 1 if method == "A" else 2, 0, 2048, line_padding, 0)
    with open(path, "wb") as out:
        out.write(bytes(header) + lines.tobytes())


# Widths whose lines fill their last word, leave one sample of it empty, and
# leave two.
@pytest.mark.parametrize("width", [66, 65, 64, 2048, 4096])
@pytest.mark.parametrize("method, byte_order", [("A", ">"), ("B", "<")], ids=["method A", "method B"])
@pytest.mark.parametrize("conversion", [p.NoneConversion, p.FloatConversion], ids=["stored", "float"])
def test_a_10_bit_rgba_dpx_reads_as_its_padded_lines_hold_it(tmp_path, width, method, byte_order, conversion):
    rows, columns, c = numpy.mgrid[0:3, 0:width, 0:4]
    values = (rows * 331 + columns * 7 + c * 257 + 1) % 1024
    path = str(tmp_path / "plate.0001.dpx")
    filled_dpx(path, values, method, byte_order)
    frame = read(path, conversion=conversion)
    if conversion == p.FloatConversion:
        numpy.testing.assert_allclose(frame * 1023, values, atol=0.05)
    else:
        numpy.testing.assert_array_equal(frame >> 6, values)


# Rows past the first few hundred, which a conversion reads apart from those
# before them.
@pytest.mark.parametrize("channels, width", [(3, 64), (4, 65), (4, 64)])
@pytest.mark.parametrize("conversion", [p.NoneConversion, p.FloatConversion], ids=["stored", "float"])
def test_a_dpx_line_padding_its_header_states_is_honoured_in_every_row(tmp_path, channels, width, conversion):
    rows, columns, c = numpy.mgrid[0:300, 0:width, 0:channels]
    values = (rows * 331 + columns * 7 + c * 257 + 1) % 1024
    path = str(tmp_path / "plate.0001.dpx")
    filled_dpx(path, values, "A", ">", line_padding=8)
    frame = read(path, conversion=conversion)
    if conversion == p.FloatConversion:
        numpy.testing.assert_allclose(frame * 1023, values, atol=0.05)
    else:
        numpy.testing.assert_array_equal(frame >> 6, values)


# Plates as films deliver them, 10-, 12- and 16-bit DPX, and a 16-bit TIFF,
# written by OpenImageIO with every code of their depth: read as stored, as
# floats and at 8 bits, each is the code written and, to the bit, what
# OpenImageIO's own reader gives at that depth.
@pytest.mark.parametrize("extension, bits", [("dpx", 10), ("dpx", 12), ("dpx", 16), ("tif", 16)])
def test_a_deep_plate_reads_at_every_depth_as_written_and_as_openimageio_reads_it(tmp_path, extension, bits):
    oiio = pytest.importorskip("OpenImageIO")
    top = (1 << bits) - 1
    codes = (numpy.arange(256 * 256 * 3) % (top + 1)).reshape(256, 256, 3)
    path = str(tmp_path / ("plate.0001." + extension))
    header = oiio.ImageSpec(256, 256, 3, "uint16")
    header.attribute("oiio:BitsPerSample", bits)
    output = oiio.ImageOutput.create(path)
    assert output.open(path, header) and output.write_image((codes / top).astype(numpy.float32))
    output.close()
    theirs = oiio.ImageInput.open(path)
    for conversion, kind in [(p.NoneConversion, oiio.UINT16), (p.FloatConversion, oiio.FLOAT),
                             (p._8BitConversion, oiio.UINT8)]:
        frame = read(path, conversion=conversion)
        numpy.testing.assert_array_equal(frame, theirs.read_image(0, 0, 0, 3, kind))
        if conversion == p.NoneConversion:
            numpy.testing.assert_array_equal(frame >> (16 - bits), codes)
        elif conversion == p.FloatConversion:
            numpy.testing.assert_allclose(frame * top, codes, atol=0.06)
        else:
            numpy.testing.assert_array_equal(frame, numpy.rint(codes * 255 / top))
    theirs.close()


# --- BMP alpha ---------------------------------------------------------------------

CORPUS = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "footage", "OpenImageIO-images")


def rgba_values():
    rows, columns, c = numpy.mgrid[0:9, 0:13, 0:4]
    return ((rows * 29 + columns * 7 + c * 80) % 256).astype(numpy.uint8)


def corpus_bmp(name):
    return lambda path: os.path.join(CORPUS, "bmpsuite", name)


def magick_bmp(path):
    # A V5 header whose bit fields mask the fourth byte as alpha.
    from PIL import Image
    Image.fromarray(rgba_values(), "RGBA").save(path + ".png")
    subprocess.run([CONVERT, path + ".png", path], check=True)
    return path


def pillow_bmp(path):
    # BI_RGB: the fourth byte of each pixel is padding, as Pillow reads it.
    from PIL import Image
    Image.fromarray(rgba_values(), "RGBA").save(path)
    return path


BMPS = {
    "bmpsuite BI_RGB": corpus_bmp("g32def.bmp"),
    "bmpsuite BI_BITFIELDS without alpha": corpus_bmp("g32bf.bmp"),
    "Pillow's BI_RGB": pillow_bmp,
    "ImageMagick's alpha mask": magick_bmp,
}


@pytest.mark.parametrize("case", BMPS)
def test_a_32_bit_bmp_has_alpha_only_where_its_header_masks_it(tmp_path, case):
    from PIL import Image
    path = BMPS[case](str(tmp_path / "plate.bmp"))
    numpy.testing.assert_array_equal(read(path), numpy.asarray(Image.open(path)))


# --- Colour facts ------------------------------------------------------------------

def png_with_chunks(*chunks):
    def write(path):
        from PIL import Image, PngImagePlugin
        info = PngImagePlugin.PngInfo()
        for name, data in chunks:
            info.add(name, data)
        Image.fromarray(numpy.full((30, 40, 3), 90, numpy.uint8)).save(path + ".png", pnginfo=info)
        return path + ".png"
    return write


def magick_gamma(path):
    from PIL import Image
    Image.fromarray(numpy.full((30, 40, 3), 90, numpy.uint8)).save(path + ".src.png")
    subprocess.run([CONVERT, path + ".src.png", "-set", "gamma", "0.5", "-define", "png:exclude-chunk=sRGB,cHRM",
                    path + ".png"], check=True)
    return path + ".png"


SRGB = (b"sRGB", b"\x00")
GAMA_SRGB = (b"gAMA", (45455).to_bytes(4, "big"))

# (writer, the gamma the file states; 1 when it states none)
GAMMAS = {
    "PNG stating nothing": (png_with_chunks(), 1.0),
    "PNG with an sRGB chunk": (png_with_chunks(SRGB), 1 / 0.45455),
    "PNG with an sRGB chunk and its gamma": (png_with_chunks(SRGB, GAMA_SRGB), 1 / 0.45455),
    "PNG with a gamma of 2, ImageMagick": (magick_gamma, 2.0),
}


@pytest.mark.parametrize("case", GAMMAS)
def test_a_clip_has_the_gamma_its_file_states(tmp_path, case):
    write, gamma = GAMMAS[case]
    clip = p.Clip(write(str(tmp_path / "lit.0001")), "lit", True)
    assert clip.color_parameters.gamma == pytest.approx(gamma, rel=1e-4)


def saved_base_info(tmp_path, path):
    project = p.Project(p.Clip(path, "plate", True))
    project.save_as(str(tmp_path / "aspect.json"))
    with open(str(tmp_path / "aspect.json")) as document:
        (base,) = json.load(document)["baseClips"]
    return base["info"] if "info" in base else base


def find(node, key):
    if isinstance(node, dict):
        if key in node:
            return node[key]
        node = list(node.values())
    if isinstance(node, list):
        for each in node:
            found = find(each, key)
            if found is not None:
                return found
    return None


def exr_of_aspect(size, aspect):
    def write(path):
        window = (0, 0, size[0] - 1, size[1] - 1)
        write_exr(path + ".exr", values_of(window, 3), window, window, ["R", "G", "B"], "half", aspect)
        return path + ".exr"
    return write


def png_of_size(size):
    def write(path):
        from PIL import Image
        Image.fromarray(numpy.zeros((size[1], size[0], 3), numpy.uint8)).save(path + ".png")
        return path + ".png"
    return write


def movie_of_aspect(size, sample, rotation=None):
    def write(path):
        turn = ["-metadata:s:v", "rotate=%d" % rotation] if rotation is not None else []
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                        "color=c=gray:s=%dx%d:d=0.2" % size, "-vf", "setsar=" + sample]
                       + ["-c:v", "mpeg4", "-pix_fmt", "yuv420p", path + ".plain.mov"], check=True)
        subprocess.run(["ffmpeg", "-v", "error", "-y", "-i", path + ".plain.mov", "-c", "copy"] + turn
                       + [path + ".mov"], check=True)
        return path + ".mov"
    return write


# (writer, the clip's pixel aspect and film type)
ASPECTS = {
    "EXR of pixel aspect 2": (exr_of_aspect((64, 48), 2.0), 2.0, "Custom 64x48"),
    "EXR of pixel aspect 0.5 at an HD size": (exr_of_aspect((1280, 720), 0.5), 0.5, "Custom 1280x720"),
    "EXR stating the default at an HD size": (exr_of_aspect((1280, 720), None), 1.0, "HD 720"),
    "PNG stating nothing, of an HD size": (png_of_size((1280, 720)), 1.0, "HD 720"),
    "PNG stating nothing, of no known size": (png_of_size((64, 48)), 1.0, "Custom 64x48"),
    "movie of sample aspect 2:1": (movie_of_aspect((64, 48), "2/1"), 2.0, "Custom 64x48"),
    "movie of sample aspect 2:1 turned a quarter": (movie_of_aspect((64, 48), "2/1", 90), 0.5, "Custom 48x64"),
    "movie of square samples at an HD size": (movie_of_aspect((1280, 720), "1/1"), 1.0, "HD 720"),
}


@pytest.mark.parametrize("case", ASPECTS)
def test_a_clip_has_the_pixel_aspect_its_file_states_and_the_table_serves_the_others(tmp_path, case):
    write, aspect, film = ASPECTS[case]
    base = saved_base_info(tmp_path, write(str(tmp_path / "wide.0001")))
    assert find(base, "pixelAspect") == pytest.approx(aspect)
    assert find(base, "filmType")["name"] == film
    assert find(base, "filmType")["pixelAspect"] == pytest.approx(aspect)


# --- Sequences ---------------------------------------------------------------------

def write_numbered(folder, names, writer):
    """Files of the given names, each a frame of its own colour (its number
    in the list); returns the colours by name."""
    os.makedirs(str(folder), exist_ok=True)
    colours = {}
    for number, name in enumerate(names):
        colours[name] = (number * 40 + 20) % 256
        writer(os.path.join(str(folder), name), numpy.full((24, 32, 3), colours[name], numpy.uint8))
    return colours


def with_pillow(path, values):
    from PIL import Image
    Image.fromarray(values).save(path, format="PNG")


def with_magick(path, values):
    from PIL import Image
    Image.fromarray(values).save(path + ".src.png")
    subprocess.run([CONVERT, path + ".src.png", path], check=True)
    os.remove(path + ".src.png")


# (file names, writer, the file opened, the clip's first and last frame, each
# frame's file or None for a gap)
SEQUENCES = {
    "JPEG 2000, digits in the extension": (
        ["shot.0001.jp2", "shot.0002.jp2", "shot.0003.jp2"], with_magick, "shot.0002.jp2", (1, 3),
        ["shot.0001.jp2", "shot.0002.jp2", "shot.0003.jp2"]),
    "gaps": (
        ["shot.0001.png", "shot.0002.png", "shot.0005.png", "shot.0009.png"], with_pillow, "shot.0002.png", (1, 9),
        ["shot.0001.png", "shot.0002.png", None, None, "shot.0005.png", None, None, None, "shot.0009.png"]),
    "gaps, opened at the last file": (
        ["shot.0001.png", "shot.0005.png"], with_pillow, "shot.0005.png", (1, 5),
        ["shot.0001.png", None, None, None, "shot.0005.png"]),
    "other sequences in the folder": (
        ["shot.0002.png", "shot.0004.png", "shot.02.png", "shotX0003.png", "shot.0003.tif", "shot.0003.png.bak"],
        with_pillow, "shot.0004.png", (2, 4), ["shot.0002.png", None, "shot.0004.png"]),
    "a number with no extension after it": (
        ["plate.0010", "plate.0011"], with_pillow, "plate.0010", (10, 11), ["plate.0010", "plate.0011"]),
    "a dash as the separator": (
        ["plate-0001.png", "plate-0002.png"], with_pillow, "plate-0001.png", (1, 2),
        ["plate-0001.png", "plate-0002.png"]),
    "a dash as the separator, opened at the last file": (
        ["plate-0001.tif", "plate-0002.tif", "plate-0003.tif"], with_magick, "plate-0003.tif", (1, 3),
        ["plate-0001.tif", "plate-0002.tif", "plate-0003.tif"]),
}


@pytest.mark.parametrize("case", SEQUENCES)
def test_a_sequence_spans_its_first_to_last_file_numbered_before_the_extension(tmp_path, case):
    names, writer, opened, (first, last), frames = SEQUENCES[case]
    colours = write_numbered(tmp_path / "footage", names, writer)
    path = str(tmp_path / "footage" / opened)
    info = p.Clip(path, "shot", True).get_info(p.View())
    assert (info.start_frame, info.end_frame) == (first, last)
    for frame, name in enumerate(frames):
        pixels = read(path, frame)
        if name is None:
            assert pixels is None
        else:
            numpy.testing.assert_allclose(pixels[..., :3], colours[name], atol=2)


def test_a_dash_separated_sequence_keeps_its_frames_through_save_and_reopen(tmp_path):
    names = ["plate-0001.png", "plate-0002.png", "plate-0003.png"]
    colours = write_numbered(tmp_path / "footage", names, with_pillow)
    p.Project(p.Clip(str(tmp_path / "footage" / names[0]), "plate", True)).save_as(str(tmp_path / "dash.plinx"))
    reopened = p.Project(str(tmp_path / "dash.plinx"))
    clip = reopened.clips["plate"]
    info = clip.get_info(p.View())
    assert (info.prefix, info.start_frame, info.end_frame) == ("plate-", 1, 3)
    for frame, name in enumerate(names):
        numpy.testing.assert_allclose(pixels_of(clip.image(frame))[..., :3], colours[name], atol=2)


# Frame indices are unsigned everywhere (clip records, project files and the
# API's StreamInfo), so a sequence with frames below zero cannot be read in
# order, and is refused rather than read in part or reversed. (file names,
# writer, the file opened)
BELOW_ZERO = {
    "a minus after a dot, opened below zero": (
        ["shot.-002.png", "shot.-001.png", "shot.0000.png", "shot.0001.png", "shot.0002.png"], with_pillow,
        "shot.-002.png"),
    "a minus after a dot, opened above zero": (
        ["shot.-002.png", "shot.-001.png", "shot.0000.png", "shot.0001.png", "shot.0002.png"], with_pillow,
        "shot.0001.png"),
    "a minus after an underscore": (
        ["shot_-002.tif", "shot_-001.tif", "shot_0000.tif", "shot_0001.tif"], with_magick, "shot_0000.tif"),
    "all below zero": (["shot.-003.png", "shot.-002.png", "shot.-001.png"], with_magick, "shot.-001.png"),
}


@pytest.mark.parametrize("case", BELOW_ZERO)
def test_a_sequence_with_frames_below_zero_is_refused_saying_why(tmp_path, case):
    names, writer, opened = BELOW_ZERO[case]
    write_numbered(tmp_path / "footage", names, writer)
    path = str(tmp_path / "footage" / opened)
    reason = "its sequence numbers frames below zero, which frame indices, being unsigned, cannot hold"
    with pytest.raises(OSError, match=re.escape("Can not get info from file '%s': %s" % (path, reason)) + "$"):
        p.Clip(path, "shot", True)
    # Nor can a clip be pointed at it.
    write_numbered(tmp_path / "plate", ["plate.0001.png"], with_pillow)
    project = p.Project(p.Clip(str(tmp_path / "plate" / "plate.0001.png"), "plate", True))
    with pytest.raises(OSError, match=re.escape("Can't get info from file '%s': %s" % (path, reason)) + "$"):
        project.clips["plate"].relink(path)


# --- Writing -----------------------------------------------------------------------

def project_of(tmp_path, channels):
    """A project over three 40x32 frames of footage of 1 to 4 channels."""
    mode = {1: "L", 2: "LA", 3: "RGB", 4: "RGBA"}[channels]
    from PIL import Image
    folder = tmp_path / "footage"
    folder.mkdir()
    for frame in range(1, 4):
        values = numpy.full((32, 40, channels), 40 * frame, numpy.uint8)
        values[..., -1] = 255 if channels in (2, 4) else values[..., -1]
        Image.fromarray(values.squeeze(), mode).save(str(folder / ("f.%04d.png" % frame)))
    return p.Project(p.Clip(str(folder / "f.0001.png"), "f", True))


def export(project, folder, extension):
    project.clips["f"].export(None, str(folder), extension, "out_", "", 1, 2)


# (channels of the clip, extension, the refusal's reason; None: written,
# and every file reads back as another reader sees it)
WRITES = {
    "WebP of grey": (1, ".webp", None),
    "WebP of grey and alpha": (2, ".webp", None),
    "WebP of RGBA": (4, ".webp", None),
    "HDR of grey": (1, ".hdr", None),
    "HDR of RGBA": (4, ".hdr", "HDR takes no alpha channel"),
    "HDR of grey and alpha": (2, ".hdr", "HDR takes no alpha channel"),
    "PPM of RGBA": (4, ".ppm", "PPM takes no alpha channel"),
    "PPM of grey and alpha": (2, ".ppm", "PPM takes no alpha channel"),
    "PPM of grey": (1, ".ppm", None),
    "BMP of grey and alpha": (2, ".bmp", "BMP takes no alpha channel"),
    "BMP of RGBA": (4, ".bmp", "BMP takes no alpha channel"),
    "BMP of grey": (1, ".bmp", None),
    "JPEG 2000 of RGBA": (4, ".jp2", "JP2 takes no alpha channel"),
    "JPEG 2000 of grey and alpha": (2, ".jp2", "JP2 takes no alpha channel"),
    "JPEG 2000 of RGB": (3, ".jp2", None),
    "DPX of grey and alpha": (2, ".dpx", None),
}


@pytest.mark.parametrize("case", WRITES)
def test_an_export_writes_what_the_format_takes_or_names_what_it_cannot(tmp_path, case):
    channels, extension, reason = WRITES[case]
    project = project_of(tmp_path, channels)
    out = tmp_path / "out"
    if reason is not None:
        first = out / ("out_1" + extension)
        with pytest.raises(OSError, match="^Cannot write '%s': %s$" % (first, reason)):
            export(project, out, extension)
        return
    export(project, out, extension)
    import OpenImageIO
    for frame in (1, 2):
        written = OpenImageIO.ImageInput.open(str(out / ("out_%d%s" % (frame, extension))))
        pixels = written.read_image(OpenImageIO.UINT8)
        assert pixels.shape[:2] == (32, 40)
        numpy.testing.assert_allclose(pixels[..., 0], 40 * (frame + 1), atol=2)  # clip frame 1 is f.0002


def test_jpeg_2000_frames_too_small_to_read_back_are_refused_naming_the_file(tmp_path):
    from PIL import Image
    folder = tmp_path / "footage"
    folder.mkdir()
    Image.fromarray(numpy.full((16, 16, 3), 90, numpy.uint8)).save(str(folder / "f.0001.png"))
    project = p.Project(p.Clip(str(folder / "f.0001.png"), "f", True))
    first = tmp_path / "out" / "out_0.jp2"
    with pytest.raises(OSError, match="^Cannot write '%s': The image does not read back whole$" % first):
        project.clips["f"].export(None, str(tmp_path / "out"), ".jp2", "out_", "", 0, 0)
    assert not first.exists()


# --- Damaged files -----------------------------------------------------------------
# The imaging libraries' own test files (tests/footage/<corpus>), each alone in
# its sequence. What their readers say of them is what OpenImageIO's module
# says, its lines joined as a message carries them.

CORPORA = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "footage")


def corpus_file(name):
    return os.path.join(CORPORA, name)


def one_line(reason):
    return "; ".join(reason.strip().split("\n"))


# (file, how its reader is found: its extension, or its contents where the
# name has none)
REFUSED_BY_THEIR_READERS = [
    ("libpng/bad_iCCP.png", "by its name"),
    ("libpng/bad_iCCP.png", "by its contents"),
    ("OpenImageIO-images/dds_bc3_no_full_header.dds", "by its name"),
    ("OpenImageIO-images/dds_dxgi_r16.dds", "by its name"),
    ("OpenImageIO-images/issue_3427.jp2", "by its name"),
]


@pytest.mark.parametrize("name, found", REFUSED_BY_THEIR_READERS)
def test_a_file_its_reader_refuses_is_refused_in_the_readers_words(tmp_path, name, found):
    import OpenImageIO
    import shutil
    path = corpus_file(name)
    # The words of the reader of the format the file's name says.
    assert OpenImageIO.ImageInput.open(path) is None
    reason = one_line(OpenImageIO.geterror())
    assert reason
    if found == "by its contents":
        path = shutil.copy(path, str(tmp_path / "damaged"))
    with raises(OSError, "Can not get info from file '%s': %s" % (path, reason)):
        p.Clip(path, "plate", True)
    project = p.Project(p.Clip(write_frames(tmp_path / "plate"), "plate", True))
    with raises(OSError, "Can't get info from file '%s': %s" % (path, reason)):
        project.clips["plate"].relink(path)


# libpng's crashers whose one chunk claims a gigabyte in a file of 57 bytes: each
# is refused saying so before any reader gives memory to the claim.
HUGE_CHUNKS = ["bKGD", "cHRM", "eXIf", "gAMA", "hIST", "iCCP", "iTXt", "pCAL", "pHYs", "sCAL", "sPLT", "sRGB",
               "sTER", "tEXt", "tIME", "zTXt"]
CLAIMING_MORE_THAN_THEY_HOLD = dict(
    [("libpng/huge_%s_chunk.png" % chunk, chunk) for chunk in HUGE_CHUNKS]
    + [("libpng/huge_juNK_unsafe_to_copy.png", "juNK"), ("libpng/huge_juNk_safe_to_copy.png", "juNk")])


@pytest.mark.parametrize("found", ["by its name", "by its contents"])
@pytest.mark.parametrize("name", sorted(CLAIMING_MORE_THAN_THEY_HOLD))
def test_a_chunk_that_claims_more_than_the_file_holds_is_refused_saying_so(tmp_path, name, found):
    import shutil
    path = corpus_file(name)
    if found == "by its contents":
        path = shutil.copy(path, str(tmp_path / "damaged"))
    reason = "its %s chunk claims 1073741823 bytes, more than its 57 bytes hold" % CLAIMING_MORE_THAN_THEY_HOLD[name]
    with raises(OSError, "Can not get info from file '%s': %s" % (path, reason)):
        p.Clip(path, "plate", True)


# Every file of the corpora read through a clip, in a process of its own: its
# size, or the exception's type and text, and whether its first frame reads.
# With an address-space limit in MB, the limit is set once the codecs are
# loaded, that much above what the process then maps.
READ_EVERY_FILE = r"""
import json, resource, sys, warnings
import plinx._init, plinx.project as p
warnings.simplefilter("ignore")
first = p.Project(p.Clip(sys.argv[1], "first", True))
first.clips["first"].image(0)  # loads the codecs
if int(sys.argv[2]):
    mapped = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
    resource.setrlimit(resource.RLIMIT_AS, (mapped + (int(sys.argv[2]) << 20), resource.RLIM_INFINITY))
outcomes = {}
for path in sys.argv[3:]:
    try:
        project = p.Project(p.Clip(path, "plate", True))
        clip = project.clips["plate"]
        outcomes[path] = ["read", list(clip.frame_size), clip.image(0) is not None]
    except Exception as error:
        outcomes[path] = [type(error).__name__, str(error)]
print(json.dumps(outcomes))
"""


def corpus_files():
    found = []
    for folder, _, names in os.walk(CORPORA):
        found += [os.path.join(folder, n) for n in names if not n.endswith((".md", ".txt", ".cpp")) and n != "LICENSE"]
    return sorted(found)


def read_every_file(first, limit_mb):
    done = subprocess.run(["/usr/bin/python3", "-c", READ_EVERY_FILE, first, str(limit_mb)] + corpus_files(),
                          env=dict(os.environ, PYTHONPATH=PACKAGE_DIR), capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    return json.loads(done.stdout.splitlines()[-1])


@pytest.mark.skipif(SANITIZED, reason="the sanitizer's allocator maps its memory up front")
def test_every_corpus_file_reads_alike_in_300_mb_of_address_space(tmp_path):
    first = write_frames(tmp_path / "first", count=1)
    unlimited, limited = read_every_file(first, 0), read_every_file(first, 300)
    assert limited == unlimited
    assert [path for path, outcome in limited.items() if outcome[0] not in ("read", "OSError")] == []
    for name, chunk in CLAIMING_MORE_THAN_THEY_HOLD.items():
        kind, text = limited[corpus_file(name)]
        assert kind == "OSError" and ": its %s chunk claims 1073741823 bytes" % chunk in text, text


# Files whose header reads and whose pixels do not: a truncated DDS, PNGs
# whose compressed data is damaged.
UNDECODABLE = [
    "libpng/badadler.png",
    "libpng/badcrc.png",
    "OpenImageIO-images/dds_bc7_not_enough_data.dds",
    "OpenImageIO-images/invalid_gray_alpha_sbit.png",
]


@pytest.fixture
def log_file(tmp_path, monkeypatch):
    log = tmp_path / "plinx.log"
    monkeypatch.setenv("PLINX_LOG_FILE", str(log))
    return log


@pytest.mark.parametrize("conversion", [p.NoneConversion, p.FloatConversion], ids=["as stored", "float"])
@pytest.mark.parametrize("name", UNDECODABLE)
def test_a_frame_its_decoder_cannot_read_is_none_with_a_warning_saying_why(log_file, name, conversion):
    import OpenImageIO
    import warnings
    path = corpus_file(name)
    theirs = OpenImageIO.ImageInput.open(path)
    theirs.read_image()
    reason = one_line(theirs.geterror())
    assert reason
    project = p.Project(p.Clip(path, "plate", True))
    clip = project.clips["plate"]
    clip.color_parameters.conversion = conversion
    expected = "Cannot read frame 0 of clip 'plate' ('%s'): %s" % (path, reason)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert clip.image(0) is None
    assert [(w.category, str(w.message), w.filename) for w in caught] == [(RuntimeWarning, expected, __file__)]
    warned = [line for line in log_file.read_text().splitlines() if line.startswith("warning: ")]
    assert warned == ["warning: " + expected]


def test_a_warning_filter_that_makes_errors_makes_the_read_raise():
    import warnings
    path = corpus_file("libpng/badcrc.png")
    project = p.Project(p.Clip(path, "plate", True))
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning, match=r"^Cannot read frame 0 of clip 'plate' \('%s'\): " % re.escape(path)):
            project.clips["plate"].image(0)
        # The call after it is a call like any other.
        assert project.clips["plate"].get_info(p.View()).prefix == "badcrc.png"


@pytest.mark.parametrize("conversion", [p.NoneConversion, p.FloatConversion], ids=["as stored", "float"])
def test_frame_memory_holds_what_the_file_gave_or_zeros(tmp_path, conversion):
    # Softimage's reader reports success for this file and writes no pixel.
    # A frame of the same size read first leaves its values in the memory
    # that reads reuse.
    from PIL import Image
    import OpenImageIO
    bright = str(tmp_path / "bright.png")
    Image.fromarray(numpy.full((64, 64, 3), 255, numpy.uint8)).save(bright)
    path = corpus_file("OpenImageIO-images/astone64.pic")
    theirs = OpenImageIO.ImageInput.open(path).read_image(
        OpenImageIO.FLOAT if conversion == p.FloatConversion else OpenImageIO.UINT8)
    for _ in range(2):
        assert read(bright, conversion=conversion).all()
        ours = read(path, conversion=conversion)
        assert not ours.any() or numpy.array_equal(ours, theirs)


# --- Projects over changed footage -------------------------------------------------

def pngs_of_size(folder, size):
    from PIL import Image
    os.makedirs(str(folder), exist_ok=True)
    for frame in (1, 2):
        Image.fromarray(numpy.full((size[1], size[0], 3), 60 * frame, numpy.uint8)).save(
            str(folder / ("plate.%04d.png" % frame)))
    return str(folder / "plate.0001.png")


def replaced_by_a_larger_size(tmp_path, project_file):
    pngs_of_size(tmp_path / "footage", (32, 24))


def an_exr_read_as_its_data_window(tmp_path, project_file):
    # Written before data windows were read as the display window: the size
    # stated is the data window's.
    with open(project_file) as document:
        saved = json.load(document)
    (base,) = saved["baseClips"]
    base["info"]["frameWidth"], base["info"]["frameHeight"] = 24, 20
    with open(project_file, "w") as document:
        json.dump(saved, document)


def exr_footage(tmp_path):
    path = tmp_path / "footage" / "plate.0001.exr"
    os.makedirs(str(path.parent))
    data = (4, 2, 27, 21)
    write_exr(path, values_of(data, 3), (0, 0, 31, 23), data, ["R", "G", "B"])
    return str(path)


# (the footage when saved, what changed after)
CHANGES = {
    "footage replaced by a larger size": (lambda tmp_path: pngs_of_size(tmp_path / "footage", (24, 20)),
                                          replaced_by_a_larger_size),
    "an EXR read as its data window": (exr_footage, an_exr_read_as_its_data_window),
}


@pytest.mark.parametrize("mode", [p.NotInterlaced, p.UpperFieldFirst], ids=["frames", "fields"])
@pytest.mark.parametrize("change", CHANGES)
def test_a_reopened_clip_takes_the_size_of_its_footage_saying_so(tmp_path, log_file, change, mode):
    import warnings
    write, changed = CHANGES[change]
    first = write(tmp_path)
    project_file = str(tmp_path / "plate.plinx")
    project = p.Project(p.Clip(first, "plate", True), mode)
    project.save_as(project_file)
    del project
    changed(tmp_path, project_file)
    with open(project_file) as document:
        (base,) = json.load(document)["baseClips"]
    stored = (base["info"]["frameWidth"], base["info"]["frameHeight"])
    size = (32, 24 if mode == p.NotInterlaced else 12)
    assert stored != size

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        reopened = p.Project(project_file)
    expected = ("Clip 'plate' had a frame size of %d x %d, its footage '%s' has %d x %d: the clip takes its footage's "
                "size" % (stored + (first,) + size))
    assert [(w.category, str(w.message)) for w in caught] == [(RuntimeWarning, expected)]
    assert [line for line in log_file.read_text().splitlines() if line.startswith("warning: ")] == [
        "warning: " + expected]
    clip = reopened.clips["plate"]
    assert clip.frame_size == size
    image = clip.image(0)
    assert (image.width, image.height) == size
    # Saved, the project states its footage's size.
    reopened.save_as(project_file)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        again = p.Project(project_file)
    assert again.clips["plate"].frame_size == size
    assert caught == []
