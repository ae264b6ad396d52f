"""An image format written in Python (examples/toy_raw_format.py): clips
read its files, exports write them.

    PYTHONPATH=build/python /usr/bin/python3 examples/image_format.py
"""
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

import toy_raw_format

toy = toy_raw_format.ToyRawFormat()  # registered for the rest of the process: keep it
with tempfile.TemporaryDirectory() as folder:
    first = toy_raw_format.write_frames(os.path.join(folder, "toy"), "sweep", 4, (32, 24))
    shot = project.Project(project.Clip(first, "sweep", True))
    sweep = shot.clips["sweep"]
    image = sweep.image(2)  # read through ToyRawFormat.load_image
    print("read %d x %d, %s" % (image.width, image.height, image.pixel_format))

    out = os.path.join(folder, "out")
    sweep.export(None, out, toy_raw_format.EXTENSION, "copy_", "", 0, shot.length - 1, 4)
    print("written through save_image:", sorted(os.listdir(out)))
    print("frames read %d, written %d" % (toy.frames_read, toy.frames_written))
