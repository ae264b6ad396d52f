"""Slips a new user makes, and what the package tells them.

A frame asked for outside a clip, a format nothing writes, an image module
that lacks methods, a misspelt option or setting: each keeps its result and
says what went wrong and what there is instead.
"""
import os
import warnings

import pytest

import plinx._init
import plinx.exporters as e
import plinx.mediaio as m
import plinx.project as p
from PySide2 import QtCore

from conftest import write_frames


def caught(call):
    """The call's result and the texts of the RuntimeWarnings it gave."""
    with warnings.catch_warnings(record=True) as heard:
        warnings.simplefilter("always")
        result = call()
    return result, [str(w.message) for w in heard if issubclass(w.category, RuntimeWarning)]


# --- Frames are counted from 0 at a clip's first file -------------------------------

@pytest.fixture
def numbered_1001(tmp_path):
    """A sequence numbered 1001 to 1024, as studios number their plates."""
    first = write_frames(tmp_path / "plate", name="plate", first=1001, count=24, size=(8, 6))
    return p.Project(p.Clip(first, "plate", True))


@pytest.mark.parametrize("frame", [24, 1012, 4294967295])
def test_a_frame_outside_a_clip_is_none_with_the_clip_s_frames(numbered_1001, frame):
    clip = numbered_1001.clips["plate"]
    image, heard = caught(lambda: clip.image(frame))
    assert image is None
    assert heard == ["Frame %d of clip 'plate' is outside the clip: its frames are 0 to 23, counted from 0 at its "
                     "first file" % frame]


def test_frames_inside_a_clip_read_without_a_word(numbered_1001):
    clip = numbered_1001.clips["plate"]
    for frame in (0, 11, 23):  # plate.1001, plate.1012, plate.1024
        image, heard = caught(lambda: clip.image(frame))
        assert image is not None and heard == []
    assert numbered_1001.first_frame_offset == 1


# --- A format nothing writes ---------------------------------------------------------

def test_a_render_in_a_format_nothing_writes_names_the_formats_there_are(tmp_path):
    plinx._init.set_setting_value("ResultClipFileFormat", "BOGUS", True)
    try:
        project = p.Project(p.Clip(write_frames(tmp_path / "png", count=2, size=(6, 4)), "shot", True))
    finally:
        plinx._init.set_setting_value("ResultClipFileFormat", "TIF", True)
    project.set_output_dir(str(tmp_path / "renders"))
    layer = project.add_layer(project.clips["shot"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in [(1, 1), (4, 1), (4, 3)]])
    with pytest.raises(RuntimeError) as error:
        project.render(p.RenderInsertOperation(), 0, 1, [layer])
    text = str(error.value)
    assert text.startswith("Cannot write '%s" % (tmp_path / "renders"))
    assert "': no image format is written with the extension 'BOGUS'; the formats are written with the " \
           "extensions " in text
    known = text.rsplit("extensions ", 1)[1].split(", ")
    assert {"dpx", "exr", "jpg", "png", "tif"} <= set(known) and known == sorted(known)


def test_an_export_to_a_name_without_extension_says_so(tmp_path):
    project = p.Project(p.Clip(write_frames(tmp_path / "png", count=2, size=(6, 4)), "shot", True))
    with pytest.raises(RuntimeError) as error:
        project.clips["shot"].export(None, str(tmp_path / "out"), "png", "m", "", 0, 1)
    assert str(error.value).startswith("Cannot write '%s': the name has no extension to name an image format by; "
                                       "the formats are written with the extensions " % (tmp_path / "out" / "m0png"))


# --- An image module that lacks methods ------------------------------------------------

class HalfAModule(m.AbstractImageIOModule):
    """Knows its files, but not their size nor how to read them."""

    def __init__(self, extension):
        super().__init__("Half", [extension], [], [])
        self.extension = extension

    def accepts_ext(self, extension):
        return extension == self.extension

    def accepts_file(self, file_name):
        return True


def test_a_module_lacking_methods_hears_of_them_all_at_once(tmp_path):
    module = HalfAModule(".halfa")
    folder = tmp_path / "half"
    folder.mkdir()
    for frame in (1, 2):
        (folder / ("shot.%04d.halfa" % frame)).write_bytes(b"\0" * 16)
    first = str(folder / "shot.0001.halfa")

    def read_twice():
        try:
            clip = p.Clip(first, "shot", True)
            clip.image(0)
        except OSError:
            pass
        try:
            p.Clip(first, "again", True)
        except OSError:
            pass
    _, heard = caught(read_twice)
    told = [text for text in heard if text.startswith("The image module")]
    assert told == ["The image module 'Half' (HalfAModule) does not define channel_type(), get_gamma(), "
                    "get_interlace_mode(), image_size(), load_image(), pixel_format(), save_image(), "
                    "supports_image(): the media library calls them, and reads and writes that need them fail "
                    "until the class defines them"]
    del module


# --- Misspelt keys ---------------------------------------------------------------------

def test_a_tracking_export_names_options_it_does_not_know(tmp_path):
    project = p.Project(p.Clip(write_frames(tmp_path / "png", count=3, size=(8, 6)), "shot", True))
    layer = project.add_layer(project.clips["shot"], "track")
    entry = e.AbstractTrackingDataExporter.registered_exporters()["Plain Text Track"]
    options = {"Stablize": True, "Invert": False}
    _, heard = caught(lambda: entry.do_export(project, layer, str(tmp_path / "t.txt"), 0.0, p.View(0), options))
    assert heard == ["The tracking export option 'Stablize' is not known and is ignored; the options are 'Invert', "
                     "'RemoveLensDistortion', 'Stabilize'"]
    _, heard = caught(lambda: entry.do_export(project, layer, str(tmp_path / "u.txt"), 0.0, p.View(0),
                                              {"Stabilize": True}))
    assert heard == []


@pytest.mark.parametrize("key, slip", [
    ("ResultClipFileFomat", "ResultClipFileFormat"),
    ("resultclipfileformat", "ResultClipFileFormat"),
    ("MaxView", "MaxViews"),
])
def test_a_setting_one_slip_from_the_application_s_names_it(key, slip):
    _, heard = caught(lambda: plinx._init.set_setting_value(key, "PNG", False))
    assert heard == ["The setting '%s' is not one the application reads: did you mean '%s'?" % (key, slip)]
    value, heard = caught(lambda: plinx._init.get_setting_value(key, "none", False))
    assert value == "PNG" and len(heard) == 1


@pytest.mark.parametrize("key", ["ResultClipFileFormat", "MyStudio/LastShot", "Max"])
def test_the_application_s_own_and_a_script_s_own_settings_say_nothing(key):
    previous = plinx._init.get_setting_value(key, None, False)
    try:
        _, heard = caught(lambda: plinx._init.set_setting_value(key, "TIF", False))
        assert heard == []
    finally:
        if previous is not None:
            plinx._init.set_setting_value(key, previous, False)
