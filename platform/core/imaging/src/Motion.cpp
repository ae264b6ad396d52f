#include <Imaging/Motion.h>
#include <Imaging/Shapes.h>

#include "DirectAlignment.h"
#include "ImageTypes.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>
#include <string>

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
        if (cornerDistance(*rest, identityTransform(), box) < settledMove)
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

// Pixels of pyramid level `level` (each a square of 2^level pixels of the
// finest, centres on integers) from pixels of the finest, and a transform
// of the finest's pixels seen on that level.
Transform levelFromFinest(int level)
{
    const double s = std::ldexp(1.0, -level);
    return Transform(s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1);
}

Transform atLevel(const Transform& transform, int level)
{
    return levelFromFinest(level) * transform * levelFromFinest(level).inv();
}

Transform fromLevel(const Transform& transform, int level)
{
    return levelFromFinest(level).inv() * transform * levelFromFinest(level);
}

// Correlation below which an alignment is taken for a failure.
const double minimumCorrelation = 0.5;
// The share of the region's texture that must match where the alignment
// puts it for it to be taken as it is; below, a search round the guess
// looks for a better one. And the shares below which the region is taken
// as lost: where refined from the guesses, and where a search found it.
const double wellMatched = 0.6;
const double heldShare = 0.05;
const double heldShareSearched = 0.3;
// Places this close (pixels at the region's corners) are one.
const double nearbyPlace = 1.0;
// Where less of the region matches than that (most of it covered, and what
// is seen has little texture), it still holds where what matches fits the
// reference closely (the best gain and offset leave at most `closeFit` of
// its variance), pins the place down (to a standard error of at most
// `surePlace` pixels, its gradients reaching every direction) and lands
// where the region was expected (within `nearbyPlace` of the first guess:
// the motion of the frames before carried on). A part of another picture
// that matches by chance does none of these.
const double closeFit = 0.02;
const double surePlace = 0.05;
// Both pictures are smoothed alike before they are aligned: sampling a
// smooth picture between its pixels follows it closely, so the result does
// not lean towards whole pixels. The smoothing is in the reference's
// pixels: where the frame shows the pattern larger (a zoom in), the frame
// is smoothed more, where smaller, the reference.
const double smoothing = 1.0;
// A scale (relative) this far from the one the pictures were smoothed for
// has them smoothed again.
const double rescaleAfter = 0.02;
// Room round where the guess puts the region: for refining, and for a
// search (a part of the region's size).
const int refiningRoom = 8;
const double searchRoomOfSide = 0.5;
const int smallestSearchRoom = 12;
// Iterations and the step (pixels at the region's corners) below which
// another is not worth it, on the finest level.
const int translationIterations = 15;
// A translation of the region shaped as the reference or the frame before
// shape it starts next to a translation that settled: where that shape
// fits, it settles in a few steps; where it does not (a region that turned
// or tilts), it wanders as long as it may, and loses to the freer models.
const int shapedIterations = 3;
// A shape further than this (pixels at the region's corners) from the one
// the translation settled with (the reference's, once the region has
// turned or tilted away from it) is tried for one step only: a
// translation cannot make up for it, and one step shows it fits no better.
const double farShape = 2.0;
const int finestIterations = 30;
const double settledAlignment = 2e-3;
// A region this small across holds too few pixels to tell perspective from
// noise.
const int perspectiveSide = 24;
// The search: turns and scales tried about the guess, on the pyramid level
// where the region is about `searchSide` pixels across, and the best
// places found that are refined.
const double searchSide = 24.0;
const std::vector<double> searchTurns{-20, -15, -10, -5, 0, 5, 10, 15, 20};
const std::vector<double> searchScales{1.0 / 1.15, 1.0, 1.15};
// A step the guesses miss is most often a plain shift (a track's first
// step, with no motion of the frames before to carry on): the shift alone
// is searched for first, at a 27th of the cost of every turn and scale.
const std::vector<double> shiftTurns{0};
const std::vector<double> shiftScales{1.0};
const size_t searchKept = 3;

bool supportsPerspective(const cv::Rect& box)
{
    return std::min(box.width, box.height) >= perspectiveSide;
}

// `warp` with the shape of `anchor` (its turn, scale and perspective),
// moved so that it carries `centre` where `warp` does.
Transform shapedLike(const Transform& warp, const Transform& anchor, cv::Point2d centre)
{
    const cv::Point2d shift = mapped(warp, centre) - mapped(anchor, centre);
    return translation(shift.x, shift.y) * anchor;
}

// Whether a model's more parameters explain clearly more than noise
// would, over the pixels both models trust (see Aligned::weights):
// the drop of the residual against its spread, and, for each
// `shapeChangeScale` pixels the freer model reshapes the region by,
// `clearDrop` of it. Compared over the same pixels, a freer model cannot
// win by bending the region onto what does not move with the pattern (a
// background drawn round it); and a freer model than the motion needs
// follows the noise, and moves the region's corners most.
const double clearDrop = 0.1;
const double shapeChangeScale = 0.25;
// An alignment that moved the region's corners this far (pixels) from its
// start is refined once more.
const double refitAfter = 0.5;
// A drop by this part of the residual is clear whatever the change of
// shape, where most of the region is seen: a sliver of it does not tell how
// the rest is shaped. It is small: in real footage compression, blur and
// noise leave most of the residual, and a surface that tilts by a few
// pixels at its corners lowers what is left only by a few hundredths.
const double decisiveDrop = 0.03;
// Mean squared differences (grey levels of 8-bit footage) that rounding to
// 8 bits and resampling leave on a picture that matches.
const double residualFloor = 0.1;

bool placedSurely(const Detail::Aligned& aligned)
{
    if (!(aligned.pinning > 0.0) || !(aligned.unexplained <= closeFit))
        return false;
    // Differences smaller than rounding and resampling leave tell nothing.
    return std::sqrt(std::max(aligned.residual, residualFloor) / aligned.pinning) <= surePlace;
}

bool fitsClearlyBetter(const Detail::ReferencePatch& patch, const cv::Mat& image, const Detail::Aligned& freer,
                       const Detail::Aligned& simpler)
{
    if (!simpler.weights)
        return false;
    // The pixels both trust, each as the one that trusts it less weighs
    // it: over the simpler model's alone, the pixels it misfits (those a
    // tilt moves furthest from where an affine fit puts them) count for
    // nothing, and the freer model gains only where the simpler one fits
    // already.
    std::vector<float> common(*simpler.weights);
    if (freer.weights && freer.weights->size() == common.size())
        for (size_t i = 0; i < common.size(); ++i)
            common[i] = std::min(common[i], (*freer.weights)[i]);
    const double compared = std::accumulate(common.begin(), common.end(), 0.0);
    // Differences smaller than rounding and resampling leave explain nothing.
    const double before = std::max(residualFloor, patch.residualAt(image, simpler.warp, common));
    const double after = std::max(residualFloor, patch.residualAt(image, freer.warp, common));
    if (!std::isfinite(before) || !std::isfinite(after))
        return false;
    // A freer model that changes the region's shape more must explain
    // more: a change of a fraction of a pixel that explains little is
    // what a background at the region's edge bends it into. The less of
    // the region is seen (the rest covered), the less a change of its
    // shape is known, and the more it must explain.
    const cv::Rect& box = patch.box();
    const cv::Point2d centre(box.x + 0.5 * box.width, box.y + 0.5 * box.height);
    const double reshaped = cornerDistance(shapedLike(freer.warp, simpler.warp, centre), freer.warp, box);
    const double drop = before - after;
    double needed = clearDrop * reshaped / (shapeChangeScale * std::max(simpler.matched, 0.05));
    if (simpler.matched >= wellMatched)
        needed = std::min(needed, decisiveDrop);
    return drop * compared > 20.0 * after && drop > needed * before;
}

// Which of two alignments places the region better: the one where clearly
// more of it matches, else the one that leaves less difference.
const double clearlyMoreMatched = 0.05;

bool better(const Detail::Aligned& a, const Detail::Aligned& b)
{
    if (std::abs(a.matched - b.matched) > clearlyMoreMatched)
        return a.matched > b.matched;
    return a.residual < b.residual;
}

cv::Rect grown(const cv::Rect& box, int by)
{
    return cv::Rect(box.x - by, box.y - by, box.width + 2 * by, box.height + 2 * by);
}

// How a region's grey values are stretched before they are compared. The
// thresholds of alignment and of loss (the spread a patch needs, the
// differences rounding leaves, the strength of a corner) are in grey levels
// of 8-bit footage of ordinary contrast. A region of little contrast in a
// deeper picture (a night exterior in linear light, a 16-bit scan using a
// few hundred codes) is stretched to that contrast, as far as its
// picture's precision allows (one step of its values never passes a grey
// level), so that it is judged against its own contrast and noise, as a
// correlation is; 8-bit footage stays as it is.
struct Levels
{
    double gain = 1.0;
    double offset = 0.0;
};
const double ordinaryContrast = 16.0;

// The part `box` of `frame` (within it) as float grey in grey levels of
// 8-bit footage, at the frame's full precision: 8-bit values as they are,
// 16-bit ones over 257, float ones times 255; colour turns grey by luma;
// then stretched by `levels`. Only the part is converted, so the cost
// follows the region, not the frame.
cv::Mat greyWindow(const cv::Mat& frame, const cv::Rect& box, const Levels& levels)
{
    const cv::Mat part = frame(box);
    const double scale = frame.depth() == CV_8U ? 1.0 : frame.depth() == CV_16U ? 1.0 / 257.0 : 255.0;
    cv::Mat grey;
    // Luma's weights add up to 1, so the offset passes through it unchanged.
    if (part.channels() == 1) {
        part.convertTo(grey, CV_32F, scale * levels.gain, levels.offset);
        return grey;
    }
    cv::Mat values;
    part.convertTo(values, CV_32F, scale * levels.gain, levels.offset);
    cv::cvtColor(values, grey, part.channels() == 3 ? cv::COLOR_RGB2GRAY : cv::COLOR_RGBA2GRAY);
    return grey;
}

cv::Mat grey8Window(const cv::Mat& frame, const cv::Rect& box, const Levels& levels)
{
    cv::Mat grey;
    greyWindow(frame, box, levels).convertTo(grey, CV_8U);
    return grey;
}

// The stretch of the region `mask` covers inside `box` of `frame`: its
// spread brought up to `ordinaryContrast`, and its mean to mid-grey, as
// far as the frame's precision allows (a step of 16 bits, or of a half
// float at the region's mean, at most a grey level).
Levels levelsOf(const cv::Mat& frame, const cv::Rect& box, const cv::Mat& mask)
{
    // A step of 8 bits is a grey level already.
    if (frame.depth() == CV_8U)
        return Levels();
    cv::Scalar mean, spread;
    cv::meanStdDev(greyWindow(frame, box, Levels()), mean, spread, mask);
    const double halfFloatStep = std::ldexp(std::max(std::abs(mean[0]), 255.0 * 6.1e-5), -10);
    const double step = frame.depth() == CV_16U ? 1.0 / 257.0 : halfFloatStep;
    const double gain = std::min(ordinaryContrast / std::max(spread[0], 1e-30), 1.0 / step);
    if (!(gain > 1.0) || !std::isfinite(gain))
        return Levels();
    return {gain, 128.0 - gain * mean[0]};
}

// The scale by which `transform` enlarges the neighbourhood of `point`.
double localScale(const Transform& transform, cv::Point2d point)
{
    const double h = 1.0;
    const cv::Point2d o = mapped(transform, point);
    const cv::Point2d dx = mapped(transform, point + cv::Point2d(h, 0)) - o;
    const cv::Point2d dy = mapped(transform, point + cv::Point2d(0, h)) - o;
    const double area = std::abs(dx.x * dy.y - dx.y * dy.x);
    return std::isfinite(area) && area > 1e-12 ? std::sqrt(area) : 1.0;
}

// The part of `frame` round `box` (`pad` pixels more each side, within the
// frame) as float grey stretched by `levels` and smoothed by `sigma`, and
// where it starts.
cv::Mat smoothedCrop(const cv::Mat& frame, cv::Rect box, int pad, double sigma, const Levels& levels,
                     cv::Point& origin)
{
    box = grown(box, pad) & cv::Rect(0, 0, frame.cols, frame.rows);
    origin = box.tl();
    if (box.width <= 0 || box.height <= 0)
        return cv::Mat();
    cv::Mat grey = greyWindow(frame, box, levels);
    cv::GaussianBlur(grey, grey, cv::Size(), sigma, sigma, cv::BORDER_REPLICATE);
    // Next to the frame's own edges the smoothing read the edge repeated, a
    // picture that is not there: those pixels are left out.
    const int reach = int(std::ceil(3.0 * sigma));
    const int left = box.x == 0 ? reach : 0, top = box.y == 0 ? reach : 0;
    const int right = box.x + box.width == frame.cols ? reach : 0, bottom = box.y + box.height == frame.rows ? reach : 0;
    const cv::Rect inner(left, top, box.width - left - right, box.height - top - bottom);
    if (inner.width <= 0 || inner.height <= 0)
        return cv::Mat();
    origin += inner.tl();
    return grey(inner);
}

int padFor(double sigma)
{
    return int(std::ceil(3.0 * sigma)) + 2;
}

// The box of the frame where `warp` puts `box`.
cv::Rect seenAt(const Transform& warp, const cv::Rect& box)
{
    std::vector<cv::Point2f> corners;
    for (const cv::Point2d corner : {cv::Point2d(box.x, box.y), cv::Point2d(box.x + box.width, box.y),
                                     cv::Point2d(box.x + box.width, box.y + box.height),
                                     cv::Point2d(box.x, box.y + box.height)}) {
        const cv::Point2d p = mapped(warp, corner);
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > 1e7 || std::abs(p.y) > 1e7)
            return cv::Rect();
        corners.push_back(p);
    }
    return cv::boundingRect(corners);
}

// `start` refined on the finest level, in the simplest model that fits
// clearly better than the one before: a translation of the region as the
// reference shapes it, a translation of the region as `anchor` shapes it
// (the motion of the frame tracked from: a region that only moves keeps
// its shape), the affine model, then the projective one where the region
// supports it. A start that carries the motion of the frames before on
// (or one a search found) is only where the refinement begins: its turn
// and scale count only where the freer model fits clearly better, so that
// errors of a guess's shape are neither carried on nor kept from frame to
// frame.
std::optional<Detail::Aligned> refined(const Detail::ReferencePatch& patch, const cv::Mat& image,
                                       const Transform& start, const Transform& anchor)
{
    const cv::Rect& box = patch.box();
    const cv::Point2d centre(box.x + 0.5 * box.width, box.y + 0.5 * box.height);
    const std::optional<Detail::Aligned> placed
        = patch.align(image, start, Detail::WarpModel::Translation, translationIterations, 0.01, true);
    if (!placed)
        return std::nullopt;
    // Where no part of the region matches, there is nothing for a freer
    // model to fit: the region is not there.
    if (!(placed->matched > 0.0))
        return placed;
    std::optional<Detail::Aligned> best;
    for (const Transform& shape : {Transform(Transform::eye()), anchor}) {
        const Transform shaped = shapedLike(placed->warp, shape, centre);
        if (best && cornerDistance(shaped, shapedLike(best->warp, Transform::eye(), centre), box) < 1e-6)
            continue;
        const bool far = cornerDistance(shaped, placed->warp, box) > farShape;
        const std::optional<Detail::Aligned> moved
            = patch.align(image, shaped, Detail::WarpModel::Translation, far ? 1 : shapedIterations, 0.01);
        if (moved && (!best || fitsClearlyBetter(patch, image, *moved, *best)))
            best = moved;
    }
    if (!best)
        best = placed;
    std::optional<Detail::Aligned> affine
        = patch.align(image, placed->warp, Detail::WarpModel::Affine, finestIterations, settledAlignment);
    // Far from where it started, the robust weights were those of a poor
    // fit, which left out the region's far parts: once more from there.
    if (affine && cornerDistance(affine->warp, placed->warp, box) > refitAfter)
        if (const std::optional<Detail::Aligned> again
            = patch.align(image, affine->warp, Detail::WarpModel::Affine, finestIterations, settledAlignment, true))
            affine = again;
    if (affine && (fitsClearlyBetter(patch, image, *affine, *best) || affine->matched > best->matched + clearlyMoreMatched))
        best = affine;
    if (supportsPerspective(box)) {
        const std::optional<Detail::Aligned> full
            = patch.align(image, best->warp, Detail::WarpModel::Homography, finestIterations, settledAlignment);
        if (full && fitsClearlyBetter(patch, image, *full, *best))
            best = full;
    }
    return best;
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

// A place found by the search: the warp of the pattern on the search's
// level, and how well the pattern correlates there.
struct Candidate
{
    Transform warp;
    double score;
};

// Warps of the pattern (`pattern`, `mask` on the finest level, in the
// crop's pixels) into `image` found by trying `turns` (degrees) and
// `scales` about `guess` on a coarse level, each with the translation that
// correlates best, then refined on each level down to the finest; the best
// few.
std::vector<Transform> searched(const cv::Mat& pattern, const cv::Mat& mask, const cv::Mat& image,
                                const Transform& guess, int room, const std::vector<double>& turns,
                                const std::vector<double>& scales)
{
    const cv::Rect box = cv::boundingRect(mask);
    const double side = std::max(box.width, box.height);
    int levels = 1;
    while (side / std::ldexp(1.0, levels) >= searchSide && levels < 6)
        ++levels;
    const int top = levels - 1;
    const std::vector<cv::Mat> patterns = pyramid(pattern, levels);
    const std::vector<cv::Mat> images = pyramid(image, levels);
    std::vector<cv::Mat> masks{mask};
    for (int level = 1; level < levels; ++level) {
        cv::Mat smaller;
        cv::resize(masks.back(), smaller, patterns[size_t(level)].size(), 0, 0, cv::INTER_AREA);
        masks.push_back(smaller > 127);
    }
    const cv::Mat& coarsePattern = patterns[size_t(top)];
    const cv::Mat& coarseMask = masks[size_t(top)];
    if (cv::countNonZero(coarseMask) < 9)
        return {};
    const int reach = std::max(2, int(std::ceil(room / std::ldexp(1.0, top))));
    const Transform coarseGuess = atLevel(guess, top);
    const cv::Point2d centre(box.x + 0.5 * box.width, box.y + 0.5 * box.height);
    const cv::Point2d coarseCentre = mapped(levelFromFinest(top), centre);
    const cv::Size around(coarsePattern.cols + 2 * reach, coarsePattern.rows + 2 * reach);

    std::vector<Candidate> candidates;
    cv::Mat stabilised, scores;
    for (const double turn : turns) {
        for (const double scale : scales) {
            const Transform change = translation(coarseCentre.x, coarseCentre.y)
                                     * Transform(scale, 0, 0, 0, scale, 0, 0, 0, 1) * rotation(turn, cv::Point2d())
                                     * translation(-coarseCentre.x, -coarseCentre.y);
            const Transform warp = coarseGuess * change;
            // The image as the pattern would see it under `warp`, `reach`
            // pixels more round it.
            const Transform sampler = warp * translation(-reach, -reach);
            cv::warpPerspective(images[size_t(top)], stabilised, cv::Mat(sampler), around,
                                cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
            cv::matchTemplate(stabilised, coarsePattern, scores, cv::TM_CCOEFF_NORMED, coarseMask);
            double best = 0.0;
            cv::Point at;
            cv::patchNaNs(scores, -1.0);
            cv::minMaxLoc(scores, nullptr, &best, nullptr, &at);
            candidates.push_back({warp * translation(at.x - reach, at.y - reach), best});
        }
    }
    std::sort(candidates.begin(), candidates.end(),
              [](const Candidate& a, const Candidate& b) { return a.score > b.score; });

    // Each kept place refined down the levels.
    std::vector<std::optional<Detail::ReferencePatch>> patches(static_cast<size_t>(levels));
    std::vector<Transform> found;
    for (size_t k = 0; k < std::min(searchKept, candidates.size()); ++k) {
        Transform warp = fromLevel(candidates[k].warp, top);
        for (int level = top; level >= 1; --level) {
            if (!patches[size_t(level)])
                patches[size_t(level)].emplace(patterns[size_t(level)], masks[size_t(level)]);
            const Detail::ReferencePatch& patch = *patches[size_t(level)];
            if (!patch.usable())
                continue;
            const Transform onLevel = atLevel(warp, level);
            std::optional<Detail::Aligned> step
                = patch.align(images[size_t(level)], onLevel, Detail::WarpModel::Translation, 10, 0.02);
            if (step)
                step = patch.align(images[size_t(level)], step->warp, Detail::WarpModel::Affine, 15, 0.02);
            if (step)
                warp = fromLevel(step->warp, level);
        }
        found.push_back(warp);
    }
    return found;
}

// What an alignment of a region with a frame found: the motion (clip
// pixels) carrying the reference's region to where it is in the frame, the
// alignment's figures, and whether the region held there.
struct Found
{
    Transform motion;
    Detail::Aligned aligned;
    bool held;
};

// A region of the reference frame: its box and its mask there, and the
// stretch of its grey values (the same in every frame it is compared in).
struct Region
{
    cv::Rect box;
    cv::Mat mask; // CV_8UC1 of the box's size
    Levels levels;
};

Region regionIn(const cv::Mat& frame, const cv::Rect& box, const cv::Mat& mask)
{
    return Region{box, mask, levelsOf(frame, box, mask)};
}

// How far an alignment looks: round the guesses only, or also by a
// search where they leave the region matching poorly.
enum class Reach
{
    Guesses,
    Search
};

// `region` of `reference` aligned with `frame`, refined from each of
// `guesses` (clip pixels, the likeliest first) and, with `reach` Search,
// where none leaves the region well matched, searched for round the first.
// std::nullopt for a featureless region or an alignment that breaks down
// everywhere.
std::optional<Found> alignRegion(const cv::Mat& reference, const cv::Mat& frame, const Region& region,
                                 const std::vector<Transform>& guesses, const Transform& anchor, Reach reach,
                                 bool rescaled = false)
{
    const cv::Rect& box = region.box;
    const Transform first = toCentresOnIntegers(guesses.front());
    const double scale = localScale(first, cv::Point2d(box.x + 0.5 * box.width, box.y + 0.5 * box.height));
    const double referenceSigma = smoothing * std::max(1.0, 1.0 / scale);
    const double frameSigma = smoothing * std::max(1.0, scale);

    cv::Point referenceOrigin;
    const int referencePad = padFor(referenceSigma);
    const cv::Mat pattern = smoothedCrop(reference, box, referencePad, referenceSigma, region.levels, referenceOrigin);
    if (pattern.empty())
        return std::nullopt;
    cv::Mat mask = cv::Mat::zeros(pattern.size(), CV_8UC1);
    // The region's pixels the crop kept (not those next to the frame's edges).
    const cv::Rect inPattern = cv::Rect(box.tl() - referenceOrigin, box.size()) & cv::Rect(cv::Point(), pattern.size());
    if (inPattern.empty())
        return std::nullopt;
    region.mask(cv::Rect(inPattern.tl() + referenceOrigin - box.tl(), inPattern.size())).copyTo(mask(inPattern));
    const Detail::ReferencePatch patch(pattern, mask);
    if (!patch.usable())
        return std::nullopt;

    // The frame round where the guesses put the region, with room for a
    // step they miss.
    const int framePad = padFor(frameSigma);
    cv::Rect seen;
    for (const Transform& guess : guesses)
        seen |= seenAt(toCentresOnIntegers(guess), box);
    cv::Point frameOrigin;
    cv::Mat image = smoothedCrop(frame, seen, refiningRoom + framePad, frameSigma, region.levels, frameOrigin);

    // Crop pixels of the reference to crop pixels of the frame.
    const auto cropWarp = [&](const Transform& motion) {
        return translation(-frameOrigin.x, -frameOrigin.y) * toCentresOnIntegers(motion)
               * translation(referenceOrigin.x, referenceOrigin.y);
    };
    const auto motionOf = [&](const Transform& warp) {
        return fromCentresOnIntegers(translation(frameOrigin.x, frameOrigin.y) * warp
                                     * translation(-referenceOrigin.x, -referenceOrigin.y));
    };

    std::optional<Detail::Aligned> best;
    Transform bestMotion = guesses.front();
    bool bestSearched = false;
    std::optional<Transform> refinedMotion; // where the guesses led
    // The place refined from the guesses that what matches pins down
    // surest, where the region was expected.
    std::optional<Detail::Aligned> surest;
    Transform surestMotion = guesses.front();
    const auto consider = [&](const std::optional<Detail::Aligned>& found, bool searched) {
        if (!found)
            return;
        const Transform motion = motionOf(found->warp);
        if (!searched && !refinedMotion)
            refinedMotion = motion;
        if (!searched && placedSurely(*found) && cornerDistance(motion, guesses.front(), box) <= nearbyPlace
            && (!surest || found->residual / found->pinning < surest->residual / surest->pinning)) {
            surest = found;
            surestMotion = motion;
        }
        if (!best || better(*found, *best)) {
            best = found;
            bestMotion = motion;
            // A search that lands where the guesses led found nothing new.
            bestSearched = searched
                           && (!refinedMotion || cornerDistance(motion, *refinedMotion, box) > nearbyPlace);
        }
    };
    if (image.cols >= 4 && image.rows >= 4) {
        for (const Transform& guess : guesses) {
            consider(refined(patch, image, cropWarp(guess), cropWarp(anchor)), false);
            if (best && best->matched >= wellMatched)
                break;
        }
    }
    if (reach == Reach::Search && (!best || best->matched < wellMatched)) {
        // A step the guesses miss by more than refining reaches (a fast
        // turn, a region coming out from behind something): turns, scales
        // and translations tried on a coarse level, the best few refined.
        const int room = std::max(smallestSearchRoom, int(searchRoomOfSide * std::max(box.width, box.height)));
        const cv::Rect wide = seenAt(toCentresOnIntegers(guesses.front()), box);
        image = smoothedCrop(frame, wide, room + framePad, frameSigma, region.levels, frameOrigin);
        const auto search = [&](const std::vector<double>& turns, const std::vector<double>& scales) {
            for (const Transform& start : searched(pattern, mask, image, cropWarp(guesses.front()), room, turns, scales))
                consider(refined(patch, image, start, cropWarp(anchor)), true);
        };
        if (image.cols >= 4 && image.rows >= 4) {
            search(shiftTurns, shiftScales);
            if (!best || best->matched < wellMatched)
                search(searchTurns, searchScales);
        }
    }
    if (!best)
        return std::nullopt;
    // A place a search found among many needs more of the region matching:
    // the best of many places matches some part of it by chance. Where too
    // little matches, a place refined from the guesses that what matches
    // pins down surely holds.
    bool held = best->correlation >= minimumCorrelation
                && best->matched >= (bestSearched ? heldShareSearched : heldShare);
    if (!held && surest) {
        best = surest;
        bestMotion = surestMotion;
        held = true;
    }
    // Smoothed for a scale the region turned out not to have, one picture
    // was sharper than the other, which pulls the scale found: once more,
    // smoothed for the scale found.
    const double found = localScale(toCentresOnIntegers(bestMotion),
                                    cv::Point2d(box.x + 0.5 * box.width, box.y + 0.5 * box.height));
    if (held && !rescaled && std::abs(std::log(found / scale)) > rescaleAfter)
        if (std::optional<Found> again = alignRegion(reference, frame, region, {bestMotion}, anchor, reach, true))
            if (again->held && again->aligned.matched >= best->matched - clearlyMoreMatched)
                return again;
    return Found{bestMotion, *best, held};
}

// The region of `frame` that `shape` carried by `track` covers (and its
// stretch there), grown by `regionGrowth` pixels so that the edges of a
// plain shape drawn tight round it are inside; drawn only over its box, so
// that the cost follows the region, not the frame. std::nullopt where it
// covers nothing.
const int regionGrowth = 3;

std::optional<Region> regionOf(const cv::Mat& frame, const Shape& shape, const Transform& track)
{
    const cv::Size size = frame.size();
    std::vector<cv::Point2f> points;
    for (const Polygon& polygon : shape) {
        if (polygon.size() < 3)
            continue;
        for (const cv::Point2d& point : polygon) {
            const cv::Point2d p = mapped(track, point);
            if (!std::isfinite(p.x) || !std::isfinite(p.y))
                throw std::invalid_argument("contour point is not finite");
            points.emplace_back(float(std::clamp(p.x, -1.0, size.width + 1.0)),
                                float(std::clamp(p.y, -1.0, size.height + 1.0)));
        }
    }
    if (points.empty())
        return std::nullopt;
    const cv::Rect box = grown(cv::boundingRect(points), regionGrowth + 1) & cv::Rect(cv::Point(), size);
    if (box.width <= 0 || box.height <= 0)
        return std::nullopt;
    cv::Mat mask = shapeMask(box.size(), shape, translation(-box.x, -box.y) * track);
    if (cv::countNonZero(mask) == 0)
        return std::nullopt;
    cv::dilate(mask, mask, cv::getStructuringElement(cv::MORPH_ELLIPSE,
                                                     cv::Size(2 * regionGrowth + 1, 2 * regionGrowth + 1)));
    const cv::Rect inside = cv::boundingRect(mask);
    return regionIn(frame, inside + box.tl(), mask(inside).clone());
}

// The motion of `region` from `from` to `to` that `measure` finds in the
// region's surroundings, `margin` pixels round its box: only they are
// looked at.
template <typename Measure>
std::optional<Transform> measuredRound(const cv::Mat& from, const cv::Mat& to, const Region& region, int margin,
                                       Measure measure)
{
    const cv::Rect box = grown(region.box, margin) & cv::Rect(cv::Point(), from.size());
    cv::Mat inBox = cv::Mat::zeros(box.size(), CV_8UC1);
    region.mask.copyTo(inBox(region.box - box.tl()));
    const std::optional<Transform> motion
        = measure(grey8Window(from, box, region.levels), grey8Window(to, box, region.levels), inBox);
    if (!motion)
        return std::nullopt;
    return translation(box.x, box.y) * *motion * translation(-box.x, -box.y);
}

// The motion of `region` from `from` to `to`: features followed, or the
// phase of its surroundings (the features' windows and a step of half the
// region's size round it).
std::optional<Transform> regionMotion(const cv::Mat& from, const cv::Mat& to, const Region& region)
{
    const int margin = 32 + std::max(region.box.width, region.box.height) / 2;
    return measuredRound(from, to, region, margin, [](const cv::Mat& a, const cv::Mat& b, const cv::Mat& inBox) {
        const std::optional<Transform> motion = followFeatures(a, b, inBox);
        return motion ? motion : correlatePhase(a, b, inBox);
    });
}

// The shift of `region` from `from` to `to` by the phase of its
// surroundings: the cheap measure of a step where no motion is known.
std::optional<Transform> regionShift(const cv::Mat& from, const cv::Mat& to, const Region& region)
{
    const int margin = std::max(region.box.width, region.box.height) / 4 + 8;
    return measuredRound(from, to, region, margin, correlatePhase);
}

// The corners of the box round `shape`'s points, in order round it.
std::vector<cv::Point2d> boxCorners(const Shape& shape)
{
    std::vector<cv::Point2f> points;
    for (const Polygon& polygon : shape)
        for (const cv::Point2d& point : polygon)
            points.emplace_back(float(point.x), float(point.y));
    if (points.empty())
        return {};
    const cv::Rect2f box = cv::boundingRect(points);
    return {{box.x, box.y}, {box.x + box.width, box.y}, {box.x + box.width, box.y + box.height},
            {box.x, box.y + box.height}};
}

// `track` with its last entry 1, where it is a homography of the plane
// over the region whose box has `corners`: finite, invertible, and carrying
// every corner in front of the camera (a positive last coordinate) and the
// corners round in the order they were, so that the region is neither cut
// by the horizon nor turned inside out.
std::optional<Transform> properTrack(const Transform& track, const std::vector<cv::Point2d>& corners)
{
    if (!(std::abs(track(2, 2)) > 1e-12))
        return std::nullopt;
    const Transform normal = track * (1.0 / track(2, 2));
    for (int i = 0; i < 9; ++i)
        if (!std::isfinite(normal.val[i]))
            return std::nullopt;
    const double determinant = cv::determinant(normal);
    if (!std::isfinite(determinant) || std::abs(determinant) < 1e-12)
        return std::nullopt;
    std::vector<cv::Point2d> carried;
    for (const cv::Point2d& corner : corners) {
        const cv::Vec3d p = normal * cv::Vec3d(corner.x, corner.y, 1.0);
        if (!(p[2] > 1e-9))
            return std::nullopt;
        carried.emplace_back(p[0] / p[2], p[1] / p[2]);
    }
    const auto turn = [](const std::vector<cv::Point2d>& quad, size_t i) {
        const cv::Point2d a = quad[(i + 1) % quad.size()] - quad[i];
        const cv::Point2d b = quad[(i + 2) % quad.size()] - quad[(i + 1) % quad.size()];
        return a.x * b.y - a.y * b.x;
    };
    for (size_t i = 0; i < corners.size(); ++i)
        if (!(turn(carried, i) * turn(corners, i) > 0.0))
            return std::nullopt;
    return normal;
}

// Whether `track` keeps the region whose box has `corners` within its own
// size (`side` pixels) of a frame of `size`.
bool nearTheFrame(const Transform& track, const std::vector<cv::Point2d>& corners, cv::Size size, double side)
{
    for (const cv::Point2d& corner : corners) {
        const cv::Point2d p = mapped(track, corner);
        if (!(p.x >= -side && p.y >= -side && p.x <= size.width + side && p.y <= size.height + side))
            return false;
    }
    return true;
}

// Where a step that lost its region puts the track: where the motion of
// the frames before carries it on (`guess`: a region behind something
// goes on moving), else where it was (`trackFrom`), whichever first is a
// homography of the plane keeping the region within its own size of the
// frame; a run of lost steps that carries the region away stops there.
Transform heldAfterLoss(const Transform& guess, const Transform& trackFrom, const Shape& shape,
                        const Transform& trackAtReference, cv::Size size)
{
    const std::vector<cv::Point2d> corners = boxCorners(shape);
    if (corners.empty())
        return trackFrom;
    double side = 0.0;
    for (size_t i = 0; i < corners.size(); ++i)
        side = std::max(side, cv::norm(mapped(trackAtReference, corners[i])
                                       - mapped(trackAtReference, corners[(i + 1) % corners.size()])));
    for (const Transform& candidate : {guess, trackFrom})
        if (const std::optional<Transform> proper = properTrack(candidate, corners))
            if (nearTheFrame(*proper, corners, size, side))
                return *proper;
    if (const std::optional<Transform> proper = properTrack(trackFrom, corners))
        return *proper;
    return trackFrom;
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

    const cv::Rect tight = cv::boundingRect(region);
    return regionMotion(from, to, regionIn(from, tight, region(tight)));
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
    const cv::Rect box = cv::boundingRect(region);
    const std::optional<Found> found = alignRegion(reference, frame, regionIn(reference, box, region(box)), {guess}, guess, Reach::Search);
    if (!found || !found->held)
        return std::nullopt;
    return found->motion;
}

TrackStep trackShape(const cv::Mat& referenceFrame, const Transform& trackAtReference, const cv::Mat& fromFrame,
                     const cv::Mat& toFrame, const Shape& shape, const Transform& trackFrom, const Transform& guess)
{
    Detail::requireFrame(referenceFrame, "reference frame");
    Detail::requireFrame(fromFrame, "frame tracked from");
    Detail::requireFrame(toFrame, "frame tracked to");
    if (fromFrame.size() != referenceFrame.size() || toFrame.size() != referenceFrame.size())
        throw std::invalid_argument("reference frame and frames tracked differ in size");
    Detail::requireTransform(trackAtReference, true);
    Detail::requireTransform(trackFrom, true);
    Detail::requireTransform(guess, true);
    // A shape that covers nothing has nothing to lose.
    const std::optional<Region> region = regionOf(referenceFrame, shape, trackAtReference);
    if (!region)
        return {trackFrom, false, true};
    // The motion from the reference to the frame tracked to, as the guess
    // has it (the motion of the frames before carried on), then as it was
    // at the frame tracked from.
    // Starts one place apart refine alike: each is tried once.
    const Transform fromReference = trackAtReference.inv();
    const Transform anchor = trackFrom * fromReference;
    std::vector<Transform> guesses{guess * fromReference};
    const auto tried = [&](const Transform& start) {
        return std::any_of(guesses.begin(), guesses.end(), [&](const Transform& each) {
            return cornerDistance(each, start, region->box) <= nearbyPlace;
        });
    };
    if (!tried(anchor))
        guesses.push_back(anchor);
    // With no motion of the frames before to carry on (a run's first
    // step: the guess is where the track was), the shift the phase of the
    // region's surroundings shows is the likeliest start: refined from
    // where the region was, a step of a few pixels leaves it poorly
    // matched and costs a search.
    if (guess == trackFrom)
        if (const std::optional<Region> stepRegion = regionOf(fromFrame, shape, trackFrom))
            if (const std::optional<Transform> shift = regionShift(fromFrame, toFrame, *stepRegion);
                shift && !tried(*shift * anchor))
                guesses.insert(guesses.begin(), *shift * anchor);
    // A place found is taken as a homography of the plane over the region
    // (last entry 1); one that is not (the region turned inside out, or
    // past the horizon) is no place.
    const std::vector<cv::Point2d> corners = boxCorners(shape);
    const auto place = [&](const std::optional<Found>& found) -> std::optional<Transform> {
        if (!found || !found->held)
            return std::nullopt;
        return properTrack(found->motion * trackAtReference, corners);
    };
    if (const std::optional<Transform> track
        = place(alignRegion(referenceFrame, toFrame, *region, guesses, anchor, Reach::Search)))
        return {*track, true, true};

    // Where the region did not hold, the step measured between the two
    // frames (features followed, or the phase of the region's
    // surroundings) starts the alignment again, round that step only: the
    // search round the guesses has been made.
    if (const std::optional<Region> stepRegion = regionOf(fromFrame, shape, trackFrom)) {
        const std::optional<Transform> step = regionMotion(fromFrame, toFrame, *stepRegion);
        if (step && !tried(*step * anchor)) {
            if (const std::optional<Transform> track
                = place(alignRegion(referenceFrame, toFrame, *region, {*step * anchor}, anchor, Reach::Guesses)))
                return {*track, true, true};
        }
    }
    // Lost: never a place a search or a sliver of the region picked by
    // chance.
    return {heldAfterLoss(guess, trackFrom, shape, trackAtReference, toFrame.size()), false, false};
}

TrackStep trackShape(const cv::Mat& fromFrame, const cv::Mat& toFrame, const Shape& shape, const Transform& trackFrom)
{
    Detail::requireFrame(fromFrame, "frame tracked from");
    const cv::Mat region = shapeMask(fromFrame.size(), shape, trackFrom);
    if (const std::optional<Transform> motion = estimateMotion(fromFrame, toFrame, region))
        return {*motion * trackFrom, true, true};
    return {trackFrom, false, false};
}

} // namespace Imaging
