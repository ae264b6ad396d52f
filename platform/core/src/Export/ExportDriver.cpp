/*
 * Finds an exporter by its format's name, runs it, and writes the files it gives back beside the
 * target path. writeFiles does the writing for all three families. An exporter reports failure
 * through an ERROR_FILENAME entry or an ExportResult error. writeFiles and finish turn either one
 * into the Outcome's error. A format name that no family knows throws VUVI_OutOfRange before
 * anything is exported.
 */
#include "Rirediro/Export/ExportDriver.h"

#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Bsc/FileWrite.h>
#include <Bsc/Folders.h>
#include <Product/Product.h>
#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace Rirediro {

namespace {

// Throws rather than returning a default Format, so callers always get a registered format.
template <typename Format>
Format formatNamed(const QMap<QString, Format>& formats, const QString& name)
{
    auto it = formats.find(name);
    if (it == formats.end())
        throwException<VUVI_OutOfRange>(
            QCoreApplication::translate("ExportDriver", "No export format named '%1'").arg(name));
    return it.value();
}

// The files are written even when the exporter failed. Its own error then replaces whatever
// writeFiles reported.
ExportDriver::Outcome finish(const ExportResult& result, const QString& path)
{
    ExportDriver::Outcome outcome = ExportDriver::writeFiles(result.files, path);
    if (!result.error.isEmpty())
        outcome.error = result.error;
    return outcome;
}

} // namespace

// Keys that are relative are written in the folder of `path`. For example, path "out/a.txt" and
// key "b.txt" give "<cwd>/out/b.txt". Absolute keys are written as they are.
ExportDriver::Outcome ExportDriver::writeFiles(const ExportFiles& files, const QString& path)
{
    Outcome outcome;
    const QString absolute = Bsc::absolutePath(path, &outcome.error);
    // `path` could not be resolved: the reason is already in outcome.error and nothing is written.
    if (absolute.isEmpty())
        return outcome;
    const QDir folder = QFileInfo(absolute).absoluteDir();
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        // The error entry is recorded but does not stop the other files from being written.
        if (it.key() == ShapeExporter::ERROR_FILENAME) {
            outcome.error = QString::fromUtf8(it.value());
            continue;
        }
        const QString target = QFileInfo(it.key()).isAbsolute() ? it.key() : folder.absoluteFilePath(it.key());
        // Stops at the first failed write. `written` lists only the files that were written before
        // it.
        if (!Bsc::writeFile(target, it.value(), &outcome.error))
            return outcome;
        outcome.written.append(target);
    }
    return outcome;
}

ExportDriver::Outcome ExportDriver::exportShapes(VUVI_ProjectManager& project, const QString& format,
                                                 const QString& path, const QList<unsigned int>& layerIds,
                                                 const std::vector<Prm::View>& views)
{
    const auto exporter = ShapeExporterFactory::getExporter(formatNamed(ShapeDataFormat::MAP_ALL(nullptr), format));
    ShapeExporter::Options options;
    options.views = views;
    options.productName = Product::name();
    options.productVersion = Product::longVersion();
    const boost::shared_ptr<ExportFiles> files = exporter->exportShape(project, path, layerIds, options);
    // A null result is treated as an export with no files and no error.
    return writeFiles(files ? *files : ExportFiles(), path);
}

ExportDriver::Outcome ExportDriver::exportTracking(VUVI_ProjectManager& project, const QString& format,
                                                   const QString& path, unsigned int layerId,
                                                   const Prm::Context& context,
                                                   const TrackingExporter::Options& options)
{
    const auto exporter =
        TrackingExporterFactory::getExporter(formatNamed(TrackingDataFormat::MAP_ALL(nullptr), format));
    return finish(exporter->exportTracking(project, path, layerId, context, options), path);
}

ExportDriver::Outcome ExportDriver::exportCameraSolve(VUVI_ProjectManager& project, const QString& format,
                                                      const QString& path,
                                                      const QVector<boost::shared_ptr<const VUVI_Layer>>& layers,
                                                      const Prm::Context& context,
                                                      const std::vector<Prm::View>& views)
{
    const auto exporter =
        VUVI_CameraSolveExporterFactory::getExporter(formatNamed(CameraSolveFormat::MAP_ALL(), format));
    // Passes the largest int as the exporter's final argument.
    return finish(exporter->exportCameraSolve(&project, path, layers, context, views, 2147483647), path);
}

} // namespace Rirediro
