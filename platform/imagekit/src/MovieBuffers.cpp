#include "MovieBuffers.h"

#include <Bsc/AtFork.h>
#include <Gandalf/BufferPool.h>

extern "C" {
#include <libavutil/imgutils.h>
#include <libavutil/pixdesc.h>
}

#include <cstdint>

namespace ImageKit {

namespace {

using Gandalf::BufferPool;

// Pictures no reference holds any more wait here for the next picture of
// their size, up to the budget: a few 4K pictures of 16 bits a channel.
// Pictures kept one after another (MoviePictures) find the next prepared.
// Planes of 128 KiB and more wait: the heap would map each anew, and unmap
// it once let go. Never destroyed: pictures may be let go until the
// process ends.
BufferPool& pictureMemory()
{
    static BufferPool* const pool =
        new BufferPool(std::size_t(128) << 20, BufferPool::PreparedAhead, std::size_t(128) << 10);
    return *pool;
}

// A forked child has only the forking thread: the lock another thread may
// have held is free again there. Pictures its abandoned decoders hold are
// never given back.
const bool forkSafe = Bsc::onFork([] { pictureMemory().lockForFork(); }, [] { pictureMemory().unlockAfterFork(); },
                                  [] { pictureMemory().unlockAfterForkInChild(); });

// What FFmpeg's own buffers have past each plane: vector code reads a
// little beyond the last row.
constexpr std::size_t Padding = 16 + BufferPool::Alignment - 1;

void giveBack(void* bytes, std::uint8_t* block)
{
    pictureMemory().give(block, reinterpret_cast<std::uintptr_t>(bytes));
}

bool takesOurMemory(const AVCodecContext& codec, const AVFrame& picture)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    return codec.codec_type == AVMEDIA_TYPE_VIDEO && codec.codec && (codec.codec->capabilities & AV_CODEC_CAP_DR1)
           && !codec.hw_frames_ctx && format && !(format->flags & AV_PIX_FMT_FLAG_HWACCEL);
}

// The rows and bytes of each plane, as FFmpeg lays them out for the
// decoder: its picture size rounded up as the decoder needs, and rows
// widened until every plane's rows start on the alignment its vector code
// asks for (no plane's widened alone: some decoders rely on the planes'
// proportions).
bool layOut(AVCodecContext& codec, const AVFrame& picture, int rows[4], std::size_t bytes[4])
{
    int width = picture.width;
    int height = picture.height;
    int rowAlignment[AV_NUM_DATA_POINTERS] = {};
    avcodec_align_dimensions2(&codec, &width, &height, rowAlignment);
    const AVPixelFormat format = AVPixelFormat(picture.format);
    for (bool aligned = false; !aligned; width += width & ~(width - 1)) {
        if (width <= 0 || av_image_fill_linesizes(rows, format, width) < 0)
            return false;
        aligned = true;
        for (int plane = 0; plane < 4; ++plane)
            aligned = aligned && (rowAlignment[plane] <= 0 || rows[plane] % rowAlignment[plane] == 0);
    }
    const std::ptrdiff_t widths[4] = {rows[0], rows[1], rows[2], rows[3]};
    return av_image_fill_plane_sizes(bytes, format, height, widths) >= 0;
}

void unrefPlanes(AVFrame* picture)
{
    for (int plane = 0; plane < AV_NUM_DATA_POINTERS; ++plane) {
        av_buffer_unref(&picture->buf[plane]);
        picture->data[plane] = nullptr;
        picture->linesize[plane] = 0;
    }
}

} // namespace

int takePictureMemory(AVCodecContext* codec, AVFrame* picture, int flags)
{
    (void)forkSafe;
    int rows[4] = {};
    std::size_t bytes[4] = {};
    if (!codec || !takesOurMemory(*codec, *picture) || !layOut(*codec, *picture, rows, bytes))
        return avcodec_default_get_buffer2(codec, picture, flags);
    unrefPlanes(picture);
    for (int plane = 0; plane < 4 && bytes[plane] != 0; ++plane) {
        const std::size_t size = bytes[plane] + Padding;
        auto* block = static_cast<std::uint8_t*>(pictureMemory().take(size));
        picture->buf[plane] = block ? av_buffer_create(block, size, giveBack,
                                                       reinterpret_cast<void*>(std::uintptr_t(size)), 0)
                                    : nullptr;
        if (!picture->buf[plane]) {
            pictureMemory().give(block, size);
            unrefPlanes(picture);
            return AVERROR(ENOMEM);
        }
        picture->data[plane] = block;
        picture->linesize[plane] = rows[plane];
    }
    picture->extended_data = picture->data;
    return 0;
}

void releaseWaitingPictureMemory()
{
    pictureMemory().release();
}

} // namespace ImageKit
