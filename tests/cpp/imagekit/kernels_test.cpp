// The image kit's kernels over frames of every channel type the media
// library hands them: what goes in comes back in its own type, scaled as
// that type holds intensities.
#include <Dururev/ImageKit.h>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <new>
#include <ostream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>
#include <vector>

namespace {

using Dururev::FrameImage;

// One parameter of the suite: a channel type, a channel count and the value that type uses for
// full intensity, by which expected colours are scaled (0.6 of full is 153 for 8-bit, 39321 for
// 16-bit, 0.6 for float).
struct KindCase
{
    std::string name;
    FrameImage::ChannelType type;
    int channels;
    double full; // full intensity in this type

    // gtest finds PrintTo by argument-dependent lookup and prints the case by its name in failure
    // messages instead of dumping its bytes.
    friend void PrintTo(const KindCase& c, std::ostream* out) { *out << c.name; }
};

// Channel c of pixel p of `image`, as a number.
double valueAt(const FrameImage& image, std::size_t p, int c)
{
    // Values are interleaved by channel, so value i is channel c of pixel p, and its byte offset
    // is i times the type's size; channel 1 of pixel 52 of an RGB frame is value 157.
    const std::size_t i = p * std::size_t(image.channels) + std::size_t(c);
    switch (image.channelType) {
    case FrameImage::UInt16: {
        std::uint16_t v;
        // memcpy reads the value out of the byte buffer without relying on its alignment or on
        // casting the pointer.
        std::memcpy(&v, image.pixels.data() + 2 * i, 2);
        return v;
    }
    case FrameImage::Float: {
        float v;
        std::memcpy(&v, image.pixels.data() + 4 * i, 4);
        return v;
    }
    // Every other type is read as one byte per value; the tests call this only on UInt8, UInt16
    // and Float frames.
    default:
        return image.pixels[i];
    }
}

// A frame of `c`'s kind whose values all differ and use the type's whole
// precision (16-bit values that no 8-bit value times 257 gives).
FrameImage patternFrame(const KindCase& c, int width, int height)
{
    FrameImage image;
    image.width = width;
    image.height = height;
    image.channels = c.channels;
    image.channelType = c.type;
    const std::size_t values = std::size_t(width) * std::size_t(height) * std::size_t(c.channels);
    image.pixels.resize(values * FrameImage::bytesOf(c.type));
    for (std::size_t i = 0; i < values; ++i) {
        // Multiplying by the prime 7919 and taking the remainder permutes 0..values-1 whenever
        // values shares no factor with 7919, as with every size here, so each value gets its own
        // fraction strictly between 0 and 1: with 108 values, from 1/109 to 108/109.
        const double fraction = double((i * 7919) % values + 1) / double(values + 1);
        if (c.type == FrameImage::UInt16) {
            // 1/109 scales to 601, which is not a multiple of 257, so a kernel that dropped to 8
            // bits and widened again would change it.
            const std::uint16_t v = std::uint16_t(fraction * 65535.0);
            std::memcpy(image.pixels.data() + 2 * i, &v, 2);
        } else if (c.type == FrameImage::Float) {
            const float v = float(fraction);
            std::memcpy(image.pixels.data() + 4 * i, &v, 4);
        } else {
            // Any other type gets one byte per value within its larger buffer; only the refusal
            // test builds such frames, and it needs just a buffer of the right size.
            image.pixels[i] = static_cast<unsigned char>(fraction * 255.0);
        }
    }
    return image;
}

ImageKit::Pixels pixelsOf(const FrameImage& image)
{
    const Dururev::FrameLayout layout{image.width, image.height, image.channels, image.channelType};
    // Dividing the layout's byte count by the height gives a stride with no row padding, 144 bytes
    // for a 12-wide float RGB frame; the Pixels point into image.pixels, so the frame must outlive
    // them.
    return ImageKit::Pixels{layout, image.pixels.data(), layout.bytes() / std::size_t(image.height)};
}

// A row-major 3x3 identity, under which the kernels' transforms leave every pixel where it is.
const Gan_Matrix33 identity{1, 0, 0, 0, 1, 0, 0, 0, 1};
// Corners run from (2,2) to (6,6), so pixel 4 * 12 + 4 (column 4, row 4 of a 12-wide frame) lies
// inside and pixel 0 lies outside.
const ImageKit::Shape square{{{2, 2}, {6, 2}, {6, 6}, {2, 6}}};

class KernelsOfTheKit : public testing::TestWithParam<KindCase>
{
};

TEST_P(KernelsOfTheKit, GiveBackTheFramesOwnTypeAndValues)
{
    const FrameImage frame = patternFrame(GetParam(), 12, 9);
    ImageKit::Kernels& kernels = Dururev::kernels();

    const FrameImage still = kernels.stabilise(pixelsOf(frame), identity);
    EXPECT_EQ(still.channelType, frame.channelType);
    EXPECT_EQ(still.channels, frame.channels);
    // Comparing the bytes, not rounded values, shows that 16-bit and float values were not passed
    // through 8 bits on the way.
    EXPECT_EQ(still.pixels, frame.pixels) << "the identity moves nothing and loses no bit";
    // A rotation by 0 must be a byte-for-byte no-op as well.
    EXPECT_EQ(kernels.rotateHorizon(pixelsOf(frame), 0.0).pixels, frame.pixels);

    // Rows padded past their pixels are read as the caller lays them out.
    FrameImage padded = frame;
    // The packed row in bytes, e.g. 12 pixels of 16-bit RGB give 72.
    const std::size_t row = frame.pixels.size() / std::size_t(frame.height);
    // Each row gets 16 bytes of 0xAB after it; a kernel that ignored rowBytes would read that
    // filler into later rows, and its result would differ from the packed frame.
    padded.pixels.assign(frame.pixels.size() + std::size_t(frame.height) * 16, 0xAB);
    for (int y = 0; y < frame.height; ++y)
        std::memcpy(padded.pixels.data() + std::size_t(y) * (row + 16), frame.pixels.data() + std::size_t(y) * row,
                    row);
    // Same layout as the packed frame; only the data pointer and the stride differ.
    ImageKit::Pixels paddedPixels = pixelsOf(frame);
    paddedPixels.data = padded.pixels.data();
    paddedPixels.rowBytes = row + 16;
    EXPECT_EQ(kernels.stabilise(paddedPixels, identity).pixels, frame.pixels);
}

TEST_P(KernelsOfTheKit, PaintColoursAtTheTypesFullScale)
{
    const KindCase& c = GetParam();
    const FrameImage frame = patternFrame(c, 12, 9);
    // The colour's components are fractions of full intensity, painted inside the square.
    const FrameImage painted = Dururev::kernels().insertColour(pixelsOf(frame), square, identity, {1.0, 0.0, 0.6});
    ASSERT_EQ(painted.channelType, frame.channelType);
    const std::size_t inside = 4 * 12 + 4;
    // The fourth entry is alpha, at full intensity; for Rgba8 the pixel must read 255, 0, 153,
    // 255.
    const double expected[] = {c.full, 0.0, 0.6 * c.full, c.full};
    for (int channel = 0; channel < c.channels; ++channel) {
        // A single grey channel is expected at full intensity.
        const double want = c.channels == 1 ? c.full : expected[channel];
        // Integer types may be half a step off, which covers rounding such as 0.6 * 65535 = 39321;
        // floats must match to 1e-6.
        EXPECT_NEAR(valueAt(painted, inside, channel), want, c.type == FrameImage::Float ? 1e-6 : 0.5)
            << "channel " << channel;
    }
    EXPECT_EQ(valueAt(painted, 0, 0), valueAt(frame, 0, 0)) << "outside the shape";
}

TEST_P(KernelsOfTheKit, InsertAPictureOfAnotherTypeScaledIntoTheFrames)
{
    const KindCase& c = GetParam();
    const FrameImage frame = patternFrame(c, 12, 9);
    // Every frame kind takes pictures of all three readable types, so conversion is checked both
    // up and down in precision.
    for (const FrameImage::ChannelType pictureType : {FrameImage::UInt8, FrameImage::UInt16, FrameImage::Float}) {
        // Half intensity in the picture's own type.
        FrameImage picture;
        picture.width = picture.height = 12;
        picture.channels = 3;
        picture.channelType = pictureType;
        picture.pixels.resize(12 * 12 * 3 * FrameImage::bytesOf(pictureType));
        for (std::size_t i = 0; i < 12 * 12 * 3; ++i) {
            if (pictureType == FrameImage::UInt16) {
                const std::uint16_t v = 32768;
                std::memcpy(picture.pixels.data() + 2 * i, &v, 2);
            } else if (pictureType == FrameImage::Float) {
                const float v = 0.5f;
                std::memcpy(picture.pixels.data() + 4 * i, &v, 4);
            } else {
                picture.pixels[i] = 128;
            }
        }
        const FrameImage inserted
            = Dururev::kernels().insertPicture(pixelsOf(frame), square, identity, pixelsOf(picture));
        ASSERT_EQ(inserted.channelType, frame.channelType);
        // Half, within what the coarser of the two types holds.
        const double step = c.full / (pictureType == FrameImage::UInt8 || c.type == FrameImage::UInt8 ? 255.0 : 65535.0);
        EXPECT_NEAR(valueAt(inserted, 4 * 12 + 4, 0), 0.5 * c.full, step) << "picture type " << pictureType;
    }
}

// Three channel counts by three types give nine cases; the lambda names each instance after its
// case, so a test reads as e.g. ImageKit/KernelsOfTheKit.PaintColoursAtTheTypesFullScale/Rgb16.
INSTANTIATE_TEST_SUITE_P(
    ImageKit, KernelsOfTheKit,
    testing::Values(KindCase{"Grey8", FrameImage::UInt8, 1, 255.0}, KindCase{"Rgb8", FrameImage::UInt8, 3, 255.0},
                    KindCase{"Rgba8", FrameImage::UInt8, 4, 255.0}, KindCase{"Grey16", FrameImage::UInt16, 1, 65535.0},
                    KindCase{"Rgb16", FrameImage::UInt16, 3, 65535.0},
                    KindCase{"Rgba16", FrameImage::UInt16, 4, 65535.0},
                    KindCase{"GreyFloat", FrameImage::Float, 1, 1.0}, KindCase{"RgbFloat", FrameImage::Float, 3, 1.0},
                    KindCase{"RgbaFloat", FrameImage::Float, 4, 1.0}),
    [](const testing::TestParamInfo<KindCase>& info) { return info.param.name; });

TEST(KernelsOfTheKit, MattesAreOfTheTypeAskedFor)
{
    // The square under the identity, coloured full, half and nothing.
    const ImageKit::Kernels::MatteLayer layer{square, identity, {1.0, 0.5, 0.0}};
    for (const KindCase& c : {KindCase{"", FrameImage::UInt8, 3, 255.0}, KindCase{"", FrameImage::UInt16, 3, 65535.0},
                              KindCase{"", FrameImage::Float, 3, 1.0}}) {
        // The matte is made from nothing at 12 x 9 with three channels, in the type asked for.
        const FrameImage matte = Dururev::kernels().renderMatte(12, 9, 3, c.type, {layer});
        ASSERT_EQ(matte.channelType, c.type);
        // Full intensity must be exact; half is allowed 0.5 off, so 127 or 128 both pass for 8-bit
        // against 127.5.
        EXPECT_EQ(valueAt(matte, 4 * 12 + 4, 0), c.full);
        EXPECT_NEAR(valueAt(matte, 4 * 12 + 4, 1), 0.5 * c.full, 0.5);
        // Where no layer covers, the matte is zero in every type.
        EXPECT_EQ(valueAt(matte, 0, 0), 0.0);
    }
    // Half is not a type renderMatte makes, and it must say so with invalid_argument.
    EXPECT_THROW(Dururev::kernels().renderMatte(12, 9, 1, FrameImage::Half, {layer}), std::invalid_argument);
}

TEST(KernelsOfTheKit, RefuseWhatTheyCannotRead)
{
    // Frames of these types are refused even though their buffers have the right size.
    for (const FrameImage::ChannelType type : {FrameImage::UInt32, FrameImage::Half, FrameImage::Double}) {
        const FrameImage frame = patternFrame(KindCase{"", type, 3, 1.0}, 8, 8);
        EXPECT_THROW(Dururev::kernels().stabilise(pixelsOf(frame), identity), std::invalid_argument) << type;
    }
    // A readable type with two channels is refused as well.
    const FrameImage greyAndAlpha = patternFrame(KindCase{"", FrameImage::UInt16, 2, 65535.0}, 8, 8);
    EXPECT_THROW(Dururev::kernels().stabilise(pixelsOf(greyAndAlpha), identity), std::invalid_argument);
}

// The process's address space now, as the kernel counts it for RLIMIT_AS.
std::size_t mappedBytes()
{
    // Linux reports VmSize in kB; shifting left by 10 turns it into bytes, and a missing line
    // gives 0.
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmSize:", 0) == 0)
            return std::size_t(std::stoull(line.substr(7))) << 10;
    }
    return 0;
}

// Memory that runs out in a kernel is std::bad_alloc, as the C++ library's
// own (OpenCV says it with an error of its own): whoever runs the kernel
// names the work, and Python sees a MemoryError. Each kernel runs in a child
// under an address-space limit that leaves it less than its result needs.
TEST(KernelsOfTheKit, MemoryThatRunsOutIsTheLibrarysOwnOutOfMemory)
{
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "the sanitizer maps more than any limit leaves";
#endif
    const KindCase floats{"float RGB", FrameImage::Float, 3, 1.0};
    // 4000 x 4000 x 3 floats of 4 bytes is 192000000 bytes, far more than the 32 MB each child is
    // left.
    const FrameImage frame = patternFrame(floats, 4000, 4000); // 192 MB
    // The lambdas capture this reference, and each forked child works on its own copy of the
    // parent's memory.
    ImageKit::Kernels& kernels = Dururev::kernels();           // the kit opened before the limit
    const std::pair<const char*, std::function<void()>> runs[] = {
        {"stabilise", [&] { kernels.stabilise(pixelsOf(frame), identity); }},
        {"rotateHorizon", [&] { kernels.rotateHorizon(pixelsOf(frame), 3.0); }},
        {"insertColour", [&] { kernels.insertColour(pixelsOf(frame), square, identity, {1.0, 0.0, 0.0}); }},
        {"fillShape", [&] { kernels.fillShape(pixelsOf(frame), square, identity); }},
        {"renderMatte", [&] { kernels.renderMatte(20000, 20000, 3, FrameImage::Float, {}); }},
    };
    for (const auto& [name, run] : runs) {
        // Each run gets its own child, so the limit and whatever a failed allocation leaves behind
        // end with it, and the parent keeps no limit.
        const pid_t child = fork();
        if (child == 0) {
            // 32u << 20 is 32 MB above what is already mapped.
            const rlim_t limit = rlim_t(mappedBytes() + (32u << 20));
            const rlimit tight{limit, limit};
            if (setrlimit(RLIMIT_AS, &tight) != 0)
                _exit(4);
            try {
                run();
            } catch (const std::bad_alloc& error) {
                // The typeid check accepts only std::bad_alloc itself, not a type derived from it,
                // which exits with 1.
                _exit(typeid(error) == typeid(std::bad_alloc) ? 0 : 1);
            } catch (...) {
                _exit(2);
            }
            // _exit skips atexit handlers and stdio flushing, so the child does not run the
            // parent's test-framework teardown; 3 means the run finished without running out.
            _exit(3);
        }
        int status = -1;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // WTERMSIG is read only to name the signal when the child did not exit normally.
        EXPECT_TRUE(WIFEXITED(status)) << name << ": ended by signal " << WTERMSIG(status);
        EXPECT_EQ(WEXITSTATUS(status), 0) << name << ": 1 another bad_alloc, 2 another exception, 3 no failure";
    }
}

} // namespace
