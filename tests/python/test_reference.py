"""The HTML reference (make docs): every function and method shows the
signature the binding gives inspect, with parameter names, types and
defaults, its docstring renders as text, and the types it names link to
their pages. Built here for a few classes with the reference's own
configuration (docs/conf.py, docs/plinx_reference.py), which is quick; make
docs builds the whole of it."""
import html
import os
import re
import shutil
import sys
import textwrap

import pytest

from conftest import run_embedded

DOCS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs")
sys.path.insert(0, DOCS)
import plinx_reference  # noqa: E402

INDEX = """\
Reference
=========

.. automodule:: plinx.project
   :no-members:

.. autoclass:: plinx.project.Clip
   :members: image, relink, parameter

.. autoclass:: plinx.project.ImageData
   :no-members:

.. autoclass:: plinx.project.View
   :no-members:

.. autoclass:: plinx.project.StreamInfo
   :no-members:

.. autoclass:: plinx.project.XControlPointData
   :no-members:

.. autoclass:: plinx.exporters.AbstractCameraSolveExporter
   :no-members:
"""

BUILD = """
    import sys
    import plinx._init
    from sphinx.cmd.build import main
    sys.exit(main(["-W", "--keep-going", "-q", "-b", "html", "-d", sys.argv[1] + "/.doctrees", sys.argv[2],
                   sys.argv[1]]))
"""


@pytest.fixture(scope="module")
def page(tmp_path_factory):
    """The HTML page of the index above, as built with warnings as errors."""
    folder = tmp_path_factory.mktemp("reference")
    source = folder / "source"
    source.mkdir()
    for name in ("conf.py", "plinx_reference.py"):
        shutil.copy(os.path.join(DOCS, name), source / name)
    (source / "index.rst").write_text(INDEX)
    script = ("import sys; sys.argv[1:] = [%r, %r]\n" % (str(folder / "html"), str(source))
              + textwrap.dedent(BUILD))
    built = run_embedded(script, folder)
    assert built.returncode == 0, built.stdout + built.stderr
    return (folder / "html" / "index.html").read_text()


def entry(page, ident):
    """(the signature lines' text, their HTML, the description's HTML) of
    the entry with that id."""
    start = page.index('id="%s"' % ident)
    start = page.rindex("<dt", 0, start)
    body = page.index("<dd>", start)
    # Up to the next entry (descriptions hold lists of their own).
    following = [at for at in (page.find('<dl class="py ', body), page.find("</section>", body)) if at >= 0]
    end = min(following)
    signatures = page[start:body]
    lines = [html.unescape(re.sub(r"<[^>]+>", "", dt)).replace("\u00b6", "").strip().replace("\n", "")
             for dt in re.findall(r"<dt[^>]*>(.*?)</dt>", signatures, re.S)]
    return lines, signatures, page[body:end]


def test_a_method_shows_its_parameters_defaults_and_result(page):
    lines, _, _ = entry(page, "plinx.project.Clip.image")
    assert lines == ["image(frame: int, view: View = View(), allocate: bool = False) \u2192 ImageData"]


def test_the_types_a_signature_names_link_to_their_pages(page):
    _, signatures, _ = entry(page, "plinx.project.Clip.image")
    assert 'href="#plinx.project.View"' in signatures and 'href="#plinx.project.ImageData"' in signatures


@pytest.mark.parametrize("ident, expected", [
    # Overloads: one line each, in the order help() lists them.
    ("plinx.project.Clip.relink", [
        "relink(path: str = '', prefix: str = '', suffix: str = '', start_frame: int = 4294967295, "
        "end_frame: int = 4294967295, view: View = View())",
        "relink(stream_info: StreamInfo, view: View = View())"]),
    # A constructor's forms on its class; absent optional fields are None.
    ("plinx.project.XControlPointData", [
        "class plinx.project.XControlPointData(XControlPointData: XControlPointData)",
        "class plinx.project.XControlPointData(active: bool | None = None, corner: bool | None = None, "
        "x: float | None = None, y: float | None = None, weight: float | None = None, "
        "edge_width: float | None = None, edge_angle_ratio: float | None = None)"]),
    ("plinx.project.Clip", [
        "class plinx.project.Clip(clip_path: str, clip_name: str = 'NewClip', validate: bool = False, "
        "width: int = 0, height: int = 0, length: int = 0, parent: PySide2.QtCore.QObject | None = None)"]),
])
def test_every_form_of_a_call_shows(page, ident, expected):
    assert entry(page, ident)[0] == expected


def test_a_docstring_renders_as_text_with_its_parameters_listed(page):
    _, _, description = entry(page, "plinx.project.Clip.image")
    assert "<pre" not in description
    assert "<p>The picture of one frame of the clip, as the project sees it" in description
    # The "name: what it is" lines become the list of parameters.
    assert re.search(r"Parameters.*<strong>frame</strong>.*<strong>view</strong>.*<strong>allocate</strong>",
                     description, re.S)
    # Types the text names link to their pages.
    assert 'href="#plinx.project.ImageData"' in description


def test_code_in_a_docstring_stays_code(page):
    _, _, description = entry(page, "plinx.exporters.AbstractCameraSolveExporter")
    assert re.search(r'<pre>.*class.*MyCameras', description, re.S)
    assert "<strong>number_of_data_streams</strong>" in description


# --- The conversion of help() text, without Sphinx ---------------------------------------------

def test_text_that_looks_like_markup_stays_text():
    from docutils.core import publish_doctree
    from docutils.utils import Reporter
    lines = ["Takes *args and name_ and a|b, `quoted`, [1]_ and <this>:", "",
             "==========", "", "2. not a list", "", "- nor this", "", "(i) nor this", "", ".. nor a comment", "",
             "name: - a value", "    continued here", "other: another", "", "`quoted` first", "", "Ends with a colon:", "",
             "    code()", ""]
    text = "\n".join(plinx_reference.as_text(lines, {}, {"name"}))
    tree = publish_doctree(text, settings_overrides={"report_level": Reporter.WARNING_LEVEL,
                                                     "halt_level": Reporter.SEVERE_LEVEL + 1,
                                                     "warning_stream": False})
    messages = [node for node in tree.findall() if node.tagname == "system_message"]
    assert messages == []
    shown = tree.astext()
    for words in ["*args", "name_", "a|b", "[1]_", "<this>", "==========", "2. not a list", "- nor this",
                  "(i) nor this", ".. nor a comment", "- a value continued here", "quoted first", "code()"]:
        assert words in shown, words
