"""A movie read frame after frame decodes each picture once: its decoder is
kept between reads, decodes on from the frame it gave last, and seeks only
backwards or past a key frame. Every frame read is compared with ffmpeg's own
decoding of it; costs are counted in pictures decoded (the image kit's
counter), never timed."""
import ctypes
import gc
import os
import random

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import BUILD_DIR, ffmpeg, ffmpeg_frames, frames_differing_in_threads, rgb_frame, run_python

pytestmark = pytest.mark.xdist_group("movie_decoders")

KIT_PATH = os.path.join(BUILD_DIR, "platform", "media", "libplatform_imagekit.so")


def kit():
    """The image kit the media library opened (the loader gives its handle)."""
    library = ctypes.CDLL(KIT_PATH)
    library.platformImageKitMoviePictures.restype = ctypes.c_ulonglong
    library.platformImageKitMovieDecoders.restype = ctypes.c_ulong
    library.platformImageKitMovieDecoders.argtypes = [ctypes.c_char_p]
    return library


def pictures_decoded():
    return kit().platformImageKitMoviePictures()


def decoders_kept(path=None):
    return kit().platformImageKitMovieDecoders(os.fsencode(str(path)) if path else None)


# A moving test pattern, no two frames alike, at 24 frames a second.
def pattern(size, seconds):
    return ["-f", "lavfi", "-i", "testsrc2=s=%s:r=24:d=%s" % (size, seconds)]


KEYS_EVERY_48 = ["-g", "48", "-keyint_min", "48", "-sc_threshold", "0"]
# Seconds of frame N: a variable rate, as phones write it.
UNEVEN = "N*0.04+0.05*floor(N/3)+0.03*mod(N,2)"

# name: the ffmpeg arguments that write it, and its key frames.
MOVIES = {
    "keys every 48.mp4": pattern("96x64", 4) + ["-c:v", "libx264", "-bf", "0"] + KEYS_EVERY_48,
    "B-frames.mov": pattern("96x64", 3) + ["-c:v", "libx264", "-bf", "3", "-g", "20", "-sc_threshold", "0"],
    # Groups whose B-frames shown before their key frame refer to the group before.
    "open groups.mp4": pattern("96x64", 2) + ["-c:v", "libx264", "-bf", "3", "-g", "12", "-sc_threshold", "0",
                                              "-x264-params", "open-gop=1"],
    "variable rate B-frames.mp4": pattern("96x64", 2) + [
        "-vf", "settb=1/1000,setpts='(%s)/TB'" % UNEVEN, "-fps_mode", "passthrough", "-enc_time_base", "1:1000",
        "-c:v", "libx264", "-bf", "2", "-g", "12"],
    "variable rate.mov": pattern("96x64", 2) + [
        "-vf", "settb=1/1000,setpts='(%s)/TB'" % UNEVEN, "-fps_mode", "passthrough", "-enc_time_base", "1:1000",
        "-c:v", "mpeg4", "-q:v", "2", "-g", "10"],
    # Large enough for the decoder's own threads.
    "HD frame threads.mp4": pattern("640x360", 2) + ["-c:v", "libx264", "-bf", "2", "-g", "24"],
}


@pytest.fixture(scope="module")
def movies(tmp_path_factory):
    """Every movie of the table, with ffmpeg's decoding of each frame."""
    folder = tmp_path_factory.mktemp("movies")
    decoded = {}
    for name, args in MOVIES.items():
        ffmpeg(*args, folder / name)
        decoded[name] = ffmpeg_frames(folder / name)
    return folder, decoded


def open_clip(path):
    project = p.Project(p.Clip(str(path), "m", True))
    return project, project.clips["m"]


ORDERS = {
    "in order": lambda count: list(range(count)),
    "backwards": lambda count: list(reversed(range(count))),
    # Three frames each side of every 10th frame, in order: groups of 10,
    # 12, 20, 24 and 48 pictures all have key frames among them.
    "across key frames": lambda count: sorted({f for k in range(10, count, 10)
                                               for f in range(k - 3, min(k + 4, count))}),
    "at random": lambda count: random.Random(count).sample(range(count), count),
}


@pytest.mark.parametrize("order", sorted(ORDERS))
@pytest.mark.parametrize("name", sorted(MOVIES))
def test_frames_read_in_any_order_are_those_ffmpeg_decodes(movies, name, order):
    folder, decoded = movies
    project, clip = open_clip(folder / name)
    for frame in ORDERS[order](len(decoded[name])):
        image = rgb_frame(clip, frame)
        assert image is not None, frame
        assert numpy.array_equal(image, decoded[name][frame]), frame


# Reads of "keys every 48.mp4" (key frames at 0 and 48): the frames read
# first, the frames then read, and the most pictures those may decode.
COSTS = [
    # Each picture once, not the 1176 of decoding each frame from its key frame.
    ("frame after frame", [], range(48), 49),
    ("frame after frame, both groups", [], range(96), 98),
    ("at random within a group", [], random.Random(1).sample(range(48), 48), 49),
    # Decoding on from 10 costs 20 pictures; seeking would cost 31.
    ("forward within a group", [10], [30], 20),
    # Past a key frame: from the key frame at 48 (11 pictures), not on from 10 (48).
    ("forward past a key frame", [10], [58], 11),
    # The group's pictures decoded on the way to 47 serve the frames before it.
    ("backwards within a group", [47], range(46, -1, -1), 0),
    # Into another group: from its key frame again.
    ("backwards into another group", [60], [40], 41),
]


@pytest.mark.parametrize("reads_before, reads, most", [case[1:] for case in COSTS], ids=[c[0] for c in COSTS])
def test_a_read_decodes_on_from_the_last_frame_up_to_the_next_key_frame(movies, reads_before, reads, most):
    folder, decoded = movies
    project, clip = open_clip(folder / "keys every 48.mp4")
    for frame in reads_before:
        assert numpy.array_equal(rgb_frame(clip, frame), decoded["keys every 48.mp4"][frame])
    before = pictures_decoded()
    for frame in reads:
        assert numpy.array_equal(rgb_frame(clip, frame), decoded["keys every 48.mp4"][frame]), frame
    assert pictures_decoded() - before <= most


@pytest.mark.parametrize("name", ["B-frames.mov", "HD frame threads.mp4"])
def test_threads_reading_two_clips_of_a_movie_at_once_read_what_ffmpeg_decodes(movies, name):
    folder, decoded = movies
    expected = decoded[name]
    clips = [open_clip(folder / name) for _ in range(2)]

    def runs_from_random_places(seed):
        # Runs in order from random places: decoders going on, and seeking.
        order = []
        rng = random.Random(seed)
        while len(order) < 2 * len(expected):
            start = rng.randrange(len(expected))
            order.extend(range(start, min(start + rng.randrange(1, 12), len(expected))))
        return order

    assert frames_differing_in_threads(lambda n: clips[n % 2][1], expected, runs_from_random_places) == []
    assert decoders_kept() <= 4


def test_decoders_are_kept_for_a_few_movies_and_go_with_their_clip(movies):
    folder, decoded = movies
    names = sorted(MOVIES)
    opened = []
    for name in names:
        opened.append(open_clip(folder / name))
        assert numpy.array_equal(rgb_frame(opened[-1][1], 5), decoded[name][5])
        assert decoders_kept(folder / name) == 1
    # Five movies: the one read first went.
    assert decoders_kept() == 4
    assert decoders_kept(folder / names[0]) == 0
    del opened[-1]
    gc.collect()
    assert decoders_kept(folder / names[-1]) == 0
    assert decoders_kept() == 3


def test_a_movie_deleted_or_rewritten_keeps_no_decoder_of_its_old_bytes(tmp_path):
    path = tmp_path / "take.mp4"
    ffmpeg(*pattern("96x64", 1), "-c:v", "libx264", path)
    project, clip = open_clip(path)
    assert rgb_frame(clip, 3) is not None and decoders_kept(path) == 1
    os.remove(str(path))
    assert rgb_frame(clip, 5) is None
    assert decoders_kept(path) == 0
    # Written again under its name: the new movie's frames, by a decoder of its own.
    ffmpeg(*pattern("96x64", 1), "-vf", "negate", "-c:v", "libx264", path)
    assert numpy.array_equal(rgb_frame(clip, 7), ffmpeg_frames(path)[7])
    assert decoders_kept(path) == 1


FORKED_READS = """
import ctypes, os
import numpy
import plinx._init
import plinx.project as p
path = {path!r}
expected = numpy.load({expected!r})
kit = ctypes.CDLL({kit!r})
kit.platformImageKitMovieDecoders.argtypes = [ctypes.c_char_p]
project = p.Project(p.Clip(path, "m", True))
clip = project.clips["m"]

def reads_as_ffmpeg(frames):
    for frame in frames:
        image = clip.image(frame)
        pixels = numpy.frombuffer(bytes(image.pixels()), numpy.uint8).reshape(image.height, image.width, 3)
        if not numpy.array_equal(pixels, expected[frame]):
            return False
    return True

assert reads_as_ffmpeg(range(0, 10))
assert kit.platformImageKitMovieDecoders(path.encode()) == 1
child = os.fork()
if child == 0:
    # None of the parent's decoders, whose threads the child does not have.
    kept = kit.platformImageKitMovieDecoders(path.encode())
    os._exit(0 if kept == 0 and reads_as_ffmpeg(range(10, 30)) else 1)
assert reads_as_ffmpeg(range(10, 30))
assert os.waitpid(child, 0)[1] == 0
print("read")
"""


@pytest.mark.parametrize("name", ["keys every 48.mp4", "HD frame threads.mp4"])
def test_a_child_forked_between_reads_reads_with_decoders_of_its_own(movies, tmp_path, name):
    folder, decoded = movies
    numpy.save(str(tmp_path / "expected.npy"), numpy.stack(decoded[name][:30]))
    result = run_python(FORKED_READS.format(path=str(folder / name), expected=str(tmp_path / "expected.npy"),
                                            kit=KIT_PATH), timeout=120)
    assert result.returncode == 0 and result.stdout.strip() == "read", result.stderr


BACKWARDS_OVER_A_BUDGET = """
import ctypes
import numpy
import plinx._init
import plinx.project as p
path = {path!r}
expected = numpy.load({expected!r})
kit = ctypes.CDLL({kit!r})
kit.platformImageKitMoviePictures.restype = ctypes.c_ulonglong
project = p.Project(p.Clip(path, "m", True))
clip = project.clips["m"]
before = kit.platformImageKitMoviePictures()
for frame in reversed(range(len(expected))):
    image = clip.image(frame)
    pixels = numpy.frombuffer(bytes(image.pixels()), numpy.uint8).reshape(image.height, image.width, 3)
    assert numpy.array_equal(pixels, expected[frame]), frame
print(kit.platformImageKitMoviePictures() - before)
"""


def test_a_group_larger_than_the_budget_read_backwards_decodes_about_a_picture_a_frame(tmp_path):
    # 60 frames in one group; a budget of 2 MiB keeps about 15 of its
    # pictures. Kept nearest the frame read, each pass from the key frame
    # serves the next frames: a few pictures a frame. Keeping the group's
    # first pictures instead costs about 30 a frame.
    path = tmp_path / "one group.mp4"
    ffmpeg(*pattern("320x240", 2.5), "-c:v", "libx264", "-bf", "0", "-g", "60", "-keyint_min", "60",
           "-sc_threshold", "0", "-frames:v", "60", path)
    expected = ffmpeg_frames(path)
    assert len(expected) == 60
    numpy.save(str(tmp_path / "expected.npy"), numpy.stack(expected))
    result = run_python(BACKWARDS_OVER_A_BUDGET.format(path=str(path), expected=str(tmp_path / "expected.npy"),
                                                       kit=KIT_PATH),
                        env={"PLINX_MOVIE_PICTURES_MIB": "2"}, timeout=120)
    assert result.returncode == 0, result.stderr
    assert int(result.stdout) <= 4 * 60


@pytest.mark.parametrize("second", ["clip of another project", "clip alone"])
def test_a_second_clip_of_a_movie_going_leaves_the_first_clip_its_decoder(movies, second):
    folder, decoded = movies
    path = folder / "keys every 48.mp4"
    project, clip = open_clip(path)
    for frame in range(11):
        assert numpy.array_equal(rgb_frame(clip, frame), decoded["keys every 48.mp4"][frame])
    if second == "clip alone":
        other = p.Clip(str(path), "m", True)
        assert other.frame_size == (96, 64)
    else:
        other = open_clip(path)
        assert numpy.array_equal(rgb_frame(other[1], 5), decoded["keys every 48.mp4"][5])
    del other
    gc.collect()
    assert decoders_kept(path) == 1
    before = pictures_decoded()
    assert numpy.array_equal(rgb_frame(clip, 11), decoded["keys every 48.mp4"][11])
    assert pictures_decoded() - before == 1
    # The last clip of it goes: so does its decoder.
    del project, clip
    gc.collect()
    assert decoders_kept(path) == 0


@pytest.fixture(scope="module")
def program_stream(tmp_path_factory):
    """Eight seconds of MPEG-2 in a program stream, a key frame every 12,
    open groups of B-frames: its packets go partly untimed."""
    path = tmp_path_factory.mktemp("program") / "program stream.mpg"
    ffmpeg(*pattern("96x64", 8), "-c:v", "mpeg2video", "-g", "12", "-bf", "2", "-f", "vob", path)
    return path, ffmpeg_frames(path)


@pytest.mark.parametrize("reads", [
    [150],
    [190, 20, 171],
    list(range(191, 170, -1)),            # backwards
    [5, 100, 101, 102, 60, 61, 190],
], ids=["far", "jumps", "backwards", "runs and jumps"])
def test_a_program_stream_read_anywhere_decodes_at_most_from_the_key_frame_before(program_stream, reads):
    path, expected = program_stream
    assert len(expected) > 190
    project, clip = open_clip(path)
    for frame in reads:
        before = pictures_decoded()
        assert numpy.array_equal(rgb_frame(clip, frame), expected[frame]), frame
        # The group of 12, and the 2 B-frames shown before its key frame.
        assert pictures_decoded() - before <= 15, frame
