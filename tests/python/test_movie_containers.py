"""Movies in the containers of the web, of cameras and of broadcast
(Matroska, WebM, MXF, MPEG transport streams), and movies deeper than 8 bits
or with alpha, read through a project clip as ffmpeg decodes them: every
frame, in a shuffled order, against ffmpeg's own decoding at the same depth
(rgb48le, rgba64le, rgba). A container that holds nothing the kit decodes is
refused naming it and saying why."""
import json
import random
import subprocess

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import FFMPEG, ffmpeg

pytestmark = pytest.mark.xdist_group("movie_containers")

# Twelve frames of a moving test pattern, no two alike.
SOURCE = ["-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=0.48"]
# The same with an alpha that changes across the picture and from frame to frame.
WITH_ALPHA = SOURCE + ["-vf", "format=rgba,geq=r='r(X,Y)':g='g(X,Y)':b='b(X,Y)':a='mod(X*5+Y*3+N*17,256)'"]


def project_clip(path):
    project = p.Project(p.Clip(str(path), "m", True))
    return project, project.clips["m"]


def ffmpeg_decoding(path, pixel_format, channels, dtype):
    """Every frame ffmpeg shows of the movie, converted by ffmpeg itself."""
    stream = json.loads(subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                        "stream=width,height", "-of", "json", str(path)],
                                       check=True, capture_output=True, text=True).stdout)["streams"][0]
    raw = subprocess.run(FFMPEG + ["-i", str(path), "-fps_mode", "passthrough", "-f", "rawvideo", "-pix_fmt",
                                   pixel_format, "-"], check=True, capture_output=True).stdout
    return numpy.frombuffer(raw, dtype).reshape(-1, stream["height"], stream["width"], channels)


CHANNELS = {p.RGBColorFormat: 3, p.RGBColorAlphaFormat: 4}
DTYPES = {p.UCharType: numpy.uint8, p.UShortType: numpy.uint16}


def pixels_of(image):
    """The image's pixels as rows of its channels, in its channel type."""
    assert image is not None
    pixels = numpy.frombuffer(bytes(image.pixels()), DTYPES[image.channel_type])
    return pixels.reshape(image.height, image.width, CHANNELS[image.pixel_format])


def reads_as_ffmpeg_decodes(path, pixel_format, channels, dtype):
    expected = ffmpeg_decoding(path, pixel_format, channels, dtype)
    project, clip = project_clip(path)
    info = clip.get_info(0)
    assert info.end_frame - info.start_frame + 1 == len(expected) > 1
    order = list(range(len(expected)))
    random.Random(len(expected)).shuffle(order)
    for frame in order:
        image = clip.image(frame)
        assert (CHANNELS[image.pixel_format], DTYPES[image.channel_type]) == (channels, dtype), frame
        assert numpy.array_equal(pixels_of(image), expected[frame]), frame
    assert clip.image(len(expected)) is None


# name: the ffmpeg arguments that write it from SOURCE.
CONTAINERS = {
    "VP9.webm": ["-c:v", "libvpx-vp9", "-deadline", "realtime", "-cpu-used", "8", "-g", "5"],
    "H.264 B-frames.mkv": ["-c:v", "libx264", "-bf", "2", "-g", "5"],
    "MPEG-2.mxf": ["-c:v", "mpeg2video", "-g", "5"],
    "DNxHR.mxf": ["-vf", "scale=256:144", "-c:v", "dnxhd", "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p"],
    "H.264 B-frames.ts": ["-c:v", "libx264", "-bf", "2", "-g", "5"],
    "MPEG-2.m2ts": ["-c:v", "mpeg2video", "-g", "5", "-bf", "2"],
}


@pytest.mark.parametrize("name", sorted(CONTAINERS))
def test_a_movie_in_another_container_reads_as_ffmpeg_decodes_it(tmp_path, name):
    ffmpeg(*SOURCE, *CONTAINERS[name], tmp_path / name)
    reads_as_ffmpeg_decodes(tmp_path / name, "rgb24", 3, numpy.uint8)


# name: the ffmpeg arguments that write it, and the raw format it reads as.
DEPTHS = {
    "ProRes 422 HQ 10-bit.mov": (SOURCE + ["-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"],
                                 "rgb48le", 3, numpy.uint16),
    "HEVC 10-bit.mp4": (SOURCE + ["-c:v", "libx265", "-pix_fmt", "yuv420p10le", "-x265-params", "log-level=none"],
                        "rgb48le", 3, numpy.uint16),
    "DNxHR HQX 10-bit.mov": (SOURCE + ["-vf", "scale=256:144", "-c:v", "dnxhd", "-profile:v", "dnxhr_hqx",
                                       "-pix_fmt", "yuv422p10le"], "rgb48le", 3, numpy.uint16),
    "ProRes 4444 with alpha.mov": (WITH_ALPHA + ["-c:v", "prores_ks", "-profile:v", "4444", "-pix_fmt",
                                                 "yuva444p10le", "-alpha_bits", "16"], "rgba64le", 4, numpy.uint16),
    "QuickTime Animation with alpha.mov": (WITH_ALPHA + ["-c:v", "qtrle", "-pix_fmt", "argb"], "rgba", 4,
                                           numpy.uint8),
    # 8 bits and no alpha stay as they were.
    "H.264 4:4:4 8-bit.mp4": (SOURCE + ["-c:v", "libx264", "-pix_fmt", "yuv444p"], "rgb24", 3, numpy.uint8),
    # Rows of an odd length, which the converter does not end on a whole
    # block of pixels, in bands of odd heights.
    "FFV1 4:2:0 of 37x23.mkv": (SOURCE + ["-vf", "scale=37:23", "-c:v", "ffv1", "-pix_fmt", "yuv420p"], "rgb24", 3,
                                numpy.uint8),
    "FFV1 4:2:2 10-bit of 211x45.mkv": (SOURCE + ["-vf", "scale=211:45", "-c:v", "ffv1", "-pix_fmt", "yuv422p10le"],
                                        "rgb48le", 3, numpy.uint16),
}


@pytest.mark.parametrize("name", sorted(DEPTHS))
def test_a_movie_reads_at_its_depth_and_keeps_its_alpha(tmp_path, name):
    args, raw, channels, dtype = DEPTHS[name]
    ffmpeg(*args, tmp_path / name)
    reads_as_ffmpeg_decodes(tmp_path / name, raw, channels, dtype)


def test_alpha_that_the_writer_was_given_is_what_reads(tmp_path):
    # Lossless: the alpha read is the one the pattern was given, not only
    # the one ffmpeg decodes.
    path = tmp_path / "alpha.mov"
    ffmpeg(*WITH_ALPHA, "-c:v", "qtrle", "-pix_fmt", "argb", path)
    project, clip = project_clip(path)
    rows, columns = numpy.mgrid[0:64, 0:96]
    for frame in (0, 7, 3):
        assert numpy.array_equal(pixels_of(clip.image(frame))[:, :, 3], (columns * 5 + rows * 3 + frame * 17) % 256)


@pytest.mark.parametrize("name, write, reason", [
    ("sound only.mkv", ["-f", "lavfi", "-i", "sine=d=0.2", "-c:a", "pcm_s16le"], "Matroska.*holds no video"),
    ("not a movie.webm", None, "EBML header parsing failed"),
])
def test_a_container_with_nothing_the_kit_decodes_is_refused_saying_why(tmp_path, name, write, reason):
    if write:
        ffmpeg(*write, tmp_path / name)
    else:
        (tmp_path / name).write_bytes(bytes(range(256)) * 64)
    with pytest.raises(OSError, match="Can not get info from file '.*%s': .*%s" % (name, reason)):
        p.Clip(str(tmp_path / name), "m", True)
