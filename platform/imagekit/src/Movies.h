#pragma once

#include <Bsc/FileState.h>
#include <Dururev/ImageKit.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace ImageKit {

// Movies read and written with FFmpeg's own libraries. A movie's decoder is
// kept between reads (for a few movies at a time), so that frames read in
// order decode once each; large pictures decode on threads of the
// decoder's own, which a forked child never uses. Writing is on the calling
// thread.

// Whether the file's name is a movie's: of a container that FFmpeg's
// libraries demux (QuickTime, MP4, AVI, MPEG program and transport streams,
// Matroska, WebM, MXF...).
bool isMovieName(const std::string& path);

// The movie's size as players show it (turned by its rotation), its rate
// and the number of frames it shows (an edit list's cut frames not counted).
// False when the file holds no video that can be decoded, or a rotation
// other than a quarter turn; the reason, naming the container and with
// FFmpeg's own words when it gives them, in the header's refusal.
bool readMovieHeader(const std::string& path, FileHeader& header);

// Frame `frame` of the frames shown, in the order of their presentation
// times (a variable rate's too), as FFmpeg decodes it: converted to RGB
// with the colour matrix and range the stream is tagged with (16 bits a
// channel when it holds more than 8, with alpha when it has alpha), and
// turned as the movie's rotation says. A frame that seeking does not reach
// is reached by decoding from the start. A stream whose container gives no
// presentation times, or times that contradict the order its pictures are
// shown in (MovieOrder), shows its frames in the order the decoder gives
// them, as ffmpeg counts them. `file` is the file as its name found it for
// this read: decoders kept serve only that file. False, with FFmpeg's
// reason in `why`, when the frame is not decoded: a frame the decoder gives
// no picture at its time is none, never another frame's picture, and so is
// a picture FFmpeg could not decode whole (the first of a file met is also
// a warning naming the file).
bool readMovieFrame(const Bsc::FileState& file, int frame, const Place& place, std::string& why);

// The decoders kept for the file at `path` go (as soon as no read uses
// them): its clip went.
void releaseMovieDecoders(const std::string& path);

// For tests and benches: the pictures this process's movie decoders gave,
// and the decoders kept for the file at `path` (for any file, when empty).
std::uint64_t moviePicturesDecoded();
std::size_t movieDecodersKept(const std::string& path);

// An MPEG-4 video in a QuickTime file of the given size; null, with
// FFmpeg's reason in `refusal`, when it cannot be made. Memory that runs
// out throws std::bad_alloc.
std::unique_ptr<MovieEncoder> openMovieFile(const std::string& path, int width, int height, double frameRate,
                                            QString& refusal);

} // namespace ImageKit
