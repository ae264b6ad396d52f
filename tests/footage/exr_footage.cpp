// Writes one scanline EXR file through OpenEXR's library, as a renderer
// would: the tests choose its windows, channels and attributes.
//
//   exr_footage OUT PIXELS DISPLAY DATA CHANNELS TYPE [ASPECT]
//
// PIXELS: a raw file of 32-bit floats, the data window's rows top first,
// each pixel's channels in the order CHANNELS lists them. DISPLAY and DATA:
// "xMin,yMin,xMax,yMax". CHANNELS: names separated by commas ("R,G,B,Z").
// TYPE: half or float. ASPECT: the pixelAspectRatio attribute.
#include <ImfChannelList.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfOutputFile.h>

#include <half.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> split(const std::string& text)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, ',');)
        parts.push_back(part);
    return parts;
}

Imath::Box2i box(const std::string& text)
{
    const std::vector<std::string> corners = split(text);
    if (corners.size() != 4)
        throw std::runtime_error("a window is xMin,yMin,xMax,yMax");
    return Imath::Box2i(Imath::V2i(std::stoi(corners[0]), std::stoi(corners[1])),
                        Imath::V2i(std::stoi(corners[2]), std::stoi(corners[3])));
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 7 || argc > 8) {
        std::fprintf(stderr, "usage: exr_footage OUT PIXELS DISPLAY DATA CHANNELS half|float [ASPECT]\n");
        return 2;
    }
    try {
        const Imath::Box2i display = box(argv[3]);
        const Imath::Box2i data = box(argv[4]);
        const std::vector<std::string> names = split(argv[5]);
        const bool half = std::string(argv[6]) == "half";
        const float aspect = argc == 8 ? std::stof(argv[7]) : 1.0f;

        const std::size_t width = std::size_t(data.max.x - data.min.x + 1);
        const std::size_t height = std::size_t(data.max.y - data.min.y + 1);
        const std::size_t count = width * height * names.size();
        std::vector<float> floats(count);
        std::ifstream in(argv[2], std::ios::binary);
        if (!in.read(reinterpret_cast<char*>(floats.data()), std::streamsize(count * sizeof(float))))
            throw std::runtime_error("the pixel file is shorter than the data window");
        std::vector<Imath::half> halves(floats.begin(), floats.end());

        Imf::Header header(display, data, aspect);
        Imf::FrameBuffer buffer;
        const std::size_t channelBytes = half ? sizeof(Imath::half) : sizeof(float);
        char* origin = half ? reinterpret_cast<char*>(halves.data()) : reinterpret_cast<char*>(floats.data());
        const std::size_t xStride = channelBytes * names.size();
        const std::size_t yStride = xStride * width;
        for (std::size_t c = 0; c < names.size(); ++c) {
            const Imf::PixelType type = half ? Imf::HALF : Imf::FLOAT;
            header.channels().insert(names[c], Imf::Channel(type));
            // The slice's base is where pixel (0, 0) would be.
            char* base = origin + c * channelBytes - std::ptrdiff_t(data.min.x) * std::ptrdiff_t(xStride)
                         - std::ptrdiff_t(data.min.y) * std::ptrdiff_t(yStride);
            buffer.insert(names[c], Imf::Slice(type, base, xStride, yStride));
        }
        Imf::OutputFile file(argv[1], header);
        file.setFrameBuffer(buffer);
        file.writePixels(int(height));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exr_footage: %s\n", error.what());
        return 1;
    }
    return 0;
}
