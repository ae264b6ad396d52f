#pragma once

// FFmpeg's objects, each owned by one holder that lets it go through
// FFmpeg's own function for it.

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <memory>

namespace ImageKit {

struct Free
{
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

} // namespace ImageKit
