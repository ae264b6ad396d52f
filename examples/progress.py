"""Progress, Ctrl-C, threads and fork: a render's progress signals, a
render interrupted from its own progress slot as Ctrl-C would, frames read
on threads, and a forked child that uses the API.

    PYTHONPATH=build/python /usr/bin/python3 examples/progress.py
"""
import multiprocessing
import os
import tempfile
from concurrent.futures import ThreadPoolExecutor

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence


def render_with_progress(shot, layer, stop_at=None):
    operation = project.RenderInsertOperation()
    watcher = operation.progress_watcher
    said = []
    watcher.started.connect(lambda: said.append("started"))
    watcher.progress_status.connect(lambda percent: said.append("%d%%" % percent))
    watcher.finished.connect(lambda: said.append("finished"))
    if stop_at is not None:
        def interrupt(percent):
            if percent >= stop_at:
                raise KeyboardInterrupt  # as Ctrl-C during the call would
        watcher.progress_status.connect(interrupt)
    try:
        shot.render(operation, 0, shot.length - 1, [layer])
    finally:
        print("  progress:", ", ".join(said))


def frame_width(path):
    opened = project.Project(path)  # its clips live as long as it does
    return opened.clips["plate"].image(0).width


with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    shot.set_output_dir(os.path.join(folder, "renders"))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (39, 13), (39, 43), (9, 43)]])
    print("a render:")
    render_with_progress(shot, layer)
    print("a render interrupted:")
    try:
        render_with_progress(shot, layer, stop_at=50)
    except KeyboardInterrupt:
        print("  KeyboardInterrupt, raised once the call returned")

    # Threads: each call releases the interpreter lock while the core works.
    plate = shot.clips["plate"]
    with ThreadPoolExecutor(4) as pool:
        sizes = list(pool.map(lambda frame: plate.image(frame, allocate=True).width, range(shot.length)))
    print("frames read on 4 threads:", sizes)

    # Fork: a child (os.fork or multiprocessing's fork) has a working API.
    path = os.path.join(folder, "shot.plinx")
    shot.save_as(path)
    with multiprocessing.get_context("fork").Pool(2) as children:
        print("frame widths read by forked children:", children.map(frame_width, [path, path]))
