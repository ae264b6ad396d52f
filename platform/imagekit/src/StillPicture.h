#pragma once

#include <OpenImageIO/imageio.h>

#include <memory>
#include <string>
#include <vector>

namespace ImageKit {

class StillFile;

// OpenImageIO's name of the format that the extension of `path` names;
// empty for none.
std::string formatNamedBy(const std::string& path);

// A still opened as its maker wrote it: straight alpha is kept as stored,
// not multiplied into the colour, by the reader its extension names, else
// one that takes its contents. The reader reads through `file`, which
// outlives it. Null, with the first reader's reason in
// `why`, when it cannot be opened, or its header claims more than the file
// holds.
std::unique_ptr<OIIO::ImageInput> openStill(const StillFile& file, std::string& why);

// The picture a still's header describes.
struct StillPicture
{
    // The display window: a frame is this size whatever part of it the
    // file holds pixels for.
    int width = 0;
    int height = 0;
    // The file's channels that make the picture, by name: R, G, B and A,
    // or Y and A for grey. Others (depth, ids, layers) are not colour.
    std::vector<int> channels;
    // The pixel aspect the file states; 0 when it states none.
    float pixelAspect = 0.0f;
};

// False, with the reason in `why`, when the picture cannot be read as the
// still `file` of `format` states it (no channel is named as colour, say).
bool stillPictureOf(const StillFile& file, const OIIO::ImageSpec& header, const char* format, StillPicture& picture,
                    std::string& why);

// Decodes the first `channels` channels of `picture` into `buffer`, packed,
// in `type`, as decodeStill does: pixels the file holds none for are zero,
// those outside the display window are left out. Memory that runs out
// throws std::bad_alloc.
bool decodePicture(const StillFile& file, OIIO::ImageInput& input, int subimage, const OIIO::ImageSpec& header,
                   const StillPicture& picture, int channels, OIIO::TypeDesc type, void* buffer,
                   std::string& why);

// The gamma the still states; 0 when it states none.
float statedGamma(const StillFile& file, const OIIO::ImageSpec& header, const char* format);

} // namespace ImageKit
