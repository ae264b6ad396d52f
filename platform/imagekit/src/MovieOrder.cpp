#include "MovieOrder.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <numeric>
#include <optional>

namespace ImageKit {

namespace {

// FFmpeg's own bound: a packet that small, after a packed one, is a
// placeholder whatever it holds.
constexpr int LargestPlaceholder = 19;

constexpr int VopStart = 0xB6;
constexpr int BKind = 2; // of vop_coding_type: 0 I, 1 P, 2 B, 3 S
// The start codes of video object layer headers.
constexpr int FirstVolStart = 0x20;
constexpr int LastVolStart = 0x2F;

// The bits of a header, read from the top; reading past its end marks it
// overrun and reads zeros.
class HeaderBits
{
public:
    HeaderBits(const std::uint8_t* data, const std::uint8_t* end)
        : m_data(data), m_size(std::size_t(end - data) * 8)
    {
    }

    std::uint32_t read(int count)
    {
        std::uint32_t value = 0;
        for (int b = 0; b < count; ++b) {
            if (m_at >= m_size) {
                m_overrun = true;
                return 0;
            }
            value = value << 1 | std::uint32_t(m_data[m_at / 8] >> (7 - m_at % 8) & 1);
            ++m_at;
        }
        return value;
    }
    bool overrun() const { return m_overrun; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_at = 0;
    bool m_overrun = false;
};

// The width of the time increment of the pictures of the video object layer
// whose header (after its start code) runs from `data` to `end`; 0 where
// its layout is not one read here.
int incrementBitsOf(const std::uint8_t* data, const std::uint8_t* end)
{
    HeaderBits bits(data, end);
    bits.read(1 + 8); // random_accessible_vol, video_object_type_indication
    std::uint32_t version = 1;
    if (bits.read(1)) { // is_object_layer_identifier
        version = bits.read(4);
        bits.read(3);
    }
    constexpr std::uint32_t ExtendedAspect = 15;
    if (bits.read(4) == ExtendedAspect)
        bits.read(16);
    if (bits.read(1)) { // vol_control_parameters
        bits.read(2 + 1); // chroma_format, low_delay
        constexpr int VbvParameterBits = 79;
        if (bits.read(1))
            bits.read(VbvParameterBits);
    }
    constexpr std::uint32_t Grayscale = 3;
    if (bits.read(2) == Grayscale && version != 1)
        bits.read(4); // video_object_layer_shape_extension
    const bool marked = bits.read(1) == 1;
    const std::uint32_t resolution = bits.read(16);
    if (!marked || bits.read(1) != 1 || bits.overrun() || resolution == 0)
        return 0;
    int width = 1;
    while ((resolution - 1) >> width)
        ++width;
    return width;
}

// Whether the picture whose header (after its start code) runs from `data`
// to `end` is coded: its kind, the seconds it adds, its time increment
// `incrementBits` wide, each with the markers that bound it, then the flag;
// nothing where those do not read.
std::optional<bool> codedOf(const std::uint8_t* data, const std::uint8_t* end, int incrementBits)
{
    if (incrementBits <= 0)
        return std::nullopt;
    HeaderBits bits(data, end);
    bits.read(2); // vop_coding_type
    while (bits.read(1)) // modulo_time_base: a 1 for each second
        ;
    const bool marked = bits.read(1) == 1;
    bits.read(incrementBits);
    // FFmpeg guesses the width again where the marker after it is missing.
    if (!marked || bits.read(1) != 1)
        return std::nullopt;
    const bool coded = bits.read(1) == 1;
    if (bits.overrun())
        return std::nullopt;
    return coded;
}

bool isFrame(const AVCodecParserContext& parser)
{
    return parser.picture_structure == AV_PICTURE_STRUCTURE_FRAME
           || parser.picture_structure == AV_PICTURE_STRUCTURE_UNKNOWN;
}

} // namespace

ShownOrder::ShownOrder(const AVCodecParameters& codec)
{
    switch (codec.codec_id) {
    case AV_CODEC_ID_H264:
    case AV_CODEC_ID_HEVC:
        m_rule = Rule::PictureOrderCount;
        break;
    case AV_CODEC_ID_MPEG1VIDEO:
    case AV_CODEC_ID_MPEG2VIDEO:
    case AV_CODEC_ID_MPEG4:
        m_rule = Rule::Anchors;
        break;
    default:
        return;
    }
    if (codec.codec_id == AV_CODEC_ID_MPEG4) {
        // Its pictures are read here; 3ivx's times are laid out otherwise.
        if (codec.codec_tag == MKTAG('3', 'I', 'V', '1'))
            m_rule = Rule::None;
        else if (codec.extradata)
            addVops(codec.extradata, codec.extradata_size);
        return;
    }
    m_parser.reset(av_parser_init(codec.codec_id));
    m_parsed.reset(avcodec_alloc_context3(nullptr));
    if (!m_parser || !m_parsed || avcodec_parameters_to_context(m_parsed.get(), &codec) < 0) {
        m_rule = Rule::None;
        return;
    }
    m_parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
}

void ShownOrder::add(const AVPacket& packet)
{
    if (m_rule == Rule::None || !m_told)
        return;
    if (!m_parser) {
        addVops(packet);
        return;
    }
    std::uint8_t* out = nullptr;
    int outSize = 0;
    m_parser->pict_type = AV_PICTURE_TYPE_NONE;
    m_parser->output_picture_number = INT_MIN;
    m_parser->key_frame = -1;
    av_parser_parse2(m_parser.get(), m_parsed.get(), &out, &outSize, packet.data, packet.size, AV_NOPTS_VALUE,
                     AV_NOPTS_VALUE, -1);
    const bool counted = m_rule != Rule::PictureOrderCount || m_parser->output_picture_number != INT_MIN;
    if (m_parser->pict_type == AV_PICTURE_TYPE_NONE || !counted || !isFrame(*m_parser)) {
        m_told = false;
        return;
    }
    m_pictures.push_back(
        {m_parser->output_picture_number, m_parser->key_frame == 1, m_parser->pict_type == AV_PICTURE_TYPE_B});
}

bool ShownOrder::mayShowNothing(const AVCodecParameters& codec)
{
    return codec.codec_id == AV_CODEC_ID_MPEG4;
}

std::vector<ShownOrder::Vop> ShownOrder::addVops(const std::uint8_t* data, int size)
{
    std::vector<Vop> vops;
    const std::uint8_t* const end = data + size;
    for (const std::uint8_t* at = data; size > 4 && at + 4 < end; ++at) {
        if (at[0] != 0 || at[1] != 0 || at[2] != 1)
            continue;
        if (at[3] >= FirstVolStart && at[3] <= LastVolStart)
            m_incrementBits = incrementBitsOf(at + 4, end);
        else if (at[3] == VopStart)
            vops.push_back({at[4] >> 6, codedOf(at + 4, end, m_incrementBits)});
    }
    return vops;
}

void ShownOrder::addVops(const AVPacket& packet)
{
    const std::vector<Vop> vops = addVops(packet.data, packet.size);
    if (m_packedWaiting) {
        // The decoder shows the B-picture it kept instead of this packet,
        // which DivX makes a placeholder.
        m_packedWaiting = false;
        m_told = packet.size <= LargestPlaceholder;
        m_pictures.push_back({0, false, true});
        return;
    }
    const bool allCoded
        = std::all_of(vops.begin(), vops.end(), [](const Vop& vop) { return vop.coded == true; });
    if (vops.size() == 1 && vops[0].coded == false) {
        // A frame the encoder skipped: the decoder shows nothing for it.
        m_pictures.push_back({0, false, false, false});
        return;
    }
    // Two pictures in a packet: a reference picture and the B-picture
    // shown before it, which the next packet shows.
    m_told = !vops.empty() && vops.size() <= 2 && allCoded && (vops.size() == 1 || vops[1].kind == BKind);
    m_packedWaiting = vops.size() == 2;
    m_pictures.push_back({0, false, !vops.empty() && vops[0].kind == BKind});
}

std::vector<std::int64_t> ShownOrder::places() const
{
    if (!m_told || m_pictures.empty())
        return {};
    return m_rule == Rule::PictureOrderCount ? byOrderCount() : byAnchors();
}

std::vector<std::int64_t> ShownOrder::byOrderCount() const
{
    // A key picture whose count is no later than any of its sequence's
    // starts another (an IDR picture counts from 0 again); a key picture
    // that goes on counting (a recovery point) does not.
    std::vector<std::pair<std::int64_t, std::int64_t>> keys(m_pictures.size()); // sequence, count
    std::int64_t sequence = 0;
    std::int64_t least = m_pictures.front().count;
    for (std::size_t p = 0; p < m_pictures.size(); ++p) {
        const Picture& picture = m_pictures[p];
        if (p > 0 && picture.key && picture.count <= least) {
            ++sequence;
            least = picture.count;
        }
        least = std::min(least, picture.count);
        keys[p] = {sequence, picture.count};
    }
    std::vector<std::size_t> shown(m_pictures.size());
    std::iota(shown.begin(), shown.end(), std::size_t(0));
    std::stable_sort(shown.begin(), shown.end(), [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<std::int64_t> places(m_pictures.size());
    for (std::size_t s = 0; s < shown.size(); ++s) {
        // Two pictures of one count are fields, or a stream this cannot tell.
        if (s > 0 && keys[shown[s]] == keys[shown[s - 1]])
            return {};
        places[shown[s]] = std::int64_t(s);
    }
    return places;
}

std::vector<std::int64_t> ShownOrder::byAnchors() const
{
    std::vector<Kind> kinds;
    kinds.reserve(m_pictures.size());
    for (const Picture& picture : m_pictures)
        kinds.push_back(!picture.shown ? Kind::Nothing : picture.bipredicted ? Kind::Bipredicted : Kind::Anchor);
    return placesByAnchors(kinds);
}

std::vector<std::int64_t> ShownOrder::placesByAnchors(const std::vector<Kind>& kinds)
{
    constexpr std::size_t None = std::size_t(-1);
    std::vector<std::int64_t> places(kinds.size());
    std::int64_t given = 0;
    std::size_t waiting = None;
    for (std::size_t p = 0; p < kinds.size(); ++p) {
        if (kinds[p] == Kind::Nothing) {
            places[p] = NotShown;
            continue;
        }
        if (kinds[p] == Kind::Bipredicted) {
            places[p] = given++;
            continue;
        }
        if (waiting != None)
            places[waiting] = given++;
        waiting = p;
    }
    if (waiting != None)
        places[waiting] = given++;
    return places;
}

} // namespace ImageKit
