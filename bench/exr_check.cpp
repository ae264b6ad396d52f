// The cost of checking an EXR still's claims against its file before its
// frame is read (platform/imagekit/src/ExrStills.cpp): the kit's read of a
// clean 2K frame, check and all, against the same read without the check
// (OpenImageIO's decoding into the frame, as the kit does it). Each round
// reads the frame both ways in turn, Reads times each, and takes the median
// of each way; the figures are the medians of the rounds with their range,
// and the ratio of the medians with the range of the rounds' ratios. Goal:
// at most 1.05.
//
//   exr_check_bench FILE
#include "ExrStills.h"
#include "StillFile.h"
#include "StillPicture.h"
#include "StillTypes.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

using Dururev::FrameImage;
using Dururev::FrameLayout;

constexpr int Rounds = 9;
constexpr int Reads = 9;

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

std::string spread(const std::vector<double>& values, int digits)
{
    char text[96];
    std::snprintf(text, sizeof text, "%.*f (%.*f to %.*f)", digits, median(values), digits,
                  *std::min_element(values.begin(), values.end()), digits,
                  *std::max_element(values.begin(), values.end()));
    return text;
}

template <typename Read>
double milliseconds(const Read& read)
{
    const auto start = std::chrono::steady_clock::now();
    if (!read()) {
        std::fprintf(stderr, "exr_check_bench: the frame does not read\n");
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: exr_check_bench FILE\n");
        return 2;
    }
    const std::string path = argv[1];
    const ImageKit::StillFile file(path);
    std::vector<float> buffer;
    const ImageKit::Place place = [&](FrameLayout& layout) -> void* {
        layout.channelType = FrameImage::Float;
        buffer.resize(layout.bytes() / sizeof(float));
        return buffer.data();
    };
    const auto checked = [&] {
        std::string why;
        return ImageKit::readExrInto(file, 0, QStringList(), place, why);
    };
    const auto unchecked = [&] {
        std::string why;
        const std::unique_ptr<OIIO::ImageInput> input = ImageKit::openStill(file, why);
        OIIO::ImageSpec header;
        ImageKit::StillPicture picture;
        if (!input || !input->seek_subimage(0, 0, header)
            || !ImageKit::stillPictureOf(file, header, input->format_name(), picture, why))
            return false;
        FrameLayout layout{picture.width, picture.height, int(picture.channels.size()),
                           ImageKit::channelTypeOf(header.format)};
        void* pixels = place(layout);
        return pixels && ImageKit::decodePicture(file, *input, 0, header, picture, layout.channels,
                                                 ImageKit::typeOf(layout.channelType), pixels, why);
    };
    unchecked(); // the file in the page cache, the buffer mapped
    // A round's figure is the median of its reads, each way read in turn.
    std::vector<double> plain, withCheck, ratios;
    for (int round = 0; round < Rounds; ++round) {
        std::vector<double> a, b;
        for (int i = 0; i < Reads; ++i) {
            a.push_back(milliseconds(unchecked));
            b.push_back(milliseconds(checked));
        }
        plain.push_back(median(a));
        withCheck.push_back(median(b));
        ratios.push_back(withCheck.back() / plain.back());
    }
    char ratio[96];
    std::snprintf(ratio, sizeof ratio, "%.3f (%.3f to %.3f)", median(withCheck) / median(plain),
                  *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
    std::printf("EXR claims checked before a clean 2K frame is read (2048x1080 half RGBA, zip), ms a frame:\n"
                "  read %s, checked and read %s\n"
                "  checked and read over read: %s (goal: at most 1.05)\n",
                spread(plain, 2).c_str(), spread(withCheck, 2).c_str(), ratio);
    return 0;
}
