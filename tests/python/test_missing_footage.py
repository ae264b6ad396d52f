"""Footage that is not there says so: a file missing from a sequence, a
project reopened after its footage moved, a clip made on a path that holds
no footage. Each keeps its result (a frame of None, a stand-in clip) and
says which clip, which frame or folder, which file and why; work that needs
the frame fails with the same words."""
import os
import shutil
import warnings

import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import raises, write_frames
from test_render import make_project, square_layer

GONE = "No such file or directory"


def runtime_warnings(record):
    return [str(w.message) for w in record if issubclass(w.category, RuntimeWarning)]


def heard(call):
    """The call's result, or the exception it raised, and the RuntimeWarnings it gave."""
    with warnings.catch_warnings(record=True) as record:
        warnings.simplefilter("always")
        try:
            result = call()
        except Exception as error:  # noqa: BLE001 (the error is the result)
            result = error
    return result, runtime_warnings(record)


# --- A gap in a sequence -------------------------------------------------------------------

@pytest.fixture
def gap(tmp_path):
    """The square's project with frame 3 (sq.0004.png) removed: the project,
    a layer round the square, and the missing file."""
    project = make_project(tmp_path)
    missing = os.path.join(project.clips["sq"].get_info(p.View()).path, "sq.0004.png")
    os.remove(missing)
    return project, square_layer(project), missing


USES = {
    "read": lambda project, layer: project.clips["sq"].image(3),
    "track": lambda project, layer: project.track_layers(0, 5, [layer]),
    "render": lambda project, layer: project.render(p.RenderInsertOperation(), 0, 5, [layer]),
    "export": lambda project, layer: project.clips["sq"].export(None, project.get_output_dir(), ".png", "e", "",
                                                                0, 5),
}


@pytest.mark.parametrize("use", sorted(USES))
def test_a_missing_file_names_the_clip_the_frame_and_the_file(gap, use):
    project, layer, missing = gap
    said = "Cannot read frame 3 of clip 'sq' ('%s'): %s" % (missing, GONE)
    result, warned = heard(lambda: USES[use](project, layer))
    if use == "read":
        assert result is None and warned == [said]
    else:
        # Work that needs the frame fails with the warning's own words.
        assert isinstance(result, RuntimeError) and str(result) == said, result
        assert set(warned) <= {said}


def test_the_frames_around_a_gap_read_without_a_word(gap):
    project, _, _ = gap
    for frame in (2, 4):
        image, warned = heard(lambda: project.clips["sq"].image(frame))
        assert image is not None and warned == []


def test_a_file_put_back_reads_again(gap):
    project, _, missing = gap
    shutil.copy(missing.replace("sq.0004", "sq.0003"), missing)
    image, warned = heard(lambda: project.clips["sq"].image(3))
    assert image is not None and warned == []


# --- A project reopened after its footage moved ---------------------------------------------

@pytest.fixture
def moved(tmp_path):
    """A project of two clips, each in a folder of its own, saved, then both
    folders moved: (the project file, {clip name: (folder before, after)})."""
    plate = write_frames(tmp_path / "plate", name="plate", count=4)
    witness = write_frames(tmp_path / "witness", name="cam b", count=4)
    project = p.Project(p.Clip(plate, "plate", True))
    project.add_clip(p.Clip(witness, "witness", True), "witness")
    path = str(tmp_path / "shot.plinx")
    project.save_as(path)
    folders = {}
    for name in ("plate", "witness"):
        before, after = str(tmp_path / name), str(tmp_path / ("moved " + name))
        os.rename(before, after)
        folders[name] = (before, after)
    return path, folders


def test_a_project_reopened_after_its_footage_moved_says_so_once_per_clip(moved):
    path, folders = moved
    project, warned = heard(lambda: p.Project(path))
    assert warned == [
        "The footage of clip 'plate' is missing: no 'plate.0001.png' in '%s' (%s). Its frames read as None until "
        "Clip.relink points the clip at where the footage is now" % (folders["plate"][0], GONE),
        "The footage of clip 'witness' is missing: no 'cam b.0001.png' in '%s' (%s). Its frames read as None until "
        "Clip.relink points the clip at where the footage is now" % (folders["witness"][0], GONE),
    ]
    # Each frame read says so too; relink finds the footage, and the frames read.
    plate = project.clips["plate"]
    image, warned = heard(lambda: plate.image(1))
    assert image is None and warned == ["Cannot read frame 1 of clip 'plate' ('%s'): %s" % (
        os.path.join(folders["plate"][0], "plate.0002.png"), GONE)]
    plate.relink(folders["plate"][1])
    image, warned = heard(lambda: plate.image(1))
    assert image is not None and warned == []
    # Saved relinked, it reopens without a word for that clip.
    project.save()
    _, warned = heard(lambda: p.Project(path))
    assert [text for text in warned if "'plate'" in text] == []


def test_a_project_whose_footage_is_there_reopens_without_a_word(tmp_path):
    project = p.Project(p.Clip(write_frames(tmp_path / "plate", name="plate", count=3), "plate", True))
    path = str(tmp_path / "shot.plinx")
    project.save_as(path)
    reopened, warned = heard(lambda: p.Project(path))
    assert warned == [] and reopened.clips["plate"].image(0) is not None


# --- A clip made on a path without footage ----------------------------------------------------

@pytest.mark.parametrize("made, size, reason", [
    ("missing", (), GONE),
    ("folder", (), "not footage the application reads"),
    ("missing", (64, 48, 10), GONE),
], ids=["a missing file", "a folder", "a missing file, size given"])
def test_a_clip_without_footage_stands_in_and_says_so(tmp_path, made, size, reason):
    path = str(tmp_path / "nothere.0001.exr") if made == "missing" else str(tmp_path)
    clip, warned = heard(lambda: p.Clip(path, "ghost", False, *size))
    width, height, length = size or (1, 1, 1)
    assert warned == ["Clip 'ghost' has no footage at '%s' (%s): it stands as a clip of %d x %d pixels and %d "
                      "frame(s) that read as None until Clip.relink points it at footage; Clip(path, name, True) "
                      "refuses such a path" % (path, reason, width, height, length)]
    project = p.Project(clip)
    assert (project.length, project.clips["ghost"].frame_size) == (length, (width, height))
    with pytest.raises(OSError):
        p.Clip(path, "ghost", True)


def test_a_clip_of_footage_is_made_without_a_word(tmp_path):
    clip, warned = heard(lambda: p.Clip(write_frames(tmp_path / "plate", count=2), "plate"))
    assert warned == [] and p.Project(clip).length == 2


# --- Pixels the tracker and the renders do not take ---------------------------------------------

@pytest.mark.parametrize("channel_type, named", [(p.UIntType, "32-bit integers"), (p.DoubleType, "64-bit floats")])
def test_pixels_that_cannot_be_tracked_are_refused_naming_the_frame_and_the_way_out(tmp_path, channel_type, named):
    project = make_project(tmp_path)
    layer = square_layer(project)
    clip = project.clips["sq"]
    first = os.path.join(clip.get_info(p.View()).path, "sq.0001.png")
    # A script describes the project's own frame 0 so.
    clip.image(0).channel_type = channel_type
    said = ("The pixels of frame 0 of clip 'sq' ('%s') cannot be tracked or rendered: their channels are %s; the "
            "clip reads them as 32-bit floats once its colour conversion is FloatConversion "
            "(clip.color_parameters.conversion)" % (first, named))
    for work in (lambda: project.track_layers(0, 2, [layer]),
                 lambda: project.render(p.RenderInsertOperation(), 0, 0, [layer])):
        with raises(RuntimeError, said):
            work()
    # The way out it names: the frame read anew as floats is tracked and rendered.
    clip.color_parameters.conversion = p.FloatConversion
    project.track_layers(0, 2, [layer])
    assert project.render(p.RenderInsertOperation(), 0, 0, [layer]) is not None
    assert layer.get_transform_matrix(2.0)[0][2] == pytest.approx(8.0, abs=0.25)  # 4 px a frame
