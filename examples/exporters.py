"""Exporters: the built-in ones, and a tracking format written in Python.

    PYTHONPATH=build/python /usr/bin/python3 examples/exporters.py
"""
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.exporters as exporters
import plinx.project as project

from sample_footage import make_sequence


class CsvTrack(exporters.AbstractTrackingDataExporter):
    """A layer's track, one CSV row a frame: frame, then the 3 x 3 matrix."""

    def __init__(self):
        super().__init__("CSV track", ".csv")

    def do_export(self, project, layer, tracking_file_path, time, view, options):
        data = exporters.ShapeExportData(layer, layer.in_point(view), layer.out_point(view), view)
        rows = ["frame,m00,m01,m02,m10,m11,m12,m20,m21,m22"]
        for frame, matrix in sorted(data.transforms.items()):
            # repr: the shortest text that reads back as the same number
            rows.append(",".join([repr(frame)] + [repr(value) for row in matrix for value in row]))
        return {os.path.basename(tracking_file_path): ("\n".join(rows) + "\n").encode()}

    def error_string(self):
        return ""


with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    layer = shot.add_layer(shot.clips["plate"], "square")
    layer.add_xspline_contour(0.0, [project.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(9, 13), (39, 13), (39, 43), (9, 43)]])
    shot.track_layers(0, shot.length - 1, [layer])

    shapes = exporters.AbstractShapeDataExporter.registered_exporters()
    print("shape exporters:", ", ".join(sorted(shapes)))
    files = shapes["Plain Text Shapes"].do_export(shot, [layer], os.path.join(folder, "square.txt"),
                                                   [project.View(0)])
    print("built-in export:", {name: len(bytes(contents)) for name, contents in files.items()})

    csv = CsvTrack()
    csv.register()  # listed beside the built-in exporters while the object lives
    entry = exporters.AbstractTrackingDataExporter.registered_exporters()["CSV track"]
    files = entry.do_export(shot, layer, os.path.join(folder, "square.csv"), 0.0, project.View(0), {})
    print(bytes(files["square.csv"]).decode().splitlines()[:3])
