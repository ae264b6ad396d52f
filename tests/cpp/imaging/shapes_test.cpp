// Shape masks, painting and mattes.
#include "CaseTables.h"
#include "Pictures.h"

#include <Imaging/Shapes.h>

#include <gtest/gtest.h>

#include <limits>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

using Imaging::Shape;

namespace {

// Eight columns by six rows, so every expected picture below is six strings of eight characters.
const cv::Size tiny(8, 6);
// Spans x 1 to 4 and y 1 to 3. Taking pixel centres at half steps, it covers columns 1 to 3 of
// rows 1 and 2: x centre 3.5 lies inside 4, while y centre 3.5 lies outside 3.
const Imaging::Polygon rectangle{{1, 1}, {4, 1}, {4, 3}, {1, 3}};

// One parameter row: a shape, the transform applied to it before rasterising, and the expected
// mask written as one text row per image row.
struct MaskCase
{
    std::string name;
    Shape shape;
    Imaging::Transform transform;
    std::vector<std::string> expected;

    // Lets gtest label each instantiated case by its name instead of printing the whole struct.
    friend void PrintTo(const MaskCase& c, std::ostream* out) { *out << c.name; }
};

class ShapeMask : public testing::TestWithParam<MaskCase>
{
};

TEST_P(ShapeMask, CoversThePixelsWhoseCentresAreInside)
{
    const MaskCase& c = GetParam();
    EXPECT_EQ(Pictures::asText(Imaging::shapeMask(tiny, c.shape, c.transform)), c.expected);
}

// The expected picture of an empty mask, with no pixel covered in any of the six rows.
const std::vector<std::string> nothing(6, "........");

INSTANTIATE_TEST_SUITE_P(
    Imaging, ShapeMask,
    testing::Values(
        MaskCase{"PixelAlignedRectangle", {rectangle}, Imaging::identityTransform(),
                 {"........", ".###....", ".###....", "........", "........", "........"}},
        MaskCase{"ClockwiseOrCounterClockwise", {{{1, 1}, {1, 3}, {4, 3}, {4, 1}}}, Imaging::identityTransform(),
                 {"........", ".###....", ".###....", "........", "........", "........"}},
        MaskCase{"SubPixelCorners", {{{1.4, 1.6}, {3.5, 1.6}, {3.5, 3.6}, {1.4, 3.6}}},
                 Imaging::identityTransform(),
                 {"........", "........", ".##.....", ".##.....", "........", "........"}},
        MaskCase{"CarriedByTheTransform", {rectangle}, Imaging::translation(3, 2),
                 {"........", "........", "........", "....###.", "....###.", "........"}},
        MaskCase{"Triangle", {{{0, 0}, {6, 0}, {0, 6}}}, Imaging::identityTransform(),
                 {"#####...", "####....", "###.....", "##......", "#.......", "........"}},
        MaskCase{"ContoursUnite", {{{0, 0}, {2, 0}, {2, 2}, {0, 2}}, {{1, 1}, {3, 1}, {3, 3}, {1, 3}}},
                 Imaging::identityTransform(),
                 {"##......", "###.....", ".##.....", "........", "........", "........"}},
        MaskCase{"LoopingTwiceStaysFilled", {{{1, 1}, {4, 1}, {4, 3}, {1, 3}, {1, 1}, {4, 1}, {4, 3}, {1, 3}}},
                 Imaging::identityTransform(),
                 {"........", ".###....", ".###....", "........", "........", "........"}},
        MaskCase{"ClippedAtTheImageEdges", {{{-3, -2}, {3, -2}, {3, 2}, {-3, 2}}, {{6, 4}, {20, 4}, {20, 20}, {6, 20}}},
                 Imaging::identityTransform(),
                 {"###.....", "###.....", "........", "........", "......##", "......##"}},
        MaskCase{"TooFewPoints", {{{1, 1}, {5, 4}}, {}}, Imaging::identityTransform(), nothing},
        MaskCase{"NoContours", {}, Imaging::identityTransform(), nothing}),
    CaseName());

TEST(ShapeMask, ShapesSharingEdgesShareNoPixel)
{
    // Four quarters of a square whose sides fall between pixel centres.
    const double a = 0.7, m = 3.3, b = 6.1;
    // The split points sit between pixel centres (3.3 lies between 2.5 and 3.5), so no centre
    // falls on an edge shared by two quarters.
    const std::vector<Shape> quarters{{{{a, a}, {m, a}, {m, m}, {a, m}}},
                                      {{{m, a}, {b, a}, {b, m}, {m, m}}},
                                      {{{a, m}, {m, m}, {m, b}, {a, b}}},
                                      {{{m, m}, {b, m}, {b, b}, {m, b}}}};
    cv::Mat coverCount = cv::Mat::zeros(tiny, CV_8UC1);
    // Covered mask pixels are 255 here, so dividing by 255 adds one to the count for each quarter
    // covering a pixel.
    for (const Shape& quarter : quarters)
        cv::add(coverCount, Imaging::shapeMask(tiny, quarter) / 255, coverCount);

    const cv::Mat whole = Imaging::shapeMask(tiny, {{{a, a}, {b, a}, {b, b}, {a, b}}});
    // Scaling the count back by 255 puts it in mask units, so it can be compared pixel for pixel
    // with the whole square rasterised at once.
    EXPECT_TRUE(Pictures::identical(coverCount * 255, whole));
}

// An infinite transform entry, a NaN vertex and an image of zero or negative width each throw
// std::invalid_argument instead of giving a mask.
TEST(ShapeMask, RefusesWhatItCannotDraw)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    Imaging::Transform notFinite = Imaging::identityTransform();
    notFinite(0, 2) = std::numeric_limits<double>::infinity();

    EXPECT_THROW(Imaging::shapeMask(tiny, {rectangle}, notFinite), std::invalid_argument);
    EXPECT_THROW(Imaging::shapeMask(tiny, {{{1, 1}, {nan, 1}, {4, 3}}}), std::invalid_argument);
    EXPECT_THROW(Imaging::shapeMask(cv::Size(0, 4), {rectangle}), std::invalid_argument);
    EXPECT_THROW(Imaging::shapeMask(cv::Size(-1, 4), {rectangle}), std::invalid_argument);
}

// Two overlapping layers: A (1, 0.5, 0) on columns 0-2, then B (0.2, 0, 1)
// on columns 2-4 of a 6 x 2 matte.
struct MatteCase
{
    std::string name;
    // An OpenCV type code, used both as the requested type and as the type the matte must come
    // back with.
    int type;
    // Expected pixels at column 1 (under A only), column 2 (under both), column 4 (under B only)
    // and column 5 (under neither).
    cv::Scalar onlyA, both, onlyB, outside;

    friend void PrintTo(const MatteCase& c, std::ostream* out) { *out << c.name; }
};

class Matte : public testing::TestWithParam<MatteCase>
{
};

TEST_P(Matte, PaintsLayersInOrderOnBlack)
{
    const MatteCase& c = GetParam();
    // Each square spans x 0 to 3, covering the centres 0.5 to 2.5. The second square is shifted by
    // 2, so column 2 is painted twice and must show B, the later layer.
    const std::vector<Imaging::MatteLayer> layers{
        {{{{0, 0}, {3, 0}, {3, 2}, {0, 2}}}, Imaging::identityTransform(), {1.0, 0.5, 0.0}},
        {{{{0, 0}, {3, 0}, {3, 2}, {0, 2}}}, Imaging::translation(2, 0), {0.2, 0.0, 1.0}}};

    const cv::Mat matte = Imaging::renderMatte(cv::Size(6, 2), c.type, layers);

    ASSERT_EQ(matte.type(), c.type);
    for (int row = 0; row < 2; ++row) {
        EXPECT_EQ(Pictures::pixel(matte, row, 1), c.onlyA);
        EXPECT_EQ(Pictures::pixel(matte, row, 2), c.both);
        EXPECT_EQ(Pictures::pixel(matte, row, 4), c.onlyB);
        EXPECT_EQ(Pictures::pixel(matte, row, 5), c.outside);
    }
}

// cv::Scalar holds doubles, so the expected value must be that float widened back, not the double
// literal 0.2.
const float fifth = 0.2f; // 0.2 as a float image holds it

// Values scale by the type's maximum. 0.2 gives 51 in eight bits and 13107 in sixteen. 0.5 gives
// 128 and 32768, since 127.5 and 32767.5 round up. Four-channel types get full alpha where a layer
// painted and zero outside.
INSTANTIATE_TEST_SUITE_P(
    Imaging, Matte,
    testing::Values(MatteCase{"Grey8", CV_8UC1, {255}, {51}, {51}, {0}},
                    MatteCase{"Rgb8", CV_8UC3, {255, 128, 0}, {51, 0, 255}, {51, 0, 255}, {0, 0, 0}},
                    MatteCase{"Rgba8", CV_8UC4, {255, 128, 0, 255}, {51, 0, 255, 255}, {51, 0, 255, 255}, {0, 0, 0, 0}},
                    MatteCase{"Grey16", CV_16UC1, {65535}, {13107}, {13107}, {0}},
                    MatteCase{"Rgb16", CV_16UC3, {65535, 32768, 0}, {13107, 0, 65535}, {13107, 0, 65535}, {0, 0, 0}},
                    MatteCase{"Rgba16", CV_16UC4, {65535, 32768, 0, 65535}, {13107, 0, 65535, 65535},
                              {13107, 0, 65535, 65535}, {0, 0, 0, 0}},
                    MatteCase{"GreyFloat", CV_32FC1, {1}, {fifth}, {fifth}, {0}},
                    MatteCase{"RgbFloat", CV_32FC3, {1, 0.5, 0}, {fifth, 0, 1}, {fifth, 0, 1}, {0, 0, 0}},
                    MatteCase{"RgbaFloat", CV_32FC4, {1, 0.5, 0, 1}, {fifth, 0, 1, 1}, {fifth, 0, 1, 1}, {0, 0, 0, 0}}),
    CaseName());

TEST(Matte, LayersAreWhiteUnlessColoured)
{
    // A layer given only its shape paints at full value, so on an 8-bit grey matte it matches the
    // plain mask of that shape.
    const cv::Mat matte = Imaging::renderMatte(tiny, CV_8UC1, {Imaging::MatteLayer{{rectangle}}});
    EXPECT_TRUE(Pictures::identical(matte, Imaging::shapeMask(tiny, {rectangle})));
}

TEST(Matte, RefusesTypesItCannotWrite)
{
    // Signed, two-channel and 64-bit float types are refused, as is an empty size. The streamed
    // type code names the failing case.
    for (const int type : {CV_16SC1, CV_8UC2, CV_16UC2, CV_64FC3, CV_8SC1})
        EXPECT_THROW(Imaging::renderMatte(tiny, type, {}), std::invalid_argument) << type;
    EXPECT_THROW(Imaging::renderMatte(cv::Size(0, 0), CV_8UC1, {}), std::invalid_argument);
}

} // namespace
