"""Projects: settings, views, saving, reopening, and relinking footage that moved.

    PYTHONPATH=build/python /usr/bin/python3 examples/projects.py
"""
import os
import tempfile
import warnings

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    shot = project.Project(project.Clip(make_sequence(os.path.join(folder, "footage"), "plate"), "plate", True))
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

    # The footage moved: reopening says where each clip looked, relink finds it again.
    os.rename(os.path.join(folder, "footage"), os.path.join(folder, "moved"))
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        moved = project.Project(path)
    print("warned:", heard[0].message)
    plate = moved.clips["plate"]
    plate.relink(os.path.join(folder, "moved"))  # a folder: the clip's own file names are looked for there
    print("relinked: frame 0 is %dx%d" % (plate.image(0).width, plate.image(0).height))
