"""Quick start: open footage, read a frame's pixels, key a shape, save.

    PYTHONPATH=build/python /usr/bin/python3 examples/quickstart.py
"""
import os
import tempfile

import numpy

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    first = make_sequence(folder, "plate", frames=8, first=1001)  # plate.1001.png ... plate.1008.png

    clip = project.Clip(first, "plate", True)  # True: refuse what is not footage
    shot = project.Project(clip)               # a new project on the clip
    plate = shot.clips["plate"]
    print("%s: %d frames of %d x %d" % (plate.name, shot.length, *plate.frame_size))

    image = plate.image(0)                     # frame 0 is plate.1001.png
    array = image.pixels()
    pixels = numpy.frombuffer(array, array.typecode).reshape(image.height, image.width, -1)
    print("frame 0: mean value %.1f" % pixels[:, :, :3].mean())

    layer = shot.add_layer(plate, "square")
    Point = project.XControlPointData
    layer.add_xspline_contour(0.0, [Point(x=10.0, y=14.0), Point(x=38.0, y=14.0),
                                    Point(x=38.0, y=42.0), Point(x=10.0, y=42.0)])
    shot.save_as(os.path.join(folder, "shot.plinx"))
    print("saved", os.path.basename(shot.project_file), "with layers", [l.name for l in shot.layers])
