#pragma once

// The order a decoder shows a stream's pictures in, told by the pictures
// themselves rather than by the container's times, which may lie: a phone
// that stamps each packet with its decode time, an AVI that gives none,
// DivX's packed B-frames (a reference picture and the B-picture shown
// before it in one packet, a placeholder packet after them), a not-coded
// MPEG-4 picture standing for a frame an encoder skipped (the decoder shows
// nothing for it).

#include "MovieOwned.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace ImageKit {

class ShownOrder
{
public:
    // For a stream of `codec`; a codec it cannot tell the order of tells
    // nothing.
    explicit ShownOrder(const AVCodecParameters& codec);

    // The place of a packet whose picture the decoder does not show.
    static constexpr std::int64_t NotShown = -1;

    // Whether a packet of `codec` may show no picture, which only its
    // pictures tell (MPEG-4 Part 2's not-coded pictures).
    static bool mayShowNothing(const AVCodecParameters& codec);
    // Such packets hold headers and no picture data, never more bytes than
    // this: a stream indexed with none so small shows a picture for each.
    static constexpr int LargestShowingNothing = 64;

    // The stream's next packet, in decode order (those whose pictures a
    // container's edit list discards too).
    void add(const AVPacket& packet);

    // For each packet added, the place of its picture among the pictures
    // the decoder shows, from 0, or NotShown; empty when the pictures do
    // not tell (a codec it does not know, a picture of unknown kind or whose
    // header does not say whether it is coded, fields, packing other than
    // DivX's).
    std::vector<std::int64_t> places() const;

    // The MPEG video codecs' rule, for pictures in decode order: each
    // B-picture is shown as soon as it is decoded, each other picture when
    // the next that is not one is decoded; a picture that shows nothing is
    // NotShown.
    enum class Kind { Anchor, Bipredicted, Nothing };
    static std::vector<std::int64_t> placesByAnchors(const std::vector<Kind>& kinds);

private:
    enum class Rule { None, PictureOrderCount, Anchors };
    // A packet's picture: its order count (H.264, HEVC) and whether it
    // starts a new sequence of counts; or whether it is a B-picture, shown
    // as soon as it is decoded (MPEG-1, MPEG-2, MPEG-4 Part 2).
    struct Picture
    {
        std::int64_t count;
        bool key;
        bool bipredicted;
        bool shown = true;
    };

    std::vector<std::int64_t> byOrderCount() const;
    std::vector<std::int64_t> byAnchors() const;

    // The MPEG-4 Part 2 pictures a packet holds (DivX packs two in one).
    void addVops(const AVPacket& packet);
    // Those of `size` bytes at `data`, of which a video object layer header
    // sets the width of the time increments that follow.
    struct Vop
    {
        int kind;
        std::optional<bool> coded; // nothing where its header does not tell
    };
    std::vector<Vop> addVops(const std::uint8_t* data, int size);

    // The width of an MPEG-4 picture's time increment, from the last video
    // object layer header; 0 until one is read.
    int m_incrementBits = 0;
    Rule m_rule = Rule::None;
    bool m_told = true;
    Owned<AVCodecParserContext> m_parser;
    Owned<AVCodecContext> m_parsed;
    std::vector<Picture> m_pictures;
    bool m_packedWaiting = false; // a B-picture that the next packet shows
};

} // namespace ImageKit
