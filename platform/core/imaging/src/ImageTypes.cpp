/*
 * Checks images, sizes and transforms, throwing std::invalid_argument with a message that names
 * the argument. Converts images between depths and channel counts, with full intensity at 255,
 * 65535 or 1. sampled resamples an image through a transform given in clip pixels: it conjugates
 * the transform onto OpenCV's integer pixel centres and takes the cheaper affine warp whenever the
 * bottom row is exactly 0, 0, 1.
 */
#include "ImageTypes.h"

#include <opencv2/imgproc.hpp>

#include <cmath>
#include <stdexcept>
#include <string>

namespace Imaging {
namespace Detail {

namespace {

// The value of full intensity in images of `depth`: integers span their
// whole range, floats 0 to 1.
double fullScale(int depth)
{
    // CV_32F, and any depth other than the two integer ones, takes 1.0.
    return depth == CV_8U ? 255.0 : depth == CV_16U ? 65535.0 : 1.0;
}

bool isAffine(const Transform& transform)
{
    // The comparison is exact, so a matrix scaled to a last entry other than 1 takes the
    // perspective path.
    return transform(2, 0) == 0.0 && transform(2, 1) == 0.0 && transform(2, 2) == 1.0;
}

// OpenCV's warps put pixel centres on integer coordinates, clip pixels put
// them half a pixel further: conjugate by that half-pixel shift.
Transform withCentresOnIntegers(const Transform& transform)
{
    // An OpenCV point (0,0) is shifted to clip (0.5,0.5), transformed, then shifted back by half a
    // pixel.
    return translation(-0.5, -0.5) * transform * translation(0.5, 0.5);
}

} // namespace

void requireType(int type, const char* what)
{
    const int depth = CV_MAT_DEPTH(type);
    const int channels = CV_MAT_CN(type);
    // Comparing with CV_MAT_TYPE rejects values that carry bits beyond depth and channel count.
    if (type != CV_MAT_TYPE(type) || (depth != CV_8U && depth != CV_16U && depth != CV_32F)
        || (channels != 1 && channels != 3 && channels != 4))
        throw std::invalid_argument(std::string(what)
                                    + " must be an 8-bit, 16-bit or 32-bit float image of 1, 3 or 4 channels");
}

void requireSize(cv::Size size, const char* what)
{
    if (size.width <= 0 || size.height <= 0)
        throw std::invalid_argument(std::string(what) + " size must be positive");
}

void requireFrame(const cv::Mat& image, const char* what)
{
    if (image.empty())
        throw std::invalid_argument(std::string(what) + " is empty");
    requireType(image.type(), what);
}

void requireTransform(const Transform& transform, bool invertible)
{
    for (int i = 0; i < 9; ++i) {
        if (!std::isfinite(transform.val[i]))
            throw std::invalid_argument("transform has an entry that is not finite");
    }
    // Only an exactly zero determinant is refused. A nearly singular transform passes.
    if (invertible && cv::determinant(transform) == 0.0)
        throw std::invalid_argument("transform is not invertible");
}

cv::Scalar pixelValue(const Colour& colour, int type)
{
    const double scale = fullScale(CV_MAT_DEPTH(type));
    // The fourth component is alpha at full scale (opaque). For one channel, the first component
    // is repeated into all four.
    cv::Scalar value(colour[0] * scale, colour[1] * scale, colour[2] * scale, scale);
    if (CV_MAT_CN(type) == 1)
        value = cv::Scalar::all(value[0]);
    // Mat::setTo saturates (and rounds) to the integer depths.
    return value;
}

cv::Mat convertedTo(const cv::Mat& image, int type)
{
    static const int noConversion = -1;
    // Indexed by the source's channel count, then the target's. noConversion marks equal counts.
    static const int codes[5][5] = {
        // to:  -, 1 channel, -, 3 channels, 4 channels
        {},
        {0, noConversion, 0, cv::COLOR_GRAY2RGB, cv::COLOR_GRAY2RGBA},
        {},
        {0, cv::COLOR_RGB2GRAY, 0, noConversion, cv::COLOR_RGB2RGBA},
        {0, cv::COLOR_RGBA2GRAY, 0, cv::COLOR_RGBA2RGB, noConversion},
    };
    cv::Mat result;
    const int depth = CV_MAT_DEPTH(type);
    if (image.depth() == depth)
        result = image;
    else
        image.convertTo(result, depth, fullScale(depth) / fullScale(image.depth()));
    // cvtColor fills a new alpha with the depth's own opaque value.
    const int code = codes[image.channels()][CV_MAT_CN(type)];
    if (code != noConversion)
        cv::cvtColor(result, result, code);
    return result;
}

cv::Mat sampled(const cv::Mat& image, const Transform& transform, cv::Size size)
{
    const Transform matrix = withCentresOnIntegers(transform);
    // WARP_INVERSE_MAP makes the matrix carry output pixels to input pixels, as the header
    // describes.
    const int flags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
    cv::Mat result;
    if (isAffine(matrix)) {
        const cv::Matx23d affine(matrix(0, 0), matrix(0, 1), matrix(0, 2),
                                 matrix(1, 0), matrix(1, 1), matrix(1, 2));
        // Pixels that land outside the image are filled with 0 in every channel.
        cv::warpAffine(image, result, affine, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    } else {
        cv::warpPerspective(image, result, matrix, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(0));
    }
    return result;
}

} // namespace Detail
} // namespace Imaging
