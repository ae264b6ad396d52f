"""How the reference shows the package: each function, method and class
with the signatures that the binding gives inspect (parameter names, types
and defaults; one line per overload), its docstring as text, and the types
it names linked to their pages.

The docstrings are laid out for help(): paragraphs, "name: what it is"
lines for the arguments (continued on indented lines), and indented code
after a line that ends with a colon. This module turns that layout into
reStructuredText; everything else in a docstring is text, escaped.
"""
import importlib
import inspect
import re
import typing

MODULES = ["plinx._init", "plinx.project", "plinx.exporters", "plinx.mediaio", "plinx.tools"]

# Defaults that name a value conversion of the binding rather than a Python
# value: an optional value is absent (None); a colour is black.
CONVERSION_DEFAULTS = {"Color": "(0.0, 0.0, 0.0)"}


# --- The documented names -----------------------------------------------------

def documented_names(modules=MODULES):
    """{"Clip": "plinx.project.Clip", "plinx.project.Clip": ...}: each class
    of the modules by its own name and its qualified name; a short name that
    two modules share is left out."""
    names, seen = {}, {}
    for module_name in modules:
        try:
            module = importlib.import_module(module_name)
        except ImportError:  # plinx.tools outside the application
            continue
        for name, obj in vars(module).items():
            if name.startswith("_") or not isinstance(obj, type) or obj.__module__ != module_name:
                continue
            qualified = module_name + "." + name
            names[qualified] = qualified
            seen.setdefault(name, set()).add(qualified)
    for name, qualified in seen.items():
        if len(qualified) == 1:
            names[name] = next(iter(qualified))
    return names


def resolve(token, names):
    """The qualified name of a class or of a public member of one that a
    dotted name in the text refers to ("Clip", "Project.add_clip",
    "plinx.project.View"), or None."""
    parts = token.split(".")
    for split in range(len(parts), 0, -1):
        qualified = names.get(".".join(parts[:split]))
        if not qualified:
            continue
        members = parts[split:]
        if len(members) > 1 or (members and members[0].startswith("_")):
            return None
        if members:
            module_name, class_name = qualified.rsplit(".", 1)
            cls = getattr(importlib.import_module(module_name), class_name)
            if not hasattr(cls, members[0]):
                return None
            return qualified + "." + members[0]
        return qualified
    return None


# --- Signatures -----------------------------------------------------------------

def annotation_text(annotation):
    """A type as the Python domain links it: "plinx.project.View",
    "float | None", "tuple[float, float]"."""
    if annotation is inspect.Parameter.empty:
        return ""
    if annotation is type(None):
        return "None"
    if annotation is Ellipsis:
        return "..."
    if annotation is typing.Any:
        return "object"
    origin, arguments = typing.get_origin(annotation), typing.get_args(annotation)
    if origin is typing.Union:
        return " | ".join(annotation_text(argument) for argument in arguments)
    if origin is not None:
        name = getattr(origin, "__name__", str(origin))
        if not arguments:
            return name
        return "%s[%s]" % (name, ", ".join(annotation_text(argument) for argument in arguments))
    if isinstance(annotation, type):
        if annotation.__module__ == "builtins":
            return annotation.__qualname__
        if annotation.__module__.startswith("shibokensupport"):
            return "list"  # the runtime's stand-in for a Qt list of values
        return annotation.__module__ + "." + annotation.__qualname__
    return str(annotation).replace("typing.", "")


def default_text(value):
    """A default as a call would write it: "View()", "None", "False"."""
    kind = type(value)
    if kind.__name__ == "Default" and isinstance(value, str):
        # The runtime's stand-in for a default that names a constructor.
        if value.startswith("Optional"):
            return "None"
        if value in CONVERSION_DEFAULTS:
            return CONVERSION_DEFAULTS[value]
        if re.match(r"^Q(Vector|List)\b", value):
            return "[]"  # an empty Qt container: a list in Python
        return "%s()" % value
    text = repr(value)
    # An enumeration's member or a bound value: its qualified prefix is
    # the module's.
    for module_name in MODULES:
        text = text.replace(module_name + ".", "")
    return text


def signatures_of(obj, inspected):
    """The signatures of a callable's overloads, as a list: the binding's,
    else (`inspected`) what inspect finds; None where there are none."""
    try:
        signatures = obj.__signature__
    except (AttributeError, ValueError, TypeError):
        if not inspected:
            return None
        try:
            signatures = inspect.signature(obj)
        except (ValueError, TypeError):
            return None
    if signatures is None:
        return None
    return list(signatures) if isinstance(signatures, (list, tuple)) else [signatures]


def signature_lines(obj, with_result=True):
    """The signatures of a callable, one per overload, as
    "(frame: int, view: plinx.project.View = View(), allocate: bool = False) -> plinx.project.ImageData";
    None where the binding gives none."""
    signatures = signatures_of(obj, inspected=True)
    if signatures is None:
        return None
    lines = []
    for signature in signatures:
        parameters = []
        for parameter in signature.parameters.values():
            if parameter.name in ("self", "cls"):
                continue
            text = parameter.name
            annotation = annotation_text(parameter.annotation)
            if annotation:
                text += ": " + annotation
            if parameter.default is not inspect.Parameter.empty:
                text += (" = " if annotation else "=") + default_text(parameter.default)
            parameters.append(text)
        line = "(" + ", ".join(parameters) + ")"
        result = annotation_text(signature.return_annotation)
        if with_result and result and result != "None":
            line += " -> " + result
        lines.append(line)
    return lines


def parameter_names(obj):
    """Every parameter name of a callable's overloads."""
    return {name for signature in signatures_of(obj, inspected=False) or [] for name in signature.parameters}


# --- Docstrings -------------------------------------------------------------------

# A dotted name in the text, or a `name` in backquotes.
TOKEN = re.compile(r"`([^`\n]+)`|\b([A-Za-z_][A-Za-z0-9_]*(?:\.[A-Za-z_][A-Za-z0-9_]*)*)")
SPECIAL = re.compile(r"([\\*_`|\[\]<>:])")
# "name: text", "first, second: text", "a, b and c: text" at a line's start.
LABEL = re.compile(r"^([A-Za-z_]\w*(?:(?:, | and | or |, and )[A-Za-z_]\w*)*): (.*)$")


def escaped(text):
    return SPECIAL.sub(r"\\\1", text)


def inline(text, names):
    """Plain text as reStructuredText: `name` as code, names of the
    package's classes and their members as links, everything else escaped."""
    out = []
    position = 0
    for match in TOKEN.finditer(text):
        quoted, dotted = match.group(1), match.group(2)
        target = None
        if dotted:
            target = resolve(dotted, names)
            if not target:
                continue
        out.append(escaped(text[position:match.start()]))
        if quoted:
            markup = "``%s``" % quoted.replace("``", "` `")
        else:
            markup = ":py:obj:`%s <%s>`" % (dotted, target)
        # Inline markup next to other characters is set off by escaped spaces.
        if match.start() > 0 and not text[match.start() - 1].isspace():
            markup = "\\ " + markup
        if match.end() < len(text) and not text[match.end()].isspace():
            markup += "\\ "
        out.append(markup)
        position = match.end()
    out.append(escaped(text[position:]))
    return "".join(out)


# What reStructuredText would take for a list, a title or a transition at
# the start of a paragraph: "2. ", "a) ", "(i) ", "- ", "====", ".. ".
CONSTRUCT = re.compile(r"^(([0-9]+|[A-Za-z]|[ivxlcdmIVXLCDM]+|#)[.)](\s|$)|[^\w\s`])")


def paragraph(text, names):
    """A paragraph's text as reStructuredText: inline(), its start kept
    from reading as a list, a title or a transition."""
    out = inline(text, names)
    if CONSTRUCT.match(text) and out[:1] == text[:1]:
        out = "\\" + out
    return out


def paragraphs(lines):
    """The docstring's blocks: runs of lines between blank lines."""
    block = []
    for line in lines:
        if line.strip():
            block.append(line.rstrip())
        elif block:
            yield block
            block = []
    if block:
        yield block


def indented(line):
    return line.startswith(" ")


def items(block):
    """A block as items: each line at the margin with the lines that
    continue it (indented ones; after a "name: text" line, any line up to
    the next such line)."""
    result = []
    for line in block:
        if result and (indented(line) or (LABEL.match(result[-1][0]) and not LABEL.match(line))):
            result[-1].append(line)
        else:
            result.append([line])
    return result


def as_text(lines, names, parameters):
    """A help() docstring's lines as reStructuredText lines."""
    out = []
    code_follows = False  # the last text ended with a colon
    for block in paragraphs(lines):
        if block[0].startswith("Constructed as:"):
            break  # the call forms: the signatures above show them
        if all(indented(line) for line in block):
            if code_follows:
                out += ["::", ""] + block + [""]
            else:
                out += [paragraph(" ".join(line.strip() for line in block), names), ""]
            continue
        # Within a block, text at the margin and indented code after a colon.
        pending = []
        for item in items(block):
            head, rest = item[0], item[1:]
            label = LABEL.match(head)
            if label:
                out += flush(pending, names)
                pending = []
                text = " ".join([label.group(2)] + [line.strip() for line in rest])
                out += field(label.group(1), text, names, parameters)
            elif rest and head.rstrip().endswith(":"):
                pending.append(head)
                out += flush(pending, names)
                pending = []
                out += ["::", ""] + rest + [""]
            else:
                pending.append(" ".join([head] + [line.strip() for line in rest]))
        out += flush(pending, names)
        code_follows = block[-1].rstrip().endswith(":") and not indented(block[-1])
    return out


def flush(pending, names):
    if not pending:
        return []
    return [paragraph(" ".join(pending), names), ""]


def field(label, text, names, parameters):
    """A "name: text" line: a parameter's entry where the names are the
    callable's parameters, else the label in bold before its text."""
    listed = re.split(r", and |, | and | or ", label)
    if parameters and all(name in parameters for name in listed):
        return [":param %s: %s" % (name, paragraph(text, names)) for name in listed] + [""]
    return ["**%s**: %s" % (escaped(label), inline(text, names)), ""]


# --- Sphinx -------------------------------------------------------------------------

def setup(app):
    names = {}

    def known():
        if not names:
            names.update(documented_names())
        return names

    def signature(app, what, name, obj, options, signature, return_annotation):
        if what not in ("class", "function", "method", "staticmethod"):
            return None
        lines = signature_lines(obj, with_result=what != "class")
        if not lines:
            return None
        return "\n".join(lines), None

    def docstring(app, what, name, obj, options, lines):
        if lines:
            lines[:] = as_text(lines, known(), parameter_names(obj))

    app.connect("autodoc-process-signature", signature)
    app.connect("autodoc-process-docstring", docstring)
    return {"parallel_read_safe": True}
