# The reference of the package plinx: the guide (the README) and the
# docstrings of the five modules, read from the built package, with the
# signatures the binding gives inspect (plinx_reference.py beside this file).
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

project = "plinx"
extensions = ["sphinx.ext.autodoc", "myst_parser", "plinx_reference"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
html_theme = "alabaster"
html_static_path = []
# The README's own links (to examples/ and DEVELOPING.md) lead outside the
# reference; its headings are anchors of the guide.
myst_heading_anchors = 3
suppress_warnings = ["myst.xref_missing", "myst.ref"]
autodoc_default_options = {"members": True, "undoc-members": False, "member-order": "alphabetical"}
# The signatures are the binding's (plinx_reference.py), not lines of the
# docstrings; types show by their own names and link to their pages.
autodoc_docstring_signature = False
python_use_unqualified_type_names = True


def outside_link(app, env, node, contnode):
    # The README's links to files beside it (examples/, DEVELOPING.md) stay
    # plain text in the reference.
    if node.get("reftarget", "").endswith((".py", ".md")):
        return contnode
    return None


def setup(app):
    app.connect("missing-reference", outside_link)


# Autodoc's own reading of signatures cannot take the binding's lists of
# overloads: plinx_reference gives every signature instead.
from sphinx.ext import autodoc  # noqa: E402

for _documenter in (autodoc.ClassDocumenter, autodoc.MethodDocumenter, autodoc.FunctionDocumenter):
    _documenter.format_args = lambda self, **options: None
