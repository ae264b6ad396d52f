#pragma once

#include <Dururev/FrameImage.h>

#include <QString>

#include <string>

namespace ImageKit {

// The image as the still format `format` (OpenImageIO's name; `label` names
// it to people) can take it: itself, or grey made colour (grey to RGB, grey
// and alpha to RGBA) for a format that takes no grey of that kind, into
// `converted`. False, with the reason in `refusal`, when the format cannot
// take the image's channels at all (alpha, for one that has none).
bool layoutTaken(const std::string& format, const QString& label, const Dururev::FrameImage& image,
                 Dururev::FrameImage& converted, QString& refusal);

} // namespace ImageKit
