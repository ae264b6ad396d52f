"""Tracking: a shape round a moving square, tracked over every frame.

    PYTHONPATH=build/python /usr/bin/python3 examples/tracking.py
"""
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    # The square moves 3 px right and 1 px down a frame.
    shot = project.Project(project.Clip(make_sequence(folder, "plate", step=(3, 1)), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    corners = [(9, 13), (39, 13), (39, 43), (9, 43)]  # 3 px round the square at frame 0
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y)) for x, y in corners])

    shot.track_layers(0, shot.length - 1, [layer])
    x, y = 24.0, 28.0  # the square's centre at frame 0
    for frame in range(shot.length):
        m = layer.get_transform_matrix(float(frame))  # a homography, m[2][2] == 1
        w = m[2][0] * x + m[2][1] * y + m[2][2]
        print("frame %d: centre at %6.2f, %6.2f" % (
            frame, (m[0][0] * x + m[0][1] * y + m[0][2]) / w, (m[1][0] * x + m[1][1] * y + m[1][2]) / w))
