"""Work on frames that fails says why, as a farm job's log must: a render
under an address-space limit that leaves the codecs their room but not the
render its own fails with a MemoryError naming the frame or the file it was
reading, rendering or writing, or succeeds; memory that runs out reading a
frame is never a frame of None; a write the system refuses says the
system's reason. Each case runs in a process of its own."""
import json
import os
import re
import subprocess
import sys

import pytest

from conftest import PACKAGE_DIR, SANITIZED, ffmpeg

ENV = dict(os.environ, PYTHONPATH=PACKAGE_DIR, QT_QPA_PLATFORM="offscreen")

# --- Memory that runs out -------------------------------------------------------------------

FRAMES = 6

# Under a limit, the allocator keeps one arena for all threads: each further
# arena reserves 64 MB of address space, and how many the threads make
# depends on how they happen to contend, so the room left would vary from
# run to run by more than a frame.
UNDER_A_LIMIT_ENV = dict(ENV, MALLOC_ARENA_MAX="1")


def named_memory_error(text, plate, out, clip="Insert 1", output="Insert_1_"):
    """Whether `text` is a MemoryError's that names what ran out of room:
    the read of a plate frame, the render of an output frame, the track to a
    plate frame, or the write or export of an output file (the folders
    `plate` and `out`)."""
    plate_frame = r"frame \d+ of clip 'plate' \('%s/plate\.\d{4}\.tif'\)" % re.escape(plate)
    output_file = r"%s/%s\w*\.(?:TIF|tif)" % (re.escape(out), re.escape(output))
    named = [r"No memory left to read " + plate_frame,
             r"No memory left to render frame \d+ of clip '%s' \('%s'\)" % (re.escape(clip), output_file),
             r"No memory left to track '\w+' to " + plate_frame,
             r"No memory left to write '%s'" % output_file,
             r"No memory left to export frame \d+ of clip 'plate' to '%s'" % output_file]
    return any(re.fullmatch(pattern, text) for pattern in named)


# Sets the limit a margin above what the process maps, then opens the plate
# (the codecs load) and, given a folder, renders into it.
UNDER_A_LIMIT = r"""
import json, os, resource, sys
import plinx._init, plinx.project as p
first, out, margin = sys.argv[1], sys.argv[2], int(sys.argv[3])
mapped = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + (margin << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
try:
    shot = p.Project(p.Clip(first, "plate", True))
except MemoryError as error:
    print(json.dumps(["codecs", str(error), []]))
    sys.exit()
outcome = ["opened", "", []]
if out != "-":
    layer = shot.add_layer(shot.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(200, 200), (1800, 200), (1800, 1400), (200, 1400)]])
    shot.set_output_dir(out)
    try:
        outcome = ["rendered", shot.render(p.RenderInsertOperation(), 0, %d, [layer]).name]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    outcome.append(sorted(os.listdir(out)) if os.path.isdir(out) else [])
print(json.dumps(outcome))
""" % (FRAMES - 1)


def start(first, out, margin):
    return subprocess.Popen([sys.executable, "-c", UNDER_A_LIMIT, first, out, str(margin)], env=UNDER_A_LIMIT_ENV,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def outcome_of(process, margin):
    out, err = process.communicate(timeout=120)
    # Never an abort for want of memory, never a crash.
    assert process.returncode == 0, (margin, process.returncode, err[-3000:])
    return json.loads(out.splitlines()[-1])


def smallest(works, low, high, step=8):
    """The smallest margin in (low, high] for which works(margin) holds, by
    bisection, given that it fails at low and holds at high."""
    while high - low > step:
        middle = (low + high) // 2
        low, high = (low, middle) if works(middle) else (middle, high)
    return high


# Margins in MB above what the codecs need: the render needs a few tens more.
ABOVE_THE_CODECS = [0, 16, 32, 48]


@pytest.mark.skipif(SANITIZED, reason="the sanitizer maps more than any limit leaves")
def test_a_render_under_a_memory_limit_fails_naming_the_file_or_succeeds(tmp_path):
    # A 4K plate, written by ffmpeg.
    plate = tmp_path / "plate"
    plate.mkdir()
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=3840x2160:r=24", "-frames:v", FRAMES, "-pix_fmt", "rgb24",
           plate / "plate.%04d.tif")
    first = str(plate / "plate.0001.tif")

    # What the codecs need, as they load under the limit (a MemoryError
    # naming them below).
    def opens(margin):
        kind, text, _ = outcome_of(start(first, "-", margin), margin)
        assert kind == "opened" or text.startswith("Cannot load the image and movie codecs: "), (margin, text)
        return kind == "opened"
    codecs = smallest(opens, 0, 4096)

    # Renders just above, side by side.
    margins = [codecs + above for above in ABOVE_THE_CODECS]
    outs = [str(tmp_path / ("out-%d" % margin)) for margin in margins]
    processes = [start(first, out, margin) for out, margin in zip(outs, margins)]
    seen = []
    for process, out, margin in zip(processes, outs, margins):
        kind, text, files = outcome_of(process, margin)
        seen.append([margin, kind, text])
        if kind == "rendered":
            assert files == ["Insert_1_%04d.TIF" % frame for frame in range(FRAMES)], (margin, files)
        else:
            # Memory runs out where the render's room ends: reading a plate
            # frame, in a kernel or writing; never without saying where.
            named = named_memory_error(text, str(plate), out)
            assert kind == "MemoryError" and named, (margin, kind, text)
            assert files == [], (margin, files)  # the failed render's frames went with it
    if all(kind == "rendered" for _, kind, _ in seen):
        pytest.skip("the room the codecs take here (%d MB) holds the whole render" % codecs)


# A plate of 16-bit frames of 144 MB each in files of 4 MB, and work on
# its first two frames under a limit of a fraction of a frame above what the
# process maps once the plate is open. The layer covers most of the frame,
# so that the tracker's own pictures of its surroundings take most of a
# frame's room too.
ROWS, COLUMNS = 4096, 6144
FRAME_MB = ROWS * COLUMNS * 6 >> 20

UNDER_A_FRACTION = r"""
import json, os, resource, sys, warnings
import plinx._init, plinx.project as p
first, out, work, margin = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
shot = p.Project(p.Clip(first, "plate", True))
clip = shot.clips["plate"]
layer = shot.add_layer(clip, "patch")
layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                for x, y in [(200, 200), (5900, 200), (5900, 3900), (200, 3900)]])
shot.set_output_dir(out)
works = {"image": lambda: clip.image(0),
         "render": lambda: shot.render(p.RenderInsertOperation(), 0, 1, [layer]),
         "track": lambda: shot.track_layers(0, 1, [layer]),
         "export": lambda: clip.export(None, out, ".tif", "f_", "", 0, 1)}
mapped = next(int(line.split()[1]) * 1024 for line in open("/proc/self/status") if line.startswith("VmSize:"))
resource.setrlimit(resource.RLIMIT_AS, (mapped + (margin << 20), resource.getrlimit(resource.RLIMIT_AS)[1]))
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    try:
        outcome = ["returned", repr(works[work]())]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
print(json.dumps(outcome + [[str(warning.message) for warning in caught], sorted(os.listdir(out))]))
"""

# (work, room in frames, what ran out of room). The room is that of the
# machine where the margins were measured, with a wide berth on each side.
CASES = [
    ("image", 0.4, r"No memory left to read frame 0 of clip 'plate' \('{plate}/plate\.0001\.tif'\)"),
    ("render", 0.4, r"No memory left to read frame 0 of clip 'plate' \('{plate}/plate\.0001\.tif'\)"),
    ("track", 0.4, r"No memory left to read frame 0 of clip 'plate' \('{plate}/plate\.0001\.tif'\)"),
    ("export", 0.4, r"No memory left to read frame 0 of clip 'plate' \('{plate}/plate\.0001\.tif'\)"),
    # A frame read, but no room for the render's surface.
    ("render", 1.5, r"No memory left to render frame 0 of clip 'Insert 1' \('{out}/Insert_1_0000\.TIF'\)"),
    # The frame tracked from read, but no room for the frame tracked to.
    ("track", 1.5, r"No memory left to read frame 1 of clip 'plate' \('{plate}/plate\.0002\.tif'\)"),
    # Both frames read, but no room for the kernel's own (it takes about 3).
    ("track", 4.0, r"No memory left to track 'patch' to frame 1 of clip 'plate' \('{plate}/plate\.0002\.tif'\)"),
    # A frame read, but no room to encode it.
    ("export", 1.5, r"No memory left to write '{out}/f_0\.tif'"),
]


@pytest.fixture(scope="module")
def large_plate(tmp_path_factory):
    plate = tmp_path_factory.mktemp("large") / "plate"
    plate.mkdir()
    ffmpeg("-f", "lavfi", "-i", "testsrc2=s=%dx%d:r=24" % (COLUMNS, ROWS), "-frames:v", 2, "-pix_fmt", "rgb48le",
           "-compression_algo", "deflate", plate / "plate.%04d.tif")
    return plate


@pytest.mark.skipif(SANITIZED, reason="the sanitizer maps more than any limit leaves")
@pytest.mark.parametrize("work, frames, expected", CASES, ids=["%s-%s" % case[:2] for case in CASES])
def test_memory_that_runs_out_in_work_on_a_frame_names_the_frame_never_gives_none(large_plate, tmp_path, work,
                                                                                 frames, expected):
    out = tmp_path / "out"
    out.mkdir()
    ran = subprocess.run([sys.executable, "-c", UNDER_A_FRACTION, str(large_plate / "plate.0001.tif"), str(out),
                          work, str(int(frames * FRAME_MB))], env=UNDER_A_LIMIT_ENV, capture_output=True, text=True, timeout=120)
    # Never an abort for want of memory, never a crash.
    assert ran.returncode == 0, ran.stderr[-3000:]
    kind, text, warned, files = json.loads(ran.stdout.splitlines()[-1])
    pattern = expected.format(plate=re.escape(str(large_plate)), out=re.escape(str(out)))
    assert (kind, warned) == ("MemoryError", []), (kind, text, warned)  # no frame of None, no warning of one
    assert re.fullmatch(pattern, text), text
    assert named_memory_error(text, str(large_plate), str(out), output="f_" if work == "export" else "Insert_1_")
    assert files == []  # nothing half written, no temporary left


# --- The system refuses the write ---------------------------------------------------------

# Writes into a folder that exists: a render, a still export and a movie
# export, each in a folder of its own.
REFUSED = r"""
import json, os, resource, sys
import plinx._init, plinx.project as p
first, base, world = sys.argv[1:4]
shot = p.Project(p.Clip(first, "plate", True))
layer = shot.add_layer(shot.clips["plate"], "patch")
layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                for x, y in [(5, 5), (30, 5), (30, 25), (5, 25)]])

def render(folder):
    shot.set_output_dir(folder)
    shot.render(p.RenderInsertOperation(), 0, 2, [layer])

def export(extension):
    return lambda folder: shot.clips["plate"].export(None, folder, extension, "f_", "", 0, 2)

if world == "file size limit":
    resource.setrlimit(resource.RLIMIT_FSIZE, (64, resource.getrlimit(resource.RLIMIT_FSIZE)[1]))
for name, write in [("render", render), ("exr", export(".exr")), ("mov", export(".mov"))]:
    folder = os.path.join(base, name)
    try:
        write(folder)
        outcome = ["written"]
    except Exception as error:
        outcome = [type(error).__name__, str(error)]
    print(json.dumps([name, outcome, sorted(os.listdir(folder))]), flush=True)
"""

REASONS = {"read-only folder": "Read-only file system", "file size limit": "File too large",
           "full drive": "No space left on device"}
FIRST_FILES = {"render": "Insert_1_0000.TIF", "exr": "f_0.exr", "mov": "f_0.mov"}


@pytest.fixture(params=sorted(REASONS))
def refusing_folder(request, tmp_path):
    """(the world, a folder where writes are refused, made as the world makes
    it: its subfolders render, exr and mov exist)."""
    world = request.param
    if world == "read-only folder":
        source, view = request.getfixturevalue("bindfs_view")
        for name in FIRST_FILES:
            os.makedirs(os.path.join(source, "out", name))
        yield world, os.path.join(view, "out")
    elif world == "full drive":
        drive = request.getfixturevalue("full_drive")
        with drive.room(64 << 10):
            for name in FIRST_FILES:
                os.makedirs(os.path.join(drive.path, "out", name))
        yield world, os.path.join(drive.path, "out")
    else:
        for name in FIRST_FILES:
            (tmp_path / "out" / name).mkdir(parents=True)
        yield world, str(tmp_path / "out")


def test_a_frame_write_the_system_refuses_says_the_systems_reason(refusing_folder, tmp_path):
    from conftest import write_frames
    world, out = refusing_folder
    first = write_frames(tmp_path / "plate", "plate", count=3)
    ran = subprocess.run([sys.executable, "-c", REFUSED, first, out, world], env=ENV, capture_output=True,
                         text=True, timeout=120)
    assert ran.returncode == 0, ran.stderr[-3000:]
    outcomes = {name: (outcome, files) for name, outcome, files in map(json.loads, ran.stdout.splitlines())}
    assert sorted(outcomes) == sorted(FIRST_FILES)
    for name, (outcome, files) in outcomes.items():
        expected = "Cannot write '%s': %s" % (os.path.join(out, name, FIRST_FILES[name]), REASONS[world])
        assert outcome == ["OSError", expected], name
        assert files == [], name  # nothing half written, no temporary left
