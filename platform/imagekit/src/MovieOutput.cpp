// Movies written with FFmpeg's libraries: MPEG-4 video in a QuickTime
// file, encoded on the calling thread, converted from RGB with the BT.601
// matrix it is tagged with, and read back once written to prove it whole.
#include "Movies.h"

#include "MovieLog.h"
#include "MovieOwned.h"

#include <cstring>
#include <memory>
#include <new>
#include <string>

namespace ImageKit {

namespace {

using Dururev::FrameImage;

// Encodes MPEG-4 video into a QuickTime file, on the calling thread.
class MovieOutput : public MovieEncoder
{
public:
    ~MovieOutput() override { closeFile(); }

    bool open(const std::string& path, int width, int height, double frameRate, QString& refusal)
    {
        takeLog();
        m_path = path;
        m_width = width;
        m_height = height;
        const AVRational rate = av_d2q(frameRate, 65535);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (rate.num <= 0 || rate.den <= 0 || !encoder
            || avformat_alloc_output_context2(&m_format, nullptr, "mov", path.c_str()) < 0)
            return false;
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec.reset(avcodec_alloc_context3(encoder));
        m_packet.reset(av_packet_alloc());
        m_picture.reset(av_frame_alloc());
        if (!m_stream || !m_codec || !m_packet || !m_picture)
            return false;
        m_codec->width = width;
        m_codec->height = height;
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->time_base = av_inv_q(rate);
        m_codec->framerate = rate;
        m_codec->thread_count = 1;
        // Tagged as it is converted below, so that readers agree.
        m_codec->colorspace = AVCOL_SPC_SMPTE170M;
        m_codec->color_range = AVCOL_RANGE_MPEG;
        m_codec->flags |= AV_CODEC_FLAG_QSCALE;
        m_codec->global_quality = FF_QP2LAMBDA * 2;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        callLog().reason.clear();
        if (avcodec_open2(m_codec.get(), encoder, nullptr) < 0) {
            refusal = QString::fromStdString(callLog().reason);
            return false;
        }
        m_picture->format = m_codec->pix_fmt;
        m_picture->width = width;
        m_picture->height = height;
        m_rgb.reset(av_frame_alloc());
        if (!m_rgb)
            return false;
        m_rgb->format = AV_PIX_FMT_RGB24;
        m_rgb->width = width;
        m_rgb->height = height;
        // Colour at half resolution is each block's average: a filter that
        // reaches further carries colours across edges.
        m_scale.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!m_scale || av_frame_get_buffer(m_picture.get(), 0) < 0 || av_frame_get_buffer(m_rgb.get(), 0) < 0
            || avcodec_parameters_from_context(m_stream->codecpar, m_codec.get()) < 0)
            return false;
        m_stream->time_base = m_codec->time_base;
        if (avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE) < 0)
            return false;
        return avformat_write_header(m_format, nullptr) >= 0;
    }

    bool write(const FrameImage& frame) override
    {
        if (av_frame_make_writable(m_picture.get()) < 0)
            return false;
        // The converter reads whole blocks past the end of a row: from rows
        // of FFmpeg's padding, which repeats the row's last pixel, so that
        // the colour of an odd width's last column is its own and the
        // movie does not depend on what the padding held before.
        const std::size_t row = std::size_t(frame.width) * 3;
        const std::size_t padded = std::size_t(m_rgb->linesize[0]);
        for (int y = 0; y < frame.height; ++y) {
            unsigned char* to = m_rgb->data[0] + std::ptrdiff_t(y) * m_rgb->linesize[0];
            std::memcpy(to, frame.pixels.data() + y * row, row);
            for (std::size_t x = row; x + 3 <= padded; x += 3)
                std::memcpy(to + x, to + row - 3, 3);
            std::memset(to + padded - padded % 3, 0, padded % 3);
        }
        if (sws_scale(m_scale.get(), m_rgb->data, m_rgb->linesize, 0, frame.height, m_picture->data,
                      m_picture->linesize)
            != frame.height)
            return false;
        m_picture->pts = m_frames;
        if (!encode(m_picture.get()))
            return false;
        ++m_frames;
        return true;
    }

    bool finish() override
    {
        bool whole = encode(nullptr) && av_write_trailer(m_format) >= 0;
        whole = closeFile() && whole;
        FileHeader header;
        return whole && readMovieHeader(m_path, header) && header.frames == m_frames && header.width == m_width
               && header.height == m_height;
    }

private:
    // Encodes a frame (null: the frames the encoder holds) and writes what
    // comes out.
    bool encode(AVFrame* frame)
    {
        if (avcodec_send_frame(m_codec.get(), frame) < 0)
            return false;
        for (;;) {
            const int received = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (received < 0)
                return false;
            // Each frame lasts a frame: the muxer's edit list ends with the
            // last one's end.
            m_packet->duration = 1;
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (av_interleaved_write_frame(m_format, m_packet.get()) < 0)
                return false;
        }
    }

    bool closeFile()
    {
        if (!m_format)
            return false;
        const bool closed = !m_format->pb || avio_closep(&m_format->pb) >= 0;
        avformat_free_context(m_format);
        m_format = nullptr;
        return closed;
    }

    std::string m_path;
    int m_width = 0;
    int m_height = 0;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    Owned<AVCodecContext> m_codec;
    Owned<AVPacket> m_packet;
    Owned<AVFrame> m_picture;
    Owned<AVFrame> m_rgb;
    Owned<SwsContext> m_scale;
    std::int64_t m_frames = 0;
};

} // namespace

std::unique_ptr<MovieEncoder> openMovieFile(const std::string& path, int width, int height, double frameRate,
                                            QString& refusal)
{
    try {
        callLog();
        auto movie = std::make_unique<MovieOutput>();
        if (!movie->open(path, width, height, frameRate, refusal))
            return nullptr;
        return movie;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

} // namespace ImageKit
