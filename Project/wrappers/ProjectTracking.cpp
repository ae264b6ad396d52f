#include "Project.h"

#include "ProjectInternals.h"
#include "ProgressWatcher.h"
#include "PyHandle.h"
#include "RenderOperation.h"

#include "Python/Bootstrap.h"
#include "Python/PyHelpers.h"

#include <LC/RenderOptions.h>
#include <Prm/Frame.h>
#include <Prm/Views.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_PreProcManager.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <Rirediro/Project/VUVI_SelectionManager.h>
#include <Rirediro/Layers/VUVI_Layer.h>
#include <TQ/Modules.h>

#include <Bsc/Warnings.h>

#include <algorithm>
#include <utility>
#include <vector>
#include <climits>
#include <cstdlib>

namespace {

// One direction of tracking: the step, where the clip ends and what is said
// when a step would run past it.
struct TrackDirection
{
    int sign;
    void (VUVI_PreProcManager::*step)(VUVI_Layer&, const Prm::Context&, const LC::RenderOptions&);
    bool (VUVI_FrameManager::*isEnd)(const Prm::Frame&) const;
    const char* endMessage;
    QString endDetail;
};

TrackDirection trackDirection(bool forward)
{
    if (forward)
        return {+1, &VUVI_PreProcManager::trackToNextFrame, &VUVI_FrameManager::bIsLastFrame, "Reached the last frame",
                Project::tr("Unable to track to the next frame: reached the end of the sequence")};
    return {-1, &VUVI_PreProcManager::trackToPreviousFrame, &VUVI_FrameManager::bIsFirstFrame,
            "Reached the first frame",
            Project::tr("Unable to track to the previous frame: reached the beginning of the sequence")};
}

// The layers a track runs over: those given, else every unlocked layer that
// tracks.
std::vector<boost::shared_ptr<VUVI_Layer>> layersToTrack(const QVector<Layer>& given,
                                                         const VUVI_ProjectManager& project,
                                                         const VUVI_SelectionManager& selection)
{
    if (!given.isEmpty())
        return Python::layersIn(given, project);
    std::vector<boost::shared_ptr<VUVI_Layer>> layers;
    for (const boost::shared_ptr<VUVI_Layer>& layer : selection.layersFrontToRear()) {
        if (layer && layer->bUsesModule(TQ_MODULE_TRACK, true) && !layer->isLocked(true))
            layers.push_back(layer);
    }
    return layers;
}

std::vector<Prm::View> viewsToTrack(const QVector<View>& given, const ProjectProperties& properties)
{
    std::vector<Prm::View> views;
    if (!given.isEmpty()) {
        for (const View& view : given)
            views.push_back(view.getView());
    } else if (properties.isRenderAllViewsEnabled()) {
        views = properties.views()->viewList();
    } else {
        views.push_back(Prm::View(Prm::View::defaultViewId()));
    }
    return views;
}

// The frames of a layer's track that are the tracker's guess, in the order
// met: each run of neighbours is said as one ("frames 100-130").
struct LostLayer
{
    unsigned int id;
    QString name;
    std::vector<int> frames;
};

QString framesSaid(const std::vector<int>& frames)
{
    QStringList runs;
    for (size_t i = 0; i < frames.size();) {
        size_t j = i;
        while (j + 1 < frames.size() && std::abs(frames[j + 1] - frames[j]) == 1)
            ++j;
        runs << (i == j ? QString::number(frames[i])
                        : QStringLiteral("%1-%2").arg(frames[i]).arg(frames[j]));
        i = j + 1;
    }
    return runs.join(QStringLiteral(", "));
}

// One warning for the layers whose region was lost, naming the first frame
// and every frame whose key is the tracker's guess (the last good motion
// carried on, or held), which a script cannot tell from a good track.
void warnLost(const std::vector<LostLayer>& lost)
{
    if (lost.empty())
        return;
    QStringList each;
    for (const LostLayer& layer : lost)
        each << Project::tr("layer '%1' at frame %2 (guessed at frames %3)")
                    .arg(layer.name)
                    .arg(layer.frames.front())
                    .arg(framesSaid(layer.frames));
    Bsc::Warnings::warn(Project::tr("Tracking lost %1: the region could not be found there, and the track at those "
                                    "frames holds its last good motion")
                            .arg(each.join(QStringLiteral(", "))));
}

} // namespace

void Project::track_layers(unsigned int start_index, unsigned int stop_index, const QVector<Layer>& layers,
                           const QVector<View>& views)
{
    if (stop_index == UINT_MAX)
        stop_index = get_length() - 1;
    const LongOperation run(*this);
    VUVI_ProjectManager* const project = &run.core();
    RenderOperation::validateIndexes(*project, int(start_index), int(stop_index));

    const bool forward = stop_index >= start_index;
    const TrackDirection direction = trackDirection(forward);
    const LC::RenderOptions options;
    VUVI_FrameManager& frames = project->frameManager();
    VUVI_SelectionManager& selection = *project->selectionManager();
    VUVI_PreProcManager& tracker = project->preProcManager();
    const std::vector<boost::shared_ptr<VUVI_Layer>> chosenLayers = layersToTrack(layers, *project, selection);
    const std::vector<Prm::View> chosenViews = viewsToTrack(views, project->projectProperties());
    const Prm::Views& projectViews = *project->projectProperties().views();

    // Both indexes are below 2^31 by now.
    const int stepsPerView = forward ? int(stop_index - start_index) : int(start_index - stop_index);
    const long long total = (long long)(chosenViews.size()) * stepsPerView; // views x steps may pass 2^31
    long long done = 0;

    // The frames at which each layer's region was lost, layers in the order
    // met: said once, when the call ends. Layers are told apart by their
    // ids: two may share a name.
    std::vector<LostLayer> lost;
    const auto noteLost = [&](const VUVI_Layer& layer, int frame) {
        auto found = std::find_if(lost.begin(), lost.end(),
                                  [&](const LostLayer& each) { return each.id == layer.layerID(); });
        if (found == lost.end())
            found = lost.insert(lost.end(), LostLayer{layer.layerID(), layer.name(), {}});
        found->frames.push_back(frame);
    };

    const ProgressSender progress(run.watcher());
    progress.started();
    progress.status(0);

    if (!isEmbedded()) {
        frames.vClearOutMemoryExceptForFrame(
            Prm::Context(Prm::Time::fromDouble(Prm::Time::INVALID_TIME_VALUE), Prm::View(Prm::View::defaultViewId()), 3),
            0);
        frames.vSetCacheStrategyRecycle(true);
    }
    frames.vBackupBuffers();
    frames.unloadAllUnusedTempBuffers();

    for (const Prm::View& view : chosenViews) {
        if (projectViews.viewIndex(view) == -1)
            continue;
        const QStringList names = projectViews.viewNames(view);
        const QString label = names.size() >= 2 ? names.at(1) : QString();
        int frame = int(start_index);
        for (int i = 0; i < stepsPerView; ++i) {
            PyHelpers::stopAtInterrupt(); // the frames tracked so far keep their tracking
            const Prm::Context context(Prm::Time::fromDouble(double(frame)), view, 3);
            if ((frames.*direction.isEnd)(Prm::Frame::fromTime(context.time)))
                Rirediro::throwException<VUVI_OperationFailed>("../Project/wrappers/Project", __LINE__,
                                                               QString::fromLatin1(direction.endMessage),
                                                               direction.endDetail);
            frames.setCurrentFrame(context);
            selection.updateLayerFrameToCurrentFrame();
            progress.message(tr("Tracking View \"%1\" in Frame %2").arg(label, QString::number(frame)));
            for (const boost::shared_ptr<VUVI_Layer>& layer : chosenLayers) {
                if (!layer->isActiveInFrame(context))
                    continue;
                (tracker.*direction.step)(*layer, context, options);
                if (!tracker.lastStepHeld(layer->layerID(), view.id()))
                    noteLost(*layer, frame + direction.sign);
                frames.vBackupBuffers();
            }
            progress.status(ProgressSender::percent(done, total));
            ++done;
            frame += direction.sign;
        }
    }

    // The last view known to the project; with none the current frame stays.
    const auto known = std::find_if(chosenViews.rbegin(), chosenViews.rend(),
                                    [&](const Prm::View& view) { return projectViews.viewIndex(view) != -1; });
    if (known != chosenViews.rend())
        frames.setCurrentFrame(Prm::Context(Prm::Time::fromDouble(double(stop_index)), *known, 3));
    progress.status(100);
    progress.finished();
    warnLost(lost);
}
