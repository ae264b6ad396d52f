"""The footage films deliver, tracked and rendered at its depth: 10-, 12- and
16-bit plates and movies, half-float EXR and 8-bit PNG, each written by
another program (ffmpeg, ImageMagick, OpenImageIO's oiiotool, OpenEXR's own
library) from frames of known sub-pixel motion (known_motion.py). Each kind
is tracked within a quarter of a pixel of the truth, and rendered into files
as deep as it is (16 bits, or floats), whose reference frame (where the
track is the identity) gives back the package's own read of the plate within
1/1023 of the range. Renders take the format the ResultClipFileFormat
setting names, and exports of a clip and of its layers' mattes keep the depth
where the format holds it. Rendered files are read with OpenImageIO's own
reader."""
import os
import subprocess
from dataclasses import dataclass

import numpy
import pytest

import known_motion
import plinx._init
import plinx.project as p
from conftest import ffmpeg
from test_footage_from_other_tools import CONVERT, pixels_of, write_exr

pytestmark = pytest.mark.xdist_group("deep_footage")

# DNxHR takes nothing smaller than 256 x 120.
SIZE = (256, 128)
FRAMES = 5
GOAL = 0.25           # pixels, at every corner of the contour
PRECISION = 1 / 1023  # of the range, between a render's reference frame and the read
SEQUENCE = known_motion.Sequence("deep", lambda f: known_motion.translation(0.37 * f, -0.23 * f), size=SIZE,
                                 patch=(40, 36, 48))


def source_frames():
    """Frames 0 .. FRAMES - 1 as 16-bit RGBA: colour channels that differ,
    an alpha that is neither clear nor opaque."""
    scene = SEQUENCE.scene()
    frames = []
    for index in range(FRAMES):
        grey = SEQUENCE.frame(index, scene, top=65535).astype(numpy.float64)
        rgba = numpy.stack([grey, 0.9 * grey + 1500, 0.8 * grey + 3000, numpy.full_like(grey, 50000)], -1)
        frames.append(numpy.round(rgba).astype(numpy.uint16))
    return frames


# --- The writers -------------------------------------------------------------------------

def raw_input(folder, frames, pixel_format):
    """ffmpeg's arguments reading the frames from one raw file."""
    channels = {"rgb24": 3, "rgb48le": 3, "rgba64le": 4, "ya16le": 2}[pixel_format]
    raw = os.path.join(folder, "frames.%s" % pixel_format)
    values = numpy.stack(frames)
    if channels == 2:
        values = values[..., [0, 3]]
    else:
        values = values[..., :channels]
    if pixel_format == "rgb24":
        numpy.round(values / 257.0).astype(numpy.uint8).tofile(raw)
    else:
        values.astype("<u2").tofile(raw)
    return ["-f", "rawvideo", "-pix_fmt", pixel_format, "-s", "%dx%d" % SIZE, "-r", "24", "-i", raw]


def with_ffmpeg(name, pixel_format, *args):
    def write(folder, frames):
        ffmpeg(*raw_input(folder, frames, pixel_format), *args, os.path.join(folder, name))
        return os.path.join(folder, name.replace("%04d", "0001"))
    return write


def with_magick(extension, depth):
    def write(folder, frames):
        for index, frame in enumerate(frames):
            raw = os.path.join(folder, "frame%d.rgb" % index)
            frame[..., :3].astype("<u2").tofile(raw)
            subprocess.run([CONVERT, "-size", "%dx%d" % SIZE, "-depth", "16", "-endian", "LSB", "rgb:" + raw,
                            "-depth", str(depth),
                            os.path.join(folder, "plate.%04d.%s" % (index + 1, extension))], check=True)
        return os.path.join(folder, "plate.0001." + extension)
    return write


def with_oiiotool(extension, data_format):
    def write(folder, frames):
        source = with_magick("tif", 16)(folder, frames)
        for index in range(len(frames)):
            subprocess.run(["oiiotool", source.replace("0001", "%04d" % (index + 1)), "-d", data_format, "-o",
                            os.path.join(folder, "plate.%04d.%s" % (index + 1, extension))], check=True)
        return os.path.join(folder, "plate.0001." + extension)
    return write


def with_openexr(folder, frames):
    for index, frame in enumerate(frames):
        window = (0, 0, SIZE[0] - 1, SIZE[1] - 1)
        write_exr(os.path.join(folder, "plate.%04d.exr" % (index + 1)), frame[..., :3] / 65535.0, window, window,
                  ["R", "G", "B"], "half")
    return os.path.join(folder, "plate.0001.exr")


@dataclass
class Kind:
    write: object
    bits: int          # of the footage, as its writer stores it
    read_as: str       # the typecode of the pixels the package reads
    lossless: bool = True
    movie: bool = False


KINDS = {
    "8-bit PNG": Kind(with_ffmpeg("plate.%04d.png", "rgb24"), 8, "B"),
    "half EXR": Kind(with_openexr, 11, "f"),
    "16-bit PNG": Kind(with_ffmpeg("plate.%04d.png", "rgb48le"), 16, "H"),
    "16-bit grey and alpha PNG": Kind(with_ffmpeg("plate.%04d.png", "ya16le"), 16, "H"),
    "16-bit TIFF": Kind(with_magick("tif", 16), 16, "H"),
    "10-bit DPX": Kind(with_magick("dpx", 10), 10, "H"),
    "12-bit DPX": Kind(with_ffmpeg("plate.%04d.dpx", "rgb48le", "-pix_fmt", "gbrp12le"), 12, "H"),
    "16-bit DPX": Kind(with_oiiotool("dpx", "uint16"), 16, "H"),
    "ProRes 422 HQ": Kind(with_ffmpeg("plate.mov", "rgb48le", "-c:v", "prores_ks", "-profile:v", "3",
                                      "-pix_fmt", "yuv422p10le"), 10, "H", lossless=False, movie=True),
    "ProRes 4444 with alpha": Kind(with_ffmpeg("plate.mov", "rgba64le", "-c:v", "prores_ks", "-profile:v", "4444",
                                               "-pix_fmt", "yuva444p10le", "-alpha_bits", "16"), 10, "H",
                                   lossless=False, movie=True),
    "DNxHR HQX": Kind(with_ffmpeg("plate.mov", "rgb48le", "-c:v", "dnxhd", "-profile:v", "dnxhr_hqx",
                                  "-pix_fmt", "yuv422p10le"), 10, "H", lossless=False, movie=True),
    "HEVC Main 10": Kind(with_ffmpeg("plate.mp4", "rgb48le", "-c:v", "libx265", "-pix_fmt", "yuv420p10le",
                                     "-crf", "12", "-x265-params", "log-level=none"), 10, "H", lossless=False,
                         movie=True),
    "FFV1 16-bit": Kind(with_ffmpeg("plate.mkv", "rgb48le", "-c:v", "ffv1", "-pix_fmt", "gbrp16le"), 16, "H",
                        movie=True),
}
MOVIES = [name for name, kind in KINDS.items() if kind.movie]


# --- Footage, projects and what the package reads -------------------------------------------

class Footage:
    """Each kind written once, into a folder of its own, on first use; and
    the projects over them, tracked once."""

    def __init__(self, folder):
        self.folder = folder
        self.frames = source_frames()
        self.written = {}
        self.tracked = {}

    def first_file(self, name):
        if name not in self.written:
            folder = str(self.folder / name.replace(" ", "_"))
            os.makedirs(folder)
            self.written[name] = KINDS[name].write(folder, self.frames)
        return self.written[name]

    def project(self, name, conversion=p.NoneConversion):
        project = p.Project(p.Clip(self.first_file(name), "plate", True))
        project.clips["plate"].color_parameters.conversion = conversion
        project.set_output_dir(str(self.folder / "renders" / name.replace(" ", "_")))
        return project

    def track(self, name, conversion=p.NoneConversion):
        """A project over the kind, its layer round the patch tracked over
        every frame; and the worst corner error of each frame."""
        key = (name, int(conversion))
        if key not in self.tracked:
            project = self.project(name, conversion)
            layer = project.add_layer(project.clips["plate"], "patch")
            layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y))
                                           for x, y in SEQUENCE.contour()])
            project.track_layers(0, FRAMES - 1, [layer])
            errors = [known_motion.corner_error(numpy.array(layer.get_transform_matrix(float(f))),
                                                SEQUENCE.motion(f), SEQUENCE.contour()) for f in range(FRAMES)]
            self.tracked[key] = (project, layer, errors)
        return self.tracked[key]


@pytest.fixture(scope="module")
def footage(tmp_path_factory):
    return Footage(tmp_path_factory.mktemp("deep"))


def normalised(values):
    """Values as floats of the range 0 to 1."""
    if values.dtype == numpy.uint8:
        return values / 255.0
    if values.dtype == numpy.uint16:
        return values / 65535.0
    return values.astype(numpy.float64)


def read_plate(project, frame=0):
    """Frame `frame` of the project's plate as the package reads it, from 0
    to 1; grey and alpha as the renders take it, its grey."""
    values = normalised(pixels_of(project.clips["plate"].image(frame)))
    return values[..., :1] if values.shape[2] == 2 else values


def written(path):
    """A file as OpenImageIO reads it: its pixels from 0 to 1, its channel
    type's name and its bits a sample."""
    import OpenImageIO
    found = OpenImageIO.ImageInput.open(path)
    assert found, OpenImageIO.geterror()
    spec = found.spec()
    pixels = found.read_image(OpenImageIO.FLOAT)
    found.close()
    bits = spec.get_int_attribute("oiio:BitsPerSample") or spec.format.size() * 8
    return numpy.asarray(pixels, numpy.float64).reshape(spec.height, spec.width, -1), str(spec.format), bits


def rendered_files(clip):
    info = clip.get_info(0)
    folder, prefix, suffix = info.path, info.prefix, info.suffix
    return [os.path.join(folder, "%s%04d%s" % (prefix, frame, suffix)) for frame in range(FRAMES)]


# --- Reading and tracking --------------------------------------------------------------------

@pytest.mark.parametrize("name", KINDS)
def test_each_kind_reads_at_its_depth_as_its_writer_was_given_it(footage, name):
    kind = KINDS[name]
    project = footage.project(name)
    image = project.clips["plate"].image(1)
    assert image.pixels().typecode == kind.read_as
    if not kind.lossless:
        return  # the movies' own decoding is held against ffmpeg's in test_movie_containers.py
    read = normalised(pixels_of(image))
    source = footage.frames[1] / 65535.0
    if read.shape[2] == 2:
        source = source[..., [0, 3]]
    else:
        source = source[..., :read.shape[2]]
    # Within what the writer kept of 16 bits (8, 10, 12 bits, or half
    # floats), as each writer rounds them.
    step = 2.0 ** -11 if name == "half EXR" else 1.0 / (2 ** kind.bits - 1)
    assert numpy.abs(read - source).max() <= 2.5 * step


@pytest.mark.parametrize("name", KINDS)
def test_each_kind_tracks_within_a_quarter_pixel_of_the_known_motion(footage, name):
    _, _, errors = footage.track(name)
    assert max(errors) <= GOAL, "errors by frame %s" % ["%.3f" % e for e in errors]


@pytest.mark.parametrize("name", MOVIES)
def test_a_deep_movie_tracks_at_least_as_well_as_read_at_8_bits(footage, name):
    eight_bit, _, at_eight = footage.track(name, p._8BitConversion)
    assert eight_bit.clips["plate"].image(0).pixels().typecode == "B"
    _, _, deep = footage.track(name)
    assert max(deep) <= min(GOAL, max(at_eight) + 0.01), \
        "deep %s, 8 bits %s" % (["%.3f" % e for e in deep], ["%.3f" % e for e in at_eight])


# --- Renders ---------------------------------------------------------------------------------

def depth_of(name):
    """What a render of the kind is written in, in TIFF: its own type."""
    return {"B": ("uint8", 8), "H": ("uint16", 16), "f": ("float", 32)}[KINDS[name].read_as]


@pytest.mark.parametrize("name", KINDS)
def test_a_stabilise_render_keeps_the_depth_and_its_reference_frame_is_the_plate(footage, name):
    project, layer, _ = footage.track(name)
    clip = project.render(p.RenderStabilizeOperation(), 0, FRAMES - 1, [layer])
    files = rendered_files(clip)
    assert all(os.path.isfile(f) for f in files)
    pixels, channel_type, bits = written(files[0])
    assert (channel_type, bits) == depth_of(name)
    plate = read_plate(project)
    assert pixels.shape == plate.shape
    assert numpy.abs(pixels - plate).max() <= (1e-6 if KINDS[name].read_as == "B" else PRECISION)
    # Later frames stand where the reference frame does, inside the patch.
    left, top, side = SEQUENCE.patch
    inside = (slice(top + 4, top + side - 4), slice(left + 4, left + side - 4))
    last, _, _ = written(files[-1])
    assert numpy.abs(last[inside] - plate[inside])[..., 0].mean() < 0.02


@pytest.mark.parametrize("name", KINDS)
def test_an_insert_render_keeps_the_depth_paints_the_shape_and_keeps_the_rest(footage, name):
    project, layer, _ = footage.track(name)
    layer.matte_color = (0.2, 0.55, 0.8)
    colour = tuple(layer.matte_color)  # as the layer keeps it
    clip = project.render(p.RenderInsertOperation(), 0, 1, [layer])
    pixels, channel_type, bits = written(rendered_files(clip)[0])
    assert (channel_type, bits) == depth_of(name)
    plate = read_plate(project)
    painted = numpy.array(colour + (1.0,))[:plate.shape[2]] if plate.shape[2] > 1 else numpy.array(colour[:1])
    tolerance = 0.5 / 255 if KINDS[name].read_as == "B" else PRECISION
    is_plate = numpy.abs(pixels - plate).max(axis=2) <= tolerance
    is_colour = numpy.abs(pixels - painted).max(axis=2) <= tolerance
    assert (is_plate | is_colour).all()
    (a, c), _, (b, d), _ = SEQUENCE.contour()
    assert is_colour[int(c) + 1:int(d) - 1, int(a) + 1:int(b) - 1].all()
    outside = numpy.ones_like(is_plate)
    outside[int(c) - 1:int(d) + 2, int(a) - 1:int(b) + 2] = False
    assert is_plate[outside].all()


@pytest.fixture
def result_format():
    """Sets the ResultClipFileFormat setting for the projects made meanwhile."""
    def set_to(extension):
        plinx._init.set_setting_value("ResultClipFileFormat", extension, True)
    yield set_to
    plinx._init.set_setting_value("ResultClipFileFormat", "TIF", True)


# (format: what 16-bit, float, half-float and 8-bit frames are written in
# there, as OpenImageIO names the channel type, and bits a sample). Renders
# and exports of a clip write what its files hold (half floats, read as
# floats, are written as half floats where the format holds them).
WRITTEN_AS = {
    "tif": {"H": ("uint16", 16), "f": ("float", 32), "e": ("float", 32), "B": ("uint8", 8)},
    "png": {"H": ("uint16", 16), "f": ("uint16", 16), "e": ("uint16", 16), "B": ("uint8", 8)},
    "dpx": {"H": ("uint16", 16), "f": ("uint16", 16), "e": ("uint16", 16), "B": ("uint8", 8)},
    "exr": {"H": ("half", 16), "f": ("float", 32), "e": ("half", 16), "B": ("half", 16)},
}


def stored_in(name):
    """What the files of a kind hold, as WRITTEN_AS names it."""
    return "e" if name == "half EXR" else KINDS[name].read_as


def expect_as_deep_as_the_plate(path, project, extension, stored):
    """The file at `path` is written as its format holds frames `stored` as
    WRITTEN_AS names them, and gives back the package's read of the plate's
    frame 0: exactly from 8 bits but for half floats' rounding, else within
    PRECISION."""
    pixels, channel_type, bits = written(path)
    assert (channel_type, bits) == WRITTEN_AS[extension][stored]
    plate = read_plate(project)
    assert pixels.shape == plate.shape
    exact = 2.0 ** -11 if channel_type == "half" else 1e-6
    assert numpy.abs(pixels - plate).max() <= (exact if stored == "B" else PRECISION)


@pytest.mark.parametrize("extension", WRITTEN_AS)
@pytest.mark.parametrize("name", ["16-bit TIFF", "half EXR", "8-bit PNG"])
def test_a_render_writes_the_format_the_setting_names_as_deep_as_it_holds(footage, result_format, name, extension):
    result_format(extension.upper())
    project = footage.project(name)
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y)) for x, y in SEQUENCE.contour()])
    clip = project.render(p.RenderStabilizeOperation(), 0, 1, [layer])
    path = rendered_files(clip)[0]
    assert path.endswith("." + extension.upper())
    expect_as_deep_as_the_plate(path, project, extension, stored_in(name))


@pytest.mark.parametrize("operation", [p.RenderRemoveOperation, p.RenderReorientOperation])
def test_removal_and_reorientation_of_a_deep_plate_are_written_at_its_depth(footage, operation):
    project, layer, _ = footage.track("10-bit DPX")
    clip = project.render(operation(), 0, 1, [layer])
    pixels, channel_type, bits = written(rendered_files(clip)[0])
    assert (channel_type, bits) == ("uint16", 16)
    # Outside the shape (all of it, turned by no angle) the plate is kept.
    plate = read_plate(project)
    (a, c), _, (b, d), _ = SEQUENCE.contour()
    kept = numpy.ones(plate.shape[:2], bool)
    kept[int(c) - 4:int(d) + 4, int(a) - 4:int(b) + 4] = operation is p.RenderReorientOperation
    assert numpy.abs(pixels - plate)[kept].max() <= PRECISION


@pytest.mark.parametrize("extension", WRITTEN_AS)
@pytest.mark.parametrize("name", ["12-bit DPX", "half EXR", "8-bit PNG"])
def test_a_clip_exported_to_stills_keeps_the_depth_the_format_holds(footage, tmp_path, name, extension):
    project = footage.project(name)
    project.clips["plate"].export(None, str(tmp_path), "." + extension, "out_", "", 0, 1)
    expect_as_deep_as_the_plate(str(tmp_path / ("out_0." + extension)), project, extension, stored_in(name))


@pytest.mark.parametrize("extension", WRITTEN_AS)
@pytest.mark.parametrize("name", ["ProRes 422 HQ", "half EXR", "8-bit PNG"])
def test_mattes_are_as_deep_as_their_plate_where_the_format_holds_it(footage, tmp_path, name, extension):
    project, layer, _ = footage.track(name)
    project.export_rendered_shapes([layer], p.Grayscale, str(tmp_path), "." + extension, "m", "", 0, 1)
    pixels, channel_type, bits = written(str(tmp_path / ("m0." + extension)))
    assert (channel_type, bits) == WRITTEN_AS[extension][KINDS[name].read_as]
    (a, c), _, (b, d), _ = SEQUENCE.contour()
    assert (pixels[int(c) + 1:int(d) - 1, int(a) + 1:int(b) - 1] == 1.0).all()
    assert (pixels[:int(c) - 1] == 0.0).all()


def test_frames_the_kernels_cannot_take_are_still_refused(tmp_path):
    # 32-bit integers: read as they are, neither tracked nor rendered.
    import OpenImageIO
    first = str(tmp_path / "plate.0001.tif")
    for index in range(2):
        out = OpenImageIO.ImageOutput.create(first)
        path = first.replace("0001", "%04d" % (index + 1))
        assert out.open(path, OpenImageIO.ImageSpec(SIZE[0], SIZE[1], 3, OpenImageIO.UINT32))
        assert out.write_image(numpy.full((SIZE[1], SIZE[0], 3), index * 1000000, numpy.uint32)) and out.close()
    project = p.Project(p.Clip(first, "plate", True))
    assert project.clips["plate"].image(0).pixels().typecode == "I"
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_bezier_contour(0.0, [p.BezierControlPointData(x=float(x), y=float(y)) for x, y in SEQUENCE.contour()])
    with pytest.raises(RuntimeError):
        project.track_layers(0, 1, [layer])
    project.set_output_dir(str(tmp_path / "renders"))
    with pytest.raises(RuntimeError):
        project.render(p.RenderStabilizeOperation(), 0, 1, [layer])
