"""Point edits at production sizes: the cost of one edit at N and at 10N, as
the ratio of the two (a linear operation's cost per item does not grow with
N), and the memory that each move of a point keeps for undo. Each size runs
in a fresh process, in turn with the other, round after round (figures.py
tells how the rounds are reported)."""
import ctypes
import json
import os
import subprocess
import sys
import tempfile
import time

from figures import in_rounds, median, ratio

ROUNDS = 5
MOVES = 30000  # moves timed at each size, so that both sizes weigh the same


class MallInfo2(ctypes.Structure):
    _fields_ = [(name, ctypes.c_size_t) for name in
                ("arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks", "uordblks", "fordblks",
                 "keepcost")]


def heap_bytes():
    """Bytes the C heap holds for the process's objects."""
    libc = ctypes.CDLL("libc.so.6")
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


def scene(folder):
    import plinx._init  # noqa: F401 (starts the core)
    import plinx.project as p
    from PySide2 import QtGui
    image = QtGui.QImage(40, 30, QtGui.QImage.Format_RGB32)
    image.fill(QtGui.QColor(40, 90, 160))
    path = os.path.join(folder, "shot.0001.png")
    assert image.save(path)
    project = p.Project(p.Clip(path, "shot"))
    return p, project, project.add_layer(project.clips["shot"], "A")


def moves_at_frames(n, folder):
    """Points each moved at n successive frames (as many points as make
    MOVES moves): seconds a move, heap bytes kept a move."""
    p, project, layer = scene(folder)
    contour = layer.add_xspline_contour(0.0, [p.XControlPointData(x=0.0, y=float(i)) for i in range(MOVES // n)])
    points = contour.control_points
    data = [p.XControlPointData(x=float(frame), y=float(frame)) for frame in range(n)]
    before = heap_bytes()
    started = time.perf_counter()
    for point in points:
        for frame in range(n):
            point.set_point_data(float(frame), data[frame])
    elapsed = time.perf_counter() - started
    kept = heap_bytes() - before
    point = points[-1]
    assert point.get_point_data(float(n - 1)).x == n - 1
    project.undo_group().undo()
    assert point.get_point_data(float(n - 1)).x == n - 2
    return {"cost": elapsed / (n * len(points)), "kept": kept / (n * len(points))}


def moves_in_contour(n, folder):
    """Points of an n-point contour moved one at a time: seconds a move."""
    p, project, layer = scene(folder)
    contour = layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(i), y=0.0) for i in range(n)])
    points = [contour.control_point(index) for index in range(n // 3, 2 * n // 3)]
    data = p.XControlPointData(x=1.0, y=2.0)
    started = time.perf_counter()
    for move in range(MOVES):
        points[move % len(points)].set_point_data(0.0, data)
    return {"cost": (time.perf_counter() - started) / MOVES}


CASES = {"point moved at N frames": moves_at_frames, "one point of an N-point contour moved": moves_in_contour}


def measure(case, n):
    """The case's figures at n, in a fresh process."""
    output = subprocess.run([sys.executable, __file__, case, str(n)], check=True, capture_output=True, text=True,
                            env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout
    return json.loads(output.splitlines()[-1])


def main(small, large):
    print(f"edits at production sizes (per item at N={small} and {large}, fresh processes, "
          f"median of {ROUNDS} rounds (range of the rounds' ratios))")
    for case in CASES:
        figures = in_rounds({size: (lambda size=size: measure(case, size)) for size in (small, large)}, ROUNDS)
        costs = {size: [round_["cost"] for round_ in figures[size]] for size in figures}
        print(f"  {case:40} {median(costs[small]) * 1e6:8.1f} us {median(costs[large]) * 1e6:8.1f} us"
              f"   ratio {ratio(costs[large], costs[small])}")
        if "kept" in figures[large][0]:
            kept = median([round_["kept"] for round_ in figures[large]])
            print(f"  {'  memory kept per point move':40} {kept:8.0f} bytes at N={large} (goal under 1024)")
    print("  goal: every ratio at most 1.3")


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] in CASES:
        with tempfile.TemporaryDirectory() as folder:
            print(json.dumps(CASES[sys.argv[1]](int(sys.argv[2]), folder)))
    else:  # the sizes, N and 10N, may be given
        main(*(int(size) for size in sys.argv[1:3] or (3000, 30000)))
