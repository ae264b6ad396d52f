// plinx.exporters.ShapeDataExporter: one of the application's shape
// exporters, from AbstractShapeDataExporter.registered_exporters() only.

#include "plinx_exporters_python.h"

using namespace Binding;

void init_ShapeDataExporter(PyObject* module)
{
    using E = ShapeDataExporter;
    ObjectClass<E> type(module);
    type.doc("One of the application's own shape-data exporters, as registered_exporters()\n"
             "lists them. Made by the application only.");
    type.base<AbstractShapeDataExporter>().apiMadeOnly();
    type.method("do_export", &E::do_export, "project", "layers", "shape_file_path", "views",
        doc("Exports the layers' shapes in this format and returns a dict from file\n"
            "name to contents (bytes); nothing is written.\n"
            "\n"
            "project: the Project.\n"
            "layers: the Layers whose shapes to export.\n"
            "shape_file_path: the path the user chose.\n"
            "views: the Views to export."));
    type.method("error_string", &E::error_string,
        doc("The application's error text of the last export; empty before any and\n"
            "after a success."));
    type.introduce();
}
