"""Movies that ffmpeg wrote, read through a project clip and compared, frame by
frame, with what ffmpeg itself decodes: the colour matrix and range the
stream is tagged with, frames turned as players show them, streams that do
not seek, edit lists, variable frame rates; and movies the system writes, at the clip's size, as
ffmpeg reads them back."""
import os
import random
import subprocess

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import clip_length, ffmpeg, ffmpeg_frames, frames_differing_in_threads, movie_clip, rgb_frame

# Sixteen frames of a moving test pattern, no two alike.
SOURCE = ["-f", "lavfi", "-i", "testsrc2=s=96x64:r=25:d=0.64"]

pytestmark = pytest.mark.xdist_group("movie_footage")



# name: the ffmpeg arguments that write it from SOURCE.
COLOUR = {
    # The writer converts with the matrix and range it tags the stream with.
    "h264 BT.709 limited.mov": ["-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_primaries", "bt709",
                                "-color_trc", "bt709", "-color_range", "tv"],
    "h264 BT.709 full.mp4": ["-vf", "scale=out_color_matrix=bt709:out_range=pc", "-c:v", "libx264",
                             "-pix_fmt", "yuv420p", "-colorspace", "bt709", "-color_range", "pc"],
    "h264 BT.601 limited.mp4": ["-vf", "scale=out_color_matrix=bt601:out_range=tv", "-c:v", "libx264",
                                "-pix_fmt", "yuv420p", "-colorspace", "smpte170m", "-color_range", "tv"],
    "h264 untagged.mp4": ["-c:v", "libx264", "-pix_fmt", "yuv420p"],
    # DNxHR takes pictures of 256x120 and more.
    "DNxHR BT.709.mov": ["-vf", "scale=256:144:out_color_matrix=bt709:out_range=tv", "-c:v", "dnxhd",
                         "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p", "-colorspace", "bt709",
                         "-color_range", "tv"],
    "DNxHR BT.601.mov": ["-vf", "scale=256:144:out_color_matrix=bt601:out_range=tv", "-c:v", "dnxhd",
                         "-profile:v", "dnxhr_lb", "-pix_fmt", "yuv422p", "-colorspace", "smpte170m",
                         "-color_range", "tv"],
    "MJPEG full range.avi": ["-c:v", "mjpeg", "-pix_fmt", "yuvj422p", "-q:v", "2"],
    "MPEG-4 BT.709.mov": ["-vf", "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "mpeg4", "-q:v", "2",
                          "-colorspace", "bt709", "-color_range", "tv"],
}
TURNS = {"rotate %d.mov" % angle: angle for angle in (0, 90, 180, 270)}


def write_turned(folder, name, angle):
    plain = folder / ("plain " + name)
    if not plain.exists():
        ffmpeg(*SOURCE, "-c:v", "libx264", "-pix_fmt", "yuv420p", plain)
    ffmpeg("-i", plain, "-c", "copy", "-metadata:s:v", "rotate=%d" % angle, folder / name)


@pytest.fixture(scope="module")
def footage(tmp_path_factory):
    """Every movie of the tables, written once."""
    folder = tmp_path_factory.mktemp("movies")
    for name, args in COLOUR.items():
        ffmpeg(*SOURCE, *args, folder / name)
    for name, angle in TURNS.items():
        write_turned(folder, name, angle)
    # An MPEG-2 program stream, and a stream-copied cut of an MP4 with
    # B-frames: its edit list starts between key frames.
    ffmpeg(*SOURCE, "-c:v", "mpeg2video", "-g", "5", "-f", "vob", folder / "program stream.mpg")
    ffmpeg(*SOURCE, "-c:v", "mpeg1video", "-g", "6", "-bf", "2", folder / "MPEG-1 B-frames.mpg")
    ffmpeg(*SOURCE, "-c:v", "libx264", "-g", "10", "-bf", "2", folder / "B-frames.mp4")
    ffmpeg("-ss", "0.3", "-i", folder / "B-frames.mp4", "-c", "copy", folder / "edit list.mp4")
    ffmpeg("-ss", "0.3", "-i", folder / "B-frames.mp4", "-c", "copy", folder / "edit list.mov")
    return folder


def reads_as_ffmpeg_decodes(path, tolerance):
    """Reads every frame in a shuffled order (each read seeks) and compares
    with ffmpeg's own decoding; returns the clip's frames."""
    expected = ffmpeg_frames(path)
    project, clip = movie_clip(path)
    height, width = expected[0].shape[:2]
    assert clip.frame_size == (width, height)
    assert clip_length(clip) == len(expected)
    order = list(range(len(expected)))
    random.Random(len(expected)).shuffle(order)
    read = {}
    for frame in order:
        read[frame] = rgb_frame(clip, frame)
        assert read[frame] is not None, frame
        difference = numpy.abs(read[frame].astype(int) - expected[frame].astype(int)).max()
        assert difference <= tolerance, (frame, difference)
    assert clip.image(len(expected)) is None
    return project, clip, [read[f] for f in range(len(expected))]


@pytest.mark.parametrize("name", sorted(COLOUR))
def test_colour_reads_with_the_matrix_and_range_it_is_tagged_with(footage, name):
    reads_as_ffmpeg_decodes(footage / name, 1)


def test_a_bt709_red_reads_as_its_writer_meant(tmp_path):
    path = tmp_path / "red.mov"
    ffmpeg("-f", "lavfi", "-i", "color=c=0xFD1020:s=32x16:r=25:d=0.08", "-vf",
           "scale=out_color_matrix=bt709:out_range=tv", "-c:v", "libx264", "-qp", "0", "-pix_fmt", "yuv444p",
           "-colorspace", "bt709", "-color_range", "tv", path)
    project, clip = movie_clip(path)
    red = rgb_frame(clip, 0)[8, 16]
    assert numpy.abs(red.astype(int) - [0xFD, 0x10, 0x20]).max() <= 2, red


@pytest.mark.parametrize("name", sorted(TURNS))
def test_frames_are_turned_as_players_show_them(footage, name):
    project, clip, frames = reads_as_ffmpeg_decodes(footage / name, 0)
    plain = ffmpeg_frames(footage / ("plain " + name))
    # The display matrix's angle, counterclockwise as numpy turns.
    side_data = subprocess.run(["ffprobe", "-v", "error", "-show_streams", str(footage / name)], check=True,
                               capture_output=True, text=True).stdout
    angle = int(dict(line.split("=", 1) for line in side_data.splitlines() if "=" in line).get("rotation", 0))
    assert angle % 90 == 0 and (angle != 0) == (TURNS[name] != 0)
    assert numpy.array_equal(frames[3], numpy.rot90(plain[3], angle // 90))


@pytest.mark.parametrize("name, frames", [
    ("program stream.mpg", 16),   # does not seek
    ("MPEG-1 B-frames.mpg", 16),
    ("B-frames.mp4", 16),
    ("edit list.mp4", 8),         # the frames shown, not the 16 the cut holds
    ("edit list.mov", 8),
])
def test_every_frame_shown_is_reached_and_counted(footage, name, frames):
    project, clip, read = reads_as_ffmpeg_decodes(footage / name, 0)
    assert len(read) == frames


# Variable rates, as phones and screen recorders write them: each frame of
# SOURCE at a time of its own (seconds of frame N), kept as it is.
UNEVEN = "N*0.04+0.05*floor(N/3)+0.03*mod(N,2)"
PAUSES = "N*0.02+0.3*floor(N/5)"


def write_variable_rate(path, times, codec):
    ffmpeg(*SOURCE, "-vf", "settb=1/1000,setpts='(%s)/TB'" % times, "-fps_mode", "passthrough",
           "-enc_time_base", "1:1000", *codec, path)


VARIABLE_RATES = {
    "B-frames.mp4": (UNEVEN, ["-c:v", "libx264", "-bf", "2", "-g", "8"]),
    "B-frames.mov": (PAUSES, ["-c:v", "libx264", "-bf", "3", "-g", "6"]),
    "MPEG-4.mov": (PAUSES, ["-c:v", "mpeg4", "-q:v", "2", "-g", "5"]),
    "no B-frames.mp4": (PAUSES, ["-c:v", "libx264", "-bf", "0", "-g", "4"]),
    "MJPEG.mov": (PAUSES, ["-c:v", "mjpeg", "-q:v", "2"]),  # each frame decodes alone
}


@pytest.mark.parametrize("name", sorted(VARIABLE_RATES))
def test_a_variable_rate_movie_reads_each_frame_shown_in_presentation_order(tmp_path, name):
    times, codec = VARIABLE_RATES[name]
    write_variable_rate(tmp_path / name, times, codec)
    project, clip, read = reads_as_ffmpeg_decodes(tmp_path / name, 0)
    assert len(read) == 16


def test_a_movie_written_again_under_its_name_reads_as_the_new_one(tmp_path):
    path = tmp_path / "take.mp4"
    write_variable_rate(path, UNEVEN, VARIABLE_RATES["B-frames.mp4"][1])
    reads_as_ffmpeg_decodes(path, 0)
    write_variable_rate(path, PAUSES, ["-c:v", "libx264", "-bf", "1", "-g", "3"])
    reads_as_ffmpeg_decodes(path, 0)


def test_threads_reading_a_movie_at_once_read_what_one_reads(footage):
    path = footage / "program stream.mpg"
    expected = ffmpeg_frames(path)
    project, clip = movie_clip(path)

    def shuffled_twice(seed):
        order = list(range(len(expected))) * 2
        random.Random(seed).shuffle(order)
        return order

    assert frames_differing_in_threads(lambda n: clip, expected, shuffled_twice) == []


@pytest.mark.parametrize("name", ["clip.webm", "clip.mkv", "clip.mxf"])
def test_movies_of_the_web_and_of_cameras_read_as_the_others_do(tmp_path, name):
    ffmpeg(*SOURCE, "-c:v", "libvpx" if name == "clip.webm" else "mpeg2video", tmp_path / name)
    reads_as_ffmpeg_decodes(tmp_path / name, 0)


# --- Movies the system writes -----------------------------------------------------------------

def write_still(path, width, height):
    from PIL import Image
    # Grey detail over colours that change slowly, as in footage: what a
    # movie's half-resolution colour keeps.
    grey = numpy.random.RandomState(width * height).randint(0, 64, (height, width, 1))
    ramp = numpy.add.outer(numpy.arange(height), numpy.arange(width))[:, :, None]
    colour = numpy.array([160, 60, 20]) * ramp // (width + height)
    pixels = numpy.clip(grey + colour + 40, 0, 255).astype(numpy.uint8)
    Image.fromarray(pixels).save(str(path))
    return pixels


@pytest.mark.parametrize("width, height", [(65, 49), (64, 48), (33, 2), (2, 17)])
def test_a_movie_has_the_clip_size(tmp_path, width, height):
    pixels = write_still(tmp_path / ("still.%dx%d.0001.png" % (width, height)), width, height)
    project = p.Project(p.Clip(str(tmp_path / ("still.%dx%d.0001.png" % (width, height))), "s", True))
    project.clips["s"].export(None, str(tmp_path / "out"), ".mov", "m", "", 0, 0)
    movie = tmp_path / "out" / "m0.mov"
    frames = ffmpeg_frames(movie)
    assert len(frames) == 1 and frames[0].shape == (height, width, 3)
    assert numpy.abs(frames[0].astype(int) - pixels.astype(int)).mean() < 4


@pytest.mark.parametrize("width, height", [(33, 2), (65, 49), (7, 5)])
def test_a_movie_depends_on_its_pictures_only(tmp_path, width, height):
    # The encoder's converter reads past the end of each row: what it finds
    # there must not change the movie from one export to the next.
    still = tmp_path / ("still.%dx%d.0001.png" % (width, height))
    write_still(still, width, height)
    project = p.Project(p.Clip(str(still), "s", True))
    movies = []
    for export in range(8):
        project.clips["s"].export(None, str(tmp_path / ("out%d" % export)), ".mov", "m", "", 0, 0)
        movies.append(ffmpeg_frames(tmp_path / ("out%d" % export) / "m0.mov")[0].tobytes())
    assert len(set(movies)) == 1


def test_a_movie_the_encoder_cannot_take_is_refused_saying_why(tmp_path):
    write_still(tmp_path / "wide.0001.png", 8200, 2)
    project = p.Project(p.Clip(str(tmp_path / "wide.0001.png"), "s", True))
    with pytest.raises(OSError, match="Cannot write '.*m0.mov': .*too large"):
        project.clips["s"].export(None, str(tmp_path / "out"), ".mov", "m", "", 0, 0)
    assert os.listdir(str(tmp_path / "out")) == []
