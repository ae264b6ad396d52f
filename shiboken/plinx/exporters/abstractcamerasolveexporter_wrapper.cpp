// plinx.exporters.AbstractCameraSolveExporter: the base of camera-solve
// exporters written in Python (see AbstractShapeDataExporter).

#include "plinx_exporters_python.h"

using namespace Binding;

namespace {

// Routes the two pure virtual functions of AbstractCameraSolveExporter to the Python subclass's
// methods of the same names. The application's C++ calls therefore reach Python code, and when
// routing fails the default value passed to route is returned instead.
class AbstractCameraSolveExporterWrapper : public QObjectWrapper<AbstractCameraSolveExporter>
{
public:
    using QObjectWrapper::QObjectWrapper;

    QMap<QString, QByteArray> do_export(Project* project, const QVector<Layer>& layers,
                                        const QString& camera_file_path, double time, QVector<View> views) override
    {
        // When the Python method is missing or raises, route returns the empty map passed as the
        // default, so the export yields no files.
        auto files =
            route("do_export", QMap<QString, QByteArray>(), pure, project, layers, camera_file_path, time, views);
        // Runs after every call, successful or not, so the stored export failure always belongs to
        // the latest do_export rather than to an earlier one.
        setExportFailure(QString::fromStdString(lastRoutingFailure()));
        return files;
    }
    // Gives an empty QString when the Python method is missing or raises.
    QString error_string() const override { return route("error_string", QString(), pure); }
};

} // namespace

// Binds the base class so that Python can subclass it. The wrapper type in the ObjectClass
// arguments is what lets a subclass's do_export and error_string override the C++ virtuals.
void init_AbstractCameraSolveExporter(PyObject* module)
{
    using E = AbstractCameraSolveExporter;
    ObjectClass<E, AbstractCameraSolveExporterWrapper> type(module);
    type.doc("The base of camera-solve exporters written in Python.\n"
             "\n"
             "Subclass it, call the base constructor with the format's description,\n"
             "implement do_export and error_string, then call register():\n"
             "\n"
             "    class MyCameras(AbstractCameraSolveExporter):\n"
             "        def __init__(self):\n"
             "            super().__init__(\"My format\", \".txt\")\n"
             "        def do_export(self, project, layers, camera_file_path, time, views):\n"
             "            return {\"out.txt\": b\"...\"}\n"
             "        def error_string(self):\n"
             "            return \"\"\n"
             "\n"
             "name: the format's name, its key in registered_exporters().\n"
             "extension: the files' extension, e.g. \".txt\".\n"
             "number_of_data_streams: how many files an export writes (1).\n"
             "export_multiple_views: whether the format holds several views (False).\n"
             "\n"
             "A subclass implements:\n"
             "    do_export(project, layers, camera_file_path, time, views) -> dict of file name to bytes\n"
             "    error_string() -> str\n"
             "The application calls them, holding the interpreter lock, when the format\n"
             "is used; an exception in them is printed and the export fails.");
    type.abstract();
    // The last two arguments default to 1 and false. A subclass that calls super().__init__("My
    // format", ".txt"), as in the docstring example, therefore gets a format that writes one file
    // and holds a single view.
    type.constructor(init<const QString&, const QString&, unsigned int, bool>(
        "name", "extension", arg("number_of_data_streams") = 1u, arg("export_multiple_views") = false));
    // The Python argument names follow the order of the C++ parameters, and the docstring ends
    // with the text that all three exporter families share.
    type.method("do_export", &E::do_export, "project", "layers", "camera_file_path", "time", "views",
        doc("Exports the layers' camera solve and returns the files' contents.\n"
            "\n"
            "A subclass implements it; the application calls it, holding the\n"
            "interpreter lock, when a user or a script exports in this format.\n"
            "\n"
            "project: the Project.\n"
            "layers: the Layers whose camera solve to export.\n"
            "camera_file_path: the path the user chose.\n"
            "time: the frame the export is made at (a float).\n"
            "views: the Views to export.\n"
            "\n"
            PLINX_EXPORTED_FILES_DOC));
    type.method("error_string", &E::error_string,
        doc(plinx_exporters::errorStringDoc));
    // Bound under the Python name register while the C++ function is registerExporter. Its
    // docstring is the one shared with the other exporter bases.
    type.method("register", &E::registerExporter,
        doc(plinx_exporters::registerDoc));
    // Returns a CameraSolveExporterHash, which reaches Python as a dict from name to exporter
    // through the mapping conversion that registerExportersConversions registers for that alias.
    type.staticMethod("registered_exporters", &E::registered_exporters, keepLock, resultLent,
        doc("Every exporter of camera solves the application lists, built-in and Python, as a\n"
            "dict from name to exporter; call do_export on an entry to export."));
    // Bound under the Python name unregister while the C++ function is unregisterExporter, and
    // paired with register through the shared docstrings.
    type.method("unregister", &E::unregisterExporter,
        doc(plinx_exporters::unregisterDoc));
    // A read-only property that is backed only by a getter.
    type.property("exports_multiple_views", &E::get_exports_multiple_views,
        doc("Whether the format holds several views."));
    // named() binds the getter under the name is_registered, while Python reads the property
    // itself as registered.
    type.property("registered", named("is_registered", &E::is_registered),
        doc("Whether the application lists an exporter of this format."));
    type.introduce();
}
