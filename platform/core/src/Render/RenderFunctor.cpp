/*
 * Shifts the project's current frame by a fixed offset to find the frame a functor works on, and
 * lets a layer's removal output be cleared per view. RemoveRenderFunctor's cumulative-rendering
 * switch lives in a single process-wide atomic flag, so every functor and thread sees the same
 * setting. Clearing goes through the post-processing manager, so it also reaches a render running
 * on the calling thread.
 */
#include "Rirediro/Render/RenderFunctor.h"

#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_PostProcManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Bsc/Logger.h>

#include <QStringList>

#include <atomic>

namespace Rirediro {

namespace {

// Starts off, and is shared by every RemoveRenderFunctor; it is atomic so that any thread may read
// or set it without a lock.
std::atomic<bool> cumulativeRendering{false};

} // namespace

RenderFunctor::RenderFunctor(VUVI_ProjectManager& project, OFFSET offset, bool proxy, LayerHook before,
                             LayerHook after)
    : m_project(project), m_offset(offset), m_proxy(proxy), m_before(std::move(before)), m_after(std::move(after))
{
}

RenderFunctor::~RenderFunctor() = default;

Prm::Context::Explicit RenderFunctor::frameToProcess() const
{
    const Prm::Context& current = m_project.frameManager().currentFrame();
    // The offset is added in frames: a current time of 10 with an offset of -1 gives frame 9. The
    // view and mode are those of the current frame.
    return Prm::Context::Explicit(Prm::Time::fromDouble(current.time.toDouble() + double(m_offset)), current.view,
                                  current.mode);
}

VUVI_PostProcManager& RenderFunctor::postProcManager() const
{
    return m_project.postProcManager();
}

bool RemoveRenderFunctor::cumulativeRenderingEnabled()
{
    return cumulativeRendering.load();
}

void RemoveRenderFunctor::setCumulativeRenderingEnabled(bool enabled)
{
    cumulativeRendering.store(enabled);
}

void RemoveRenderFunctor::clearOutputImage(VUVI_Layer& layer, const Prm::Context& context,
                                           const std::vector<Prm::View>& views)
{
    QStringList ids;
    for (const Prm::View& view : views)
        ids << QString::number(view.id());
    Bsc::Logger::writeToLog(QStringLiteral("call Rirediro::RemoveRenderFunctor::clearOutputImage %1 %2 %3")
                                .arg(layer.name())
                                .arg(context.time.toDouble())
                                .arg(ids.join(QLatin1Char(','))),
                            Bsc::Logger::Debug);
    for (const Prm::View& view : views) {
        // Looked up per view through outputClip, so inside a render on this thread it is that
        // render's clip rather than the parameter's own.
        const TQ::ClipID id = postProcManager().outputClip(layer.removeClipParameters(), view);
        // Also drops any surface a running render drew for this clip and frame, so its writeFrames
        // does not write the frame back afterwards.
        postProcManager().removeOutputFrame(id, Prm::Context(context.time, view, context.mode));
    }
}

} // namespace Rirediro
