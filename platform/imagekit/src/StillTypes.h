#pragma once

#include <Dururev/FrameImage.h>

#include <OpenImageIO/imageio.h>

namespace ImageKit {

// A frame's channel type in OpenImageIO's terms, and the frame's channel
// type that holds OpenImageIO's.
OIIO::TypeDesc typeOf(Dururev::FrameImage::ChannelType type);
Dururev::FrameImage::ChannelType channelTypeOf(OIIO::TypeDesc type);

// The frame rate a still's header records; 0 when it records none.
float recordedFrameRate(const OIIO::ImageSpec& header);

} // namespace ImageKit
