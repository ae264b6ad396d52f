#include "MovieOrder.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <numeric>

namespace ImageKit {

namespace {

// FFmpeg's own bound: a packet that small, after a packed one, is a
// placeholder whatever it holds.
constexpr int LargestPlaceholder = 19;

constexpr int VopStart = 0xB6;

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
    if (codec.codec_id == AV_CODEC_ID_MPEG4)
        return; // its pictures are read here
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

void ShownOrder::addVops(const AVPacket& packet)
{
    std::vector<int> types; // 0 I, 1 P, 2 B, 3 S
    for (int i = 0; i + 4 < packet.size; ++i) {
        const std::uint8_t* at = packet.data + i;
        if (at[0] == 0 && at[1] == 0 && at[2] == 1 && at[3] == VopStart)
            types.push_back(at[4] >> 6);
    }
    if (m_packedWaiting) {
        // The decoder shows the B-picture it kept instead of this packet,
        // which DivX makes a placeholder.
        m_packedWaiting = false;
        m_told = packet.size <= LargestPlaceholder;
        m_pictures.push_back({0, false, true});
        return;
    }
    // Two pictures in a packet: a reference picture and the B-picture
    // shown before it, which the next packet shows.
    m_told = !types.empty() && types.size() <= 2 && (types.size() == 1 || types[1] == 2);
    m_packedWaiting = types.size() == 2;
    m_pictures.push_back({0, false, !types.empty() && types[0] == 2});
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
    // Each B-picture is shown at once; each other picture when the next
    // that is not one is decoded.
    constexpr std::size_t None = std::size_t(-1);
    std::vector<std::int64_t> places(m_pictures.size());
    std::int64_t given = 0;
    std::size_t waiting = None;
    for (std::size_t p = 0; p < m_pictures.size(); ++p) {
        if (m_pictures[p].bipredicted) {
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
