// OpenEXR's RGBA interface, for the Python tests of EXR footage: what it
// reads of a file, and luminance-chroma files written through it.
//
//   exr_rgba read FILE OUT
//     Writes to OUT the display window as the interface reads it, 32-bit
//     floats, rows top first, each pixel R G B (and A when the file has
//     alpha), zero where the data window does not reach; prints
//     "WIDTH HEIGHT CHANNELS".
//   exr_rgba write-yc FILE PIXELS WIDTH HEIGHT
//     Writes PIXELS (32-bit floats, RGBA, rows top first) as luminance and
//     subsampled chroma with alpha (WRITE_YCA).
#include <ImfRgbaFile.h>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
#include <string>
#include <vector>

namespace {

int readRgba(const char* path, const char* out)
{
    Imf::RgbaInputFile file(path, 0);
    const Imath::Box2i data = file.dataWindow();
    const Imath::Box2i display = file.displayWindow();
    const long width = long(data.max.x) - data.min.x + 1;
    std::vector<Imf::Rgba> pixels(std::size_t(width) * std::size_t(long(data.max.y) - data.min.y + 1));
    file.setFrameBuffer(Imf::ComputeBasePointer(pixels.data(), data), 1, std::size_t(width));
    file.readPixels(data.min.y, data.max.y);

    const int channels = file.channels() & Imf::WRITE_A ? 4 : 3;
    const int displayWidth = display.max.x - display.min.x + 1;
    const int displayHeight = display.max.y - display.min.y + 1;
    std::vector<float> frame(std::size_t(displayWidth) * std::size_t(displayHeight) * std::size_t(channels));
    for (int y = display.min.y; y <= display.max.y; ++y) {
        for (int x = display.min.x; x <= display.max.x; ++x) {
            if (y < data.min.y || y > data.max.y || x < data.min.x || x > data.max.x)
                continue;
            const Imf::Rgba& p = pixels[std::size_t(y - data.min.y) * std::size_t(width) + std::size_t(x - data.min.x)];
            const float values[] = {p.r, p.g, p.b, p.a};
            const std::size_t at =
                std::size_t(y - display.min.y) * std::size_t(displayWidth) + std::size_t(x - display.min.x);
            float* to = &frame[at * std::size_t(channels)];
            for (int c = 0; c < channels; ++c)
                to[c] = values[c];
        }
    }
    std::ofstream file_out(out, std::ios::binary);
    file_out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size() * sizeof(float)));
    std::printf("%d %d %d\n", displayWidth, displayHeight, channels);
    return file_out ? 0 : 1;
}

int writeLumaChroma(const char* path, const char* in, int width, int height)
{
    std::vector<float> floats(std::size_t(width) * std::size_t(height) * 4);
    std::ifstream input(in, std::ios::binary);
    if (!input.read(reinterpret_cast<char*>(floats.data()), std::streamsize(floats.size() * sizeof(float))))
        throw std::runtime_error("the pixel file is shorter than the picture");
    std::vector<Imf::Rgba> pixels(std::size_t(width) * std::size_t(height));
    for (std::size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = Imf::Rgba(floats[4 * i], floats[4 * i + 1], floats[4 * i + 2], floats[4 * i + 3]);
    Imf::RgbaOutputFile file(path, width, height, Imf::WRITE_YCA);
    file.setFrameBuffer(pixels.data(), 1, std::size_t(width));
    file.writePixels(height);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        if (argc == 4 && std::string(argv[1]) == "read")
            return readRgba(argv[2], argv[3]);
        if (argc == 6 && std::string(argv[1]) == "write-yc")
            return writeLumaChroma(argv[2], argv[3], std::atoi(argv[4]), std::atoi(argv[5]));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "exr_rgba: %s\n", error.what());
        return 1;
    }
    std::fprintf(stderr, "usage: exr_rgba read FILE OUT | exr_rgba write-yc FILE PIXELS WIDTH HEIGHT\n");
    return 2;
}
