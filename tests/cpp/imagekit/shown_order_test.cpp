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

// The video object layer header of a stream whose pictures' time increments
// are 5 bits wide (30 a second).
const std::vector<std::uint8_t> Layer = {0, 0, 1, 0x20, 0x00, 0x84, 0x40, 0x07, 0xA0};

// A packet's pictures by kind ("I", "P", "B"; "PB" packed; "N" a lone
// not-coded picture), each a VOP start code, its kind in the top bits, its
// time and markers, whether it is coded, and a coded body; "-" is a
// placeholder of 6 bytes (a not-coded picture).
std::vector<std::uint8_t> packetOf(const std::string& kinds)
{
    if (kinds == "-")
        return {0, 0, 1, 0xB6, 0x50, 0x4F};
    std::vector<std::uint8_t> bytes;
    for (char kind : kinds) {
        const std::uint8_t type = kind == 'I' ? 0 : kind == 'B' ? 2 : 1;
        const std::uint8_t coded = kind == 'N' ? 0xC0 : 0xE0;
        bytes.insert(bytes.end(), {0, 0, 1, 0xB6, std::uint8_t(type << 6 | 0x10), coded});
        if (kind != 'N')
            bytes.insert(bytes.end(), 40, 0x5A);
    }
    return bytes;
}

std::vector<std::int64_t> placesOfBytes(std::vector<std::vector<std::uint8_t>> packets,
                                        AVCodecID codec = AV_CODEC_ID_MPEG4)
{
    AVCodecParameters* parameters = avcodec_parameters_alloc();
    parameters->codec_type = AVMEDIA_TYPE_VIDEO;
    parameters->codec_id = codec;
    std::vector<std::int64_t> places;
    {
        ShownOrder order(*parameters);
        for (std::vector<std::uint8_t>& bytes : packets) {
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

// The places of `packets`, the first after `layer`.
std::vector<std::int64_t> placesOf(const std::vector<std::string>& packets, AVCodecID codec = AV_CODEC_ID_MPEG4,
                                   const std::vector<std::uint8_t>& layer = Layer)
{
    std::vector<std::vector<std::uint8_t>> bytes;
    for (const std::string& kinds : packets)
        bytes.push_back(packetOf(kinds));
    if (!bytes.empty())
        bytes.front().insert(bytes.front().begin(), layer.begin(), layer.end());
    return placesOfBytes(bytes, codec);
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

constexpr std::int64_t NotShown = ShownOrder::NotShown;

TEST(ShownOrder, ALoneNotCodedPictureShowsNothing)
{
    // A frame the encoder skipped, among pictures of each kind, packed or not.
    EXPECT_EQ(placesOf({"I", "P", "N", "P"}), (std::vector<std::int64_t>{0, 1, NotShown, 2}));
    EXPECT_EQ(placesOf({"I", "P", "B", "N", "P", "B"}), (std::vector<std::int64_t>{0, 2, 1, NotShown, 4, 3}));
    EXPECT_EQ(placesOf({"I", "PB", "-", "N", "IB", "-", "P"}),
              (std::vector<std::int64_t>{0, 2, 1, NotShown, 4, 3, 5}));
}

TEST(ShownOrder, PicturesWhoseHeadersDoNotTellWhetherTheyAreCodedGiveNothing)
{
    // No layer header before them; one whose marker is missing.
    EXPECT_TRUE(placesOf({"I", "N", "P"}, AV_CODEC_ID_MPEG4, {}).empty());
    EXPECT_TRUE(placesOf({"I", "N", "P"}, AV_CODEC_ID_MPEG4, {0, 0, 1, 0x20, 0x00, 0x84, 0x00, 0x07, 0xA0}).empty());
    // A header cut before its flag; a marker after the increment missing.
    std::vector<std::uint8_t> cut = {0, 0, 1, 0xB6, 0x50};
    std::vector<std::uint8_t> unmarked = {0, 0, 1, 0xB6, 0x50, 0x80, 0x5A, 0x5A};
    EXPECT_TRUE(placesOfBytes({packetOf("I"), cut, packetOf("P")}).empty());
    EXPECT_TRUE(placesOfBytes({packetOf("I"), unmarked, packetOf("P")}).empty());
    // A not-coded picture packed with another.
    EXPECT_TRUE(placesOf({"I", "PN", "-"}).empty());
    EXPECT_TRUE(placesOf({"I", "NB", "-"}).empty());
}

TEST(ShownOrder, HostileBytesGiveAnswersOrNothingAndAreNeverReadPast)
{
    // Start codes of layers and pictures among random bytes, cut anywhere.
    std::uint32_t seed = 7;
    auto next = [&seed]() { return seed = seed * 1664525u + 1013904223u; };
    for (int stream = 0; stream < 200; ++stream) {
        std::vector<std::vector<std::uint8_t>> packets;
        for (int p = 0; p < 6; ++p) {
            std::vector<std::uint8_t> bytes(next() % 24);
            for (std::uint8_t& byte : bytes)
                byte = std::uint8_t(next() >> 24);
            for (std::size_t at = 0; at + 4 <= bytes.size(); at += 1 + next() % 8) {
                const std::uint8_t codes[] = {0x20, 0x2F, 0xB6};
                bytes[at] = 0, bytes[at + 1] = 0, bytes[at + 2] = 1, bytes[at + 3] = codes[next() % 3];
            }
            packets.push_back(std::move(bytes));
        }
        const std::vector<std::int64_t> places = placesOfBytes(packets);
        EXPECT_TRUE(places.empty() || places.size() == packets.size());
    }
}

} // namespace
