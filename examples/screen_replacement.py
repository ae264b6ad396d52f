"""Screen replacement: a lid tracked through a shot, a poster pinned by its
four corners to the lid's, and the frames delivered.

    PYTHONPATH=build/python /usr/bin/python3 examples/screen_replacement.py
"""
import os
import tempfile

import numpy

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import LID_CORNERS, lid_motion, make_lid_shot, make_poster

with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_lid_shot(folder, "plate"), "plate", True))
    poster = shot.add_clip(project.Clip(make_poster(folder, "poster.png"), "poster", True), "poster")

    # Track the lid: a shape on its corners at frame 0, tracked over every frame.
    lid = shot.add_layer(shot.clips["plate"], "lid")
    lid.add_xspline_contour(0.0, [project.XControlPointData(x=x, y=y) for x, y in LID_CORNERS])
    shot.track_layers(0, shot.length - 1, [lid])

    # Its surface: the lid's corners at frame 0; the poster goes on it.
    surface = lid.parameter_set()
    for corner, (x, y) in zip(["TopLeft", "TopRight", "BottomRight", "BottomLeft"], LID_CORNERS):
        surface["surface%sX" % corner].set(x)
        surface["surface%sY" % corner].set(y)
    surface["insertClipID"].set(poster.id)

    # The corners the track carries them to, beside where the lid really went.
    last = shot.length - 1
    for index, (x, y) in enumerate(LID_CORNERS):
        true = lid_motion(last) @ [x, y, 1.0]
        tracked = lid.get_surface_position(index, float(last))
        print("corner %d at frame %d: %6.2f, %6.2f (off by %.3f px)"
              % (index, last, tracked[0], tracked[1], numpy.hypot(*(numpy.array(tracked) - true[:2] / true[2]))))

    # Delivered frames: the poster over the plate, pinned to the lid, in the plate's depth.
    shot.set_output_dir(os.path.join(folder, "delivery"))
    delivered = shot.render(project.RenderInsertOperation(), 0, last, [lid])
    print("delivered %r:" % delivered.name, sorted(os.listdir(shot.get_output_dir())))
