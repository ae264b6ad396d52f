"""Movies read under an address-space limit: each frame is ffmpeg's own
picture of it, or a MemoryError naming the movie, and the process ends as
it should, however little room the limit leaves the decoders (their
threads, their pictures, the frame's own memory)."""
import json
import os
import subprocess

import pytest

from conftest import FFMPEG, SANITIZED, ffmpeg

pytestmark = [
    pytest.mark.xdist_group("movie_memory"),
    # The sanitizer's shadow memory cannot live under an address-space limit.
    pytest.mark.skipif(SANITIZED, reason="the sanitizer maps more than any limit leaves"),
]

PACKAGE_DIR = os.path.abspath(os.path.join(os.environ.get("PLINX_BUILD_DIR", "build"), "python"))
FRAMES = 6

# The limit is set above what the process maps once the codecs are open
# (they need room for a thread pool of the machine's size), by a margin;
# the frames of every movie are then read in order and back again.
READ_UNDER_A_LIMIT = """
import hashlib, json, resource, sys, warnings
import plinx._init, plinx.project as p
margin, paths = int(sys.argv[1]), sys.argv[2:]
p.Clip(paths[0], "warm", True)  # the codecs load
mapped = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + (margin << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
seen = []
for path in paths:
    try:
        project = p.Project(p.Clip(path, "m", True))
    except MemoryError as error:
        seen.append([path, -1, "MemoryError", str(error)])
        continue
    clip = project.clips["m"]
    for frame in list(range(%(frames)d)) + list(range(%(frames)d - 1, -1, -1)):
        try:
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                image = clip.image(frame)
        except MemoryError as error:
            seen.append([path, frame, "MemoryError", str(error)])
            continue
        if image is None:
            seen.append([path, frame, "None", [str(w.message) for w in caught]])
        else:
            seen.append([path, frame, "md5", hashlib.md5(image.pixels()).hexdigest()])
    del clip, project
print(json.dumps(seen))
""" % {"frames": FRAMES}


@pytest.fixture(scope="module")
def big_movies(tmp_path_factory):
    """Two 3840x2160 H.264 movies with B-frames, and the MD5 of each frame as
    ffmpeg decodes it to RGB."""
    folder = tmp_path_factory.mktemp("big movies")
    movies = {}
    for n, source in enumerate(["testsrc2", "smptehdbars"]):
        path = folder / ("uhd %d.mp4" % n)
        ffmpeg("-f", "lavfi", "-i", "%s=s=3840x2160:r=24:d=%f" % (source, FRAMES / 24), "-c:v", "libx264",
               "-preset", "ultrafast", "-g", "3", "-bf", "1", "-pix_fmt", "yuv420p", path)
        sums = subprocess.run(FFMPEG + ["-i", str(path), "-fps_mode", "passthrough", "-pix_fmt", "rgb24",
                                        "-f", "framemd5", "-"], check=True, capture_output=True, text=True).stdout
        movies[str(path)] = [line.split(",")[-1].strip() for line in sums.splitlines() if not line.startswith("#")]
        assert len(movies[str(path)]) == FRAMES
    return movies


# Margins in MB over what the process maps with the codecs open: from none
# to room for a decoder's threads and pictures.
MARGINS_MB = [24, 96, 192, 384, 768]


def test_a_movie_read_under_a_memory_limit_gives_its_frames_or_a_memory_error_naming_it(big_movies):
    outcomes = {"md5": 0, "MemoryError": 0}
    for margin in MARGINS_MB:
        done = subprocess.run(["/usr/bin/python3", "-c", READ_UNDER_A_LIMIT, str(margin)] + list(big_movies),
                              env=dict(os.environ, PYTHONPATH=PACKAGE_DIR, QT_QPA_PLATFORM="offscreen"),
                              capture_output=True, text=True, timeout=300)
        # Never an abort for want of thread-local memory, never a crash.
        assert done.returncode == 0, (margin, done.returncode, done.stderr[-3000:])
        for path, frame, kind, what in json.loads(done.stdout.splitlines()[-1]):
            assert kind != "None", (margin, path, frame, what)
            outcomes[kind] += 1
            if kind == "MemoryError":
                assert "'%s'" % path in what, (margin, what)
            else:
                assert what == big_movies[path][frame], (margin, path, frame)
    # Both ends of the table are met: the smallest margin leaves no room for
    # a decoder, the largest room for every frame.
    assert outcomes["md5"] >= 2 * FRAMES * 2 and outcomes["MemoryError"] > 0, outcomes
