#include <Imaging/Motion.h>
#include <Imaging/Shapes.h>

#include "DirectAlignment.h"
#include "ImageTypes.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Imaging {

namespace {

// Fewer features than this are too few to fit a motion reliably.
const size_t minimumFeatures = 8;
// Weakest corner (smaller eigenvalue of the gradient matrix, grey levels
// scaled to 0..1) worth following: well above the noise of 8-bit footage.
const double minimumCornerStrength = 1e-3;
// A feature followed to the next frame and back must land this close (in
// pixels) to where it started.
const double maximumRoundTripError = 0.5;
// Passes of optical flow over one pair of frames, and the correction (in
// pixels) below which a further pass is not worth it.
const int refinementPasses = 4;
const double settledMove = 0.01;
// Weakest phase-correlation peak taken as a measurement.
const double minimumPeakResponse = 0.2;
// Grey-level spread below which a region counts as featureless.
const double minimumContrast = 1.0;

// OpenCV's pixel centres are on integers, clip pixels' half a pixel further.
Transform fromCentresOnIntegers(const cv::Mat& affine)
{
    const Transform motion(affine.at<double>(0, 0), affine.at<double>(0, 1), affine.at<double>(0, 2),
                           affine.at<double>(1, 0), affine.at<double>(1, 1), affine.at<double>(1, 2),
                           0, 0, 1);
    return translation(0.5, 0.5) * motion * translation(-0.5, -0.5);
}

// Corners of `region` strong enough to follow.
std::vector<cv::Point2f> strongCorners(const cv::Mat& grey, const cv::Mat& region)
{
    const int block = 5;
    // Only the region's box is searched; its filters still see the pixels
    // round the box.
    const cv::Rect box = cv::boundingRect(region);
    std::vector<cv::Point2f> corners;
    cv::goodFeaturesToTrack(grey(box), corners, 400, 0.01, 3.0, region(box), block);
    cv::Mat strength;
    cv::cornerMinEigenVal(grey(box), strength, block);
    std::vector<cv::Point2f> strong;
    for (const cv::Point2f& corner : corners) {
        if (strength.at<float>(cvRound(corner.y), cvRound(corner.x)) >= minimumCornerStrength)
            strong.emplace_back(corner.x + box.x, corner.y + box.y);
    }
    return strong;
}

// `corners` of `from` followed to `to`, checked by following them back, and
// fitted; nullopt when too few can be followed.
std::optional<Transform> fitFollowedCorners(const cv::Mat& from, const cv::Mat& to,
                                            const std::vector<cv::Point2f>& corners)
{
    const cv::Size window(21, 21);
    const int pyramidLevels = 3;
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 40, 0.001);
    std::vector<cv::Point2f> ahead, back;
    std::vector<uchar> aheadFound, backFound;
    std::vector<float> errors;
    cv::calcOpticalFlowPyrLK(from, to, corners, ahead, aheadFound, errors, window, pyramidLevels, criteria);
    cv::calcOpticalFlowPyrLK(to, from, ahead, back, backFound, errors, window, pyramidLevels, criteria);

    std::vector<cv::Point2f> start, end;
    for (size_t i = 0; i < corners.size(); ++i) {
        if (aheadFound[i] && backFound[i] && cv::norm(back[i] - corners[i]) <= maximumRoundTripError) {
            start.push_back(corners[i]);
            end.push_back(ahead[i]);
        }
    }
    if (start.size() < minimumFeatures)
        return std::nullopt;

    std::vector<uchar> inliers;
    const cv::Mat affine = cv::estimateAffinePartial2D(start, end, inliers, cv::RANSAC, 1.0, 2000, 0.999, 20);
    if (affine.empty() || size_t(cv::countNonZero(inliers)) < minimumFeatures)
        return std::nullopt;
    return fromCentresOnIntegers(affine);
}

// How far (in pixels) `transform` moves the corners of `box`.
double largestMove(const Transform& transform, const cv::Rect& box)
{
    double largest = 0.0;
    for (const cv::Point2d corner : {box.tl(), box.br(), cv::Point(box.x, box.y + box.height),
                                     cv::Point(box.x + box.width, box.y)}) {
        largest = std::max(largest, cv::norm(mapped(transform, corner) - corner));
    }
    return largest;
}

// Corners of `region` followed from `from` to `to`; nullopt when too few
// can be followed. Each pass follows them to `to` moved back by the motion
// found so far: optical flow fits a shift to each window, so it sees only
// part of a rotation or scaling, most of all near the region's edges where
// the window reaches outside the texture, and the passes close that gap.
std::optional<Transform> followFeatures(const cv::Mat& from, const cv::Mat& to, const cv::Mat& region)
{
    const std::vector<cv::Point2f> corners = strongCorners(from, region);
    if (corners.size() < minimumFeatures)
        return std::nullopt;
    std::optional<Transform> motion = fitFollowedCorners(from, to, corners);
    const cv::Rect box = cv::boundingRect(region);
    for (int pass = 1; motion && pass < refinementPasses; ++pass) {
        const cv::Mat movedBack = Detail::sampled(to, *motion, to.size());
        const std::optional<Transform> rest = fitFollowedCorners(from, movedBack, corners);
        if (!rest)
            break;
        *motion = *motion * *rest;
        if (largestMove(*rest, box) < settledMove)
            break;
    }
    return motion;
}

// The translation of the picture round `region` from `from` to `to`, by
// phase correlation of the region's bounding box widened by a margin, so
// that the region's own outline stays inside the box in both frames.
std::optional<Transform> correlatePhase(const cv::Mat& from, const cv::Mat& to, const cv::Mat& region)
{
    const cv::Rect tight = cv::boundingRect(region);
    cv::Scalar mean, spread;
    cv::meanStdDev(from(tight), mean, spread, region(tight));
    if (spread[0] < minimumContrast)
        return std::nullopt;

    const int marginX = std::max(8, tight.width / 4);
    const int marginY = std::max(8, tight.height / 4);
    const cv::Rect box = cv::Rect(tight.x - marginX, tight.y - marginY, tight.width + 2 * marginX,
                                  tight.height + 2 * marginY)
                         & cv::Rect(0, 0, from.cols, from.rows);
    if (box.width < 2 || box.height < 2)
        return std::nullopt;
    cv::Mat a, b, window;
    from(box).convertTo(a, CV_32F);
    to(box).convertTo(b, CV_32F);
    cv::createHanningWindow(window, box.size(), CV_32F);
    double response = 0.0;
    const cv::Point2d shift = cv::phaseCorrelate(a, b, window, &response);
    if (!(response >= minimumPeakResponse) || !std::isfinite(shift.x) || !std::isfinite(shift.y))
        return std::nullopt;
    return translation(shift.x, shift.y);
}

// OpenCV's transforms put pixel centres on integers.
Transform toCentresOnIntegers(const Transform& transform)
{
    return translation(-0.5, -0.5) * transform * translation(0.5, 0.5);
}

Transform fromCentresOnIntegers(const Transform& transform)
{
    return translation(0.5, 0.5) * transform * translation(-0.5, -0.5);
}

// A transform of full-size pixels seen on a pyramid level `scale` times
// the size.
Transform atScale(const Transform& transform, double scale)
{
    const Transform s(scale, 0, 0, 0, scale, 0, 0, 0, 1);
    const Transform inverse(1.0 / scale, 0, 0, 0, 1.0 / scale, 0, 0, 0, 1);
    return s * transform * inverse;
}

// Correlation below which an alignment is taken for a failure.
const double minimumCorrelation = 0.5;
// Correlation from which an alignment is taken as it is.
const double wellMatched = 0.95;
// Both pictures are smoothed alike before they are aligned: sampling a
// smooth picture between its pixels follows it closely, so the result does
// not lean towards whole pixels; the crops carry this much more round
// what is compared, so that the smoothing sees real pixels there.
const double smoothing = 1.0;
const int smoothingPad = 5;
// Iterations on the finest level, and the step (pixels at the region's
// corners) below which another is not worth it.
const int finestIterations = 60;
const double settledAlignment = 1e-3;
// A region this small across holds too few pixels to tell perspective from
// noise.
const int perspectiveSide = 24;

bool supportsPerspective(const cv::Rect& box)
{
    return std::min(box.width, box.height) >= perspectiveSide;
}

// Whether a model's more parameters explain clearly more than noise
// would: the drop of the residual against its spread. A freer model than
// the motion needs follows the noise, and moves the region's corners most.
bool fitsClearlyBetter(const Detail::Aligned& freer, const Detail::Aligned& simpler)
{
    const double drop = (simpler.residual - freer.residual) * freer.pixels;
    return drop > 20.0 * freer.residual;
}

// Pyramid levels for a region whose box is `side` pixels across at least:
// the coarsest level keeps 8 pixels of it.
int levelsFor(int side)
{
    int levels = 1;
    while (levels < 4 && (side >> levels) >= 8)
        ++levels;
    return levels;
}

std::vector<cv::Mat> pyramid(const cv::Mat& image, int levels)
{
    std::vector<cv::Mat> images{image};
    for (int level = 1; level < levels; ++level) {
        cv::Mat smaller;
        cv::pyrDown(images.back(), smaller);
        images.push_back(smaller);
    }
    return images;
}

// The part of `frame` round `box` (`pad` pixels more each side, within the
// frame) as float grey, smoothed, and where it starts.
cv::Mat smoothedCrop(const cv::Mat& frame, cv::Rect box, int pad, cv::Point& origin)
{
    box = cv::Rect(box.x - pad, box.y - pad, box.width + 2 * pad, box.height + 2 * pad)
          & cv::Rect(0, 0, frame.cols, frame.rows);
    origin = box.tl();
    cv::Mat grey;
    Detail::grey8(frame(box)).convertTo(grey, CV_32F);
    cv::GaussianBlur(grey, grey, cv::Size(), smoothing, smoothing, cv::BORDER_REPLICATE);
    return grey;
}

// The region of the reference frame the alignment compares: the shape's
// mask grown by a margin, so that the edges of a plain shape drawn tight
// round it are inside.
cv::Mat alignedRegion(cv::Size size, const Shape& shape, const Transform& track)
{
    const cv::Mat mask = shapeMask(size, shape, track);
    if (cv::countNonZero(mask) == 0)
        return mask;
    const cv::Rect box = cv::boundingRect(mask);
    const int margin = std::clamp(int(0.1 * std::min(box.width, box.height)), 3, 12);
    // Grown round the shape's box only: a frame's worth of dilation costs
    // more than the alignment.
    const cv::Rect around = cv::Rect(box.x - margin, box.y - margin, box.width + 2 * margin, box.height + 2 * margin)
                            & cv::Rect(cv::Point(), size);
    cv::Mat grown = cv::Mat::zeros(size, CV_8UC1);
    cv::dilate(mask(around), grown(around),
               cv::getStructuringElement(cv::MORPH_ELLIPSE, cv::Size(2 * margin + 1, 2 * margin + 1)));
    return grown;
}

// `start` refined on the finest level: a translation, then the affine
// model, then the projective one where the region supports it and it fits
// clearly better.
std::optional<Detail::Aligned> refined(const Detail::ReferencePatch& patch, const cv::Mat& image,
                                       const Transform& start, const cv::Rect& box)
{
    const std::optional<Detail::Aligned> moved
        = patch.align(image, start, Detail::WarpModel::Translation, 50, settledAlignment);
    if (!moved)
        return std::nullopt;
    std::optional<Detail::Aligned> best = moved;
    const std::optional<Detail::Aligned> affine
        = patch.align(image, moved->warp, Detail::WarpModel::Affine, finestIterations, settledAlignment);
    if (affine && fitsClearlyBetter(*affine, *moved))
        best = affine;
    if (supportsPerspective(box)) {
        const std::optional<Detail::Aligned> full
            = patch.align(image, best->warp, Detail::WarpModel::Homography, finestIterations, settledAlignment);
        if (full && fitsClearlyBetter(*full, *best))
            best = full;
    }
    return best;
}

// The translation the warp `start` misses, found coarse to fine on
// `levels` levels of the pictures' pyramids (the finest excluded).
std::optional<Transform> coarseToFine(const cv::Mat& pattern, const cv::Mat& mask, const cv::Mat& image,
                                      Transform warp, int levels)
{
    if (levels < 2)
        return std::nullopt;
    const std::vector<cv::Mat> patterns = pyramid(pattern, levels);
    const std::vector<cv::Mat> images = pyramid(image, levels);
    for (int level = levels - 1; level >= 1; --level) {
        const double scale = std::ldexp(1.0, -level);
        cv::Mat levelMask;
        cv::resize(mask, levelMask, patterns[level].size(), 0, 0, cv::INTER_NEAREST);
        const Detail::ReferencePatch patch(patterns[level], levelMask);
        if (!patch.usable())
            continue;
        const std::optional<Detail::Aligned> found
            = patch.align(images[level], atScale(warp, scale), Detail::WarpModel::Translation, 30, 0.01);
        if (!found)
            return std::nullopt;
        warp = atScale(found->warp, 1.0 / scale);
    }
    return warp;
}

} // namespace

std::optional<Transform> estimateMotion(const cv::Mat& from, const cv::Mat& to, const cv::Mat& region)
{
    Detail::requireFrame(from, "frame tracked from");
    Detail::requireFrame(to, "frame tracked to");
    if (to.size() != from.size())
        throw std::invalid_argument("frames tracked from and to differ in size");
    if (region.type() != CV_8UC1 || region.size() != from.size())
        throw std::invalid_argument("tracking region must be an 8-bit one-channel mask of the frames' size");
    if (cv::countNonZero(region) == 0)
        return std::nullopt;

    const cv::Mat fromGrey = Detail::grey8(from);
    const cv::Mat toGrey = Detail::grey8(to);
    if (std::optional<Transform> motion = followFeatures(fromGrey, toGrey, region))
        return motion;
    return correlatePhase(fromGrey, toGrey, region);
}


std::optional<Transform> alignToReference(const cv::Mat& reference, const cv::Mat& frame, const cv::Mat& region,
                                          const Transform& guess)
{
    Detail::requireFrame(reference, "reference frame");
    Detail::requireFrame(frame, "frame aligned");
    if (frame.size() != reference.size())
        throw std::invalid_argument("reference frame and frame aligned differ in size");
    if (region.type() != CV_8UC1 || region.size() != reference.size())
        throw std::invalid_argument("tracking region must be an 8-bit one-channel mask of the frames' size");
    Detail::requireTransform(guess, true);
    if (cv::countNonZero(region) == 0)
        return std::nullopt;

    // The reference round the region, and the frame round where the guess
    // puts it, with room for a step the guess misses; both smoothed alike.
    const cv::Rect box = cv::boundingRect(region);
    cv::Point referenceOrigin, frameOrigin;
    const cv::Mat pattern = smoothedCrop(reference, box, smoothingPad, referenceOrigin);
    const cv::Mat mask = region(cv::Rect(referenceOrigin, pattern.size())).clone();
    const Transform guessed = toCentresOnIntegers(guess);
    std::vector<cv::Point2f> corners;
    for (const cv::Point2d corner : {cv::Point2d(box.x, box.y), cv::Point2d(box.x + box.width, box.y),
                                     cv::Point2d(box.x + box.width, box.y + box.height),
                                     cv::Point2d(box.x, box.y + box.height)})
        corners.push_back(mapped(guessed, corner));
    const cv::Rect seen = cv::boundingRect(corners);
    const int room = 8 + std::max(box.width, box.height) / 2 + smoothingPad;
    const cv::Mat image = smoothedCrop(frame, seen, room, frameOrigin);
    if (image.cols < 4 || image.rows < 4)
        return std::nullopt;

    // Warps from the reference's crop to the frame's.
    Transform warp = translation(-frameOrigin.x, -frameOrigin.y) * guessed
                     * translation(referenceOrigin.x, referenceOrigin.y);

    // Refined from the guess on the full picture; where that leaves the
    // pattern poorly matched (a step the guess misses by more than the
    // finest level reaches), again from the translation found coarse to
    // fine, keeping the better match. The guess usually suffices, and the
    // coarse levels blur what crosses the pattern into it.
    const Detail::ReferencePatch patch(pattern, mask);
    if (!patch.usable())
        return std::nullopt;
    std::optional<Detail::Aligned> best = refined(patch, image, warp, box);
    if (!best || best->correlation < wellMatched) {
        const int levels = levelsFor(std::min(box.width, box.height));
        if (const std::optional<Transform> coarse = coarseToFine(pattern, mask, image, warp, levels)) {
            const std::optional<Detail::Aligned> again = refined(patch, image, *coarse, box);
            if (again && (!best || again->correlation > best->correlation))
                best = again;
        }
    }
    if (!best)
        return std::nullopt;
    if (!(best->correlation >= minimumCorrelation))
        return std::nullopt;
    return fromCentresOnIntegers(translation(frameOrigin.x, frameOrigin.y) * best->warp
                                 * translation(-referenceOrigin.x, -referenceOrigin.y));
}

TrackStep trackShape(const cv::Mat& referenceFrame, const Transform& trackAtReference, const cv::Mat& fromFrame,
                     const cv::Mat& toFrame, const Shape& shape, const Transform& trackFrom)
{
    Detail::requireFrame(referenceFrame, "reference frame");
    Detail::requireTransform(trackAtReference, true);
    Detail::requireTransform(trackFrom, true);
    const cv::Mat region = alignedRegion(referenceFrame.size(), shape, trackAtReference);
    if (cv::countNonZero(region) == 0)
        return {trackFrom, false};
    // The motion from the reference to the frame tracked from starts the
    // alignment; where it cannot be refined (a step too large, a pattern
    // lost), the step measured between the two frames takes over.
    const Transform reachedSoFar = trackFrom * trackAtReference.inv();
    if (const std::optional<Transform> motion = alignToReference(referenceFrame, toFrame, region, reachedSoFar))
        return {*motion * trackAtReference, true};
    const cv::Mat stepRegion = shapeMask(fromFrame.size(), shape, trackFrom);
    if (cv::countNonZero(stepRegion) == 0)
        return {trackFrom, false};
    if (const std::optional<Transform> step = estimateMotion(fromFrame, toFrame, stepRegion)) {
        // The step's guess, refined against the reference.
        const Transform guess = *step * reachedSoFar;
        if (const std::optional<Transform> motion = alignToReference(referenceFrame, toFrame, region, guess))
            return {*motion * trackAtReference, true};
        return {*step * trackFrom, true};
    }
    return {trackFrom, false};
}

TrackStep trackShape(const cv::Mat& fromFrame, const cv::Mat& toFrame, const Shape& shape, const Transform& trackFrom)
{
    Detail::requireFrame(fromFrame, "frame tracked from");
    const cv::Mat region = shapeMask(fromFrame.size(), shape, trackFrom);
    if (const std::optional<Transform> motion = estimateMotion(fromFrame, toFrame, region))
        return {*motion * trackFrom, true};
    return {trackFrom, false};
}

} // namespace Imaging
