"""What help() shows of the package: every public class, function, method
and property of the five modules has a docstring of its own that says more
than its signature; constructors show their arguments; base classes say
what a subclass implements."""
import json
import re
import textwrap

import pytest

from conftest import run_embedded

MODULES = ["plinx._init", "plinx.project", "plinx.exporters", "plinx.mediaio", "plinx.tools"]

# Walks the modules as help() does: the module's own classes and functions,
# each class's own methods and properties; enumerations' values, signals and
# what a module takes from another are not its own.
WALK = textwrap.dedent("""
    import importlib, json, pydoc, re, sys
    import plinx._init
    from PySide2 import QtCore

    MODULES = %r
    SIGNATURE = re.compile(r"^\\s*[\\w.]+\\(.*\\)(\\s*->.*)?\\s*$")

    def prose(doc):
        # The docstring less signature lines and the constructor forms the
        # frame appends.
        doc = (doc or "").split("Constructed as:")[0]
        lines = [line for line in doc.splitlines() if not SIGNATURE.match(line)]
        return " ".join(lines).split()

    def enum_value(obj):
        return hasattr(type(obj), "values") and hasattr(obj, "name") and not isinstance(obj, type)

    names, lacking, rendered = [], [], {}
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        rendered[module_name] = pydoc.render_doc(module, renderer=pydoc.plaintext)
        def check(name, obj, doc):
            names.append(name)
            if len(prose(doc)) < 3:
                lacking.append(name)
        for name in sorted(vars(module)):
            obj = getattr(module, name)
            if name.startswith("_") or enum_value(obj):
                continue
            if isinstance(obj, type):
                if obj.__module__ != module_name:
                    continue
                check(module_name + "." + name, obj, obj.__dict__.get("__doc__"))
                if isinstance(obj.__dict__.get("values"), dict):
                    continue  # an enumeration: its members are its values
                for member, value in sorted(vars(obj).items()):
                    if member.startswith("_") or enum_value(value) or isinstance(value, QtCore.Signal):
                        continue
                    if isinstance(value, (staticmethod, classmethod)):
                        value = value.__func__
                    if callable(value) or isinstance(value, property) or hasattr(value, "__get__"):
                        check("%%s.%%s.%%s" %% (module_name, name, member), value, getattr(value, "__doc__", None))
            elif callable(obj):
                check(module_name + "." + name, obj, obj.__doc__)
    print("RESULT " + json.dumps({"names": names, "lacking": lacking, "rendered": rendered,
                                   "docs": {name: getattr(sys.modules[name.rsplit(".", 1)[0]], name.rsplit(".", 1)[1]).__doc__
                                            for name in names if name.count(".") == 2}}))
""" % MODULES)


@pytest.fixture(scope="module")
def walked(tmp_path_factory):
    ran = run_embedded(WALK, tmp_path_factory.mktemp("docs"))
    assert ran.returncode == 0, ran.stdout + ran.stderr
    line = [line for line in ran.stdout.splitlines() if line.startswith("RESULT ")][-1]
    return json.loads(line[len("RESULT "):])


def test_every_public_name_has_a_docstring_of_its_own(walked):
    # Every module, many names of each: the walk itself is not empty.
    for module in MODULES:
        assert sum(name.startswith(module + ".") for name in walked["names"]) > 3, module
    assert walked["lacking"] == []


@pytest.mark.parametrize("name, forms", [
    ("plinx.project.View", ["View()", "View(id)", "View(View)"]),
    ("plinx.project.Clip", ["Clip(clip_path, clip_name=", "validate=false"]),
    ("plinx.project.Project", ["Project(project_file, parent=", "Project(detached_clip, interlace_mode="]),
    ("plinx.project.StreamInfo", ["StreamInfo(path=", "index_width=0)"]),
    ("plinx.exporters.AbstractShapeDataExporter", ["AbstractShapeDataExporter(name, extension,"]),
    ("plinx.mediaio.AbstractImageIOModule", ["AbstractImageIOModule(format_name, extensions,"]),
])
def test_a_class_shows_how_it_is_constructed(walked, name, forms):
    doc = walked["docs"][name]
    for form in forms:
        assert form in doc, (name, form, doc)


@pytest.mark.parametrize("name, implements", [
    ("plinx.exporters.AbstractShapeDataExporter", ["do_export", "error_string", "register()"]),
    ("plinx.exporters.AbstractTrackingDataExporter", ["do_export", "error_string", "register()"]),
    ("plinx.exporters.AbstractCameraSolveExporter", ["do_export", "error_string", "register()"]),
    ("plinx.mediaio.AbstractImageIOModule", [
        "accepts_ext", "accepts_file", "image_size", "pixel_format", "channel_type", "supports_image",
        "get_gamma", "get_interlace_mode", "load_image", "save_image", "get_frame_count", "get_fps"]),
    ("plinx.tools.AbstractTool", [
        "on_mouse_press", "on_mouse_move", "on_mouse_release", "on_activate", "on_deactivate",
        "register_custom_tool_type"]),
])
def test_a_base_class_lists_what_a_subclass_implements(walked, name, implements):
    doc = walked["docs"][name]
    for member in implements:
        assert member in doc, (name, member)


def test_the_frame_convention_is_stated_where_frames_are_taken(walked):
    assert "0-based" in walked["rendered"]["plinx.project"]
    help_of_project = walked["rendered"]["plinx.project"]
    # The clip's image method and the module's own text both say it.
    assert re.search(r"image\(.*\)[\s\S]*0-based frame index", help_of_project)
    assert "first_frame_offset" in walked["docs"]["plinx.project.Clip"]
