"""Renders and output folders: a stabilised render of a tracked layer, and
its mattes exported.

    PYTHONPATH=build/python /usr/bin/python3 examples/renders.py
"""
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (39, 13), (39, 43), (9, 43)]])
    shot.track_layers(0, shot.length - 1, [layer])

    shot.set_output_dir(os.path.join(folder, "renders"))  # made by the first render
    rendered = shot.render(project.RenderStabilizeOperation(), 0, shot.length - 1, [layer])
    print("rendered clip %r:" % rendered.name, sorted(os.listdir(shot.get_output_dir())))

    mattes = shot.export_rendered_shapes([layer], project.ByMatteColor, os.path.join(folder, "mattes"),
                                         ".png", "matte_", "", 0, shot.length - 1, 4)
    print("mattes:", sorted(os.listdir(os.path.join(folder, "mattes"))), "open as clip", repr(mattes.name))
