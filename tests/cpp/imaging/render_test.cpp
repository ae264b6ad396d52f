// The per-frame render kernels on tiny frames of every supported type.
#include "CaseTables.h"
#include "Pictures.h"

#include <Imaging/Render.h>
#include <Imaging/Shapes.h>

#include <opencv2/core.hpp>

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Imaging::Shape;

namespace {

// 8 columns by 6 rows.
const cv::Size frameSize(8, 6);
// A 4 x 3 rectangle at the reference frame, and a track moving it to
// columns 2-5, rows 1-3.
const Shape box{{{0, 0}, {4, 0}, {4, 3}, {0, 3}}};
const Imaging::Transform track = Imaging::translation(2, 1);

// Full intensity in images of `depth`.
double fullScale(int depth)
{
    // Any depth other than 8 or 16 bits is treated as float, with a full scale of 1.
    return depth == CV_8U ? 255.0 : depth == CV_16U ? 65535.0 : 1.0;
}

// A frame whose pixels all differ: 8-bit values, scaled to the type's
// range (16-bit values are 257 times the 8-bit ones, float ones 1/255).
cv::Mat patternFrame(cv::Size size, int type)
{
    cv::Mat pattern(size, CV_8UC(CV_MAT_CN(type)));
    for (int row = 0; row < size.height; ++row) {
        for (int column = 0; column < size.width; ++column) {
            for (int c = 0; c < pattern.channels(); ++c)
                pattern.ptr<uchar>(row)[column * pattern.channels() + c] = uchar(1 + row * 16 + column + 60 * c);
        }
    }
    cv::Mat frame;
    // The scale is 1 for 8 bits, 257 for 16 bits and 1/255 for float.
    pattern.convertTo(frame, type, fullScale(CV_MAT_DEPTH(type)) / 255.0);
    return frame;
}

struct TypeCase
{
    std::string name;
    int type;
    cv::Scalar colour; // Colour (1, 0, 0.6) as a pixel of this type

    friend void PrintTo(const TypeCase& c, std::ostream* out) { *out << c.name; }
};

class RenderKernel : public testing::TestWithParam<TypeCase>
{
protected:
    // Both members are built from GetParam() as each test is constructed; `inside` marks the
    // pixels the tracked box covers.
    const cv::Mat frame = patternFrame(frameSize, GetParam().type);
    const cv::Mat inside = Imaging::shapeMask(frameSize, box, track);

    // Checks that `result` is `frame` outside the tracked box and matches
    // `expected` (row, column) inside it.
    void expectInsideBox(const cv::Mat& result, const std::function<cv::Scalar(int, int)>& expected)
    {
        ASSERT_EQ(result.type(), frame.type());
        ASSERT_EQ(result.size(), frame.size());
        for (int row = 0; row < frame.rows; ++row) {
            for (int column = 0; column < frame.cols; ++column) {
                // Outside the box the result must equal the frame exactly.
                const cv::Scalar want = inside.at<uchar>(row, column) ? expected(row, column)
                                                                      : Pictures::pixel(frame, row, column);
                EXPECT_EQ(Pictures::pixel(result, row, column), want) << "row " << row << ", column " << column;
            }
        }
    }
};

TEST_P(RenderKernel, InsertColourPaintsTheTrackedShape)
{
    // The colour is given from 0 to 1 whatever the frame type; the case's `colour` is the same
    // value in the frame's own range.
    const cv::Mat result = Imaging::insertColour(frame, box, track, {1.0, 0.0, 0.6});
    expectInsideBox(result, [&](int, int) { return GetParam().colour; });
}

TEST_P(RenderKernel, InsertPictureCarriesThePictureWithTheTrack)
{
    // Smaller than the box: its last column and row are not reached.
    const cv::Mat picture = patternFrame(cv::Size(3, 2), frame.type()) * 0.5;
    const cv::Mat result = Imaging::insertPicture(frame, box, track, picture);
    expectInsideBox(result, [&](int row, int column) {
        // Box row 1 and column 2 are the picture's origin; past the picture's 2 rows and 3 columns
        // the expected value is zero.
        const int pictureRow = row - 1, pictureColumn = column - 2;
        return pictureRow < picture.rows && pictureColumn < picture.cols
                   ? Pictures::pixel(picture, pictureRow, pictureColumn)
                   : cv::Scalar();
    });
}

// An opaque picture of the frame's type and size: the frame's pattern halved.
cv::Mat opaqueHalf(const cv::Mat& frame)
{
    cv::Mat picture = frame * 0.5;
    if (picture.channels() == 4) {
        std::vector<cv::Mat> channels;
        cv::split(picture, channels);
        // Halving also halved alpha, so alpha is set back to full scale to keep the picture
        // opaque.
        channels[3].setTo(fullScale(frame.depth()));
        cv::merge(channels, picture);
    }
    return picture;
}

TEST_P(RenderKernel, PinPictureOnTheFramesCornersLaysThePictureOverIt)
{
    const cv::Mat picture = opaqueHalf(frame);
    // The corners are those of the whole 8 x 6 frame, so the picture lands pixel for pixel on the
    // frame.
    const Imaging::Polygon corners{{0, 0}, {8, 0}, {8, 6}, {0, 6}};
    // Integer types must match exactly; float types may differ by rounding.
    const double tolerance = frame.depth() == CV_32F ? 1e-6 : 0.0;
    const auto expectPixels = [&](const cv::Mat& result, const std::function<cv::Scalar(int, int)>& expected) {
        ASSERT_EQ(result.type(), frame.type());
        for (int row = 0; row < frame.rows; ++row) {
            for (int column = 0; column < frame.cols; ++column) {
                const cv::Scalar got = Pictures::pixel(result, row, column), want = expected(row, column);
                for (int c = 0; c < frame.channels(); ++c)
                    EXPECT_NEAR(got[c], want[c], tolerance) << "row " << row << ", column " << column;
            }
        }
    };
    // Without a shape, over the whole surface; with one, inside it only.
    expectPixels(Imaging::pinPicture(frame, {}, track, corners, picture),
                 [&](int row, int column) { return Pictures::pixel(picture, row, column); });
    expectPixels(Imaging::pinPicture(frame, box, track, corners, picture), [&](int row, int column) {
        return inside.at<uchar>(row, column) ? Pictures::pixel(picture, row, column) : Pictures::pixel(frame, row, column);
    });
}

TEST(PinPicture, ShrinksThePictureByAreaAndRefusesCornersThatPinNothing)
{
    // Checks of one pixel shrunk 4 times: an even grey, not a pattern of samples.
    cv::Mat checks(64, 64, CV_32FC1);
    // Each pixel alternates between 0 and 1, so averaging any 2 x 2 block gives an even 0.5.
    for (int row = 0; row < checks.rows; ++row)
        for (int column = 0; column < checks.cols; ++column)
            checks.at<float>(row, column) = float((row + column) % 2);
    const Imaging::Polygon square{{4, 4}, {20, 4}, {20, 20}, {4, 20}};
    // A 64-pixel picture pinned onto a 16-pixel square is shrunk by a factor of 64 / 16 = 4.
    EXPECT_DOUBLE_EQ(Imaging::shrinking(checks.size(), square), 4.0);
    const cv::Mat result = Imaging::pinPicture(cv::Mat(24, 24, CV_32FC1, cv::Scalar(0)), {}, Imaging::identityTransform(),
                                               square, checks);
    cv::Scalar mean, spread;
    // The inner 14 x 14 area keeps off the square's edges, where the picture meets the frame's
    // black.
    cv::meanStdDev(result(cv::Rect(5, 5, 14, 14)), mean, spread);
    EXPECT_NEAR(mean[0], 0.5, 1e-3);
    EXPECT_LT(spread[0], 1e-3);

    const cv::Mat frame(6, 8, CV_8UC3, cv::Scalar::all(0));
    // Refused corners: three that lie on one line, a crossing order, only three points, and a
    // corner that is not a number.
    for (const Imaging::Polygon& corners :
         {Imaging::Polygon{{0, 0}, {4, 0}, {8, 0}, {0, 6}}, Imaging::Polygon{{0, 0}, {8, 6}, {8, 0}, {0, 6}},
          Imaging::Polygon{{0, 0}, {8, 0}, {8, 6}}, Imaging::Polygon{{0, 0}, {8, 0}, {8, 6}, {0, std::nan("")}}})
        EXPECT_THROW(Imaging::pinPicture(frame, {}, Imaging::identityTransform(), corners, frame), std::invalid_argument);
}

TEST_P(RenderKernel, StabiliseMovesTheFrameBackAlongTheTrack)
{
    EXPECT_TRUE(Pictures::identical(Imaging::stabilise(frame, Imaging::identityTransform()), frame));

    const cv::Mat result = Imaging::stabilise(frame, track);
    ASSERT_EQ(result.type(), frame.type());
    for (int row = 0; row < frame.rows; ++row) {
        for (int column = 0; column < frame.cols; ++column) {
            // Undoing the (2, 1) track takes each pixel from two columns to the right and one row
            // down; the pixels beyond the frame's last row or column come out zero.
            const bool covered = row + 1 < frame.rows && column + 2 < frame.cols;
            EXPECT_EQ(Pictures::pixel(result, row, column),
                      covered ? Pictures::pixel(frame, row + 1, column + 2) : cv::Scalar())
                << "row " << row << ", column " << column;
        }
    }
}

TEST_P(RenderKernel, FillReplacesTheTrackedShapeFromItsSurroundings)
{
    // A plain frame with a blot inside the tracked box: filling must bring
    // back the plain value there and touch nothing else.
    const bool integer = frame.depth() != CV_32F;
    // Grey 90 on the 8-bit scale; for example, 16-bit frames get 90 × 257 = 23130.
    const cv::Scalar plain = cv::Scalar::all(90 * fullScale(frame.depth()) / 255.0);
    // The frame is three times larger (24 x 18), and the shift of (9, 7) places the box well
    // inside it, with plain surroundings on every side.
    cv::Mat blotted(frameSize * 3, frame.type(), plain);
    const Imaging::Transform blotTrack = Imaging::translation(9, 7);
    // The blot is painted into `blotted` itself, which is then the frame that is filled.
    Imaging::paintShape(blotted, box, blotTrack, {1.0, 0.0, 0.6});

    const cv::Mat result = Imaging::fillShape(blotted, box, blotTrack);

    ASSERT_EQ(result.type(), frame.type());
    cv::Mat difference;
    cv::absdiff(result, cv::Mat(blotted.size(), blotted.type(), plain), difference);
    double worst = 0.0;
    cv::minMaxLoc(difference.reshape(1), nullptr, &worst);
    // Integer frames must come back exactly plain; float frames may be off by 1e-5.
    EXPECT_LE(worst, integer ? 0.0 : 1e-5);
    // A shift of 20 columns puts the box entirely past the 8-column frame.
    EXPECT_TRUE(Pictures::identical(Imaging::fillShape(frame, box, Imaging::translation(20, 0)), frame))
        << "a shape outside the frame fills nothing";
}

TEST_P(RenderKernel, HorizonTurnsAboutTheCentre)
{
    EXPECT_TRUE(Pictures::identical(Imaging::rotateHorizon(frame, 0.0), frame));

    cv::Mat upsideDown;
    cv::flip(frame, upsideDown, -1);
    EXPECT_TRUE(Pictures::identical(Imaging::rotateHorizon(frame, 180.0), upsideDown));

    // Square, so that a quarter turn keeps the size; positive angles turn counterclockwise.
    const cv::Mat square = patternFrame(cv::Size(6, 6), frame.type());
    cv::Mat left, right;
    cv::rotate(square, left, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::rotate(square, right, cv::ROTATE_90_CLOCKWISE);
    EXPECT_TRUE(Pictures::identical(Imaging::rotateHorizon(square, 90.0), left));
    EXPECT_TRUE(Pictures::identical(Imaging::rotateHorizon(square, -90.0), right));
}

TEST_P(RenderKernel, LeavesItsInputAlone)
{
    // The results are thrown away; only the input is compared with the copy taken before the
    // calls.
    const cv::Mat before = frame.clone();
    Imaging::insertColour(frame, box, track, {1, 1, 1});
    Imaging::insertPicture(frame, box, track, frame);
    Imaging::stabilise(frame, track);
    Imaging::fillShape(frame, box, track);
    Imaging::rotateHorizon(frame, 10.0);
    EXPECT_TRUE(Pictures::identical(frame, before));
}

// 0.6 of full scale is 153 in 8 bits and 39321 in 16 bits; the 4-channel cases add opaque alpha.
INSTANTIATE_TEST_SUITE_P(Imaging, RenderKernel,
                         testing::Values(TypeCase{"Grey8", CV_8UC1, {255}},
                                         TypeCase{"Rgb8", CV_8UC3, {255, 0, 153}},
                                         TypeCase{"Rgba8", CV_8UC4, {255, 0, 153, 255}},
                                         TypeCase{"Grey16", CV_16UC1, {65535}},
                                         TypeCase{"Rgb16", CV_16UC3, {65535, 0, 39321}},
                                         TypeCase{"Rgba16", CV_16UC4, {65535, 0, 39321, 65535}},
                                         TypeCase{"GreyFloat", CV_32FC1, {1}},
                                         TypeCase{"RgbFloat", CV_32FC3, {1, 0, 0.6f}},
                                         TypeCase{"RgbaFloat", CV_32FC4, {1, 0, 0.6f, 1}}),
                         CaseName());

// A plain picture of one type inserted into a frame of another.
struct ConversionCase
{
    std::string name;
    int frameType;
    int pictureType;
    cv::Scalar pictureValue;
    cv::Scalar expected;

    friend void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }
};

class InsertPictureConversion : public testing::TestWithParam<ConversionCase>
{
};

TEST_P(InsertPictureConversion, TakesTheFramesType)
{
    const ConversionCase& c = GetParam();
    const cv::Mat frame(frameSize, c.frameType, cv::Scalar::all(0));
    const cv::Mat picture(frameSize, c.pictureType, c.pictureValue);

    const cv::Mat result = Imaging::insertPicture(frame, box, track, picture);

    ASSERT_EQ(result.type(), c.frameType);
    // Row 2, column 3 lies inside the tracked box.
    const cv::Scalar inserted = Pictures::pixel(result, 2, 3);
    // All four channels are compared; the channels a type lacks read as zero in both values.
    for (int channel = 0; channel < 4; ++channel)
        EXPECT_NEAR(inserted[channel], c.expected[channel], 1e-6) << "channel " << channel;
}

// Worked values: red's luma is 0.299; green at 255 weighs 0.587 × 255 ≈ 149.7, which rounds to
// 150; 32896 is 128 × 257; 385 / 257 ≈ 1.5, which rounds to 1; 13107 / 65535 = 0.2; 0.25 × 65535 ≈
// 16383.75, which rounds to 16384.
INSTANTIATE_TEST_SUITE_P(
    Imaging, InsertPictureConversion,
    testing::Values(
        ConversionCase{"GreyIntoRgb", CV_8UC3, CV_8UC1, {200}, {200, 200, 200}},
        ConversionCase{"RgbIntoRgbaIsOpaque", CV_8UC4, CV_8UC3, {10, 20, 30}, {10, 20, 30, 255}},
        ConversionCase{"FloatIntoEightBit", CV_8UC3, CV_32FC3, {1.0, 0.5, 0.0}, {255, 128, 0}},
        ConversionCase{"EightBitIntoFloatGreyByLuma", CV_32FC1, CV_8UC3, {255, 0, 0}, {0.299f}},
        ConversionCase{"GreyFloatIntoRgbaFloat", CV_32FC4, CV_32FC1, {0.25}, {0.25, 0.25, 0.25, 1}},
        ConversionCase{"RgbaIntoGreyDropsAlpha", CV_8UC1, CV_8UC4, {0, 255, 0, 0}, {150}},
        ConversionCase{"EightBitInto16Bit", CV_16UC3, CV_8UC3, {255, 128, 1}, {65535, 32896, 257}},
        ConversionCase{"SixteenBitIntoEightBitRounds", CV_8UC3, CV_16UC3, {65535, 32896, 385}, {255, 128, 1}},
        ConversionCase{"FloatInto16Bit", CV_16UC4, CV_32FC3, {1.0, 0.5, 0.0}, {65535, 32768, 0, 65535}},
        ConversionCase{"SixteenBitIntoFloat", CV_32FC1, CV_16UC1, {13107}, {0.2f}},
        ConversionCase{"SixteenBitIntoRgba16IsOpaque", CV_16UC4, CV_16UC1, {1000}, {1000, 1000, 1000, 65535}},
        ConversionCase{"FloatOutOfRangeSaturatesIn16Bit", CV_16UC3, CV_32FC3, {1.5, -0.5, 0.25},
                       {65535, 0, 16384}}),
    CaseName());

TEST(RenderKernel, RefusesFramesAndArgumentsItCannotUse)
{
    const cv::Mat good(frameSize, CV_8UC3, cv::Scalar::all(0));
    Imaging::Transform singular = Imaging::identityTransform();
    // Zeroing the middle entry of the identity leaves a matrix whose determinant is zero.
    singular(1, 1) = 0.0;
    Imaging::Transform notFinite = Imaging::identityTransform();
    // The vertical shift is set to NaN.
    notFinite(1, 2) = std::numeric_limits<double>::quiet_NaN();

    // Refused frame types: empty, signed 16-bit, two-channel 8-bit and 16-bit, and 64-bit float.
    for (const cv::Mat& bad : {cv::Mat(), cv::Mat(frameSize, CV_16SC3), cv::Mat(frameSize, CV_8UC2),
                               cv::Mat(frameSize, CV_16UC2), cv::Mat(frameSize, CV_64FC1)}) {
        EXPECT_THROW(Imaging::insertColour(bad, box, track, {1, 1, 1}), std::invalid_argument);
        EXPECT_THROW(Imaging::insertPicture(bad, box, track, good), std::invalid_argument);
        // A bad picture is refused just as a bad frame is.
        EXPECT_THROW(Imaging::insertPicture(good, box, track, bad), std::invalid_argument);
        EXPECT_THROW(Imaging::stabilise(bad, track), std::invalid_argument);
        EXPECT_THROW(Imaging::fillShape(bad, box, track), std::invalid_argument);
        EXPECT_THROW(Imaging::rotateHorizon(bad, 1.0), std::invalid_argument);
    }
    EXPECT_THROW(Imaging::insertPicture(good, box, singular, good), std::invalid_argument);
    EXPECT_THROW(Imaging::insertPicture(good, box, notFinite, good), std::invalid_argument);
    EXPECT_THROW(Imaging::stabilise(good, notFinite), std::invalid_argument);
    EXPECT_THROW(Imaging::fillShape(good, box, notFinite), std::invalid_argument);
    // An infinite angle is refused as well.
    EXPECT_THROW(Imaging::rotateHorizon(good, std::numeric_limits<double>::infinity()), std::invalid_argument);
}

} // namespace
