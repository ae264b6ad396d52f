// plinx.project.XControlPointData: the editable fields of an X-spline
// control point, each of which may be None.

#include "plinx_project_python.h"
#include "pixel_convention.h"

using namespace Binding;

namespace {

// The defaults are functions rather than values, so each call builds a fresh empty optional and an
// omitted keyword reads back as None.
const auto absentBool = [] { return boost::optional<bool>(); };
// Float fields use the same kind of factory, giving an empty optional<float> when a keyword is
// omitted.
const auto absentFloat = [] { return boost::optional<float>(); };

} // namespace

// Registers XControlPointData, whose seven fields each hold a value or nothing.
void init_XControlPointData(PyObject* module)
{
    ValueClass<XControlPointData> type(module);
    // Because a NaN equals nothing, a record whose x is NaN compares unequal even to a copy of
    // itself.
    type.doc("The fields of an X-spline control point at one time and view, each of which may\n"
             "be absent (None): a whole point as read by get_point_data, or only the\n"
             "fields an edit changes.\n"
             "\n"
             "Build one with keywords (XControlPointData(x=10.0, y=20.0)) or copy another. Records\n"
             "compare equal field by field (absent equals absent; a NaN equals\n"
             "nothing).\n"
             "\n"
             PLINX_PIXEL_CONVENTION);
    // Uses keepLock as its default lock, like the other value types.
    type.defaultLock(keepLock);
    // One XControlPointData argument copies; anything else fills the fields.
    type.constructor(
        init<const XControlPointData&>("XControlPointData", signatureLine(0)),
        init<boost::optional<bool>, boost::optional<bool>, boost::optional<float>, boost::optional<float>,
             boost::optional<float>, boost::optional<float>, boost::optional<float>>(
            arg("active", "OptionalBool()") = absentBool, arg("corner", "OptionalBool()") = absentBool,
            arg("x", "OptionalFloat()") = absentFloat, arg("y", "OptionalFloat()") = absentFloat,
            arg("weight", "OptionalFloat()") = absentFloat, arg("edge_width", "OptionalFloat()") = absentFloat,
            arg("edge_angle_ratio", "OptionalFloat()") = absentFloat, signatureLine(1)));
    // Reading gives None when the field is absent, and a set replaces the optional.
    type.property("active", &XControlPointData::get_active, &XControlPointData::set_active,
        doc("Whether the point is active (a bool), or None when absent."));
    type.property("corner", &XControlPointData::get_corner, &XControlPointData::set_corner,
        doc("Whether the point is a sharp corner (a bool), or None when absent."));
    // The pixel convention puts the centre of the first pixel column at x = 0.5, so x = 10.0 lies
    // on the border between columns 9 and 10.
    type.property("x", &XControlPointData::get_x, &XControlPointData::set_x,
        doc("The point's x position in pixels (a pixel's centre is at i + 0.5), or None\n"
            "when absent."));
    // The same convention holds vertically: y = 0.5 is the centre of the top row.
    type.property("y", &XControlPointData::get_y, &XControlPointData::set_y,
        doc("The point's y position in pixels (a pixel's centre is at j + 0.5), or None\n"
            "when absent."));
    // Weight is left empty unless set, so an edit can change x and y alone while keeping the
    // point's weight.
    type.property("weight", &XControlPointData::get_weight, &XControlPointData::set_weight,
        doc("The point's X-spline weight (its pull on the curve), or None when absent."));
    // Edge width and edge angle ratio are independent optionals, so one can be set without the
    // other.
    type.property("edge_width", &XControlPointData::get_edge_width, &XControlPointData::set_edge_width,
        doc("The width of the soft edge at the point, or None when absent."));
    type.property("edge_angle_ratio", &XControlPointData::get_edge_angle_ratio,
                  &XControlPointData::set_edge_angle_ratio,
        doc("The angle ratio of the soft edge at the point, or None when absent."));
    // Equality compares the fields one by one, so records with different absent fields are
    // unequal.
    type.compare<Equal>();
    type.introduce();
}
