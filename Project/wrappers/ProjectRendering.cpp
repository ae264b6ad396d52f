/*
 * Renders, derives and exports clips for the project and maps what the core makes onto the
 * project's Clips. render runs a RenderOperation while a LongOperation holds the core project,
 * then finds the made clip's Clip through clipFor, which refreshes the clip table first.
 * new_output_clip registers a derived clip with the frame manager and enters its Clip into the
 * table under the clip's name. export_rendered_shapes checks the file names, makes the folder and
 * connects progress. ShapesRenderer then fills export parameters from the layers' matte clips and
 * saves them through ClipSaveHelper, and the call returns a detached Clip over the first file
 * written.
 */
#include "Project.h"

#include "ProjectInternals.h"
#include "Clip.h"
#include "Parameter.h"
#include "ExportFileNames.h"
#include "PyHandle.h"
#include "RenderOperation.h"

#include "Python/Bootstrap.h"

#include <Prm/Frame.h>
#include <Prm/Views.h>
#include <Rirediro/Clips/VUVI_BaseClip.h>
#include <Rirediro/Clips/VUVI_Clip.h>
#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>
#include <Rirediro/Export/ClipSaveHelper.h>
#include <Rirediro/Export/ExportClipParams.h>
#include <Rirediro/FileSystem/FileSystem.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <Rirediro/Layers/VUVI_Layer.h>
#include <TQ/ClipInfo.h>
#include <TQ/Modules.h>

#include <algorithm>
#include <cmath>
#include <memory>

using ProjectWrapper::detector;
using ProjectWrapper::source;

Clip* Project::clipFor(TQ::IClip* made)
{
    // Held by its guard while the table is refreshed.
    const QPointer<VUVI_Clip> guarded(dynamic_cast<VUVI_Clip*>(made));
    // The guard is null when made is null or not a VUVI_Clip, or once the clip is destroyed while
    // the table is refreshed; in each case the result is null.
    updateClipsHash();
    if (!guarded)
        return nullptr;
    // wrappersOf lists live Clips in the order they entered the table, so the oldest entry for
    // this clip id is returned.
    const QList<Clip*> wrappers = wrappersOf(guarded->clipID());
    // A name already in the table keeps its entry: the new clip then has a
    // Clip of its own outside the table.
    return wrappers.isEmpty() ? wrap(guarded.data()) : wrappers.first();
}

Clip* Project::render(RenderOperation* operation, int start_index, int stop_index, const QVector<Layer>& layers,
                      View view, int step)
{
    // Checked before the LongOperation, so a null operation takes no hold on the core project.
    if (!operation)
        detail::throwInvalidObject();
    // Holds the core project by shared ownership for the whole render, so a script that deletes
    // this Project meanwhile does not free the core under the operation.
    const LongOperation run(*this);
    TQ::IClip* made = nullptr;
    try {
        made = operation->render(&run.core(), start_index, stop_index, layers, view, step);
    } catch (const std::exception&) {
        // A render that fails or is stopped keeps the clip it made, without
        // frames: the project's clips list it as they list the others.
        if (Project* project = run.projectIfAlive())
            project->updateClipsHash();
        // The table is refreshed only while this Project is still alive; the exception goes on
        // unchanged either way.
        throw;
    }
    // project() throws "Invalid object" when a script deleted this Project during the render,
    // since the made clip then has no table to go to.
    return run.project().clipFor(made);
}

Clip* Project::new_output_clip(Clip* input_clip, const QString& clip_name)
{
    if (!input_clip)
        detail::throwInvalidObject();
    VUVI_ProjectManager& project = core();
    // The derived clip is made over the input's base clip, by its id.
    const boost::shared_ptr<VUVI_Clip> input = input_clip->internalClipIn(project);
    const TQ_ClipInfo info = input->clipInfo().copyInfoForDerivedClip();
    VUVI_FrameManager& frames = project.frameManager();
    const TQ::ClipID outputClipID =
        frames.registerDerivedClip(VUVI_FrameManager::clipMaker(project), input->baseClipID(), info, clip_name, false, 0);
    detector().checkOperation(outputClipID != 0, source(), __LINE__, QStringLiteral("outputClipID != 0"),
                              tr("Failed to create a new output clip"));
    TQ::IClip* clip = frames.clip(outputClipID);
    Clip* wrapper = wrap(clip);
    // Unlike clipFor, this replaces any table entry of the same name, so the new clip takes that
    // name over in get_clips.
    keepClip(clip->name(), outputClipID, wrapper);
    return wrapper;
}

// ---- shape export -------------------------------------------------------------------------

namespace {

// One export of layers' mattes: the parameters it writes with and the
// first file it wrote.
class ShapesRenderer : private Rirediro::ClipSaveHelper
{
    Q_DECLARE_TR_FUNCTIONS(ShapesRenderer)
public:
    ShapesRenderer() = default;
    virtual ~ShapesRenderer() = default;

    // Writes the files; m_firstFileName stays empty when the export could
    // not be prepared.
    void exportShapes(VUVI_ProjectManager& project, const QVector<Layer>& layers, ColorizeOutput colorizeOutput,
                      const QString& directory, const QString& extension, const QString& prefix,
                      const QString& suffix, unsigned int index_start, unsigned int index_finish,
                      unsigned int index_width, const QVector<View>& views, bool separate_streams,
                      unsigned int offset);

    // Made afresh by each exportShapes call.
    std::unique_ptr<Rirediro::ExportClipParams> m_exportParams;
    QString m_firstFileName;
};

// The digits of n in decimal, as the index width counts them.
unsigned int decimalDigits(unsigned int n)
{
    // The added half keeps an exact power of ten from landing just below a whole logarithm: 999
    // gives 3 digits, 1000 gives 4, and 0 gives 1.
    return n == 0 ? 1u : unsigned(std::log(double(n) + 0.5) / std::log(10.0)) + 1u;
}

void ShapesRenderer::exportShapes(VUVI_ProjectManager& project, const QVector<Layer>& layers,
                                  ColorizeOutput colorizeOutput, const QString& directory, const QString& extension,
                                  const QString& prefix, const QString& suffix, unsigned int index_start,
                                  unsigned int index_finish, unsigned int index_width, const QVector<View>& views,
                                  bool separate_streams, unsigned int offset)
{
    static const QString source = QStringLiteral("../Project/wrappers/Project");
    VUVI_ErrorDetector& detector = *VUVI_ErrorDetector::instance();
    detector.check(!layers.isEmpty(), source, __LINE__, QStringLiteral("!layers.isEmpty()"),
                   tr("No layers to render"));
    ProjectProperties& properties = project.projectProperties();
    const unsigned int length = properties.length();
    detector.checkRange(0 < length && length <= Prm::Frame::MAX.value(), source, __LINE__,
                        QStringLiteral("0 < length && Prm::Frame::Value(length) <= Prm::Frame::MAX.value()"),
                        tr("length '%1' out of range (must be between 1 and '%2')")
                            .arg(length)
                            .arg(Prm::Frame::MAX.value()));
    // With length 100, index_start may be 0 to 99 and index_finish index_start to 99; 100 throws.
    if (index_start >= length)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("index_start '%1' out of range (must be between 0 and '%2')").arg(index_start).arg(length - 1));
    if (index_finish < index_start || index_finish >= length)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("index_finish '%1' out of range (must be between '%2' and '%3')")
                .arg(index_finish)
                .arg(index_start)
                .arg(length - 1));

    m_exportParams = std::make_unique<Rirediro::ExportClipParams>();
    Rirediro::ExportClipParams& params = *m_exportParams;
    params.setExportOptions(1);
    params.setClipPrefix(Bsc::FSPercentEscapedString(prefix, 0));
    params.setClipSuffix(Bsc::FSPercentEscapedString(suffix, 0));
    params.setFirstFileNumber(offset);
    // The width is raised to fit index_finish: width 2 with index_finish 150 gives 3.
    params.setClipIndexWidth(std::max(index_width, decimalDigits(index_finish)));
    params.setClipPath(directory);
    params.setClipExtension(extension);

    // The first layer's matte clip in the default view sets the channels and format for every
    // exported layer.
    const std::vector<boost::shared_ptr<VUVI_Layer>> exportedLayers = Python::layersIn(layers, project);
    const boost::shared_ptr<VUVI_Layer>& first = exportedLayers.front();
    params.eClipID = first->matteClipParameter().value(Prm::View(Prm::View::defaultViewId()));
    // A matte clip id of 0 means the layer has none.
    detector.check(params.eClipID != 0, source, __LINE__, QStringLiteral("m_exportParams->eClipID"),
                   tr("Layer '%1' does not have an associated matte clip").arg(first->name()));
    params.eRevertClipID = 0;
    for (const boost::shared_ptr<VUVI_Layer>& layer : exportedLayers)
        params.addLayerToExport(layer);

    VUVI_FrameManager& frames = project.frameManager();
    const TQ_ClipInfo* matteInfo = frames.clipInfo(params.eClipID, 0);
    const VUVI_Clip* matteClip = frames.findClip(params.eClipID);
    detector.checkNotNull(matteInfo && matteClip, source, __LINE__, QStringLiteral("matteClip"),
                          tr("Layer '%1' does not have an associated matte clip").arg(first->name()));
    setupChannelsAndFormat(params, *matteInfo, true, false, false, colorizeOutput == ByLayer,
                           colorizeOutput == ByMatteColor);
    const unsigned int firstFrameOffset = unsigned(properties.firstFrameOffset());
    // Indices are shifted by the project's first-frame offset: offset 1001 with indices 0 to 9
    // exports frames 1001 to 1010.
    populateClipIndices(params, project, firstFrameOffset + index_start, firstFrameOffset + index_finish,
                        TQ::isFieldInterlaced(matteClip->baseClip().baseInfo().interlaceMode()));

    QVector<Prm::View> exported;
    for (const View& view : views)
        exported.append(view.getView());
    // With no views given, the view of the current frame is exported.
    if (exported.isEmpty())
        exported.append(project.currentFrame().view);
    // Views share one stream only when two or more are exported and separate streams were not
    // asked for.
    params.setViewsToExport(exported, properties.views(), !separate_streams && exported.size() >= 2);
    // The extension is compared ignoring case, so ".MOV" also makes a movie.
    params.setFootageKind(extension.toLower() == QLatin1String(".mov") ? Rirediro::ExportClipParams::Movie
                                                                        : Rirediro::ExportClipParams::ImageSequence);

    const bool conversionRequired = matteInfo->colorSpaceSettings().bConversionRequired();
    // A failed preparation returns with m_firstFileName empty, which the caller reports as
    // "Rendering failed".
    if (!prepareToSaveClip(project, params, !conversionRequired, 3))
        return;
    // Outside the embedded case, the frame manager keeps only the current frame in memory and
    // recycles its cache before the save.
    if (!isEmbedded()) {
        frames.vClearOutMemoryExceptForFrame(project.currentFrame(), 0);
        frames.vSetCacheStrategyRecycle(true);
        frames.vSetCacheStrategy(0, false);
    }
    doSaveClip(project, params, 3);
    // Named for frame number firstFileNumber, which is the offset, in the default view, so it is
    // the first file of the export.
    m_firstFileName = params.fileNameForFrame(
        Prm::Context(Prm::Time::fromDouble(double(params.firstFileNumber())), Prm::View(Prm::View::defaultViewId()), 3));
}

} // namespace

Clip* Project::export_rendered_shapes(const QVector<Layer>& layers, ColorizeOutput colorizeOutput,
                                      const QString& directory, const QString& extension, const QString& prefix,
                                      const QString& suffix, unsigned int index_start, unsigned int index_finish,
                                      unsigned int index_width, const QVector<View>& views, bool separate_streams,
                                      unsigned int offset)
{
    // Holds the core project and the watcher for the whole export, during which Python runs.
    const LongOperation run(*this);
    // File numbers run from offset to offset plus the span: offset 1 with indices 10 to 19 numbers
    // files 1 to 10. The sum is widened to 64 bits so it cannot wrap.
    Python::checkExportFileNames(prefix, suffix, extension, index_width, offset,
                                 quint64(offset) + (index_finish > index_start ? index_finish - index_start : 0));
    // The clip returned names the folder in full.
    Rirediro::FileSystem::absolutePath(directory);
    Rirediro::FileSystem::createFolder(directory, tr("output"));
    // Progress goes to the watcher as it was when the run began.
    const ScopedProgressConnector connection(run.watcher());
    ShapesRenderer renderer;
    renderer.exportShapes(run.core(), layers, colorizeOutput, directory, extension, prefix, suffix, index_start,
                          index_finish, index_width, views, separate_streams, offset);
    detector().check(!renderer.m_firstFileName.isEmpty(), source(), __LINE__,
                     QStringLiteral("!renderer.m_firstFileName.isEmpty()"), tr("Rendering failed"));
    // A detached Clip with no Qt parent, over the first file written.
    return new Clip(renderer.m_firstFileName, QStringLiteral("NewClip"), false, 0, 0, 0, nullptr);
}
