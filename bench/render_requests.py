"""What a render costs its output folder's file system, in requests a frame
(counted from system calls under strace: a network or FUSE file system
answers each with a request), beside OpenImageIO writing the same frames
(same pixels, format and names) and `cp` copying them, in the same run: on
the local disk, and on a folder over sshfs (FUSE, where a file is known by
its contents) where this machine can mount one. Goal: at most 1.5 times
OpenImageIO's requests, and no frame read back whole (bytes read a frame far
below the bytes written)."""
import os
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests", "python"))

import folder_requests  # noqa: E402
import mounts  # noqa: E402
import render_requests  # noqa: E402

FRAMES = 40
GOAL = 1.5


def report(where, figures):
    render, oiio, cp = figures["render"], figures["oiio"], figures["cp"]
    print("render of %d frames, %s: %.1f requests a frame; OpenImageIO %.1f, cp %.1f: %.2fx OpenImageIO's "
          "(goal at most %.1fx), %.2fx cp's" % (
              FRAMES, where, render["requests"], oiio["requests"], cp["requests"],
              render["requests"] / oiio["requests"], GOAL, render["requests"] / cp["requests"]))
    for name, counted in (("render", render), ("OpenImageIO", oiio), ("cp", cp)):
        print("  %-12s %s" % (name, counted.line()))
    if render["requests"] > GOAL * oiio["requests"]:
        print("  REGRESSION: past the goal")


def main():
    reason = folder_requests.unavailable_reason()
    if reason:
        print("render requests: not measured: %s" % reason)
        return
    # The children run in a folder of their own: the package by its full path.
    package = os.pathsep.join(os.path.abspath(p) for p in os.environ.get("PYTHONPATH", "").split(os.pathsep) if p)
    env = dict(os.environ, PYTHONPATH=package)
    with tempfile.TemporaryDirectory(prefix="plinx-bench-") as scratch:
        local = os.path.join(scratch, "local")
        os.makedirs(local)
        env["HOME"] = scratch
        report("local disk", render_requests.compare(local, FRAMES, env, os.path.join(scratch, "kept-local")))
        root = mounts.start_run()
        try:
            try:
                point = mounts.mounted("sshfs")
            except mounts.Unavailable as why:
                print("render requests over sshfs: not measured: %s" % why)
                return
            with mounts.fresh_folder(point, "render-requests") as folder:
                report("sshfs", render_requests.compare(folder, FRAMES, env, os.path.join(scratch, "kept-sshfs")))
        finally:
            mounts.end_run(root)


if __name__ == "__main__":
    main()
