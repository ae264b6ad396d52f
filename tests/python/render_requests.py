"""What rendering frames costs the output folder's file system, in requests
counted from system calls (folder_requests.py), beside the field's own tools
doing the same job in the same run: OpenImageIO writing the same frames (the
same pixels, format and names) and `cp` copying them into a folder of its
own. Used by test_render_requests.py and bench/render_requests.py.

Each figure is per frame: the requests, the files opened, the reads and the
bytes read, the writes and the bytes written, the syncs, the file system
asked about itself (statfs), the names made, moved or removed (links,
renames, unlinks) and the looks at an entry (stat, access)."""
import json
import os
import re
import shutil
import subprocess
import sys
import textwrap

import folder_requests

SIZE = (96, 64)   # the plate's size: a gradient, so that a frame is not a few bytes
# The layers rendered, in order: their shapes and matte colours. A render of
# several draws each over those before it.
LAYERS = [{"shape": [(8, 8), (60, 10), (56, 50), (12, 44)], "colour": (0.9, 0.2, 0.1)}]

# The plate: `frames` PNG frames of a gradient that moves with the frame.
PLATE = textwrap.dedent("""
    import os, sys
    import numpy
    import OpenImageIO as oiio
    folder, frames, width, height = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(folder, exist_ok=True)
    y, x = numpy.mgrid[0:height, 0:width]
    for frame in range(frames):
        pixels = numpy.dstack([(x * 2 + frame) % 256, (y * 3 + frame) % 256, (x + y) % 256]).astype(numpy.uint8)
        out = oiio.ImageOutput.create("plate.png")
        name = os.path.join(folder, "plate.%04d.png" % (frame + 1))
        assert out.open(name, oiio.ImageSpec(width, height, 3, "uint8")) and out.write_image(pixels) and out.close()
""")

# Renders every frame of the plate once into `out`, between the span's look-ups.
RENDERER = textwrap.dedent("""
    import os, sys, json
    import plinx._init
    import plinx.project as p
    plate, out, begin, end, drawn, operation = sys.argv[1:5] + [json.loads(sys.argv[5]), sys.argv[6]]
    project = p.Project(p.Clip(plate, "plate"))
    project.set_output_dir(out)
    layers = []
    for index, each in enumerate(drawn):
        layer = project.add_layer(project.clips["plate"], "patch %d" % index)
        layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in each["shape"]])
        layer.matte_color = tuple(each["colour"])
        layers.append(layer)
    os.makedirs(out, exist_ok=True)
    os.path.exists(begin)
    clip = project.render(getattr(p, operation)(), 0, project.length - 1, layers)
    os.path.exists(end)
    print(clip.name)
""")

# Writes the frames of `source` (read beforehand, outside the span) under the
# same names in `out`, as OpenImageIO writes a TIFF by its ImageOutput.
OIIO_WRITER = textwrap.dedent("""
    import os, sys
    import OpenImageIO as oiio
    source, out, begin, end = sys.argv[1:5]
    frames = []
    for name in sorted(os.listdir(source)):
        image = oiio.ImageBuf(os.path.join(source, name))
        frames.append((name, image.spec(), image.get_pixels(oiio.UINT8)))
    os.makedirs(out, exist_ok=True)
    os.path.exists(begin)
    for name, header, pixels in frames:
        output = oiio.ImageOutput.create(name)
        written = oiio.ImageSpec(header.width, header.height, header.nchannels, "uint8")
        written.attribute("compression", header.get_string_attribute("compression") or "zip")
        assert output.open(os.path.join(out, name), written) and output.write_image(pixels) and output.close()
    os.path.exists(end)
""")


class Figures:
    """A run's requests on its folder, per frame."""

    def __init__(self, requests, frames):
        self.requests = requests
        self.frames = frames
        calls = requests.calls
        self.counts = {
            "requests": requests.total,
            "opens": sum(1 for name, _ in calls if name in ("open", "openat", "openat2", "creat")),
            "reads": sum(1 for name, _ in calls if name in READS),
            "bytes read": sum(returned(line) for name, line in calls if name in READS),
            "writes": sum(1 for name, _ in calls if name in WRITES),
            "bytes written": sum(returned(line) for name, line in calls if name in WRITES),
            "syncs": sum(1 for name, _ in calls if name in ("fsync", "fdatasync", "sync_file_range", "syncfs")),
            "statfs": sum(1 for name, _ in calls if name in ("statfs", "fstatfs")),
            "names": sum(1 for name, _ in calls if name in NAMES),
            "stats": sum(1 for name, _ in calls if name in STATS),
        }

    def __getitem__(self, key):
        """Per frame."""
        return self.counts[key] / self.frames

    def line(self):
        return ", ".join("%s %.1f" % (key, self[key]) for key in self.counts)

    def __repr__(self):
        return "per frame: %s (%r)" % (self.line(), self.requests)


READS = {"read", "pread64", "readv", "preadv", "preadv2"}
WRITES = {"write", "pwrite64", "writev", "pwritev", "pwritev2", "copy_file_range", "sendfile"}
NAMES = {"rename", "renameat", "renameat2", "link", "linkat", "unlink", "unlinkat", "symlink", "symlinkat"}
STATS = {"stat", "lstat", "fstat", "newfstatat", "statx", "access", "faccessat", "faccessat2"}
RETURNED = re.compile(r"\)\s+=\s+(\d+)")


def returned(line):
    """What a call returned (bytes read or written); 0 for a failure or a call
    whose end another thread's call cut off."""
    match = RETURNED.search(line)
    return int(match.group(1)) if match else 0


def write_plate(folder, frames):
    """The plate's first file."""
    subprocess.run([sys.executable, "-c", PLATE, folder, str(frames), str(SIZE[0]), str(SIZE[1])], check=True)
    return os.path.join(folder, "plate.0001.png")


def counted(out, command, env, frames):
    span = folder_requests.Span(out)
    os.makedirs(out, exist_ok=True)
    requests, child = folder_requests.requests_on(out, command(span), env=env, span=span)
    if child.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command(span)[:3], child.stderr[-2000:]))
    return Figures(requests, frames), child.stdout


def render(plate, out, env, frames, layers=LAYERS, operation="RenderInsertOperation"):
    """(Figures, the render's name) of a render of every frame of the plate
    into `out`, of `layers` (LAYERS' form), by the operation of that name."""
    figures, stdout = counted(out, lambda span: [sys.executable, "-c", RENDERER, plate, out, span.begin, span.end,
                                                 json.dumps(layers), operation], env, frames)
    return figures, stdout.strip().splitlines()[-1]


def oiio_write(source, out, env, frames):
    """Figures of OpenImageIO writing the files of `source` under their names in `out`."""
    return counted(out, lambda span: [sys.executable, "-c", OIIO_WRITER, source, out, span.begin, span.end],
                   env, frames)[0]


def cp(source, out, frames):
    """Figures of `cp` copying the files of `source` into `out`."""
    os.makedirs(out, exist_ok=True)
    names = sorted(os.listdir(source))
    requests, child = folder_requests.requests_on(out, ["cp", "--"] + [os.path.join(source, n) for n in names]
                                                  + [out])
    if child.returncode != 0:
        raise RuntimeError("cp failed: %s" % child.stderr[-2000:])
    return Figures(requests, frames)


def compare(folder, frames, env, scratch):
    """Figures of the three writing `frames` frames into fresh folders below
    `folder` ({"render", "oiio", "cp"}), with the render's name ("name") and
    a copy of its frames ("frames"): the plate and that copy are kept in
    `scratch`, off the folder's file system."""
    plate = write_plate(os.path.join(scratch, "plate"), frames)
    rendered, name = render(plate, os.path.join(folder, "render"), env, frames)
    kept = os.path.join(scratch, "frames")
    shutil.copytree(os.path.join(folder, "render"), kept,
                    ignore=lambda _, names: [n for n in names if n.startswith(".")])
    return {"render": rendered, "oiio": oiio_write(kept, os.path.join(folder, "oiio"), env, frames),
            "cp": cp(kept, os.path.join(folder, "cp"), frames), "name": name, "frames": kept}
