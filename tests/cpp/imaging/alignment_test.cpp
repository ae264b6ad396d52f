// The direct alignment the tracker refines every place with, on a picture
// softer than its reference (as motion blur and compression leave a frame
// against the frame a track started on).
#include "DirectAlignment.h"

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using Imaging::Transform;
using Imaging::Detail::ReferencePatch;
using Imaging::Detail::WarpModel;

// A photograph's detail, drawn exactly: waves of 12 to 40 pixels in random
// directions, seen through `toTexture` (picture pixels to the texture's)
// and blurred by a Gaussian of `blur` pixels (which only weakens each wave).
cv::Mat drawn(cv::Size size, const Transform& toTexture, double blur)
{
    struct Wave
    {
        double kx, ky, phase, amplitude;
    };
    std::vector<Wave> waves;
    cv::RNG random(7);
    for (int i = 0; i < 16; ++i) {
        const double length = random.uniform(12.0, 40.0), angle = random.uniform(0.0, CV_PI);
        const double k = 2.0 * CV_PI / length;
        waves.push_back({k * std::cos(angle), k * std::sin(angle), random.uniform(0.0, 2.0 * CV_PI),
                         12.0 * std::exp(-0.5 * blur * blur * k * k)});
    }
    cv::Mat picture(size, CV_32FC1);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const cv::Vec3d p = toTexture * cv::Vec3d(x, y, 1.0);
            double value = 128.0;
            for (const Wave& wave : waves)
                value += wave.amplitude * std::sin(wave.kx * p[0] / p[2] + wave.ky * p[1] / p[2] + wave.phase);
            picture.at<float>(y, x) = float(value);
        }
    }
    return picture;
}

double worstCorner(const Transform& a, const Transform& b, const cv::Rect& box)
{
    double worst = 0.0;
    for (const cv::Point2d corner : {cv::Point2d(box.x, box.y), cv::Point2d(box.br().x, box.y),
                                     cv::Point2d(box.br().x, box.br().y), cv::Point2d(box.x, box.br().y)}) {
        const cv::Vec3d p = a * cv::Vec3d(corner.x, corner.y, 1.0), q = b * cv::Vec3d(corner.x, corner.y, 1.0);
        worst = std::max(worst, std::hypot(p[0] / p[2] - q[0] / q[2], p[1] / p[2] - q[1] / q[2]));
    }
    return worst;
}

struct Softer
{
    WarpModel model;
    double streak; // pixels of motion blur across
};

class AlignmentOfASofterPicture : public ::testing::TestWithParam<Softer>
{
};

// Steps solved with the reference's gradients take a softer picture only
// part of the way, and are lengthened by what they measure of it: they
// settle in a few, and once settled, further steps (some measuring little
// but noise) stay there.
TEST_P(AlignmentOfASofterPicture, SettlesInAFewStepsAndStays)
{
    const cv::Size size(160, 160);
    const cv::Mat reference = drawn(size, Transform::eye(), 0.0);
    cv::Mat mask = cv::Mat::zeros(size, CV_8UC1);
    const cv::Rect box(40, 40, 80, 80);
    mask(box).setTo(255);
    const ReferencePatch patch(reference, mask);
    ASSERT_TRUE(patch.usable());

    // A turn, a scale and a shift of about a pixel at the corners, and a
    // tilt of about as much where the model has one.
    const bool tilts = GetParam().model == WarpModel::Homography;
    const Transform truth(1.002, 0.006, 0.5, -0.005, 0.998, -0.7, tilts ? 2e-5 : 0.0, tilts ? -1e-5 : 0.0, 1.0);
    // The picture drawn over a streak across.
    cv::Mat picture = cv::Mat::zeros(size, CV_32FC1);
    const int taps = 9;
    for (int t = 0; t < taps; ++t) {
        const double along = GetParam().streak * (double(t) / (taps - 1) - 0.5);
        picture += drawn(size, truth.inv() * Transform(1, 0, along, 0, 1, 0, 0, 0, 1), 0.0) / double(taps);
    }

    // Never settled: every iteration runs.
    const auto after = [&](int iterations) {
        const auto aligned = patch.align(picture, Transform::eye(), GetParam().model, iterations, 0.0);
        EXPECT_TRUE(aligned.has_value()) << iterations << " iterations";
        return aligned ? aligned->warp : Transform::eye();
    };
    const Transform settled = after(80);
    for (const int iterations : {6, 10, 20, 30, 50})
        EXPECT_LT(worstCorner(after(iterations), settled, box), 0.002) << iterations << " iterations";
    if (GetParam().streak == 0.0)
        EXPECT_LT(worstCorner(settled, truth, box), 0.01);
}

INSTANTIATE_TEST_SUITE_P(Models, AlignmentOfASofterPicture,
                         ::testing::Values(Softer{WarpModel::Affine, 0.0}, Softer{WarpModel::Homography, 0.0},
                                           Softer{WarpModel::Affine, 6.0}, Softer{WarpModel::Homography, 6.0}),
                         [](const ::testing::TestParamInfo<Softer>& info) {
                             return std::string(info.param.model == WarpModel::Affine ? "Affine" : "Homography")
                                    + (info.param.streak > 0 ? "Streaked" : "Sharp");
                         });

} // namespace
