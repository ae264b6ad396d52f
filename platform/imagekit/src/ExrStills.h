#pragma once

#include <Dururev/ImageKit.h>

#include <QStringList>

#include <string>

namespace ImageKit {

class StillFile;

// Whether the still `file` begins as an OpenEXR file does.
bool isExrFile(const StillFile& file);

// The header of an EXR still, and the views of a multi-view file. False,
// with the reason in `why`, when its header claims more than the file can
// hold (a window more chunks or bytes than the file has), or the file holds
// what is not one picture: deep data, or the six faces of an environment
// cube.
bool readExrHeader(const StillFile& file, FileHeader& header, std::string& why);

// Part `frame` of an EXR still (of a multi-view file, the view that `view`,
// a name and an abbreviation, names; the file's default view where none
// does), decoded into the buffer `place` gives, as Codecs::readInto does.
// Every chunk is checked against the file before `place` is asked for
// memory. Luminance-chroma pictures are read as RGB through OpenEXR's RGBA
// interface. False, with the reason in `why` when there is one, when the
// file cannot be read so; memory running out while it decodes throws a
// std::bad_alloc that names the file and its window.
bool readExrInto(const StillFile& file, int frame, const QStringList& view, const Place& place, std::string& why);

} // namespace ImageKit
