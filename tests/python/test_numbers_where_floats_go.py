"""Numbers pass as Python passes them: every float argument and record
field takes an int, a bool and numpy's number scalars, as PySide2's
QPointF(200, 100) does; a refused argument's TypeError names the argument
and the type given. The float slots are found by walking the modules'
signatures, so a new record is covered as soon as it exists."""
import importlib
import inspect
import typing

import numpy
import pytest
from PySide2 import QtCore

import plinx._init  # noqa: F401 (starts the core)
import plinx.exporters  # noqa: F401
import plinx.mediaio  # noqa: F401
import plinx.project as p

from conftest import raises, refused

MODULES = ["plinx._init", "plinx.project", "plinx.exporters", "plinx.mediaio"]

# (name, the number, the float it stands for): each between 0 and 1
# (a colour's range) and not 0 (a rate).
NUMBERS = [
    ("int", 1, 1.0),
    ("bool", True, 1.0),
    ("numpy.float32", numpy.float32(0.5), 0.5),
    ("numpy.float64", numpy.float64(0.25), 0.25),
    ("numpy.int64", numpy.int64(1), 1.0),
    ("numpy.int32", numpy.int32(1), 1.0),
    ("numpy.uint8", numpy.uint8(1), 1.0),
]


def test_pyside2_takes_these_numbers_where_a_float_goes():
    # The convention followed: PySide2's own float parameters.
    for _, number, value in NUMBERS:
        assert QtCore.QPointF(number, number) == QtCore.QPointF(value, value)


# --- The float slots of the modules ---------------------------------------------------------

def float_items(annotation):
    """How many floats a parameter of this annotation takes: 0 (none), 1
    (a float, or an optional one), n (a tuple of n floats)."""
    if annotation is float:
        return 1
    arguments = typing.get_args(annotation)
    if typing.get_origin(annotation) is typing.Union:  # an optional value: its value's floats
        return max(float_items(argument) for argument in arguments)
    if typing.get_origin(annotation) is tuple and arguments and all(a is float for a in arguments):
        return len(arguments)
    return 0


def signatures(function):
    found = getattr(function, "__signature__", None)
    if found is None:
        return []
    return found if isinstance(found, list) else [found]


def float_slots():
    """(class, "constructor" or "property", parameter or property name,
    floats it takes, the constructor's signature) for every float slot of
    the modules' classes."""
    slots = []
    for module_name in MODULES:
        module = importlib.import_module(module_name)
        for name, cls in sorted(vars(module).items()):
            if not isinstance(cls, type) or cls.__module__ != module_name:
                continue
            for signature in signatures(cls):
                for parameter in signature.parameters.values():
                    if float_items(parameter.annotation):
                        slots.append((cls, "constructor", parameter.name, float_items(parameter.annotation),
                                      signature))
            for member, value in sorted(vars(cls).items()):
                if isinstance(value, property) and value.fset is not None:
                    for signature in signatures(value.fset):
                        for parameter in signature.parameters.values():
                            if float_items(parameter.annotation):
                                slots.append((cls, "property", member, float_items(parameter.annotation), None))
    return slots


SLOTS = float_slots()


def test_the_walk_finds_the_records_and_objects_with_float_slots():
    found = {cls.__name__ for cls, *_ in SLOTS}
    assert {"XControlPointData", "BezierControlPointData", "ViewInfo", "ColorParameters", "ShapeExportData",
            "Layer", "LayerGroup", "Clip", "Project"} <= found


@pytest.fixture
def objects(project):
    """An object of each class whose float slots are tried, and the values
    their other required arguments take."""
    clip = project.clips["shot"]
    layer = project.add_layer(clip, "A", 0, 0)
    group = project.add_group("G", [])
    return {p.Project: project, p.Clip: clip, p.Layer: layer, p.LayerGroup: group, p.View: p.View(0),
            int: 1, str: "a", bool: True}


def made(cls, objects):
    """An object of the class: the fixture's, or one built without arguments."""
    if cls in objects:
        return objects[cls]
    try:
        return cls()
    except TypeError:
        pytest.fail("no %s to try: add one to the objects fixture" % cls.__name__)


def call_with(signature, objects, name, given):
    """The arguments of a call of one overload, (positional, keywords): the
    value given for `name`, and a value of each other required parameter's
    type (required parameters go by position only)."""
    positional, keywords = [], {}
    for parameter in signature.parameters.values():
        required = parameter.default is inspect.Parameter.empty
        if parameter.name == name:
            if required:
                positional.append(given)
            else:
                keywords[name] = given
        elif required:
            assert parameter.annotation in objects, "no value for %s: add one to the objects fixture" % parameter
            positional.append(objects[parameter.annotation])
    return positional, keywords


def slot_id(slot):
    cls, kind, name, *_ = slot
    return "%s.%s(%s)" % (cls.__name__, name, kind)


def as_given(number, items):
    return number if items == 1 else (number,) * items


def read_back(value, items):
    return value if items == 1 else tuple(value)


@pytest.mark.parametrize("slot", SLOTS, ids=slot_id)
@pytest.mark.parametrize("number_name, number, value", NUMBERS, ids=[n[0] for n in NUMBERS])
def test_every_float_slot_takes_ints_bools_and_numpy_scalars(objects, slot, number_name, number, value):
    cls, kind, name, items, signature = slot
    given = as_given(number, items)
    expected = as_given(value, items)
    if kind == "constructor":
        positional, keywords = call_with(signature, objects, name, given)
        target = cls(*positional, **keywords)
        if not isinstance(getattr(cls, name, None), property):
            return  # a field that only the constructor takes: made is all there is to see
    else:
        target = made(cls, objects)
        setattr(target, name, given)
    # Layers keep 8-bit colour channels.
    assert read_back(getattr(target, name), items) == pytest.approx(expected, abs=1 / 255)


# --- A parameter's set ---------------------------------------------------------------------------

@pytest.mark.parametrize("number_name, number, value", NUMBERS, ids=[n[0] for n in NUMBERS])
def test_a_float_parameter_takes_ints_and_numpy_scalars(project, number_name, number, value):
    layer = project.add_layer(project.clips["shot"], "A", 0, 0)
    point = layer.add_xspline_contour(0.0, [p.XControlPointData(x=7.0, y=2.0)]).control_point(0)
    x = point.parameter(["x"])
    x.set(number, 3.0)
    assert x.get(3.0) == value and type(x.get(3.0)) is float
    # The time is a float argument too.
    x.set(value + 1, numpy.float32(4.0))
    assert x.get(4) == value + 1


@pytest.mark.parametrize("name, number, stored", [
    ("inPoint", numpy.int64(3), 3), ("inPoint", numpy.uint8(2), 2), ("linkToTrack", numpy.bool_(True), True),
    ("linkToTrack", numpy.bool_(False), False),
])
def test_other_parameters_take_numpy_scalars_as_the_numbers_they_are(project, name, number, stored):
    parameter = project.add_layer(project.clips["shot"], "A", 0, 0).parameter_set()[name]
    parameter.set(number)
    assert parameter.get() == stored and type(parameter.get()) is type(stored)


# --- Refusals -------------------------------------------------------------------------------------

@pytest.mark.parametrize("call, function, argument, given", [
    (lambda: p.XControlPointData(x="200"), "plinx.project.XControlPointData", "x", "str"),
    (lambda: p.BezierControlPointData(y=[1.0]), "plinx.project.BezierControlPointData", "y", "list"),
    (lambda: p.XControlPointData(None, None, 1 + 2j), "plinx.project.XControlPointData", "x", "complex"),
    (lambda: p.ColorParameters(gamma="2.2"), "plinx.project.ColorParameters", "gamma", "str"),
    (lambda: setattr(p.XControlPointData(), "weight", "heavy"), "plinx.project.XControlPointData.set_weight",
     "weight", "str"),
    (lambda: setattr(p.ColorParameters(), "offset", None), "plinx.project.ColorParameters.set_offset", "offset",
     "NoneType"),
    (lambda: p.XControlPointData(active=1), "plinx.project.XControlPointData", "active", "int"),
])
def test_a_refused_argument_names_itself_and_the_type_given(call, function, argument, given):
    with refused(function, argument, given):
        call()


# The whole messages a user meets, an item refused inside a value among them.
@pytest.mark.parametrize("call, text", [
    (lambda: p.XControlPointData(x="two hundred"),
     "plinx.project.XControlPointData(): argument 'x' must be float or None, not str"),
    (lambda: p.ViewInfo("left", "L", (1, "a", 0)),
     "plinx.project.ViewInfo(): argument 'color': its items must be floats, not str"),
    (lambda: p.BezierControlPointData(handle_offset_forward=(1.0, None)),
     "plinx.project.BezierControlPointData(): argument 'handle_offset_forward': its items must be floats, not "
     "NoneType"),
])
def test_the_message_is_the_one_a_user_meets(call, text):
    with raises(TypeError, text):
        call()
