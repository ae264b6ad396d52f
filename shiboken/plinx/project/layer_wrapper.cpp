// plinx.project.Layer: a script's handle on one layer of a project.

#include "plinx_project_python.h"

#include <Rirediro/Layers/Contour.h>
#include <Rirediro/Layers/LayerGroup.h>
#include <Rirediro/Layers/VUVI_Layer.h>
#include "pixel_convention.h"

using namespace Binding;

namespace {

// A Python subclass may say itself whether it is null.
class LayerWrapper : public Wrapper<Layer>
{
public:
    using Wrapper::Wrapper;
    // Lets a Python subclass of Layer supply its own isNull through route, falling back to
    // Layer::isNull; truth and the RuntimeError rule in the doc string both follow from that
    // answer.
    bool isNull() const override { return route("isNull", false, [&] { return Layer::isNull(); }); }
};

// The group the layer is in; a null group (None) at the top level.
LayerGroup parentGroupOf(const Layer& layer)
{
    // The parent is read from the core layer object, not from the handle, so it reflects the
    // layer's current place in the tree.
    const boost::shared_ptr<Rirediro::LayerGroup> parent = layer.handledObject()->parentGroup();
    // A layer at the top level has the LayerRoot as its parent; it is treated like a missing
    // parent and gives a null LayerGroup, which noneWhenNull on the parent property turns into
    // None.
    if (!parent || dynamic_cast<const Rirediro::LayerRoot*>(parent.get()))
        return LayerGroup();
    // The new group handle is built from the group's own self reference and the layer's project
    // manager, so it refers to the same project as the layer.
    return LayerGroup(parent->selfReference(), layer.projectManager());
}

// The layer's contours, each as the type of its kind (others are left out).
// The core is read without the interpreter lock, as every core call is.
PyObject* contoursOf(const Layer& layer)
{
    // The contour list is copied out as a value inside inCore, so the Python objects below are
    // built only after the core call has returned.
    const QList<boost::shared_ptr<Rirediro::Contour>> contours = Runtime::inCore([&] { return layer.getAllContours(); });
    // The list starts empty and grows by appends, so skipped contour kinds leave no gaps: three
    // contours with one of another kind give a list of two.
    PyObject* list = PyList_New(0);
    for (const boost::shared_ptr<Rirediro::Contour>& contour : contours) {
        PyObject* item = nullptr;
        // Each contour is wrapped as the handle type matching its kind, so scripts receive
        // XSplineContour or BezierContour, never a generic contour.
        if (contour->kind() == Rirediro::Contour::XSpline)
            item = toPython(XSplineContour(contour, layer.projectManager()));
        else if (contour->kind() == Rirediro::Contour::Bezier)
            item = toPython(BezierContour(contour, layer.projectManager()));
        else
            continue;
        // Either a failed conversion (null item) or a failed append ends the loop: Py_XDECREF is
        // used because item may be null, the partial list is released and nullptr is returned.
        if (!item || PyList_Append(list, item) < 0) {
            Py_XDECREF(item);
            Py_DECREF(list);
            return nullptr;
        }
        // PyList_Append took its own reference to the item, so the one from toPython is released
        // here.
        Py_DECREF(item);
    }
    return list;
}

} // namespace

void init_Layer(PyObject* module)
{
    // LayerWrapper is the instance type, so Python subclasses get the routed isNull.
    ValueClass<Layer, LayerWrapper> type(module);
    type.doc("A layer of a project: shapes (contours) keyed over time, a track, colours\n"
             "and a place in the layer tree.\n"
             "\n"
             "Layers come from Project.add_layer, Project.layers, find_layers and\n"
             "layer(); Layer(other) copies the handle. A handle refers to the layer\n"
             "without keeping it: once the layer is removed, its creation undone or\n"
             "its project closed, the handle is false and every call but isNull raises\n"
             "RuntimeError \"Invalid object\". Handles compare equal when they refer to\n"
             "the same layer. Edits are steps of the project's undo history.\n"
             "\n"
             "Times are frames, 0-based from the clip's first file, as floats; views\n"
             "are View values.");
    // Only a copy constructor is declared; a new Layer handle always comes from an existing one or
    // from the project calls named in the doc string.
    type.constructor(init<const Layer&>("Layer"));
    // In each arg, the quoted text is the default as the signature shows it, and the lambda builds
    // the actual value when a call leaves the argument out.
    type.method("add_bezier_contour", &Layer::add_bezier_contour, "time", "points",
                arg("view", "View()") = [] { return View(); },
        doc("Adds a Bezier shape through the points, keyed at one time.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "points: a list of BezierControlPointData, one per point, in order; their\n"
            "    handle offsets place the tangent handles.\n"
            "view: the View the key is set in (View(): the default view).\n"
            "\n"
            "Returns the new BezierContour. One undo step."));
    type.method("add_xspline_contour", &Layer::add_xspline_contour, "time", "points",
                arg("view", "View()") = [] { return View(); },
        doc("Adds an X-spline shape through the points, keyed at one time.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "points: a list of XControlPointData, one per point, in order.\n"
            "view: the View the key is set in (View(): the default view).\n"
            "\n"
            "Returns the new XSplineContour. One undo step."));
    // This default is View(0), not View() as in add_bezier_contour and get_transform_matrix; the
    // signature text and the lambda must be kept in step when either changes.
    type.method("get_surface_position", &Layer::get_surface_position, "point_index", "time",
                arg("view", "View( 0 )") = [] { return View(0); },
        doc("One corner of the layer's surface at a time: [x, y] in pixels, the\n"
            "corner of the frame carried by the layer's track (get_transform_matrix).\n"
            "\n"
            "point_index: 0 to 3, clockwise from the top-left corner.\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "view: the View (View(0) by default).\n"
            "\n"
            "The surface is four corners set at the reference frame, the parameters\n"
            "surfaceTopLeftX, surfaceTopLeftY, surfaceTopRightX ... surfaceBottomLeftY\n"
            "of parameter_set() (the corners of the clip's frame until set; keyable),\n"
            "carried by the layer's track to the time. RenderInsertOperation pins the\n"
            "layer's insert clip to them. Pixel (i, j) covers [i, i + 1) x [j, j + 1)."));
    type.method("get_transform_matrix", &Layer::get_transform_matrix, "time",
                arg("view", "View()") = [] { return View(); },
        doc("The layer's track at a time: a 3 x 3 matrix m (a tuple of three rows) that\n"
            "maps the layer's reference frame to this frame. It is a homography,\n"
            "normalised so that m[2][2] is exactly 1: a point (x, y) goes to\n"
            "    w = m[2][0] x + m[2][1] y + m[2][2]\n"
            "    x' = (m[0][0] x + m[0][1] y + m[0][2]) / w\n"
            "    y' = (m[1][0] x + m[1][1] y + m[1][2]) / w\n"
            "Only where the third row is (0, 0, 1) (no perspective) is the motion a\n"
            "translation by m[0][2], m[1][2] plus a linear part. Frames not tracked\n"
            "give the identity. A layer that follows another's track (link_to_track)\n"
            "gives that layer's track.\n"
            "\n"
            "time: the frame, 0-based from the clip's first file (a float).\n"
            "view: the View (View() by default: the default view).\n"
            "\n"
            PLINX_MATRIX_CONVENTION));
    // in_point and out_point both default to View(0).
    type.method("in_point", &Layer::in_point, arg("view", "View( 0 )") = [] { return View(0); },
        doc("The layer's first frame (0-based) in the view (View(0) by default)."));
    type.method("isNull", &Layer::isNull,
        doc("True once the layer is gone (removed, its creation undone, its project\n"
            "closed); every other call then raises RuntimeError \"Invalid object\"."));
    type.method("out_point", &Layer::out_point, arg("view", "View( 0 )") = [] { return View(0); },
        doc("The layer's last frame (0-based) in the view (View(0) by default)."));
    type.method("parameter", &Layer::parameter, "name_components",
        doc("A handle on one of the layer's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    // An empty QStringList default selects the root set, which holds the parameters listed in the
    // doc string.
    type.method("parameter_set", &Layer::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the layer's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\".\n"
            "\n"
            "The root set holds inPoint and outPoint, linkToTrack and linkedLayerID;\n"
            "insertClipID, the id (Clip.id) of the clip RenderInsertOperation places on\n"
            "the layer, set by id or by the clip's name (0: none, the insert paints the\n"
            "matte colour); and the surface's\n"
            "corners at the reference frame, surfaceTopLeftX, surfaceTopLeftY,\n"
            "surfaceTopRightX, surfaceTopRightY, surfaceBottomRightX,\n"
            "surfaceBottomRightY, surfaceBottomLeftX and surfaceBottomLeftY (keyable).\n"
            "They are saved with the project and restored with the layer."));
    type.method("remove", &Layer::remove,
        doc("Takes the layer out of its project, as one undo step."));
    // index defaults to 0u, so a call without it puts the layer in front of every node in the
    // group.
    type.method("set_parent", &Layer::set_parent, "group", arg("index") = 0u,
        doc("Moves the layer into a group, or to the top level with None.\n"
            "\n"
            "group: a LayerGroup of the same project, or None.\n"
            "index: its place among the group's nodes counted from the front, as\n"
            "    Project.layers lists them: 0 in front of them all, 1 behind the\n"
            "    frontmost, and so on; past the rearmost it goes to the rear. One\n"
            "    undo step."));
    // With the default false, the layer's own tracking clip is returned rather than that of the
    // layer it follows.
    type.method("tracking_input_clip", &Layer::tracking_input_clip, arg("use_linked_layer") = false,
        doc("The Clip that tracking reads for this layer; with use_linked_layer, that\n"
            "of the layer whose track this one follows. None when the clip is gone."));
    type.property("name", &Layer::get_name, &Layer::set_name,
        doc("The name shown in the layer tree. Setting it is one undo step."));
    // named gives the getter and setter their exposed names; setting parent calls set_parent with
    // index 0, and noneWhenNull maps the null LayerGroup from parentGroupOf to None.
    type.property("parent", named("get_parent_group", &parentGroupOf),
                  named("set_parent_group", [](Layer& layer, LayerGroup* group) { layer.set_parent(group, 0); }),
                  "arg__1", noneWhenNull,
        doc("The LayerGroup the layer is in, or None at the top level. Setting it\n"
            "moves the layer to the front of that group (see set_parent)."));
    type.property("visibility", &Layer::get_visibility, &Layer::set_visibility, "visible",
        doc("Whether it is shown in the viewer; set at once, not an undo step."));
    type.property("matte_color", &Layer::get_matte_color, &Layer::set_matte_color, "color",
        doc("The colour of its matte, (red, green, blue) from 0 to 1. Setting it is\n"
            "one undo step."));
    type.property("stroke_color", &Layer::get_stroke_color, &Layer::set_stroke_color, "color",
        doc("The colour its shapes are drawn in, (red, green, blue) from 0 to 1.\n"
            "Setting it is one undo step."));
    type.property("locked", &Layer::get_locked, &Layer::set_locked,
        doc("Whether it is locked against edits and tracking; set at once."));
    type.property("link_to_track", &Layer::get_link_to_track, &Layer::set_link_to_track, "layer",
        doc("The Layer whose track this layer follows, or None. Setting a Layer of\n"
            "the same project links it, None unlinks it; one undo step, saved with\n"
            "the project. A linked layer moves with that layer's track (and with the\n"
            "track that one follows in turn): its get_transform_matrix, surface,\n"
            "shapes, mattes, renders and exports; its own track is kept, and comes\n"
            "back when the link is cleared. A link to a layer that is no longer in\n"
            "the project, or links that come back round to the layer, follow\n"
            "nothing: the layer keeps its own track."));
    type.property("z_order", &Layer::get_z_order, &Layer::set_z_order, "val",
        doc("Its place among the nodes of its group (or of the top level), 0 being\n"
            "the rearmost: its index in the group's layers (LayerGroup.layers, rear\n"
            "first). Setting it moves the node, as one undo step."));
    type.property("selected", &Layer::get_selected, &Layer::set_selected,
        doc("Whether the layer is selected in the application. Only inside the\n"
            "application: elsewhere it raises NotImplementedError."));
    // Read-only: only a getter is given, and resultText sets the result type shown in the
    // signature to PySequence.
    type.property("contours", named("get_contours", &contoursOf), resultText("PySequence"),
        doc("The layer's shapes, XSplineContour and BezierContour, in its order."));
    // A removed layer's handle tests false, so `if layer:` checks that the layer still exists.
    type.truth([](const Layer& layer) { return !layer.isNull(); });
    // Layer handles are hashable as well as comparable, unlike LayerGroup.
    type.hash();
    // Only == and != are defined for Layer handles.
    type.compare<Equal | NotEqual>();
    type.introduce();
}
