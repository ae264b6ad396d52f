// The order a decoder shows MPEG-4 Part 2 pictures in, told from the
// pictures of each packet: B-pictures at once, the others when the next
// that is not one comes, and DivX's packing (a reference picture and a
// B-picture in one packet, shown by the placeholder after it). A layout it
// cannot tell gives nothing, never a guess.
#include "MovieOrder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

using ImageKit::ShownOrder;

// A packet's pictures by kind ("I", "P", "B"; "PB" packed), each a VOP
// start code, its kind in the top bits, and a coded body; "-" is a
// placeholder of 6 bytes.
std::vector<std::uint8_t> packetOf(const std::string& kinds)
{
    if (kinds == "-")
        return {0, 0, 1, 0xB6, 0x50, 0x4F};
    std::vector<std::uint8_t> bytes;
    for (char kind : kinds) {
        const std::uint8_t type = kind == 'I' ? 0 : kind == 'P' ? 1 : 2;
        bytes.insert(bytes.end(), {0, 0, 1, 0xB6, std::uint8_t(type << 6 | 0x10)});
        bytes.insert(bytes.end(), 40, 0x5A);
    }
    return bytes;
}

std::vector<std::int64_t> placesOf(const std::vector<std::string>& packets, AVCodecID codec = AV_CODEC_ID_MPEG4)
{
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = codec;
    std::vector<std::int64_t> places;
    {
        ShownOrder order(*parameters);
        for (const std::string& kinds : packets) {
            std::vector<std::uint8_t> bytes = packetOf(kinds);
            AVPacket* packet = av_packet_alloc();
            packet->data = bytes.data();
            packet->size = int(bytes.size());
            order.add(*packet);
            av_packet_free(&packet);
        }
        places = order.places();
    }
    avcodec_parameters_free(&parameters);
    return places;
}

TEST(ShownOrder, PicturesOfMpeg4AreShownAsTheirKindsSay)
{
    // I0 P2 B1 P4 B3: decoded in that order, shown 0 1 2 3 4.
    EXPECT_EQ(placesOf({"I", "P", "B", "P", "B"}), (std::vector<std::int64_t>{0, 2, 1, 4, 3}));
    EXPECT_EQ(placesOf({"I", "P", "P"}), (std::vector<std::int64_t>{0, 1, 2}));
}

TEST(ShownOrder, PackedBPicturesAreShownByThePlaceholderAfterThem)
{
    // I0, [P2 B1], placeholder (B1), [I4 B3], placeholder (B3), P5.
    EXPECT_EQ(placesOf({"I", "PB", "-", "IB", "-", "P"}), (std::vector<std::int64_t>{0, 2, 1, 4, 3, 5}));
}

TEST(ShownOrder, ALayoutItCannotTellGivesNothing)
{
    // A packed packet not followed by a placeholder, three pictures in one
    // packet, a packet with no picture, two reference pictures packed.
    EXPECT_TRUE(placesOf({"I", "PB", "P"}).empty());
    EXPECT_TRUE(placesOf({"I", "PBB", "-"}).empty());
    EXPECT_TRUE(placesOf({"I", "", "P"}).empty());
    EXPECT_TRUE(placesOf({"I", "PP", "-"}).empty());
    // A codec whose order it does not know.
    EXPECT_TRUE(placesOf({"I", "P"}, AV_CODEC_ID_MJPEG).empty());
}

} // namespace
