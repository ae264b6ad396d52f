"""What an everyday operation costs per item at production sizes.

Each operation is timed at N and at 10N items in fresh processes, a process
per size in every round, taken in turn; the figure printed is the ratio of
the per-item (or per-call) cost at 10N to that at N, which stays near 1 for
an operation whose cost per item does not grow with the project (goal: at
most 1.3; for the layer figures, at most 1.3 over their baseline's).

- Layers, flat and in groups of 10, at 1,000 and 10,000: add N layers, undo
  the N adds, redo them, remove the N layers; rename one layer and move one
  point of a layer in a project of N layers (per call). Their baseline, the
  footprint: plain Python objects of a layer's size, made and dropped as the
  layers are. It does the same work per item at both sizes, so its ratio is
  the machine's alone: 10,000 layers (80 MB) reach memory that 1,000 do not,
  beyond the caches. Each layer figure is also shown over the footprint's.
- Reopen a project of N layers, per layer; and the reopen of 10,000 layers
  against json.load of the same file (goal: at most 20).
- Clips at 1,000 and 10,000: add N clips; reopen a project of N clips.
- Sequences at 3,000 and 30,000 frames: read every frame once; track a layer
  over every frame.
- A render next to 300 and 3,000 earlier renders in the output folder: the
  first, which reads the folder once and so grows with it (no goal), and the
  renders after it, which follow the folder's changes.
- The typical script's loop (open a project over footage, add a layer with
  a contour, keyframe, track, render, export, save, let everything go): the
  resident memory it keeps per iteration after a warm-up (goal: under
  0.5 KB).

Every measuring process runs on one CPU, the same for both sizes.
SCALE_ROUNDS sets the rounds (3 by default; the layer measures, which take
seconds, run at least 5); SCALE_ONLY runs some of the measures, names
separated by commas."""
import gc
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from figures import median, ratio, resident_mib, spread  # noqa: E402

ROUNDS = int(os.environ.get("SCALE_ROUNDS", "3"))
# The layer measures take seconds and move most from run to run: more rounds.
QUICK_MEASURES = ("layers", "groups", "footprint")
QUICK_ROUNDS = max(ROUNDS, 5)
GROUP_SIZE = 10
PER_CALL = 3000  # calls timed of an operation measured per call
LOOP_WARMUP = int(os.environ.get("SCALE_LOOP_WARMUP", "100"))
LOOP_MEASURED = int(os.environ.get("SCALE_LOOP_MEASURED", "200"))


# ---- what runs in the measuring processes ---------------------------------------------

def write_footage(folder, name, frames, size=(16, 12)):
    """A PNG sequence of `frames` frames (links to a few distinct files); its first file."""
    from PySide2 import QtGui
    os.makedirs(folder, exist_ok=True)
    distinct = []
    for index in range(min(frames, 4)):
        path = os.path.join(folder, "%s.%05d.png" % (name, index + 1))
        image = QtGui.QImage(size[0], size[1], QtGui.QImage.Format_RGB32)
        image.fill(QtGui.QColor(20 + 40 * index, 30, 60))
        painter = QtGui.QPainter(image)
        painter.fillRect(2 + index, 3, 6, 5, QtGui.QColor(240, 200, 40))
        painter.end()
        image.save(path)
        distinct.append(path)
    for index in range(len(distinct), frames):
        os.link(distinct[index % len(distinct)], os.path.join(folder, "%s.%05d.png" % (name, index + 1)))
    return os.path.join(folder, "%s.00001.png" % name)


def square(x=2.0, y=2.0, side=6.0):
    import plinx.project as project
    return [project.XControlPointData(x=x, y=y), project.XControlPointData(x=x + side, y=y),
            project.XControlPointData(x=x + side, y=y + side), project.XControlPointData(x=x, y=y + side)]


def timed(action, count):
    """Seconds per item of `action(i)` for i in range(count)."""
    start = time.perf_counter()
    for index in range(count):
        action(index)
    return (time.perf_counter() - start) / count


def per_call(action, calls=PER_CALL):
    action(0)
    return timed(action, calls)


# The phases of measure_layers in order; SCALE_LAST ends the measure after
# one of them ("setup": before the first), so that scale_instructions.py can
# count each phase's instructions as the difference of two runs.
LAYER_PHASES = ("setup", "add", "undo", "redo", "rename", "move point", "remove")
def measure_layers(scratch, count, grouped):
    import plinx.project as project
    last = os.environ.get("SCALE_LAST")
    made = project.Project(project.Clip(write_footage(os.path.join(scratch, "plate"), "plate", 4), "plate"))
    plate = made.clips["plate"]
    history = made.undo_group()
    figures = {}
    layers = []

    def add(index):
        layers.append(made.add_layer(plate, "layer %d" % index))

    def add_group(index):
        # a group of layers made as one step
        with made.undo_group():
            for offset in range(GROUP_SIZE):
                add(index * GROUP_SIZE + offset)
            made.add_group("group %d" % index, layers[-GROUP_SIZE:])

    def ended(phase):
        return phase == last

    steps = count // GROUP_SIZE if grouped else count
    if ended("setup"):
        return figures
    figures["add"] = timed(add_group if grouped else add, steps) * steps / count
    if ended("add"):
        return figures
    figures["undo"] = timed(lambda _: history.undo(), steps) * steps / count
    assert not made.layers
    if ended("undo"):
        return figures
    figures["redo"] = timed(lambda _: history.redo(), steps) * steps / count
    layers = list(made.layers)
    assert len(layers) == count
    shape = layers[0].add_xspline_contour(0.0, square())
    point = shape.control_point(1)
    target = layers[count // 2]
    if ended("redo"):
        return figures
    figures["rename"] = per_call(lambda index: setattr(target, "name", "renamed %d" % index))
    if ended("rename"):
        return figures
    figures["move point"] = per_call(
        lambda index: point.set_point_data(0.0, project.XControlPointData(x=8.0 + index % 7, y=2.0)))
    if ended("move point"):
        return figures
    saved = os.path.join(scratch, "layers.plinx")
    made.save_as(saved)
    figures["remove"] = timed(lambda index: layers[index].remove(), count)
    return figures


def measure_footprint(count):
    """The machine's own share, the baseline of the layer measures: plain
    Python objects of a layer's footprint (a 6 KB block and a dozen small
    ones, 8 KB in all, as a layer takes with its undo step), kept in a table by
    name, made and dropped, as add and undo do; then made again and dropped
    again, timed, as redo and removal do. Making one writes all of its memory
    and dropping one reads it all, as a layer's record for undo is written
    from all of its parameters. Nothing here does more work per item
    at 10N: what grows is the cost of reaching memory that no longer fits the
    caches."""
    class Item:
        __slots__ = ("block", "parts", "name")

    def make(index):
        item = Item()
        item.block = bytearray(6000)
        item.parts = [bytearray(80 + 10 * part) for part in range(12)]
        item.name = "layer %d" % index
        return item

    items = {}

    def add(index):
        item = make(index)
        items[item.name] = item

    def drop(index):
        # read as a removal reads a layer to keep it for undo, then freed
        item = items.pop("layer %d" % index)
        item.block.find(1)
        for part in item.parts:
            part.find(1)

    timed(add, count)
    timed(drop, count)
    return {"make": timed(add, count), "drop": timed(drop, count)}


def measure_reopen(path, count):
    """Seconds per layer or clip of opening the project, and of json.load of its file."""
    import plinx.project as project
    start = time.perf_counter()
    opened = project.Project(path)
    seconds = time.perf_counter() - start
    with open(path) as saved:
        start = time.perf_counter()
        json.load(saved)
        loading = time.perf_counter() - start
    del opened
    return {"reopen": seconds / count, "json.load": loading / count}


def measure_clips(scratch, count):
    import plinx.project as project
    first = write_footage(os.path.join(scratch, "plate"), "plate", 4)
    made = project.Project(project.Clip(first, "plate"))
    figures = {"add": timed(lambda index: made.add_clip(project.Clip(first, "c%d" % index), "c%d" % index), count)}
    made.save_as(os.path.join(scratch, "clips.plinx"))
    return figures


def measure_sequence(scratch, count):
    import plinx.project as project
    first = write_footage(os.path.join(scratch, "long"), "long", count)
    made = project.Project(project.Clip(first, "long"))
    clip = made.clips["long"]
    figures = {"read": timed(lambda index: clip.image(index), count)}
    return figures


def measure_track(scratch, count):
    import plinx.project as project
    first = write_footage(os.path.join(scratch, "long"), "long", count)
    made = project.Project(project.Clip(first, "long"))
    layer = made.add_layer(made.clips["long"], "tracked")
    layer.add_xspline_contour(0.0, square(1.0, 1.0, 10.0))
    start = time.perf_counter()
    made.track_layers(0, count - 1, [layer])
    return {"track": (time.perf_counter() - start) / count}


def measure_render(scratch, count):
    """Seconds of a render whose output folder holds `count` earlier renders
    (four frame files each, as a render of this project writes)."""
    import plinx.project as project
    made = project.Project(project.Clip(write_footage(os.path.join(scratch, "plate"), "plate", 4), "plate"))
    out = os.path.join(scratch, "renders")
    os.makedirs(out)
    for number in range(1, count + 1):
        for frame in range(4):
            open(os.path.join(out, "Insert_%d_%04d.tif" % (number, frame)), "wb").close()
    made.set_output_dir(out)
    layer = made.add_layer(made.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, square())
    # The first render reads the folder once; later ones follow its changes.
    start = time.perf_counter()
    made.render(project.RenderInsertOperation(), 0, 0, [layer])
    first = time.perf_counter() - start
    renders = 5
    start = time.perf_counter()
    for _ in range(renders):
        made.render(project.RenderInsertOperation(), 0, 0, [layer])
    return {"first": first, "later": (time.perf_counter() - start) / renders}


def loop_once(scratch, first, index):
    import plinx.project as project
    made = project.Project(project.Clip(first, "plate"))
    made.set_output_dir(os.path.join(scratch, "renders"))
    layer = made.add_layer(made.clips["plate"], "patch")
    shape = layer.add_xspline_contour(0.0, square())
    shape.control_point(0).set_point_data(2.0, project.XControlPointData(x=3.0, y=2.5))
    made.track_layers(0, 3, [layer])
    made.render(project.RenderInsertOperation(), 0, 1, [layer])
    made.clips["plate"].export(None, os.path.join(scratch, "export"), ".png", "plate_", "", 0, 1, index_width=4)
    made.save_as(os.path.join(scratch, "loop.plinx"))
    del made, layer, shape
    if index % 10 == 9:  # the renders of earlier iterations are not this loop's memory
        shutil.rmtree(os.path.join(scratch, "renders"), ignore_errors=True)


def measure_loop(scratch):
    first = write_footage(os.path.join(scratch, "plate"), "plate", 4, (64, 48))
    for index in range(LOOP_WARMUP):
        loop_once(scratch, first, index)
    gc.collect()
    before = resident_mib()
    for index in range(LOOP_MEASURED):
        loop_once(scratch, first, index)
    gc.collect()
    return {"growth": (resident_mib() - before) * 1024 / LOOP_MEASURED}


def run_measure(name, count, scratch):
    import plinx._init  # noqa: F401 (starts the core)
    if name in ("layers", "groups"):
        return measure_layers(scratch, count, name == "groups")
    if name == "footprint":
        return measure_footprint(count)
    if name in ("reopen layers", "reopen clips"):
        return measure_reopen(os.path.join(scratch, "layers.plinx" if name == "reopen layers" else "clips.plinx"),
                              count)
    if name == "clips":
        return measure_clips(scratch, count)
    if name == "sequence":
        return measure_sequence(scratch, count)
    if name == "track":
        return measure_track(scratch, count)
    if name == "render":
        return measure_render(scratch, count)
    if name == "loop":
        return measure_loop(scratch)
    raise ValueError(name)


# ---- the report -------------------------------------------------------------------------

# Every measuring process runs on the same CPU, so that the sizes compared
# meet the same caches rather than whichever CPU the scheduler picked.
MEASURING_CPU = max(os.sched_getaffinity(0))


def in_process(name, count, scratch):
    """{figure: seconds} of a measure run in a fresh process."""
    result = subprocess.run([sys.executable, os.path.abspath(__file__), "--measure", name, str(count), scratch],
                            stdout=subprocess.PIPE, check=True, timeout=1800,
                            preexec_fn=lambda: os.sched_setaffinity(0, {MEASURING_CPU}))
    return json.loads(result.stdout.decode().splitlines()[-1])


# The footprint's figure that each layer figure meets the same memory as.
FOOTPRINT_FIGURE = {"add": "make", "redo": "make", "undo": "drop", "remove": "drop"}

# measure: (N, the measure that writes its input, or None)
SIZES = {
    "layers": (1000, None),
    "groups": (1000, None),
    "footprint": (1000, None),
    "reopen layers": (1000, "layers"),
    "clips": (1000, None),
    "reopen clips": (1000, "clips"),
    "sequence": (3000, None),
    "track": (3000, None),
    "render": (300, None),
}


def main():
    only = [name for name in os.environ.get("SCALE_ONLY", "").split(",") if name]
    if {"layers", "groups"} & set(only):
        only.append("footprint")  # their baseline
    chosen = [name for name in list(SIZES) + ["loop"] if not only or name in only]
    print("Production scale: the cost per item at 10N over that at N, fresh processes on one CPU, %d rounds "
          "(layers and groups %d; goal: at most 1.3, and for the layer figures, which reach beyond the caches "
          "at 10N, at most 1.3 over the footprint's)" % (ROUNDS, QUICK_ROUNDS))
    figures = {}  # (measure, count) -> {figure: [seconds in each round]}
    with tempfile.TemporaryDirectory(prefix="plinx-scale-") as scratch:
        for round_number in range(QUICK_ROUNDS):
            for name in chosen:
                if name == "loop" or (round_number >= ROUNDS and name not in QUICK_MEASURES):
                    continue
                small, writer = SIZES[name]
                for count in (small, small * 10):
                    folder = os.path.join(scratch, "%s-%d" % (writer or name, count))
                    if writer is None:
                        shutil.rmtree(folder, ignore_errors=True)
                        os.makedirs(folder)
                    for figure, value in in_process(name, count, folder).items():
                        figures.setdefault((name, count), {}).setdefault(figure, []).append(value)
        for name in chosen:
            if name == "loop":
                continue
            small = SIZES[name][0]
            for figure in figures[(name, small)]:
                if figure == "json.load":
                    continue
                at_n, at_10n = figures[(name, small)][figure], figures[(name, small * 10)][figure]
                line = "  %-14s %-11s N=%-6d %9s us  10N %9s us  ratio %s" % (
                    name, figure, small, spread([v * 1e6 for v in at_n], 1), spread([v * 1e6 for v in at_10n], 1),
                    ratio(at_10n, at_n))
                if (name, figure) == ("render", "first"):
                    line += " (it reads the folder: no goal)"
                if name in ("layers", "groups") and figure in FOOTPRINT_FIGURE:
                    machine = figures[("footprint", small * 10)][FOOTPRINT_FIGURE[figure]], \
                        figures[("footprint", small)][FOOTPRINT_FIGURE[figure]]
                    line += "; over the footprint's %s" % ratio(
                        [large / little for large, little in zip(at_10n, at_n)],
                        [large / little for large, little in zip(*machine)])
                print(line)
        if "reopen layers" in chosen:
            large = figures[("reopen layers", 10000)]
            print("  reopen of 10,000 layers over json.load of the same file: %s (goal: at most 20)"
                  % ratio(large["reopen"], large["json.load"], 1))
        if "loop" in chosen:
            folder = os.path.join(scratch, "loop")
            os.makedirs(folder)
            growth = in_process("loop", 0, folder)["growth"]
            print("  typical loop: %.2f KB resident kept per iteration over %d iterations after %d "
                  "(goal: under 0.5)" % (growth, LOOP_MEASURED, LOOP_WARMUP))


if __name__ == "__main__":
    if len(sys.argv) == 5 and sys.argv[1] == "--measure":
        print(json.dumps(run_measure(sys.argv[2], int(sys.argv[3]), sys.argv[4])))
    else:
        main()
