#pragma once

#include <Dururev/ImageKit.h>

#include <QStringList>

#include <string>

namespace ImageKit {

// Whether the file at `path` begins as an OpenEXR file does.
bool isExrFile(const std::string& path);

// The header of an EXR still. False, with the reason in `why`, when the
// file claims more than it can hold (a window its chunks cannot fill, a
// chunk longer than the file), or holds what is not a picture to read as
// one: deep data, or the six faces of an environment cube.
bool readExrHeader(const std::string& path, FileHeader& header, std::string& why);

// Part `frame` of an EXR still (a multi-view file's view as `view`, its
// name and abbreviation, names it; the file's default view where none of
// its views matches), decoded into the buffer `place` gives, as
// Codecs::readInto does. Luminance-chroma pictures are read as RGB through
// OpenEXR's RGBA interface. False, with the reason in `why` when there is
// one, when the file cannot be read so.
bool readExrInto(const std::string& path, int frame, const QStringList& view, const Place& place, std::string& why);

} // namespace ImageKit
