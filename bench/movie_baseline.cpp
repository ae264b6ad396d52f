// OpenImageIO's own movie reader (FFmpeg underneath), the baseline of
// bench/movies.py.
//
//   movie_baseline <movie> <frame>...
//       opens the movie, then reads the frames in the order given, each as
//       8-bit RGB into one buffer that serves every frame; prints the
//       milliseconds per frame of the reads

#include <OpenImageIO/imageio.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: movie_baseline <movie> <frame>...\n");
        return 2;
    }
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::open(argv[1]);
    if (!input) {
        std::fprintf(stderr, "cannot open %s: %s\n", argv[1], OIIO::geterror().c_str());
        return 1;
    }
    const OIIO::ImageSpec& format = input->spec();
    std::vector<unsigned char> buffer(std::size_t(format.width) * std::size_t(format.height) * 3);
    const auto started = std::chrono::steady_clock::now();
    for (int a = 2; a < argc; ++a) {
        const int frame = std::atoi(argv[a]);
        OIIO::ImageSpec found;
        if (!input->seek_subimage(frame, 0, found)
            || !input->read_image(0, 0, 0, 3, OIIO::TypeDesc::UINT8, buffer.data())) {
            std::fprintf(stderr, "cannot read frame %d: %s\n", frame, input->geterror().c_str());
            return 1;
        }
    }
    const std::chrono::duration<double, std::milli> elapsed = std::chrono::steady_clock::now() - started;
    std::printf("%.4f\n", elapsed.count() / (argc - 2));
    return 0;
}
