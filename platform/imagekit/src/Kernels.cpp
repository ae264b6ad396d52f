// The kit's kernels: the imaging kernels (platform/core/imaging) over the
// pixels and records the core hands over.
#include "Parts.h"

#include <Imaging/Motion.h>
#include <Imaging/Render.h>
#include <Imaging/Shapes.h>

#include <new>
#include <stdexcept>

namespace ImageKit {

namespace {

using Dururev::FrameImage;

// OpenCV's depth of a channel type the kernels take; -1 for the others.
int depthOf(FrameImage::ChannelType type)
{
    // The mapping covers only 8-bit, 16-bit and float channels. A -1 result makes matOf and
    // renderMatte throw.
    return type == FrameImage::UInt8    ? CV_8U
           : type == FrameImage::UInt16 ? CV_16U
           : type == FrameImage::Float  ? CV_32F
                                        : -1;
}

// The pixels as an image of OpenCV's, over the same memory.
cv::Mat matOf(const Pixels& pixels)
{
    const Dururev::FrameLayout& layout = pixels.layout;
    const int depth = depthOf(layout.channelType);
    // The pixels must have a depth the kernels take, 1 to 4 channels, a non-empty layout and
    // memory.
    if (depth < 0 || layout.channels < 1 || layout.channels > 4 || layout.bytes() == 0 || !pixels.data)
        throw std::invalid_argument("pixels of a layout the kernels do not read");
    // The Mat wraps the caller's memory without copying it and uses rowBytes as its step, so
    // padded rows are read in place. It stays valid only while `pixels` does.
    return cv::Mat(layout.height, layout.width, CV_MAKETYPE(depth, layout.channels), const_cast<void*>(pixels.data),
                   pixels.rowBytes);
}

// A 16-bit or float result keeps its depth, and any other depth throws.
FrameImage frameOf(const cv::Mat& image)
{
    FrameImage frame;
    frame.width = image.cols;
    frame.height = image.rows;
    frame.channels = image.channels();
    switch (image.depth()) {
    case CV_8U:
        frame.channelType = FrameImage::UInt8;
        break;
    case CV_16U:
        frame.channelType = FrameImage::UInt16;
        break;
    case CV_32F:
        frame.channelType = FrameImage::Float;
        break;
    default:
        throw std::invalid_argument("a kernel's result of a depth frames do not hold");
    }
    // A result that is not continuous (with padded rows or a sub-region) is cloned to make it so.
    // Then total × elemSize bytes are copied in one run, for example 4×2 pixels of 3 bytes each
    // give 24 bytes.
    const cv::Mat packed = image.isContinuous() ? image : image.clone();
    const auto* bytes = packed.ptr<unsigned char>();
    frame.pixels.assign(bytes, bytes + packed.total() * packed.elemSize());
    return frame;
}

// Runs a kernel. OpenCV says that memory ran out by an error of its own;
// the kernels say it as std::bad_alloc, which whoever runs them names.
template <typename Kernel>
auto run(Kernel&& kernel)
{
    // The return type is deduced from the kernel. Errors other than StsNoMem are rethrown
    // unchanged, and exceptions that are not cv::Exception, such as matOf's invalid_argument, pass
    // straight through.
    try {
        return kernel();
    } catch (const cv::Exception& error) {
        if (error.code == cv::Error::StsNoMem)
            throw std::bad_alloc();
        throw;
    }
}

Imaging::Transform transformOf(const Gan_Matrix33& m)
{
    // The nine entries are passed row by row, matching matrixOf's order, so converting a matrix
    // there and back gives the same matrix.
    return Imaging::Transform(m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz);
}

Gan_Matrix33 matrixOf(const Imaging::Transform& t)
{
    return Gan_Matrix33{t(0, 0), t(0, 1), t(0, 2), t(1, 0), t(1, 1), t(1, 2), t(2, 0), t(2, 1), t(2, 2)};
}

Imaging::Polygon polygonOf(const Polygon& polygon)
{
    Imaging::Polygon points;
    points.reserve(polygon.size());
    for (const Point& point : polygon)
        points.emplace_back(point.x, point.y);
    return points;
}

Imaging::Shape shapeOf(const Shape& shape)
{
    // Polygons and points keep their order, and an empty shape gives an empty result.
    Imaging::Shape polygons;
    polygons.reserve(shape.size());
    for (const Polygon& polygon : shape)
        polygons.push_back(polygonOf(polygon));
    return polygons;
}

Imaging::Colour colourOf(const Colour& colour)
{
    return Imaging::Colour(colour.red, colour.green, colour.blue);
}

// Each override converts its inputs, runs the Imaging kernel inside `run` and copies the result
// into a new frame. The object holds no state.
class ImagingKernels : public Kernels
{
public:
    TrackStep trackShape(const Pixels& reference, const Gan_Matrix33& trackAtReference, const Pixels& from,
                         const Pixels& to, const Shape& shape, const Gan_Matrix33& trackFrom,
                         const Gan_Matrix33& guess) override
    {
        return run([&] {
            const Imaging::TrackStep step
                = Imaging::trackShape(matOf(reference), transformOf(trackAtReference), matOf(from), matOf(to),
                                      shapeOf(shape), transformOf(trackFrom), transformOf(guess));
            // The kernel's transform is converted back alongside its two flags.
            return TrackStep{matrixOf(step.track), step.measured, step.held};
        });
    }

    FrameImage insertPicture(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track,
                             const Pixels& picture) override
    {
        return run([&] {
            return frameOf(Imaging::insertPicture(matOf(frame), shapeOf(shape), transformOf(track), matOf(picture)));
        });
    }

    FrameImage pinPicture(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track, const Polygon& corners,
                          const Pixels& picture) override
    {
        return run([&] {
            return frameOf(Imaging::pinPicture(matOf(frame), shapeOf(shape), transformOf(track), polygonOf(corners),
                                               matOf(picture)));
        });
    }

    FrameImage insertColour(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track,
                            const Colour& colour) override
    {
        return run([&] {
            return frameOf(Imaging::insertColour(matOf(frame), shapeOf(shape), transformOf(track), colourOf(colour)));
        });
    }

    FrameImage stabilise(const Pixels& frame, const Gan_Matrix33& track) override
    {
        return run([&] { return frameOf(Imaging::stabilise(matOf(frame), transformOf(track))); });
    }

    FrameImage fillShape(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track) override
    {
        return run([&] { return frameOf(Imaging::fillShape(matOf(frame), shapeOf(shape), transformOf(track))); });
    }

    FrameImage rotateHorizon(const Pixels& frame, double degrees) override
    {
        return run([&] { return frameOf(Imaging::rotateHorizon(matOf(frame), degrees)); });
    }

    FrameImage renderMatte(int width, int height, int channels, FrameImage::ChannelType type,
                           const std::vector<MatteLayer>& layers) override
    {
        // The channel type is checked before any layer is converted. Layer conversion runs outside
        // `run`, so its failures propagate directly.
        const int depth = depthOf(type);
        if (depth < 0)
            throw std::invalid_argument("a matte of a channel type the kernels do not write");
        std::vector<Imaging::MatteLayer> mattes;
        mattes.reserve(layers.size());
        for (const MatteLayer& layer : layers)
            mattes.push_back(Imaging::MatteLayer{shapeOf(layer.shape), transformOf(layer.transform),
                                                 colourOf(layer.colour)});
        return run([&] {
            return frameOf(Imaging::renderMatte(cv::Size(width, height), CV_MAKETYPE(depth, channels), mattes));
        });
    }
};

} // namespace

Kernels& imagingKernels()
{
    // A function-local static is created on the first call, with thread-safe initialisation, and
    // the same instance is returned to every caller.
    static ImagingKernels kernels;
    return kernels;
}

} // namespace ImageKit
