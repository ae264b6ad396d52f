"""Layers and shapes, with keys: a layer, a shape keyed at two frames, a
group, undo, and a parameter's keyframes.

    PYTHONPATH=build/python /usr/bin/python3 examples/shapes_and_keys.py
"""
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    plate = shot.clips["plate"]

    layer = shot.add_layer(plate, "square")
    layer.matte_color = (1.0, 0.5, 0.0)
    Point = project.BezierControlPointData
    shape = layer.add_bezier_contour(0.0, [Point(x=10.0, y=14.0), Point(x=38.0, y=14.0),
                                           Point(x=38.0, y=42.0), Point(x=10.0, y=42.0)])
    corner = shape.control_point(2)
    corner.set_point_data(6.0, Point(x=56.0, y=48.0))  # a second key, at frame 6
    for frame in (0.0, 6.0):
        data = corner.get_point_data(frame)
        print("corner at frame %g: (%g, %g)" % (frame, data.x, data.y))
    print("box at frame 6:", shape.get_bounding_rect(6.0))

    group = shot.add_group("cars", [layer])
    print("group %r holds %s" % (group.name, [l.name for l in group.layers]))

    with shot.undo_group():  # one undo step for the whole block
        layer.name = "car"
        layer.stroke_color = (0.0, 1.0, 1.0)
    shot.undo_group().undo()
    print("after undo the layer is %r again" % layer.name)

    # Any parameter can be keyed: set(value, time) keys it at that frame.
    focal = plate.base_parameter_set(["camera"])["focalLengthUnits"]
    focal.set(0, 1.0)
    focal.set(1, 6.0)
    print("focal length keys:", [(int(view.id), time) for view, time in focal.keyframes])
