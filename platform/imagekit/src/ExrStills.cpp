// EXR stills as OpenEXR defines them. The file's headers and chunk tables
// are read here first, and what they claim is checked against the file
// before any memory is given to it: a damaged file of a few hundred bytes
// may claim a window of gigabytes. Multi-view files are read at the view a
// project view names (OpenEXR's view naming: the default view's channels
// unprefixed, another view's as "view.R", or a part of its own with a
// "view" attribute), luminance-chroma pictures through OpenEXR's RGBA
// interface, which turns them into RGB; the rest through OpenImageIO.
#include "ExrStills.h"

#include "StillFile.h"
#include "StillPicture.h"
#include "StillTypes.h"

#include <Dururev/OutOfMemory.h>

#include <IexBaseExc.h>
#include <ImfIO.h>
#include <ImfRgbaFile.h>

#include <OpenImageIO/strutil.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <vector>


namespace ImageKit {

namespace {

using Dururev::FrameLayout;

// Compared with the first four bytes of a file by isExrFile and by parseHeaders; a file that
// starts with anything else is refused as no OpenEXR file.
const unsigned char Magic[4] = {0x76, 0x2f, 0x31, 0x01};
// These flag bits sit above the version's low byte. parseHeaders refuses a version word with any
// bit set other than these four.
constexpr std::uint32_t TiledFlag = 0x200;
constexpr std::uint32_t LongNamesFlag = 0x400;
constexpr std::uint32_t DeepFlag = 0x800;
constexpr std::uint32_t MultipartFlag = 0x1000;
// The envmap attribute value that openPicture refuses, because such a file holds six faces rather
// than one picture.
constexpr int CubeEnvironment = 1;
// The most bytes a chunk of each of OpenEXR's compressions can unpack to
// per byte it holds, with room to spare: deflate's best is 1032 (ZIP,
// PXR24 after its 24-bit floats), PIZ's Huffman coding of runs about 410,
// B44A's flat blocks about 11, RLE's runs 64; DWA coding runs of zeros
// then deflating them can reach about 66,000.
constexpr std::uint64_t Unpacks[] = {1, 64, 2048, 2048, 1024, 2048, 16, 16, 1 << 17, 1 << 17};
// Ten, the number of entries in Unpacks. checkPart refuses any compression at or above it, so a
// part that passes can index both Unpacks and RowsOfAChunk, which also has ten entries.
constexpr int Compressions = int(sizeof Unpacks / sizeof Unpacks[0]);
// Rows of a chunk of a scanline file, by compression.
constexpr int RowsOfAChunk[] = {1, 1, 1, 16, 32, 16, 32, 32, 32, 256};

// A window in inclusive pixel coordinates. The defaults make width and height 0, so a box that was
// never read holds no pixels.
struct Box
{
    int xMin = 0, yMin = 0, xMax = -1, yMax = -1;
    // Computed in 64 bits so that extreme corners cannot overflow. For example, xMin of INT32_MIN
    // and xMax of INT32_MAX give 2^32, which holdsPixels then refuses.
    std::int64_t width() const { return std::int64_t(xMax) - xMin + 1; }
    std::int64_t height() const { return std::int64_t(yMax) - yMin + 1; }
    bool holdsPixels() const { return width() > 0 && height() > 0 && width() <= INT32_MAX && height() <= INT32_MAX; }
};

// One entry of a part's channel list, as takeAttribute parses it.
struct Channel
{
    std::string name;
    // takeAttribute refuses any type outside 0..2, so bytes() is 2 for half and 4 for the other
    // two types.
    int type = 0; // 0 unsigned int, 1 half, 2 float
    int xSampling = 1, ySampling = 1;
    std::uint64_t bytes() const { return type == 1 ? 2 : 4; }
};

// What one part's header states.
struct Part
{
    std::vector<Channel> channels;
    // Set when the matching attribute was read. checkPart refuses a part that lacks the channels,
    // either window or the compression.
    bool hasChannels = false, hasData = false, hasDisplay = false, hasTiles = false;
    // Stays -1 when the attribute is absent or is not one byte long. checkPart refuses either
    // case.
    int compression = -1;
    Box data, display;
    std::string type;
    std::string view;
    std::vector<std::string> multiView;
    int envmap = -1;
    // -1 when the header has no chunkCount. Otherwise checkChunks requires it to equal the count
    // that the windows imply.
    std::int64_t statedChunks = -1;
    std::uint32_t tileX = 0, tileY = 0;
    // levelMode is 0 for one level, 1 for mip-map and 2 for rip-map, as levels() reads it. A
    // rounding of 1 rounds level sizes up.
    int levelMode = 0, rounding = 0;

    // A part with no type gets one from the file's tiled flag in checkPart, so this holds only
    // after that check.
    bool tiled() const { return type == "tiledimage"; }
    // Every type beginning with "deep" counts, so any deep variant makes the file deep.
    bool deep() const { return type.compare(0, 4, "deep") == 0; }
    const Channel* channel(const std::string& name) const
    {
        for (const Channel& c : channels) {
            if (c.name == name)
                return &c;
        }
        return nullptr;
    }
};

// Division rounded toward negative infinity for a positive b, where C++ truncates. For example,
// floorDiv(-1, 2) is -((1 + 1) / 2) = -1, where -1 / 2 would give 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b)
{
    return a >= 0 ? a / b : -((-a + b - 1) / b);
}

// Samples of a channel of sampling `s` over the coordinates first..last.
std::int64_t samples(std::int64_t first, std::int64_t last, int s)
{
    // Counts the multiples of s in first..last. For example, with first -3, last 4 and s 2, it
    // gives 2 - (-2) = 4 samples: -2, 0, 2 and 4.
    return floorDiv(last, s) - floorDiv(first - 1, s);
}

// Gives the floor of log2(x), raised by one when rounding is 1 and x is no power of two. For
// example, x = 5 gives 2, or 3 when rounding up. The 64-bit shift keeps this correct for x near
// 2^32.
int log2Rounded(std::uint32_t x, int rounding)
{
    int down = 0;
    while ((std::uint64_t(1) << (down + 1)) <= x)
        ++down;
    return rounding == 1 && (std::uint64_t(1) << down) < x ? down + 1 : down;
}

// Divides size by 2^level, rounding down or up, and never returns less than 1. For example, size 5
// at level 2 gives 1 rounding down and 2 rounding up.
std::int64_t levelSize(std::int64_t size, int level, int rounding)
{
    const std::int64_t scale = std::int64_t(1) << level;
    return std::max<std::int64_t>(1, rounding == 1 ? (size + scale - 1) / scale : size / scale);
}

// An attribute's name as a reason can quote it: a damaged file's may be
// bytes that are no text.
std::string attributeNamed(const std::string& name)
{
    // Only printable ASCII is quoted, so a reason never carries control bytes or other raw bytes
    // from a damaged file.
    const bool text = std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c < 0x7f; });
    return text && !name.empty() ? "attribute '" + name + "'" : "attribute of a name that is no text";
}

// Parses and checks an OpenEXR file's headers and offset tables without decoding pixels. The
// StillFile passed to open must outlive every read that open makes.
class ExrFile
{
public:

    // Reads the headers and checks what they claim against the file (the
    // windows against its size, the chunks they need against its offset
    // tables), and with `eachChunk` every chunk the tables list; false with
    // the reason in `why`.
    bool open(const StillFile& file, bool eachChunk, std::string& why)
    {
        // Every later readAt call goes through this file. This ExrFile holds only the pointer.
        m_file = &file;
        m_size = file.size();
        // An empty file is refused without setting a reason.
        if (m_size == 0)
            return false;
        // The header buffer starts at up to 64 KiB and grows fourfold until the headers parse or
        // the whole file is held. For example, a 300 KB file is read at 64 KiB, then 256 KiB, then
        // 300 KB.
        std::size_t room = std::size_t(std::min<std::uint64_t>(m_size, 1 << 16));
        for (;;) {
            m_head.resize(room);
            if (!readAt(0, m_head.data(), room))
                return false;
            const Parse parsed = parseHeaders(why);
            if (parsed == Parsed)
                break;
            // A header still short with the whole file in memory is cut short. A Bad result is
            // final at any buffer size.
            if (parsed == Bad || room == m_size) {
                if (why.empty())
                    why = "its header is cut short";
                return false;
            }
            room = std::size_t(std::min<std::uint64_t>(m_size, std::uint64_t(room) * 4));
        }
        for (std::size_t p = 0; p < m_parts.size(); ++p) {
            if (!checkPart(m_parts[p], why))
                return false;
        }
        // Deep files are refused later by openPicture, so their chunk tables are not checked.
        if (deep())
            return true; // refused by its readers, unread
        // The offset tables follow the headers, one per part in part order. checkChunks moves this
        // past each table in turn.
        std::uint64_t table = m_tablesAt;
        for (std::size_t p = 0; p < m_parts.size(); ++p) {
            if (!checkChunks(int(p), eachChunk, table, why))
                return false;
        }
        return true;
    }

    const std::vector<Part>& parts() const { return m_parts; }
    bool deep() const
    {
        return (m_flags & DeepFlag) != 0
               || std::any_of(m_parts.begin(), m_parts.end(), [](const Part& part) { return part.deep(); });
    }

private:
    // Short means more bytes of the file might complete the headers. Bad means they cannot.
    enum Parse { Parsed, Short, Bad };

    bool readAt(std::uint64_t at, void* to, std::size_t count) const { return m_file->read(at, to, count); }

    // Reads a T stored little-endian at `at`, through littleEndian.
    template <typename T>
    static T little(const char* at)
    {
        return littleEndian<T>(reinterpret_cast<const unsigned char*>(at));
    }

    // Rebuilds m_parts from the start, because open calls it again on each larger buffer.
    Parse parseHeaders(std::string& why)
    {
        m_parts.clear();
        const std::size_t end = m_head.size();
        if (end < 8)
            return Short;
        if (std::memcmp(m_head.data(), Magic, 4) != 0) {
            why = "it is not an OpenEXR file";
            return Bad;
        }
        const std::uint32_t version = little<std::uint32_t>(m_head.data() + 4);
        m_flags = version & ~0xffu;
        if ((version & 0xff) != 2 || (m_flags & ~(TiledFlag | LongNamesFlag | DeepFlag | MultipartFlag)) != 0) {
            why = "its version or flags are none that OpenEXR defines";
            return Bad;
        }
        // Attribute and type names, with their terminating NUL, must fit in 32 bytes, or 256 with
        // the long-names flag.
        const std::size_t longest = m_flags & LongNamesFlag ? 256 : 32;
        std::size_t at = 8;
        auto name = [&](std::string& text) -> Parse {
            const void* nul = std::memchr(m_head.data() + at, 0, std::min(end - at, longest));
            if (!nul)
                return end - at < longest ? Short : Bad;
            const char* from = m_head.data() + at;
            text.assign(from, static_cast<const char*>(nul));
            at += text.size() + 1;
            return Parsed;
        };
        for (;;) {
            if (at >= end)
                return Short;
            // In a multi-part file an empty name where a header would start ends the list of
            // headers. A single-part file stops after its one header, at the check further down.
            if (!m_parts.empty() && m_head[at] == 0 && (m_flags & MultipartFlag)) {
                ++at; // the end of the headers
                break;
            }
            Part part;
            for (;;) {
                std::string attribute, type;
                Parse parsed = name(attribute);
                if (parsed != Parsed)
                    return parsed;
                // An empty attribute name ends one header.
                if (attribute.empty())
                    break;
                if ((parsed = name(type)) != Parsed)
                    return parsed;
                if (end - at < 4)
                    return Short;
                const std::int32_t size = little<std::int32_t>(m_head.data() + at);
                at += 4;
                // The stated size is checked against the rest of the file before the buffer. A
                // huge size then fails as Bad at once instead of making open grow the buffer.
                if (size < 0 || std::uint64_t(size) > m_size - std::min<std::uint64_t>(m_size, at)) {
                    why = "its header " + attributeNamed(attribute) + " is longer than the file";
                    return Bad;
                }
                // A value that fits in the file but not yet in the buffer makes open read more and
                // parse again.
                if (end - at < std::size_t(size))
                    return Short;
                if (!takeAttribute(part, attribute, type, m_head.data() + at, std::size_t(size))) {
                    why = "its header " + attributeNamed(attribute) + " is damaged";
                    return Bad;
                }
                at += std::size_t(size);
            }
            m_parts.push_back(std::move(part));
            if (!(m_flags & MultipartFlag))
                break;
        }
        // The first byte after the headers, where checkChunks expects the first offset table.
        m_tablesAt = at;
        return Parsed;
    }

    // Records the attributes that the checks need. Unknown names, and known names of another type,
    // are skipped as accepted. False means only that a known attribute's value is malformed.
    static bool takeAttribute(Part& part, const std::string& name, const std::string& type, const char* value,
                              std::size_t size)
    {
        if (name == "channels" && type == "chlist") {
            part.hasChannels = true;
            std::size_t at = 0;
            // Each entry is a NUL-terminated name followed by 16 bytes: the type, 4 bytes that are
            // skipped, then the x and y sampling. A NUL where a name would start ends the list.
            while (at < size && value[at] != 0) {
                const void* nul = std::memchr(value + at, 0, size - at);
                if (!nul)
                    return false;
                Channel channel;
                channel.name.assign(value + at, static_cast<const char*>(nul));
                at += channel.name.size() + 1;
                if (size - at < 16)
                    return false;
                channel.type = little<std::int32_t>(value + at);
                channel.xSampling = little<std::int32_t>(value + at + 8);
                channel.ySampling = little<std::int32_t>(value + at + 12);
                at += 16;
                if (channel.type < 0 || channel.type > 2 || channel.xSampling < 1 || channel.ySampling < 1)
                    return false;
                part.channels.push_back(std::move(channel));
            }
            // The list's terminating NUL must lie inside the value. A list that runs to the end of
            // the value without it is refused.
            return at < size;
        }
        if ((name == "dataWindow" || name == "displayWindow") && type == "box2i") {
            if (size != 16)
                return false;
            // The four fields are read in the order xMin, yMin, xMax, yMax.
            Box box{little<std::int32_t>(value), little<std::int32_t>(value + 4), little<std::int32_t>(value + 8),
                    little<std::int32_t>(value + 12)};
            (name == "dataWindow" ? part.data : part.display) = box;
            (name == "dataWindow" ? part.hasData : part.hasDisplay) = true;
            return true;
        }
        if (name == "compression" && type == "compression") {
            part.compression = size == 1 ? static_cast<unsigned char>(value[0]) : -1;
            return size == 1;
        }
        if (name == "tiles" && type == "tiledesc") {
            if (size != 9)
                return false;
            part.hasTiles = true;
            part.tileX = little<std::uint32_t>(value);
            part.tileY = little<std::uint32_t>(value + 4);
            // The low four bits are the level mode and the high four the rounding. checkPart
            // refuses values above 2 and above 1.
            part.levelMode = static_cast<unsigned char>(value[8]) & 0xf;
            part.rounding = static_cast<unsigned char>(value[8]) >> 4;
            return true;
        }
        // The value is not NUL-terminated: all `size` bytes are the string.
        if (type == "string" && (name == "type" || name == "view")) {
            (name == "type" ? part.type : part.view).assign(value, size);
            return true;
        }
        if (name == "multiView" && type == "stringvector") {
            // Each entry is a 32-bit length followed by that many bytes, and every length must fit
            // in what remains of the value.
            for (std::size_t at = 0; at < size;) {
                if (size - at < 4)
                    return false;
                const std::int32_t length = little<std::int32_t>(value + at);
                at += 4;
                if (length < 0 || std::size_t(length) > size - at)
                    return false;
                part.multiView.emplace_back(value + at, std::size_t(length));
                at += std::size_t(length);
            }
            return true;
        }
        // An envmap or chunkCount of any other size is passed over, as if absent.
        if (name == "envmap" && type == "envmap" && size == 1) {
            part.envmap = static_cast<unsigned char>(value[0]);
            return true;
        }
        if (name == "chunkCount" && type == "int" && size == 4) {
            part.statedChunks = little<std::int32_t>(value);
            return true;
        }
        return true;
    }

    // Refuses a part whose header lacks what reading needs or states something inconsistent. A
    // part with no type gets one here.
    bool checkPart(Part& part, std::string& why) const
    {
        if (!part.hasChannels || !part.hasData || !part.hasDisplay || part.compression < 0) {
            why = "its header lacks a channel list, a window or a compression";
            return false;
        }
        if (part.compression >= Compressions) {
            why = "its compression is none that OpenEXR 3.1 defines";
            return false;
        }
        if (!part.data.holdsPixels() || !part.display.holdsPixels()) {
            why = "its data or display window is empty or reversed";
            return false;
        }
        if (part.type.empty())
            part.type = m_flags & TiledFlag ? "tiledimage" : "scanlineimage";
        if (part.tiled() && (!part.hasTiles || part.tileX < 1 || part.tileY < 1 || part.tileX > INT32_MAX
                             || part.tileY > INT32_MAX || part.levelMode > 2 || part.rounding > 1)) {
            why = "its tiles are described wrongly";
            return false;
        }
        for (const Channel& channel : part.channels) {
            // With a negative xMin, the C++ remainder is negative or zero, so testing against 0
            // still tests divisibility. For example, -4 % 2 is 0. Subsampled channels are refused
            // in tiled parts.
            if (part.data.xMin % channel.xSampling != 0 || part.data.yMin % channel.ySampling != 0
                || (part.tiled() && (channel.xSampling != 1 || channel.ySampling != 1))) {
                why = "its channel '" + channel.name + "' is sampled as the window does not allow";
                return false;
            }
        }
        return true;
    }

    // The bytes of rows first..last across the full width of the data window, summed over
    // channels, each at its own sampling. For example, three half channels over 1920 columns and
    // one row give 1920 × 1 × 2 × 3 = 11520.
    std::uint64_t rowBytes(const Part& part, std::int64_t first, std::int64_t last) const
    {
        std::uint64_t bytes = 0;
        for (const Channel& c : part.channels)
            bytes = plus(bytes, times(times(std::uint64_t(samples(part.data.xMin, part.data.xMax, c.xSampling)),
                                            std::uint64_t(samples(first, last, c.ySampling))),
                                      c.bytes()));
        return bytes;
    }

    // Assumes full sampling, which checkPart requires of tiled parts, the only ones this is used
    // for.
    std::uint64_t pixelBytes(const Part& part) const
    {
        std::uint64_t bytes = 0;
        for (const Channel& c : part.channels)
            bytes += c.bytes();
        return bytes;
    }

    // The pixels across of each level, and down (of the one level of a
    // single-level file; mip-map levels pair them, rip-map levels cross
    // them).
    void levels(const Part& part, std::vector<std::int64_t>& across, std::vector<std::int64_t>& down) const
    {
        const std::int64_t w = part.data.width(), h = part.data.height();
        int xLevels = 1, yLevels = 1;
        // For example, a 5 × 3 mip-map rounding down has log2Rounded(5) + 1 = 3 levels: 5, 2 and 1
        // across, and 3, 1 and 1 down.
        if (part.levelMode == 1)
            xLevels = yLevels = log2Rounded(std::uint32_t(std::max(w, h)), part.rounding) + 1;
        if (part.levelMode == 2) {
            xLevels = log2Rounded(std::uint32_t(w), part.rounding) + 1;
            yLevels = log2Rounded(std::uint32_t(h), part.rounding) + 1;
        }
        for (int l = 0; l < xLevels; ++l)
            across.push_back(levelSize(w, l, part.rounding));
        for (int l = 0; l < yLevels; ++l)
            down.push_back(levelSize(h, l, part.rounding));
    }

    // The offset table of part `p` at `table`: room in the file for the
    // chunks the data window needs and the bytes they unpack to, and with
    // `eachChunk`, each chunk it lists inside the file, of the part, at a
    // place the window has, no longer than the file, and holding enough
    // bytes to unpack to what it claims.
    bool checkChunks(int p, bool eachChunk, std::uint64_t& table, std::string& why) const
    {
        const Part& part = m_parts[std::size_t(p)];
        // Each chunk needs an 8-byte offset, so a file can list at most a size/8 of chunks. The
        // tile loops stop adding once the count passes this.
        const std::uint64_t most = m_size / 8;
        std::uint64_t chunks = 0;
        std::vector<std::int64_t> across, down;
        const std::int64_t rows = RowsOfAChunk[part.compression];
        if (part.tiled()) {
            levels(part, across, down);
            for (std::size_t lx = 0; lx < across.size() && chunks <= most; ++lx) {
                for (std::size_t ly = 0; ly < down.size() && chunks <= most; ++ly) {
                    // Single-level and mip-map files have only the levels where lx equals ly.
                    // Rip-map files have every pair.
                    if (part.levelMode != 2 && lx != ly)
                        continue;
                    // Tiles round up at the edges. For example, a 1000 × 600 level with 256 × 256
                    // tiles needs 4 × 3 = 12 chunks.
                    chunks += std::uint64_t((across[lx] + part.tileX - 1) / part.tileX)
                              * std::uint64_t((down[ly] + part.tileY - 1) / part.tileY);
                }
            }
        } else {
            // Scanline chunks also round up. For example, 1080 rows in 16-row chunks need 68
            // chunks.
            chunks = std::uint64_t((part.data.height() + rows - 1) / rows);
        }
        if (part.statedChunks >= 0 && std::uint64_t(part.statedChunks) != chunks) {
            why = "its chunk count does not match its data window";
            return false;
        }
        if (chunks > most || table + chunks * 8 > m_size) {
            why = "its data window of " + std::to_string(part.data.width()) + " x " + std::to_string(part.data.height())
                  + " pixels needs more chunks than its " + std::to_string(m_size) + " bytes can hold";
            return false;
        }
        const std::uint64_t unpacked = rowBytes(part, part.data.yMin, part.data.yMax);
        // Refuses a window whose pixels could not be unpacked from the whole file, even at the
        // compression's best ratio.
        if (unpacked / Unpacks[part.compression] > m_size) {
            why = "its data window of " + std::to_string(part.data.width()) + " x " + std::to_string(part.data.height())
                  + " pixels holds more than its " + std::to_string(m_size) + " bytes can unpack to";
            return false;
        }
        const std::uint64_t first = table + chunks * 8;
        // Without eachChunk the vector is empty and none of the table's entries are read. Only the
        // room checked above is relied on.
        std::vector<char> offsets(eachChunk ? chunks * 8 : 0);
        if (!readAt(table, offsets.data(), offsets.size())) {
            why = "its chunk table is cut short";
            return false;
        }
        // Moved past this part's table even when chunks go unchecked, so the next part's table is
        // found.
        table = first;
        if (!eachChunk)
            return true;
        const bool multipart = m_flags & MultipartFlag;
        // The chunk head holds a 4-byte part number in multi-part files. After it come four tile
        // fields of 4 bytes each, or one row field, and then a 4-byte size.
        const std::size_t headBytes = (multipart ? 4 : 0) + (part.tiled() ? 20 : 8);
        for (std::uint64_t c = 0; c < chunks; ++c) {
            const std::uint64_t offset = little<std::uint64_t>(offsets.data() + c * 8);
            char head[24];
            // An offset must lie after the last table read so far and leave room for the chunk's
            // head.
            if (offset < first || offset > m_size || m_size - offset < headBytes
                || !readAt(offset, head, headBytes)) {
                why = "its chunk " + std::to_string(c) + " lies outside the file";
                return false;
            }
            const char* fields = head + (multipart ? 4 : 0);
            if (multipart && little<std::int32_t>(head) != p) {
                why = "its chunk " + std::to_string(c) + " belongs to another part";
                return false;
            }
            const std::int32_t size = little<std::int32_t>(head + headBytes - 4); // the last field
            if (size < 0 || std::uint64_t(size) > m_size - offset - headBytes) {
                why = "its chunk " + std::to_string(c) + " claims " + std::to_string(size)
                      + " bytes, more than the file holds";
                return false;
            }
            std::uint64_t claims = 0;
            if (part.tiled()) {
                const std::int32_t tx = little<std::int32_t>(fields), ty = little<std::int32_t>(fields + 4);
                const std::int32_t lx = little<std::int32_t>(fields + 8), ly = little<std::int32_t>(fields + 12);
                // The tile's level must exist, paired as the level mode allows, and its
                // coordinates must fall inside that level.
                if (lx < 0 || ly < 0 || std::size_t(lx) >= across.size() || std::size_t(ly) >= down.size()
                    || (part.levelMode != 2 && lx != ly) || tx < 0 || ty < 0
                    || std::int64_t(tx) * part.tileX >= across[std::size_t(lx)]
                    || std::int64_t(ty) * part.tileY >= down[std::size_t(ly)]) {
                    why = "its chunk " + std::to_string(c) + " is a tile its levels do not have";
                    return false;
                }
                // Edge tiles are partial. For example, a 1000-pixel level with 256-pixel tiles
                // gives tile 3 a width of min(256, 1000 - 768) = 232.
                const std::int64_t w =
                    std::min<std::int64_t>(part.tileX, across[std::size_t(lx)] - std::int64_t(tx) * part.tileX);
                const std::int64_t h =
                    std::min<std::int64_t>(part.tileY, down[std::size_t(ly)] - std::int64_t(ty) * part.tileY);
                claims = times(times(std::uint64_t(w), std::uint64_t(h)), pixelBytes(part));
            } else {
                const std::int64_t y = little<std::int32_t>(fields);
                // A chunk must start at one of the rows yMin + k × rows, the rows on which chunks
                // begin.
                if (y < part.data.yMin || y > part.data.yMax || (y - part.data.yMin) % rows != 0) {
                    why = "its chunk " + std::to_string(c) + " is of a row its data window does not have";
                    return false;
                }
                // The last chunk may hold fewer rows than the compression's chunk height.
                claims = rowBytes(part, y, std::min<std::int64_t>(y + rows - 1, part.data.yMax));
            }
            // A chunk whose stated size is too small to unpack to its pixels, even at the best
            // ratio, is refused.
            if (claims / Unpacks[part.compression] > std::uint64_t(size)) {
                why = "its chunk " + std::to_string(c) + " of " + std::to_string(size) + " bytes cannot unpack to the "
                      + std::to_string(claims) + " it claims";
                return false;
            }
        }
        return true;
    }

    const StillFile* m_file = nullptr;
    std::uint64_t m_size = 0;
    std::uint32_t m_flags = 0;
    // The file's first bytes, as many as parseHeaders last needed.
    std::vector<char> m_head;
    std::uint64_t m_tablesAt = 0;
    std::vector<Part> m_parts;
};

// What memory that ran out for a frame was for: the file and the frame
// whose decoding asked for it (a damaged chunk may ask for much more).
std::string noMemoryToRead(const std::string& path, const Part& part)
{
    // Rounds the window's size as 4-byte floats up to whole MB by adding 2^20 - 1 before the
    // shift. For example, 1920 × 1080 in 4 channels is 33,177,600 bytes, which reads as 32 MB.
    return "No memory to read '" + path + "': decoding its data window of " + std::to_string(part.data.width())
           + " x " + std::to_string(part.data.height()) + " pixels in " + std::to_string(part.channels.size())
           + " channels ("
           + std::to_string(plus(times(times(std::uint64_t(part.data.width()), std::uint64_t(part.data.height())),
                                       std::uint64_t(part.channels.size()) * 4),
                                 (1 << 20) - 1)
                            >> 20)
           + " MB as floats) asked for more memory than the process has left";
}

// The file's view that `view` (a name and an abbreviation) names; the
// default view when none does; empty for a file without views.
struct Chosen
{
    // Starts as the frame, read as a part index. choose replaces it only when a view has a part of
    // its own.
    int part = 0;
    std::string view;
    // Whether the view's channels are named as its (a view of a single
    // part), not the default view's; a view of a part of its own has them
    // unprefixed.
    bool prefixed = false;
};

// A case-insensitive match against any non-empty name in `view`.
bool names(const std::string& fileView, const QStringList& view)
{
    for (const QString& name : view) {
        if (!name.isEmpty() && OIIO::Strutil::iequals(fileView, name.toStdString()))
            return true;
    }
    return false;
}

// A picture is RGB or a luminance channel, named without any prefix.
bool hasPicture(const Part& part)
{
    return (part.channel("R") && part.channel("G") && part.channel("B")) || part.channel("Y");
}

// The views of a multi-view file, its default view first: those its
// multiView attribute names, else those of its parts, the first part's
// first. None for other files.
std::vector<std::string> viewsOf(const std::vector<Part>& parts)
{
    // parseHeaders never reports Parsed without at least one part, so front() is safe to call.
    std::vector<std::string> views = parts.front().multiView;
    if (!views.empty())
        return views;
    for (const Part& part : parts) {
        if (!part.view.empty() && std::find(views.begin(), views.end(), part.view) == views.end())
            views.push_back(part.view);
    }
    // Moves the first part's view to the front and keeps the others in order. If the first part
    // has no view, nothing moves.
    std::stable_partition(views.begin(), views.end(), [&](const std::string& v) { return v == parts.front().view; });
    return views;
}

Chosen choose(const std::vector<Part>& parts, int frame, const QStringList& view)
{
    Chosen chosen;
    // A file without views reads the part numbered by the frame.
    chosen.part = frame;
    const std::vector<std::string> views = viewsOf(parts);
    const bool viewParts = std::any_of(parts.begin(), parts.end(), [](const Part& part) { return !part.view.empty(); });
    if (views.empty())
        return chosen;
    // When no name in `view` matches, the default view, which comes first, is read.
    chosen.view = views.front();
    for (const std::string& fileView : views) {
        if (names(fileView, view)) {
            chosen.view = fileView;
            break;
        }
    }
    // In a single-part multi-view file only views other than the default have prefixed channel
    // names.
    if (!viewParts) {
        chosen.prefixed = chosen.view != views.front();
        return chosen;
    }
    // The first part of the chosen view that has a picture. If no such part exists, the part stays
    // the frame.
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (parts[p].view == chosen.view && hasPicture(parts[p])) {
            chosen.part = int(p);
            return chosen;
        }
    }
    return chosen;
}

// The header with the channels of the view `chosen` under their own
// names ("right.R" as "R"), and the channels of the other views hidden,
// so that the picture's channels are chosen by name as in any still.
OIIO::ImageSpec atView(const OIIO::ImageSpec& header, const Chosen& chosen)
{
    OIIO::ImageSpec viewed = header;
    if (!chosen.prefixed)
        return viewed;
    const std::string prefix = chosen.view + ".";
    for (std::string& name : viewed.channelnames) {
        // For example, at view "right", "right.R" becomes "R". The default view's "R" becomes
        // ".R", so it no longer matches a picture channel. Names with other dots, such as
        // "left.R", stay as they are.
        if (OIIO::Strutil::starts_with(name, prefix) && name.find('.', prefix.size()) == std::string::npos)
            name.erase(0, prefix.size());
        else if (name.find('.') == std::string::npos)
            name.insert(0, ".");
    }
    return viewed;
}

bool lumaChroma(const Part& part, const std::string& prefix)
{
    return part.channel(prefix + "Y") && part.channel(prefix + "RY") && part.channel(prefix + "BY");
}

std::string prefixOf(const Chosen& chosen)
{
    return chosen.prefixed ? chosen.view + "." : std::string();
}

// Reads and checks the file and chooses the picture to read; false, with
// the reason in `why`, for a file that is not to be read as a picture.
bool openPicture(const StillFile& still, int frame, const QStringList& view, bool eachChunk, ExrFile& file,
                 Chosen& chosen, std::string& why)
{
    // Every refusal here, deep data or a cube map, comes before choose, so openChosen never sees
    // such a file.
    if (!file.open(still, eachChunk, why))
        return false;
    if (file.deep()) {
        why = "it holds deep data (several samples a pixel), which this reader does not flatten";
        return false;
    }
    const std::vector<Part>& parts = file.parts();
    if (parts.front().envmap == CubeEnvironment) {
        why = "it is an environment map of six cube faces, not one picture";
        return false;
    }
    chosen = choose(parts, frame, view);
    // choose keeps the frame as the part when no view part is chosen, so a frame past the last
    // part is refused here, without a reason.
    if (chosen.part < 0 || std::size_t(chosen.part) >= parts.size())
        return false;
    return true;
}

// OpenEXR's reading of a still's open file.
class StillStream : public Imf::IStream
{
public:
    // The stream takes the file's path as its name. m_at is the offset of the next read.
    explicit StillStream(const StillFile& file) : IStream(file.path().c_str()), m_file(file) {}

    bool read(char bytes[], int count) override
    {
        // A short read throws, as OpenEXR expects of its streams. The result tells whether bytes
        // remain after this read.
        if (count < 0 || !m_file.read(m_at, bytes, std::size_t(count)))
            throw IEX_NAMESPACE::InputExc("Early end of file: cannot read " + std::to_string(count) + " bytes at "
                                          + std::to_string(m_at) + " of '" + m_file.path() + "'");
        m_at += std::uint64_t(count);
        return m_at < m_file.size();
    }
    uint64_t tellg() override { return m_at; }
    void seekg(uint64_t at) override { m_at = at; }

private:
    const StillFile& m_file;
    std::uint64_t m_at = 0;
};

// A luminance-chroma picture, as OpenEXR's RGBA interface converts it to
// RGB (and A), into the display window.
bool readLumaChroma(const StillFile& still, const Chosen& chosen, const Place& place, std::string& why)
{
    try {
        StillStream stream(still);
        // The view's name is the channel prefix when the view is prefixed. The last argument asks
        // for no worker threads.
        Imf::RgbaInputFile file(stream, chosen.prefixed ? chosen.view : std::string(), 0);
        const Imath::Box2i data = file.dataWindow();
        const Imath::Box2i display = file.displayWindow();
        // The buffer covers the display window, with 4 channels when the file has alpha and 3
        // otherwise.
        const FrameLayout stored{display.max.x - display.min.x + 1, display.max.y - display.min.y + 1,
                                 file.channels() & Imf::WRITE_A ? 4 : 3, Dururev::FrameImage::Half};
        FrameLayout asked = stored;
        void* buffer = place(asked);
        if (!buffer || !stored.canBeReadAs(asked))
            return false;
        const std::size_t width = std::size_t(data.max.x - data.min.x + 1);
        std::vector<Imf::Rgba> pixels(width * std::size_t(data.max.y - data.min.y + 1));
        // ComputeBasePointer makes pixel (data.min.x, data.min.y) land at index 0 of `pixels`,
        // with rows `width` pixels apart.
        file.setFrameBuffer(Imf::ComputeBasePointer(pixels.data(), data), 1, width);
        file.readPixels(data.min.y, data.max.y);
        const OIIO::TypeDesc type = typeOf(asked.channelType);
        const std::size_t pixel = std::size_t(asked.channels) * type.size();
        auto* out = static_cast<unsigned char*>(buffer);
        // Zeroed so that display pixels outside the data window stay zero.
        std::memset(out, 0, asked.bytes());
        // The copy covers only the overlap of the two windows. With no overlap the loop never runs
        // and the buffer stays zero.
        const int left = std::max(data.min.x, display.min.x), right = std::min(data.max.x, display.max.x);
        for (int y = std::max(data.min.y, display.min.y); y <= std::min(data.max.y, display.max.y) && left <= right;
             ++y) {
            const Imf::Rgba* from = &pixels[std::size_t(y - data.min.y) * width + std::size_t(left - data.min.x)];
            unsigned char* to = out + (std::size_t(y - display.min.y) * std::size_t(asked.width)
                                       + std::size_t(left - display.min.x)) * pixel;
            // Each row converts the first `asked.channels` halves of each Rgba, stepping
            // sizeof(Imf::Rgba) bytes per pixel.
            if (!OIIO::convert_image(asked.channels, right - left + 1, 1, 1, from, OIIO::TypeDesc::HALF,
                                     sizeof(Imf::Rgba), OIIO::AutoStride, OIIO::AutoStride, to, type,
                                     OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride))
                return false;
        }
        return true;
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& error) {
        why = error.what();
        return false;
    }
}

// OpenImageIO's reader of the part `chosen` of a file that passed its
// checks, with the part's header and picture; null, with the reason in
// `why`, when it cannot read them.
std::unique_ptr<OIIO::ImageInput> openChosen(const StillFile& still, const Chosen& chosen, OIIO::ImageSpec& header,
                                             StillPicture& picture, std::string& why)
{
    std::unique_ptr<OIIO::ImageInput> input = openStill(still, why);
    if (!input)
        return nullptr;
    if (!input->seek_subimage(chosen.part, 0, header)) {
        why = input->geterror();
        return nullptr;
    }
    // The header is read at the view, so the picture's channels are found by their plain names.
    if (!stillPictureOf(still, atView(header, chosen), input->format_name(), picture, why))
        return nullptr;
    return input;
}

// The picture `chosen` of a file that passed its checks, into the buffer
// `place` gives.
bool readPicture(const StillFile& still, const ExrFile& file, const Chosen& chosen, const Place& place,
                 std::string& why)
{
    const Part& part = file.parts()[std::size_t(chosen.part)];
    if (lumaChroma(part, prefixOf(chosen))) {
        // OpenEXR's RGBA interface is given the whole file, so luminance-chroma is read only from
        // single-part files.
        if (file.parts().size() > 1) {
            why = "its luminance-chroma picture is in a part of a multi-part file, which OpenEXR's RGBA interface "
                  "does not read";
            return false;
        }
        return readLumaChroma(still, chosen, place, why);
    }
    OIIO::ImageSpec header;
    StillPicture picture;
    const std::unique_ptr<OIIO::ImageInput> input = openChosen(still, chosen, header, picture, why);
    if (!input)
        return false;
    const FrameLayout stored{picture.width, picture.height, int(picture.channels.size()),
                             channelTypeOf(header.format)};
    // An empty picture is refused without a reason.
    if (stored.bytes() == 0)
        return false;
    FrameLayout asked = stored;
    void* buffer = place(asked);
    if (!buffer || !stored.canBeReadAs(asked))
        return false;
    return decodePicture(still, *input, chosen.part, header, picture, asked.channels, typeOf(asked.channelType),
                         buffer, why);
}

} // namespace

// True when the file begins with the four bytes of Magic.
bool isExrFile(const StillFile& file)
{
    return file.startsWith(Magic, sizeof Magic);
}

bool readExrHeader(const StillFile& still, FileHeader& header, std::string& why)
{
    ExrFile file;
    Chosen chosen;
    // Frame 0 with no names gives the default view. Only the tables' room is checked here, not
    // each chunk.
    if (!openPicture(still, 0, QStringList(), false, file, chosen, why))
        return false;
    const Part& part = file.parts()[std::size_t(chosen.part)];
    FileHeader found;
    std::unique_ptr<OIIO::ImageInput> input;
    if (lumaChroma(part, prefixOf(chosen))) {
        // OpenImageIO may refuse such a file, so its reason is dropped. The size comes from the
        // display window, and the frame rate only when OpenImageIO opens the file.
        std::string unread; // the RGBA interface reads what OpenImageIO may not
        input = openStill(still, unread);
        found.width = int(part.display.width());
        found.height = int(part.display.height());
    } else {
        OIIO::ImageSpec format;
        StillPicture picture;
        input = openChosen(still, chosen, format, picture, why);
        if (!input)
            return false;
        found.width = picture.width;
        found.height = picture.height;
        found.pixelAspect = picture.pixelAspect;
    }
    if (input)
        found.frameRate = recordedFrameRate(input->spec());
    // Lists the file's views, the default first, for a caller to choose from.
    for (const std::string& view : viewsOf(file.parts()))
        found.views.append(QString::fromStdString(view));
    header = found;
    return true;
}

bool readExrInto(const StillFile& still, int frame, const QStringList& view, const Place& place, std::string& why)
{
    ExrFile file;
    Chosen chosen;
    // Every chunk is checked before decoding, so a damaged chunk is refused before memory is given
    // to it.
    if (!openPicture(still, frame, view, true, file, chosen, why))
        return false;
    const Part& part = file.parts()[std::size_t(chosen.part)];
    try {
        return readPicture(still, file, chosen, place, why);
    } catch (const std::bad_alloc&) {
        // Memory that runs out becomes OutOfMemory, which names the file and its data window.
        throw Dururev::OutOfMemory(noMemoryToRead(still.path(), part));
    }
}

} // namespace ImageKit
