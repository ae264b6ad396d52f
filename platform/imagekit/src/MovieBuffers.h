#pragma once

// The memory movies' decoders decode pictures into: taken from a pool
// that every decoder shares and given back to it when the last reference to
// a picture goes, so that pictures kept between reads (MoviePictures) and
// those a decoder reuses come from memory already mapped rather than from
// fresh pages for every picture.

#include "MovieOwned.h"

namespace ImageKit {

// FFmpeg's get_buffer2: a picture's planes laid out as FFmpeg's own
// buffers are, each in a buffer of the pool. Decoders that cannot take
// memory of the caller's, and pictures of hardware frames, are given
// FFmpeg's own. AVERROR(ENOMEM) when no memory is left.
int takePictureMemory(AVCodecContext* codec, AVFrame* picture, int flags);

// The pool's waiting buffers go back to the system: memory ran out.
void releaseWaitingPictureMemory();

} // namespace ImageKit
