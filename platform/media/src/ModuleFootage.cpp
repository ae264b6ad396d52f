/*
 * Describes, reads and writes footage through an ImageIOModule. describe sizes frame 0 with
 * getImageInfo, then hands stills to detail::describeStill or, for a clip loader, asks
 * vGetClipInfo for the index range and frame rate. readInto allocates a Gan image of the reported
 * size and has the module load it. It then lets the caller's place callback pick a layout and
 * buffer, and converts the pixels with codecs(). write converts a FrameImage into a fresh Gan
 * image and passes it to saveImage. Failed allocations are thrown as std::bad_alloc, not returned.
 */
#include "ModuleFootage.h"

#include "Dururev/FootageDescription.h"
#include "Dururev/FrameImage.h"
#include "Dururev/ImageIOModule.h"
#include "Dururev/ImageKit.h"

#include "FootageParts.h"

#include <QFileInfo>

#include <algorithm>
#include <new>

namespace Dururev {
namespace module {

namespace {

// The size a reader gives a picture; false for no picture.
bool sizeOf(const TQ::ImageInformation& info, unsigned int& width, unsigned int& height)
{
    // Zero or negative on either axis means no picture: 0 x 480 returns false and leaves width and
    // height untouched.
    if (info.size.width() <= 0 || info.size.height() <= 0)
        return false;
    width = unsigned(info.size.width());
    height = unsigned(info.size.height());
    return true;
}

} // namespace

bool describe(ImageIOModule& module, const QString& path, FootageDescription& description, QString* refusal)
{
    unsigned int width = 0;
    unsigned int height = 0;
    // Frame 0 sizes the whole footage.
    if (!sizeOf(module.getImageInfo(path, 0, TQ::ColourspaceParameters()), width, height))
        return false;
    // Any module kind other than ClipLoader is described as a still with numbered siblings.
    if (module.info().kind != ImageIOModule::ClipLoader) {
        // No frame rate recorded: the library's default.
        return detail::describeStill(path, width, height, FootageDescription().frameRate, description, refusal);
    }
    unsigned int first = 0;
    unsigned int last = 0;
    TQ_INTERLACE_MODE interlaceMode = TQ_NOT_INTERLACED;
    float frameRate = 0.0f;
    module.vGetClipInfo(path.toUtf8().constData(), true, &first, &last, &interlaceMode, &frameRate,
                        TQ::ColourspaceParameters());
    // An inverted range, for example first 5 and last 4, means no frames; first equal to last is
    // one frame.
    if (last < first)
        return false; // no frames
    const QFileInfo file(path);
    FootageDescription found;
    found.isMovie = true;
    found.width = width;
    found.height = height;
    found.frameRate = frameRate;
    found.folder = file.absolutePath();
    found.prefix = file.fileName();
    found.firstIndex = first;
    found.lastIndex = last;
    // The early false returns here leave the caller's description untouched.
    description = found;
    return true;
}

bool readInto(ImageIOModule& module, const QString& path, int frame,
              const std::function<void*(FrameLayout& layout)>& place)
{
    // Negative frames are refused before the unsigned cast would turn them into huge indices.
    if (frame < 0)
        return false;
    const TQ::ImageInformation info = module.getImageInfo(path, unsigned(frame), TQ::ColourspaceParameters());
    unsigned int width = 0;
    unsigned int height = 0;
    if (!sizeOf(info, width, height))
        return false;
    TQ::RichImage picture;
    picture.image = Bsc::detail::GanImage_Ptr<Gan_Image>(
        gan_image_alloc_gen(info.pixelFormat, info.channelType, height, width));
    // Throwing keeps out-of-memory apart from an unreadable frame, which returns false.
    if (!picture.image || !picture.image->pix_data_ptr)
        throw std::bad_alloc(); // the caller names the frame
    Bsc::Striver striver;
    module.loadImage(picture, striver, path.toUtf8().constData(), TQ::FootageContext{unsigned(frame), QString()},
                     TQ_NOT_INTERLACED, false, nullptr, nullptr, TQ::ColourspaceParameters(), nullptr, nullptr);

    // The reader may have given the image other pixels meanwhile.
    const Gan_Image& loaded = *picture.image;
    FrameLayout file;
    // The layout comes from the image as loaded, not from info, because loadImage may replace its
    // format, size or pixels.
    if (!frameLayoutOf(loaded.format, loaded.type, loaded.width, loaded.height, file) || !loaded.pix_data_ptr
        || !gan_image_fits_buffer(&loaded))
        return false;
    // place gets a copy of the file's layout and may change it to ask for another; a null buffer
    // or a layout the file cannot be read as gives false.
    FrameLayout asked = file;
    void* buffer = place(asked);
    if (!buffer || !file.canBeReadAs(asked))
        return false;
    // Bytes per pixel: for example, 3 Float channels of 4 bytes give 12.
    const std::size_t pixelBytes = std::size_t(file.channels) * FrameImage::bytesOf(file.channelType);
    return codecs().convert(file, loaded.pix_data_ptr, loaded.stride, pixelBytes, asked, buffer);
}

bool write(ImageIOModule& module, const QString& path, const FrameImage& image)
{
    // The image library has no half floats.
    const FrameImage::ChannelType type = image.channelType == FrameImage::Half ? FrameImage::Float
                                                                               : image.channelType;
    // The written image has 1 to 4 channels: 5 channels are written as 4, and 0 as 1.
    const int channels = std::clamp(image.channels, 1, 4);
    Bsc::detail::GanImage_Ptr<Gan_Image> saved(
        gan_image_alloc_gen(ganFormatOf(channels), ganTypeOf(type), unsigned(image.height), unsigned(image.width)));
    if (!saved || !saved->pix_data_ptr)
        throw std::bad_alloc(); // the caller names the file
    const FrameLayout file{image.width, image.height, image.channels, image.channelType};
    const FrameLayout asked{image.width, image.height, channels, type};
    // The source rows are tightly packed: width 100 with 3 UInt8 channels gives 3-byte pixels and
    // 300-byte rows.
    const std::size_t pixelBytes = std::size_t(image.channels) * image.bytesPerChannel();
    if (!codecs().convert(file, image.pixels.data(), pixelBytes * std::size_t(image.width), pixelBytes, asked,
                          saved->pix_data_ptr))
        return false;
    // Returns true once saveImage returns.
    module.saveImage(*saved, path, TQ::ImageSaveOptions(), TQ::ImageSaveContext());
    return true;
}

} // namespace module
} // namespace Dururev
