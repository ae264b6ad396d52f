"""Movie frames decoded into memory that is reused: the memory of pictures
and frames let go serves the frames read next, never a frame a script still
holds. Threads read movies in order, each keeping every other frame and
letting its project go after each pass; every frame, the kept ones read
again once all threads are done, is the picture ffmpeg decodes at the
movie's depth (rgb48le, rgb24). The movies are large enough (720p) that
their pictures and frames come from the pools of reused memory."""
import gc
import threading

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import ffmpeg
from test_movie_containers import ffmpeg_decoding, pixels_of, project_clip

pytestmark = pytest.mark.xdist_group("movie_frame_memory")

SOURCE = ["-f", "lavfi", "-i", "testsrc2=s=1280x720:r=25:d=0.32", "-vf", "noise=alls=12:allf=t"]

# name: the ffmpeg arguments that write it from SOURCE, and the raw format
# and channel type it reads as. Short groups: pictures past a group are let
# go as the movie is read.
MOVIES = {
    "HEVC 10-bit.mp4": (["-c:v", "libx265", "-preset", "ultrafast", "-pix_fmt", "yuv420p10le", "-x265-params",
                         "log-level=none:keyint=3:min-keyint=3"], "rgb48le", numpy.uint16),
    "ProRes 422 HQ 10-bit.mov": (["-c:v", "prores_ks", "-profile:v", "3", "-pix_fmt", "yuv422p10le"], "rgb48le",
                                 numpy.uint16),
    "H.264 B-frames.mp4": (["-c:v", "libx264", "-preset", "ultrafast", "-bf", "2", "-g", "3"], "rgb24",
                           numpy.uint8),
}
THREADS = 3
PASSES = 2


@pytest.fixture(scope="module")
def movies(tmp_path_factory):
    folder = tmp_path_factory.mktemp("frame memory")
    decoded = {}
    for name, (args, raw, dtype) in MOVIES.items():
        ffmpeg(*SOURCE, *args, folder / name)
        decoded[name] = ffmpeg_decoding(folder / name, raw, 3, dtype)
    return folder, decoded


@pytest.mark.parametrize("name", sorted(MOVIES))
def test_frames_a_script_keeps_stay_whole_while_threads_read_on(movies, name):
    folder, decoded = movies
    expected = decoded[name]
    assert len(expected) == 8
    kept = [[] for _ in range(THREADS)]
    misread = []

    def read(n):
        for _ in range(PASSES):
            project, clip = project_clip(folder / name)
            for frame in range(len(expected)):
                image = clip.image(frame)
                if image is None or not numpy.array_equal(pixels_of(image), expected[frame]):
                    misread.append((n, frame))
                if frame % 2:
                    kept[n].append((frame, image))
            # The frames not kept go with the project's frame cache: their
            # memory serves the next pass's frames.
            del project, clip, image
            gc.collect()

    readers = [threading.Thread(target=read, args=(n,)) for n in range(THREADS)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    assert misread == []
    changed = [(n, frame) for n in range(THREADS) for frame, image in kept[n]
               if not numpy.array_equal(pixels_of(image), expected[frame])]
    assert changed == []
    assert all(len(images) == PASSES * len(expected) // 2 for images in kept)
