#pragma once

// A decoded picture as packed RGB, converted with the colour matrix and
// range its stream is tagged with, as ffmpeg converts it, at the depth it
// holds and with its alpha.

#include "MovieOwned.h"

#include <cstddef>
#include <vector>

namespace ImageKit {

// The packed RGB a picture reads as: 16 bits a channel when it holds more
// than 8, with alpha when it has alpha (a palette's is not counted).
AVPixelFormat rgbFormatOf(const AVFrame& picture);

// Converts pictures to packed RGB with the matrix and range they are tagged
// with (BT.601 when tagged with none), as ffmpeg converts them: in
// horizontal bands, a converter each, on threads made for the picture (as
// many as the decoder has), so that conversion keeps up with decoding.
class RgbConverter
{
public:
    // `picture` as rows of `format`, packed, into `rgb`.
    bool convert(const AVFrame& picture, AVPixelFormat format, int threads, unsigned char* rgb);

private:
    struct Band
    {
        Owned<SwsContext> scale;
        int first = 0;
        int rows = 0;
    };

    static bool isFullRange(const AVFrame& picture);

    // Converters for pictures like `picture`, made again when they change.
    bool prepare(const AVFrame& picture, AVPixelFormat format, int threads);

    // The band `index` of `picture` into `target`'s packed rows.
    bool convertRows(const AVFrame& picture, int index, AVFrame& target);

    // Bytes of a packed RGB row.
    std::size_t rowBytes() const;

    // Bytes the converter may write past a row's end, at most (FFmpeg's
    // widest blocks of pixels are far narrower).
    static constexpr std::size_t PastRowEnd = 256;

    struct Kind
    {
        int width = 0;
        int height = 0;
        int from = AV_PIX_FMT_NONE;
        AVPixelFormat to = AV_PIX_FMT_NONE;
        AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
        bool fullRange = false;
        int threads = 0;
        bool operator==(const Kind& other) const
        {
            return width == other.width && height == other.height && from == other.from && to == other.to
                   && colorspace == other.colorspace && fullRange == other.fullRange && threads == other.threads;
        }
    };
    Kind m_kind;
    std::vector<Band> m_bands;
    int m_align = 1; // rows an output slice starts on a multiple of
    Owned<AVFrame> m_rgb;
};

} // namespace ImageKit
