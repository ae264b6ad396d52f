/*
 * Builds 3×3 projective transforms (shifts, and turns about a point) and applies them to points,
 * polygons and shapes by homogeneous division. cornerDistance compares two transforms by the
 * largest distance, in pixels, between where they carry a box's four corners.
 */
#include <Imaging/Geometry.h>

#include <algorithm>
#include <cmath>

namespace Imaging {

Transform translation(double dx, double dy)
{
    return Transform(1, 0, dx,
                     0, 1, dy,
                     0, 0, 1);
}

Transform rotation(double degrees, cv::Point2d centre)
{
    const double radians = degrees * CV_PI / 180.0;
    const double c = std::cos(radians);
    const double s = std::sin(radians);
    // With y pointing down, this turns counter-clockwise on screen.
    const Transform turn(c, s, 0,
                         -s, c, 0,
                         0, 0, 1);
    // Shifts the centre to the origin, turns, and shifts back, so the centre maps to itself. For
    // example, 90 degrees about (1,0) carries (2,0) through (1,0) and (0,-1) to (1,-1).
    return translation(centre.x, centre.y) * turn * translation(-centre.x, -centre.y);
}

cv::Point2d mapped(const Transform& transform, cv::Point2d point)
{
    const cv::Vec3d result = transform * cv::Vec3d(point.x, point.y, 1.0);
    // Divides by the third coordinate unchecked, so a point carried onto the line at infinity
    // comes back infinite or NaN.
    return {result[0] / result[2], result[1] / result[2]};
}

Polygon mapped(const Transform& transform, const Polygon& polygon)
{
    Polygon result;
    result.reserve(polygon.size());
    for (const cv::Point2d& point : polygon)
        result.push_back(mapped(transform, point));
    return result;
}

Shape mapped(const Transform& transform, const Shape& shape)
{
    Shape result;
    result.reserve(shape.size());
    for (const Polygon& polygon : shape)
        result.push_back(mapped(transform, polygon));
    return result;
}

double cornerDistance(const Transform& a, const Transform& b, const cv::Rect& box)
{
    double largest = 0.0;
    // The right and bottom corners lie at x + width and y + height, one past the box's last pixel.
    for (const cv::Point2d corner : {cv::Point2d(box.x, box.y), cv::Point2d(box.x + box.width, box.y),
                                     cv::Point2d(box.x, box.y + box.height),
                                     cv::Point2d(box.x + box.width, box.y + box.height)})
        largest = std::max(largest, cv::norm(mapped(a, corner) - mapped(b, corner)));
    return largest;
}

} // namespace Imaging
