/*
 * Converts decoded FFmpeg pictures to packed RGB through libswscale, splitting each picture into
 * horizontal bands that each have their own converter and run on their own thread. `prepare`
 * builds the converters and a padded scratch frame, keyed by a `Kind` of size, formats, colour
 * space, range and thread count, and reuses them until that key changes. `convert` wraps the
 * caller's buffer in a frame that owns nothing and runs band 0 on the calling thread and the
 * others on helper threads. Each band's `convertRows` writes most of its rows straight into that
 * buffer and sends its last rows through the scratch frame, so bytes written past a row's end
 * never reach another band or run past the buffer.
 */
#include "MovieColour.h"

#include "MovieLog.h"

extern "C" {
#include <libavutil/pixdesc.h>
}

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <thread>

namespace ImageKit {

// An unknown format gives AV_PIX_FMT_NONE. Any component deeper than 8 bits selects a 16-bit
// format, and palette formats are given no alpha even when flagged with it.
AVPixelFormat rgbFormatOf(const AVFrame& picture)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    if (!format)
        return AV_PIX_FMT_NONE;
    bool deep = false;
    for (int c = 0; c < format->nb_components; ++c)
        deep = deep || format->comp[c].depth > 8;
    const bool alpha = (format->flags & AV_PIX_FMT_FLAG_ALPHA) && !(format->flags & AV_PIX_FMT_FLAG_PAL);
    if (deep)
        return alpha ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGB48;
    return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
}

bool RgbConverter::convert(const AVFrame& picture, AVPixelFormat format, int threads, unsigned char* rgb)
{
    if (!prepare(picture, format, std::max(threads, 1)))
        return false;
    // The rows go straight into `rgb`, which holds them packed and no more:
    // FFmpeg's frame over it owns nothing.
    const Owned<AVFrame> target(av_frame_alloc());
    // The no-op free callback stops FFmpeg from ever freeing `rgb`, which must hold height ×
    // rowBytes() bytes.
    if (target)
        target->buf[0] = av_buffer_create(rgb, std::size_t(picture.height) * rowBytes(),
                                          [](void*, std::uint8_t*) {}, nullptr, 0);
    if (!target || !target->buf[0]) {
        starve();
        return false;
    }
    target->format = format;
    target->width = picture.width;
    target->height = picture.height;
    target->data[0] = rgb;
    target->linesize[0] = int(rowBytes());
    const int bands = int(m_bands.size());
    // This is a vector of char rather than bool because vector<bool> packs bits, and bands written
    // from different threads would then share bytes.
    std::vector<char> done(std::size_t(bands), 0);
    const auto convertBand = [&](int band) {
        done[std::size_t(band)] = convertRows(picture, band, *target) ? 1 : 0;
    };
    std::vector<std::thread> helpers;
    // Thread creation that throws (std::system_error is a std::exception) runs that band inline,
    // so every band is still converted.
    for (int band = 1; band < bands; ++band) {
        try {
            helpers.emplace_back(convertBand, band);
        } catch (const std::exception&) {
            convertBand(band); // no thread to be had: on this one
        }
    }
    convertBand(0);
    // Every helper is joined before `done` is read and before `target` is destroyed, since the
    // helpers use both by reference.
    for (std::thread& helper : helpers)
        helper.join();
    return std::all_of(done.begin(), done.end(), [](char whole) { return whole != 0; });
}

// YUVJ formats are full range by definition whatever their tag says, and every other format goes
// by color_range.
bool RgbConverter::isFullRange(const AVFrame& picture)
{
    switch (picture.format) {
    case AV_PIX_FMT_YUVJ420P:
    case AV_PIX_FMT_YUVJ422P:
    case AV_PIX_FMT_YUVJ444P:
    case AV_PIX_FMT_YUVJ440P:
    case AV_PIX_FMT_YUVJ411P:
        return true;
    default:
        return picture.color_range == AVCOL_RANGE_JPEG;
    }
}

bool RgbConverter::prepare(const AVFrame& picture, AVPixelFormat format, int threads)
{
    const Kind kind{picture.width, picture.height, picture.format, format, picture.colorspace,
                    isFullRange(picture), threads};
    if (!m_bands.empty() && kind == m_kind && m_rgb)
        return true;
    // The bands are cleared first, so a failure below leaves none and the next call builds
    // everything again.
    m_bands.clear(); // until all are made
    m_rgb.reset(av_frame_alloc());
    if (!m_rgb) {
        starve();
        return false;
    }
    // The rows the converter writes whole blocks past the end of, in rows
    // of FFmpeg's padding, to be copied.
    m_rgb->format = format;
    m_rgb->width = picture.width;
    m_rgb->height = picture.height;
    const int got = av_frame_get_buffer(m_rgb.get(), 0);
    if (got < 0) {
        if (isMemory(got))
            starve();
        return false;
    }
    std::vector<Band> bands;
    for (int band = 0; band < threads; ++band) {
        // Each band gets its own context, so threads never share one.
        Owned<SwsContext> scale(sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format),
                                               picture.width, picture.height, format, SWS_BICUBIC, nullptr,
                                               nullptr, nullptr));
        if (!scale)
            return false;
        int* inverse = nullptr;
        int* table = nullptr;
        int sourceRange = 0, rgbRange = 0, brightness = 0, contrast = 0, saturation = 0;
        // The context's own table, output range and picture settings are kept, while the input
        // coefficients and range are replaced with the picture's tags.
        if (sws_getColorspaceDetails(scale.get(), &inverse, &sourceRange, &table, &rgbRange, &brightness,
                                     &contrast, &saturation)
            >= 0)
            sws_setColorspaceDetails(scale.get(), sws_getCoefficients(picture.colorspace), kind.fullRange ? 1 : 0,
                                     table, rgbRange, brightness, contrast, saturation);
        bands.push_back(Band{std::move(scale), 0, 0});
    }
    // Bands start on rows the converter can start an output slice on.
    const int align = std::max(1, int(sws_receive_slice_alignment(bands.front().scale.get())));
    m_align = align;
    // For example, height 100, 8 threads and alignment 16 give rows 13 and step 16, so bands start
    // at 0, 16 … 96, with the last one 4 rows long. The band that would start at 112 is clamped to
    // 100 with 0 rows and is then erased, so m_bands can be shorter than `threads`.
    const int rows = (picture.height + threads - 1) / threads;
    const int step = std::max(align, (rows + align - 1) / align * align);
    int first = 0;
    for (Band& band : bands) {
        band.first = std::min(first, picture.height);
        band.rows = std::min(step, picture.height - band.first);
        first += step;
    }
    bands.erase(std::remove_if(bands.begin(), bands.end(), [](const Band& band) { return band.rows <= 0; }),
                bands.end());
    m_bands = std::move(bands);
    m_kind = kind;
    return true;
}

std::size_t RgbConverter::rowBytes() const
{
    // Rows are packed with no padding, so width 1920 in RGB48 gives 1920 × 6 = 11520 bytes.
    return std::size_t(m_kind.width)
           * std::size_t(av_get_padded_bits_per_pixel(av_pix_fmt_desc_get(m_kind.to)) / 8);
}

bool RgbConverter::convertRows(const AVFrame& picture, int index, AVFrame& target)
{
    Band& band = m_bands[std::size_t(index)];
    SwsContext* scale = band.scale.get();
    const auto convertInto = [&](AVFrame& into, int first, int rows) {
        // Each receive sends the whole picture as a single slice and takes back only rows [first,
        // first + rows). sws_frame_end runs even when a step fails.
        const bool converted = sws_frame_start(scale, &into, &picture) >= 0
                               && sws_send_slice(scale, 0, unsigned(picture.height)) >= 0
                               && sws_receive_slice(scale, unsigned(first), unsigned(rows)) >= 0;
        sws_frame_end(scale);
        return converted;
    };
    // The band's rows but its last ones straight into `target`: what the
    // converter writes past a row's end there lands on rows it writes next.
    // Its last rows, whose overflow would reach the next band's (or past
    // the picture), go through the padded rows and are copied.
    const std::size_t row = rowBytes();
    // `overflown` is the number of rows needed to absorb PastRowEnd bytes: 1 for a 11520-byte row,
    // and (256 + 59) / 60 = 5 for a 60-byte row. `straight` is rounded down to the alignment so
    // that the second receive also starts on an aligned row.
    const int overflown = int((PastRowEnd + row - 1) / row);
    const int straight = std::max(0, (band.rows - overflown) / m_align * m_align);
    if (straight > 0 && !convertInto(target, band.first, straight))
        return false;
    // The scratch frame has the full picture size, so its row indices match the target's.
    if (!convertInto(*m_rgb, band.first + straight, band.rows - straight))
        return false;
    // Only the packed row bytes are copied, which drops the scratch frame's line padding.
    for (int y = band.first + straight; y < band.first + band.rows; ++y)
        std::memcpy(target.data[0] + std::size_t(y) * row, m_rgb->data[0] + std::ptrdiff_t(y) * m_rgb->linesize[0],
                    row);
    return true;
}

} // namespace ImageKit
