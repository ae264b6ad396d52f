"""Long work that a script stops: a render, a tracking run and an export end at
the next frame when Ctrl-C comes, or a progress slot or a signal handler raises
KeyboardInterrupt or SystemExit; the call raises that interrupt, and the project
takes the next call as before. An ordinary exception in a slot stops nothing.
Each scenario runs in an interpreter of its own (signals are sent to it),
bounded in time; what is counted is frames and progress reports."""
import json
import os
import subprocess
import textwrap

import pytest

from conftest import PACKAGE_DIR, PROBE_DIR

FRAMES = 24
TRIGGER = 3  # the progress report after which the interrupt comes

# Footage of a textured square moving across a 640x360 frame, a project with
# a layer round the square, and `work()`: one call of the kind, its progress
# reports counted in `heard`, `on_report` run after each.
PRELUDE = """
import json, os, signal, sys, threading, time
import numpy
from PySide2 import QtGui
import plinx._init
import plinx.project as p

folder, FRAMES, KIND, TRIGGER = {folder!r}, {frames}, {kind!r}, {trigger}
WIDTH, HEIGHT = 640, 360


def write_footage():
    noise = numpy.random.default_rng(7).integers(0, 256, (48, 48), dtype=numpy.uint8)
    os.makedirs(os.path.join(folder, "footage"))
    for index in range(FRAMES):
        pixels = numpy.full((HEIGHT, WIDTH, 3), 30, dtype=numpy.uint8)
        pixels[40:88, 20 + 4 * index:68 + 4 * index, 0] = noise
        image = QtGui.QImage(pixels.data, WIDTH, HEIGHT, WIDTH * 3, QtGui.QImage.Format_RGB888)
        assert image.save(os.path.join(folder, "footage", "sq.%04d.png" % (index + 1)))
    return os.path.join(folder, "footage", "sq.0001.png")


plinx._init.set_setting_value("ResultClipFileFormat", "png", True)
project = p.Project(p.Clip(write_footage(), "sq"))
RENDERS = os.path.join(folder, "renders")
project.set_output_dir(RENDERS)
layer = project.add_layer(project.clips["sq"], "square")
layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                for x, y in [(16, 36), (72, 36), (72, 92), (16, 92)]])
plate = project.clips["sq"]
heard = []
on_report = []


def report(status):
    heard.append(status)
    for act in on_report:
        act()


# Heard for the whole script: no Python of the script's runs between the
# stopped call and the line after it.
if KIND != "render":
    (project if KIND == "track" else plate).progress_watcher.progress_status.connect(report)


def work(last=FRAMES - 1, out="export"):
    del heard[:]
    if KIND == "render":
        operation = p.RenderInsertOperation()
        operation.progress_watcher.progress_status.connect(report)
        return project.render(operation, 0, last, [layer])
    if KIND == "track":
        return project.track_layers(0, last, [layer])
    return plate.export(None, os.path.join(folder, out), ".png", "f_", "", 0, last)


def files(name):
    top = os.path.join(folder, name)
    return sorted(os.path.relpath(os.path.join(root, each), top)
                  for root, _, names in os.walk(top) for each in names)


def throw(error):
    raise error


triggered = threading.Event()
at_trigger = []


def trigger_once(act):
    def on_third():
        if len(heard) == TRIGGER and not triggered.is_set():
            at_trigger.append(len(heard))
            triggered.set()
            act()
    on_report.append(on_third)


def from_a_thread(signal_number):
    # Sent while the work goes on, most often while the core renders and
    # the interpreter lock is let go.
    def send():
        triggered.wait(60)
        # A few milliseconds: a frame of tracking takes about that long, and
        # the signal must come well before the last frame.
        time.sleep(0.005)
        at_trigger[:] = [len(heard)]
        os.kill(os.getpid(), signal_number)
    threading.Thread(target=send, daemon=True).start()
    trigger_once(lambda: None)
"""

HOWS = {
    "Ctrl-C": "from_a_thread(signal.SIGINT)",
    "Ctrl-C while a slot runs": "trigger_once(lambda: os.kill(os.getpid(), signal.SIGINT))",
    "a slot's KeyboardInterrupt": "trigger_once(lambda: throw(KeyboardInterrupt('the slot')))",
    "a slot's SystemExit": "trigger_once(lambda: sys.exit(7))",
    "a farm's SIGTERM handler": "signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))\n"
                                "from_a_thread(signal.SIGTERM)",
    "a farm's SIGTERM while a slot runs": "signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(143))\n"
                                          "trigger_once(lambda: os.kill(os.getpid(), signal.SIGTERM))",
    "the script's SIGINT handler": "signal.signal(signal.SIGINT, lambda number, frame: "
                                   "throw(KeyboardInterrupt('mine')))\nfrom_a_thread(signal.SIGINT)",
    "an ordinary exception in a slot": "trigger_once(lambda: throw(ValueError('the slot')))",
    "a SIGINT handler that raises nothing": "signal.signal(signal.SIGINT, lambda number, frame: print('handled', "
                                            "file=sys.stderr))\nfrom_a_thread(signal.SIGINT)",
}

SCENARIO = """
{how}
interrupts = []  # every interrupt the script hears: where, and what


def attempt(where, step):
    try:
        return step()
    except BaseException as stopped:
        interrupts.append([where, "%s(%r)" % (type(stopped).__name__,
                                              stopped.code if isinstance(stopped, SystemExit) else str(stopped))])


clips_before = set(project.clips)
attempt("work", work)
first = dict(heard=len(heard), at=at_trigger[0] if at_trigger else None,
             renders=files("renders"), exported=files("export"))
on_report[:] = []
# The script's next lines run as written: an interrupt heard twice shows here.
attempt("next lines", lambda: [sum(range(10000)) for _ in range(50)] and time.sleep(0.3))
if KIND == "export":
    first["whole"] = all(not QtGui.QImage(os.path.join(folder, "export", name)).isNull()
                         for name in first["exported"])
if KIND == "render":
    first["made"] = {{name: [project.clips[name].image(frame) is not None for frame in range(FRAMES)]
                     for name in sorted(set(project.clips) - clips_before)}}
if KIND == "track":
    first["x"] = [round(layer.get_transform_matrix(float(frame))[0][2], 1) for frame in range(FRAMES)]
# The project takes an edit and its undo, and the next call, as before.
layer.name = "car"
attempt("undo", lambda: project.undo_group().undo())
undone = layer.name
result = attempt("second work", lambda: work(3, out="again"))
second = dict(heard=len(heard), renders=len(files("renders")), exported=len(files("again")),
              frames=[result.image(frame) is not None for frame in range(4)] if KIND == "render" else None)
print(json.dumps(dict(first=first, interrupts=interrupts, undone=undone, second=second)))
"""


def run_scenario(tmp_path, kind, how, scenario=SCENARIO):
    code = PRELUDE.format(folder=str(tmp_path), frames=FRAMES, kind=kind, trigger=TRIGGER)
    code += textwrap.dedent(scenario.format(how=HOWS[how]))
    script = tmp_path / "scenario.py"
    script.write_text(code)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGE_DIR, PROBE_DIR]))
    try:
        result = subprocess.run(["/usr/bin/python3", str(script)], env=env, capture_output=True, text=True,
                                timeout=240)
    except subprocess.TimeoutExpired as hung:
        pytest.fail("the scenario hung:\n%s\n%s" % (hung.stdout, hung.stderr))
    assert result.returncode == 0, result.stdout + result.stderr
    return json.loads(result.stdout.splitlines()[-1]), result.stderr


# A run that goes on to its end reports this many statuses; a run of frames 0
# to 3 reports REPORTS[kind](4).
REPORTS = {
    "render": lambda frames: frames + 1,    # one a frame, then 100
    "track": lambda frames: frames + 1,     # 0 first, one a step, then 100
    "export": lambda frames: frames,        # one a frame
}

# What the script hears, exactly: never the core's own "cancelled" error.
INTERRUPTS = {
    "Ctrl-C": "KeyboardInterrupt('')",
    "Ctrl-C while a slot runs": "KeyboardInterrupt('')",
    "a slot's KeyboardInterrupt": "KeyboardInterrupt('the slot')",
    "a slot's SystemExit": "SystemExit(7)",
    "a farm's SIGTERM handler": "SystemExit(143)",
    "a farm's SIGTERM while a slot runs": "SystemExit(143)",
    "the script's SIGINT handler": "KeyboardInterrupt('mine')",
}


@pytest.mark.parametrize("kind", sorted(REPORTS))
@pytest.mark.parametrize("how", sorted(INTERRUPTS))
def test_an_interrupt_ends_the_work_at_the_next_frame_and_is_heard_once(tmp_path, kind, how):
    outcome, stderr = run_scenario(tmp_path, kind, how)
    first, second = outcome["first"], outcome["second"]
    # Raised by the stopped call, once: the script's next lines, an undo and
    # the next call run as written.
    assert outcome["interrupts"] == [["work", INTERRUPTS[how]]], (outcome, stderr)
    assert outcome["undone"] == "square", outcome
    # Within a frame or two of the interrupt, far from the last frame.
    assert first["at"] is not None and first["heard"] - first["at"] <= 2, first
    assert first["heard"] < REPORTS[kind](FRAMES) - 10, first
    assert "Traceback" not in stderr, stderr
    if kind == "render":
        # A stopped render removes every frame it wrote; its clip stays, listed, without frames.
        assert not [name for name in first["renders"] if name.endswith(".png")], first
        assert first["made"] == {"Insert 1": [False] * FRAMES}, first
    if kind == "export":
        # A stopped export keeps the frames it wrote, each whole.
        assert 0 < len(first["exported"]) <= first["at"] + 2 and first["whole"], first
    if kind == "track":
        # The steps reported (after the first report, 0) keep their tracking,
        # 4 pixels a frame; the frames after them hold the last one.
        steps = first["heard"] - 1
        assert first["x"] == [4.0 * frame for frame in range(steps + 1)] + [4.0 * steps] * (FRAMES - steps - 1), \
            first
    assert second["heard"] == REPORTS[kind](4), second
    if kind == "render":
        assert second["frames"] == [True] * 4 and second["renders"] >= 4, second
    if kind == "export":
        assert second["exported"] == 4, second


# What the script sees of what goes on without stopping the work.
GOING_ON = {
    "an ordinary exception in a slot": "ValueError: the slot",
    "a SIGINT handler that raises nothing": "handled",
}


@pytest.mark.parametrize("kind", sorted(REPORTS))
@pytest.mark.parametrize("how", sorted(GOING_ON))
def test_what_raises_no_interrupt_lets_the_work_go_on(tmp_path, kind, how):
    outcome, stderr = run_scenario(tmp_path, kind, how)
    first = outcome["first"]
    assert outcome["interrupts"] == [] and first["heard"] == REPORTS[kind](FRAMES), outcome
    assert stderr.count(GOING_ON[how]) == 1, stderr
    if kind == "export":
        assert len(first["exported"]) == FRAMES and first["whole"], first


MOVIE_SCENARIO = """
out = os.path.join(folder, "movie")
plate.export(None, out, ".mov", "m", "", 0, 3)
names = os.listdir(out)
with open(os.path.join(out, names[0]), "rb") as movie:
    before = movie.read()
{how}
del heard[:]
try:
    plate.export(None, out, ".mov", "m", "", 0, FRAMES - 1)
    outcome = "returned"
except KeyboardInterrupt:
    outcome = "interrupted"
with open(os.path.join(out, names[0]), "rb") as movie:
    kept = movie.read() == before
print(json.dumps(dict(outcome=outcome, heard=len(heard), names=names, now=os.listdir(out), kept=kept)))
"""


def test_a_stopped_movie_export_leaves_the_movie_that_was_there(tmp_path):
    outcome, stderr = run_scenario(tmp_path, "export", "Ctrl-C while a slot runs", MOVIE_SCENARIO)
    assert outcome["outcome"] == "interrupted" and outcome["heard"] < FRAMES - 10, (outcome, stderr)
    # No half-written movie and no temporary file: the movie of four frames, as it was.
    assert outcome["now"] == outcome["names"] and len(outcome["names"]) == 1 and outcome["kept"], outcome
