"""Footage and clips: a sequence, a still, a movie, and two views.

    PYTHONPATH=build/python /usr/bin/python3 examples/footage.py
"""
import os
import tempfile

import plinx._init  # starts the application core: import it first
import plinx.project as project

from sample_footage import make_sequence

with tempfile.TemporaryDirectory() as folder:
    # A sequence: any of its files names it; it spans its first to its last file.
    first = make_sequence(os.path.join(folder, "left"), "plate", frames=6, first=1001)
    shot = project.Project(project.Clip(first, "plate", True))
    plate = shot.clips["plate"]
    info = plate.get_info(project.View())
    print("files %d to %d; frames 0 to %d; first_frame_offset %d" % (
        info.start_frame, info.end_frame, shot.length - 1, shot.first_frame_offset))
    print("frame 0 is %dx%d; frame %d is %s" % (
        plate.image(0).width, plate.image(0).height, shot.length, plate.image(shot.length)))

    # A still: a single file is a clip of one frame.
    still = make_sequence(os.path.join(folder, "still"), "logo", frames=1)
    print("a still of %d frame" % project.Project(project.Clip(still, "logo", True)).length)

    # A movie: the sequence written as one, then opened as a clip.
    plate.export(None, os.path.join(folder, "movie"), ".mov", "plate", "", 0, shot.length - 1)
    movie = os.path.join(folder, "movie", os.listdir(os.path.join(folder, "movie"))[0])
    print("a movie of %d frames" % project.Project(project.Clip(movie, "movie", True)).length)

    # Views: a second view of the project, and the clip's footage for it.
    shot.views = [project.ViewInfo("Left", "L", (1.0, 0.0, 0.0)),
                  project.ViewInfo("Right", "R", (0.0, 1.0, 0.0))]
    right = make_sequence(os.path.join(folder, "right"), "plate", frames=6, first=1001, step=(2, 1))
    plate.add_stream(right, project.View(1), 1001, 1006, True)
    print("views:", [view.name for view in shot.views], "clip views:", plate.views)
    print("right eye, frame 0: %dx%d" % (plate.image(0, project.View(1)).width, plate.image(0, 1).height))
