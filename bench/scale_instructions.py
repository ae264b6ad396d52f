"""Instructions per item of the layer operations of scale.py, at N and 10N,
counted by callgrind: where a time ratio of scale.py is above its goal, this
tells whether the operation does more work per item in a larger project or
does the same work more slowly (the caches). Each phase's count is the
difference between two runs of the measure, one ended after the phase and
one before it; a run under callgrind takes a minute or two.

Not part of `make bench`: run it as
    PYTHONPATH=build/python python3 bench/scale_instructions.py [layers|groups ...]"""
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from scale import GROUP_SIZE, LAYER_PHASES, PER_CALL, SIZES  # noqa: E402


def instructions(kind, count, last):
    """Instructions of a run of the measure ended after phase `last`."""
    with tempfile.TemporaryDirectory(prefix="plinx-instructions-") as scratch:
        counts = os.path.join(scratch, "callgrind.out")
        os.makedirs(os.path.join(scratch, "measure"))
        subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=" + counts, sys.executable,
                        os.path.join(HERE, "scale.py"), "--measure", kind, str(count), os.path.join(scratch, "measure")],
                       env=dict(os.environ, SCALE_LAST=last, PYTHONHASHSEED="0", QT_QPA_PLATFORM="offscreen"),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        with open(counts) as out:
            for line in out:
                if line.startswith(("summary:", "totals:")):
                    return int(line.split()[1])
    raise RuntimeError("callgrind wrote no total")


def main(kinds):
    print("Instructions per item (per call for rename and move point), N and 10N (callgrind)")
    for kind in kinds:
        small = SIZES[kind][0]
        per_item = {}
        for count in (small, small * 10):
            totals = [instructions(kind, count, phase) for phase in LAYER_PHASES]
            for phase, before, after in zip(LAYER_PHASES[1:], totals, totals[1:]):
                items = PER_CALL + 1 if phase in ("rename", "move point") else count
                per_item[(phase, count)] = (after - before) / items
        for phase in LAYER_PHASES[1:]:
            at_n, at_10n = per_item[(phase, small)], per_item[(phase, small * 10)]
            print("  %-7s %-11s N=%-6d %9.0f  10N %9.0f  ratio %.2f" % (kind, phase, small, at_n, at_10n, at_10n / at_n))
    print("  (groups of %d; remove includes saving the project)" % GROUP_SIZE)


if __name__ == "__main__":
    main(sys.argv[1:] or ["layers", "groups"])
