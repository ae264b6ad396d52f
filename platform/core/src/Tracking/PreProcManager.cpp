#include "Rirediro/Project/VUVI_PreProcManager.h"

#include "FramePixels.h"

#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/ControlPoint.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Dururev/ImageKit.h>
#include <Dururev/OutOfMemory.h>

#include <QCoreApplication>

#include <cmath>
#include <optional>

namespace {

bool sameMatrix(const Gan_Matrix33& a, const Gan_Matrix33& b)
{
    return a.xx == b.xx && a.xy == b.xy && a.xz == b.xz && a.yx == b.yx && a.yy == b.yy && a.yz == b.yz
           && a.zx == b.zx && a.zy == b.zy && a.zz == b.zz;
}

} // namespace

void VUVI_PreProcManager::trackToNextFrame(VUVI_Layer& layer, const Prm::Context& context, const LC::RenderOptions&)
{
    trackStep(layer, context, +1);
}

void VUVI_PreProcManager::trackToPreviousFrame(VUVI_Layer& layer, const Prm::Context& context,
                                               const LC::RenderOptions&)
{
    trackStep(layer, context, -1);
}

void VUVI_PreProcManager::trackStep(VUVI_Layer& layer, const Prm::Context& context, int direction)
{
    const int from = int(std::lround(context.time.toDouble()));
    const Prm::Context fromContext(Prm::Time::fromDouble(from), context.view, context.mode);
    const Prm::Context toContext(Prm::Time::fromDouble(from + direction), context.view, context.mode);

    if (!layer.hasTrackKey(fromContext))
        layer.setTrackKey(fromContext, layer.transformationMatrix(fromContext));
    const Gan_Matrix33 trackFrom = layer.transformationMatrix(fromContext);

    // The run this step continues, or a new one from here.
    TrackRun run{direction, from, trackFrom, from, trackFrom};
    {
        const std::lock_guard<std::mutex> hold(m_runsLock);
        const auto found = m_runs.find({layer.layerID(), context.view.id()});
        if (found != m_runs.end()) {
            const TrackRun& last = found->second;
            const Prm::Context referenceContext(Prm::Time::fromDouble(last.referenceFrame), context.view,
                                                context.mode);
            if (last.direction == direction && last.lastFrame == from && sameMatrix(last.lastTrack, trackFrom)
                && layer.hasTrackKey(referenceContext)
                && sameMatrix(layer.transformationMatrix(referenceContext), last.trackAtReference))
                run = last;
        }
    }
    const Prm::Context referenceContext(Prm::Time::fromDouble(run.referenceFrame), context.view, context.mode);

    // Memory that runs out in the kernel names the step; a frame's read
    // names the frame.
    VUVI_FrameManager& frames = m_project.frameManager();
    const ImageKit::Kernels::TrackStep step = Dururev::sayingWhatRanOut(
        [&] {
            const Rirediro::FramePixels fromImage(frames, layer.clipID(), fromContext);
            const Rirediro::FramePixels toImage(frames, layer.clipID(), toContext);
            std::optional<Rirediro::FramePixels> referenceImage;
            if (run.referenceFrame != from)
                referenceImage.emplace(frames, layer.clipID(), referenceContext);
            return Dururev::kernels().trackShape(referenceImage ? *referenceImage : fromImage, run.trackAtReference,
                                                 fromImage, toImage, Rirediro::shapeOf(layer, referenceContext),
                                                 trackFrom);
        },
        [&] {
            return QCoreApplication::translate("VUVI_PreProcManager", "No memory left to track '%1' to %2")
                .arg(layer.name(), frames.frameName(layer.clipID(), toContext));
        });
    layer.setTrackKey(toContext, step.track);

    run.lastFrame = from + direction;
    run.lastTrack = step.track;
    {
        const std::lock_guard<std::mutex> hold(m_runsLock);
        m_runs[{layer.layerID(), context.view.id()}] = run;
    }

    m_journal << QStringLiteral("track %1 %2 -> %3 view %4 measured %5 translation %6 %7")
                     .arg(layer.name())
                     .arg(from)
                     .arg(from + direction)
                     .arg(context.view.id())
                     .arg(step.measured ? 1 : 0)
                     .arg(step.track.xz, 0, 'f', 2)
                     .arg(step.track.yz, 0, 'f', 2);
}
