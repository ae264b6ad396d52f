// What the kit's still readers share: channel types in OpenImageIO's terms,
// and the frame rate a still's header records.
#include "StillTypes.h"

namespace ImageKit {

using Dururev::FrameImage;

// Maps a frame's channel type to OpenImageIO's; UInt8, and any value outside the enum, fall
// through to UINT8.
OIIO::TypeDesc typeOf(FrameImage::ChannelType type)
{
    switch (type) {
    case FrameImage::UInt16:
        return OIIO::TypeDesc::UINT16;
    case FrameImage::UInt32:
        return OIIO::TypeDesc::UINT32;
    case FrameImage::Half:
        return OIIO::TypeDesc::HALF;
    case FrameImage::Float:
        return OIIO::TypeDesc::FLOAT;
    case FrameImage::Double:
        return OIIO::TypeDesc::DOUBLE;
    case FrameImage::UInt8:
        break;
    }
    return OIIO::TypeDesc::UINT8;
}

// Only the basetype is looked at, so signed 16 and 32-bit types land in the unsigned channel type
// of their width, and any basetype not listed, such as INT8 or UINT64, becomes UInt8.
FrameImage::ChannelType channelTypeOf(OIIO::TypeDesc type)
{
    switch (type.basetype) {
    case OIIO::TypeDesc::UINT16:
    case OIIO::TypeDesc::INT16:
        return FrameImage::UInt16;
    case OIIO::TypeDesc::UINT32:
    case OIIO::TypeDesc::INT32:
        return FrameImage::UInt32;
    case OIIO::TypeDesc::HALF:
        return FrameImage::Half;
    case OIIO::TypeDesc::FLOAT:
        return FrameImage::Float;
    case OIIO::TypeDesc::DOUBLE:
        return FrameImage::Double;
    default:
        return FrameImage::UInt8;
    }
}

float recordedFrameRate(const OIIO::ImageSpec& header)
{
    int rational[2] = {0, 0};
    // A rational rate is taken first, and only with both parts positive: 24000/1001 gives about
    // 23.976.
    if (header.getattribute("FramesPerSecond", OIIO::TypeRational, rational) && rational[0] > 0 && rational[1] > 0)
        return float(rational[0]) / float(rational[1]);
    // Otherwise the first of these names with a positive value wins; zero, negative or absent
    // under all of them gives 0.
    for (const char* name : {"FramesPerSecond", "dpx:FrameRate", "dpx:TemporalFrameRate"}) {
        const float rate = header.get_float_attribute(name, 0.0f);
        if (rate > 0.0f)
            return rate;
    }
    return 0.0f;
}

} // namespace ImageKit
