// plinx.project.BezierControlPointData: the editable fields of a Bezier
// control point, each of which may be None; the handle offsets are
// tuples (x, y) relative to the point.

#include "plinx_project_python.h"
#include "pixel_convention.h"

using namespace Binding;

namespace {

// Builds the Python value class BezierControlPointData. It has a copy constructor, a keyword
// constructor, eight read-write properties that map one to one onto the record's getters and
// setters, and ==. The three factories here make empty boost::optional values, so any keyword left
// out of the constructor gives an absent field, which the properties show as None.
const auto absentBool = [] { return boost::optional<bool>(); };
const auto absentFloat = [] { return boost::optional<float>(); };
const auto absentPoint = [] { return boost::optional<QPointF>(); };

} // namespace

void init_BezierControlPointData(PyObject* module)
{
    ValueClass<BezierControlPointData> type(module);
    type.doc("The fields of a Bezier control point at one time and view, each of which may\n"
             "be absent (None): a whole point as read by get_point_data, or only the\n"
             "fields an edit changes.\n"
             "\n"
             "Build one with keywords (BezierControlPointData(x=10.0, y=20.0)) or copy another. Records\n"
             "compare equal field by field (absent equals absent; a NaN equals\n"
             "nothing). Handle offsets are equal when less than 0.0001 apart.\n"
             "\n"
             PLINX_PIXEL_CONVENTION);
    type.defaultLock(keepLock);
    type.constructor(
        init<const BezierControlPointData&>("BezierControlPointData", signatureLine(0)),
        init<boost::optional<bool>, boost::optional<bool>, boost::optional<float>, boost::optional<float>,
             boost::optional<float>, boost::optional<float>, boost::optional<QPointF>, boost::optional<QPointF>>(
            arg("active", "OptionalBool()") = absentBool, arg("corner", "OptionalBool()") = absentBool,
            arg("x", "OptionalFloat()") = absentFloat, arg("y", "OptionalFloat()") = absentFloat,
            arg("edge_width", "OptionalFloat()") = absentFloat, arg("edge_angle_ratio", "OptionalFloat()") = absentFloat,
            arg("handle_offset_backward", "OptionalPoint()") = absentPoint,
            arg("handle_offset_forward", "OptionalPoint()") = absentPoint, signatureLine(1)));
    // Each property gets both a getter and a setter, so every field here can be read and assigned
    // from Python.
    type.property("active", &BezierControlPointData::get_active, &BezierControlPointData::set_active,
        doc("Whether the point is active (a bool), or None when absent."));
    type.property("corner", &BezierControlPointData::get_corner, &BezierControlPointData::set_corner,
        doc("Whether the point is a sharp corner (a bool), or None when absent."));
    type.property("x", &BezierControlPointData::get_x, &BezierControlPointData::set_x,
        doc("The point's x position in pixels (a pixel's centre is at i + 0.5), or None\n"
            "when absent."));
    type.property("y", &BezierControlPointData::get_y, &BezierControlPointData::set_y,
        doc("The point's y position in pixels (a pixel's centre is at j + 0.5), or None\n"
            "when absent."));
    type.property("edge_width", &BezierControlPointData::get_edge_width, &BezierControlPointData::set_edge_width,
        doc("The width of the soft edge at the point, or None when absent."));
    type.property("edge_angle_ratio", &BezierControlPointData::get_edge_angle_ratio,
                  &BezierControlPointData::set_edge_angle_ratio,
        doc("The angle ratio of the soft edge at the point, or None when absent."));
    type.property("handle_offset_backward", &BezierControlPointData::get_handle_offset_backward,
                  &BezierControlPointData::set_handle_offset_backward,
        doc("The backward tangent handle as an offset (dx, dy) from the point, or\n"
            "None when absent."));
    type.property("handle_offset_forward", &BezierControlPointData::get_handle_offset_forward,
                  &BezierControlPointData::set_handle_offset_forward,
        doc("The forward tangent handle as an offset (dx, dy) from the point, or\n"
            "None when absent."));
    // Only == is registered, comparing field by field as the docstring states.
    type.compare<Equal>();
    type.introduce();
}
