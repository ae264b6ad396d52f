// Start-up of the module plinx.exporters: exporters written in Python, the
// application's own exporters and baked shape data.

#include "plinx_exporters_python.h"

// Defines the storage for the plinx_exporters module object and its converter slots, which
// BINDING_MODULE declares in the header and this file's functions use.
BINDING_MODULE_STORAGE(plinx_exporters)

using namespace Binding;

// Registers the module's thirteen container conversions, one call per entry of
// PLINX_EXPORTERS_CONVERSIONS and in the same order. Each one pairs a C++ container with its
// converter slot and the Python type it maps to.
void registerExportersConversions()
{
    using namespace plinx_exporters;
    using Slot = Converter;
    const Module& m = module;
    // Maps and hashes become Python dicts through MappingConversion, and lists and vectors become
    // Python lists through SequenceConversion. For example, the FileMap that do_export returns
    // reaches Python as a dict from str to bytes.
    registerContainerConversion<MatrixMap, MappingConversion>(m, Slot::MatrixMap, &PyDict_Type);
    registerContainerConversion<QList<QObject*>, SequenceConversion>(m, Slot::ObjectList, &PyList_Type);
    registerContainerConversion<FileMap, MappingConversion>(m, Slot::FileMap, &PyDict_Type);
    registerContainerConversion<OptionMap, MappingConversion>(m, Slot::OptionMap, &PyDict_Type);
    registerContainerConversion<QList<QByteArray>, SequenceConversion>(m, Slot::ByteArrayList, &PyList_Type);
    registerContainerConversion<TrackingExporterHash, MappingConversion>(m, Slot::TrackingExporterHash, &PyDict_Type);
    registerContainerConversion<QVector<Layer>, SequenceConversion>(m, Slot::LayerVector, &PyList_Type);
    registerContainerConversion<QVector<View>, SequenceConversion>(m, Slot::ViewVector, &PyList_Type);
    registerContainerConversion<CameraSolveExporterHash, MappingConversion>(m, Slot::CameraSolveExporterHash,
                                                                            &PyDict_Type);
    registerContainerConversion<ShapeExporterHash, MappingConversion>(m, Slot::ShapeExporterHash, &PyDict_Type);
    registerContainerConversion<QList<QVariant>, SequenceConversion>(m, Slot::VariantList, &PyList_Type);
    registerContainerConversion<QList<QString>, SequenceConversion>(m, Slot::StringList, &PyList_Type);
    registerContainerConversion<VariantMap, MappingConversion>(m, Slot::VariantMap, &PyDict_Type);
}

// The import entry point of the extension; its name follows the module's last component,
// exporters.
extern "C" Q_DECL_EXPORT PyObject* PyInit_exporters()
{
    using plinx_exporters::module;
    // Installed before anything else in start-up, so the exception translator is already in place
    // for every later step.
    module.setPythonError = &translateException;
    // Without any of them the import fails with the error left pending.
    if (!Module::importBindingModule("PySide2.QtCore") || !Module::importBindingModule("PySide2.QtGui")
        || !Module::importBindingModule("plinx.project"))
        return nullptr;

    // Types are described before the module object exists. They are introduced into it only once
    // create has succeeded, and the conversions are registered after that.
    plinx_exporters::describeTypes();
    PyObject* m = module.create("exporters", {},
        "Exporters of shape data, tracking data and camera solves: the\n"
        "application's own, those written in Python (subclasses of the Abstract*\n"
        "classes), and ShapeExportData, a layer's shapes baked for them.");
    // A null module means create failed, and returning null leaves its pending error for the
    // import to raise.
    if (!m)
        return nullptr;
    // Puts the described types into the new module before registerExportersConversions runs.
    plinx_exporters::introduceTypes(m);
    registerExportersConversions();
    return module.finish(m, "can't initialize module exporters");
}
