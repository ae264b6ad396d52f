/*
 * Wraps one core tracking exporter for Python. Construction finds the format that the core serves
 * with that exporter and throws when there is none. do_export turns a project, a layer, a path, a
 * time, a view and a map of boolean options into one core export call and returns the files that
 * call reports. Each export also stores its error text under a mutex, where error_string reads it
 * later.
 */
#include "TrackingDataExporter.h"

#include "Exporters/Helpers/ExporterRegistry.h"
#include "Exporters/wrappers/BuiltInChecks.h"

#include <Bsc/Warnings.h>
#include <Rirediro/Layers/VUVI_Layer.h>

#include <QCoreApplication>
#include <QStringList>

namespace {
const QString s_source = QStringLiteral("Exporters/wrappers/TrackingDataExporter");

const QString s_invert = QStringLiteral("Invert");
const QString s_stabilize = QStringLiteral("Stabilize");
const QString s_removeLensDistortion = QStringLiteral("RemoveLensDistortion");

// Keys the export does not read are left aside, as they always were; a
// misspelt one would otherwise go unnoticed.
void warnUnknownOptions(const QMap<QString, bool>& options)
{
    // The warning lists the known names in this order, joined as 'Invert', 'RemoveLensDistortion',
    // 'Stabilize'.
    const QStringList known{s_invert, s_removeLensDistortion, s_stabilize};
    for (auto it = options.cbegin(); it != options.cend(); ++it) {
        // An unknown key only raises a warning and never stops the export; known keys are read
        // separately by do_export.
        if (!known.contains(it.key()))
            Bsc::Warnings::warn(QCoreApplication::translate("TrackingDataExporter",
                                                            "The tracking export option '%1' is not known and is "
                                                            "ignored; the options are %2")
                                    .arg(it.key(), QLatin1Char('\'') + known.join(QStringLiteral("', '"))
                                                       + QLatin1Char('\'')));
    }
}
} // namespace

// The base gets the format whose exporter is this very object, compared by pointer.
// formatByExporterCWPtr throws VUVI_OutOfRange when no format in the table serves it, so the
// constructor fails then. m_exporter keeps its own shared reference.
TrackingDataExporter::TrackingDataExporter(const boost::shared_ptr<Rirediro::TrackingExporter>& exporter)
    : AbstractTrackingDataExporter(
        Python::formatByExporterCWPtr<Rirediro::TrackingDataFormat, Rirediro::TrackingExporterFactory>(
            boost::weak_ptr<const Rirediro::TrackingExporter>(exporter))),
      SbkCleaner(this), m_exporter(exporter)
{
}

TrackingDataExporter::~TrackingDataExporter() = default;

QMap<QString, QByteArray> TrackingDataExporter::do_export(Project* project, Layer layer,
                                                          const QString& tracking_file_path, double time, View view,
                                                          QMap<QString, bool> options)
{
    const auto core = Python::checkedProject(project, "AbstractTrackingDataExporter", s_source, 42);

    Rirediro::TrackingExporter::Options coreOptions;
    // Only the default view goes into the core options, while the caller's view reaches the export
    // through the context built below.
    coreOptions.views = {Prm::View(Prm::View::defaultViewId())};
    warnUnknownOptions(options);
    // A missing key reads as false, so an empty map exports with every option off.
    if (options.value(s_invert, false))
        coreOptions.invertMode = 1;
    if (options.value(s_stabilize, false))
        coreOptions.stabilizeMode = 3;
    coreOptions.removeLensDistortion = options.value(s_removeLensDistortion, false);
    const Prm::Context context(Prm::Time::fromDouble(time), view.getView(), 3);
    const unsigned int layerId = layer.handledObjectIn(*core)->id().toUInt();

    const Rirediro::ExportResult result =
        m_exporter->exportTracking(*core, tracking_file_path, layerId, context, coreOptions);
    // m_lastError is shared with error_string, hence the lock. Each export replaces the previous
    // error with its own result's.
    QMutexLocker locker(&m_errorMutex);
    m_lastError = result.error;
    return result.files;
}

QString TrackingDataExporter::error_string() const
{
    QMutexLocker locker(&m_errorMutex);
    return m_lastError;
}

// This is a weak reference, so callers must lock it and check the result.
boost::weak_ptr<Rirediro::TrackingExporter> TrackingDataExporter::wrappedExporter() const
{
    return m_exporter;
}
