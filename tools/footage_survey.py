"""Opens every file of some folders as a script opens footage and says how
each reads, against OpenImageIO's own reading of it.

    PYTHONPATH=build/python /usr/bin/python3 tools/footage_survey.py FOLDER... [--json OUT]

(SURVEY_JOBS files at a time, 2 by default.)

Each file runs in a child process of its own (a time and memory limit), so
that a crash or a hang is a finding, not the end of the survey. A file is:
  read       the clip gives a frame, as OpenImageIO reads it (or close)
  differs    the clip gives a frame OpenImageIO reads otherwise
  refused    the clip is refused, saying why
  mute       the clip is refused with no reason
  none       the frame is None, with a warning saying why
  silent     the frame is None, with no warning
  unchecked  the clip gives a frame where OpenImageIO reports an error
  died, hung the process ended or did not end."""
import json
import os
import resource
import subprocess
import sys

CHILD = r"""
import json, sys, warnings
import numpy
path = sys.argv[1]
out = {}
import OpenImageIO as oiio
try:
    config = oiio.ImageSpec()
    config.attribute("oiio:UnassociatedAlpha", 1)
    input = oiio.ImageInput.open(path, config)
    if input is None:
        out["oiio"] = "refused: " + oiio.geterror()
    else:
        spec = input.spec()
        pixels = input.read_image(0, 0, 0, spec.nchannels, oiio.FLOAT)
        error = input.geterror()
        if pixels is None or error:
            out["oiio"] = "error: " + error
        else:
            out["oiio"] = "read"
            out["display"] = [spec.full_x, spec.full_y, spec.full_width, spec.full_height]
            out["data"] = [spec.x, spec.y, spec.width, spec.height]
            out["names"] = list(spec.channelnames)
            numpy.save(sys.argv[2], pixels)
        input.close()
except Exception as error:
    out["oiio"] = "raised: %r" % error
import plinx._init
import plinx.project as p
try:
    clip = p.Clip(path, "plate", True)
except Exception as error:
    out["plinx"] = "refused"
    out["message"] = "%s: %s" % (type(error).__name__, error)
else:
    project = p.Project(clip)
    clip = project.clips["plate"]
    # The file's own frame of the sequence it belongs to.
    import os
    info = clip.get_info(p.View())
    name, frame = os.path.basename(path), 0
    for n in range(info.start_frame, info.end_frame + 1):
        if name == info.prefix + str(n).zfill(info.index_width) + info.suffix:
            frame = n - info.start_frame
    clip.color_parameters.conversion = p.FloatConversion
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        image = clip.image(frame)
    out["warnings"] = [str(w.message) for w in caught]
    if image is None:
        out["plinx"] = "none"
    else:
        out["plinx"] = "read"
        channels = {p.GreyLevelFormat: 1, p.GreyLevelAlphaFormat: 2, p.RGBColorFormat: 3,
                    p.RGBColorAlphaFormat: 4}[image.pixel_format]
        pixels = image.pixels()
        frame = numpy.frombuffer(pixels, pixels.typecode).reshape(image.height, image.width, channels)
        numpy.save(sys.argv[3], frame.astype(numpy.float32))
print(json.dumps(out))
"""


def survey(path):
    import tempfile
    with tempfile.TemporaryDirectory() as scratch:
        return survey_in(path, scratch)


def survey_in(path, scratch):
    theirs, ours = os.path.join(scratch, "theirs.npy"), os.path.join(scratch, "ours.npy")

    def limits():
        resource.setrlimit(resource.RLIMIT_AS, (4 << 30, 4 << 30))
    try:
        ran = subprocess.run(["/usr/bin/python3", "-c", CHILD, path, theirs, ours], capture_output=True, text=True,
                             timeout=60, preexec_fn=limits)
    except subprocess.TimeoutExpired:
        return {"verdict": "hung"}
    if ran.returncode != 0 or not ran.stdout.strip():
        return {"verdict": "died", "status": ran.returncode, "stderr": ran.stderr[-600:]}
    found = json.loads(ran.stdout.strip().splitlines()[-1])
    plinx = found["plinx"]
    if plinx == "refused":
        bare = found["message"].rstrip(".").endswith("'%s'" % path)
        found["verdict"] = "mute" if bare else "refused"
    elif plinx == "none":
        found["verdict"] = "none" if found["warnings"] else "silent"
    elif not found["oiio"].startswith("read"):
        found["verdict"] = "unchecked"
    else:
        import numpy
        frame, theirs_pixels = numpy.load(ours), numpy.load(theirs)
        found["verdict"] = compare(frame, theirs_pixels, found)
    return found


def compare(frame, pixels, found):
    """Compares where the data window covers the display window; channels by
    the usual names, else the first ones."""
    import numpy
    names = found["names"]
    if all(n in names for n in "RGB"):
        order = [names.index(n) for n in "RGB"] + ([names.index("A")] if "A" in names else [])
    elif "Y" in names:
        order = [names.index("Y")] + ([names.index("A")] if "A" in names else [])
    else:
        order = list(range(min(len(names), 4)))
    fx, fy, fw, fh = found["display"]
    x, y, w, h = found["data"]
    if frame.shape[:2] != (fh, fw):
        found["why"] = "size %s, display %s" % (frame.shape[:2], (fh, fw))
        return "differs"
    left, top = max(x, fx), max(y, fy)
    right, bottom = min(x + w, fx + fw), min(y + h, fy + fh)
    if right <= left or bottom <= top:
        return "read"
    theirs = pixels[top - y:bottom - y, left - x:right - x][..., order[:frame.shape[2]]]
    ours = frame[top - fy:bottom - fy, left - fx:right - fx]
    if frame.shape[2] > len(order):  # grey read as RGB
        theirs = numpy.repeat(theirs[..., :1], frame.shape[2], axis=2)
    difference = float(numpy.max(numpy.abs(theirs - ours))) if theirs.size else 0.0
    found["difference"] = difference
    return "read" if difference <= 2.0 / 255 else "differs"


def main(argv):
    out = None
    if "--json" in argv:
        out = argv[argv.index("--json") + 1]
        argv = argv[:argv.index("--json")] + argv[argv.index("--json") + 2:]
    files = []
    for folder in argv:
        if os.path.isfile(folder):
            files.append(folder)
            continue
        for root, dirs, names in os.walk(folder):
            dirs[:] = [d for d in dirs if not d.startswith(".")]
            files.extend(os.path.join(root, n) for n in sorted(names)
                         if not n.lower().endswith((".exr", ".md", ".txt", ".py", "readme", "license", ".c", ".h",
                                                    ".sh", ".cmake", ".am", ".in")))
    from concurrent.futures import ThreadPoolExecutor
    results = {}
    with ThreadPoolExecutor(int(os.environ.get("SURVEY_JOBS", "2"))) as pool:
        for path, found in zip(sorted(files), pool.map(survey, sorted(files))):
            results[path] = found
            print("%-10s %s %s" % (found["verdict"], path,
                                   found.get("message") or "; ".join(found.get("warnings", [])) or found.get("why", "")),
                  flush=True)
    counts = {}
    for result in results.values():
        counts[result["verdict"]] = counts.get(result["verdict"], 0) + 1
    print(json.dumps(counts, sort_keys=True))
    if out:
        with open(out, "w") as file:
            json.dump(results, file, indent=1, sort_keys=True)


if __name__ == "__main__":
    main(sys.argv[1:])
