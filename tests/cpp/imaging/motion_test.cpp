// The tracker's motion estimation and track steps, on synthetic footage of a
// textured square.
#include "CaseTables.h"
#include "Footage.h"

#include <Imaging/Motion.h>
#include <Imaging/Render.h>
#include <Imaging/Shapes.h>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

#include <ostream>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

using Imaging::Transform;

namespace {

const Imaging::Shape squareShape{Footage::square()};

// Largest distance between the square's corners carried by `a` and by `b`.
double cornerError(const Transform& a, const Transform& b)
{
    // The largest corner distance is kept, so two transforms that agree at all four corners score
    // 0 even where they differ elsewhere in the plane; the distance is the Euclidean norm between
    // the mapped points.
    double worst = 0.0;
    for (const cv::Point2d& corner : Footage::square())
        worst = std::max(worst, cv::norm(Imaging::mapped(a, corner) - Imaging::mapped(b, corner)));
    return worst;
}

// One motion applied to the textured square between two frames, with the largest corner error its
// estimate may show.
struct MotionCase
{
    std::string name;
    Transform motion;
    double tolerance; // pixels, at the square's corners (a tracker must stay within 0.5)

    // Only the name is printed, so a failing case is reported by its name and not by the bytes of
    // its transform.
    friend void PrintTo(const MotionCase& c, std::ostream* out) { *out << c.name; }
};

class MotionBetweenFrames : public testing::TestWithParam<MotionCase>
{
};

// The first frame is drawn still and the second moved by `c.motion`; the mask is the square at its
// still position, so the motion is measured from the first frame's coordinates into the second's.
TEST_P(MotionBetweenFrames, IsRecoveredInsideTheSquare)
{
    const MotionCase& c = GetParam();
    const cv::Mat from = Footage::texturedSquare(Imaging::identityTransform());
    const cv::Mat to = Footage::texturedSquare(c.motion);

    const std::optional<Transform> measured
        = Imaging::estimateMotion(from, to, Imaging::shapeMask(from.size(), squareShape));

    // An empty result stops the test here, before it is dereferenced.
    ASSERT_TRUE(measured.has_value());
    EXPECT_LE(cornerError(*measured, c.motion), c.tolerance);
}

// The square's corner offset by 20 pixels each way; the rotations, and later the tilt and the
// scale, turn about this point and leave it fixed.
const cv::Point2d squareCentre = Footage::squareCorner + cv::Point2d(20.0, 20.0);

// Pure shifts, whole and sub-pixel, and rotations of a few degrees; the still case must come
// within a hundredth of a pixel. In the last case the rotation is applied first and the shift
// after it, since the right-hand factor of the product acts first on a column vector.
INSTANTIATE_TEST_SUITE_P(
    Imaging, MotionBetweenFrames,
    testing::Values(MotionCase{"Still", Imaging::identityTransform(), 0.01},
                    MotionCase{"FourPixelsRight", Imaging::translation(4.0, 0.0), 0.1},
                    MotionCase{"DiagonalIntegerShift", Imaging::translation(-3.0, 5.0), 0.1},
                    MotionCase{"SubPixelShift", Imaging::translation(1.3, -0.6), 0.1},
                    MotionCase{"QuarterPixelShift", Imaging::translation(0.25, 0.25), 0.1},
                    MotionCase{"Rotation", Imaging::rotation(4.0, squareCentre), 0.1},
                    MotionCase{"RotationAndShift",
                               Imaging::translation(2.5, 1.0) * Imaging::rotation(-3.0, squareCentre), 0.1}),
    CaseName());

// Smooth pictures with few corners give the estimator little to lock onto, so the bound here is
// the looser 0.5 pixel. Frequencies of 0.05 and 0.1 radians per pixel give periods of about 126
// and 63 pixels.
TEST(MotionBetweenFrames, IsMeasuredInSmoothPicturesWithFewCorners)
{
    for (const double frequency : {0.05, 0.1}) {
        const auto smooth = [frequency](double u, double v) {
            return 128.0 + 60.0 * std::sin(frequency * u + 0.02) * std::cos(0.8 * frequency * v + 0.3);
        };
        // A shift of whole pixels, a sub-pixel shift, and one under a pixel in each direction.
        for (const cv::Point2d shift : {cv::Point2d(4.0, 1.0), cv::Point2d(2.3, -1.1), cv::Point2d(-0.4, 0.7)}) {
            const Transform motion = Imaging::translation(shift.x, shift.y);
            const cv::Mat from = Footage::frame(Imaging::identityTransform(), smooth);
            const std::optional<Transform> measured = Imaging::estimateMotion(
                from, Footage::frame(motion, smooth), Imaging::shapeMask(from.size(), squareShape));
            // The case is put in the message because this ASSERT ends the whole test at the first
            // frequency and shift that fails.
            ASSERT_TRUE(measured) << "frequency " << frequency << ", shift " << shift;
            EXPECT_LE(cornerError(*measured, motion), 0.5) << "frequency " << frequency << ", shift " << shift;
        }
    }
}

// Where the region holds nothing to follow, no motion is returned at all, rather than a guess.
TEST(MotionBetweenFrames, IsNotMeasuredWithoutAnythingToFollow)
{
    const cv::Mat plain = Footage::plainSquare(Imaging::identityTransform());
    const cv::Mat textured = Footage::texturedSquare(Imaging::identityTransform());
    const cv::Mat squareRegion = Imaging::shapeMask(plain.size(), squareShape);
    // A 50-pixel square from (100, 10) to (150, 60), which the message below names as plain
    // background.
    const cv::Mat backgroundRegion
        = Imaging::shapeMask(plain.size(), {{{100, 10}, {150, 10}, {150, 60}, {100, 60}}});
    // An all-zero mask selects no pixels at all.
    const cv::Mat emptyRegion = cv::Mat::zeros(plain.size(), CV_8UC1);

    EXPECT_FALSE(Imaging::estimateMotion(plain, plain, squareRegion)) << "plain square";
    // A plain square that really moves two pixels still yields no measurement within this region.
    EXPECT_FALSE(Imaging::estimateMotion(plain, Footage::plainSquare(Imaging::translation(2, 0)), squareRegion))
        << "moving plain square";
    EXPECT_FALSE(Imaging::estimateMotion(textured, textured, backgroundRegion)) << "plain background";
    EXPECT_FALSE(Imaging::estimateMotion(textured, textured, emptyRegion)) << "empty region";
}

// Frames of different sizes, a mask of another size or with more than one channel, two-channel
// frames, signed 16-bit frames and empty frames are each refused with std::invalid_argument.
TEST(MotionBetweenFrames, RefusesFramesItCannotCompare)
{
    const cv::Mat frame = Footage::texturedSquare(Imaging::identityTransform());
    const cv::Mat region = Imaging::shapeMask(frame.size(), squareShape);
    const cv::Mat smaller(60, 80, CV_8UC1, cv::Scalar(0));
    const cv::Mat twoChannels(frame.size(), CV_8UC2, cv::Scalar(0));
    const cv::Mat signedSixteenBits(frame.size(), CV_16SC1, cv::Scalar(0));
    const cv::Mat colourRegion(frame.size(), CV_8UC3, cv::Scalar(255));

    EXPECT_THROW(Imaging::estimateMotion(frame, smaller, region), std::invalid_argument);
    // The region here is an 80 x 60 view, whose size differs from the frame's.
    EXPECT_THROW(Imaging::estimateMotion(frame, frame, region(cv::Rect(0, 0, 80, 60))), std::invalid_argument);
    EXPECT_THROW(Imaging::estimateMotion(frame, frame, colourRegion), std::invalid_argument);
    EXPECT_THROW(Imaging::estimateMotion(twoChannels, twoChannels, region), std::invalid_argument);
    EXPECT_THROW(Imaging::estimateMotion(signedSixteenBits, signedSixteenBits, region), std::invalid_argument);
    EXPECT_THROW(Imaging::estimateMotion(cv::Mat(), cv::Mat(), region), std::invalid_argument);
}

// Converting the same grey pictures to three or four channels and to 16-bit or float depth must
// give the grey result to within 1e-6. The scales keep the values equal: 255 times 257 is 65535,
// and 255 divided by 255 is 1.
TEST(MotionBetweenFrames, IsTheSameForEveryFrameType)
{
    const Transform motion = Imaging::translation(1.5, 2.0);
    const cv::Mat from = Footage::texturedSquare(Imaging::identityTransform());
    const cv::Mat to = Footage::texturedSquare(motion);
    const cv::Mat region = Imaging::shapeMask(from.size(), squareShape);
    const std::optional<Transform> grey = Imaging::estimateMotion(from, to, region);
    ASSERT_TRUE(grey);

    for (const int code : {cv::COLOR_GRAY2RGB, cv::COLOR_GRAY2RGBA}) {
        // The same values at each depth: 8 bits, 16 (times 257) and float.
        for (const auto& [depth, scale] : {std::pair{CV_8U, 1.0}, std::pair{CV_16U, 257.0},
                                           std::pair{CV_32F, 1.0 / 255.0}}) {
            cv::Mat a, b;
            cv::cvtColor(from, a, code);
            cv::cvtColor(to, b, code);
            // Converting in place replaces each matrix with its new depth.
            a.convertTo(a, depth, scale);
            b.convertTo(b, depth, scale);
            const std::optional<Transform> measured = Imaging::estimateMotion(a, b, region);
            ASSERT_TRUE(measured) << a.channels() << " channels, depth " << depth;
            // The comparison is with the grey estimate, not with the true motion, so this checks
            // only that the frame type makes no difference.
            EXPECT_LE(cornerError(*measured, *grey), 1e-6) << a.channels() << " channels, depth " << depth;
        }
    }
}

// A square moving 4 pixels a frame to the right and 1 down, tracked the way
// the core's tracker steps through a clip: from a frame whose track is
// known to the next (or previous) one.
struct TrackCase
{
    // The frame the track starts from, whose track is taken as known.
    std::string name;
    // The frame the track stops at; the loop makes one step per frame between `first` and this
    // one.
    int first;
    int last;

    friend void PrintTo(const TrackCase& c, std::ostream* out) { *out << c.name; }
};

class TrackOverFrames : public testing::TestWithParam<TrackCase>
{
protected:
    // Frame n is moved by (4n, n); for example, frame 10 is moved by (40, 10).
    static Transform truth(int frame) { return Imaging::translation(4.0 * frame, 1.0 * frame); }
};

TEST_P(TrackOverFrames, FollowsTheSquare)
{
    const TrackCase& c = GetParam();
    // Forward runs from 0 to 8 in 8 steps; Backward runs from 10 down to 5 in 5 steps, each step
    // going to frame − 1.
    const int direction = c.last >= c.first ? 1 : -1;
    Transform track = truth(c.first);
    for (int frame = c.first; frame != c.last; frame += direction) {
        const Imaging::TrackStep step = Imaging::trackShape(Footage::texturedSquare(truth(frame)),
                                                            Footage::texturedSquare(truth(frame + direction)),
                                                            squareShape, track);
        ASSERT_TRUE(step.measured) << "from frame " << frame;
        // Each step starts from the previous step's result, so errors can add up; the bound is
        // still checked at every frame.
        track = step.track;
        EXPECT_LE(cornerError(track, truth(frame + direction)), 0.5) << "frame " << frame + direction;
    }
}

INSTANTIATE_TEST_SUITE_P(Imaging, TrackOverFrames,
                         testing::Values(TrackCase{"Forward", 0, 8}, TrackCase{"Backward", 10, 5}),
                         CaseName());

// Where nothing is measured, the track must come back exactly as given (EXPECT_EQ), not merely
// close to it.
TEST(TrackOverFrames, KeepsTheTrackWhereNothingIsMeasured)
{
    const Transform trackFrom = Imaging::translation(4.0, 1.0);
    const Imaging::TrackStep step = Imaging::trackShape(Footage::plainSquare(trackFrom),
                                                        Footage::plainSquare(trackFrom), squareShape, trackFrom);
    EXPECT_FALSE(step.measured);
    EXPECT_EQ(step.track, trackFrom);
}

// Against the reference frame, a plain square is followed by its edges and
// sub-pixel steps do not add up.
TEST(TrackOverFrames, AgainstTheReferenceFollowsAPlainSquareWithoutDrift)
{
    // A two-pixel step and a sub-pixel one; after 8 frames the sub-pixel truth is a shift of
    // (2.96, −1.84).
    for (const cv::Point2d step : {cv::Point2d(2.0, 0.0), cv::Point2d(0.37, -0.23)}) {
        const auto truth = [&](int frame) { return Imaging::translation(step.x * frame, step.y * frame); };
        const cv::Mat reference = Footage::plainSquare(truth(0));
        Transform track = truth(0);
        cv::Mat previous = reference;
        for (int frame = 1; frame <= 8; ++frame) {
            const cv::Mat current = Footage::plainSquare(truth(frame));
            // The arguments are the reference frame and its track, the previous and current
            // frames, the shape, the track to start from and the guess; the running track serves
            // as both of the last two.
            const Imaging::TrackStep made
                = Imaging::trackShape(reference, truth(0), previous, current, squareShape, track, track);
            ASSERT_TRUE(made.measured) << "step " << step << ", frame " << frame;
            track = made.track;
            previous = current;
            // The bound is a quarter pixel, half of the frame-to-frame test's, and it is checked
            // at every frame, so drift across the 8 frames would fail it.
            EXPECT_LE(cornerError(track, truth(frame)), 0.25) << "step " << step << ", frame " << frame;
        }
    }
}

// A faint texture over the whole frame (a few grey levels of 8-bit footage
// from top to bottom), moved by `shift`, as float values from 0 to 1: what
// 8 bits round away, 16 bits and floats keep.
cv::Mat faintTexture(cv::Point2d shift)
{
    cv::Mat picture(Footage::frameSize, CV_32FC1);
    for (int row = 0; row < picture.rows; ++row) {
        for (int column = 0; column < picture.cols; ++column) {
            // Each pixel is sampled at its centre (+0.5), and subtracting `shift` moves the
            // pattern by `shift`.
            const double x = column + 0.5 - shift.x, y = row + 0.5 - shift.y;
            // The two terms reach at most 3 + 2 = 5 levels either side of 128, so 8 bits keep only
            // about 11 levels (123 to 133) of the pattern.
            const double level = 128.0 + 3.0 * std::sin(0.35 * x + 0.1 * y) * std::cos(0.15 * x - 0.3 * y)
                                 + 2.0 * std::sin(0.45 * x) * std::sin(0.55 * y);
            picture.at<float>(row, column) = float(level / 255.0);
        }
    }
    return picture;
}

// `picture` (float grey) as `type`: 8-bit and 16-bit values rounded from
// the full scale of their depth, colour channels repeating the grey.
cv::Mat asType(const cv::Mat& picture, int type)
{
    const int depth = CV_MAT_DEPTH(type);
    cv::Mat values;
    // Float values from 0 to 1 are scaled to full scale by depth: 255 for 8 bits and 65535 for 16
    // bits, with floats kept as they are.
    picture.convertTo(values, depth, depth == CV_8U ? 255.0 : depth == CV_16U ? 65535.0 : 1.0);
    if (CV_MAT_CN(type) == 1)
        return values;
    // Every entry shares the data of `values`; the alpha entry is replaced below by a new matrix,
    // because setting it in place would also write full scale into the grey.
    std::vector<cv::Mat> channels(static_cast<size_t>(CV_MAT_CN(type)), values);
    if (CV_MAT_CN(type) == 4)
        channels[3] = cv::Mat(values.size(), depth, cv::Scalar::all(depth == CV_8U ? 255 : depth == CV_16U ? 65535 : 1));
    cv::Mat merged;
    cv::merge(channels, merged);
    return merged;
}

// The frames are aligned at their own precision: a faint pattern that 8
// bits round to a few levels lands within a hundredth of a pixel from 16
// bits and floats, of any number of channels, closer than from 8 bits.
TEST(TrackOverFrames, AlignsDeepFramesAtTheirOwnPrecision)
{
    const cv::Point2d shift(0.37, -0.23);
    const Transform truth = Imaging::translation(shift.x, shift.y);
    const cv::Mat reference = faintTexture(cv::Point2d()), moved = faintTexture(shift);
    const auto errorOf = [&](int type) {
        const cv::Mat a = asType(reference, type), b = asType(moved, type);
        // The reference serves as both the reference frame and the previous frame, with identity
        // tracks, so the whole offset is measured in a single step.
        const Imaging::TrackStep step = Imaging::trackShape(a, Imaging::identityTransform(), a, b, squareShape,
                                                            Imaging::identityTransform(),
                                                            Imaging::identityTransform());
        EXPECT_TRUE(step.held) << type;
        return cornerError(step.track, truth);
    };
    // The 8-bit error is the baseline; each deeper type must also come within 0.01.
    const double eightBits = errorOf(CV_8UC1);
    for (const int type : {CV_16UC1, CV_16UC3, CV_16UC4, CV_32FC1, CV_32FC3, CV_32FC4}) {
        const double error = errorOf(type);
        EXPECT_LE(error, 0.01) << "type " << type;
        EXPECT_LE(error, eightBits) << "type " << type;
    }
}

// A region that is not there any more is measured as lost.
TEST(TrackOverFrames, SaysWhereTheRegionIsLost)
{
    const cv::Mat reference = Footage::texturedSquare(Imaging::identityTransform());
    cv::Mat other;
    // The faint texture mirrored left to right, so it is no longer the square's pattern.
    cv::flip(faintTexture(cv::Point2d()), other, 1);
    // The mapping is 20 × (level − 128): level 133 becomes 100, level 128 becomes 0, and levels
    // below 128 saturate to 0.
    other.convertTo(other, CV_8U, 255.0 * 20.0, -128.0 * 20.0); // another pattern, of full contrast
    // The same square shifted by (1.5, 0.5) must be held, which sets the case of the other picture
    // apart as a loss.
    const Imaging::TrackStep held = Imaging::trackShape(reference, Imaging::identityTransform(), reference,
                                                        Footage::texturedSquare(Imaging::translation(1.5, 0.5)),
                                                        squareShape, Imaging::identityTransform(),
                                                        Imaging::identityTransform());
    EXPECT_TRUE(held.held);
    const Imaging::TrackStep lost = Imaging::trackShape(reference, Imaging::identityTransform(), reference, other,
                                                        squareShape, Imaging::identityTransform(),
                                                        Imaging::identityTransform());
    EXPECT_FALSE(lost.held);
}

// Where the region is lost, the track goes on as the guess carries it only
// while that is a homography of the plane keeping the square within its own
// size of the frame; else it stays where it was. Either way its last entry
// is 1.
TEST(TrackOverFrames, ALostTrackStaysAHomographyNearTheFrame)
{
    const cv::Mat reference = Footage::texturedSquare(Imaging::identityTransform());
    // A plain frame at grey 40, in which nothing of the square can be measured.
    const cv::Mat covered(reference.size(), CV_8UC1, cv::Scalar(40));
    // Scaling all nine entries by 1.25 maps points exactly as translation(3, 1) does, but leaves
    // the last entry at 1.25; the result must be brought back to 1.
    const Transform trackFrom = Imaging::translation(3.0, 1.0) * 1.25;
    const Transform where = Imaging::translation(3.0, 1.0);
    const struct
    {
        const char* name;
        Transform guess;
        Transform expected;
    } cases[] = {
        {"carried on", Imaging::translation(6.0, 2.0) * 0.5, Imaging::translation(6.0, 2.0)},
        {"far outside the frame", Imaging::translation(1000.0, 0.0), where},
        {"past the horizon", Transform(1, 0, 0, 0, 1, 0, -0.05, 0, 1), where},
        {"turned inside out", Transform(-1, 0, 160, 0, 1, 0, 0, 0, 1), where},
    };
    for (const auto& c : cases) {
        const Imaging::TrackStep step = Imaging::trackShape(reference, Imaging::identityTransform(), reference,
                                                            covered, squareShape, trackFrom, c.guess);
        EXPECT_FALSE(step.held) << c.name;
        EXPECT_FALSE(step.measured) << c.name;
        // The last entry must be exactly 1, whether the track was carried on or kept.
        EXPECT_EQ(step.track(2, 2), 1.0) << c.name;
        EXPECT_LE(cornerError(step.track, c.expected), 1e-9) << c.name;
    }
}

// Stabilising each frame with the chained track must bring the square back onto the reference, to
// within a mean of one grey level.
TEST(TrackOverFrames, StabilisedFramesHoldTheSquareStill)
{
    const cv::Mat reference = Footage::texturedSquare(Imaging::identityTransform());
    // The inside of the square, away from the edges that resampling blurs.
    const cv::Rect inside(int(Footage::squareCorner.x) + 2, int(Footage::squareCorner.y) + 2, 36, 36);
    Transform track = Imaging::identityTransform();
    cv::Mat previous = reference;
    for (int frame = 1; frame <= 5; ++frame) {
        const cv::Mat current = Footage::texturedSquare(Imaging::translation(4.0 * frame, -1.0 * frame));
        // The track is taken whether or not this step measured anything.
        track = Imaging::trackShape(previous, current, squareShape, track).track;
        previous = current;

        const cv::Mat stable = Imaging::stabilise(current, track);
        cv::Mat difference;
        cv::absdiff(stable(inside), reference(inside), difference);
        EXPECT_LE(cv::mean(difference)[0], 1.0) << "frame " << frame;
    }
}

} // namespace

namespace {

// Known motions over eight frames, each tracked against frame 0 the way
// the core steps through a clip; the corners must stay within a quarter
// pixel of the truth at every frame.
struct KnownMotion
{
    std::string name;
    // A plain function pointer; the captureless lambdas in the cases below convert to it.
    Transform (*truth)(int frame);
    // Frame n is scaled by 1 + gain × n; for example, a gain of 0.02 brightens frame 8 by a factor
    // of 1.16.
    double gain; // brightness change a frame
    double noise; // grey levels

    friend void PrintTo(const KnownMotion& c, std::ostream* out) { *out << c.name; }
};

// The tilt is wrapped between translations to and from the square's centre, so the centre stays
// fixed while the rest tilts about it.
Transform tilted(double amount)
{
    const Transform tilt(1, 0, 0, 0, 1, 0, amount, 0, 1);
    return Imaging::translation(squareCentre.x, squareCentre.y) * tilt
           * Imaging::translation(-squareCentre.x, -squareCentre.y);
}

Transform scaled(double factor)
{
    const Transform scale(factor, 0, 0, 0, factor, 0, 0, 0, 1);
    return Imaging::translation(squareCentre.x, squareCentre.y) * scale
           * Imaging::translation(-squareCentre.x, -squareCentre.y);
}

class KnownMotionAgainstTheReference : public testing::TestWithParam<KnownMotion>
{
};

TEST_P(KnownMotionAgainstTheReference, StaysWithinAQuarterPixel)
{
    const KnownMotion& c = GetParam();
    // Working in float lets the brightness change and the noise go beyond 0 to 255 before the
    // conversion back to 8 bits saturates them.
    const auto frameAt = [&](int frame) {
        cv::Mat image;
        Footage::texturedSquare(c.truth(frame)).convertTo(image, CV_32F, 1.0 + c.gain * frame);
        if (c.noise > 0) {
            cv::Mat grain(image.size(), CV_32F);
            cv::randn(grain, 0.0, c.noise);
            image += grain;
        }
        image.convertTo(image, CV_8U);
        return image;
    };
    // Seeding OpenCV's shared random generator makes the noise the same on every run; the
    // reference is drawn first from this seed.
    cv::theRNG().state = 17;
    const cv::Mat reference = frameAt(0);
    Transform track = c.truth(0);
    cv::Mat previous = reference;
    for (int frame = 1; frame <= 8; ++frame) {
        const cv::Mat current = frameAt(frame);
        // Each frame is tracked against frame 0 and its true track, with the previous frame and
        // track as the guess.
        const Imaging::TrackStep step = Imaging::trackShape(reference, c.truth(0), previous, current, squareShape, track, track);
        ASSERT_TRUE(step.measured) << "frame " << frame;
        track = step.track;
        previous = current;
        EXPECT_LE(cornerError(track, c.truth(frame)), 0.25) << "frame " << frame;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Imaging, KnownMotionAgainstTheReference,
    testing::Values(
        KnownMotion{"SubPixelSteps", [](int f) { return Imaging::translation(0.37 * f, -0.23 * f); }, 0.0, 0.0},
        KnownMotion{"TwoPixelSteps", [](int f) { return Imaging::translation(2.0 * f, 0.0); }, 0.0, 0.0},
        KnownMotion{"Noise", [](int f) { return Imaging::translation(0.37 * f, -0.23 * f); }, 0.0, 4.0},
        KnownMotion{"BrightnessRamp", [](int f) { return Imaging::translation(0.37 * f, -0.23 * f); }, 0.02, 0.0},
        KnownMotion{"Rotation", [](int f) { return Imaging::rotation(1.5 * f, squareCentre); }, 0.0, 0.0},
        KnownMotion{"Scale", [](int f) { return scaled(std::pow(1.01, f)); }, 0.0, 0.0},
        KnownMotion{"Perspective", [](int f) { return Imaging::translation(0.5 * f, 0.3 * f) * tilted(0.0002 * f); },
                    0.0, 0.0}),
    CaseName());

} // namespace

namespace {

// Grain about three pixels across, over the whole picture, moved by
// `shift` (smooth enough for bicubic resampling to move it exactly).
cv::Mat grain(cv::Size size, cv::Point2d shift)
{
    // The grid is 2 cells wider and taller than a third of the size so that, enlarged three times,
    // it covers the whole frame. For example, a 160 x 120 frame gives 55 x 42 cells, enlarged to
    // 165 x 126.
    cv::Mat cells(size.height / 3 + 2, size.width / 3 + 2, CV_32F);
    // The fixed seed gives the same cells on every call, so the reference and the shifted frame
    // share one pattern.
    cv::RNG(23).fill(cells, cv::RNG::UNIFORM, 30.0, 220.0);
    cv::Mat picture;
    cv::resize(cells, picture, cv::Size(), 3.0, 3.0, cv::INTER_CUBIC);
    cv::GaussianBlur(picture, picture, cv::Size(), 1.0);
    // Without an inverse-map flag, warpAffine takes this matrix as source to destination, so the
    // content moves by +shift.
    const cv::Matx23d move(1, 0, shift.x, 0, 1, shift.y);
    cv::Mat moved;
    cv::warpAffine(picture(cv::Rect(cv::Point(), size)), moved, move, size, cv::INTER_CUBIC, cv::BORDER_REFLECT);
    moved.convertTo(moved, CV_8U);
    return moved;
}

struct AlignCase
{
    std::string name;
    cv::Size frame;
    cv::Rect region;
    cv::Rect cover; // painted dark in the frame aligned; empty: nothing
    double tolerance;

    friend void PrintTo(const AlignCase& c, std::ostream* out) { *out << c.name; }
};

class AlignToReference : public testing::TestWithParam<AlignCase>
{
};

TEST_P(AlignToReference, PlacesTheRegion)
{
    const AlignCase& c = GetParam();
    const cv::Point2d shift(0.37, -0.23);
    const cv::Mat reference = grain(c.frame, cv::Point2d());
    cv::Mat frame = grain(c.frame, shift);
    // An empty `cover` selects no pixels, so nothing is painted.
    frame(c.cover).setTo(10);
    cv::Mat region = cv::Mat::zeros(c.frame, CV_8UC1);
    region(c.region).setTo(255);

    const std::optional<Transform> aligned
        = Imaging::alignToReference(reference, frame, region, Imaging::identityTransform());

    ASSERT_TRUE(aligned.has_value());
    double worst = 0.0;
    // All four corners are checked; `br()` is the exclusive corner (x + width, y + height).
    for (const cv::Point2d corner : {cv::Point2d(c.region.tl()), cv::Point2d(c.region.br()),
                                     cv::Point2d(c.region.x, c.region.y + c.region.height),
                                     cv::Point2d(c.region.x + c.region.width, c.region.y)})
        worst = std::max(worst, cv::norm(Imaging::mapped(*aligned, corner) - (corner + shift)));
    EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Imaging, AlignToReference,
    testing::Values(
        // More pixels than are compared: a grid of them stands for all.
        AlignCase{"LargeRegion", cv::Size(420, 320), cv::Rect(20, 20, 380, 280), cv::Rect(), 0.05},
        // A dark bar over a quarter of the pattern.
        AlignCase{"PartlyCovered", cv::Size(160, 120), cv::Rect(40, 30, 48, 48), cv::Rect(76, 0, 12, 120), 0.05}),
    CaseName());

// A frame aligned with itself from a guess a fraction of a pixel off lands
// on it exactly: nothing rounds the positions sampled.
TEST(AlignToReference, SettlesOnTheFrameItself)
{
    const cv::Mat reference = grain(cv::Size(160, 120), cv::Point2d());
    cv::Mat region = cv::Mat::zeros(reference.size(), CV_8UC1);
    region(cv::Rect(40, 30, 44, 44)).setTo(255);
    // Starting guesses from a tenth of a pixel up to a whole pixel off.
    for (const cv::Point2d off : {cv::Point2d(0.1, -0.06), cv::Point2d(0.37, 0.2), cv::Point2d(-1.0, 0.6)}) {
        const std::optional<Transform> aligned
            = Imaging::alignToReference(reference, reference, region, Imaging::translation(off.x, off.y));
        ASSERT_TRUE(aligned.has_value()) << off;
        EXPECT_LE(cornerError(*aligned, Imaging::identityTransform()), 1e-3) << off;
    }
}

} // namespace
