/*
 * Declares the binding module plinx.exporters from two macro lists, one of its seven types and one
 * of its thirteen container conversions, which BINDING_MODULE turns into the module's
 * declarations. The aliases, converter names and shared docstring texts below are used by the
 * wrapper files, each of which defines one type's init_ function. registerExportersConversions,
 * defined with the module's start-up code, registers the conversions in the same order as the
 * list. The types and conversions of plinx.project come in through its header and are imported
 * before this module starts.
 */
#pragma once

// The module plinx.exporters: its types and conversions, one line each. It
// uses the types and conversions of plinx.project.

#include "shiboken/plinx/project/plinx_project_python.h"

#include "Exporters/Helpers/AbstractCameraSolveExporter.h"
#include "Exporters/Helpers/AbstractShapeDataExporter.h"
#include "Exporters/Helpers/AbstractTrackingDataExporter.h"
#include "Exporters/wrappers/CameraSolveExporter.h"
#include "Exporters/wrappers/ShapeDataExporter.h"
#include "Exporters/wrappers/ShapeExportData.h"
#include "Exporters/wrappers/TrackingDataExporter.h"

#include <QHash>
#include <QMap>

// Each abstract type before the built-in type derived from it.
#define PLINX_EXPORTERS_TYPES(type, namespace_) \
    type(ShapeExportData)                        \
    type(AbstractTrackingDataExporter)           \
    type(TrackingDataExporter)                   \
    type(AbstractShapeDataExporter)              \
    type(ShapeDataExporter)                      \
    type(AbstractCameraSolveExporter)            \
    type(CameraSolveExporter)

// The module's own conversions, in registration order: slot and name.
#define PLINX_EXPORTERS_CONVERSIONS(conversion)                                \
    conversion(MatrixMap, "QMap<float,Gan_Matrix33>")                         \
    conversion(ObjectList, "const QList<QObject*>&")                          \
    conversion(FileMap, "QMap<QString,QByteArray>")                           \
    conversion(OptionMap, "QMap<QString,bool>")                               \
    conversion(ByteArrayList, "QList<QByteArray>")                            \
    conversion(TrackingExporterHash, "QHash<QString,TrackingDataExporter*>")  \
    conversion(LayerVector, "const QVector<Layer>&")                          \
    conversion(ViewVector, "QVector<View>")                                   \
    conversion(CameraSolveExporterHash, "QHash<QString,CameraSolveExporter*>") \
    conversion(ShapeExporterHash, "QHash<QString,ShapeDataExporter*>")        \
    conversion(VariantList, "QList<QVariant>")                                \
    conversion(StringList, "QList<QString>")                                  \
    conversion(VariantMap, "QMap<QString,QVariant>")

// The first argument is the C++ namespace that holds module, the Converter slots and the helpers
// used elsewhere, and the string is the Python import path.
BINDING_MODULE(plinx_exporters, "plinx.exporters", PLINX_EXPORTERS_TYPES, PLINX_EXPORTERS_CONVERSIONS)

namespace plinx_exporters {
using MatrixMap = QMap<float, Gan_Matrix33>;
using FileMap = QMap<QString, QByteArray>;
using OptionMap = QMap<QString, bool>;
using ShapeExporterHash = QHash<QString, ShapeDataExporter*>;
using TrackingExporterHash = QHash<QString, TrackingDataExporter*>;
using CameraSolveExporterHash = QHash<QString, CameraSolveExporter*>;

// What the do_export of every Python exporter returns, and what becomes of
// it (a literal, to close each family's docstring).
#define PLINX_EXPORTED_FILES_DOC                                                 \
    "Returns a dict from file name to contents (bytes). A name is relative to\n" \
    "the folder of the path given (os.path.basename(path) names that file\n"     \
    "itself) or absolute: when the application exports in this format, it\n"    \
    "writes each file there. Called through registered_exporters(), it gives\n" \
    "the dict itself and nothing is written. An exception raised here fails\n"  \
    "the export, and error_string() is asked why."

// The docstrings the three exporter base classes share.
constexpr const char* errorStringDoc =
    "Why the last do_export failed, as a text; empty when it did not.\n"
    "\n"
    "A subclass implements it; the application calls it after a failed\n"
    "export.";
// Used as the register docstring by each exporter base binding, for example
// AbstractCameraSolveExporter's.
constexpr const char* registerDoc =
    "Registers the exporter with the application under its name, for the\n"
    "rest of the process or until unregister(): the application then lists\n"
    "it beside its own and calls do_export and error_string back. Keep the\n"
    "object alive while it is registered.";
// Used as the unregister docstring by the same bindings, next to registerDoc.
constexpr const char* unregisterDoc =
    "Withdraws the exporter's registration (never a built-in exporter's, nor\n"
    "one registered by another object since).";

} // namespace plinx_exporters

// These six lines spell each alias's name exactly as PLINX_EXPORTERS_CONVERSIONS does; for
// example, FileMap is "QMap<QString,QByteArray>" in both places.
BINDING_CONVERTER_NAME(plinx_exporters::MatrixMap, "QMap<float,Gan_Matrix33>");
BINDING_CONVERTER_NAME(plinx_exporters::FileMap, "QMap<QString,QByteArray>");
BINDING_CONVERTER_NAME(plinx_exporters::OptionMap, "QMap<QString,bool>");
BINDING_CONVERTER_NAME(plinx_exporters::ShapeExporterHash, "QHash<QString,ShapeDataExporter*>");
BINDING_CONVERTER_NAME(plinx_exporters::TrackingExporterHash, "QHash<QString,TrackingDataExporter*>");
BINDING_CONVERTER_NAME(plinx_exporters::CameraSolveExporterHash, "QHash<QString,CameraSolveExporter*>");

// The module's container conversions.
void registerExportersConversions();
