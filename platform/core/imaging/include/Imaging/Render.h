#pragma once

#include <Imaging/Geometry.h>

#include <opencv2/core.hpp>

namespace Imaging {

// Per-frame render kernels. Each takes a frame (8-bit, 16-bit or float, 1,
// 3 or 4 channels; anything else throws std::invalid_argument) and returns
// a new frame of the same size and type; the input is left alone. `shape` is a
// layer's contours at its reference frame and `track` the layer's track at
// the frame rendered (see Geometry.h).

// Insert: the pixels of `frame` inside `shape` carried by `track` take the
// pixels of `picture` carried by `track` too, so that the inserted picture
// stays on the tracked surface (picture pixel p lands on `track` of p).
// `picture`, of any size, is converted to the frame's type first (8-bit
// values are float values times 255, 16-bit ones times 65535; grey repeats
// into colour channels, RGB turns grey by luma, a missing alpha is opaque);
// where it does not reach, the shape turns black.
cv::Mat insertPicture(const cv::Mat& frame, const Shape& shape, const Transform& track, const cv::Mat& picture);

// The transform that pins a picture of `size` by its corners to `corners`
// (its top-left, top-right, bottom-right and bottom-left corners land on
// them, in that order): picture pixels to clip pixels. Throws
// std::invalid_argument for corners that are not finite or that pin
// nothing (three of them on one line).
Transform pinning(cv::Size size, const Polygon& corners);

// How many times a picture of `size` pinned to `corners` is shrunk across
// on average (the square root of its area over theirs); a picture shrunk
// by more than 1 is first reduced by that much with area averaging
// (cv::INTER_AREA) and then warped bilinearly, so that it does not alias.
double shrinking(cv::Size size, const Polygon& corners);

// Insert pinned to a surface: `picture` pinned by its corners to `corners`
// (see pinning; filtered as `shrinking` says) and laid over `frame`
// through its alpha (a picture without one is opaque; its edges are
// antialiased), inside `shape` carried by `track` when the shape has a
// contour of three points or more, else over the whole surface. `picture`,
// of any size and type, is read as insertPicture converts it; the result
// is of the frame's type, pixels the picture does not cover kept exactly.
cv::Mat pinPicture(const cv::Mat& frame, const Shape& shape, const Transform& track, const Polygon& corners,
                   const cv::Mat& picture);

// Insert without a picture: the tracked shape is painted with `colour`.
cv::Mat insertColour(const cv::Mat& frame, const Shape& shape, const Transform& track, const Colour& colour);

// Stabilise: `frame` moved by the inverse of `track`, so that the tracked
// pattern stands where it was at the reference frame. Uncovered pixels are
// black (and transparent).
cv::Mat stabilise(const cv::Mat& frame, const Transform& track);

// Fill (removal): the pixels inside `shape` carried by `track` are
// inpainted from their surroundings; the others are kept exactly.
cv::Mat fillShape(const cv::Mat& frame, const Shape& shape, const Transform& track);

// Horizon: `frame` turned by `degrees` about its centre (positive turns
// counter-clockwise on screen); uncovered pixels are black. 0 degrees gives
// an exact copy.
cv::Mat rotateHorizon(const cv::Mat& frame, double degrees);

} // namespace Imaging
