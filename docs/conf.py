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
suppress_warnings = ["myst.xref_missing", "myst.ref"]
autodoc_default_options = {"members": True, "undoc-members": False, "member-order": "alphabetical"}
# The signatures are the binding's, told in each docstring's text.
autodoc_docstring_signature = False


def as_help_text(app, what, name, obj, options, lines):
    # Docstrings are plain text laid out for help(): shown as they are.
    if lines:
        lines[:] = ["::", ""] + ["    " + line for line in lines] + [""]


def outside_link(app, env, node, contnode):
    # The README's links to files beside it (examples/, DEVELOPING.md) stay
    # plain text in the reference.
    if node.get("reftarget", "").endswith((".py", ".md")):
        return contnode
    return None


def setup(app):
    app.connect("autodoc-process-docstring", as_help_text)
    app.connect("missing-reference", outside_link)


# Overloaded constructors and methods carry a list of signatures that
# autodoc cannot show: the docstrings give the call forms instead.
from sphinx.ext import autodoc  # noqa: E402

for _documenter in (autodoc.ClassDocumenter, autodoc.MethodDocumenter, autodoc.FunctionDocumenter):
    _documenter.format_args = lambda self, **options: None
