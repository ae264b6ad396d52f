"""Projects: settings, views, saving and reopening.

    PYTHONPATH=build/python /usr/bin/python3 examples/projects.py
"""
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(folder, "plate"), "plate", True))
    shot.notes = "Shot 010: the square"
    shot.frame_rate = 25.0
    shot.in_out_range = (1, 6)
    shot.views = [project.ViewInfo("Left", "L", (1.0, 0.0, 0.0)),
                  project.ViewInfo("Right", "R", (0.0, 1.0, 0.0))]
    shot.default_hero_view = project.View(1)
    path = os.path.join(folder, "shot.plinx")
    shot.save_as(path)  # replaces the file atomically: a failed save leaves the old one

    reopened = project.Project(path)
    print("notes:", reopened.notes)
    print("%.1f fps, in/out %s, hero %r" % (reopened.frame_rate, reopened.in_out_range,
                                             reopened.default_hero_view))
    print("views:", ", ".join("%s (%s)" % (view.name, view.abbr) for view in reopened.views))
    print("clips:", sorted(reopened.clips))

    try:
        reopened.in_out_range = (9, 2)
    except IndexError as error:
        print("refused:", error)
