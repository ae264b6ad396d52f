#pragma once

#include <string>

namespace ImageKit {

class StillFile;

// What the claims of a still's header come to, held against its file.
enum class Claims
{
    Fit,
    // The header claims more than the file holds (a chunk, a tag's values,
    // a palette, user data): its reader would give memory to the claim as
    // it opens the file.
    HeaderDoesNotFit,
    // The picture needs more than the file holds, or can unpack to: memory
    // would be given to it as it is decoded.
    PictureDoesNotFit,
};

// The claims of the still at `path`, for the formats whose readers give
// memory to a claim before they read what it claims (`format` is
// OpenImageIO's name of the reader that is to read it): a damaged file of a
// few dozen bytes may claim a chunk of a gigabyte, or a picture of
// gigabytes. The reason is in `why` when they do not fit. A file cut short
// before a claim, and the formats not checked, fit: their readers say why
// they cannot read them.
Claims stillClaims(const StillFile& file, const std::string& format, std::string& why);
Claims stillClaims(const std::string& path, const std::string& format, std::string& why);

} // namespace ImageKit
