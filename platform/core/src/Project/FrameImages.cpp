// The frame manager's images of frames: reading them as clips read their
// footage, keeping them, and what scripts' changes to them mean.
#include "FrameImageCache.h"

#include "../Clips/ClipFrames.h"

#include "Rirediro/Clips/VUVI_Clip.h"
#include "Rirediro/Project/ProjectProperties.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>

#include <Bsc/Warnings.h>
#include <Dururev/Dururev.h>
#include <Dururev/FrameImage.h>
#include <Dururev/OutOfMemory.h>
#include <Prm/Frame.h>
#include <TQ/ClipInfo.h>

#include <QCoreApplication>

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace {

using Rirediro::ClipFrameSource;
using Rirediro::FrameImageCache;
using ImagePtr = FrameImageCache::ImagePtr;
using ChannelType = Dururev::FrameImage::ChannelType;

FrameImageCache::Conversion conversionOf(const TQ_ClipInfo& info)
{
    const TQ_ColorSpaceSettings& colour = info.colorSpaceSettings();
    if (colour.floatConversion)
        return FrameImageCache::ToFloat;
    if (colour.eightBitConversion)
        return FrameImageCache::To8Bit;
    return FrameImageCache::AsStored;
}

// The channel type a clip reads a file's values in. The image library has no
// half floats.
ChannelType readType(ChannelType stored, FrameImageCache::Conversion conversion)
{
    switch (conversion) {
    case FrameImageCache::ToFloat:
        return ChannelType::Float;
    case FrameImageCache::To8Bit:
        return ChannelType::UInt8;
    case FrameImageCache::AsStored:
        break;
    }
    return stored == ChannelType::Half ? ChannelType::Float : stored;
}

// Reads one frame into a new image. A whole frame is read straight into the
// image's pixels; a field is read whole and its rows taken. A reader's
// failure is thrown on; a decoder's gives its reason in `refusal`. Memory
// that runs out throws std::bad_alloc: the frame is not missing.
ImagePtr readFrameImage(const FrameImageCache::Origin& origin, QString& refusal, ChannelType& stored)
{
    const ClipFrameSource& source = origin.source;
    ImagePtr image; // goes again when the read fails
    std::vector<unsigned char> picture;
    std::size_t rowBytes = 0;
    auto place = [&](Dururev::FrameLayout& layout) -> void* {
        layout.channels = std::min(layout.channels, 4);
        stored = layout.channelType;
        layout.channelType = readType(layout.channelType, origin.conversion);
        const bool whole = source.field == ClipFrameSource::WholeFrame;
        const unsigned long height = whole ? unsigned(layout.height) : unsigned(layout.height) / 2;
        if (height == 0)
            return nullptr;
        image = ImagePtr(gan_image_alloc_gen(Dururev::ganFormatOf(layout.channels),
                                             Dururev::ganTypeOf(layout.channelType), height, unsigned(layout.width)));
        if (!image)
            throw std::bad_alloc(); // the file's claims were checked before
        rowBytes = layout.bytes() / std::size_t(layout.height);
        if (whole)
            return image->pix_data_ptr;
        picture.resize(layout.bytes());
        return picture.data();
    };
    if (!Dururev::readFrameInto(source.file, source.frameInFile, place, source.view, &refusal, &origin.file)
        || !image)
        return ImagePtr();
    if (!picture.empty()) {
        auto* rows = static_cast<unsigned char*>(image->pix_data_ptr);
        for (unsigned long row = 0; row < image->height; ++row)
            std::memcpy(rows + row * image->stride, picture.data() + (2 * row + unsigned(source.field)) * rowBytes,
                        rowBytes);
    }
    return image;
}

// A new image of the same layout and pixels. An image whose description
// claims more than its pixels hold is refused: the copy would show memory
// that no frame filled. Memory that runs out throws std::bad_alloc.
ImagePtr copyOf(const ImagePtr& image)
{
    if (!image)
        return image;
    const auto refuse = [] {
        Rirediro::throwException<VUVI_BadSize>(
            __FILE__, __LINE__, QStringLiteral("The frame's description claims more pixels than it holds"), {});
    };
    if (!gan_image_fits_buffer(image.get()))
        refuse();
    ImagePtr copy(gan_image_alloc_gen(image->format, image->type, image->height, image->width));
    if (!copy)
        throw std::bad_alloc();
    if (!gan_image_copy_q(image.get(), copy.get()))
        refuse(); // described otherwise meanwhile
    return copy;
}

} // namespace

Bsc::detail::GanImage_Ptr<Gan_Image> VUVI_FrameManager::spgiGetDerivedImage(TQ::ClipID clipId,
                                                                          const Prm::Context& context, bool allocate,
                                                                          bool)
{
    QString failure;
    return frameImage(clipId, context, allocate, failure);
}

Bsc::detail::GanImage_Ptr<Gan_Image> VUVI_FrameManager::frameImage(TQ::ClipID clipId, const Prm::Context& context,
                                                                   bool allocate, QString& failure)
{
    const VUVI_Clip* clip = findClip(clipId);
    const unsigned int asked = Prm::Frame::fromTime(context.time).value();
    if (!clip) {
        failure = Rirediro::cannotReadFrame(asked, QString::number(clipId), QString(),
                                            QCoreApplication::translate("FrameManager", "the project has no such clip"));
        return ImagePtr();
    }
    if (!clip->hasFrame(context)) {
        failure = Rirediro::cannotReadFrame(asked, clip->name(), QString(),
                                            QCoreApplication::translate("FrameManager", "the clip has no such frame"));
        return ImagePtr();
    }
    const Prm::Context clipContext = getClipContext(clip, context);
    const Prm::Frame frame = Prm::Frame::fromTime(clipContext.time);
    const TQ_ClipInfo& info = clip->clipInfo();
    FrameImageCache::Origin origin{
        Rirediro::clipFrameSource(*clip, context.view, frame.value(), m_project.projectProperties().views().get()),
        conversionOf(info), {}};
    // The one look-up of the read: it tells a kept image of the file as it
    // was from the file now, and the reader uses it.
    origin.file.read(origin.source.file.toUtf8().toStdString());
    // Memory that runs out is never a frame that is None: it fails the
    // read, naming the frame.
    return Dururev::sayingWhatRanOut(
        [&] {
            QString refusal;
            ImagePtr image = m_frameImages->image(
                {clipId, clipContext.view.id(), frame.value()}, origin,
                [&](const FrameImageCache::Origin& from) {
                    ChannelType stored = ChannelType::UInt8;
                    ImagePtr read = readFrameImage(from, refusal, stored);
                    if (read)
                        noteStoredType(clipId, stored);
                    return read;
                },
                [&] { return Rirediro::frameOfClip(frame.value(), clip->name(), origin.source.file); });
            // The frame is None to whoever asked; the reason goes with it.
            if (!image) {
                failure = Rirediro::cannotReadFrame(frame.value(), clip->name(), origin.source.file, refusal);
                Bsc::Warnings::warn(failure);
            }
            return allocate ? copyOf(image) : image;
        },
        [&] { return Rirediro::noMemoryToReadFrame(frame.value(), clip->name(), origin.source.file); });
}

void VUVI_FrameManager::noteStoredType(TQ::ClipID id, int channelType)
{
    const std::lock_guard<std::mutex> lock(m_halfFloatLock);
    if (channelType == ChannelType::Half)
        m_halfFloatClips.insert(id);
    else
        m_halfFloatClips.erase(id);
}

bool VUVI_FrameManager::storesHalfFloats(TQ::ClipID id) const
{
    const std::lock_guard<std::mutex> lock(m_halfFloatLock);
    return m_halfFloatClips.count(id) != 0;
}

QString VUVI_FrameManager::frameName(TQ::ClipID clipId, const Prm::Context& context) const
{
    const unsigned int frame = Prm::Frame::fromTime(context.time).value();
    const VUVI_Clip* clip = findClip(clipId);
    if (!clip)
        return Rirediro::frameOfClip(frame, QString::number(clipId), QString());
    const QString file =
        clip->hasFrame(context)
            ? Rirediro::clipFrameSource(*clip, context.view, frame, m_project.projectProperties().views().get()).file
            : QString();
    return Rirediro::frameOfClip(frame, clip->name(), file);
}

void VUVI_FrameManager::vSetImageHasChanged(TQ::ClipID clipId, const Prm::Context& context)
{
    Dururev::record(QStringLiteral("VUVI_FrameManager::vSetImageHasChanged %1 %2 %3")
                        .arg(clipId)
                        .arg(context.time.toDouble())
                        .arg(context.view.id()));
    const VUVI_Clip* clip = findClip(clipId);
    if (!clip)
        return;
    const Prm::Context clipContext = getClipContext(clip, context);
    const Prm::Frame frame = Prm::Frame::fromTime(clipContext.time);
    if (!frame.isNegative())
        m_frameImages->markChanged({clipId, clipContext.view.id(), frame.value()});
}

Prm::Context VUVI_FrameManager::getClipContext(const TQ::IClip* clip, const Prm::Context& context) const
{
    if (!clip)
        return context;
    const Prm::View clipView = clip->clipInfo().remapViewIfRequired(context.view, TQ_ClipInfo::ProjectToClipView);
    return Prm::Context(context.time, clipView, context.mode);
}

void VUVI_FrameManager::setImageCacheBudget(std::size_t bytes)
{
    m_frameImages->setBudget(bytes);
}
