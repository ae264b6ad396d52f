// plinx.project.ViewInfo: name, abbreviation and display colour of a view.

#include "plinx_project_python.h"

using namespace Binding;
using Color = Bsc::Colour3<float>;

// Registers ViewInfo, the record Project.views lists for each view.
void init_ViewInfo(PyObject* module)
{
    ValueClass<ViewInfo> type(module);
    // The abbreviation matters beyond display, since it selects the view read from a multi-view
    // EXR file.
    type.doc("The name, abbreviation and colour of a project view, as Project.views\n"
             "lists them.\n"
             "\n"
             "name: the view's name (\"Left\").\n"
             "abbr: its abbreviation (\"L\"), which also picks the view of a multi-view\n"
             "    EXR file.\n"
             "color: its colour in the application, (red, green, blue) from 0 to 1.");
    // Like the other plain value types, it uses keepLock as its default lock.
    type.defaultLock(keepLock);
    // Without arguments no keyword is looked at; one ViewInfo copies.
    type.constructor(init<>(signatureLine(2)), init<const ViewInfo&>("ViewInfo", signatureLine(0)),
                     init<const QString&, const QString&, const Color&>("name", "abbr",
                                                                         arg("color", "Color()") = Color(),
                                                                         signatureLine(1)));
    // Printing comes from the C++ __repr__.
    type.repr(&ViewInfo::__repr__);
    // Name and abbreviation are each documented as unique in a project; the setters shown here do
    // not check this.
    type.property("name", &ViewInfo::get_name, &ViewInfo::set_name,
        doc("The view's name; unique in a project."));
    type.property("abbr", &ViewInfo::get_abbr, &ViewInfo::set_abbr,
        doc("The view's abbreviation; unique in a project."));
    // Colour is a Colour3<float> of red, green and blue, documented from 0 to 1.
    type.property("color", &ViewInfo::get_color, &ViewInfo::set_color,
        doc("The view's colour, (red, green, blue) from 0 to 1."));
    // Only equality is registered, with no ordering or hash, unlike View, so ViewInfo objects
    // cannot be sorted or used as dict keys.
    type.compare<Equal>();
    type.introduce();
}
