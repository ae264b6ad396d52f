"""What reading footage asks of a file server, in requests that reach the
file system, against the field's own tools doing the same job in the same
run: OpenImageIO's read_image of each frame, and `cp` of each file.

Sequences of FRAMES 1920x1080 frames (EXR half zip, 10-bit DPX, 8-bit PNG,
16-bit zip TIFF, written by OpenImageIO) are read through a counting FUSE
mount of their folder (tests/python/counting_fs.py), once with names and
attributes cached as NFS caches them and once with no caching; every job
starts on a fresh mount. Printed a frame: requests, opens and bytes read,
and our requests and bytes over OpenImageIO's (goal: at most 1.0). Requests
are counted, not timed: one round tells. Without FUSE (no /dev/fuse, no
python3-pyfuse3) it says so and prints nothing else."""
import os
import shutil
import subprocess
import sys
import tempfile

import numpy

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "tests", "python"))
import mounts  # noqa: E402

FRAMES = 6
SIZE = (1920, 1080)
FORMATS = [
    ("EXR, half RGB, zip", "exr", "half", [("compression", "zip")]),
    ("DPX, 10-bit RGB", "dpx", "uint16", [("oiio:BitsPerSample", 10)]),
    ("PNG, 8-bit RGB", "png", "uint8", []),
    ("TIFF, 16-bit RGB, zip", "tif", "uint16", [("compression", "zip")]),
]
CACHING = [("NFS caching", mounts.NFS_CACHING), ("no caching", mounts.NO_CACHING)]


def write_sequence(oiio, folder, extension, type_name, attributes):
    os.makedirs(folder)
    rows, columns = numpy.mgrid[0:SIZE[1], 0:SIZE[0]]
    names = []
    for index in range(1, FRAMES + 1):
        pixels = numpy.stack([(rows * 3 + columns + index * 17) % 251, (rows + columns * 5) % 241,
                              (rows * columns + index) % 239], axis=2).astype(numpy.float32) / 255.0
        name = "plate.%04d.%s" % (index, extension)
        header = oiio.ImageSpec(SIZE[0], SIZE[1], 3, type_name)
        for attribute, value in attributes:
            header.attribute(attribute, value)
        output = oiio.ImageOutput.create(os.path.join(folder, name))
        output.open(os.path.join(folder, name), header)
        output.write_image(pixels)
        output.close()
        names.append(name)
    return names


def counted(folder, caching, setup, job):
    with mounts.counted_mount(folder, caching) as mount:
        ready = setup(mount.path)
        counts, _ = mount.count(job, mount.path, ready)
        return counts


def main():
    reason = mounts.counting_unavailable_reason()
    if reason:
        print("requests to a file server: skipped, %s" % reason)
        return
    import OpenImageIO as oiio
    import plinx._init  # noqa: F401 (starts the core)
    import plinx.project as p

    scratch = tempfile.mkdtemp(prefix="plinx-requests-")
    try:
        print("requests to a file server a frame (%d frames of %dx%d; ours over OpenImageIO's read_image, goal "
              "<= 1.0)" % (FRAMES, SIZE[0], SIZE[1]))
        for title, extension, type_name, attributes in FORMATS:
            folder = os.path.join(scratch, extension)
            names = write_sequence(oiio, folder, extension, type_name, attributes)

            def known(point):
                for name in names:
                    os.stat(os.path.join(point, name))

            def opened(point):
                known(point)
                return p.Project(p.Clip(os.path.join(point, names[0]), "plate", True))

            def ours(point, project):
                clip = project.clips["plate"]
                for frame in range(FRAMES):
                    clip.image(frame)

            def theirs(point, _):
                for name in names:
                    image = oiio.ImageInput.open(os.path.join(point, name))
                    image.read_image(0, 0, 0, 3, "float")
                    image.close()

            copies = os.path.join(scratch, "copies")

            def cp(point, _):
                os.makedirs(copies, exist_ok=True)
                subprocess.run(["cp"] + [os.path.join(point, name) for name in names] + [copies], check=True)

            print("  %s" % title)
            for caching_title, caching in CACHING:
                figures = {who: counted(folder, caching, setup, job).per(FRAMES)
                           for who, setup, job in [("ours", opened, ours), ("OpenImageIO", known, theirs),
                                                   ("cp", known, cp)]}
                shutil.rmtree(copies, ignore_errors=True)
                line = ", ".join("%s %.1f requests (%.1f opens, %.2f MB)" % (
                    who, counts.total, counts["open"], counts["read_bytes"] / 1e6) for who, counts in figures.items())
                print("    %-12s %s" % (caching_title, line))
                print("    %-12s requests %.2f, bytes %.2f (goal <= 1.0)" % (
                    "", figures["ours"].total / figures["OpenImageIO"].total,
                    figures["ours"]["read_bytes"] / max(1, figures["OpenImageIO"]["read_bytes"])))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    main()
