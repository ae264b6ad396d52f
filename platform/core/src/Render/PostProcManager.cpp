#include "Rirediro/Project/VUVI_PostProcManager.h"

#include "FramePixels.h"

#include "Rirediro/Clips/IClip.h"
#include "Rirediro/Clips/VUVI_BaseClip.h"
#include "Rirediro/Clips/VUVI_Clip.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <Bsc/Logger.h>
#include <Dururev/FrameImage.h>
#include <Dururev/ImageKit.h>
#include <TQ/ClipInfo.h>

#include <QCoreApplication>

#include <algorithm>
#include <stdexcept>

namespace {

void record(const QString& operation, const QString& subject, const Prm::Context& context)
{
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_PostProcManager::%1 %2 %3 %4")
                                .arg(operation, subject)
                                .arg(context.time.toDouble())
                                .arg(context.view.id()),
                            Bsc::Logger::Debug);
}

[[noreturn]] void fail(const QString& message)
{
    Rirediro::throwException<VUVI_OperationFailed>(__FILE__, __LINE__, message, message);
}

Prm::View defaultView()
{
    return Prm::View(Prm::View::defaultViewId());
}

// The clip of a clip parameter for the view, else for the default view.
TQ::ClipID clipIDFor(const TQ::ClipIDParameter& parameter, const Prm::View& view)
{
    const TQ::ClipID id = parameter.value(view);
    return id != 0 ? id : parameter.value(defaultView());
}

// The innermost render running on this thread, of any project.
thread_local VUVI_PostProcManager::RenderOutputs* t_render = nullptr;

// One render into an output clip: where it reads and where it writes.
class OutputFrame
{
public:
    // A layer without an output clip of its own renders into `shared`, the
    // clip the layer before it rendered into (a render makes its output
    // clip for its first layer only); one with its own clip sets it.
    // Inside `render`, the render's clips are its outputs instead, and the
    // frame is drawn on the render's surface for it.
    OutputFrame(VUVI_ProjectManager& project, VUVI_PostProcManager::RenderOutputs* render,
                const LC::RenderClipParameters& clips, const Prm::Context& context, TQ::ClipID* shared = nullptr)
        : m_frames(project.frameManager()), m_render(render), m_context(context)
    {
        const VUVI_PostProcManager& renderer = project.postProcManager();
        m_output = renderer.outputClip(clips, context.view);
        if (shared && !render) {
            if (m_frames.clip(m_output))
                *shared = m_output;
            else
                m_output = *shared;
        }
        if (!m_frames.clip(m_output))
            fail(QCoreApplication::translate("VUVI_PostProcManager", "No output clip to render into"));
        // The layers that share a render's output share its plate: the
        // input of the render's first layer, the clip they were tracked on.
        const LC::RenderClipParameters* plate = shared && render ? render->plateParameters() : nullptr;
        m_input = clipIDFor((plate ? *plate : clips).inputClipID(), context.view);
        if (!m_frames.clip(m_input))
            m_input = m_frames.defaultTrackableClip();
    }

    // The input clip's frame.
    Rirediro::FramePixels input() const { return Rirediro::FramePixels(m_frames, m_input, m_context); }

    // Writes `image` as the frame: inside a render, on its surface, which
    // the render writes when the frame is done; else to the file.
    void write(Dururev::FrameImage image) const
    {
        if (m_render)
            m_render->draw(m_output, m_context, std::move(image));
        else
            m_frames.writeOutputFrame(m_output, m_context, image);
    }

    // Writes what `kernel` draws over what has been rendered into the frame
    // so far (the render's surface, else the frame's file), else over the
    // input's frame.
    template <typename Kernel>
    void drawOver(Kernel&& kernel) const
    {
        if (const Dururev::FrameImage* surface = m_render ? m_render->surface(m_output, m_context) : nullptr) {
            write(kernel(pixelsOf(*surface)));
            return;
        }
        const Rirediro::FramePixels under(m_frames, m_frames.hasOutputFrame(m_output, m_context) ? m_output : m_input,
                                          m_context);
        write(kernel(under));
    }

private:
    // The pixels of a frame held in memory, for the kernels to read.
    static ImageKit::Pixels pixelsOf(const Dururev::FrameImage& image)
    {
        const Dururev::FrameLayout layout{image.width, image.height, image.channels, image.channelType};
        return ImageKit::Pixels{layout, image.pixels.data(), layout.bytes() / std::size_t(std::max(image.height, 1))};
    }

    VUVI_FrameManager& m_frames;
    VUVI_PostProcManager::RenderOutputs* m_render;
    Prm::Context m_context;
    TQ::ClipID m_output = 0;
    TQ::ClipID m_input = 0;
};

// Runs a render kernel; what the kernels refuse (a frame layout they do not
// render, a track that is not finite) fails as the core's failures do.
template <typename Kernel>
Dururev::FrameImage rendered(Kernel&& kernel)
{
    try {
        return kernel();
    } catch (const std::invalid_argument& error) {
        fail(QCoreApplication::translate("VUVI_PostProcManager", "Cannot render the frame: %1")
                 .arg(QString::fromUtf8(error.what())));
    }
}

ImageKit::Shape trackedShape(const VUVI_Layer& layer, const Prm::Context& context, Gan_Matrix33& track)
{
    track = layer.transformationMatrix(context);
    return Rirediro::shapeOf(layer, context);
}

// The layer's surface at the context: its corners carried by its track.
ImageKit::Polygon surfaceOf(const VUVI_Layer& layer, const Prm::Context& context)
{
    ImageKit::Polygon corners;
    for (const SurfaceTypes::CornerT corner :
         {SurfaceTypes::TopLeft, SurfaceTypes::TopRight, SurfaceTypes::BottomRight, SurfaceTypes::BottomLeft}) {
        const QPointF at = layer.surface().pointPosition(context, corner);
        corners.push_back(ImageKit::Point{at.x(), at.y()});
    }
    return corners;
}

// The frame of `clip` an insert shows at the context: the same frame, or
// the clip's last when it is shorter (a still's one frame stands for
// every frame).
Prm::Context heldFrame(const VUVI_Clip& clip, const Prm::Context& context)
{
    const Prm::View clipView = clip.clipInfo().remapViewIfRequired(context.view, TQ_ClipInfo::ProjectToClipView);
    const unsigned int length = clip.clipInfo().length().value(clipView);
    const double last = length > 0 ? double(length - 1) : 0.0;
    if (context.time.toDouble() <= last)
        return context;
    return Prm::Context(Prm::Time::fromDouble(last), context.view, context.mode);
}

} // namespace

// ---- the render running on this thread ---------------------------------------------------

struct VUVI_PostProcManager::RenderOutputs::Surface
{
    TQ::ClipID clip;
    Prm::Context context;
    Dururev::FrameImage image;
};

VUVI_PostProcManager::RenderOutputs::RenderOutputs(VUVI_PostProcManager& manager)
    : m_manager(manager), m_outer(t_render)
{
    t_render = this;
}

VUVI_PostProcManager::RenderOutputs::~RenderOutputs()
{
    t_render = m_outer;
}

const TQ::ClipIDParameter& VUVI_PostProcManager::RenderOutputs::add(const LC::RenderClipParameters& parameters)
{
    m_clips.emplace_back(&parameters, parameters.outputClipID());
    return m_clips.back().second;
}

const LC::RenderClipParameters* VUVI_PostProcManager::RenderOutputs::plateParameters() const
{
    return m_clips.empty() ? nullptr : m_clips.front().first;
}

TQ::ClipID VUVI_PostProcManager::RenderOutputs::clip(const LC::RenderClipParameters& parameters,
                                                     const Prm::View& view) const
{
    if (m_clips.empty())
        return 0;
    const auto own = std::find_if(m_clips.begin(), m_clips.end(),
                                  [&parameters](const auto& entry) { return entry.first == &parameters; });
    return clipIDFor(own != m_clips.end() ? own->second : m_clips.front().second, view);
}

namespace {
template <typename Surfaces>
auto surfaceOf(Surfaces& surfaces, TQ::ClipID clip, const Prm::Context& context)
{
    return std::find_if(surfaces.begin(), surfaces.end(), [&](const auto& drawn) {
        return drawn.clip == clip && drawn.context.view == context.view && drawn.context.time == context.time;
    });
}
} // namespace

const Dururev::FrameImage* VUVI_PostProcManager::RenderOutputs::surface(TQ::ClipID clip,
                                                                        const Prm::Context& context) const
{
    const auto drawn = surfaceOf(m_surfaces, clip, context);
    return drawn != m_surfaces.end() ? &drawn->image : nullptr;
}

void VUVI_PostProcManager::RenderOutputs::draw(TQ::ClipID clip, const Prm::Context& context, Dururev::FrameImage image)
{
    const auto drawn = surfaceOf(m_surfaces, clip, context);
    if (drawn != m_surfaces.end())
        drawn->image = std::move(image);
    else
        m_surfaces.push_back(Surface{clip, context, std::move(image)});
}

void VUVI_PostProcManager::RenderOutputs::forget(TQ::ClipID clip, const Prm::Context& context)
{
    const auto drawn = surfaceOf(m_surfaces, clip, context);
    if (drawn != m_surfaces.end())
        m_surfaces.erase(drawn);
}

void VUVI_PostProcManager::RenderOutputs::writeFrames()
{
    std::vector<Surface> drawn;
    drawn.swap(m_surfaces);
    VUVI_FrameManager& frames = m_manager.m_project.frameManager();
    for (const Surface& surface : drawn)
        frames.writeOutputFrame(surface.clip, surface.context, surface.image);
}

VUVI_PostProcManager::RenderOutputs* VUVI_PostProcManager::render() const
{
    RenderOutputs* render = t_render;
    while (render && &render->m_manager != this)
        render = render->m_outer;
    return render;
}

TQ::ClipID VUVI_PostProcManager::outputClip(const LC::RenderClipParameters& parameters, const Prm::View& view) const
{
    if (const RenderOutputs* running = render())
        return running->clip(parameters, view);
    return clipIDFor(parameters.outputClipID(), view);
}

bool VUVI_PostProcManager::rendering() const
{
    return render() != nullptr;
}

void VUVI_PostProcManager::vUndoRenderSurface(VUVI_Layer& layer, const Prm::Context::Explicit& context, int, bool,
                                              bool)
{
    record(QStringLiteral("vUndoRenderSurface"), layer.name(), context);
    const OutputFrame frame(m_project, render(), layer.insertParameters(), context, &m_insertOutput);
    frame.write(frame.input().frameImage());
}

void VUVI_PostProcManager::renderInsertLayer(VUVI_Layer& layer, const Prm::Context::Explicit& context)
{
    record(QStringLiteral("renderInsertLayer"), layer.name(), context);
    const OutputFrame frame(m_project, render(), layer.insertParameters(), context, &m_insertOutput);
    Gan_Matrix33 track;
    const ImageKit::Shape shape = trackedShape(layer, context, track);
    const TQ::ClipID insertClip = clipIDFor(layer.insertParameters().insertClipID(), context.view);
    if (insertClip != 0) {
        const VUVI_Clip* insert = m_project.frameManager().findClip(insertClip);
        if (!insert)
            fail(QCoreApplication::translate("VUVI_PostProcManager", "The insert clip %1 of layer '%2' is no clip of "
                                                                     "the project")
                     .arg(insertClip)
                     .arg(layer.name()));
        const Rirediro::FramePixels picture(m_project.frameManager(), insertClip, heldFrame(*insert, context));
        const ImageKit::Polygon surface = surfaceOf(layer, context);
        frame.drawOver([&](const ImageKit::Pixels& under) {
            return rendered([&] { return Dururev::kernels().pinPicture(under, shape, track, surface, picture); });
        });
    } else {
        const ImageKit::Colour colour = Rirediro::colourOf(layer.matteColor());
        frame.drawOver([&](const ImageKit::Pixels& under) {
            return rendered([&] { return Dururev::kernels().insertColour(under, shape, track, colour); });
        });
    }
}

void VUVI_PostProcManager::stabiliseLayer(VUVI_Layer& layer, const Prm::Context& context)
{
    record(QStringLiteral("stabiliseLayer"), layer.name(), context);
    const OutputFrame frame(m_project, render(), layer.stabiliseClipParameters(), context);
    const Gan_Matrix33 track = layer.transformationMatrix(context);
    frame.write(rendered([&] { return Dururev::kernels().stabilise(frame.input(), track); }));
}

void VUVI_PostProcManager::fillLayerPixels(VUVI_Layer& layer, const Prm::Context& context)
{
    record(QStringLiteral("fillLayerPixels"), layer.name(), context);
    const OutputFrame frame(m_project, render(), layer.removeClipParameters(), context, &m_removeOutput);
    Gan_Matrix33 track;
    const ImageKit::Shape shape = trackedShape(layer, context, track);
    frame.drawOver([&](const ImageKit::Pixels& under) {
        return rendered([&] { return Dururev::kernels().fillShape(under, shape, track); });
    });
}

void VUVI_PostProcManager::stabilizeHorizon(const TQ::IClip& clip, Prm::Context context, int)
{
    record(QStringLiteral("stabilizeHorizon"), clip.name(), context);
    const LC::ReorientParameterSet& reorient = clip.baseClip().reorientParameters();
    const OutputFrame frame(m_project, render(), reorient, context);
    const Rirediro::FramePixels input(m_project.frameManager(), clip.clipID(), context);
    const double angle = reorient.angle().value(context);
    frame.write(rendered([&] { return Dururev::kernels().rotateHorizon(input, angle); }));
}

void VUVI_PostProcManager::removeOutputFrame(TQ::ClipID clip, const Prm::Context& context)
{
    if (RenderOutputs* running = render())
        running->forget(clip, context);
    m_project.frameManager().removeOutputFrame(clip, context);
}
