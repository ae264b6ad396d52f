// plinx.exporters.TrackingDataExporter: one of the application's tracking
// exporters, from AbstractTrackingDataExporter.registered_exporters() only.

#include "plinx_exporters_python.h"

using namespace Binding;

// Binds the application's own tracking exporters as a subclass of AbstractTrackingDataExporter.
// apiMadeOnly leaves Python to get them from registered_exporters().
void init_TrackingDataExporter(PyObject* module)
{
    using E = TrackingDataExporter;
    ObjectClass<E> type(module);
    type.doc("One of the application's own tracking-data exporters, as registered_exporters()\n"
             "lists them. Made by the application only.");
    type.base<AbstractTrackingDataExporter>().apiMadeOnly();
    // Takes a single layer and a single view where the camera-solve exporter takes lists. It also
    // takes an options dict, which reaches C++ as an OptionMap (QMap<QString,bool>) through the
    // module's mapping conversion.
    type.method("do_export", &E::do_export, "project", "layer", "tracking_file_path", "time", "view", "options",
        doc("Exports one layer's track in this format.\n"
            "\n"
            "The application's own exporters write the file at tracking_file_path (a\n"
            "relative path from the working folder), replacing one that is there, and\n"
            "return a dict from its absolute path to the contents written (bytes);\n"
            "when the file cannot be written, an empty dict, and error_string() says\n"
            "why. An exporter registered from Python runs its own do_export: its dict\n"
            "is returned and nothing is written.\n"
            "\n"
            "project: the Project.\n"
            "layer: the Layer whose track to export.\n"
            "tracking_file_path: the path the user chose.\n"
            "time: the frame the export is made at (a float).\n"
            "view: the View to export.\n"
            "options: a dict of the export's options, name to bool (e.g. \"Stabilize\")."));
    // Rebinds error_string with a docstring for the built-in exporters, in the same way as
    // CameraSolveExporter.
    type.method("error_string", &E::error_string,
        doc("The application's error text of the last export; empty before any and\n"
            "after a success."));
    type.introduce();
}
