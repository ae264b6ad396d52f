// An EXR still's claims are checked against its file before memory is given
// to them, and a frame that finds no memory says whose it was. The files are
// written by OpenImageIO, then given the claims of a damaged file.
#include "ExrStills.h"
#include "StillFile.h"

#include <OpenImageIO/imageio.h>

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <new>
#include <string>
#include <vector>

namespace {

using Dururev::FrameImage;
using Dururev::FrameLayout;
using Bytes = std::vector<char>;

// Width and Height are the pixel size of every file written here. With three half channels and no
// compression, one row's chunk unpacks to 40 × 3 × 2 = 240 bytes, the figure the cases' messages
// expect.
constexpr int Width = 40;
constexpr int Height = 30;

class ExrStills : public ::testing::Test
{
protected:
    // A failed ASSERT here ends the test before any path is built in a directory that does not
    // exist.
    void SetUp() override { ASSERT_TRUE(m_dir.isValid()); }

    std::string path(const char* name) const { return m_dir.filePath(QString::fromLatin1(name)).toStdString(); }

    // An RGB frame of halves, one row a chunk (no compression).
    Bytes written()
    {
        const std::string file = path("written.exr");
        // If create fails, out is null and the short-circuit in the EXPECT below stops before open
        // or write are called.
        std::unique_ptr<OIIO::ImageOutput> out = OIIO::ImageOutput::create(file);
        OIIO::ImageSpec header(Width, Height, 3, OIIO::TypeDesc::HALF);
        header.attribute("compression", "none");
        // Pixels are given as floats and written as halves. Only their count matters to the tests,
        // never their value.
        std::vector<float> pixels(std::size_t(Width) * Height * 3, 0.5f);
        EXPECT_TRUE(out && out->open(file, header) && out->write_image(OIIO::TypeDesc::FLOAT, pixels.data())
                    && out->close());
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    std::string saved(const Bytes& bytes)
    {
        const std::string file = path("claims.exr");
        // Every case writes to the same name, so trunc is what keeps a shorter, cut-short file
        // from ending in the longer file's tail.
        std::ofstream(file, std::ios::binary | std::ios::trunc).write(bytes.data(), std::streamsize(bytes.size()));
        return file;
    }

    // Reads size bytes little-endian, the byte order EXR stores integers in; put writes them back
    // the same way.
    static std::uint64_t at(const Bytes& bytes, std::size_t where, std::size_t size)
    {
        std::uint64_t value = 0;
        for (std::size_t i = 0; i < size; ++i)
            value |= std::uint64_t(static_cast<unsigned char>(bytes[where + i])) << (8 * i);
        return value;
    }
    static void put(Bytes& bytes, std::size_t where, std::uint64_t value, std::size_t size)
    {
        for (std::size_t i = 0; i < size; ++i)
            bytes[where + i] = char(value >> (8 * i));
    }
    // The offset table: where its first entry is, the chunks' start.
    static std::size_t table(const Bytes& bytes)
    {
        // The first offset entry points just past the table's Height entries of 8 bytes. So the
        // first i whose 8 bytes read i + 240 is the table. 0 means none was found, which the test
        // refuses.
        for (std::size_t i = 8; i + 8 <= bytes.size(); ++i) {
            if (at(bytes, i, 8) == i + 8 * Height)
                return i;
        }
        return 0;
    }
    static std::size_t named(const Bytes& bytes, const char* attribute)
    {
        // The terminating NUL is searched for too. The returned index is the byte after it, or
        // past the end when the name is absent.
        const std::string name(attribute, std::strlen(attribute) + 1);
        const auto found = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
        return std::size_t(found - bytes.begin()) + name.size();
    }

    QTemporaryDir m_dir;
};

// The allocator asks for floats and sizes pixels from the layout. Pixels left empty therefore
// means the reader refused before it asked for memory.
bool readInto(const std::string& file, std::vector<float>& pixels, std::string& why)
{
    return ImageKit::readExrInto(ImageKit::StillFile(file), 0, QStringList(), [&](FrameLayout& layout) -> void* {
        layout.channelType = FrameImage::Float;
        pixels.resize(layout.bytes() / sizeof(float));
        return pixels.data();
    }, why);
}

TEST_F(ExrStills, ClaimsTheFileCannotHoldAreRefusedNamingTheClaim)
{
    const Bytes whole = written();
    const std::size_t offsets = table(whole);
    ASSERT_NE(offsets, 0u);
    // The first attribute typed box2i is taken for the data window. The + 4 skips its size field
    // to the value: xMin, yMin, xMax, yMax, 4 bytes each.
    const std::size_t window = named(whole, "box2i") + 4; // the data window's value
    ASSERT_EQ(at(whole, window, 4), 0u);                  // its xMin
    struct Case
    {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool headerReads;
        std::string why;
    };
    const std::string size = std::to_string(whole.size());
    // In a chunk, the row number is at its offset and its byte count 4 past it. For example, yMax
    // (window + 12) set to 100000000 with yMin 0 gives the 100000001 rows the first message names.
    const Case cases[] = {
        {"a data window far taller than its chunks", [&](Bytes& b) { put(b, window + 12, 100000000, 4); }, false,
         "its data window of 40 x 100000001 pixels needs more chunks than its " + size + " bytes can hold"},
        {"a data window far wider than its bytes", [&](Bytes& b) { put(b, window + 8, 50000000, 4); }, false,
         "its data window of 50000001 x 30 pixels holds more than its " + size + " bytes can unpack to"},
        {"a chunk outside the file", [&](Bytes& b) { put(b, offsets + 8 * 2, b.size() + 100, 8); }, true,
         "its chunk 2 lies outside the file"},
        {"a chunk longer than the file",
         [&](Bytes& b) { put(b, std::size_t(at(b, offsets + 8, 8)) + 4, 0x7fffffff, 4); }, true,
         "its chunk 1 claims 2147483647 bytes, more than the file holds"},
        {"a chunk of fewer bytes than its row", [&](Bytes& b) { put(b, std::size_t(at(b, offsets, 8)) + 4, 10, 4); },
         true, "its chunk 0 of 10 bytes cannot unpack to the 240 it claims"},
        {"a chunk of a row the window lacks", [&](Bytes& b) { put(b, std::size_t(at(b, offsets, 8)), 500, 4); },
         true, "its chunk 0 is of a row its data window does not have"},
        {"a file cut short in its last chunk", [&](Bytes& b) { b.resize(b.size() - 100); }, true,
         "its chunk 29 claims 240 bytes, more than the file holds"},
        {"a file cut short of its rows", [&](Bytes& b) { b.resize(b.size() * 3 / 4); }, false,
         "its data window of 40 x 30 pixels holds more than its " + std::to_string(whole.size() * 3 / 4)
             + " bytes can unpack to"},
    };
    for (const Case& each : cases) {
        SCOPED_TRACE(each.name);
        Bytes damaged = whole;
        each.damage(damaged);
        const std::string file = saved(damaged);
        ImageKit::FileHeader header;
        std::string why;
        // headerReads false means the header check alone must refuse, leaving the reason in why.
        // True means the header passes and only the read may refuse.
        EXPECT_EQ(ImageKit::readExrHeader(ImageKit::StillFile(file), header, why), each.headerReads) << why;
        if (each.headerReads) {
            std::vector<float> pixels;
            why.clear();
            EXPECT_FALSE(readInto(file, pixels, why));
            EXPECT_TRUE(pixels.empty()); // no memory was asked for
        }
        // Either way, why must name exactly the claim the damage made.
        EXPECT_EQ(why, each.why);
    }
    std::vector<float> pixels;
    std::string why;
    // The undamaged file reads whole, to 40 × 30 × 3 = 3600 floats.
    EXPECT_TRUE(readInto(saved(whole), pixels, why)) << why;
    EXPECT_EQ(pixels.size(), std::size_t(Width) * Height * 3);
}

TEST_F(ExrStills, AFrameThatFindsNoMemoryNamesTheFileAndWhatItAskedFor)
{
    const std::string file = saved(written());
    std::string why;
    try {
        // The allocator throws instead of returning memory, and readExrInto is expected to let a
        // bad_alloc out whose text names the file and its data window. Returning normally fails
        // the test.
        ImageKit::readExrInto(ImageKit::StillFile(file), 0, QStringList(), [](FrameLayout&) -> void* { throw std::bad_alloc(); }, why);
        ADD_FAILURE() << "no memory read as a frame";
    } catch (const std::bad_alloc& error) {
        EXPECT_EQ(std::string(error.what()),
                  "No memory to read '" + file
                      + "': decoding its data window of 40 x 30 pixels in 3 channels (1 MB as floats) asked for "
                        "more memory than the process has left");
    }
}

} // namespace
