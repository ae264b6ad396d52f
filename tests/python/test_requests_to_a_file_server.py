"""What reading footage and reopening projects asks of a file server, counted
in requests that reach the file system (a counting FUSE mount, mounts.py),
against the field's own tools doing the same job in the same test:
OpenImageIO's reading of each frame, and `cat`. Every job starts on a fresh
mount, so that no job finds what another left in the kernel's caches."""
import os
import subprocess

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p

import mounts

oiio = pytest.importorskip("OpenImageIO")

FRAMES = 3
CACHING = [pytest.param(mounts.NFS_CACHING, id="nfs-caching"), pytest.param(mounts.NO_CACHING, id="no-caching")]


def write_sequence(folder, extension, size, type_name, attributes=()):
    """A sequence of FRAMES frames written by OpenImageIO's own writer,
    plate.0001.EXT on; returns their paths."""
    os.makedirs(folder, exist_ok=True)
    width, height = size
    rows, columns = numpy.mgrid[0:height, 0:width]
    paths = []
    for index in range(1, FRAMES + 1):
        pixels = numpy.stack([(rows * 3 + columns + index * 17) % 251, (rows + columns * 5) % 241,
                              (rows * columns + index) % 239], axis=2).astype(numpy.float32) / 255.0
        path = os.path.join(str(folder), "plate.%04d.%s" % (index, extension))
        header = oiio.ImageSpec(width, height, 3, type_name)
        for name, value in attributes:
            header.attribute(name, value)
        output = oiio.ImageOutput.create(path)
        assert output.open(path, header), oiio.geterror()
        assert output.write_image(pixels)
        output.close()
        paths.append(path)
    return paths


# Sizes that make an EXR frame decode on several threads, and the others
# big enough to need many reads.
SEQUENCES = {
    "exr": ((1920, 1080), "half", [("compression", "zip")]),
    "dpx": ((960, 540), "uint16", [("oiio:BitsPerSample", 10)]),
    "png": ((960, 540), "uint8", []),
    "tif": ((960, 540), "uint16", [("compression", "zip")]),
}


def counted_job(counting_mount, source, caching, setup, job):
    """The requests of `job(point, ready)` on a fresh mount of `source`,
    once `ready = setup(point)` has run uncounted."""
    mount = counting_mount(source, caching)
    ready = setup(mount.path)
    counts, result = mount.count(job, mount.path, ready)
    return counts, result


def look_at_each(names):
    """A setup that asks for each frame's attributes, as listing a shot or
    opening its clip does, so that each job starts knowing its names."""
    def setup(point):
        for name in names:
            os.stat(os.path.join(point, name))
    return setup


@pytest.mark.parametrize("caching", CACHING)
@pytest.mark.parametrize("extension", sorted(SEQUENCES))
def test_a_frame_read_opens_its_file_once_and_asks_no_more_than_openimageio(counting_mount, tmp_path, extension,
                                                                          caching):
    size, type_name, attributes = SEQUENCES[extension]
    source = tmp_path / "source"
    paths = write_sequence(source, extension, size, type_name, attributes)
    names = [os.path.basename(path) for path in paths]

    def oiio_reads(point, _):
        frames = []
        for name in names:
            image = oiio.ImageInput.open(os.path.join(point, name))
            frames.append(image.read_image(0, 0, 0, 3, "float"))
            image.close()
        return frames

    def plinx_setup(point):
        look_at_each(names)(point)
        project = p.Project(p.Clip(os.path.join(point, names[0]), "plate", True))
        return project

    def plinx_reads(point, project):
        clip = project.clips["plate"]
        clip.color_parameters.conversion = p.NoneConversion
        return [clip.image(frame) for frame in range(FRAMES)]

    baseline, expected = counted_job(counting_mount, source, caching, look_at_each(names), oiio_reads)
    cat, _ = counted_job(counting_mount, source, caching, look_at_each(names),
                         lambda point, _: subprocess.run(["cat"] + [os.path.join(point, n) for n in names],
                                                         capture_output=True, check=True))
    ours, images = counted_job(counting_mount, source, caching, plinx_setup, plinx_reads)

    report = "\nplinx: %s\nOpenImageIO: %s\ncat: %s" % (ours.per(FRAMES), baseline.per(FRAMES), cat.per(FRAMES))
    print(report)
    # Every frame is its own picture, as OpenImageIO reads it.
    for image, pixels in zip(images, expected):
        assert image is not None, report
        got = numpy.frombuffer(bytes(image.pixels()), image.pixels().typecode).reshape(pixels.shape[0],
                                                                                      pixels.shape[1], -1)
        scale = float(numpy.iinfo(got.dtype).max) if got.dtype.kind == "u" else 1.0
        assert numpy.allclose(got[:, :, :3] / scale, pixels, atol=1.5 / 255), report
    assert ours["open"] == FRAMES == cat["open"], report
    # As many requests as OpenImageIO's but for a look at a file's
    # attributes the kernel may ask again when its cached ones run out.
    assert ours.total - ours["getattr"] <= baseline.total - baseline["getattr"], report
    assert ours["getattr"] <= baseline["getattr"] + 1, report
    assert ours["read_bytes"] <= baseline["read_bytes"], report
    assert ours["read_bytes"] <= cat["read_bytes"] * 1.05, report


CLIPS = 20


def project_of_clips(point, clips):
    """A project of `clips` clips, each a sequence of FRAMES PNG frames in a
    folder of its own below `point`, saved there as project.plinx."""
    from conftest import write_frames
    project = None
    for index in range(clips):
        first = write_frames(os.path.join(point, "shot%02d" % index), "plate", count=FRAMES, size=(64, 48))
        if project is None:
            project = p.Project(p.Clip(first, "shot00", True))
        else:
            project.add_clip(p.Clip(first), "shot%02d" % index)
    project.save_as(os.path.join(point, "project.plinx"))
    return os.path.join(point, "project.plinx")


def reopened(path):
    import warnings
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        project = p.Project(path)
    return project, caught


@pytest.mark.parametrize("caching", CACHING)
def test_reopening_a_project_looks_once_at_each_clips_first_frame_and_lists_no_folder(counting_mount, tmp_path,
                                                                                       caching):
    source, point = tmp_path / "source", tmp_path / "server"
    source.mkdir()
    point.mkdir()
    maker = counting_mount(source, caching, point)
    project_file = project_of_clips(maker.path, CLIPS)
    maker.close()
    firsts = [os.path.join(str(point), "shot%02d" % index, "plate.0001.png") for index in range(CLIPS)]

    def read_the_file(_, __):
        with open(project_file, "rb") as document:
            return document.read()

    def look_at_each_first_frame(_, __):
        read_the_file(None, None)
        for first in firsts:
            with open(first, "rb") as frame:
                frame.read(64)

    def count(job):
        mount = counting_mount(source, caching, point)
        counts, result = mount.count(job, mount.path, None)
        mount.close()
        return counts, result

    project_alone, _ = count(read_the_file)
    least, _ = count(look_at_each_first_frame)
    ours, (project, warned) = count(lambda _, __: reopened(project_file))
    report = "\nreopening: %s\nreading the project file: %s\nand each first frame's head: %s" % (
        ours, project_alone, least)
    print(report)

    assert warned == [], report
    assert ours["opendir"] == ours["readdir"] == 0, report
    assert ours["open"] <= project_alone["open"] + CLIPS, report
    assert ours.total <= least.total + 2 * CLIPS, report

    # Reopened, the project is as saved: every clip's frames and size.
    mount = counting_mount(source, caching, point)
    assert sorted(project.clips) == ["shot%02d" % index for index in range(CLIPS)]
    for clip in project.clips.values():
        assert clip.frame_size == (64, 48)
        assert [clip.image(frame) is not None for frame in range(FRAMES)] == [True] * FRAMES
    assert mount.counts()["open"] == CLIPS * FRAMES


MOVIE_FRAMES = 24


def write_movie(path):
    """A 1080p H.264 movie of MOVIE_FRAMES frames written by ffmpeg."""
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1920x1080:rate=24:duration=%g" % (MOVIE_FRAMES / 24.0), "-c:v", "libx264",
                    "-preset", "ultrafast", "-g", "12", "-pix_fmt", "yuv420p", str(path)], check=True)


# Reading a movie's frames in order asks the server, with either caching,
# what ffmpeg's own decoding of the movie asks and one look-up of its name a
# read at most (a frame read finds out whether the name still holds the
# file it decodes), and reads its bytes once.
@pytest.mark.parametrize("caching", [CACHING[0], pytest.param(mounts.NO_CACHING, id="no-caching", marks=pytest.mark.xfail(
    reason="with caching off, each read of a movie's packet and each look-up of its name costs looks at attributes",
    strict=False))])
def test_a_movie_read_in_order_asks_no_more_than_ffmpeg(counting_mount, tmp_path, caching):
    source = tmp_path / "source"
    source.mkdir()
    write_movie(source / "plate.mp4")
    size = os.path.getsize(str(source / "plate.mp4"))

    def ffmpeg_decodes(point, _):
        subprocess.run(["ffmpeg", "-v", "error", "-i", os.path.join(point, "plate.mp4"), "-f", "null", "-"],
                       check=True)

    def plinx_setup(point):
        return p.Project(p.Clip(os.path.join(point, "plate.mp4"), "plate", True))

    def plinx_reads(point, project):
        clip = project.clips["plate"]
        return [clip.image(frame) is not None for frame in range(MOVIE_FRAMES)]

    baseline, _ = counted_job(counting_mount, source, caching, lambda point: None, ffmpeg_decodes)
    ours, read = counted_job(counting_mount, source, caching, plinx_setup, plinx_reads)
    report = "\nplinx: %s\nffmpeg: %s\nthe movie: %d bytes" % (ours, baseline, size)
    print(report)
    assert read == [True] * MOVIE_FRAMES, report
    assert ours["lookup"] <= baseline["lookup"] + MOVIE_FRAMES, report
    assert ours.total <= baseline.total + MOVIE_FRAMES, report
    assert ours["read_bytes"] <= max(baseline["read_bytes"], size) * 1.05, report
