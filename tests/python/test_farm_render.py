"""examples/farm_render.py as a queue runs it: its tasks, separate processes
on one folder, render their frame ranges, and its gather makes one
sequence numbered as the plate, equal frame for frame to one render of the
whole range; its tasks meet the signals a queue sends as the guide says."""
import os
import signal
import subprocess
import sys
import time

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import PACKAGE_DIR, ROOT

EXAMPLE = os.path.join(ROOT, "examples", "farm_render.py")
ENV = dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGE_DIR, os.path.join(ROOT, "examples")]),
           QT_QPA_PLATFORM="offscreen")
for variable in ("SLURM_ARRAY_TASK_ID", "SLURM_ARRAY_TASK_MIN", "SLURM_ARRAY_TASK_STEP", "SLURM_ARRAY_TASK_COUNT"):
    ENV.pop(variable, None)


def make_shot(folder, frames, size):
    """A plate, plate.1001.png ..., with a layer over it, saved; its path."""
    sys.path.insert(0, os.path.join(ROOT, "examples"))
    from sample_footage import make_sequence
    shot = p.Project(p.Clip(make_sequence(str(folder), "plate", frames=frames, size=size, step=(1, 1)), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (60, 13), (60, 50), (9, 50)]])
    path = os.path.join(str(folder), "shot.plinx")
    shot.save_as(path)
    return path


def example(*arguments, env=None):
    return subprocess.Popen([sys.executable, EXAMPLE] + [str(a) for a in arguments], env=dict(ENV, **(env or {})),
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


def finished(process):
    out, err = process.communicate(timeout=120)
    assert process.returncode == 0, err[-3000:]
    return out


def pixels(clip, frame):
    image = clip.image(frame)
    return numpy.frombuffer(bytes(image.pixels()), numpy.uint8).reshape(image.height, image.width, -1)


def test_the_tasks_gathered_are_one_sequence_numbered_as_the_plate_equal_to_one_render(tmp_path):
    frames = 14
    shot_path = make_shot(tmp_path / "shot", frames, (96, 64))
    renders, gathered = tmp_path / "renders", tmp_path / "gathered"
    # Five tasks at once on one folder: two told their index on the command
    # line, three by the queue's environment (--array=1-9:2).
    tasks = [example("task", shot_path, renders, index, 5) for index in (0, 3)]
    tasks += [example("task", shot_path, renders, env={"SLURM_ARRAY_TASK_ID": str(1 + 2 * index),
                                                       "SLURM_ARRAY_TASK_MIN": "1", "SLURM_ARRAY_TASK_STEP": "2",
                                                       "SLURM_ARRAY_TASK_COUNT": "5"})
              for index in (1, 2, 4)]
    said = [finished(task) for task in tasks]
    names = [line.split(" as ")[1] for out in said for line in out.splitlines()]
    assert sorted(names) == ["'Insert %d'" % n for n in range(1, 6)]  # each its own, in arrival order
    # A render of frames 8-10 is files _0008 to _0010 of its clip.
    files = [name for name in os.listdir(str(renders)) if name.endswith(".TIF")]
    assert sorted(int(name[-8:-4]) for name in files) == list(range(frames))
    finished(example("gather", shot_path, renders, gathered))

    whole = p.Project(shot_path)
    whole.set_output_dir(str(tmp_path / "whole"))
    rendered = whole.render(p.RenderInsertOperation(), 0, frames - 1, whole.layers)
    sequence = p.Project(p.Clip(str(gathered / "insert.1001.tif"), "gathered", True))
    clip = sequence.clips["gathered"]
    info = clip.get_info(p.View())
    assert (sequence.length, info.start_frame, info.end_frame) == (frames, 1001, 1000 + frames)
    assert sorted(os.listdir(str(gathered))) == ["insert.%04d.tif" % (1001 + f) for f in range(frames)]
    for frame in range(frames):
        assert numpy.array_equal(pixels(clip, frame), pixels(rendered, frame)), frame


# --- The queue's signals -------------------------------------------------------------------------
# (signal, the task's status, whether the frames written and the render's
#  marker stay): the task's SIGTERM handler exits, INT is a KeyboardInterrupt,
# USR1 and KILL end Python at once.
SIGNALS = [("SIGTERM", 143, False), ("SIGINT", -signal.SIGINT, False), ("SIGUSR1", -signal.SIGUSR1, True),
           ("SIGKILL", -signal.SIGKILL, True)]


@pytest.fixture(scope="module")
def long_shot(tmp_path_factory):
    """A shot whose render takes a while: 12 frames of 1920 x 1080, six a task."""
    return make_shot(tmp_path_factory.mktemp("long"), 12, (1920, 1080))


@pytest.mark.parametrize("name, status, stays", SIGNALS)
def test_a_task_meets_the_queues_signals_and_its_requeue_renders_under_a_new_name(long_shot, tmp_path, name, status,
                                                                                   stays):
    renders = str(tmp_path / "renders")
    task = example("task", long_shot, renders, 0, 2)
    deadline = time.monotonic() + 60
    while not (os.path.isdir(renders) and any(n.endswith(".TIF") for n in os.listdir(renders))):
        assert task.poll() is None and time.monotonic() < deadline, task.communicate()
        time.sleep(0.01)
    task.send_signal(getattr(signal, name))
    _, err = task.communicate(timeout=60)
    assert task.returncode == status, err[-2000:]
    if name == "SIGINT":
        assert err.rstrip().endswith("KeyboardInterrupt")
    left = sorted(os.listdir(renders))
    if stays:
        assert left[0] == ".Insert_1_.reserved" and left[1:] and all(n.startswith("Insert_1_") for n in left[1:])
    else:
        assert left == []

    # Run again, as a requeued task is: beside what the first run left, under
    # a name of its own; a marker nobody holds is gone.
    again = finished(example("task", long_shot, renders, 0, 2))
    number = 2 if stays else 1
    assert again.strip() == "task 0 of 2: frames 0-5 as 'Insert %d'" % number
    assert sorted(os.listdir(renders)) == sorted(left[1:] + ["Insert_%d_%04d.TIF" % (number, f) for f in range(6)]
                                                 + ["task-0.json"])
