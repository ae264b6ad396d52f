// plinx.project.LayerGroup: a script's handle on one layer group of a project.

#include "plinx_project_python.h"

using namespace Binding;

namespace {

// A Python subclass may say itself whether it is null.
class LayerGroupWrapper : public Wrapper<LayerGroup>
{
public:
    using Wrapper::Wrapper;
    // Routes isNull to a Python subclass override when there is one, otherwise to
    // LayerGroup::isNull; truth and the "Invalid object" rule both depend on this answer.
    bool isNull() const override { return route("isNull", false, [&] { return LayerGroup::isNull(); }); }
};

} // namespace

void init_LayerGroup(PyObject* module)
{
    // LayerGroupWrapper is the instance type, so Python subclasses of LayerGroup get the routed
    // isNull.
    ValueClass<LayerGroup, LayerGroupWrapper> type(module);
    type.doc("A group of layers in a project's layer tree.\n"
             "\n"
             "Groups come from Project.add_group, Project.groups and find_groups;\n"
             "LayerGroup(other) copies the handle. Like a Layer handle, it is false\n"
             "once the group is gone, and every call but isNull then raises\n"
             "RuntimeError \"Invalid object\". Groups compare equal (==) when they refer\n"
             "to the same group; they are not hashable.");
    // Only a copy constructor; groups themselves come from the project calls listed in the doc
    // string.
    type.constructor(init<const LayerGroup&>("LayerGroup"));
    type.method("find_layers", &LayerGroup::find_layers, "name",
        doc("The Layers of the group's subtree named exactly `name`."));
    // index defaults to 0u, so by default the layer goes in front of all the group's nodes,
    // counted the same way as Layer.set_parent.
    type.method("insert_child", &LayerGroup::insert_child, "layer", arg("index") = 0u,
        doc("Moves a layer into the group.\n"
            "\n"
            "layer: a Layer of the same project.\n"
            "index: its place among the group's nodes: 0 in front of them all, 1\n"
            "    behind the frontmost; past the rearmost it goes to the rear. One\n"
            "    undo step."));
    type.method("isNull", &LayerGroup::isNull,
        doc("True once the group is gone; every other call then raises RuntimeError\n"
            "\"Invalid object\"."));
    // parameter and parameter_set mirror the Layer methods, with the path resolved below this
    // group's root set.
    type.method("parameter", &LayerGroup::parameter, "name_components",
        doc("A handle on one of the group's parameters.\n"
            "\n"
            "name_components: a list of script names, the nested sets' names then the\n"
            "parameter's, e.g. [\"camera\", \"focalLengthUnits\"].\n"
            "\n"
            "Returns a Parameter handle, resolved anew at each use: it is false (null)\n"
            "when the path leads nowhere."));
    // An empty QStringList default gives the group's root set.
    type.method("parameter_set", &LayerGroup::parameter_set, arg("name_components") = QStringList(),
        doc("A handle on a set of the group's parameters.\n"
            "\n"
            "name_components: a list of script names of nested sets; the empty list\n"
            "(the default) gives the root set.\n"
            "\n"
            "Returns a ParameterSet handle, resolved anew at each use; reading from a\n"
            "path that leads nowhere raises AssertionError \"No such parameter set\"."));
    type.property("name", &LayerGroup::get_name, &LayerGroup::set_name,
        doc("The name shown in the layer tree. Setting it is one undo step."));
    // Read-only, since no setter is given; nested groups appear as null Layers, so scripts must
    // check each entry before using it as a layer.
    type.property("layers", &LayerGroup::get_layers,
        doc("The group's direct children as Layers, rear first: each at its\n"
            "z_order, the reverse of Project.layers (front to rear). A nested group\n"
            "stands as a null Layer in its place."));
    type.property("visibility", &LayerGroup::get_visibility, &LayerGroup::set_visibility, "visible",
        doc("Whether it is shown in the viewer; set at once, not an undo step."));
    type.property("matte_color", &LayerGroup::get_matte_color, &LayerGroup::set_matte_color, "color",
        doc("The colour of its matte, (red, green, blue) from 0 to 1. Setting it is\n"
            "one undo step."));
    type.property("stroke_color", &LayerGroup::get_stroke_color, &LayerGroup::set_stroke_color, "color",
        doc("The colour its shapes are drawn in, (red, green, blue) from 0 to 1.\n"
            "Setting it is one undo step."));
    type.property("locked", &LayerGroup::get_locked, &LayerGroup::set_locked,
        doc("Whether it is locked against edits and tracking; set at once."));
    // z_order counts from the rear (0 rearmost), the opposite of insert_child's index, which
    // counts from the front.
    type.property("z_order", &LayerGroup::get_z_order, &LayerGroup::set_z_order, "val",
        doc("Its place among the nodes of its group (or of the top level), 0 being\n"
            "the rearmost: its index in the group's layers. Setting it moves the node,\n"
            "as one undo step."));
    // A deleted group's handle tests false.
    type.truth([](const LayerGroup& group) { return !group.isNull(); });
    // Equality only: every other comparison raises, and the groups are unhashable.
    type.compare<Equal>();
    // Called after every member and property is declared on the type.
    type.introduce();
}
