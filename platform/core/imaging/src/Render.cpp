#include <Imaging/Render.h>
#include <Imaging/Shapes.h>

#include "ImageTypes.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/photo.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace Imaging {

namespace {

// Neighbourhood (in pixels) that inpainting draws each filled pixel from.
const double inpaintRadius = 3.0;

} // namespace

cv::Mat insertPicture(const cv::Mat& frame, const Shape& shape, const Transform& track, const cv::Mat& picture)
{
    Detail::requireFrame(frame, "frame");
    Detail::requireFrame(picture, "insert picture");
    Detail::requireTransform(track, true);
    const cv::Mat mask = shapeMask(frame.size(), shape, track);
    const cv::Mat placed = Detail::sampled(Detail::convertedTo(picture, frame.type()), track.inv(), frame.size());
    cv::Mat result = frame.clone();
    placed.copyTo(result, mask);
    return result;
}

namespace {

// The corners of an image of `size`, clockwise on screen from the top-left.
std::array<cv::Point2d, 4> cornersOf(cv::Size size)
{
    const double w = size.width, h = size.height;
    return {{{0.0, 0.0}, {w, 0.0}, {w, h}, {0.0, h}}};
}

void requireCorners(const Polygon& corners)
{
    if (corners.size() != 4)
        throw std::invalid_argument("a surface has four corners");
    for (const cv::Point2d& corner : corners) {
        if (!std::isfinite(corner.x) || !std::isfinite(corner.y))
            throw std::invalid_argument("a surface corner is not finite");
    }
}

double quadArea(const Polygon& corners)
{
    double twice = 0.0;
    for (std::size_t i = 0; i < corners.size(); ++i) {
        const cv::Point2d& a = corners[i];
        const cv::Point2d& b = corners[(i + 1) % corners.size()];
        twice += a.x * b.y - b.x * a.y;
    }
    return std::abs(twice) / 2.0;
}

bool hasContour(const Shape& shape)
{
    return std::any_of(shape.begin(), shape.end(), [](const Polygon& polygon) { return polygon.size() >= 3; });
}

// `picture` as float RGBA, its colour multiplied by its alpha: what
// filters and warps may average without colour bleeding from transparent
// pixels.
cv::Mat premultiplied(const cv::Mat& picture)
{
    std::vector<cv::Mat> channels;
    cv::split(Detail::convertedTo(picture, CV_32FC4), channels);
    for (int c = 0; c < 3; ++c)
        channels[c] = channels[c].mul(channels[3]);
    cv::Mat result;
    cv::merge(channels, result);
    return result;
}

} // namespace

Transform pinning(cv::Size size, const Polygon& corners)
{
    requireCorners(corners);
    Detail::requireSize(size, "insert picture");
    // The eight unknowns of the homography (its last entry 1), two
    // equations a corner, solved in double.
    const std::array<cv::Point2d, 4> from = cornersOf(size);
    cv::Matx<double, 8, 8> a;
    cv::Vec<double, 8> b;
    for (int i = 0; i < 4; ++i) {
        const double x = from[i].x, y = from[i].y, u = corners[i].x, v = corners[i].y;
        const double rowU[8] = {x, y, 1.0, 0.0, 0.0, 0.0, -u * x, -u * y};
        const double rowV[8] = {0.0, 0.0, 0.0, x, y, 1.0, -v * x, -v * y};
        for (int j = 0; j < 8; ++j) {
            a(2 * i, j) = rowU[j];
            a(2 * i + 1, j) = rowV[j];
        }
        b[2 * i] = u;
        b[2 * i + 1] = v;
    }
    cv::Vec<double, 8> h;
    if (!cv::solve(a, b, h, cv::DECOMP_LU))
        throw std::invalid_argument("the surface corners pin no picture (three of them are on one line)");
    const Transform pin(h[0], h[1], h[2], h[3], h[4], h[5], h[6], h[7], 1.0);
    // The picture must stay on one side of the horizon: its corners' w all
    // of one sign (w is linear, so the whole picture's then is).
    int positive = 0;
    for (const cv::Point2d& corner : from)
        positive += pin(2, 0) * corner.x + pin(2, 1) * corner.y + pin(2, 2) > 0.0 ? 1 : 0;
    if ((positive != 0 && positive != 4) || quadArea(corners) <= 0.0)
        throw std::invalid_argument("the surface corners pin no picture (they cross or fold the surface)");
    Detail::requireTransform(pin, true);
    return pin;
}

double shrinking(cv::Size size, const Polygon& corners)
{
    requireCorners(corners);
    const double area = quadArea(corners);
    return area > 0.0 ? std::sqrt(double(size.width) * double(size.height) / area) : 0.0;
}

cv::Mat pinPicture(const cv::Mat& frame, const Shape& shape, const Transform& track, const Polygon& corners,
                   const cv::Mat& picture)
{
    Detail::requireFrame(frame, "frame");
    Detail::requireFrame(picture, "insert picture");
    Detail::requireTransform(track, true);
    pinning(picture.size(), corners); // refuses what pins nothing before any work
    cv::Mat source = premultiplied(picture);
    const double shrink = shrinking(picture.size(), corners);
    if (shrink > 1.0) {
        const cv::Size reduced(std::max(1, int(std::lround(picture.cols / shrink))),
                               std::max(1, int(std::lround(picture.rows / shrink))));
        cv::resize(source, source, reduced, 0.0, 0.0, cv::INTER_AREA);
    }
    std::vector<cv::Mat> placed;
    cv::split(Detail::sampled(source, pinning(source.size(), corners).inv(), frame.size()), placed);
    if (hasContour(shape)) {
        cv::Mat inside;
        shapeMask(frame.size(), shape, track).convertTo(inside, CV_32F, 1.0 / 255.0);
        for (cv::Mat& channel : placed)
            channel = channel.mul(inside);
    }
    const cv::Mat& cover = placed[3];

    // Laid over the frame in float, each channel at full intensity 1.
    const double scale = frame.depth() == CV_8U ? 255.0 : frame.depth() == CV_16U ? 65535.0 : 1.0;
    std::vector<cv::Mat> under;
    cv::split(frame, under);
    const cv::Mat uncovered = 1.0 - cover;
    for (int c = 0; c < int(under.size()); ++c) {
        cv::Mat value;
        under[c].convertTo(value, CV_32F, 1.0 / scale);
        cv::Mat over;
        if (c == 3)
            over = cover;
        else if (under.size() == 1) // grey by luma, as convertedTo turns RGB grey
            over = 0.299 * placed[0] + 0.587 * placed[1] + 0.114 * placed[2];
        else
            over = placed[c];
        cv::Mat laid = value.mul(uncovered) + over;
        laid.convertTo(under[c], frame.depth(), scale);
    }
    cv::Mat result;
    cv::merge(under, result);
    return result;
}

cv::Mat insertColour(const cv::Mat& frame, const Shape& shape, const Transform& track, const Colour& colour)
{
    Detail::requireFrame(frame, "frame");
    cv::Mat result = frame.clone();
    paintShape(result, shape, track, colour);
    return result;
}

cv::Mat stabilise(const cv::Mat& frame, const Transform& track)
{
    Detail::requireFrame(frame, "frame");
    Detail::requireTransform(track);
    // The stabilised pixel at p shows what the track carried p to.
    return Detail::sampled(frame, track, frame.size());
}

cv::Mat fillShape(const cv::Mat& frame, const Shape& shape, const Transform& track)
{
    Detail::requireFrame(frame, "frame");
    const cv::Mat mask = shapeMask(frame.size(), shape, track);
    if (cv::countNonZero(mask) == 0)
        return frame.clone();
    // cv::inpaint takes one-channel float or 8-bit images (colour only in 8
    // bits) and fills each channel on its own, so split the channels for
    // every type. Navier-Stokes, because OpenCV's Telea method lets the
    // pixels under the mask leak into the fill (wildly so in float).
    std::vector<cv::Mat> channels;
    cv::split(frame, channels);
    for (cv::Mat& channel : channels)
        cv::inpaint(channel, mask, channel, inpaintRadius, cv::INPAINT_NS);
    cv::Mat result;
    cv::merge(channels, result);
    return result;
}

cv::Mat rotateHorizon(const cv::Mat& frame, double degrees)
{
    Detail::requireFrame(frame, "frame");
    if (!std::isfinite(degrees))
        throw std::invalid_argument("horizon angle is not finite");
    if (degrees == 0.0)
        return frame.clone();
    const cv::Point2d centre(frame.cols / 2.0, frame.rows / 2.0);
    // Sampling through the opposite turn moves the picture by `degrees`.
    return Detail::sampled(frame, rotation(-degrees, centre), frame.size());
}

} // namespace Imaging
