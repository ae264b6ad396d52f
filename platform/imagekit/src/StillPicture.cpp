// The picture of a still as its file states it: its display window, its
// colour channels by name, its alpha as stored, its pixel aspect and gamma.
#include "StillPicture.h"

#include "StillDecoder.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace ImageKit {

namespace {

int channelNamed(const OIIO::ImageSpec& header, const char* name)
{
    for (int c = 0; c < header.nchannels; ++c) {
        if (OIIO::Strutil::iequals(header.channel_name(c), name))
            return c;
    }
    return -1;
}

// Formats that name no channels get OpenImageIO's names by count.
bool namesByCount(const OIIO::ImageSpec& header)
{
    OIIO::ImageSpec byCount(1, 1, header.nchannels, header.format);
    return byCount.channelnames == header.channelnames;
}

// DPX writers pad each line to whole 32-bit words (as the format's
// definition asks); OpenImageIO's reader reads the lines as if they were
// not padded, and would shear the picture.
bool linesArePadded(const OIIO::ImageSpec& header, const char* format)
{
    if (std::strcmp(format, "dpx") != 0)
        return false;
    const long long bits = header.get_int_attribute("oiio:BitsPerSample", int(header.format.size() * 8));
    const long long samples = (long long)header.width * header.nchannels;
    if (bits <= 0 || bits > 32)
        return true;
    if (OIIO::Strutil::iequals(header.get_string_attribute("dpx:Packing"), "Packed"))
        return samples * bits % 32 != 0;
    return samples % (32 / bits) != 0; // filled: whole samples to a word
}

// The reader that takes the file, by its extension, else by its contents;
// null when none does.
std::unique_ptr<OIIO::ImageInput> readerTaking(const std::string& path)
{
    static const std::vector<std::pair<std::string, std::vector<std::string>>> formats = [] {
        std::vector<std::pair<std::string, std::vector<std::string>>> found;
        for (OIIO::string_view format : OIIO::Strutil::splitsv(OIIO::get_string_attribute("extension_list"), ";")) {
            const std::size_t colon = format.find(':');
            if (colon == OIIO::string_view::npos)
                continue;
            found.emplace_back(std::string(format.substr(0, colon)), std::vector<std::string>());
            for (OIIO::string_view extension : OIIO::Strutil::splitsv(format.substr(colon + 1), ","))
                found.back().second.push_back(OIIO::Strutil::lower(extension));
        }
        return found;
    }();
    const std::string extension = OIIO::Strutil::lower(OIIO::Filesystem::extension(path, false));
    std::unique_ptr<OIIO::ImageInput> reader;
    for (const auto& [format, extensions] : formats) {
        if (!reader && std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            reader = OIIO::ImageInput::create(format);
    }
    for (const auto& [format, extensions] : formats) {
        if (!reader) {
            reader = OIIO::ImageInput::create(format);
            if (reader && !reader->valid_file(path))
                reader.reset();
        }
    }
    OIIO::geterror();
    return reader;
}

// Why the reader that takes the file cannot open it, in its own words:
// OpenImageIO's open tries every other reader after it, and tells only that
// none could. Empty when no reader takes it.
std::string openersReason(const std::string& path, const OIIO::ImageSpec& config)
{
    const std::unique_ptr<OIIO::ImageInput> reader = readerTaking(path);
    OIIO::ImageSpec header;
    if (!reader || reader->open(path, header, config))
        return std::string();
    std::string why = reader->geterror();
    OIIO::geterror();
    return why;
}

template <typename Each>
void forRowsOfTheDisplayWindow(const OIIO::ImageSpec& header, const Each& each)
{
    const int left = std::max(header.x, header.full_x);
    const int right = std::min(header.x + header.width, header.full_x + header.full_width);
    const int top = std::max(header.y, header.full_y);
    const int bottom = std::min(header.y + header.height, header.full_y + header.full_height);
    for (int y = top; y < bottom && left < right; ++y)
        each(y - header.y, y - header.full_y, left - header.x, left - header.full_x, right - left);
}

} // namespace

std::unique_ptr<OIIO::ImageInput> openStill(const std::string& path, std::string& why)
{
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(path, &config);
    OIIO::geterror(); // taken, or the next failure would carry it too
    if (!input)
        why = openersReason(path, config);
    return input;
}

bool stillPictureOf(const OIIO::ImageSpec& header, const char* format, StillPicture& picture, std::string& why)
{
    StillPicture found;
    found.width = header.full_width;
    found.height = header.full_height;
    const int red = channelNamed(header, "R");
    const int green = channelNamed(header, "G");
    const int blue = channelNamed(header, "B");
    const int grey = channelNamed(header, "Y");
    const int alpha = channelNamed(header, "A");
    if (red >= 0 && green >= 0 && blue >= 0)
        found.channels = {red, green, blue};
    else if (grey >= 0)
        found.channels = {grey};
    if (!found.channels.empty() && alpha >= 0)
        found.channels.push_back(alpha);
    if (found.channels.empty() && namesByCount(header)) {
        for (int c = 0; c < std::min(header.nchannels, 4); ++c)
            found.channels.push_back(c);
    }
    if (found.channels.empty()) {
        why = "it has no R, G and B or Y channels";
        return false;
    }
    if (linesArePadded(header, format)) {
        why = "its lines are padded to 32 bits, which this reader would not honour";
        return false;
    }
    const float aspect = header.get_float_attribute("PixelAspectRatio", 0.0f);
    // 1 is what writers record when they were told nothing (EXR's
    // attribute must be there, and is 1 by default).
    if (aspect > 0.0f && aspect != 1.0f)
        found.pixelAspect = aspect;
    picture = found;
    return true;
}

bool decodePicture(const std::string& path, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                   const StillPicture& picture, int channels, OIIO::TypeDesc type, void* buffer, std::string& why)
{
    bool inOrder = true;
    for (int c = 0; c < channels; ++c)
        inOrder = inOrder && picture.channels[std::size_t(c)] == c;
    const bool displayed = header.x == header.full_x && header.y == header.full_y
                           && header.width == header.full_width && header.height == header.full_height;
    if (inOrder && displayed)
        return decodeStill(path, input, subimage, header, channels, type, buffer, why);

    // The data window, in as many channels as reach the picture's, then
    // the picture's channels of it placed in the display window.
    const int stored = 1 + *std::max_element(picture.channels.begin(), picture.channels.begin() + channels);
    const std::size_t value = type.size();
    const std::size_t storedPixel = std::size_t(stored) * value;
    std::unique_ptr<unsigned char[]> data(
        new (std::nothrow) unsigned char[std::size_t(header.width) * std::size_t(header.height) * storedPixel]);
    if (!data) {
        why = "there is no memory for its data window";
        return false;
    }
    if (!decodeStill(path, input, subimage, header, stored, type, data.get(), why))
        return false;
    const std::size_t pixel = std::size_t(channels) * value;
    auto* out = static_cast<unsigned char*>(buffer);
    std::memset(out, 0, std::size_t(picture.width) * std::size_t(picture.height) * pixel);
    forRowsOfTheDisplayWindow(header, [&](int dataRow, int row, int dataColumn, int column, int count) {
        const unsigned char* from = data.get() + (std::size_t(dataRow) * std::size_t(header.width)
                                                  + std::size_t(dataColumn)) * storedPixel;
        unsigned char* to = out + (std::size_t(row) * std::size_t(picture.width) + std::size_t(column)) * pixel;
        for (int x = 0; x < count; ++x, from += storedPixel, to += pixel) {
            for (int c = 0; c < channels; ++c)
                std::memcpy(to + std::size_t(c) * value, from + std::size_t(picture.channels[std::size_t(c)]) * value,
                            value);
        }
    });
    return true;
}

float statedGamma(const std::string& path, const OIIO::ImageSpec& header, const char* format)
{
    const float gamma = header.get_float_attribute("oiio:Gamma", 0.0f);
    if (gamma > 0.0f)
        return gamma;
    if (std::strcmp(format, "png") != 0)
        return 0.0f;
    // A PNG's sRGB chunk states the sRGB transfer, whose gamma the format
    // gives as 1/0.45455; OpenImageIO names sRGB for every PNG, so the
    // chunk itself is looked for, among those before the pixels.
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file)
        return 0.0f;
    bool srgb = false;
    unsigned char chunk[8];
    if (std::fseek(file, 8, SEEK_SET) == 0) {
        while (std::fread(chunk, 1, sizeof chunk, file) == sizeof chunk) {
            const long length = long(chunk[0]) << 24 | long(chunk[1]) << 16 | long(chunk[2]) << 8 | long(chunk[3]);
            if (std::memcmp(chunk + 4, "sRGB", 4) == 0)
                srgb = true;
            if (srgb || std::memcmp(chunk + 4, "IDAT", 4) == 0 || length < 0
                || std::fseek(file, length + 4, SEEK_CUR) != 0)
                break;
        }
    }
    std::fclose(file);
    return srgb ? 1.0f / 0.45455f : 0.0f;
}

} // namespace ImageKit
