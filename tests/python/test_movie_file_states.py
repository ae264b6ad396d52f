"""A movie's frame is its own picture whatever state its file is in: from a
container that gives no presentation times, read in any order; damaged; cut
short; refused; replaced under its name. Every frame read is compared with
ffmpeg's own decoding of it (by its presentation time where the file is
damaged), and a frame that is None says why."""
import os
import random
import re
import shutil
import subprocess
import warnings

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import FFMPEG, SANITIZED, ffmpeg, ffmpeg_frames, frames_differing_in_threads, raises, rgb_frame, write_frames

pytestmark = pytest.mark.xdist_group("movie_states")


def pattern(size, seconds):
    return ["-f", "lavfi", "-i", "testsrc2=s=%s:r=24:d=%s" % (size, seconds)]


def open_clip(path):
    project = p.Project(p.Clip(str(path), "m", True))
    return project, project.clips["m"]


ORDERS = {
    "in order": lambda count: list(range(count)),
    "backwards": lambda count: list(reversed(range(count))),
    "at random": lambda count: random.Random(count).sample(range(count), count),
}


# --- Containers that give no presentation times --------------------------------------

# name: the ffmpeg arguments that write it. MPEG-4 part 2 with B-frames as
# Xvid and DivX wrote it; H.264 in AVI, whose order only decoding tells.
UNTIMED = {
    "Xvid B-frames.avi": pattern("96x64", 4) + ["-c:v", "mpeg4", "-bf", "2", "-vtag", "XVID"],
    "DivX B-frames HD.avi": pattern("640x360", 1) + ["-c:v", "mpeg4", "-bf", "1", "-g", "10", "-vtag", "DX50"],
    "H.264 B-frames.avi": pattern("96x64", 2) + ["-c:v", "libx264", "-bf", "2", "-g", "12"],
}


@pytest.fixture(scope="module")
def untimed(tmp_path_factory):
    folder = tmp_path_factory.mktemp("untimed")
    decoded = {}
    for name, args in UNTIMED.items():
        ffmpeg(*args, folder / name)
        decoded[name] = ffmpeg_frames(folder / name)
    return folder, decoded


@pytest.mark.parametrize("order", sorted(ORDERS))
@pytest.mark.parametrize("name", sorted(UNTIMED))
def test_frames_of_a_container_without_times_are_those_ffmpeg_counts_in_any_order(untimed, name, order):
    folder, decoded = untimed
    project, clip = open_clip(folder / name)
    assert clip.get_info(p.View()).end_frame + 1 == len(decoded[name])
    wrong = [frame for frame in ORDERS[order](len(decoded[name]))
             if not numpy.array_equal(rgb_frame(clip, frame), decoded[name][frame])]
    assert wrong == []


def test_threads_reading_a_movie_without_times_read_what_ffmpeg_counts(untimed):
    folder, decoded = untimed
    expected = decoded["Xvid B-frames.avi"]
    clips = [open_clip(folder / "Xvid B-frames.avi") for _ in range(2)]
    assert frames_differing_in_threads(lambda n: clips[n % 2][1], expected,
                                       lambda n: random.Random(n).sample(range(len(expected)), len(expected)),
                                       threads=8) == []


# --- Damaged and cut files ------------------------------------------------------------

def ffmpeg_pictures_by_time(path):
    """ffmpeg's own decoding of a movie, whatever state it is in: its
    pictures by presentation time (as its showinfo filter gives them). On
    one thread, as the system decodes small pictures: decoding on threads
    conceals damage otherwise."""
    done = subprocess.run(["ffmpeg", "-hide_banner", "-nostdin", "-loglevel", "info", "-threads", "1", "-i", str(path),
                           "-fps_mode", "passthrough", "-vf", "showinfo", "-f", "image2pipe", "-c:v", "ppm", "-"],
                          capture_output=True)
    times = [int(t) for t in re.findall(rb"\bn: *\d+ pts: *(-?\d+)", done.stderr)]
    out, pictures = done.stdout, []
    while out:
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", out)
        width, height = int(header.group(1)), int(header.group(2))
        end = header.end() + width * height * 3
        pictures.append(numpy.frombuffer(out[header.end():end], numpy.uint8).reshape(height, width, 3))
        out = out[end:]
    assert len(times) == len(pictures)
    return dict(zip(times, pictures))


def frame_times(path):
    """The presentation time of each frame a movie shows, in order, as its
    packets state them (ffprobe)."""
    out = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "v", "-show_entries", "packet=pts,flags",
                          "-of", "csv=p=0", str(path)], check=True, capture_output=True, text=True).stdout
    return sorted(int(pts) for pts, flags in (line.split(",") for line in out.split()) if "D" not in flags)


def read_with_warnings(clip, frame):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        image = rgb_frame(clip, frame)
    return image, [(w.category, str(w.message)) for w in caught]


def frames_against_ffmpeg(clip, path, times, theirs, frames):
    """Reads `frames`: each must be ffmpeg's picture at its time with no
    warning, or None with one warning naming the clip, the frame, the file
    and a reason. Gives the frames read and the frames that are None."""
    read, none, notices = [], [], []
    for frame in frames:
        image, caught = read_with_warnings(clip, frame)
        # Damage met is said once more, for the whole file, naming it.
        notices += [message for category, message in caught
                    if message.startswith("The movie '%s' is damaged: frame " % path)]
        caught = [(category, message) for category, message in caught if message not in notices]
        if image is None:
            assert len(caught) == 1, (frame, caught)
            category, message = caught[0]
            assert category is RuntimeWarning
            assert re.match(r"^Cannot read frame %d of clip 'm' \('%s'\): .+$"
                            % (frame, re.escape(str(path))), message), message
            none.append(frame)
        else:
            assert caught == [], frame
            assert times[frame] in theirs, "frame %d is a picture ffmpeg does not show" % frame
            assert numpy.array_equal(image, theirs[times[frame]]), frame
            read.append(frame)
    assert len(notices) <= 1, notices
    return read, none


@pytest.fixture(scope="module")
def whole(tmp_path_factory):
    """A movie with B-frames, its index at the start, and its frame times."""
    path = tmp_path_factory.mktemp("whole") / "take.mp4"
    ffmpeg(*pattern("160x120", 4), "-c:v", "libx264", "-bf", "2", "-g", "24", "-movflags", "+faststart", path)
    return path, frame_times(path)


def damaged_copy(whole, folder, at, count):
    path = folder / ("damaged at %d%%.mp4" % (at * 100))
    data = bytearray(whole.read_bytes())
    start = int(len(data) * at)
    data[start:start + count] = bytes(count)
    path.write_bytes(bytes(data))
    return path


@pytest.mark.parametrize("order", sorted(ORDERS))
# Damage past the last key frame's packet: the pictures it spoils are not
# decoded on from pictures that a seek skips.
@pytest.mark.parametrize("at", [0.7])
def test_a_damaged_movies_frames_are_their_own_pictures_or_none_saying_why(whole, tmp_path, at, order):
    original, times = whole
    path = damaged_copy(original, tmp_path, at, 4096)
    theirs = ffmpeg_pictures_by_time(path)
    assert len(theirs) < len(times)  # ffmpeg drops pictures of it
    project, clip = open_clip(path)
    read, none = frames_against_ffmpeg(clip, path, times, theirs, ORDERS[order](len(times)))
    # Every picture ffmpeg shows is read, but for those a damaged packet
    # before them spoils, and those whose damage FFmpeg's decoder conceals
    # (None, saying so).
    concealed = [frame for frame in none if "the movie is damaged" in read_with_warnings(clip, frame)[1][0][1]]
    assert len(read) + len(concealed) >= len(theirs) - 2


def test_a_movie_cut_short_reads_its_frames_up_to_the_cut_and_none_saying_why_after(whole, tmp_path):
    original, times = whole
    path = tmp_path / "half downloaded.mp4"
    data = original.read_bytes()
    path.write_bytes(data[:len(data) // 2])
    theirs = ffmpeg_pictures_by_time(path)
    for order in ("in order", "at random"):
        project, clip = open_clip(path)
        # It opens at the length its index claims.
        assert clip.get_info(p.View()).end_frame + 1 == len(times)
        read, none = frames_against_ffmpeg(clip, path, times, theirs, ORDERS[order](len(times)))
        assert len(read) >= len(theirs) - 3, order
        assert none and min(none) > len(theirs) // 2, order
        image, caught = read_with_warnings(clip, len(times) - 1)
        assert image is None and "partial file" in caught[0][1]


def test_a_movie_whose_recording_never_ended_is_refused_with_ffmpegs_reason(tmp_path):
    path = tmp_path / "never ended.mp4"
    ffmpeg(*pattern("96x64", 2), "-c:v", "libx264", path)
    data = path.read_bytes()
    path.write_bytes(data[:data.rindex(b"moov") - 4])
    probed = subprocess.run(["ffprobe", "-v", "error", str(path)], capture_output=True, text=True).stderr
    reason = re.search(r"\] (.+)$", probed.splitlines()[0]).group(1)
    assert reason == "moov atom not found"
    with raises(OSError, "Can not get info from file '%s': %s" % (path, reason)):
        p.Clip(str(path), "m", True)


# --- Files replaced under their name --------------------------------------------------

def uncompressed_png(path, seed):
    """A PNG whose size is that of every other of its size."""
    from PIL import Image
    pixels = numpy.random.RandomState(seed).randint(0, 256, (30, 40, 3), dtype=numpy.uint8)
    Image.fromarray(pixels).save(str(path), compress_level=0)
    return pixels


def movie(path, negated):
    # Raw pictures: the same size, whatever they show.
    ffmpeg(*pattern("96x64", 1), *(["-vf", "negate"] if negated else []), "-c:v", "rawvideo", "-pix_fmt", "rgb24",
           path)
    return ffmpeg_frames(path)


def replace(path, write, how):
    """Writes new contents under `path` as `how` says; gives what they show."""
    if how == "renamed over":
        new = path.parent / ("new " + path.name)
        shown = write(new, True)
        os.replace(str(new), str(path))
        return shown
    before = os.stat(str(path))
    new = path.parent / ("new " + path.name)
    shown = write(new, True)
    with open(str(path), "r+b") as file:
        file.write(new.read_bytes())
    os.remove(str(new))
    if how == "rewritten in place, times put back":
        os.utime(str(path), ns=(before.st_atime_ns, before.st_mtime_ns))
        after = os.stat(str(path))
        assert (after.st_ino, after.st_size, after.st_mtime_ns) == (before.st_ino, before.st_size,
                                                                  before.st_mtime_ns)
    return shown


HOW = ["renamed over", "rewritten in place", "rewritten in place, times put back"]


@pytest.mark.parametrize("how", HOW)
def test_a_movie_replaced_under_its_name_reads_as_the_new_movie(tmp_path, how):
    path = tmp_path / "take.mov"
    old = movie(path, False)
    project, clip = open_clip(path)
    frames = [0, 1, 2, 10, 11]
    assert all(numpy.array_equal(rgb_frame(clip, f), old[f]) for f in frames)
    new = replace(path, movie, how)
    assert not numpy.array_equal(old[0], new[0])
    assert [f for f in frames if not numpy.array_equal(rgb_frame(clip, f), new[f])] == []
    # A second project, which the decoders kept for the first would serve.
    other, other_clip = open_clip(path)
    assert [f for f in frames + [12] if not numpy.array_equal(rgb_frame(other_clip, f), new[f])] == []


@pytest.mark.parametrize("how", HOW)
def test_a_still_of_a_sequence_replaced_under_its_name_reads_as_the_new_still(tmp_path, how):
    first = write_frames(tmp_path / "plates", "plate", count=3, size=(40, 30))
    path = tmp_path / "plates" / "plate.0002.png"
    old = uncompressed_png(path, 1)
    project = p.Project(p.Clip(first, "m"))
    clip = project.clips["m"]
    assert numpy.array_equal(rgb_frame(clip, 1), old)
    new = replace(path, lambda to, _: uncompressed_png(to, 2), how)
    assert numpy.array_equal(rgb_frame(clip, 1), new)
    other = p.Project(p.Clip(first, "m"))
    assert numpy.array_equal(rgb_frame(other.clips["m"], 1), new)


# --- What a read costs -----------------------------------------------------------------

LOOK_UPS = """
import plinx._init
import plinx.project as p
project = p.Project(p.Clip({path!r}, "m", True))
clip = project.clips["m"]
clip.image(0)
print("start", flush=True)
import os
os.path.exists("/reads/start")
for frame in range(1, 21):
    assert clip.image(frame) is not None
for frame in range(1, 21):
    assert clip.image(frame) is not None
os.path.exists("/reads/end")
"""


@pytest.mark.skipif(SANITIZED or not shutil.which("strace"), reason="needs strace, and a plain build")
def test_a_frame_read_looks_its_file_up_once(tmp_path):
    path = tmp_path / "take.mp4"
    ffmpeg(*pattern("96x64", 1), "-c:v", "libx264", path)
    script = tmp_path / "reads.py"
    script.write_text(LOOK_UPS.format(path=str(path)))
    trace = tmp_path / "trace"
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run(["strace", "-f", "-qq", "-e", "trace=stat,lstat,newfstatat,statx,access",
                    "-o", str(trace), "/usr/bin/python3", str(script)], check=True, env=env, capture_output=True)
    lines = trace.read_text().splitlines()
    start = next(n for n, line in enumerate(lines) if "/reads/start" in line)
    end = next(n for n, line in enumerate(lines) if "/reads/end" in line)
    look_ups = [line for line in lines[start:end] if '"%s"' % path in line]
    # Twenty frames read, then the same twenty kept: one look-up each.
    assert len(look_ups) == 40, look_ups[:6]


PACKAGE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(p.__file__)))
IN_ORDER = """
import os, sys
import plinx._init
import plinx.project as p
path, frames = sys.argv[1], int(sys.argv[2])
# The marks' names are put together here, so that the script's own text
# (read under the trace) does not name them.
begin, end = {begin!r} + {begin_tail!r}, {end!r} + {end_tail!r}
project = p.Project(p.Clip(path, "m", True))
clip = project.clips["m"]
os.path.exists(begin)
for frame in range(frames):
    assert clip.image(frame) is not None
os.path.exists(end)
"""


def _named(requests, path):
    return [line for _, line in requests.calls if '"%s"' % path in line]


@pytest.mark.skipif(SANITIZED or not shutil.which("strace"), reason="needs strace, and a plain build")
def test_a_movie_read_in_order_looks_its_name_up_once_a_frame_and_opens_it_as_often_as_ffmpeg(tmp_path):
    import folder_requests
    folder = tmp_path / "footage"
    folder.mkdir()
    path = str(folder / "take.mp4")
    frames = 36
    ffmpeg(*pattern("160x96", frames / 24), "-c:v", "libx264", "-g", "12", "-bf", "2", path)
    baseline, done = folder_requests.requests_on(str(folder), FFMPEG + ["-i", path, "-f", "null", "-"])
    assert done.returncode == 0, done.stderr[-2000:]
    span = folder_requests.Span(str(folder))
    script = tmp_path / "in order.py"
    script.write_text(IN_ORDER.format(begin=span.begin[:-4], begin_tail=span.begin[-4:], end=span.end[:-4],
                                      end_tail=span.end[-4:]))
    ours, done = folder_requests.requests_on(
        str(folder), ["/usr/bin/python3", str(script), path, str(frames)], span=span,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen", PYTHONPATH=PACKAGE_DIR))
    assert done.returncode == 0, done.stderr[-2000:]
    # ffmpeg names the movie to open it, once; a read names it once more
    # at most (its identity), and the decoder kept opens it once.
    assert len(_named(ours, path)) <= frames + len(_named(baseline, path)), ours
    assert ours["openat"] + ours["open"] <= baseline["openat"] + baseline["open"], ours


# name: the ffmpeg arguments that write it, B-frames reordered in each.
READ_ONCE = {
    "take.mp4": ["-c:v", "libx264", "-g", "48", "-bf", "2"],
    "take.mov": ["-c:v", "libx264", "-g", "24", "-bf", "3"],
    "take.mkv": ["-c:v", "libx264", "-g", "48", "-bf", "2"],
}


@pytest.mark.skipif(SANITIZED or not shutil.which("strace"), reason="needs strace, and a plain build")
@pytest.mark.parametrize("name", sorted(READ_ONCE))
def test_a_movie_read_in_order_reads_its_bytes_once_as_ffmpeg_does(tmp_path, name):
    import folder_requests
    folder = tmp_path / "footage"
    folder.mkdir()
    path = str(folder / name)
    frames = 96
    ffmpeg(*pattern("1280x720", frames / 24), *READ_ONCE[name], path)
    size = os.path.getsize(path)
    theirs, done = folder_requests.bytes_read(path, FFMPEG + ["-i", path, "-f", "null", "-"])
    assert done.returncode == 0, done.stderr[-2000:]
    span = folder_requests.Span(str(folder))
    script = tmp_path / "in order.py"
    script.write_text(IN_ORDER.format(begin=span.begin[:-4], begin_tail=span.begin[-4:], end=span.end[:-4],
                                      end_tail=span.end[-4:]))
    ours, done = folder_requests.bytes_read(
        path, ["/usr/bin/python3", str(script), path, str(frames)], span=span,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen", PYTHONPATH=PACKAGE_DIR))
    assert done.returncode == 0, done.stderr[-2000:]
    # ffmpeg reads the file once, its first bytes twice while it probes.
    assert size <= theirs <= 1.05 * size, (theirs, size)
    assert ours <= 1.05 * size, "read %.2f times the movie's bytes (ffmpeg %.2f)" % (ours / size, theirs / size)
