// The picture of a still as its file states it: its display window, its
// colour channels by name, its alpha as stored, its pixel aspect and gamma.
#include "StillPicture.h"

#include "StillClaims.h"
#include "StillDecoder.h"
#include "StillFile.h"
#include "StillTypes.h"

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cstdint>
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

// How OpenImageIO's DPX reader takes an element's lines, which the format
// pads to whole 32-bit words.
enum class DpxLines
{
    Read,
    LastSampleUnread,
    ReadIfUnpadded,
    Sheared,
};

// The reader honours the padding of 10-bit samples filled three to a word,
// but takes other filled samples as lines of whole samples end to end,
// which some writers leave unpadded (ImageMagick, of 16-bit samples). Of a
// 10-bit line whose last word holds a single sample it never reads that
// word. And it swaps the first and third grey sample of each word (for the
// writers that store them the other way round, as ImageMagick does), past
// the line's end where the last word holds fewer.
DpxLines dpxLines(const OIIO::ImageSpec& header)
{
    const long long bits = header.get_int_attribute("oiio:BitsPerSample", int(header.format.size() * 8));
    const long long samples = (long long)header.width * header.nchannels;
    if (bits <= 0 || bits > 32)
        return DpxLines::Sheared;
    // Packing tells apart only samples that do not fill whole bytes.
    if ((bits == 10 || bits == 12) && OIIO::Strutil::iequals(header.get_string_attribute("dpx:Packing"), "Packed"))
        return samples * bits % 32 != 0 ? DpxLines::Sheared : DpxLines::Read;
    if (bits != 10)
        return samples % (32 / bits) != 0 ? DpxLines::ReadIfUnpadded : DpxLines::Read; // whole samples to a word
    if (samples % 3 == 0)
        return DpxLines::Read;
    if (header.nchannels == 1)
        return DpxLines::Sheared;
    return samples % 3 == 1 ? DpxLines::LastSampleUnread : DpxLines::Read;
}

// What a DPX file's own header says of it and of its element `element`,
// which OpenImageIO's header leaves out. False when it has no such element.
struct DpxFile
{
    bool big = false;
    int elements = 0;
    long long dataOffset = 0;

    bool read(const StillFile& file, int element)
    {
        // The generic header, then the image header's elements of 72 bytes.
        unsigned char start[780 + 72 * 8];
        if (element < 0 || element >= 8 || !file.read(0, start, sizeof start)
            || (std::memcmp(start, "SDPX", 4) != 0 && std::memcmp(start, "XPDS", 4) != 0))
            return false;
        big = start[0] == 'S';
        elements = big ? bigEndian<std::uint16_t>(start + 770) : littleEndian<std::uint16_t>(start + 770);
        dataOffset = word(start + 780 + 72 * element + 28);
        return element < elements;
    }
    std::uint32_t word(const unsigned char* bytes) const
    {
        return big ? bigEndian<std::uint32_t>(bytes) : littleEndian<std::uint32_t>(bytes);
    }
};

// Whether a DPX file of one element holds lines of whole samples end to
// end: too few bytes for lines padded to whole words.
bool dpxLinesUnpadded(const StillFile& file, const OIIO::ImageSpec& header)
{
    DpxFile dpx;
    const bool read = dpx.read(file, 0) && dpx.elements == 1;
    const long long bytes = (long long)file.size() - dpx.dataOffset;
    const long long line = (long long)header.width * header.nchannels * (long long)header.format.size();
    const long long padded = (line + 3) / 4 * 4;
    return read && (header.height < 2 || bytes < (header.height - 1) * padded + line);
}

// The lines of a DPX as this reader reads them right: the last sample
// left unread is read here, where the reader passes the element's channels
// on as they are stored (RGBA).
bool dpxLinesRead(const StillFile& file, const OIIO::ImageSpec& header, const char* format)
{
    if (std::strcmp(format, "dpx") != 0)
        return true;
    switch (dpxLines(header)) {
    case DpxLines::Read:
        return true;
    case DpxLines::LastSampleUnread:
        return OIIO::Strutil::iequals(header.get_string_attribute("dpx:ImageDescriptor"), "RGBA");
    case DpxLines::ReadIfUnpadded:
        return dpxLinesUnpadded(file, header);
    case DpxLines::Sheared:
        break;
    }
    return false;
}

// The fourth byte of a 32-bit BMP's pixel is alpha only where the header
// masks it as alpha: masks are given by BI_BITFIELDS (in the headers from
// V3's 56 bytes on) and BI_ALPHABITFIELDS. Elsewhere it is padding, which
// OpenImageIO takes for alpha.
bool bmpMasksAlpha(const StillFile& file)
{
    unsigned char start[70];
    if (!file.read(0, start, sizeof start))
        return false;
    const std::uint32_t headerSize = littleEndian<std::uint32_t>(start + 14);
    const std::uint32_t compression = littleEndian<std::uint32_t>(start + 30);
    const bool bitFields = compression == 3 && headerSize >= 56;
    const bool alphaBitFields = compression == 6 && headerSize >= 40;
    return (bitFields || alphaBitFields) && littleEndian<std::uint32_t>(start + 66) != 0;
}

// The sample that each line of a 10-bit DPX element holds alone in its
// last word, read from the file into the frame's last column, which the
// decoding left as its reader left it.
bool readLastSamples(const StillFile& file, int element, const OIIO::ImageSpec& header,
                     const StillPicture& picture, int channels, OIIO::TypeDesc type, void* buffer)
{
    int channel = -1;
    for (int c = 0; c < channels; ++c) {
        if (picture.channels[std::size_t(c)] == header.nchannels - 1)
            channel = c;
    }
    const int column = header.x + header.width - 1 - header.full_x;
    if (channel < 0 || column < 0 || column >= picture.width)
        return true;
    DpxFile dpx;
    const bool read = dpx.read(file, element);
    // Method A fills a word's upper 30 bits, method B its lower.
    const int shift = OIIO::Strutil::iequals(header.get_string_attribute("dpx:Packing"), "Filled, method B") ? 20 : 22;
    const long long words = ((long long)header.width * header.nchannels + 2) / 3;
    const long long line = words * 4 + header.get_int_attribute("dpx:EndOfLinePadding", 0);
    const long long first = dpx.dataOffset + (words - 1) * 4;
    const std::size_t pixel = std::size_t(channels) * type.size();
    bool whole = read;
    for (int y = 0; whole && y < header.height; ++y) {
        const int row = header.y + y - header.full_y;
        if (row < 0 || row >= picture.height)
            continue;
        unsigned char bytes[4];
        whole = first + y * line >= 0 && file.read(std::uint64_t(first + y * line), bytes, 4);
        if (!whole)
            break;
        const unsigned sample = dpx.word(bytes) >> shift & 0x3ff;
        const std::uint16_t wide = std::uint16_t(sample << 6 | sample >> 4); // as the reader widens the others
        auto* to = static_cast<unsigned char*>(buffer)
                   + (std::size_t(row) * std::size_t(picture.width) + std::size_t(column)) * pixel
                   + std::size_t(channel) * type.size();
        whole = OIIO::convert_pixel_values(OIIO::TypeDesc::UINT16, &wide, type, to);
    }
    return whole;
}

// OpenImageIO's formats, each with its extensions, in its order.
using Formats = std::vector<std::pair<std::string, std::vector<std::string>>>;
const Formats& readableFormats()
{
    static const Formats listed = [] {
        Formats found;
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
    return listed;
}

// A reader of `format` open on `file`; null, with the reason in `why`,
// when the reader cannot open it or its claims do not fit in the file.
// Those its reader would give memory to as it opens the file are checked
// first; where its picture's alone do not fit, the reader's own reason,
// when it refuses the file, is the more telling.
std::unique_ptr<OIIO::ImageInput> openedAs(const std::string& format, const StillFile& file,
                                           const OIIO::ImageSpec& options, std::string& why)
{
    std::string refusal;
    const Claims claims = stillClaims(file, format, refusal);
    std::unique_ptr<OIIO::ImageInput> reader;
    if (claims == Claims::HeaderDoesNotFit) {
        why = refusal;
        return reader;
    }
    reader = OIIO::ImageInput::create(format);
    OIIO::ImageSpec config = options;
    if (reader && reader->supports("ioproxy"))
        readThrough(file, format, config);
    OIIO::ImageSpec header;
    if (reader && !reader->open(file.path(), header, config)) {
        why = reader->geterror();
        reader.reset();
    } else if (reader && claims == Claims::PictureDoesNotFit) {
        why = refusal;
        reader.reset();
    }
    OIIO::geterror(); // taken, or the next failure would carry it too
    return reader;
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

std::string formatNamedBy(const std::string& path)
{
    const std::string extension = OIIO::Strutil::lower(OIIO::Filesystem::extension(path, false));
    for (const auto& [format, extensions] : readableFormats()) {
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
            return format;
    }
    return std::string();
}

std::unique_ptr<OIIO::ImageInput> openStill(const StillFile& file, std::string& why)
{
    const std::string& path = file.path();
    OIIO::ImageSpec config;
    config.attribute("oiio:UnassociatedAlpha", 1);
    // Readers are made by their format's name and opened on the path as it
    // is: OpenImageIO's open of a path takes what follows a '?' in it for
    // options. As its open does, the reader the extension names is tried
    // first, then each that takes the file's contents; the reason given is
    // the first one's.
    const std::string named = formatNamedBy(path);
    std::unique_ptr<OIIO::ImageInput> reader;
    if (!named.empty())
        reader = openedAs(named, file, config, why);
    for (auto format = readableFormats().begin(); !reader && format != readableFormats().end(); ++format) {
        if (format->first == named)
            continue;
        const std::unique_ptr<OIIO::ImageInput> taker = OIIO::ImageInput::create(format->first);
        if (!taker || !taker->valid_file(path))
            continue;
        std::string refused;
        reader = openedAs(format->first, file, config, refused);
        if (why.empty())
            why = refused;
    }
    OIIO::geterror();
    if (reader)
        why.clear();
    return reader;
}

bool stillPictureOf(const StillFile& file, const OIIO::ImageSpec& header, const char* format, StillPicture& picture,
                    std::string& why)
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
    if (!found.channels.empty() && alpha >= 0 && (std::strcmp(format, "bmp") != 0 || bmpMasksAlpha(file)))
        found.channels.push_back(alpha);
    if (found.channels.empty() && namesByCount(header)) {
        for (int c = 0; c < std::min(header.nchannels, 4); ++c)
            found.channels.push_back(c);
    }
    if (found.channels.empty()) {
        why = "it has no R, G and B or Y channels";
        return false;
    }
    if (!dpxLinesRead(file, header, format)) {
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

namespace {

// A picture's pixels as OpenImageIO's reader gives them.
bool decodeAsRead(const StillFile& file, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                  const StillPicture& picture, int channels, OIIO::TypeDesc type, void* buffer, std::string& why)
{
    bool inOrder = true;
    for (int c = 0; c < channels; ++c)
        inOrder = inOrder && picture.channels[std::size_t(c)] == c;
    const bool displayed = header.x == header.full_x && header.y == header.full_y
                           && header.width == header.full_width && header.height == header.full_height;
    if (inOrder && displayed)
        return decodeStill(file, input, subimage, header, channels, type, buffer, why);

    // The data window, in as many channels as reach the picture's, then
    // the picture's channels of it placed in the display window.
    const int stored = 1 + *std::max_element(picture.channels.begin(), picture.channels.begin() + channels);
    const std::size_t value = type.size();
    const std::size_t storedPixel = std::size_t(stored) * value;
    std::unique_ptr<unsigned char[]> data(
        new unsigned char[std::size_t(header.width) * std::size_t(header.height) * storedPixel]);
    if (!decodeStill(file, input, subimage, header, stored, type, data.get(), why))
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

} // namespace

bool decodePicture(const StillFile& file, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                   const StillPicture& picture, int channels, OIIO::TypeDesc type, void* buffer, std::string& why)
{
    const bool dpx = std::strcmp(input.format_name(), "dpx") == 0;
    // OpenImageIO's DPX reader counts the padding a header states after
    // each line from the first line it is asked for: lines asked in bands,
    // as a conversion asks them, shear. They are read all at once, as
    // stored, and converted here.
    if (dpx && header.get_int_attribute("dpx:EndOfLinePadding", 0) != 0 && type != header.format) {
        const std::size_t row = std::size_t(picture.width) * std::size_t(channels);
        std::unique_ptr<unsigned char[]> stored(
            new unsigned char[row * std::size_t(picture.height) * header.format.size()]);
        bool whole = decodePicture(file, input, subimage, header, picture, channels, header.format, stored.get(), why);
        const unsigned char* from = stored.get();
        auto* to = static_cast<unsigned char*>(buffer);
        for (int y = 0; whole && y < picture.height; ++y, from += row * header.format.size(), to += row * type.size())
            whole = OIIO::convert_pixel_values(header.format, from, type, to, int(row));
        return whole;
    }
    if (!decodeAsRead(file, input, subimage, header, picture, channels, type, buffer, why))
        return false;
    if (!dpx || dpxLines(header) != DpxLines::LastSampleUnread
        || readLastSamples(file, subimage, header, picture, channels, type, buffer))
        return true;
    why = "the last sample of its lines cannot be read";
    return false;
}

float statedGamma(const StillFile& file, const OIIO::ImageSpec& header, const char* format)
{
    const float gamma = header.get_float_attribute("oiio:Gamma", 0.0f);
    if (gamma > 0.0f)
        return gamma;
    if (std::strcmp(format, "png") != 0)
        return 0.0f;
    // A PNG's sRGB chunk states the sRGB transfer, whose gamma the format
    // gives as 1/0.45455; OpenImageIO names sRGB for every PNG, so the
    // chunk itself is looked for, among those before the pixels.
    bool srgb = false;
    unsigned char chunk[8];
    for (std::uint64_t at = 8; file.read(at, chunk, sizeof chunk);) {
        const std::uint64_t length = bigEndian<std::uint32_t>(chunk);
        if (std::memcmp(chunk + 4, "sRGB", 4) == 0)
            srgb = true;
        if (srgb || std::memcmp(chunk + 4, "IDAT", 4) == 0 || length > 0x7fffffffu)
            break;
        at += sizeof chunk + length + 4;
    }
    return srgb ? 1.0f / 0.45455f : 0.0f;
}

} // namespace ImageKit
