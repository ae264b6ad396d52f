#pragma once

#include <OpenImageIO/imageio.h>

#include <string>

namespace ImageKit {

class StillFile;

// Decodes the subimage `subimage` of an open still, whose header is
// `header`, into `buffer`: its first `channels` channels, packed, top row
// first, in `type`, converted as OpenImageIO converts. False, with the
// reader's reason in `why`, when the file cannot be decoded: a read that
// leaves an error behind failed, whatever it returned. Other threads may
// help through readers of their own of `file`, the file `input` reads; they
// end before it returns. Memory that runs out, here or in a helper, throws
// std::bad_alloc.
bool decodeStill(const StillFile& file, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                 int channels, OIIO::TypeDesc type, void* buffer, std::string& why);

} // namespace ImageKit
