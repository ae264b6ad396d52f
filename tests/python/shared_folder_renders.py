"""Renders by independent processes (or threads of one process) into one
output folder at once, and what they left there.

Each renderer paints its layer in a colour of its own, so that a frame tells
which render wrote it. Afterwards every render's name should be its own and
every frame of it should read back in its renderer's colour. Used by
test_shared_output_folders.py, and on its own to count what goes wrong:

    PYTHONPATH=build/python /usr/bin/python3 tests/python/shared_folder_renders.py \\
        --processes 8 --renders 5 [--default-folder] [--threads 4] [--disturb]
"""
import argparse
import collections
import json
import os
import random
import subprocess
import sys
import tempfile
import textwrap
import time

FRAMES = 3          # frames of the plate, and of every render
SIZE = (16, 12)     # the plate's size
PLATE = (20, 30, 40)
# The layer's shape, and the pixel at its centre that a render paints.
SHAPE = [(1, 1), (15, 1), (15, 11), (1, 11)]
CENTRE = (8, 6)


def colour_of(index):
    """A colour of renderer `index`'s own, far from the others' and the plate's."""
    levels = (0, 85, 170, 255)
    palette = [(r, g, b) for r in levels for g in levels for b in levels if (r, g, b) != (0, 0, 0)]
    return palette[(index * 23) % len(palette)]


def write_plate(folder):
    """A PNG sequence of FRAMES frames in the plate colour; its first file."""
    from PySide2 import QtGui
    os.makedirs(folder, exist_ok=True)
    for frame in range(FRAMES):
        image = QtGui.QImage(SIZE[0], SIZE[1], QtGui.QImage.Format_RGB32)
        image.fill(QtGui.QColor(*PLATE))
        assert image.save(os.path.join(folder, "plate.%04d.png" % (frame + 1)))
    return os.path.join(folder, "plate.0001.png")


# One renderer process: projects made first (a thread each), then, once the
# parent says go, each renders `renders` times into the output folder (the
# project's default one when `out` is empty). Prints what each render made.
RENDERER = textwrap.dedent("""
    import json, os, sys, threading, time
    import plinx._init
    import plinx.project as p

    job = json.loads(sys.argv[1])
    shape = [p.XControlPointData(x=float(x), y=float(y)) for x, y in job["shape"]]

    def prepare(colour):
        project = p.Project(p.Clip(job["plate"], "plate"))
        if job["out"]:
            project.set_output_dir(job["out"])
        layer = project.add_layer(project.clips["plate"], "patch")
        layer.add_xspline_contour(0.0, shape)
        layer.matte_color = tuple(value / 255.0 for value in colour)
        return project, layer

    workers = [prepare(colour) for colour in job["colours"]]
    made = []

    def work(index):
        project, layer = workers[index]
        for _ in range(job["renders"]):
            try:
                operation = p.RenderInsertOperation()
                if job["pause"]:
                    # A progress slot that takes a while, as scripts' slots do:
                    # the core is lent to the other threads meanwhile.
                    operation.progress_watcher.started.connect(lambda: time.sleep(job["pause"]))
                clip = project.render(operation, 0, job["frames"] - 1, [layer])
                made.append({"who": job["first"] + index, "name": clip.name, "folder": project.get_output_dir()})
            except Exception as error:  # noqa: BLE001 (reported to the parent)
                made.append({"who": job["first"] + index, "error": "%s: %s" % (type(error).__name__, error)})

    open(job["ready"], "w").close()
    while not os.path.exists(job["go"]):
        time.sleep(0.001)
    threads = [threading.Thread(target=work, args=(index,)) for index in range(len(workers))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(json.dumps(made))
""")

# Another program meanwhile: until told to stop, makes, renames and deletes
# files of the renders' prefix (never a frame's name).
DISTURBER = textwrap.dedent("""
    import os, random, sys
    folder, stop, most = sys.argv[1], sys.argv[2], int(sys.argv[3])
    rng = random.Random(os.getpid())
    os.makedirs(folder, exist_ok=True)
    while not os.path.exists(stop):
        n, m = rng.randint(1, most), rng.randint(1, most)
        made = os.path.join(folder, "Insert_%d_%d.part" % (n, rng.randrange(10**6)))
        try:
            os.close(os.open(made, os.O_CREAT | os.O_EXCL | os.O_WRONLY))
            moved = os.path.join(folder, "Insert_%d_notes_%d.txt" % (m, rng.randrange(10**6)))
            if not os.path.exists(moved):
                os.rename(made, moved)
                made = moved
            os.unlink(made)
        except OSError:
            pass
""")

# Reads back the centre pixel of each frame of the renders named.
READER = textwrap.dedent("""
    import json, sys
    import plinx._init
    import plinx.project as p
    renders = json.loads(sys.stdin.read())
    job = json.loads(sys.argv[1])
    colours = []
    for first in renders:
        try:
            project = p.Project(p.Clip(first, "read"))
            clip = project.clips["read"]
            frames = []
            for frame in range(job["frames"]):
                image = clip.image(frame)
                if image is None:
                    frames.append(None)
                    continue
                pixels = bytes(image.pixels())
                channels = len(pixels) // (image.width * image.height)
                at = (job["centre"][1] * image.width + job["centre"][0]) * channels
                frames.append(list(pixels[at:at + 3]))
            colours.append(frames)
        except Exception as error:  # noqa: BLE001
            colours.append("%s: %s" % (type(error).__name__, error))
    print(json.dumps(colours))
""")


def python_env(package_path, home, extra=None):
    env = dict(os.environ)
    env["PYTHONPATH"] = package_path
    env["HOME"] = home
    env.setdefault("QT_QPA_PLATFORM", "offscreen")
    env.update(extra or {})
    return env


def file_prefix(name):
    return "".join(c if c.isalnum() and c.isascii() or c in "-_" else "_" for c in name) + "_"


def run(scratch, processes, renders, threads=1, default_folder=False, disturb=False, package_path=None,
        extra_env=None, pause=0.0, timeout=120, out=None, also_through=None):
    """Runs `processes` renderer processes of `threads` threads each, every
    thread `renders` renders, into one folder at once (`out`, else one in
    `scratch`; every other process through `also_through`, the same folder
    by another path; each render's progress slot taking `pause` seconds when it
    starts); returns what was made:
    {"renders": [{"who", "name", "folder"} or {"who", "error"}], "folder": the folder}."""
    package_path = package_path or os.environ.get("PYTHONPATH", "")
    home = os.path.join(scratch, "home")
    os.makedirs(home, exist_ok=True)
    env = python_env(package_path, home, extra_env)
    plate = write_plate(os.path.join(scratch, "plate"))
    out = "" if default_folder else out or os.path.join(scratch, "out")
    go, stop = os.path.join(scratch, "go"), os.path.join(scratch, "stop")
    children = []
    for index in range(processes):
        through = also_through if also_through and index % 2 else out
        job = {"plate": plate, "out": through, "renders": renders, "frames": FRAMES, "shape": SHAPE,
                "first": index * threads, "colours": [colour_of(index * threads + t) for t in range(threads)],
                "ready": os.path.join(scratch, "ready.%d" % index), "go": go, "pause": pause}
        children.append(subprocess.Popen([sys.executable, "-c", RENDERER, json.dumps(job)], env=env,
                                         stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
    disturber = None
    try:
        deadline = time.monotonic() + timeout
        while not all(os.path.exists(os.path.join(scratch, "ready.%d" % i)) for i in range(processes)):
            if any(child.poll() is not None for child in children) or time.monotonic() > deadline:
                break
            time.sleep(0.005)
        folder = out or os.path.join(home, "Documents", "Plinx", "Output-v5")
        if disturb:
            disturber = subprocess.Popen([sys.executable, "-c", DISTURBER, folder, stop,
                                          str(processes * threads * renders + 8)])
        open(go, "w").close()
        made = []
        for child in children:
            stdout, stderr = child.communicate(timeout=max(1.0, deadline - time.monotonic()))
            lines = stdout.strip().splitlines()
            if child.returncode != 0 or not lines:
                raise RuntimeError("a renderer failed (%s): %s" % (child.returncode, stderr[-2000:]))
            made += json.loads(lines[-1])
    finally:
        open(stop, "w").close()
        if disturber:
            disturber.wait(timeout=30)
        for child in children:
            if child.poll() is None:
                child.kill()
                child.wait()
    return {"renders": made, "folder": folder, "package_path": package_path, "env": env}


def read_back(result):
    """The centre colour of each frame of each render that returned, in order
    (a text for a render that cannot be read)."""
    renders = [r for r in result["renders"] if "name" in r]
    firsts = [os.path.join(r["folder"], file_prefix(r["name"]) + "0000.TIF") for r in renders]
    job = {"frames": FRAMES, "centre": CENTRE}
    reader = subprocess.run([sys.executable, "-c", READER, json.dumps(job)], input=json.dumps(firsts),
                            env=result["env"], capture_output=True, text=True, timeout=120)
    if reader.returncode != 0:
        raise RuntimeError("the reader failed: %s" % reader.stderr[-2000:])
    return renders, json.loads(reader.stdout.strip().splitlines()[-1])


def leftovers(result):
    """What the folder holds besides the frames of the renders that returned
    (a marker, a temporary, a frame of a render that failed). A FUSE file
    system's own hidden names for files removed while open, which it removes
    once they are closed, are not counted."""
    frames = {file_prefix(r["name"]) + "%04d.TIF" % frame for r in result["renders"] if "name" in r
              for frame in range(FRAMES)}
    return sorted(name for name in set(os.listdir(result["folder"])) - frames if not name.startswith(".fuse_hidden"))


def judge(result):
    """{"renders", "failed", "collisions", "wrong frames", "details"}: the renders
    that returned, those that raised, the renders that took a name another
    render had too, and the frames that do not read back as their render wrote them."""
    renders, colours = read_back(result)
    names = collections.Counter((r["folder"], r["name"]) for r in renders)
    collisions = sum(count - 1 for count in names.values())
    wrong, details = 0, []
    for render, frames in zip(renders, colours):
        expected = list(colour_of(render["who"]))
        if isinstance(frames, str):
            wrong += FRAMES
            details.append("%s: %s" % (render["name"], frames))
            continue
        for frame, colour in enumerate(frames):
            if colour is None or any(abs(a - b) > 12 for a, b in zip(colour, expected)):
                wrong += 1
                details.append("%s frame %d: %s, not %s" % (render["name"], frame, colour, expected))
    failed = [r for r in result["renders"] if "error" in r]
    details += ["render %d raised %s" % (r["who"], r["error"]) for r in failed]
    left = leftovers(result)
    details += ["left in the folder: %s" % name for name in left]
    return {"renders": len(renders), "failed": len(failed), "collisions": collisions, "wrong frames": wrong,
            "leftovers": len(left), "details": details}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--processes", type=int, default=8)
    parser.add_argument("--renders", type=int, default=5)
    parser.add_argument("--threads", type=int, default=1)
    parser.add_argument("--runs", type=int, default=1)
    parser.add_argument("--default-folder", action="store_true")
    parser.add_argument("--disturb", action="store_true")
    parser.add_argument("--pause", type=float, default=0.0, help="seconds each render's progress slot takes")
    args = parser.parse_args()
    totals = collections.Counter()
    for _ in range(args.runs):
        with tempfile.TemporaryDirectory(prefix="plinx-shared-") as scratch:
            result = run(scratch, args.processes, args.renders, args.threads, args.default_folder, args.disturb,
                         pause=args.pause)
            verdict = judge(result)
            for key in ("renders", "failed", "collisions", "wrong frames", "leftovers"):
                totals[key] += verdict[key]
            for line in verdict["details"][:5]:
                print("  " + line)
    print("%d processes x %d threads x %d renders, %d runs: %d renders returned, %d raised, %d name collisions, "
          "%d frames that do not read back as written, %d entries left besides the frames"
          % (args.processes, args.threads, args.renders, args.runs, totals["renders"], totals["failed"],
             totals["collisions"], totals["wrong frames"], totals["leftovers"]))


if __name__ == "__main__":
    random.seed()
    main()
