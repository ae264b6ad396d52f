"""Cost of calls through the binding frame, as ratios to PySide2's own calls
of the same shape and to a bare C method, measured in this run (figures.py
tells how)."""
import timeit

import numpy
from PySide2 import QtCore

import plinx.project as p
from figures import in_rounds, median, ratio, spread

NUMBER = 200000
ROUNDS = 9


def cost(statement, names):
    """Nanoseconds per call of one timing of the statement."""
    timer = timeit.Timer(statement, globals=names)
    return lambda: timer.timeit(NUMBER) / NUMBER * 1e9


def main():
    names = {"p": p, "QtCore": QtCore, "view": p.View(3), "other": p.View(4), "info": p.StreamInfo(),
             "point": QtCore.QPoint(1, 2), "point2": QtCore.QPoint(3, 4), "size": QtCore.QSize(1, 2),
             "pair": (1, 2), "record": p.XControlPointData(), "pointf": QtCore.QPointF(),
             "single": numpy.float32(2.5)}
    # (what, our statement, PySide2's, the goal for the ratio): a call that
    # gives no warning and meets no interrupt pays nothing for them.
    rows = [
        ("property read", "view.id", "point.x()", 0.8),
        ("property write", "info.start_frame = 5", "size.setWidth(5)", 0.8),
        ("construction", "p.View(1)", "QtCore.QPoint(1, 2)", 1.05),
        ("comparison", "view == other", "point == point2", 0.8),
        # A float where a float goes, and the numbers that PySide2 takes there too.
        ("float write", "record.x = 2.5", "pointf.setX(2.5)", 0.9),
        ("int as float", "record.x = 2", "pointf.setX(2)", 1.2),
        ("numpy as float", "record.x = single", "pointf.setX(single)", 1.3),
    ]
    measures = {"bare": cost("len(pair)", names)}
    for label, ours, theirs, _ in rows:
        measures[label, "frame"] = cost(ours, names)
        measures[label, "PySide2"] = cost(theirs, names)
    figures = in_rounds(measures, ROUNDS)
    bare = figures["bare"]
    print(f"calls (ns per call, median of {ROUNDS} rounds (range); bare C method len(tuple): {spread(bare)} ns)")
    print(f"  {'':16} {'frame':>17} {'PySide2':>17} {'ratio':>19} {'/ bare':>7} {'goal':>6}")
    missed = []
    for label, _, _, goal in rows:
        mine, baseline = figures[label, "frame"], figures[label, "PySide2"]
        if median(mine) / median(baseline) > goal:
            missed.append(label)
        print(f"  {label:16} {spread(mine):>17} {spread(baseline):>17} {ratio(mine, baseline):>19} "
              f"{median(mine) / median(bare):7.1f} {goal:6.2f}")
    print("  goals missed: " + ", ".join(missed) if missed else "  every goal met")


if __name__ == "__main__":
    main()
