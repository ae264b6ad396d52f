"""Shared folders: four processes render into one output folder at once,
as farm jobs do; each render takes a name of its own.

    PYTHONPATH=build/python /usr/bin/python3 examples/shared_folders.py
"""
import multiprocessing
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence


def render_job(arguments):
    path, output = arguments
    shot = project.Project(path)
    shot.set_output_dir(output)  # the same folder for every job
    return shot.render(project.RenderInsertOperation(), 0, 3, shot.layers).name


with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (39, 13), (39, 43), (9, 43)]])
    path = os.path.join(folder, "shot.plinx")
    shot.save_as(path)

    output = os.path.join(folder, "renders")
    with multiprocessing.get_context("fork").Pool(4) as farm:
        names = farm.map(render_job, [(path, output)] * 4)
    print("renders:", sorted(names))
    print("files:", len(os.listdir(output)), "e.g.", sorted(os.listdir(output))[:2])
