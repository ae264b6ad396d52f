// What a still's header claims is held against its file before a reader is
// given it. Each file is written by OpenImageIO, then given the claim of a
// damaged file: the claim that fits is let through, the one that does not
// is refused saying what it claims.
#include "StillClaims.h"

#include <OpenImageIO/imageio.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace {

using Bytes = std::vector<char>;
using ImageKit::Claims;

// Written frames are 40 x 30 RGB of 8 bits, 3600 bytes of pixels.
constexpr int Width = 40;
constexpr int Height = 30;

class StillClaims : public ::testing::Test
{
protected:
    // Every file of the test goes into this directory, which is removed with the fixture.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string path(const std::string& name) const
    {
        return m_dir.filePath(QString::fromStdString(name)).toStdString();
    }

    // An RGB frame in the format of the extension, as OpenImageIO writes it
    // (with `compression` where given).
    Bytes written(const std::string& extension, const char* compression = nullptr)
    {
        // EXPECT rather than ASSERT lets a failed write return whatever was read, and the caller
        // asserts the bytes are not empty.
        const std::string file = path("written" + extension);
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(file);
        OIIO::ImageSpec header(Width, Height, 3, OIIO::TypeDesc::UINT8);
        if (compression)
            header.attribute("compression", compression);
        std::vector<unsigned char> pixels(std::size_t(Width) * Height * 3, 90);
        EXPECT_TRUE(out && out->open(file, header) && out->write_image(OIIO::TypeDesc::UINT8, pixels.data())
                    && out->close());
        std::ifstream in(file, std::ios::binary);
        // istreambuf_iterator reads the whole file byte for byte, with no formatting.
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string saved(const Bytes& bytes, const std::string& extension)
    {
        // Every case overwrites the same file for its extension.
        const std::string file = path("claims" + extension);
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }

    QTemporaryDir m_dir;
};

// Most significant byte first: 1000000 in 4 bytes is 00 0F 42 40.
void putBig(Bytes& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * (size - 1 - i)));
}

// Least significant byte first.
void putLittle(Bytes& bytes, std::size_t at, std::uint64_t value, int size)
{
    for (int i = 0; i < size; ++i)
        bytes[at + std::size_t(i)] = char(value >> (8 * i));
}

// The offset of the first entry of `tag` in a little-endian classic TIFF's
// first directory.
std::size_t tiffEntry(const Bytes& bytes, unsigned tag)
{
    // Reads `size` bytes as a little-endian number, from the highest byte down.
    auto number = [&](std::size_t at, int size) {
        std::uint64_t value = 0;
        for (int i = size - 1; i >= 0; --i)
            value = value << 8 | std::uint8_t(bytes[at + std::size_t(i)]);
        return value;
    };
    // Bytes 4-7 hold the first directory's offset; its first two bytes count entries of 12 bytes
    // each (tag, type, count, value).
    const std::size_t directory = number(4, 4);
    for (std::size_t e = 0, entries = number(directory, 2); e < entries; ++e) {
        const std::size_t entry = directory + 2 + 12 * e;
        if (number(entry, 2) == tag)
            return entry;
    }
    // With no such tag the test fails and offset 0 is returned.
    ADD_FAILURE() << "no tag " << tag;
    return 0;
}

// The offset of the first chunk of `type` in a PNG file.
std::size_t pngChunk(const Bytes& bytes, const char* type)
{
    const std::string text(bytes.begin(), bytes.end());
    // The search starts at byte 12, where the first chunk's type follows the 8-byte signature and
    // its length, and the result steps back 4 bytes to the chunk's length.
    const std::size_t found = text.find(type, 12);
    EXPECT_NE(found, std::string::npos) << type;
    return found - 4;
}

// A word of a DPX header, in the file's byte order.
void putDpx(Bytes& bytes, std::size_t at, std::uint32_t value)
{
    // A file starting with 'S' is written big-endian, any other little-endian.
    if (bytes[0] == 'S')
        putBig(bytes, at, value, 4);
    else
        putLittle(bytes, at, value, 4);
}

// The value of a tag of one value, made a long.
void putTiffLong(Bytes& bytes, unsigned tag, std::uint32_t value)
{
    // The entry's type becomes 4 (a 4-byte long) at offset 2, and its value is written at offset
    // 8; its count is left as written.
    const std::size_t entry = tiffEntry(bytes, tag);
    putLittle(bytes, entry + 2, 4, 2);
    putLittle(bytes, entry + 8, value, 4);
}

struct Claim
{
    const char* name;
    const char* extension;
    const char* format;     // OpenImageIO's
    const char* compression; // the writer's, where it matters
    // Gives the written file a claim; none leaves it as written.
    std::function<void(Bytes&)> claim;
    // The verdict stillClaims must give.
    Claims claims;
    // The start of the reason it is refused; empty where it fits.
    std::string refusal;
};

TEST_F(StillClaims, ClaimsThatFitPassAndThoseThatDoNotAreRefusedSayingWhat)
{
    // Claims change standard header fields: PNG width at byte 16, DPX user-data size at 32 and
    // lines at 776, BMP width at 18 and palette at 46, TIFF tags 273 and 257; sizes are width x
    // height x 3, e.g. 1000000 x 30 x 3 = 90000000 and 40 x 3000000 x 3 = 360000000. A tag of 2^30
    // longs claims 4294967296 bytes. The last case calls a broken PNG "jpeg", a format not
    // checked, so it passes.
    const Claim claims[] = {
        {"PNG as written", ".png", "png", nullptr, nullptr, Claims::Fit, ""},
        {"PNG of a text chunk of a gigabyte", ".png", "png", nullptr,
         [](Bytes& b) {
             // A tEXt chunk before IEND (the last 12 bytes) that claims 2^30 - 1.
             Bytes chunk{0, 0, 0, 0, 't', 'E', 'X', 't', 'a', 0, 'b', 0, 0, 0, 0};
             // Length, type, the data 'a', 0, 'b' and four zero bytes of CRC; the length becomes
             // 0x3fffffff.
             putBig(chunk, 0, 0x3fffffff, 4);
             // IEND is the last 12 bytes, so the chunk goes just before it.
             b.insert(b.end() - 12, chunk.begin(), chunk.end());
         },
         Claims::HeaderDoesNotFit, "its tEXt chunk claims 1073741823 bytes, more than its "},
        {"PNG whose picture is more than its image data unpacks to", ".png", "png", nullptr,
         [](Bytes& b) { putBig(b, 16, 1000000, 4); },
         Claims::PictureDoesNotFit, "its picture of 1000000 x 30 needs 90000000 bytes, more than its "},
        {"PNG of a chunk longer than the format allows", ".png", "png", nullptr,
         [](Bytes& b) { putBig(b, pngChunk(b, "IDAT"), 0x80000000u, 4); }, Claims::HeaderDoesNotFit,
         "its IDAT chunk claims 2147483648 bytes"},
        {"DPX as written", ".dpx", "dpx", nullptr, nullptr, Claims::Fit, ""},
        {"DPX of user data of 4 GB", ".dpx", "dpx", nullptr,
         [](Bytes& b) { putDpx(b, 32, 0xfffffff0u); }, Claims::HeaderDoesNotFit,
         "its user data claims 4294967280 bytes, more than its "},
        {"DPX of more lines than it holds", ".dpx", "dpx", nullptr,
         [](Bytes& b) { putDpx(b, 776, 30000); }, Claims::PictureDoesNotFit,
         "its picture of 40 x 30000 needs 3600000 bytes from byte "},
        {"BMP as written", ".bmp", "bmp", nullptr, nullptr, Claims::Fit, ""},
        {"BMP of a palette of 2^30 colours", ".bmp", "bmp", nullptr,
         [](Bytes& b) { putLittle(b, 46, 0x40000000, 4); }, Claims::HeaderDoesNotFit,
         "its palette claims 1073741824 colours, more than its "},
        {"BMP wider than it holds", ".bmp", "bmp", nullptr,
         [](Bytes& b) { putLittle(b, 18, 400000, 4); }, Claims::PictureDoesNotFit, "its picture of 400000 x 30 needs "},
        {"Targa as written", ".tga", "targa", nullptr, nullptr, Claims::Fit, ""},
        {"Targa of 65535 x 65535", ".tga", "targa", nullptr,
         [](Bytes& b) {
             // Targa keeps width at byte 12 and height at 14, two bytes each little-endian; 65535
             // x 65535 x 3 needs 12884508675 bytes.
             putLittle(b, 12, 65535, 2);
             putLittle(b, 14, 65535, 2);
         },
         Claims::PictureDoesNotFit, "its picture of 65535 x 65535 needs "},
        {"TIFF as written", ".tif", "tiff", "none", nullptr, Claims::Fit, ""},
        {"TIFF of deflated strips as written", ".tif", "tiff", "zip", nullptr, Claims::Fit, ""},
        {"TIFF of a tag of 2^30 values", ".tif", "tiff", "none",
         [](Bytes& b) { putLittle(b, tiffEntry(b, 273) + 4, 0x40000000, 4); },
         Claims::HeaderDoesNotFit, "its tag 273 claims 4294967296 bytes, more than its "},
        {"TIFF of more rows than it holds", ".tif", "tiff", "none",
         [](Bytes& b) { putTiffLong(b, 257, 3000000); },
         Claims::PictureDoesNotFit, "its picture of 40 x 3000000 needs 360000000 bytes, more than its "},
        {"TIFF of more deflated rows than its strips unpack to", ".tif", "tiff", "zip",
         [](Bytes& b) { putTiffLong(b, 257, 3000000); },
         Claims::PictureDoesNotFit, "its picture of 40 x 3000000 needs 360000000 bytes, more than its "},
        {"a file of no format checked", ".png", "jpeg", nullptr,
         [](Bytes& b) { putBig(b, pngChunk(b, "IDAT"), 0x80000000u, 4); }, Claims::Fit, ""},
    };
    for (const Claim& c : claims) {
        Bytes bytes = written(c.extension, c.compression);
        // Guards against a writer that failed or is missing.
        ASSERT_FALSE(bytes.empty()) << c.name;
        if (c.claim)
            c.claim(bytes);
        std::string why;
        const Claims claims = ImageKit::stillClaims(saved(bytes, c.extension), c.format, why);
        EXPECT_EQ(claims, c.claims) << c.name << ": " << why;
        // Only the start is compared, since the message ends in sizes from the written file; an
        // empty refusal compares nothing, so the wording of a Fit is not checked.
        EXPECT_EQ(why.substr(0, c.refusal.size()), c.refusal) << c.name;
    }
}

// A Cineon file of 40 x 30 pixels of three 10-bit channels, three samples
// a word, made here: OpenImageIO writes none.
Bytes cineon()
{
    // A 2048-byte header and 40 x 30 words of pixels give 6848 bytes, the size the refusal below
    // names.
    Bytes bytes(2048 + std::size_t(Width) * Height * 4, 0);
    putBig(bytes, 0, 0x802a5fd7u, 4);
    putBig(bytes, 4, 2048, 4);  // image data
    putBig(bytes, 8, 1024, 4);  // generic header
    putBig(bytes, 12, 1024, 4); // industry header
    // The channel count is at byte 193; each channel has a 28-byte description from byte 196, with
    // its bits at +2, width at +4 and height at +8.
    bytes[193] = 3;             // channels
    for (std::size_t c = 0; c < 3; ++c) {
        bytes[196 + 28 * c + 2] = 10; // bits
        putBig(bytes, 196 + 28 * c + 4, Width, 4);
        putBig(bytes, 196 + 28 * c + 8, Height, 4);
    }
    return bytes;
}

TEST_F(StillClaims, CineonUserDataAndPicturesAreHeldAgainstTheFile)
{
    const struct
    {
        const char* name;
        std::function<void(Bytes&)> claim;
        Claims claims;
        std::string refusal;
    } cases[] = {
        {"as made", nullptr, Claims::Fit, ""},
        {"of user data of 4 GB", [](Bytes& b) { putBig(b, 16, 0xfffffff0u, 4); }, Claims::HeaderDoesNotFit,
         "its user data claims 4294967280 bytes, more than its 6848 bytes hold"},
        {"of more lines than it holds", [](Bytes& b) { putBig(b, 196 + 8, 30000, 4); }, Claims::PictureDoesNotFit,
         "its picture of 40 x 30000 needs "},
    };
    for (const auto& c : cases) {
        Bytes bytes = cineon();
        if (c.claim)
            c.claim(bytes);
        std::string why;
        EXPECT_EQ(ImageKit::stillClaims(saved(bytes, ".cin"), "cineon", why), c.claims) << c.name << ": " << why;
        EXPECT_EQ(why.substr(0, c.refusal.size()), c.refusal) << c.name;
    }
}

TEST_F(StillClaims, FilesCutShortAreLeftToTheirReaders)
{
    const std::pair<const char*, const char*> formats[] = {
        {".png", "png"}, {".dpx", "dpx"}, {".bmp", "bmp"}, {".tif", "tiff"}, {".tga", "targa"}};
    for (const auto& [extension, format] : formats) {
        Bytes bytes = written(extension);
        // Six bytes hold no whole header in any of these formats, so the check lets them through
        // and leaves the failure to the reader.
        bytes.resize(6);
        std::string why;
        EXPECT_EQ(ImageKit::stillClaims(saved(bytes, extension), format, why), Claims::Fit)
            << extension << ": " << why;
    }
}

} // namespace
