#pragma once

#include <Dururev/ImageKit.h>

#include <string>

namespace ImageKit {

// Movies read and written with FFmpeg's own libraries, on the calling
// thread: no codec keeps threads past the call that made it.

// The movie's size as players show it (turned by its rotation), its rate
// and the number of frames it shows (an edit list's cut frames not counted).
// False when the file holds no video that can be decoded, or a rotation
// other than a quarter turn.
bool readMovieHeader(const std::string& path, FileHeader& header);

// Frame `frame` of the frames shown, in the order of their presentation
// times (a variable rate's too), as FFmpeg decodes it: converted to RGB
// with the colour matrix and range the stream is tagged with, and turned as
// the movie's rotation says. A frame that seeking does not reach is reached
// by decoding from the start.
bool readMovieFrame(const std::string& path, int frame, const Place& place);

// An MPEG-4 video in a QuickTime file of the given size; null, with the
// encoder's reason in `refusal` when it gives one, when it cannot be made.
std::unique_ptr<MovieEncoder> openMovieFile(const std::string& path, int width, int height, double frameRate,
                                            QString& refusal);

} // namespace ImageKit
