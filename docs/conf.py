# The reference of the package plinx: the guide (the README) and the
# docstrings of the five modules, read from the built package.
project = "plinx"
extensions = ["sphinx.ext.autodoc", "myst_parser"]
source_suffix = {".rst": "restructuredtext", ".md": "markdown"}
exclude_patterns = ["_build"]
html_theme = "alabaster"
html_static_path = []
# The README's own links (to examples/ and DEVELOPING.md) lead outside the
# reference; its headings are anchors of the guide.
myst_heading_anchors = 3
suppress_warnings = ["myst.xref_missing"]
autodoc_default_options = {"members": True, "undoc-members": False, "member-order": "alphabetical"}
# The signatures are the binding's, told in each docstring's text.
autodoc_docstring_signature = False


def as_help_text(app, what, name, obj, options, lines):
    # Docstrings are plain text laid out for help(): shown as they are.
    if lines:
        lines[:] = ["::", ""] + ["    " + line for line in lines] + [""]


def setup(app):
    app.connect("autodoc-process-docstring", as_help_text)
