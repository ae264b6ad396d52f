#include "Movies.h"
#include "Parts.h"

extern "C" __attribute__((visibility("default"))) const ImageKit::Entry* platformImageKitEntry()
{
    static const ImageKit::Entry entry = (ImageKit::workOnCallingThreads(),
                                          ImageKit::Entry{&ImageKit::fileCodecs(), &ImageKit::imagingKernels()});
    return &entry;
}

// What tests and benches count a movie read's cost by: the pictures the
// movie decoders gave so far, and the decoders kept for a file (any file
// when the path is null or empty).
extern "C" __attribute__((visibility("default"))) unsigned long long platformImageKitMoviePictures()
{
    return ImageKit::moviePicturesDecoded();
}

extern "C" __attribute__((visibility("default"))) unsigned long platformImageKitMovieDecoders(const char* path)
{
    return ImageKit::movieDecodersKept(path ? path : "");
}
