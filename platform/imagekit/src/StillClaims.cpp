// The claims of still headers checked against their files before
// OpenImageIO's readers see them. Its readers give memory to what a header
// claims before they read it: libpng takes a chunk's whole length for its
// text, profile or unknown chunks, the DPX and Cineon readers a user data
// block of the size stated, and every reader's picture takes the memory of
// the frame it describes. Each claim is held against the bytes the file
// has: a chunk or block must lie in it, and a picture's pixels must fit in
// the bytes that hold them, or, compressed, in what those bytes can unpack
// to at most. Formats whose magic a file lacks are left to their reader.
#include "StillClaims.h"

#include "StillFile.h"
#include "StillTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>


namespace ImageKit {

namespace {

// deflate's most: 1032 bytes out of one (PNG's image data).
constexpr std::uint64_t DeflateUnpacks = 1032;

// The bytes of `count` samples of `bits` each, packed end to end: the
// least any layout of them takes.
std::uint64_t packedBytes(std::uint64_t count, std::uint64_t bits)
{
    const std::uint64_t allBits = times(count, bits);
    return allBits == UINT64_MAX ? UINT64_MAX : (allBits + 7) / 8;
}

std::string pictureOf(std::uint64_t width, std::uint64_t height)
{
    return "its picture of " + std::to_string(width) + " x " + std::to_string(height);
}

// A file's bytes read where they are asked for, through the still's one
// open file.
class FileBytes
{
public:
    explicit FileBytes(const StillFile& file) : m_file(file) {}

    // 0 for what is no regular file: it is left to its reader.
    std::uint64_t size() const { return m_file.size(); }

    bool read(std::uint64_t at, unsigned char* bytes, std::size_t count) const
    {
        return m_file.read(at, bytes, count);
    }

    // Whether `count` bytes from `at` lie in the file.
    bool holds(std::uint64_t at, std::uint64_t count) const { return plus(at, count) <= size(); }

    // What the file holds past `at`.
    std::uint64_t after(std::uint64_t at) const { return at < size() ? size() - at : 0; }

    std::string sizeText() const { return std::to_string(size()) + " bytes"; }

private:
    const StillFile& m_file;
};

// --- PNG ---------------------------------------------------------------------------------

std::string chunkNamed(const unsigned char* type)
{
    const bool letters = std::all_of(type, type + 4, [](unsigned char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    });
    return letters ? "its " + std::string(reinterpret_cast<const char*>(type), 4) + " chunk" : "a chunk of its";
}

// Channels of each of PNG's colour types; 0 for none it defines.
std::uint64_t pngChannels(unsigned colourType)
{
    switch (colourType) {
    case 0:
    case 3:
        return 1;
    case 2:
        return 3;
    case 4:
        return 2;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// Every chunk but the image data (which libpng reads as a stream) lies in
// the file, and the picture fits in what its image data can unpack to.
Claims pngFits(const FileBytes& file, std::string& why)
{
    std::uint64_t width = 0, height = 0, bits = 0, imageData = 0;
    for (std::uint64_t at = 8;;) {
        unsigned char head[8 + 13];
        if (!file.read(at, head, 8))
            break; // cut short: its reader says so
        const std::uint32_t length = bigEndian<std::uint32_t>(head);
        const bool pixels = std::memcmp(head + 4, "IDAT", 4) == 0;
        if (length > 0x7fffffffu || (!pixels && !file.holds(at + 8, std::uint64_t(length) + 4))) {
            why = chunkNamed(head + 4) + " claims " + std::to_string(length) + " bytes, more than its "
                  + file.sizeText() + " hold";
            return Claims::HeaderDoesNotFit;
        }
        if (std::memcmp(head + 4, "IHDR", 4) == 0 && length >= 13 && file.read(at + 8, head + 8, 13)) {
            width = bigEndian<std::uint32_t>(head + 8);
            height = bigEndian<std::uint32_t>(head + 12);
            bits = std::uint64_t(head[16]) * pngChannels(head[17]);
        }
        if (pixels)
            imageData += std::min<std::uint64_t>(length, file.after(at + 8));
        if (std::memcmp(head + 4, "IEND", 4) == 0)
            break;
        at += 12 + std::uint64_t(length);
    }
    const std::uint64_t stored = packedBytes(times(width, height), bits);
    if (stored > times(imageData + 1, DeflateUnpacks)) {
        why = pictureOf(width, height) + " needs " + std::to_string(stored) + " bytes, more than its "
              + std::to_string(imageData) + " bytes of image data can unpack to";
        return Claims::PictureDoesNotFit;
    }
    return Claims::Fit;
}

// --- DPX and Cineon ----------------------------------------------------------------------

// The bytes of a header field, in the file's byte order.
class Fields
{
public:
    Fields(const unsigned char* bytes, bool big) : m_bytes(bytes), m_big(big) {}
    std::uint32_t word(std::size_t at) const
    {
        return m_big ? bigEndian<std::uint32_t>(m_bytes + at) : littleEndian<std::uint32_t>(m_bytes + at);
    }
    std::uint16_t half(std::size_t at) const
    {
        return m_big ? bigEndian<std::uint16_t>(m_bytes + at) : littleEndian<std::uint16_t>(m_bytes + at);
    }
    std::uint64_t wide(std::size_t at) const
    {
        return m_big ? bigEndian<std::uint64_t>(m_bytes + at) : littleEndian<std::uint64_t>(m_bytes + at);
    }
    unsigned byte(std::size_t at) const { return m_bytes[at]; }

private:
    const unsigned char* m_bytes;
    bool m_big;
};

constexpr std::uint32_t Undefined = 0xffffffffu;

// A user data block of `size` bytes from `at` (its readers take it whole).
bool userDataFits(const FileBytes& file, std::uint64_t at, std::uint32_t size, std::string& why)
{
    if (size == Undefined || size == 0 || file.holds(at, size))
        return true;
    why = "its user data claims " + std::to_string(size) + " bytes, more than its " + file.sizeText() + " hold";
    return false;
}

// Pixels stored from `offset` that take at least `bytes`.
bool pixelsFit(const FileBytes& file, std::uint64_t width, std::uint64_t height, std::uint64_t offset,
               std::uint64_t bytes, std::string& why)
{
    if (file.holds(offset, bytes))
        return true;
    why = pictureOf(width, height) + " needs " + std::to_string(bytes) + " bytes from byte " + std::to_string(offset)
          + ", more than its " + file.sizeText() + " hold";
    return false;
}

Claims picture(bool fits)
{
    return fits ? Claims::Fit : Claims::PictureDoesNotFit;
}

// Channels of a DPX element by its descriptor; 1 for those it does not
// know, the fewest any has.
std::uint64_t dpxChannels(unsigned descriptor)
{
    switch (descriptor) {
    case 50:
    case 102:
    case 101:
        return 3;
    case 51:
    case 52:
    case 103:
        return 4;
    case 100:
        return 2;
    default:
        return descriptor >= 150 && descriptor <= 156 ? descriptor - 148 : 1;
    }
}

Claims dpxFits(const FileBytes& file, std::string& why)
{
    unsigned char head[780 + 72 * 8];
    if (!file.read(0, head, sizeof head))
        return Claims::Fit;
    const Fields fields(head, head[0] == 'S');
    if (!userDataFits(file, 2048, fields.word(32), why))
        return Claims::HeaderDoesNotFit;
    const std::uint64_t width = fields.word(772), height = fields.word(776);
    const unsigned elements = std::min<unsigned>(fields.half(770), 8);
    for (unsigned e = 0; e < elements; ++e) {
        const std::size_t element = 780 + 72 * std::size_t(e);
        if (fields.half(element + 26) != 0)
            continue; // run-length encoded
        const std::uint32_t offset = fields.word(element + 28);
        const std::uint64_t samples = times(times(width, height), dpxChannels(fields.byte(element + 20)));
        const std::uint64_t bytes = packedBytes(samples, fields.byte(element + 23));
        if (!pixelsFit(file, width, height, offset == Undefined ? fields.word(4) : offset, bytes, why))
            return Claims::PictureDoesNotFit;
    }
    return Claims::Fit;
}

Claims cineonFits(const FileBytes& file, std::string& why)
{
    unsigned char head[196 + 28 * 8];
    if (!file.read(0, head, sizeof head))
        return Claims::Fit;
    const Fields fields(head, head[0] == 0x80);
    if (!userDataFits(file, plus(fields.word(8), fields.word(12)), fields.word(16), why))
        return Claims::HeaderDoesNotFit;
    const unsigned channels = std::min<unsigned>(head[193], 8);
    std::uint64_t bytes = 0;
    for (unsigned c = 0; c < channels; ++c) {
        const std::size_t channel = 196 + 28 * std::size_t(c);
        bytes = plus(bytes, packedBytes(times(fields.word(channel + 4), fields.word(channel + 8)),
                                        fields.byte(channel + 2)));
    }
    return channels == 0 || pixelsFit(file, fields.word(196 + 4), fields.word(196 + 8), fields.word(4), bytes, why)
               ? Claims::Fit
               : Claims::PictureDoesNotFit;
}

// --- BMP and Targa -------------------------------------------------------------------------

Claims bmpFits(const FileBytes& file, std::string& why)
{
    unsigned char head[54];
    if (!file.read(0, head, sizeof head))
        return Claims::Fit;
    const Fields fields(head, false);
    const std::uint32_t headerSize = fields.word(14);
    if (headerSize < 40)
        return Claims::Fit; // OS/2's header: a picture of at most 65535 x 65535
    const std::int32_t signedWidth = std::int32_t(fields.word(18));
    const std::int32_t signedHeight = std::int32_t(fields.word(22));
    const std::uint64_t width = signedWidth < 0 ? 0 : std::uint64_t(signedWidth);
    const std::uint64_t height = signedHeight < 0 ? std::uint64_t(-std::int64_t(signedHeight))
                                                  : std::uint64_t(signedHeight);
    const std::uint32_t bits = fields.half(28);
    const std::uint32_t compression = fields.word(30);
    const std::uint32_t colours = fields.word(46);
    if (!file.holds(plus(14, headerSize), times(colours, 4))) {
        why = "its palette claims " + std::to_string(colours) + " colours, more than its " + file.sizeText()
              + " hold";
        return Claims::HeaderDoesNotFit;
    }
    const bool unpacked = compression == 0 || compression == 3 || compression == 6;
    if (!unpacked || height == 0)
        return Claims::Fit; // run-length encoded: its runs may leave the picture's end unset
    const std::uint64_t row = packedBytes(width, bits);
    const std::uint64_t padded = times((row + 3) / 4, 4);
    return picture(pixelsFit(file, width, height, fields.word(10), plus(times(height - 1, padded), row), why));
}

// Targa has no magic: it is told by the reader that takes it.
Claims targaFits(const FileBytes& file, std::string& why)
{
    unsigned char head[18];
    if (!file.read(0, head, sizeof head))
        return Claims::Fit;
    const Fields fields(head, false);
    const unsigned type = head[2];
    const std::uint64_t width = fields.half(12), height = fields.half(14);
    const std::uint64_t pixelBytes = (std::uint64_t(head[16]) + 7) / 8;
    const std::uint64_t palette = head[1] == 1 ? packedBytes(fields.half(5), head[7]) : 0;
    const std::uint64_t offset = 18 + std::uint64_t(head[0]) + palette;
    const std::uint64_t pixels = times(width, height);
    if (type >= 1 && type <= 3)
        return picture(pixelsFit(file, width, height, offset, times(pixels, pixelBytes), why));
    // Run-length encoded: a packet of a count and a pixel stands for 128 at most.
    if (type >= 9 && type <= 11)
        return picture(pixelsFit(file, width, height, offset, times((pixels + 127) / 128, 1 + pixelBytes), why));
    return Claims::Fit;
}

// --- TIFF ---------------------------------------------------------------------------------

// The most bytes a strip or tile of each compression can unpack to per
// byte it holds: none, PackBits' runs of 128, LZW's codes of at least 9
// bits for strings of at most 4096 bytes, deflate's 1032. 0 for the others,
// whose pictures are left to their reader.
std::uint64_t tiffUnpacks(std::uint64_t compression)
{
    switch (compression) {
    case 1:
        return 1;
    case 32773:
        return 64;
    case 5:
        return 4096;
    case 8:
    case 32946:
        return DeflateUnpacks;
    default:
        return 0;
    }
}

// Bytes of a value of each of TIFF's field types; 0 for none it defines.
std::uint64_t tiffTypeBytes(unsigned type)
{
    static const std::uint64_t bytes[] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8, 4, 0, 0, 8, 8, 8};
    return type < sizeof bytes / sizeof bytes[0] ? bytes[type] : 0;
}

// A TIFF picture as its directory states it (the format's defaults else).
struct TiffPicture
{
    std::uint64_t width = 0, height = 0, bits = 1, samples = 1, compression = 1;

    void take(unsigned tag, std::uint64_t value)
    {
        switch (tag) {
        case 256:
            width = value;
            break;
        case 257:
            height = value;
            break;
        case 258:
            bits = value;
            break;
        case 259:
            compression = value;
            break;
        case 277:
            samples = value;
            break;
        default:
            break;
        }
    }
};

// Every tag's values lie in the file (libtiff reads each tag's whole count
// into memory), and the picture of each directory fits in what its
// compression can unpack the file to. Directories are followed while they
// go forward.
Claims tiffFits(const FileBytes& file, std::string& why)
{
    unsigned char head[16];
    if (!file.read(0, head, 8))
        return Claims::Fit;
    const bool bigEndianFile = head[0] == 'M';
    const bool big = Fields(head, bigEndianFile).half(2) == 43;
    if (big && !file.read(0, head, 16))
        return Claims::Fit;
    // Classic TIFF's fields of 2 and 4 bytes, BigTIFF's of 8.
    const std::size_t countBytes = big ? 8 : 2, entryBytes = big ? 20 : 12, offsetBytes = big ? 8 : 4;
    const auto offsetIn = [&](const unsigned char* bytes) -> std::uint64_t {
        const Fields fields(bytes, bigEndianFile);
        return big ? fields.wide(0) : fields.word(0);
    };
    std::uint64_t directory = offsetIn(head + (big ? 8 : 4));
    while (directory != 0) {
        unsigned char count[8];
        if (!file.read(directory, count, countBytes))
            return Claims::Fit; // its reader says why
        const std::uint64_t entries = big ? offsetIn(count) : Fields(count, bigEndianFile).half(0);
        const std::uint64_t first = directory + countBytes;
        if (!file.holds(first, plus(times(entries, entryBytes), offsetBytes))) {
            why = "its directory claims " + std::to_string(entries) + " entries, more than its " + file.sizeText()
                  + " hold";
            return Claims::HeaderDoesNotFit;
        }
        TiffPicture picture;
        for (std::uint64_t e = 0; e < entries; ++e) {
            unsigned char entry[20];
            if (!file.read(first + e * entryBytes, entry, entryBytes))
                return Claims::Fit;
            const Fields fields(entry, bigEndianFile);
            const unsigned tag = fields.half(0), type = fields.half(2);
            const std::uint64_t values = big ? fields.wide(4) : fields.word(4);
            const std::uint64_t bytes = times(values, tiffTypeBytes(type));
            const unsigned char* value = entry + (big ? 12 : 8);
            unsigned char outOfLine[2];
            if (bytes > offsetBytes) {
                if (!file.holds(offsetIn(value), bytes)) {
                    why = "its tag " + std::to_string(tag) + " claims " + std::to_string(bytes)
                          + " bytes, more than its " + file.sizeText() + " hold";
                    return Claims::HeaderDoesNotFit;
                }
                // Of a tag of several values (bits of each sample), the first.
                if (tag != 258 || type != 3 || !file.read(offsetIn(value), outOfLine, 2))
                    continue;
                value = outOfLine;
            }
            if (values > 0 && (type == 3 || type == 4))
                picture.take(tag, type == 3 ? Fields(value, bigEndianFile).half(0)
                                            : Fields(value, bigEndianFile).word(0));
        }
        const std::uint64_t unpacks = tiffUnpacks(picture.compression);
        const std::uint64_t stored = packedBytes(times(times(picture.width, picture.height), picture.samples),
                                                 picture.bits);
        if (unpacks != 0 && stored > times(file.size(), unpacks)) {
            why = pictureOf(picture.width, picture.height) + " needs " + std::to_string(stored)
                  + " bytes, more than its " + file.sizeText() + " can unpack to";
            return Claims::PictureDoesNotFit;
        }
        unsigned char next[8];
        if (!file.read(first + entries * entryBytes, next, offsetBytes) || offsetIn(next) <= directory)
            break;
        directory = offsetIn(next);
    }
    return Claims::Fit;
}

} // namespace

Claims stillClaims(const std::string& path, const std::string& format, std::string& why)
{
    const StillFile file(path);
    return stillClaims(file, format, why);
}

Claims stillClaims(const StillFile& still, const std::string& format, std::string& why)
{
    const FileBytes file(still);
    unsigned char magic[4];
    if (file.size() == 0 || !file.read(0, magic, sizeof magic))
        return Claims::Fit;
    if (format == "png" && std::memcmp(magic, "\x89PNG", 4) == 0)
        return pngFits(file, why);
    if (format == "dpx" && (std::memcmp(magic, "SDPX", 4) == 0 || std::memcmp(magic, "XPDS", 4) == 0))
        return dpxFits(file, why);
    if (format == "cineon" && (bigEndian<std::uint32_t>(magic) == 0x802a5fd7u
                               || littleEndian<std::uint32_t>(magic) == 0x802a5fd7u))
        return cineonFits(file, why);
    if (format == "bmp" && std::memcmp(magic, "BM", 2) == 0)
        return bmpFits(file, why);
    if (format == "tiff" && (std::memcmp(magic, "II", 2) == 0 || std::memcmp(magic, "MM", 2) == 0))
        return tiffFits(file, why);
    if (format == "targa")
        return targaFits(file, why);
    return Claims::Fit;
}

} // namespace ImageKit
