"""Farm queues: a render split into frame ranges, one per task of a job
array, into one folder, then gathered into one sequence numbered as the
plate.

    PYTHONPATH=build/python /usr/bin/python3 examples/farm_render.py

runs it all on this machine: three tasks at once, then the gather. Under a
queue, each task of an array runs

    farm_render.py task SHOT.plinx RENDERS [INDEX COUNT]

(INDEX of COUNT, from 0; without them, from Slurm's SLURM_ARRAY_TASK_ID,
SLURM_ARRAY_TASK_MIN, SLURM_ARRAY_TASK_STEP and SLURM_ARRAY_TASK_COUNT),
and a job that runs once every task has ended runs

    farm_render.py gather SHOT.plinx RENDERS GATHERED
"""
import json
import os
import signal
import subprocess
import sys
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project


def task_of_array(arguments):
    """(index, count) of this task: from the command line, else the queue's
    (an array such as --array=1-6, or 0-10:2)."""
    if arguments:
        return int(arguments[0]), int(arguments[1])
    task = int(os.environ["SLURM_ARRAY_TASK_ID"])
    first = int(os.environ.get("SLURM_ARRAY_TASK_MIN", "0"))
    step = int(os.environ.get("SLURM_ARRAY_TASK_STEP", "1"))
    return (task - first) // step, int(os.environ["SLURM_ARRAY_TASK_COUNT"])


def frames_of_task(length, index, count):
    """The first and last frame of task `index` of `count`: contiguous ranges."""
    return index * length // count, (index + 1) * length // count - 1


def render_task(shot_path, renders, index, count):
    # Cancel, time limit and requeue send SIGTERM: ending through SystemExit
    # lets the render remove the frames it wrote.
    signal.signal(signal.SIGTERM, lambda number, frame: sys.exit(128 + number))
    shot = project.Project(shot_path)
    shot.set_output_dir(renders)  # one folder for every task
    first, last = frames_of_task(shot.length, index, count)
    rendered = shot.render(project.RenderInsertOperation(), first, last, shot.layers)
    # The clip's name is taken as the render starts, in arrival order: the
    # task learns it here, and records it for the gather.
    record = os.path.join(renders, "task-%d.json" % index)
    with open(record + ".part", "w") as kept:
        json.dump({"clip": rendered.name, "first": first, "last": last}, kept)
    os.replace(record + ".part", record)  # whole, or not there
    print("task %d of %d: frames %d-%d as %r" % (index, count, first, last, rendered.name))


def read_record(path):
    with open(path) as kept:
        return json.load(kept)


def gather(shot_path, renders, gathered):
    shot = project.Project(shot_path)
    plate = shot.clips["plate"].get_info(project.View())  # plate.1001.png ...: start_frame 1001
    records = sorted((read_record(os.path.join(renders, name)) for name in os.listdir(renders)
                      if name.startswith("task-") and name.endswith(".json")), key=lambda record: record["first"])
    covered = [frame for record in records for frame in range(record["first"], record["last"] + 1)]
    if covered != list(range(shot.length)):
        sys.exit("the tasks' records cover frames %s of 0-%d: a task has not ended" % (covered, shot.length - 1))
    for record in records:
        # Frame f of the render is file f of the clip: "Insert 3" of frames
        # 8-15 is Insert_3_0008.TIF ... Insert_3_0015.TIF.
        files = os.path.join(renders, "%s_%04d.TIF" % (record["clip"].replace(" ", "_"), record["first"]))
        part = project.Project(project.Clip(files, record["clip"], True))
        part.clips[record["clip"]].export(None, gathered, ".tif", "insert.", "", 0, part.length - 1,
                                          index_width=plate.index_width, offset=plate.start_frame + record["first"])
    names = sorted(os.listdir(gathered))
    print("gathered %d frames: %s ... %s" % (len(names), names[0], names[-1]))


def make_shot(folder):
    """A plate of 12 frames, plate.1001.png ..., and a layer over it, saved."""
    from sample_footage import make_sequence
    shot = project.Project(project.Clip(make_sequence(folder, "plate", frames=12, step=(2, 1)), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (39, 13), (39, 43), (9, 43)]])
    path = os.path.join(folder, "shot.plinx")
    shot.save_as(path)
    return path


def run_here(tasks=3):
    """The array's tasks as processes of this machine, then the gather."""
    with tempfile.TemporaryDirectory() as folder:
        shot_path = make_shot(folder)
        renders, gathered = os.path.join(folder, "renders"), os.path.join(folder, "gathered")
        running = []
        for index in range(tasks):
            # As the queue starts them: the task's index in its environment.
            env = dict(os.environ, SLURM_ARRAY_TASK_ID=str(index), SLURM_ARRAY_TASK_MIN="0",
                       SLURM_ARRAY_TASK_COUNT=str(tasks))
            running.append(subprocess.Popen([sys.executable, __file__, "task", shot_path, renders], env=env))
        if any(task.wait() != 0 for task in running):
            sys.exit("a task failed")
        gather(shot_path, renders, gathered)


if __name__ == "__main__":
    if sys.argv[1:2] == ["task"]:
        render_task(sys.argv[2], sys.argv[3], *task_of_array(sys.argv[4:]))
    elif sys.argv[1:2] == ["gather"]:
        gather(*sys.argv[2:5])
    else:
        run_here()
