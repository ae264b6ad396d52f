// plinx.tools.InputEvent: the mouse event a Python tool receives. Python
// copies events but never makes one; the contour and control point under
// the pointer are looked up when read.

#include "plinx_tools_python.h"

using namespace Binding;

void init_InputEvent(PyObject* module)
{
    ValueClass<InputEvent> type(module);
    type.doc("One mouse event of the viewer, as a tool's handlers receive it: where\n"
             "the pointer is and what is under it. InputEvent(other) copies one; the\n"
             "fields of a copy can be changed.");
    type.constructor(init<const InputEvent&>("InputEvent", wrongCountIsWrongArguments));
    type.field("layer", &InputEvent::layer, expects("Layer or NoneType"),
        doc("The Layer under the pointer, or None."));
    type.field("pos_on_image", &InputEvent::pos_on_image, expects("QPointF"),
        doc("The pointer's position on the image, a QPointF in image pixels."));
    type.field("pos_on_canvas", &InputEvent::pos_on_canvas, expects("QPointF"),
        doc("The pointer's position on the viewer's canvas, a QPointF."));
    // Both build Python objects: they keep the interpreter lock.
    type.property("contour", named("get_contour", &InputEvent::get_contour),
        doc("The XSplineContour or BezierContour under the pointer, or None."));
    type.property("control_point", named("get_control_point", &InputEvent::get_control_point),
        doc("The XControlPoint or BezierControlPoint under the pointer, or None."));
    type.introduce();
}
