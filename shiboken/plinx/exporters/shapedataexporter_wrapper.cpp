// plinx.exporters.ShapeDataExporter: one of the application's shape
// exporters, from AbstractShapeDataExporter.registered_exporters() only.

#include "plinx_exporters_python.h"

using namespace Binding;

// Binds the application's own shape exporters as a subclass of AbstractShapeDataExporter. It
// follows the same pattern as the camera-solve and tracking exporters, and apiMadeOnly leaves
// Python to get them from registered_exporters().
void init_ShapeDataExporter(PyObject* module)
{
    using E = ShapeDataExporter;
    ObjectClass<E> type(module);
    type.doc("One of the application's own shape-data exporters, as registered_exporters()\n"
             "lists them. Made by the application only.");
    type.base<AbstractShapeDataExporter>().apiMadeOnly();
    // Unlike the camera-solve and tracking exporters, do_export takes no time argument. A failure
    // comes back inside the returned dict under "<error>" rather than through error_string.
    type.method("do_export", &E::do_export, "project", "layers", "shape_file_path", "views",
        doc("Exports the layers' shapes in this format.\n"
            "\n"
            "The application's own exporters write the file at shape_file_path (a\n"
            "relative path from the working folder), replacing one that is there, and\n"
            "return a dict from its absolute path to the contents written (bytes);\n"
            "when the file cannot be written, a dict of the reason under \"<error>\".\n"
            "An exporter registered from Python runs its own do_export: its dict is\n"
            "returned (with error_string()'s text under \"<error>\" when there is one)\n"
            "and nothing is written.\n"
            "\n"
            "project: the Project.\n"
            "layers: the Layers whose shapes to export.\n"
            "shape_file_path: the path the user chose.\n"
            "views: the Views to export."));
    // Rebound only to give the docstring that sends a caller to the "<error>" entry.
    type.method("error_string", &E::error_string,
        doc("Always empty: a shape export gives its error in its dict, under\n"
            "\"<error>\"."));
    type.introduce();
}
