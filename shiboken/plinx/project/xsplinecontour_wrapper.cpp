// plinx.project.XSplineContour: a script's handle on one X-spline contour.

#include "plinx_project_python.h"
#include "pixel_convention.h"

using namespace Binding;

namespace {

// A Python subclass may say itself whether it is null.
class XSplineContourWrapper : public Wrapper<XSplineContour>
{
public:
    using Wrapper::Wrapper;
    // Route calls a Python subclass's isNull when it has one and otherwise falls back to the C++
    // XSplineContour::isNull.
    bool isNull() const override { return route("isNull", false, [&] { return XSplineContour::isNull(); }); }
};

} // namespace

// Registers XSplineContour, a handle on one shape of a layer.
void init_XSplineContour(PyObject* module)
{
    // Passing the wrapper class is what lets a Python subclass override isNull through
    // XSplineContourWrapper.
    ValueClass<XSplineContour, XSplineContourWrapper> type(module);
    type.doc("A X-spline shape of a layer, keyed over time.\n"
             "\n"
             "Shapes come from Layer.add_xspline_contour and Layer.contours; XSplineContour(other)\n"
             "copies the handle. The handle is false once the shape is gone, and every\n"
             "call but isNull then raises RuntimeError \"Invalid object\". Handles\n"
             "compare equal when they refer to the same shape. A pixel is inside the\n"
             "shape when its centre is.\n"
             "\n"
             PLINX_PIXEL_CONVENTION);
    // Only the copy constructor is exposed, so a script gets new shapes from Layer and only copies
    // handles here.
    type.constructor(init<const XSplineContour&>("XSplineContour"));
    // noneWhenNull turns a null control point, as for an index past the last point, into None
    // instead of a handle.
    type.method("control_point", &XSplineContour::control_point, "index", noneWhenNull,
        doc("The XControlPoint at `index` (0-based), or None past the last point."));
    // Defaults to View(0), the first entry of Project.views, while insert_point defaults to
    // View(); the defaults are built by functions at each call.
    type.method("get_bounding_rect", &XSplineContour::get_bounding_rect, arg("time") = 0.0f,
                arg("view", "View( 0 )") = [] { return View(0); },
        doc("The box around the shape's points at a time, as the viewer places them:\n"
            "[left, top, right, bottom] in pixels.\n"
            "\n"
            "time: the frame (0.0 by default).\n"
            "view: the View (View(0) by default)."));
    // Index places the new point among the existing ones, and the insert is one undo step.
    type.method("insert_point", &XSplineContour::insert_point, "time", "xcpd", "index",
                arg("view", "View()") = [] { return View(); },
        doc("Inserts a point into the shape, as one undo step.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "xcpd: a XControlPointData with the point's fields.\n"
            "index: where it goes among the points.\n"
            "view: the View the key is set in (View(): the default view).\n"
            "\n"
            "Returns the new XControlPoint."));
    // This is the one call that stays usable after the shape is gone, which is how a script checks
    // a handle before using it.
    type.method("isNull", &XSplineContour::isNull,
        doc("True once the shape is gone; every other call then raises RuntimeError\n"
            "\"Invalid object\"."));
    // The returned Parameter is resolved again at each use, so it can become null later if the
    // path stops leading anywhere.
    type.method("parameter", &XSplineContour::parameter, "name_components",
        doc("A handle on one of the shape's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    // An empty name list gives the root set; a bad path fails when the set is read, not when the
    // handle is made.
    type.method("parameter_set", &XSplineContour::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the shape's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    // After remove, the handle is null and later calls other than isNull raise RuntimeError.
    type.method("remove", &XSplineContour::remove,
        doc("Takes the shape out of its layer, as one undo step."));
    // The points come back as a list in the shape's order, matching the indices used by
    // control_point and insert_point.
    type.property("control_points", &XSplineContour::get_control_points,
        doc("Every XControlPoint of the shape, in order."));
    // Truth is the negation of isNull, and since isNull is virtual, a subclass's isNull also
    // decides it.
    type.truth([](const XSplineContour& contour) { return !contour.isNull(); });
    // A hash is registered next to equality, so handles work as dict keys.
    type.hash();
    // Handles compare equal when they refer to the same shape, so two copies of one handle are
    // equal.
    type.compare<Equal>();
    type.introduce();
}
