// plinx.project.Parameter: a script's handle on one keyframed parameter,
// named by its path below a root parameter set.

#include "plinx_project_python.h"

#include <climits>

using namespace Binding;

namespace {

// Python subclasses may decide what counts as null, and with it the truth value.
class ParameterWrapper : public Wrapper<Parameter>
{
public:
    using Wrapper::Wrapper;
    // Lets a Python subclass decide nullness through route, falling back to Parameter::isNull.
    bool isNull() const override { return route("isNull", false, [&] { return Parameter::isNull(); }); }
};

// Supplies the View(0) default for get and set, building a fresh value for each call.
View viewZero()
{
    return View(0);
}

} // namespace

void init_Parameter(PyObject* module)
{
    ValueClass<Parameter, ParameterWrapper> type(module);
    type.doc("A handle on one parameter of a project, clip, layer, group, shape or\n"
             "point: the object's root parameter set and the path of script names to\n"
             "the parameter. The path is resolved at each use, so the handle keeps\n"
             "nothing alive: it is false (null) when the path leads nowhere, and raises\n"
             "RuntimeError \"Invalid object\" once the object is gone.\n"
             "\n"
             "Get one with obj.parameter([names...]) or from a ParameterSet\n"
             "(camera[\"focalLengthUnits\"]); Parameter(other) copies it. Handles compare\n"
             "equal when they resolve to the same parameter.\n"
             "\n"
             "Times are frames (floats), 0-based from the clip's first file; the\n"
             "default time, double(UINT_MAX), names no frame: it reads and writes the\n"
             "view's static value.");
    // The copy constructor is the only one; wrongCountIsWrongArguments is passed here and to
    // delete_keyframe.
    type.constructor(init<const Parameter&>("Parameter", wrongCountIsWrongArguments));
    // Neither time nor view has a default here, so both must always be given.
    type.method("delete_keyframe", &Parameter::delete_keyframe, "time", "view", wrongCountIsWrongArguments,
        doc("Removes the keyframe at exactly that time and view; where the view has\n"
            "no keyframes, resets its static value. A path that leads nowhere\n"
            "changes nothing.\n"
            "\n"
            "time: the frame (a float).\n"
            "view: the View."));
    // The default time, double(UINT_MAX), is why <climits> is included; the quoted text is how the
    // default appears in the signature.
    type.method("get", &Parameter::get, arg("time", "double( UINT_MAX )") = double(UINT_MAX),
                arg("view", "View( 0 )") = &viewZero,
        doc("The parameter's value at a time and view (a number, bool, text, ...).\n"
            "\n"
            "time: the frame (a float); the default reads the static value.\n"
            "view: the View (View(0) by default)."));
    type.method("isNull", &Parameter::isNull,
        doc("True when the path leads to no parameter."));
    // With only a value given, set writes view 0's static value, since both defaults match get's.
    type.method("set", &Parameter::set, "val", arg("time", "double( UINT_MAX )") = double(UINT_MAX),
                arg("view", "View( 0 )") = &viewZero,
        doc("Sets the parameter's value. At a time that names a frame an animated\n"
            "parameter gets a keyframe; otherwise the view's static value is\n"
            "replaced. The parameter refuses what it cannot take (RuntimeError\n"
            "\"Parameter not animated\", ...). Not an undo step.\n"
            "\n"
            "val: the value.\n"
            "time: the frame (a float); the default sets the static value.\n"
            "view: the View (View(0) by default)."));
    // Read-only: the path the handle was made with, resolved again on each use.
    type.property("name_components", &Parameter::get_name_components,
        doc("The path of script names from the root set to the parameter."));
    // Read-only; each entry pairs a View with a time.
    type.property("keyframes", &Parameter::get_keyframes,
        doc("The parameter's keyframes, a list of (View, time) in its order."));
    type.truth([](const Parameter& parameter) { return !parameter.isNull(); });
    // Hashing together with ==/!= lets parameter handles serve as dict keys and set members.
    type.hash();
    type.compare<Equal | NotEqual>();
    type.introduce();
}
