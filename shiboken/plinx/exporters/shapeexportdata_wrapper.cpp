// plinx.exporters.ShapeExportData: a layer's shapes baked by the core over
// a range of frames, for shape exporters written in Python.

#include "plinx_exporters_python.h"

using namespace Binding;

namespace {

// {(name as bytes, "XSpline" or "Bezier"): {frame key: (point data, ...)}}
PyObject* bakedInKeyframesOf(const ShapeExportData& data)
{
    // Baking runs through Runtime::inCore, and the Python objects below are built from the vector
    // it returns.
    const QVector<ShapeExportData::BakedShape> shapes = Runtime::inCore([&] { return data.bakedKeyframes(); });
    // Each AutoDecRef releases its partial object on an early return. When PyDict_SetItem fails,
    // the function returns null with the Python error from PyDict_SetItem still set.
    Shiboken::AutoDecRef result(PyDict_New());
    for (const ShapeExportData::BakedShape& shape : shapes) {
        Shiboken::AutoDecRef frames(PyDict_New());
        for (const ShapeExportData::BakedShape::Frame& frame : shape.frames) {
            // The shape's kind decides which point list is read: only the exact kind "Bezier"
            // picks bezierPoints, and every other kind picks xsplinePoints. For example, a shape
            // of kind "XSpline" with 4 X-spline points gives a tuple of 4.
            const bool bezier = shape.kind == QLatin1String("Bezier");
            const int count = bezier ? frame.bezierPoints.size() : frame.xsplinePoints.size();
            Shiboken::AutoDecRef points(PyTuple_New(count));
            // PyTuple_SET_ITEM steals the reference that toPython returns, so nothing is released
            // here, and every slot is filled before the tuple is stored.
            for (int i = 0; i < count; ++i)
                PyTuple_SET_ITEM(points.object(), i,
                                 bezier ? toPython(frame.bezierPoints[i]) : toPython(frame.xsplinePoints[i]));
            // Frame keys become float dict keys, so two frames with equal keys leave only the
            // later frame's points.
            Shiboken::AutoDecRef key(PyFloat_FromDouble(double(frame.key)));
            if (PyDict_SetItem(frames, key, points) < 0)
                return nullptr;
        }
        // The name is stored as the raw bytes of the QByteArray, and its size is taken from
        // size(), so the name is not decoded and is not cut short at a null byte.
        Shiboken::AutoDecRef name(PyBytes_FromStringAndSize(shape.name.constData(), shape.name.size()));
        Shiboken::AutoDecRef kind(toPython(shape.kind));
        // PyTuple_Pack takes its own references to name and kind, and a null key returns null.
        // Shapes that share both name and kind share a key, so the later shape's frames replace
        // the earlier shape's.
        Shiboken::AutoDecRef key(PyTuple_Pack(2, name.object(), kind.object()));
        if (key.isNull() || PyDict_SetItem(result, key, frames) < 0)
            return nullptr;
    }
    // The AutoDecRef drops its reference on return, so one extra reference is taken to hand the
    // caller a new reference.
    Py_INCREF(result.object());
    return result.object();
}

} // namespace

// Binds ShapeExportData as a value class. The record is built from its constructor arguments, and
// its properties are read-only views of what was stored and baked.
void init_ShapeExportData(PyObject* module)
{
    using D = ShapeExportData;
    ValueClass<D> type(module);
    type.doc("One layer's shapes and track over a range of frames, baked for an\n"
             "exporter to write.\n"
             "\n"
             "layer: the Layer (RuntimeError \"Invalid object\" when it is gone).\n"
             "firstFrame, lastFrame: the first and last 0-based frame.\n"
             "view: the View (View(0)).\n"
             "accuracy_treshold: how closely baked keys follow the shapes, in pixels\n"
             "    (2.0).\n"
             "extra_matrix: bake the layer's track as a matrix of its own (True).\n"
             "keyframes_only: bake the keyed frames only, not every frame (True).\n"
             "xspline_support: keep X-spline shapes as X-splines (True); otherwise\n"
             "    they are baked as Bezier shapes.\n"
             "\n"
             "The shapes are baked once, when the record is made.");
    // The default View is built by a lambda at call time and is shown to Python as "View( 0 )".
    // The second constructor copies an existing record.
    type.constructor(init<Layer, int, int, View, double, bool, bool, bool>(
                         "layer", "firstFrame", "lastFrame", arg("view", "View( 0 )") = [] { return View(0); },
                         arg("accuracy_treshold") = 2.0, arg("extra_matrix") = true, arg("keyframes_only") = true,
                         arg("xspline_support") = true),
                     init<const D&>("ShapeExportData"));
    // Goes through bakedInKeyframesOf, so each read builds new dicts from the record. resultText
    // declares the result as a bare PyObject.
    type.property("baked_in_keyframes", &bakedInKeyframesOf, resultText("PyObject"),
        doc("Every shape's keyframes within the layer's in and out points: a dict\n"
            "from (name as UTF-8 bytes, kind) to a dict from frame key (a float) to a\n"
            "tuple of the shape's points at that key; kind is \"XSpline\" (points of\n"
            "XControlPointData) or \"Bezier\" (BezierControlPointData)."));
    type.property("extra_matrix", &D::get_extra_matrix, keepLock,
        doc("Whether the track is baked as a matrix of its own."));
    type.property("filmback_aspect_ratio", &D::get_filmback_aspect_ratio, keepLock,
        doc("The aspect ratio of the camera's film back."));
    type.property("frame_height", &D::get_frame_height, keepLock,
        doc("The frame's height in pixels."));
    type.property("frame_width", &D::get_frame_width, keepLock,
        doc("The frame's width in pixels."));
    type.property("keyframes_only", &D::get_keyframes_only, keepLock,
        doc("Whether only keyed frames were baked."));
    // Unlike most of the getters, it is bound without keepLock, as are transforms and
    // baked_in_keyframes.
    type.property("layer", &D::get_layer,
        doc("The Layer the record was made of."));
    type.property("pixel_aspect_ratio", &D::get_pixel_aspect_ratio, keepLock,
        doc("The footage's pixel aspect ratio."));
    type.property("transforms", &D::get_transforms,
        doc("The layer's track: a dict from frame key (a float) to a 3 x 3 matrix (a\n"
            "tuple of three rows), as Layer.get_transform_matrix gives it (last entry\n"
            "1; the track it follows for a linked layer); empty without a track.\n"
            "repr(value) writes an entry that reads back exactly."));
    type.property("view", &D::get_view, keepLock,
        doc("The View the record was made in."));
    type.property("xspline_support", &D::get_xspline_support, keepLock,
        doc("Whether X-spline shapes are kept as X-splines."));
    type.introduce();
}
