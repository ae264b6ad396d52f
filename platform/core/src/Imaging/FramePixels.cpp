/*
 * Reads a clip's frame through the frame manager and exposes its pixels to the image kit's kernels
 * as ImageKit::Pixels. It refuses up front any frame whose format, size, channel type or buffer
 * the kernels cannot take. The constructor snapshots the image's description once and checks it
 * with kernelsRead, then withinBuffer. It then points m_pixels straight at the frame's buffer,
 * except for two-channel frames, whose first channel is copied into m_grey and exposed as one
 * channel. frameImage copies whatever m_pixels names into packed rows, and shapeOf and colourOf
 * turn layer contours and Qt colours into the kit's types.
 */
#include "FramePixels.h"

#include "Rirediro/ErrorHandling/VUVI_Throw.h"
#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/ControlPoint.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"

#include <Gandalf/Image.h>

#include <QColor>
#include <QCoreApplication>

#include <cstring>

namespace Rirediro {

namespace {

// An image's description, read once: a script may change the fields of a
// frame it holds meanwhile.
struct Description
{
    Gan_ImageFormat format;
    Gan_Type type;
    unsigned long height;
    unsigned long width;
    unsigned long stride;
    void* pixels;
    size_t bytes;
};

// Whether the kernels read pixels so described, whose layout is `layout`.
bool kernelsRead(const Description& image, Dururev::FrameLayout& layout)
{
    // frameLayoutOf fills layout and fails for formats or sizes that frames do not hold. Of the
    // channel types it accepts, only UInt8, UInt16 and Float pass here.
    return Dururev::frameLayoutOf(image.format, image.type, image.width, image.height, layout)
           && (layout.channelType == Dururev::FrameImage::UInt8 || layout.channelType == Dururev::FrameImage::UInt16
               || layout.channelType == Dururev::FrameImage::Float);
}

// What the kernels' refusal of pixels so described says: why, and what a
// script can do about it.
QString refusalOf(const Description& image)
{
    Dururev::FrameLayout layout;
    // A 1 x 1 probe separates an unknown format or type from a size problem: if even one pixel
    // fails, the size cannot be the reason.
    if (!Dururev::frameLayoutOf(image.format, image.type, 1, 1, layout))
        return QCoreApplication::translate("FramePixels", "their pixel format or channel type is none that frames "
                                                          "hold");
    if (image.width == 0 || image.height == 0)
        return QCoreApplication::translate("FramePixels", "the frame has no pixels");
    // This is reached only with a known format and two non-zero sides, so a failure here comes
    // from the width and height alone.
    if (!Dururev::frameLayoutOf(image.format, image.type, image.width, image.height, layout))
        return QCoreApplication::translate("FramePixels", "the frame is %1 x %2 pixels, more than a frame holds")
            .arg(image.width)
            .arg(image.height);
    // An entry is picked by using layout.channelType, filled by the probe above, as an index, so
    // this list follows that enumeration's order.
    static const char* const types[] = {
        QT_TRANSLATE_NOOP("FramePixels", "8-bit integers"),  QT_TRANSLATE_NOOP("FramePixels", "16-bit integers"),
        QT_TRANSLATE_NOOP("FramePixels", "32-bit integers"), QT_TRANSLATE_NOOP("FramePixels", "16-bit floats"),
        QT_TRANSLATE_NOOP("FramePixels", "32-bit floats"),   QT_TRANSLATE_NOOP("FramePixels", "64-bit floats")};
    return QCoreApplication::translate("FramePixels", "their channels are %1; the clip reads them as 32-bit floats "
                                                      "once its colour conversion is FloatConversion "
                                                      "(clip.color_parameters.conversion)")
        .arg(QCoreApplication::translate("FramePixels", types[layout.channelType]));
}

// The frame's image; one that cannot be read is refused naming the frame,
// its file and why.
Bsc::detail::GanImage_Ptr<Gan_Image> readFrame(VUVI_FrameManager& frames, TQ::ClipID clip,
                                               const Prm::Context& context)
{
    QString failure;
    // A null image means the read failed, and failure then holds the manager's reason, which
    // becomes the exception's detail.
    Bsc::detail::GanImage_Ptr<Gan_Image> image = frames.frameImage(clip, context, false, failure);
    if (!image.get())
        vThrowException(__FILE__, __LINE__, QStringLiteral("Cannot read the frame"), failure);
    return image;
}

// A description past its buffer is never read.
bool withinBuffer(const Description& image)
{
    // A null buffer fails at once. Otherwise the described height, width, stride and type must fit
    // within the buffer's byte count.
    return image.pixels
           && gan_image_layout_fits(image.format, image.type, image.height, image.width, image.stride, image.bytes);
}

} // namespace

FramePixels::FramePixels(VUVI_FrameManager& frames, TQ::ClipID clip, const Prm::Context& context)
    : m_image(readFrame(frames, clip, context))
{
    // The checks and the copy below all read this one snapshot, so they agree with each other even
    // if the image's fields change meanwhile.
    const Description image{m_image->format, m_image->type, m_image->height, m_image->width,
                            m_image->stride, m_image->pix_data_ptr, m_image->pix_data_size};
    Dururev::FrameLayout layout;
    // The format check comes before the buffer check, so an unreadable format is explained by
    // refusalOf rather than reported as a size mismatch.
    if (!kernelsRead(image, layout))
        vThrowException(__FILE__, __LINE__, QStringLiteral("Unsupported frame"),
                        QStringLiteral("The pixels of %1 cannot be tracked or rendered: %2")
                            .arg(frames.frameName(clip, context), refusalOf(image)));
    if (!withinBuffer(image))
        vThrowException(__FILE__, __LINE__, QStringLiteral("Frame larger than its pixels"),
                        QStringLiteral("The description of %1 claims more pixels than it holds")
                            .arg(frames.frameName(clip, context)));
    // For frames that are not two-channel, the kernels read the frame's own buffer in place with
    // its stride. m_image keeps that buffer alive for as long as this object lives.
    m_pixels = ImageKit::Pixels{layout, image.pixels, image.stride};
    if (layout.channels != 2)
        return;
    // A two-channel frame is described as one channel from here on, so layout.bytes() now gives
    // the size of a packed one-channel image.
    layout.channels = 1;
    // This is the number of bytes per channel, taken from the packed one-channel size. For
    // example, a 4 x 2 UInt16 frame gives 16 / 4 / 2 = 2.
    const std::size_t channel = layout.bytes() / std::size_t(layout.width) / std::size_t(layout.height);
    m_grey.resize(layout.bytes());
    const auto* rows = static_cast<const unsigned char*>(image.pixels);
    unsigned char* grey = m_grey.data();
    for (int row = 0; row < layout.height; ++row) {
        const unsigned char* pixel = rows + std::size_t(row) * image.stride;
        // Each source pixel spans two channels, so the source steps 2 * channel while the grey
        // buffer steps one channel, keeping only each pixel's first channel.
        for (int column = 0; column < layout.width; ++column, pixel += 2 * channel, grey += channel)
            std::memcpy(grey, pixel, channel);
    }
    // The copy is packed, so its row stride is the width times the channel bytes, not the frame's
    // stride.
    m_pixels = ImageKit::Pixels{layout, m_grey.data(), std::size_t(layout.width) * channel};
}

Dururev::FrameImage FramePixels::frameImage() const
{
    const Dururev::FrameLayout& layout = m_pixels.layout;
    Dururev::FrameImage image;
    image.width = layout.width;
    image.height = layout.height;
    image.channels = layout.channels;
    image.channelType = layout.channelType;
    image.pixels.resize(layout.bytes());
    // Rows in the copy are packed: a row's size is the total divided by the height. Source rows
    // are read at m_pixels.rowBytes, which may include padding the copy drops.
    const std::size_t row = image.pixels.size() / std::size_t(layout.height);
    for (int y = 0; y < layout.height; ++y)
        std::memcpy(image.pixels.data() + std::size_t(y) * row,
                    static_cast<const unsigned char*>(m_pixels.data) + std::size_t(y) * m_pixels.rowBytes, row);
    return image;
}

ImageKit::Shape shapeOf(const VUVI_Layer& layer, const Prm::Context& context)
{
    ImageKit::Shape shape;
    // Each contour becomes one polygon, with its control points in the contour's order, each
    // positioned at the context.
    for (const boost::shared_ptr<Contour>& contour : layer.contours()) {
        ImageKit::Polygon polygon;
        for (const boost::shared_ptr<ControlPoint>& point : contour->points()) {
            const QPointF p = point->position(context);
            polygon.push_back(ImageKit::Point{p.x(), p.y()});
        }
        shape.push_back(std::move(polygon));
    }
    return shape;
}

ImageKit::Colour colourOf(const QColor& colour)
{
    // Only red, green and blue are passed on, as fractions from 0 to 1, so alpha is dropped.
    return ImageKit::Colour{colour.redF(), colour.greenF(), colour.blueF()};
}

} // namespace Rirediro
