// The channel layouts each still format takes. Some of OpenImageIO's
// writers refuse a layout only once they are open, and one of them (WebP's)
// then frees what it never set up as it closes, ending the process: layouts
// are settled before any writer opens.
#include "StillLayouts.h"

#include <cstring>

namespace ImageKit {

namespace {

using Dururev::FrameImage;

struct Takes
{
    const char* format;
    bool grey;
    bool greyAndAlpha;
    bool alpha;
};

// Formats not listed take one to four channels. JPEG 2000's alpha does not
// read back as written, and BMP's writer leaves the fourth byte of a pixel
// unmasked, which readers take for padding.
const Takes formats[] = {
    {"webp", false, false, true}, {"hdr", false, false, false},     {"pnm", true, false, false},
    {"bmp", true, false, false},  {"jpeg2000", true, false, false}, {"dpx", true, false, true},
};

// Grey (and alpha) as RGB (and alpha).
FrameImage greyAsColour(const FrameImage& image)
{
    const int alpha = image.channels - 1;
    FrameImage colour;
    colour.width = image.width;
    colour.height = image.height;
    colour.channels = 3 + alpha;
    colour.channelType = image.channelType;
    const std::size_t channel = image.bytesPerChannel();
    const std::size_t pixels = std::size_t(image.width) * std::size_t(image.height);
    colour.pixels.resize(pixels * std::size_t(colour.channels) * channel);
    for (std::size_t p = 0; p < pixels; ++p) {
        const unsigned char* grey = image.pixels.data() + p * std::size_t(image.channels) * channel;
        unsigned char* to = colour.pixels.data() + p * std::size_t(colour.channels) * channel;
        for (int c = 0; c < 3; ++c)
            std::memcpy(to + std::size_t(c) * channel, grey, channel);
        if (alpha)
            std::memcpy(to + 3 * channel, grey + channel, channel);
    }
    return colour;
}

} // namespace

bool layoutTaken(const std::string& format, const QString& label, const FrameImage& image, FrameImage& converted,
                 QString& refusal)
{
    for (const Takes& takes : formats) {
        if (format != takes.format)
            continue;
        const bool alpha = image.channels == 2 || image.channels == 4;
        if (alpha && !takes.alpha) {
            refusal = QStringLiteral("%1 takes no alpha channel").arg(label);
            return false;
        }
        if ((image.channels == 1 && !takes.grey) || (image.channels == 2 && !takes.greyAndAlpha))
            converted = greyAsColour(image);
        return true;
    }
    return true;
}

} // namespace ImageKit
