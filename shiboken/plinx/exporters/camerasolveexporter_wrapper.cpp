// plinx.exporters.CameraSolveExporter: one of the application's camera-solve
// exporters, from AbstractCameraSolveExporter.registered_exporters() only.

#include "plinx_exporters_python.h"

using namespace Binding;

// Binds the application's own camera-solve exporters as a subclass of AbstractCameraSolveExporter.
// apiMadeOnly matches the docstring's rule that only the application makes them: Python reaches
// them through registered_exporters() and does not construct them.
void init_CameraSolveExporter(PyObject* module)
{
    using E = CameraSolveExporter;
    ObjectClass<E> type(module);
    type.doc("One of the application's own camera-solve exporters, as registered_exporters()\n"
             "lists them. Made by the application only.");
    type.base<AbstractCameraSolveExporter>().apiMadeOnly();
    // Rebinds do_export with the argument name shape_file_path where the base class uses
    // camera_file_path. The order is otherwise the same: project, layers, path, time, views.
    type.method("do_export", &E::do_export, "project", "layers", "shape_file_path", "time", "views",
        doc("Exports the layers' camera solve in this format.\n"
            "\n"
            "The application's own exporters write the file at shape_file_path (a\n"
            "relative path from the working folder), replacing one that is there, and\n"
            "return a dict from its absolute path to the contents written (bytes);\n"
            "when the file cannot be written, an empty dict, and error_string() says\n"
            "why. An exporter registered from Python runs its own do_export: its dict\n"
            "is returned and nothing is written.\n"
            "\n"
            "project: the Project.\n"
            "layers: the Layers whose camera solve to export.\n"
            "shape_file_path: the path the user chose.\n"
            "time: the frame the export is made at (a float).\n"
            "views: the Views to export."));
    // Rebinds error_string with a docstring for the built-in exporters, replacing the base's
    // docstring that is written for subclasses.
    type.method("error_string", &E::error_string,
        doc("The application's error text of the last export; empty before any and\n"
            "after a success."));
    type.introduce();
}
