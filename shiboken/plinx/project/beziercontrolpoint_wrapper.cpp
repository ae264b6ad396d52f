// plinx.project.BezierControlPoint: a script's handle on one control point
// of a Bezier contour.

#include "master_points.h"
#include "pixel_convention.h"

using namespace Binding;

// Builds the Python class BezierControlPoint as a value class of the given module. It has a copy
// constructor and point-data and parameter methods that call straight into BezierControlPoint.
// set_master_point and master_point go through setMasterPoint and masterPointOf. Truth comes from
// isNull and == from Equal, and introduce() runs after every member is declared.
void init_BezierControlPoint(PyObject* module)
{
    ValueClass<BezierControlPoint> type(module);
    type.doc("A control point of a Bezier shape, keyed over time.\n"
             "\n"
             "Points come from the shape's control_point() and control_points;\n"
             "BezierControlPoint(other) copies the handle. The handle is false once the point is gone,\n"
             "and every call then raises RuntimeError \"Invalid object\". Points\n"
             "compare equal (==) when they refer to the same point.\n"
             "\n"
             PLINX_PIXEL_CONVENTION);
    type.constructor(init<const BezierControlPoint&>("BezierControlPoint"));
    // The view default is built anew by the lambda for each call that leaves it out; "View()" is
    // only the text the signature shows for it.
    type.method("get_point_data", &BezierControlPoint::get_point_data, "time",
                arg("view", "View()") = [] { return View(); },
        doc("Every field of the point at a time, as a BezierControlPointData.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "view: the View (View(): the default view).\n"
            "\n"
            "The handle offsets are the handles' positions less the point's; (0, 0)\n"
            "for a handle on the point."));
    type.method("parameter", &BezierControlPoint::parameter, "name_components",
        doc("A handle on one of the point's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    // Only name_components has a default here, an empty list. The method parameter above has none,
    // so its path must always be given.
    type.method("parameter_set", &BezierControlPoint::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the point's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    type.method("remove", &BezierControlPoint::remove,
        doc("Takes the point out of its shape, as one undo step."));
    // master is taken as a raw PyObject rather than a converted point, so None as well as a point
    // reaches setMasterPoint. The first argument keeps the name arg__1. Unlike the other methods,
    // the view default here is View(0), not View(); time defaults to 0.0 and lock_tangents to
    // False.
    type.method(
        "set_master_point",
        [](const BezierControlPoint& point, PyObject* master, float time, View view, bool lockTangents) {
            // Besides the caller's arguments, setMasterPoint also receives the wrapper's name and
            // a fixed number.
            return setMasterPoint(point, master, time, view, lockTangents, "beziercontrolpoint_wrapper", 616);
        },
        "arg__1", arg("time") = 0.0f, arg("view", "View(0)") = [] { return View(0); }, arg("lock_tangents") = false,
        doc("Makes this point follow another point (its master), from a time on.\n"
            "\n"
            "arg__1: the master, a control point of the same kind, or None to let go.\n"
            "time: the frame from which it follows (0.0).\n"
            "view: the View (View(0)).\n"
            "lock_tangents: whether the tangent handles follow too (False)."));
    type.method("set_point_data", &BezierControlPoint::set_point_data, "time", "bcpd",
                arg("view", "View()") = [] { return View(); },
        doc("Keys the point at a time with the record's fields: the fields present\n"
            "are set, the absent ones take their defaults. One undo step.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "bcpd: a BezierControlPointData.\n"
            "view: the View the key is set in (View(): the default view)."));
    type.method("update_point_data", &BezierControlPoint::update_point_data, "time", "bcpd",
                arg("view", "View()") = [] { return View(); },
        doc("Keys the point at a time, changing only the fields present in the\n"
            "record. One undo step.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "bcpd: a BezierControlPointData whose absent fields stay as they are.\n"
            "view: the View the key is set in (View(): the default view)."));
    // Read-only: only a getter is given, and it is exposed under the name get_master_point.
    type.property("master_point",
                  named("get_master_point", [](const BezierControlPoint& point) { return masterPointOf(point); }),
        doc("The point this one follows (see set_master_point), or None."));
    // bool(point) is False once the handle is null, which the docstring ties to the point being
    // gone.
    type.truth([](const BezierControlPoint& point) { return !point.isNull(); });
    // Only == is registered; != is not.
    type.compare<Equal>();
    type.introduce();
}
