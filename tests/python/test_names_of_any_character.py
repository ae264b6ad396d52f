"""A name is a name: folders and files whose names hold characters that libraries
take for wildcards, queries, URL parts, sequence patterns or separators ('?',
'#', '%', '*', '[', '{', '|', ':', spaces, letters beyond ASCII) work as any
other, as output folders, footage folders of sequences and movies, project
files and export folders. Footage is written by other tools (Qt's PNG writer,
ffmpeg) and compared with what they wrote."""
import os
import subprocess

import numpy
import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import rgb_frame, write_frames

# Names as users give them, each with characters some library reads as syntax.
NAMES = {
    "question mark": "shot?v2",
    "query": "take.png?x=1",
    "hash": "take #3",
    "percent": "100% done",
    "printf pattern": "plate.%04d",
    "star": "all*",
    "brackets": "[a-z] set",
    "braces": "{1,2}",
    "bar": "left|right",
    "colon": "file:12:00",
    "spaces": " two  spaces ",
    "beyond ASCII": "caf\u00e9 \u30b7\u30e7\u30c3\u30c8 \U0001F3AC",
}
IDS = list(NAMES)


@pytest.fixture(params=IDS)
def name(request):
    return NAMES[request.param]


def shot_project(folder):
    """A project over a PNG sequence that Qt wrote in `folder`, with a shape layer."""
    project = p.Project(p.Clip(write_frames(folder, count=3), "plate", True))
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                    for x, y in [(4, 4), (30, 4), (30, 20), (4, 20)]])
    return project, layer


def expected_frame(index):
    """The colour write_frames gives frame file `index`, as rows of RGB."""
    return numpy.array([(index * 40) % 256, 90, 160], numpy.uint8)


def test_a_sequence_in_a_folder_of_that_name_reads_whole(tmp_path, name):
    project, _ = shot_project(tmp_path / name)
    clip = project.clips["plate"]
    info = clip.get_info(p.View(0))
    assert (info.start_frame, info.end_frame) == (1, 3)
    for frame in range(3):
        assert (rgb_frame(clip, frame) == expected_frame(frame + 1)).all(), frame


def test_a_sequence_whose_files_are_named_so_reads_whole(tmp_path, name):
    folder = tmp_path / "footage"
    first = write_frames(folder, name=name, count=3)
    project = p.Project(p.Clip(first, "plate", True))
    clip = project.clips["plate"]
    info = clip.get_info(p.View(0))
    assert (info.start_frame, info.end_frame) == (1, 3)
    assert (rgb_frame(clip, 2) == expected_frame(3)).all()


def test_a_movie_in_a_folder_of_that_name_reads_as_ffmpeg_wrote_it(tmp_path, name):
    folder = tmp_path / name
    folder.mkdir()
    movie = folder / (name + ".mov")
    # Named as a URL of ffmpeg's file protocol: ffmpeg's own tool parses no part of it.
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y", "-f", "lavfi", "-i",
                    "color=c=0x20a0f0:s=32x24:r=25:d=0.2,format=rgb24", "-c:v", "png", "file:" + str(movie)],
                   check=True)
    project = p.Project(p.Clip(str(movie), "m", True))
    clip = project.clips["m"]
    assert clip.frame_size == (32, 24)
    assert (rgb_frame(clip, 0) == numpy.array([0x20, 0xa0, 0xf0], numpy.uint8)).all()


def test_a_render_into_an_output_folder_of_that_name_writes_frames_that_read(tmp_path, name):
    project, layer = shot_project(tmp_path / "footage")
    out = tmp_path / name
    project.set_output_dir(str(out))
    clip = project.render(p.RenderInsertOperation(), 0, 2, [layer])
    assert sorted(os.listdir(str(out))) == ["Insert_1_%04d.TIF" % frame for frame in range(3)]
    for frame in range(3):
        assert rgb_frame(clip, frame) is not None, frame


def test_a_project_saved_at_a_path_of_that_name_opens_again(tmp_path, name):
    project, layer = shot_project(tmp_path / "footage")
    path = tmp_path / name / (name + ".plinx")
    path.parent.mkdir()
    project.save_as(str(path))
    reopened = p.Project(str(path))
    assert reopened.project_file == str(path)
    assert [l.name for l in reopened.layers] == ["patch"]
    assert (rgb_frame(reopened.clips["plate"], 1) == expected_frame(2)).all()


@pytest.mark.parametrize("extension", [".png", ".tif"])
def test_exports_into_a_folder_of_that_name_write_what_another_reader_reads(tmp_path, name, extension):
    from PIL import Image
    project, layer = shot_project(tmp_path / "footage")
    out = tmp_path / name
    project.clips["plate"].export(None, str(out), extension, "out_", "", 1, 2)
    assert sorted(os.listdir(str(out))) == ["out_%d%s" % (frame, extension) for frame in (1, 2)]
    for frame in (1, 2):  # clip frame n is file n + 1
        pixels = numpy.asarray(Image.open(str(out / ("out_%d%s" % (frame, extension)))).convert("RGB"))
        assert (pixels == expected_frame(frame + 1)).all(), frame
    shapes = out / "shapes"
    assert project.export_rendered_shapes([layer], p.Grayscale, str(shapes), extension, "m", "", 0, 1) is not None
    assert sorted(os.listdir(str(shapes))) == ["m%d%s" % (frame, extension) for frame in (0, 1)]
    for frame in (0, 1):
        assert Image.open(str(shapes / ("m%d%s" % (frame, extension)))).size == (40, 30)
