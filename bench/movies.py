"""Reading a movie through a clip against OpenImageIO's own movie reader.

ffmpeg makes a 1080p H.264 movie in a scratch folder (4 s at 24 frames a
second, a key frame every 48 frames), whose first 48 frames are read in order
and at random. Each read is a fresh process: ours opens a project over the
movie and reads the frames through Clip.image and a numpy view; the baseline
(bench/movie_baseline, a C++ program of this build) opens the movie with
OpenImageIO's ImageInput and reads the same frames as 8-bit RGB into one
buffer. They take turns in every round.

Figures are milliseconds per frame of the reads, the file opened before (a
clip made; an ImageInput opened), as the median and range of the rounds
(figures.py), and their ratio (goal: at most 1.0). ffmpeg's own decoding of
the frames to RGB on one thread (its process included) is shown for
reference, and every frame the clip reads is compared with it. Pictures
decoded per frame (the image kit's counter) show the decoder's work.

Then, codec by codec (H.264 at 1080p and 4K, 10-bit ProRes and HEVC at
1080p), frames read in order against ffmpeg's own decoding to RGB at the
movie's depth with the threads the kit gives the movie's decoder (4, for
decoding and for conversion): each side's milliseconds a frame past the
first (ffmpeg's: the time for all frames less the time for one, so that its
start and probing are not counted), and their ratio (goal: at most 1.1).

Last, a 640x480 H.264 movie with B-frames whose presentation times were
rewritten to its decode times (as some phones and screen recorders write
them) read in order against the clean movie it was remuxed from: each one's
milliseconds a frame past the first and their ratio (goal: at most 1.5)."""
import ctypes
import hashlib
import os
import random
import subprocess
import sys
import tempfile
import time

import numpy

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as project
from figures import ratio, spread

WIDTH, HEIGHT = 1920, 1080
FRAMES = 48
ROUNDS = 5
BUILD_DIR = os.environ.get("PLINX_BUILD_DIR",
                           os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build"))
BASELINE = os.path.join(BUILD_DIR, "bench", "movie_baseline")
KIT = os.path.join(BUILD_DIR, "platform", "media", "libplatform_imagekit.so")
FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]

ORDERS = {
    "in order": list(range(FRAMES)),
    "at random": random.Random(FRAMES).sample(range(FRAMES), FRAMES),
}


def make_movie(path):
    # A moving pattern with grain, so that it costs what footage costs.
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=24:d=4" % (WIDTH, HEIGHT), "-vf",
                             "noise=alls=12:allf=t", "-c:v", "libx264", "-pix_fmt", "yuv420p", "-g", "48",
                             "-keyint_min", "48", "-sc_threshold", "0", path], check=True)


def pictures_decoded():
    kit = ctypes.CDLL(KIT)
    kit.platformImageKitMoviePictures.restype = ctypes.c_ulonglong
    return kit.platformImageKitMoviePictures()


def open_clip(path):
    made = project.Project(project.Clip(path, "movie", True))
    return made, made.clips["movie"]


def read_frames(clip, frames):
    """Reads frames as a script does: each frame's view replaces the one before."""
    view = None
    for frame in frames:
        image = clip.image(frame)
        view = numpy.frombuffer(image.pixels(), numpy.uint8).reshape(image.height, image.width, 3)
    return view


def timed_read(path, order):
    """In a fresh process: milliseconds and pictures decoded per frame."""
    made, clip = open_clip(path)
    frames = ORDERS[order]
    before = pictures_decoded() if os.path.exists(KIT) else 0
    started = time.perf_counter()
    read_frames(clip, frames)
    elapsed = (time.perf_counter() - started) / len(frames) * 1000
    print("%.4f %.2f" % (elapsed, (pictures_decoded() - before) / len(frames)))


def timed_read_on(path, frames, depth):
    """In a fresh process: milliseconds per frame past the first, frames
    read in order, and pictures decoded a frame."""
    made, clip = open_clip(path)
    dtype = numpy.uint16 if depth == "16" else numpy.uint8
    clip.image(0)
    before = pictures_decoded() if os.path.exists(KIT) else 0
    started = time.perf_counter()
    for frame in range(1, frames):
        image = clip.image(frame)
        view = numpy.frombuffer(image.pixels(), dtype)
    elapsed = (time.perf_counter() - started) / (frames - 1) * 1000
    del view
    print("%.4f %.2f" % (elapsed, (pictures_decoded() - before) / (frames - 1)))


# name: size, ffmpeg's arguments that write it, frames, ffmpeg's raw format.
CODECS = {
    "H.264 1080p": ("1920x1080", ["-c:v", "libx264", "-preset", "veryfast", "-g", "48"], 48, "rgb24"),
    "H.264 4K": ("3840x2160", ["-c:v", "libx264", "-preset", "veryfast", "-g", "48"], 24, "rgb24"),
    "ProRes 422 HQ 10-bit 1080p": ("1920x1080", ["-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt",
                                                 "yuv422p10le"], 24, "rgb48le"),
    "HEVC 10-bit 1080p": ("1920x1080", ["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le",
                                        "-x265-params", "log-level=none"], 24, "rgb48le"),
}
THREADS = str(min(4, os.cpu_count() or 1))


def ffmpeg_in_order(path, frames, raw):
    """ffmpeg's milliseconds a frame past the first, decoding to RGB with
    the kit's threads."""
    def run(count):
        started = time.perf_counter()
        subprocess.run(FFMPEG + ["-threads", THREADS, "-filter_threads", THREADS, "-i", path, "-frames:v",
                                 str(count), "-f", "rawvideo", "-pix_fmt", raw, "-"], check=True,
                       stdout=subprocess.DEVNULL)
        return time.perf_counter() - started
    return (run(frames) - run(1)) / (frames - 1) * 1000


def codecs_against_ffmpeg(folder):
    print("movies read in order against ffmpeg's decoding to RGB with %s threads (ms a frame past the first, "
          "a fresh process each, %d rounds: median and range)" % (THREADS, ROUNDS))
    for name, (size, codec, frames, raw) in CODECS.items():
        path = os.path.join(folder, name.replace(" ", "_") + ".mov")
        subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=s=%s:r=24:d=%g" % (size, frames / 24.0), "-vf",
                                 "noise=alls=12:allf=t", *codec, path], check=True)
        depth = "16" if raw == "rgb48le" else "8"
        ours, pictures, theirs = [], [], []
        for _ in range(ROUNDS):
            figures = figures_of([sys.executable, os.path.abspath(__file__), "--read-on", path, str(frames), depth])
            ours.append(figures[0])
            pictures.append(figures[1])
            theirs.append(ffmpeg_in_order(path, frames, raw))
        print("  %-28s ours %s, ffmpeg %s; ratio %s (goal <= 1.1); pictures decoded a frame %s" % (
            name, spread(ours, 1), spread(theirs, 1), ratio(ours, theirs), spread(pictures, 2)))


def lying_against_clean(folder):
    clean, lying = os.path.join(folder, "clean.mp4"), os.path.join(folder, "times lie.mp4")
    subprocess.run(FFMPEG + ["-f", "lavfi", "-i", "testsrc2=s=640x480:r=24:d=8", "-vf", "noise=alls=12:allf=t",
                             "-c:v", "libx264", "-bf", "2", "-g", "48", clean], check=True)
    subprocess.run(FFMPEG + ["-i", clean, "-c", "copy", "-bsf:v", "setts=pts=DTS", lying], check=True)
    # The edit list the remux keeps drops the pictures shown before time 0.
    made, clip = open_clip(lying)
    info = clip.get_info(0)
    frames = info.end_frame - info.start_frame + 1
    del made, clip
    figures = {clean: ([], []), lying: ([], [])}
    for _ in range(ROUNDS):
        for movie, (times, pictures) in figures.items():
            elapsed, decoded = figures_of([sys.executable, os.path.abspath(__file__), "--read-on", movie,
                                           str(frames), "8"])
            times.append(elapsed)
            pictures.append(decoded)
    print("a movie whose presentation times are its decode times read in order against the clean one (640x480 "
          "H.264 with B-frames, %d frames; ms a frame past the first, %d rounds)" % (frames, ROUNDS))
    for name, movie in (("clean", clean), ("times lie", lying)):
        times, pictures = figures[movie]
        print("  %-10s %s; pictures decoded a frame %s" % (name, spread(times, 2), spread(pictures, 2)))
    print("  ratio %s (goal <= 1.5)" % ratio(figures[lying][0], figures[clean][0]))


def figures_of(command):
    return [float(value) for value in subprocess.run(command, check=True, capture_output=True,
                                                     text=True).stdout.split()]


def ffmpeg_decoding(path):
    """ffmpeg's own decoding of the first frames to RGB, one thread: its
    milliseconds per frame (its process included) and each frame's digest."""
    started = time.perf_counter()
    raw = subprocess.run(FFMPEG + ["-threads", "1", "-i", path, "-frames:v", str(FRAMES), "-f", "rawvideo",
                                   "-pix_fmt", "rgb24", "-"], check=True, capture_output=True).stdout
    elapsed = (time.perf_counter() - started) / FRAMES * 1000
    size = WIDTH * HEIGHT * 3
    return elapsed, [hashlib.sha1(raw[f * size:(f + 1) * size]).hexdigest() for f in range(FRAMES)]


def frames_as_ffmpeg_decodes(path, order, digests):
    """How many frames read in the order are those ffmpeg decodes."""
    made, clip = open_clip(path)
    same = 0
    for frame in ORDERS[order]:
        image = clip.image(frame)
        same += hashlib.sha1(bytes(image.pixels())).hexdigest() == digests[frame]
    return same


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--read":
        return timed_read(sys.argv[2], sys.argv[3])
    if len(sys.argv) == 5 and sys.argv[1] == "--read-on":
        return timed_read_on(sys.argv[2], int(sys.argv[3]), sys.argv[4])
    if not os.path.exists(BASELINE):
        sys.exit("%s is missing: make bench builds it" % BASELINE)
    with tempfile.TemporaryDirectory(prefix="plinx-bench-movies-") as folder:
        path = os.path.join(folder, "movie.mp4")
        make_movie(path)
        ffmpeg_times, digests = [], None
        for _ in range(ROUNDS):
            elapsed, digests = ffmpeg_decoding(path)
            ffmpeg_times.append(elapsed)
        print("a movie read (ms per frame, 1920x1080 H.264, a key frame every 48; a fresh process reads %d "
              "frames, %d rounds: median and range)" % (FRAMES, ROUNDS))
        print("  ffmpeg alone, one thread, in order   %s" % spread(ffmpeg_times, 1))
        for order, frames in ORDERS.items():
            ours, pictures, theirs = [], [], []
            for _ in range(ROUNDS):
                figures = figures_of([sys.executable, os.path.abspath(__file__), "--read", path, order])
                ours.append(figures[0])
                pictures.append(figures[1])
                theirs.append(figures_of([BASELINE, path] + [str(f) for f in frames])[0])
            print("  %s" % order)
            print("    Clip.image + numpy view   %s; pictures decoded a frame %s" % (spread(ours, 1),
                                                                                      spread(pictures, 2)))
            print("    OpenImageIO, one buffer   %s" % spread(theirs, 1))
            print("    ratio %s (goal <= 1.0); frames as ffmpeg decodes them: %d of %d" % (
                ratio(ours, theirs), frames_as_ffmpeg_decodes(path, order, digests), FRAMES))
        codecs_against_ffmpeg(folder)
        lying_against_clean(folder)


if __name__ == "__main__":
    main()
