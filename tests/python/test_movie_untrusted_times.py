"""Movies whose containers' times lie, as phones, screen recorders and
DivX-era archives deliver them: presentation times equal to the decode times
of a stream with B-frames, no presentation times at all, DivX's packed
B-frames, not-coded pictures standing for frames an encoder skipped (which
ffmpeg shows nothing for), and damaged copies. Frame i is the i-th picture ffmpeg shows
(`-fps_mode passthrough`), read in order, at random, from threads and after
a fork; a damaged picture is None saying so, never another frame's."""
import os
import random
import re
import warnings

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import (clip_length, ffmpeg, ffmpeg_frames, frames_differing_in_threads, movie_clip, rgb_frame,
                      run_python)
from packed_bframes import write_packed_avi
from test_movie_decoders import KIT_PATH, pictures_decoded

pytestmark = pytest.mark.xdist_group("movie_untrusted_times")

RATE = 30
# 48 frames of a moving test pattern, no two alike; a key frame every 12.
SOURCE = ["-f", "lavfi", "-i", "testsrc2=s=160x120:r=%d:d=1.6" % RATE]
GROUP = 12

# A not-coded picture after every third reference picture.
SKIPPING = ["skipped frames.avi", "packed B-frames with skipped frames.avi", "skipped frames.mp4",
            "packed B-frames with skipped frames.mp4"]
LYING = ["pts rewritten to dts.mp4", "pts rewritten to dts HEVC.mp4", "pts rewritten to dts.mkv", "no times H.264.avi",
         "packed B-frames.avi"] + SKIPPING
# Damage in a picture large enough for the decoder's own threads, which
# conceal it their own way: it is decoded on one thread once damage is met.
DAMAGED = ["damaged pts rewritten to dts.mp4", "damaged packed B-frames.avi", "damaged 640x360 threads.mp4",
           "damaged packed B-frames with skipped frames.avi"]


def damaged_copy(source, path):
    """Bytes zeroed in the middle of `source`."""
    data = bytearray(source.read_bytes())
    middle = len(data) // 2
    data[middle:middle + 256] = bytes(256)
    path.write_bytes(bytes(data))


@pytest.fixture(scope="module")
def movies(tmp_path_factory):
    """Every movie, with ffmpeg's decoding of each."""
    folder = tmp_path_factory.mktemp("untrusted")
    ffmpeg(*SOURCE, "-c:v", "libx264", "-bf", "2", "-g", GROUP, folder / "clean.mp4")
    ffmpeg(*SOURCE, "-c:v", "libx265", "-x265-params", "log-level=error:bframes=3:keyint=%d" % GROUP,
           "-tag:v", "hvc1", folder / "clean HEVC.mp4")
    # As some phones and screen recorders write them.
    ffmpeg("-i", folder / "clean.mp4", "-c", "copy", "-bsf:v", "setts=pts=DTS", folder / "pts rewritten to dts.mp4")
    ffmpeg("-i", folder / "clean HEVC.mp4", "-c", "copy", "-bsf:v", "setts=pts=DTS",
           folder / "pts rewritten to dts HEVC.mp4")
    # Matroska states presentation times only: the decode times FFmpeg
    # gives are its guesses.
    ffmpeg("-i", folder / "clean.mp4", "-c", "copy", "-bsf:v", "setts=pts=DTS", folder / "pts rewritten to dts.mkv")
    # AVI gives decode times only.
    ffmpeg("-i", folder / "clean.mp4", "-c", "copy", folder / "no times H.264.avi")
    # Headers before each key picture, as DivX writes them.
    ffmpeg(*SOURCE, "-c:v", "mpeg4", "-bf", "1", "-q:v", "3", "-g", GROUP, "-flags", "+bitexact", "-f", "m4v",
           folder / "DivX source.m4v")
    write_packed_avi(folder / "DivX source.m4v", folder / "packed B-frames.avi", 160, 120, RATE)
    # A not-coded picture after every third reference picture, as DivX and
    # Xvid write one for each frame they skip.
    write_packed_avi(folder / "DivX source.m4v", folder / "packed B-frames with skipped frames.avi", 160, 120, RATE,
                     skipping=3)
    ffmpeg(*SOURCE, "-c:v", "mpeg4", "-q:v", "3", "-g", GROUP, "-flags", "+bitexact", "-f", "m4v",
           folder / "Xvid source.m4v")
    write_packed_avi(folder / "Xvid source.m4v", folder / "skipped frames.avi", 160, 120, RATE, skipping=3)
    for name in ["skipped frames", "packed B-frames with skipped frames"]:
        ffmpeg("-i", folder / (name + ".avi"), "-c", "copy", folder / (name + ".mp4"))
    ffmpeg(*SOURCE[:-1], SOURCE[-1].replace("160x120", "640x360"), "-c:v", "libx264", "-bf", "2", "-g", GROUP,
           folder / "640x360 threads.mp4")
    damaged_copy(folder / "640x360 threads.mp4", folder / "damaged 640x360 threads.mp4")
    damaged_copy(folder / "pts rewritten to dts.mp4", folder / "damaged pts rewritten to dts.mp4")
    damaged_copy(folder / "packed B-frames.avi", folder / "damaged packed B-frames.avi")
    damaged_copy(folder / "packed B-frames with skipped frames.avi",
                 folder / "damaged packed B-frames with skipped frames.avi")
    return folder, {name: ffmpeg_frames(folder / name) for name in LYING + DAMAGED + ["clean.mp4"]}



ORDERS = {
    "in order": lambda count: list(range(count)),
    "at random": lambda count: random.Random(count).sample(range(count), count),
    "backwards": lambda count: list(reversed(range(count))),
}


def test_the_packed_fixture_is_packed_as_divx_packed_it(movies):
    folder, decoded = movies
    # ffmpeg unpacks it into the stream it was packed from, and shows its pictures.
    assert len(decoded["packed B-frames.avi"]) == len(ffmpeg_frames(folder / "DivX source.m4v")) == 48
    sizes = [int(size) for size in os.popen("ffprobe -v error -select_streams v -show_entries packet=size "
                                            "-of csv=p=0 '%s'" % (folder / "packed B-frames.avi")).read().split()]
    assert len(sizes) == 48 and sum(size < 20 for size in sizes) >= 16  # a placeholder after each packed pair


@pytest.mark.parametrize("name", SKIPPING)
def test_ffmpeg_shows_nothing_for_a_not_coded_picture(movies, name):
    folder, decoded = movies
    packets = os.popen("ffprobe -v error -select_streams v -show_entries packet=size -of csv=p=0 '%s'"
                       % (folder / name)).read().split()
    assert len(decoded[name]) == 48 and len(packets) >= 48 + 8
    # The same pictures as the stream without them.
    source = "packed B-frames.avi" if "packed" in name else "Xvid source.m4v"
    assert all(numpy.array_equal(a, b) for a, b in zip(decoded[name], ffmpeg_frames(folder / source)))


@pytest.mark.parametrize("order", sorted(ORDERS))
@pytest.mark.parametrize("name", LYING)
def test_each_frame_is_the_picture_ffmpeg_shows_at_its_place(movies, name, order):
    folder, decoded = movies
    expected = decoded[name]
    project, clip = movie_clip(folder / name)
    assert clip_length(clip) == len(expected)
    with warnings.catch_warnings():
        warnings.simplefilter("error", RuntimeWarning)
        for frame in ORDERS[order](len(expected)):
            image = rgb_frame(clip, frame)
            assert image is not None and numpy.array_equal(image, expected[frame]), frame


@pytest.mark.parametrize("name", LYING)
def test_threads_reading_at_once_read_what_ffmpeg_shows(movies, name):
    folder, decoded = movies
    expected = decoded[name]
    project, clip = movie_clip(folder / name)

    def shuffled_twice(seed):
        order = list(range(len(expected))) * 2
        random.Random(seed).shuffle(order)
        return order

    assert frames_differing_in_threads(lambda n: clip, expected, shuffled_twice) == []


@pytest.mark.parametrize("name", ["pts rewritten to dts.mp4", "no times H.264.avi", "packed B-frames.avi",
                                  "skipped frames.avi"])
def test_read_in_order_each_picture_decodes_about_once(movies, name):
    # Times found to lie cost one look at the packets and one group decoded
    # again, not a seek for each frame.
    folder, decoded = movies
    project, clip = movie_clip(folder / name)
    before = pictures_decoded()
    for frame in range(len(decoded[name])):
        assert rgb_frame(clip, frame) is not None
    assert pictures_decoded() - before <= len(decoded[name]) + GROUP


FORKED_READS = """
import os, sys
import numpy
import plinx._init
import plinx.project as p

def reads_as_ffmpeg(clip, expected, frames):
    for frame in frames:
        image = clip.image(frame)
        if image is None:
            return False
        pixels = numpy.frombuffer(bytes(image.pixels()), numpy.uint8).reshape(image.height, image.width, 3)
        if not numpy.array_equal(pixels, expected[frame]):
            return False
    return True

clips = []
for path, expected in {movies!r}:
    project = p.Project(p.Clip(path, "m", True))
    clips.append((project, project.clips["m"], numpy.load(expected)))
    assert reads_as_ffmpeg(clips[-1][1], clips[-1][2], [0, 1, 2, 30, 3])
child = os.fork()
if child == 0:
    os._exit(0 if all(reads_as_ffmpeg(clip, expected, range(4, len(expected))) for _, clip, expected in clips) else 1)
assert all(reads_as_ffmpeg(clip, expected, range(len(expected) - 1, 3, -1)) for _, clip, expected in clips)
assert os.waitpid(child, 0)[1] == 0
print("read")
"""


def test_a_forked_child_reads_what_ffmpeg_shows(movies, tmp_path):
    folder, decoded = movies
    listed = []
    for name in ["pts rewritten to dts.mp4", "packed B-frames.avi", "packed B-frames with skipped frames.avi"]:
        numpy.save(str(tmp_path / (name + ".npy")), numpy.stack(decoded[name]))
        listed.append((str(folder / name), str(tmp_path / (name + ".npy"))))
    result = run_python(FORKED_READS.format(movies=listed), timeout=120)
    assert result.returncode == 0 and result.stdout.strip() == "read", result.stderr


@pytest.mark.parametrize("order", sorted(ORDERS))
@pytest.mark.parametrize("name", DAMAGED)
def test_a_damaged_movie_says_so_once_and_its_damaged_frames_are_none_saying_why(movies, tmp_path, name, order):
    folder, decoded = movies
    expected = decoded[name]
    # A copy of its own: a file is said damaged once in a process.
    path = tmp_path / name
    path.write_bytes((folder / name).read_bytes())
    project, clip = movie_clip(path)
    assert clip_length(clip) == len(expected)
    none, notices = [], []
    for frame in ORDERS[order](len(expected)):
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            image = rgb_frame(clip, frame)
        messages = [str(w.message) for w in caught if issubclass(w.category, RuntimeWarning)]
        notices += [m for m in messages if m.startswith("The movie '%s' is damaged: " % path)]
        if image is None:
            assert re.match(r"^Cannot read frame %d of clip 'm' \('%s'\): the movie is damaged (there|before it): "
                            % (frame, re.escape(str(path))), messages[-1]), messages
            none.append(frame)
        else:
            assert messages == [], (frame, messages)
            # Never another frame's picture.
            assert numpy.array_equal(image, expected[frame]), frame
    # Said once, naming the file and the first damaged frame met.
    first = [frame for frame in ORDERS[order](len(expected)) if frame in none][0]
    assert notices == ["The movie '%s' is damaged: frame %d is the first read that FFmpeg cannot decode whole; "
                       "such frames read as None" % (path, first)]
    # The damage spoils a group of pictures at most.
    assert 1 <= len(none) <= GROUP + 2
