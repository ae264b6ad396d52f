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

// Whether an FFmpeg call succeeded; its failure is the call's reason
// (noteFailure) otherwise.
bool succeeded(int code)
{
    if (code >= 0)
        return true;
    noteFailure(code);
    return false;
}

// Whether FFmpeg made what it was asked for; memory ran out otherwise.
template<typename Made>
bool made(const Made& thing)
{
    if (thing)
        return true;
    starve();
    return false;
}

// Encodes MPEG-4 video into a QuickTime file, on the calling thread. Its
// calls give FFmpeg's reason for a failure, and throw std::bad_alloc when
// memory ran out.
class MovieOutput : public MovieEncoder
{
public:
    ~MovieOutput() override { closeFile(); }

    bool open(const std::string& path, int width, int height, double frameRate, QString& refusal)
    {
        takeLog();
        return logged([&] { return openFile(path, width, height, frameRate); }, refusal,
                      "FFmpeg cannot make the movie, and gives no reason");
    }

    bool write(const FrameImage& frame, QString& refusal) override
    {
        return logged([&] { return writeFrame(frame); }, refusal, "FFmpeg refuses the frame, and gives no reason");
    }

    bool finish(QString& refusal) override
    {
        // The muxer's buffered writes fail only here: the trailer's write
        // gives their error.
        const bool written = logged(
            [&] {
                const bool whole = encode(nullptr) && succeeded(av_write_trailer(m_format));
                return succeeded(closeFile()) && whole;
            },
            refusal, nullptr);
        FileHeader header;
        return written && readMovieHeader(m_path, header) && header.frames == m_frames && header.width == m_width
               && header.height == m_height;
    }

private:
    // Runs a step with this thread's log: false with the reason FFmpeg gave
    // in `refusal`, else `fallback`; memory that ran out is thrown.
    template<typename Step>
    static bool logged(const Step& step, QString& refusal, const char* fallback)
    {
        CallLog& log = callLog();
        log.reason.clear();
        log.starved = false;
        const bool done = step();
        if (log.starved)
            throw std::bad_alloc();
        if (!done)
            refusal = !log.reason.empty() ? QString::fromStdString(log.reason) : QString::fromLatin1(fallback);
        return done;
    }

    bool openFile(const std::string& path, int width, int height, double frameRate)
    {
        m_path = path;
        m_width = width;
        m_height = height;
        const AVRational rate = av_d2q(frameRate, 65535);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (rate.num <= 0 || rate.den <= 0) {
            callLog().reason = "no frame rate of " + std::to_string(frameRate) + " frames a second";
            return false;
        }
        if (!encoder) {
            callLog().reason = "FFmpeg has no MPEG-4 encoder";
            return false;
        }
        if (!succeeded(avformat_alloc_output_context2(&m_format, nullptr, "mov", path.c_str())))
            return false;
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec.reset(avcodec_alloc_context3(encoder));
        m_packet.reset(av_packet_alloc());
        m_picture.reset(av_frame_alloc());
        if (!made(m_stream) || !made(m_codec) || !made(m_packet) || !made(m_picture))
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
        if (!succeeded(avcodec_open2(m_codec.get(), encoder, nullptr)))
            return false;
        m_picture->format = m_codec->pix_fmt;
        m_picture->width = width;
        m_picture->height = height;
        m_rgb.reset(av_frame_alloc());
        if (!made(m_rgb))
            return false;
        m_rgb->format = AV_PIX_FMT_RGB24;
        m_rgb->width = width;
        m_rgb->height = height;
        // Colour at half resolution is each block's average: a filter that
        // reaches further carries colours across edges.
        m_scale.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!made(m_scale) || !succeeded(av_frame_get_buffer(m_picture.get(), 0))
            || !succeeded(av_frame_get_buffer(m_rgb.get(), 0))
            || !succeeded(avcodec_parameters_from_context(m_stream->codecpar, m_codec.get())))
            return false;
        m_stream->time_base = m_codec->time_base;
        return succeeded(avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE))
               && succeeded(avformat_write_header(m_format, nullptr));
    }

    bool writeFrame(const FrameImage& frame)
    {
        if (!succeeded(av_frame_make_writable(m_picture.get())))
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
        const int converted = sws_scale(m_scale.get(), m_rgb->data, m_rgb->linesize, 0, frame.height, m_picture->data,
                                        m_picture->linesize);
        if (converted != frame.height)
            return succeeded(converted < 0 ? converted : AVERROR_BUG);
        m_picture->pts = m_frames;
        if (!encode(m_picture.get()))
            return false;
        ++m_frames;
        return true;
    }

    // Encodes a frame (null: the frames the encoder holds) and writes what
    // comes out.
    bool encode(AVFrame* frame)
    {
        if (!succeeded(avcodec_send_frame(m_codec.get(), frame)))
            return false;
        for (;;) {
            const int received = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (!succeeded(received))
                return false;
            // Each frame lasts a frame: the muxer's edit list ends with the
            // last one's end.
            m_packet->duration = 1;
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (!succeeded(av_interleaved_write_frame(m_format, m_packet.get())))
                return false;
        }
    }

    // FFmpeg's code for the close.
    int closeFile()
    {
        if (!m_format)
            return AVERROR(EINVAL);
        const int closed = m_format->pb ? avio_closep(&m_format->pb) : 0;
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
    // Memory that ran out (std::bad_alloc) goes to the caller, which names
    // the movie.
    auto movie = std::make_unique<MovieOutput>();
    if (!movie->open(path, width, height, frameRate, refusal))
        return nullptr;
    return movie;
}

} // namespace ImageKit
