"""The tracker against footage of known motion, beside the field's trackers
and the previous tracker.

Footage (tests/python/known_motion.py) is drawn at 4 times its resolution
and averaged down, so edges land where the motion puts them; the hard
shots are real photographs (scikit-image's sample pictures) on 1080p
plates. A layer with a 4-point Bezier contour round the patch at frame 0 is
tracked over every frame with Project.track_layers; its matrix at each
frame carries the contour's corners, which are compared with where the true
motion carries them (pixels).

Beside it, on the same frames:
- ECC: cv2.findTransformECC aligning each frame to frame 0 in the contour,
  with the motion model that fits the kind, each frame starting from the
  previous frame's warp, over a window following the track (the contour's
  box and 32 pixels round it);
- LK: pyramidal Lucas-Kanade features of frame 0 inside the contour,
  followed frame to frame, with a RANSAC homography against frame 0;
- before: the previous tracker, when PLINX_BEFORE names the python folder
  of its build (say /work/main/build/python); each tracker runs in a
  process of its own.

Goals: the existing kinds, 0.25 px or 1.5 times ECC's error where ECC does
worse (and never worse than before); an object over a still background,
fast turns: 0.25 px at every frame; an occluder: at every frame within 1.5
times the better of ECC and LK there, or 0.25 px; zooms: within 0.1 px at
the end; a picture replaced by another: one RuntimeWarning naming the
layer and the frame.

A plane that tilts (tests/python/known_motion.py's tilting_plane: a real
photograph turned and tilted in front of another, blurred, its light
drifting; with a hand over a corner, and in full view) at 640 x 480 through ffmpeg's H.264 at crf
23: the median, 95th percentile and worst corner error of the tracker, ECC
(a homography, each frame against frame 0 within the region, started
from the previous result, over a pyramid) and LK + RANSAC (features of
the region followed frame to frame, each frame's light matched to frame
0's, a homography to frame 0's points) on the frames ffmpeg decodes, and
the ms a frame of each (the tracker's timed one frame a call, reading
aside).
Goals: median within 1 px and within the field's best median, 95th
percentile within the field's best, 95 % of frames within 3 px; a frame
at most 3 times LK + RANSAC's cost (median), and no frame more than 5
times the median.

Cost a frame, reading aside: track_layers' time less the time reading
each frame once takes (Clip.image in a fresh project), against ECC's time
a frame over the window following the track (frames already in memory), on
the object shot at 1080p and 4K, and the previous tracker's. Goals: at most
2 times ECC's and never more than before's. The turns' cost a frame against
a slow turn's (goal: at most 1.5 times). A 16-bit plate's cost against the
same plate at 8 bits (goal: at most 1.2 times), and the errors on a 16-bit
PNG sequence and a 10-bit ProRes movie ffmpeg made from it. Figures are
medians of rounds, with their range. Goals missed are named at the end."""
import dataclasses
import json
import math
import os
import shutil
import subprocess
import sys
import tempfile
import time

import cv2
import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))

import known_motion  # noqa: E402
from known_motion import Sequence, about, rotation, scaling, translation  # noqa: E402
from figures import ratio, spread  # noqa: E402

FRAMES = 20
GOAL = 0.25
GOAL_RATIO = 1.5
ZOOM_GOAL = 0.1
COST_ROUNDS = 3
COST_GOAL = 2.0
TURN_COST_GOAL = 1.5
DEEP_COST_GOAL = 1.2
ECC_MARGIN = 32
TILTED_SIZE = (640, 480)
TILTED_FRAMES = 60
TILTED_COST_GOAL = 3.0
TILTED_WORST_GOAL = 5.0
HD = (1920, 1080)
UHD = (3840, 2160)


# --- The tracker, in a process of its own --------------------------------------------------------

def track_here(jobs):
    """Runs in the child: each job tracks a layer over a sequence's files."""
    import warnings
    import plinx._init  # noqa: F401 (starts the core)
    import plinx.project as project
    results = []
    for job in jobs:
        shot = project.Project(project.Clip(job["first"], "plate", True))
        layer = shot.add_layer(shot.clips["plate"], "patch")
        layer.add_bezier_contour(0.0, [project.BezierControlPointData(x=float(x), y=float(y))
                                       for x, y in job["contour"]])
        steps = []
        with warnings.catch_warnings(record=True) as given:
            warnings.simplefilter("always")
            start = time.perf_counter()
            if job.get("stepwise"):
                # One call a frame, each timed: a run goes on from call to
                # call. The movie is opened and its reference frame read
                # first, so that each call reads one frame, as the reading
                # set aside has it.
                shot.clips["plate"].image(0)
                for frame in range(job["frames"] - 1):
                    begun = time.perf_counter()
                    shot.track_layers(frame, frame + 1, [layer])
                    steps.append(time.perf_counter() - begun)
            else:
                shot.track_layers(0, job["frames"] - 1, [layer])
            seconds = time.perf_counter() - start
        reading = None
        if job.get("reads"):
            fresh = project.Project(project.Clip(job["first"], "plate", True))
            clip = fresh.clips["plate"]
            start = time.perf_counter()
            for frame in range(job["frames"]):
                clip.image(frame)
            reading = time.perf_counter() - start
        results.append({"tracks": [numpy.array(layer.get_transform_matrix(float(f))).tolist()
                                   for f in range(job["frames"])],
                        "seconds": seconds, "reading": reading, "steps": steps,
                        "warnings": [str(w.message) for w in given if issubclass(w.category, RuntimeWarning)]})
    return results


def track(jobs, build):
    """The results of `jobs` with the package of `build` (a python folder)."""
    environment = dict(os.environ, PYTHONPATH=build, QT_QPA_PLATFORM="offscreen")
    done = subprocess.run([sys.executable, os.path.abspath(__file__), "--track"], input=json.dumps(jobs),
                          capture_output=True, text=True, env=environment, check=False)
    if done.returncode != 0:
        raise RuntimeError("tracking with %s failed: %s" % (build, done.stderr[-2000:]))
    return json.loads(done.stdout.strip().splitlines()[-1])


def builds():
    """The builds compared: ("now", this build) and ("before", PLINX_BEFORE's) if named."""
    now = [path for path in sys.path if os.path.exists(os.path.join(path, "plinx", "__init__.py"))]
    found = [("now", now[0] if now else os.path.join(os.path.dirname(HERE), "build", "python"))]
    before = os.environ.get("PLINX_BEFORE")
    if before:
        found.append(("before", before))
    return found


# --- The field's trackers and the errors ---------------------------------------------------------

def errors_of(tracks, sequence):
    corners = sequence.contour()
    return [known_motion.corner_error(None if t is None else numpy.asarray(t), sequence.motion(f), corners)
            for f, t in enumerate(tracks)]


def field_errors(sequence, frames):
    """ECC's and LK's errors at each frame."""
    return (errors_of(known_motion.ecc_window_tracks(sequence, len(frames), frames, ECC_MARGIN), sequence),
            errors_of(known_motion.lk_tracks(sequence, len(frames), frames), sequence))


def fmt(value):
    return "%9.2f" % value if math.isfinite(value) else "%9s" % "lost"


# --- The shots ------------------------------------------------------------------------------------

def hard_shots():
    """The shots where tracking is hard, on 1080p plates: (sequence, kind of goal)."""
    width, height = HD
    side = 135
    square = (width // 2 - side // 2, height // 2 - side // 2, side)
    centre = known_motion.centre_of(square)
    turn = (width // 2 - 75, height // 2 - 75, 150)
    turn_centre = known_motion.centre_of(turn)

    def turning(degrees):
        return Sequence("turn %g deg a frame" % degrees, lambda f: about(turn_centre, rotation(degrees * f)),
                        look="coffee.png", size=HD, patch=turn, model=cv2.MOTION_EUCLIDEAN)

    return [
        (Sequence("object over still bg, 6 px", lambda f: translation(6.0 * f, 0.0), look="astronaut.png",
                  background="camera.png", size=HD, patch=square, margin=8.0), "every"),
        (Sequence("object over still bg, 0.6 px", lambda f: translation(0.6 * f, 0.0), look="astronaut.png",
                  background="camera.png", size=HD, patch=square, margin=8.0), "every"),
        (turning(1.5), "every"),
        (turning(6), "every"),
        (turning(10), "every"),
        (turning(15), "every"),
        (Sequence("occluder over 75 %", lambda f: translation(0.5 * f, 0.2 * f), look="chelsea.png", size=HD,
                  patch=square, cover=0.75, extra={"frames": FRAMES // 2}), "field"),
        (Sequence("occluder over 90 %", lambda f: translation(0.5 * f, 0.2 * f), look="chelsea.png", size=HD,
                  patch=square, cover=0.9, extra={"frames": FRAMES // 2}), "field"),
        (Sequence("zoom to 2x", lambda f: about(centre, scaling(2.0 ** (f / (FRAMES - 1.0)))), look="astronaut.png",
                  size=HD, patch=(centre[0] - 50, centre[1] - 50, 100), model=cv2.MOTION_AFFINE), "end"),
        (Sequence("zoom to 0.5x", lambda f: about(centre, scaling(0.5 ** (f / (FRAMES - 1.0)))), look="astronaut.png",
                  size=HD, patch=square, model=cv2.MOTION_AFFINE), "end"),
    ]


def write_frames(sequence, folder, count, top=255):
    """The frames drawn and written; the frames (as written) and the first file."""
    os.makedirs(folder, exist_ok=True)
    scene = sequence.scene()
    frames, first = [], None
    for index in range(count):
        frame = sequence.frame(index, scene, top)
        path = os.path.join(folder, "plate.%04d.png" % (index + 1))
        if not cv2.imwrite(path, frame):
            raise OSError("could not write %s" % path)
        frames.append(frame)
        first = first or path
    return frames, first


def job(sequence, first, frames, reads=False, stepwise=False):
    return {"first": first, "frames": frames, "contour": sequence.contour(), "reads": reads, "stepwise": stepwise}


# --- The tables -----------------------------------------------------------------------------------

def kinds_table(compared, folder, missed):
    print("Tracking footage of known motion: worst corner error over %d frames, pixels" % FRAMES)
    print("%-30s %9s %9s %9s %9s %9s  %s" % ("kind", "before", "now", "ECC", "LK", "goal", ""))
    sequences = known_motion.kinds(FRAMES)
    written = [write_frames(s, os.path.join(folder, "kind%d" % i), FRAMES) for i, s in enumerate(sequences)]
    results = {name: track([job(s, first, FRAMES) for s, (_, first) in zip(sequences, written)], build)
               for name, build in compared}
    for index, (sequence, (frames, _)) in enumerate(zip(sequences, written)):
        ours = {name: max(errors_of(results[name][index]["tracks"], sequence)) for name in results}
        ecc, lk = field_errors(sequence, frames)
        theirs = max(errors_of(known_motion.ecc_tracks(sequence, FRAMES), sequence))
        goal = max(GOAL, GOAL_RATIO * theirs) if math.isfinite(theirs) else GOAL
        # Never worse than before, beyond what rounding to a hundredth hides.
        if "before" in ours:
            goal = min(goal, max(ours["before"] + 0.005, 0.05))
        verdict = "" if ours["now"] <= goal else "MISSED"
        if verdict:
            missed.append(sequence.name)
        print("%-30s %s %s %s %s %s  %s" % (sequence.name, fmt(ours.get("before", math.nan)) if "before" in ours
                                             else "%9s" % "-", fmt(ours["now"]), fmt(theirs), fmt(max(lk)),
                                             fmt(goal), verdict))


def hard_table(compared, folder, missed):
    print("\nHard shots on %d x %d plates (real photographs), worst corner error, pixels (zooms: at the end)"
          % HD)
    print("%-30s %9s %9s %9s %9s %9s  %s" % ("kind", "before", "now", "ECC", "LK", "goal", ""))
    shots = hard_shots()
    written = [write_frames(s, os.path.join(folder, "hard%d" % i), FRAMES) for i, (s, _) in enumerate(shots)]
    results = {name: track([job(s, first, FRAMES) for (s, _), (_, first) in zip(shots, written)], build)
               for name, build in compared}
    costs = {}
    for index, ((sequence, kind), (frames, _)) in enumerate(zip(shots, written)):
        errors = {name: errors_of(results[name][index]["tracks"], sequence) for name in results}
        ecc, lk = field_errors(sequence, frames)
        now = errors["now"]
        if kind == "end":
            shown = {name: e[-1] for name, e in errors.items()}
            field = (ecc[-1], lk[-1])
            goal = ZOOM_GOAL
            met = now[-1] <= goal
        elif kind == "field":
            # At every frame: 1.5 times the better of the field there, or 0.25.
            bounds = [max(GOAL, GOAL_RATIO * min(e, l)) for e, l in zip(ecc, lk)]
            worst = max(range(len(now)), key=lambda f: now[f] / bounds[f])
            shown = {name: e[worst] for name, e in errors.items()}
            field = (ecc[worst], lk[worst])
            goal = bounds[worst]
            met = now[worst] <= goal
        else:
            shown = {name: max(e) for name, e in errors.items()}
            field = (max(ecc), max(lk))
            goal = GOAL
            met = max(now) <= goal
        if not met:
            missed.append(sequence.name)
        costs[sequence.name] = 1000.0 * results["now"][index]["seconds"] / (FRAMES - 1)
        warned = results["now"][index]["warnings"]
        note = ("MISSED" if not met else "") + (" (warned lost)" if warned else "")
        print("%-30s %s %s %s %s %s  %s" % (sequence.name, fmt(shown["before"]) if "before" in shown else "%9s" % "-",
                                             fmt(shown["now"]), fmt(field[0]), fmt(field[1]), fmt(goal), note))
    slow = costs["turn 1.5 deg a frame"]
    growth = max(costs["turn %d deg a frame" % d] for d in (6, 10, 15)) / slow
    print("Turns: track_layers a frame %s ms at 1.5 deg, at most %.2f times that at 6 to 15 deg (goal: %.1f)"
          % ("%.1f" % slow, growth, TURN_COST_GOAL))
    if growth > TURN_COST_GOAL:
        missed.append("cost of fast turns")


def lost_table(compared, folder, missed):
    """A picture replaced by another after frame 4: one warning naming the layer and frame 5."""
    width, height = 640, 360
    patch = (200, 100, 120)
    first = Sequence("lost", lambda f: translation(0.5 * f, 0.3 * f), look="astronaut.png", size=(width, height),
                     patch=patch)
    other = Sequence("lost", lambda f: translation(0.5 * f, 0.3 * f), look="coffee.png", size=(width, height),
                     patch=patch)
    path = os.path.join(folder, "lost")
    os.makedirs(path, exist_ok=True)
    scenes = (first.scene(), other.scene())
    for index in range(10):
        picture = first.frame(index, scenes[0]) if index < 5 else other.frame(index, scenes[1])
        cv2.imwrite(os.path.join(path, "plate.%04d.png" % (index + 1)), picture)
    for name, build in compared:
        [result] = track([job(first, os.path.join(path, "plate.0001.png"), 10)], build)
        said = result["warnings"]
        ok = len(said) == 1 and "'patch'" in said[0] and "frame 5" in said[0]
        print("A picture replaced at frame 5, %s: %s" % (name, "; ".join(said) if said else "no warning"))
        if name == "now" and not ok:
            missed.append("lost track warning")


def tilting_table(compared, folder, missed):
    """A plane printed with a real photograph that a hand turns and tilts
    in front of a still one (perspective terms growing to 6e-4), with
    motion blur and a lighting drift, with and without a hand over a
    corner, through H.264 at crf 23: corner errors against the motion it
    was drawn with, and the cost a frame, beside ECC and LK + RANSAC as the
    field runs them on such a surface (known_motion.ecc_homography_tracks,
    lk_homography_tracks) on the frames ffmpeg decodes."""
    for label, hand in (("with a hand over a corner", True), ("in full view", False)):
        sequence = dataclasses.replace(known_motion.tilting_plane(TILTED_SIZE, TILTED_FRAMES, photograph="chelsea.png"),
                                       hand=hand)
        tilting_case(compared, os.path.join(folder, "tilting %s" % hand), missed, sequence, label)


def tilting_case(compared, path, missed, sequence, label):
    count = TILTED_FRAMES
    first = sequence.write(path, count)
    movie = known_motion.h264(first, os.path.join(path, "plane.mp4"))
    frames = known_motion.movie_frames(movie)
    print("\nA plane that tilts, %s, %d x %d H.264 (crf 23), %d frames: corner errors, pixels, and ms a frame"
          % ((label,) + TILTED_SIZE + (count,)))
    print("%-12s %9s %9s %9s %9s %9s" % ("tracker", "median", "95th", "worst", "ms/frame", "worst ms"))
    rows = {}
    for name, build in compared:
        [result] = track([job(sequence, movie, count, reads=True, stepwise=True)], build)
        reading = result["reading"] / count
        steps = [max(0.0, 1000.0 * (step - reading)) for step in result["steps"]]
        rows[name] = (errors_of(result["tracks"], sequence)[1:], numpy.median(steps), max(steps))
    start = time.perf_counter()
    ecc = errors_of(known_motion.ecc_homography_tracks(sequence, count, frames), sequence)[1:]
    rows["ECC"] = (ecc, 1000.0 * (time.perf_counter() - start) / (count - 1), math.nan)
    start = time.perf_counter()
    lk = errors_of(known_motion.lk_homography_tracks(sequence, count, frames), sequence)[1:]
    rows["LK+RANSAC"] = (lk, 1000.0 * (time.perf_counter() - start) / (count - 1), math.nan)
    figures = {}
    for name, (errors, cost, worst_cost) in rows.items():
        errors = numpy.array(errors)
        figures[name] = (numpy.median(errors), numpy.percentile(errors, 95), errors.max())
        print("%-12s %s %s %s %s %s" % (name, fmt(figures[name][0]), fmt(figures[name][1]), fmt(figures[name][2]),
                                        fmt(cost), fmt(worst_cost) if math.isfinite(worst_cost) else "%9s" % "-"))
    median, p95, _ = figures["now"]
    best_median = min(figures["ECC"][0], figures["LK+RANSAC"][0])
    best_p95 = min(figures["ECC"][1], figures["LK+RANSAC"][1])
    within = numpy.mean(numpy.array(rows["now"][0]) <= 3.0)
    _, cost, worst_cost = rows["now"]
    print("Goals: median %.2f <= 1.0 and <= the field's best %.2f; 95th %.2f <= the field's best %.2f; "
          "%.0f %% within 3 px (>= 95); cost %.1f ms <= 3 x LK's %.1f; worst frame %.1f ms <= 5 x the median"
          % (median, best_median, p95, best_p95, 100 * within, cost, rows["LK+RANSAC"][1], worst_cost))
    if median > 1.0 or median > best_median or p95 > best_p95 or within < 0.95:
        missed.append("tilting plane %s: errors" % label)
    if cost > TILTED_COST_GOAL * rows["LK+RANSAC"][1]:
        missed.append("tilting plane %s: cost against LK" % label)
    if worst_cost > TILTED_WORST_GOAL * cost:
        missed.append("tilting plane %s: dearest frame" % label)


def ecc_cost(sequence, frames):
    """ECC's milliseconds a frame over the window following the track."""
    start = time.perf_counter()
    known_motion.ecc_window_tracks(sequence, len(frames), frames, ECC_MARGIN)
    return 1000.0 * (time.perf_counter() - start) / (len(frames) - 1)


def tracker_cost(result, frames):
    return 1000.0 * (result["seconds"] - result["reading"] * (frames - 1) / frames) / (frames - 1)


def cost_table(compared, folder, missed):
    print("\nCost a frame of the object shot, reading aside, ms")
    for label, size, side in (("1080p", HD, 135), ("4K", UHD, 270)):
        width, height = size
        square = (width // 2 - side // 2, height // 2 - side // 2, side)
        sequence = Sequence("object", lambda f: translation(6.0 * f, 0.0), look="astronaut.png",
                            background="camera.png", size=size, patch=square, margin=8.0)
        frames, first = write_frames(sequence, os.path.join(folder, "cost" + label), FRAMES)
        ours = {name: [] for name, _ in compared}
        theirs = []
        for _ in range(COST_ROUNDS):
            for name, build in compared:
                [result] = track([job(sequence, first, FRAMES, reads=True)], build)
                ours[name].append(tracker_cost(result, FRAMES))
            theirs.append(ecc_cost(sequence, frames))
        line = "%s: now %s, ECC %s, now/ECC %s (goal: %.1f)" % (label, spread(ours["now"], 1), spread(theirs, 1),
                                                                 ratio(ours["now"], theirs), COST_GOAL)
        if numpy.median(ours["now"]) > COST_GOAL * numpy.median(theirs):
            missed.append("cost at %s against ECC" % label)
        if "before" in ours:
            line += ", before %s, now/before %s (goal: 1.0)" % (spread(ours["before"], 1),
                                                                ratio(ours["now"], ours["before"]))
            if numpy.median(ours["now"]) > numpy.median(ours["before"]):
                missed.append("cost at %s against before" % label)
        print(line)


def deep_table(folder, missed):
    """A 16-bit plate against the same at 8 bits, and a 10-bit ProRes movie."""
    print("\nDeep footage: the object shot at 1080p")
    sequence = Sequence("object", lambda f: translation(6.0 * f, 0.0), look="astronaut.png",
                        background="camera.png", size=HD, patch=(HD[0] // 2 - 67, HD[1] // 2 - 67, 135), margin=8.0)
    _, first8 = write_frames(sequence, os.path.join(folder, "deep8"), FRAMES)
    _, first16 = write_frames(sequence, os.path.join(folder, "deep16"), FRAMES, top=65535)
    build = builds()[0][1]
    eight, sixteen = [], []
    for _ in range(COST_ROUNDS):
        a, b = track([job(sequence, first8, FRAMES, reads=True), job(sequence, first16, FRAMES, reads=True)], build)
        eight.append(tracker_cost(a, FRAMES))
        sixteen.append(tracker_cost(b, FRAMES))
    errors16 = errors_of(b["tracks"], sequence)
    print("16-bit PNG: worst error %.3f px; cost a frame %s ms against %s at 8 bits: %s (goal: %.1f)"
          % (max(errors16), spread(sixteen, 1), spread(eight, 1), ratio(sixteen, eight), DEEP_COST_GOAL))
    if max(errors16) > GOAL:
        missed.append("16-bit sequence")
    if numpy.median(sixteen) > DEEP_COST_GOAL * numpy.median(eight):
        missed.append("16-bit cost")
    if not shutil.which("ffmpeg"):
        print("10-bit ProRes: not measured: ffmpeg is missing")
        return
    movie = os.path.join(folder, "deep.mov")
    made = subprocess.run(["ffmpeg", "-v", "error", "-y", "-framerate", "24", "-i",
                           os.path.join(folder, "deep16", "plate.%04d.png"), "-c:v", "prores_ks", "-profile:v", "3",
                           "-pix_fmt", "yuv422p10le", movie], capture_output=True, text=True, check=False)
    if made.returncode != 0:
        print("10-bit ProRes: not measured: ffmpeg failed: %s" % made.stderr.strip()[-300:])
        return
    [result] = track([job(sequence, movie, FRAMES)], build)
    errors = errors_of(result["tracks"], sequence)
    print("10-bit ProRes movie: worst error %.3f px (goal: %.2f)" % (max(errors), GOAL))
    if max(errors) > GOAL:
        missed.append("10-bit ProRes movie")


def main():
    compared = builds()
    missed = []
    with tempfile.TemporaryDirectory() as folder:
        kinds_table(compared, folder, missed)
        hard_table(compared, folder, missed)
        lost_table(compared, folder, missed)
        tilting_table(compared, folder, missed)
        cost_table(compared, folder, missed)
        deep_table(folder, missed)
    print("Goals missed: %s" % (", ".join(missed) if missed else "none"))


if __name__ == "__main__":
    if sys.argv[1:] == ["--track"]:
        print(json.dumps(track_here(json.load(sys.stdin))))
    else:
        main()
