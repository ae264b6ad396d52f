"""Opens every EXR file under the folders given as a script would: a Clip
made from the file, its frames read through the API, each file in a child
process of its own under a timeout and a memory limit. Prints one line a
file: what happened, the child's peak memory, and how the frame compares
with OpenImageIO's reading of the same file.

    PYTHONPATH=build/python /usr/bin/python3 tools/exr_corpus.py FOLDER...

Files are found by their first four bytes (OpenEXR's magic number), so
damaged files without the extension are tried too."""
import json
import os
import resource
import subprocess
import sys
import textwrap

MAGIC = b"\x76\x2f\x31\x01"
TIMEOUT = 120
MEMORY = int(os.environ.get("EXR_CORPUS_MEMORY_MB", 4096)) << 20
RGBA_READER = os.path.join(os.environ.get("PLINX_BUILD_DIR", "build"), "tests", "footage", "exr_rgba")

CHILD = textwrap.dedent(r"""
    import json, resource, sys, warnings
    import numpy
    import plinx._init
    import plinx.project as p
    path = sys.argv[1]
    out = {}
    try:
        clip = p.Clip(path, "plate", True)
        project = p.Project(clip)
        views = [p.ViewInfo("left", "L", (1, 0, 0)), p.ViewInfo("right", "R", (0, 1, 0))]
        project.views = views
        clip = project.clips["plate"]
        clip.color_parameters.conversion = p.FloatConversion
        out["size"] = list(clip.frame_size)
        frames = {}
        for index in (0, 1):
            with warnings.catch_warnings(record=True) as caught:
                warnings.simplefilter("always")
                image = clip.image(0, p.View(index))
            if image is None:
                frames[index] = None
                out["warnings"] = [str(w.message) for w in caught]
                continue
            pixels = numpy.frombuffer(image.pixels(), "f").reshape(image.height, image.width, -1)
            numpy.save("%s.%d.npy" % (sys.argv[2], index), pixels)
            frames[index] = [image.width, image.height, pixels.shape[2]]
        out["frames"] = frames
    except BaseException as error:
        out["error"] = "%s: %s" % (type(error).__name__, error)
    out["peak_mb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss // 1024
    print(json.dumps(out))
""")


def exr_files(folders):
    for folder in folders:
        for root, _, names in os.walk(folder):
            for name in sorted(names):
                path = os.path.join(root, name)
                try:
                    with open(path, "rb") as f:
                        if f.read(4) == MAGIC:
                            yield path
                except OSError:
                    pass


def limit():
    resource.setrlimit(resource.RLIMIT_AS, (MEMORY, MEMORY))


def file_views(image):
    """The file's views, default first, and whether they are parts."""
    spec = image.spec()
    views = list(spec.getattribute("multiView") or ())
    parts = []
    n = 0
    while image.seek_subimage(n, 0):
        view = image.spec().getattribute("view")
        if view and view not in parts:
            parts.append(view)
        n += 1
    image.seek_subimage(0, 0)
    return (views or parts), bool(parts)


def oiio_frame(path, wanted_view):
    """OpenImageIO's reading of the display window of the file's view whose
    name matches `wanted_view` (else its default view): R G B (A) or Y."""
    import numpy
    import OpenImageIO as oiio
    image = oiio.ImageInput.open(path)
    if not image:
        oiio.geterror()
        return None
    views, in_parts = file_views(image)
    view = next((v for v in views if v.lower() in wanted_view), views[0] if views else None)
    part, prefix = 0, ""
    if in_parts:
        n = 0
        while image.seek_subimage(n, 0):
            spec = image.spec()
            if spec.getattribute("view") == view and ("R" in spec.channelnames or "Y" in spec.channelnames):
                part = n
                break
            n += 1
    elif view and view != views[0]:
        prefix = view + "."
    image.seek_subimage(part, 0)
    spec = image.spec()
    names = list(spec.channelnames)
    wanted = [prefix + n for n in ("R", "G", "B") if prefix + n in names]
    wanted = wanted if len(wanted) == 3 else [prefix + n for n in ("Y",) if prefix + n in names]
    if not wanted:
        return None
    if prefix + "A" in names:
        wanted.append(prefix + "A")
    data = image.read_image(part, 0, 0, spec.nchannels, "float")
    image.close()
    if data is None:
        return None
    frame = numpy.zeros((spec.full_height, spec.full_width, len(wanted)), numpy.float32)
    for y in range(spec.height):
        fy = spec.y + y - spec.full_y
        if not 0 <= fy < spec.full_height:
            continue
        for_x = numpy.arange(spec.width) + spec.x - spec.full_x
        keep = (for_x >= 0) & (for_x < spec.full_width)
        frame[fy, for_x[keep]] = data[y][keep][:, [names.index(n) for n in wanted]]
    return frame


def rgba_frame(path):
    """OpenEXR's RGBA interface's reading (tests/footage/exr_rgba)."""
    import numpy
    raw = "/tmp/exr_corpus_rgba.raw"
    done = subprocess.run([RGBA_READER, "read", path, raw], capture_output=True, text=True)
    if done.returncode != 0:
        return None
    width, height, channels = map(int, done.stdout.split())
    return numpy.fromfile(raw, numpy.float32).reshape(height, width, channels)


def compare(mine, theirs, who):
    import numpy
    if theirs is None:
        return who + ": none"
    if theirs.shape != mine.shape:
        return "%s shape %s vs %s" % (who, theirs.shape, mine.shape)
    if numpy.array_equal(numpy.nan_to_num(theirs), numpy.nan_to_num(mine)):
        return who + ": same"
    return "%s: differs %g" % (who, numpy.nanmax(abs(theirs - mine)))


def main():
    import numpy
    import tempfile
    scratch = "/tmp/exr_corpus_frame"
    folder = tempfile.mkdtemp(prefix="exr-corpus-")
    for path in exr_files(sys.argv[1:]):
        # A file of its own, not a frame of its folder's sequence.
        alone = os.path.join(folder, "plate.exr")
        if os.path.lexists(alone):
            os.remove(alone)
        os.symlink(os.path.abspath(path), alone)
        try:
            done = subprocess.run(["/usr/bin/python3", "-c", CHILD, alone, scratch], capture_output=True,
                                  text=True, timeout=TIMEOUT, preexec_fn=limit)
            lines = done.stdout.strip().splitlines()
            result = json.loads(lines[-1]) if done.returncode == 0 and lines else {
                "death": done.returncode, "stderr": done.stderr[-300:]}
        except subprocess.TimeoutExpired:
            result = {"hang": TIMEOUT}
        comparisons = []
        for index, names in (("0", ("left", "l")), ("1", ("right", "r"))):
            if result.get("frames", {}).get(index):
                mine = numpy.load("%s.%s.npy" % (scratch, index))
                theirs = oiio_frame(path, names)
                comparisons.append(index + " " + (compare(mine, theirs, "oiio") if theirs is not None
                                                  else compare(mine, rgba_frame(path), "rgba")))
        print(os.path.relpath(path), json.dumps(result), "; ".join(comparisons), flush=True)


if __name__ == "__main__":
    main()
