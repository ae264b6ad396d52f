#pragma once

#include <Dururev/FrameImage.h>

#include <OpenImageIO/imageio.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace ImageKit {

// The integer that the first sizeof(T) bytes of a file's header spell,
// least or most significant byte first.
template <typename T>
T littleEndian(const unsigned char* bytes)
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value |= Unsigned(Unsigned(bytes[i]) << (8 * i));
    return T(value);
}
template <typename T>
T bigEndian(const unsigned char* bytes)
{
    using Unsigned = std::make_unsigned_t<T>;
    Unsigned value = 0;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        value = Unsigned(value << 8 | bytes[i]);
    return T(value);
}

// a times b, a plus b, or the most a std::uint64_t holds when that is
// more: a claim that large is refused all the same.
inline std::uint64_t times(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t product;
    return __builtin_mul_overflow(a, b, &product) ? UINT64_MAX : product;
}
inline std::uint64_t plus(std::uint64_t a, std::uint64_t b)
{
    std::uint64_t sum;
    return __builtin_add_overflow(a, b, &sum) ? UINT64_MAX : sum;
}

// A frame's channel type in OpenImageIO's terms, and the frame's channel
// type that holds OpenImageIO's.
OIIO::TypeDesc typeOf(Dururev::FrameImage::ChannelType type);
Dururev::FrameImage::ChannelType channelTypeOf(OIIO::TypeDesc type);

// The frame rate a still's header records; 0 when it records none.
float recordedFrameRate(const OIIO::ImageSpec& header);

} // namespace ImageKit
