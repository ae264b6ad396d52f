// How keyed values move between their keys, per value type: reals move
// linearly unless a key says otherwise, counts and flags hold; and every way
// a parameter is written, read, copied and restored keeps what its keys say.
#include "ParameterTestSupport.h"

#include <Bsc/Command.h>

#include <QStringList>

namespace {

using namespace testing_support;
using Prm::View;

// A point's coordinate keyed at (30, 30) on frame 1 and (48, 39) on frame 10.
template <typename T>
void keyTwice(Prm::Parameter<T>& parameter, T first, T second)
{
    parameter.setScriptName("x");
    parameter.setValue(first, View(0));
    parameter.vSetValue(first, at(1));
    parameter.vSetValue(second, at(10));
}

template <typename T>
class MovingValues : public ::testing::Test
{
};

using RealTypes = ::testing::Types<double, float>;
TYPED_TEST_SUITE(MovingValues, RealTypes);

TYPED_TEST(MovingValues, NewKeysMoveLinearlyAndSayItInTheirText)
{
    Prm::Parameter<TypeParam> x;
    keyTwice<TypeParam>(x, 30, 48);
    const std::vector<std::pair<double, double>> expected{{0, 30}, {1, 30}, {5, 38}, {5.5, 39}, {10, 48}, {12, 48}};
    for (const auto& [time, value] : expected)
        EXPECT_NEAR(x.value(at(time)), value, 1e-5) << "at " << time;

    // A key put between the two takes the segment's interpolation.
    x.vSetValue(TypeParam(40), at(7));
    EXPECT_NEAR(x.value(at(8.5)), 44, 1e-5);
    EXPECT_EQ(x.keyframe(1, View(0)).itype.interpolation, Prm::InterpolationLinear);

    QString text;
    QTextStream out(&text);
    x.bStreamOut(out, QString(), true);
    out.flush();
    const QStringList keys = text.split('\n').filter("keyframes");
    ASSERT_EQ(keys.size(), 3);
    for (const QString& line : keys)
        EXPECT_TRUE(line.endsWith(", linear ) )")) << line.toStdString();
}

TYPED_TEST(MovingValues, KeysReadAsConstantStillHold)
{
    Prm::Parameter<TypeParam> x;
    for (const char* line : {"views=[0]", "keyframes.append( Key( 1, 30, constant ) )",
                             "keyframes.append( Key( 10, 48, constant ) )", "view[0].value=30", "before=constant",
                             "after=constant"})
        ASSERT_TRUE(x.streamInValue(line, Prm::StreamVersion::current, {})) << line;
    EXPECT_EQ(x.value(at(5)), TypeParam(30));
    EXPECT_EQ(x.value(at(9.9)), TypeParam(30));
    EXPECT_EQ(x.value(at(10)), TypeParam(48));
    // A key added after a held one holds too: the key before it says so.
    x.vSetValue(TypeParam(60), at(20));
    EXPECT_EQ(x.value(at(15)), TypeParam(48));
}

TYPED_TEST(MovingValues, TextCopiesMementosAndUndoKeepTheInterpolation)
{
    Prm::Parameter<TypeParam> x;
    keyTwice<TypeParam>(x, 30, 48);
    x.vSetValue(TypeParam(50), at(20));
    x.vSetInterpolation(Prm::InterpolationConstant, at(10)); // the last segment holds
    const auto check = [](const Prm::Parameter<TypeParam>& p, const char* how) {
        EXPECT_NEAR(p.value(at(5)), 38, 1e-5) << how;
        EXPECT_EQ(p.value(at(15)), TypeParam(48)) << how;
    };
    check(x, "as keyed");

    QString text;
    QTextStream out(&text);
    x.bStreamOut(out, QString(), false);
    out.flush();
    Prm::Parameter<TypeParam> read;
    for (const QString& line : text.split('\n', Qt::SkipEmptyParts))
        ASSERT_TRUE(read.streamInValue(line, Prm::StreamVersion::current, {})) << line.toStdString();
    check(read, "read back");
    EXPECT_EQ(describe(read), describe(x));

    check(Prm::Parameter<TypeParam>(x), "copied");
    Prm::Parameter<TypeParam> keyData;
    keyData.vCopyKeyframeDataFrom(&x);
    check(keyData, "key data copied");

    const boost::shared_ptr<Bsc::MementoBase> snapshot = x.exportState();
    x.vDeleteAllKeyframes(View(0));
    x.importState(snapshot);
    check(x, "restored");

    // Deleting the middle key and undoing puts it back whole.
    Bsc::CompositeCommand deletion;
    x.createKeyframeDeletion(exactlyAt(10), deletion);
    deletion.doIt();
    EXPECT_NEAR(x.value(at(15)), 30 + 20 * 14 / 19.0, 1e-4);
    deletion.undoIt();
    check(x, "undone");
}

// Counts and flags hold a key's value until the next key.
TEST(HoldingValues, CountsAndFlagsHoldBetweenKeys)
{
    Prm::Parameter<unsigned int> count;
    keyTwice<unsigned int>(count, 30, 48);
    EXPECT_EQ(count.value(at(5)), 30u);
    EXPECT_EQ(count.value(at(9.99)), 30u);
    EXPECT_EQ(count.keyframe(0, View(0)).itype.interpolation, Prm::InterpolationConstant);

    Prm::Parameter<bool> flag;
    keyTwice<bool>(flag, false, true);
    EXPECT_FALSE(flag.value(at(5)));
    EXPECT_FALSE(flag.value(at(9.99)));
    EXPECT_TRUE(flag.value(at(10)));

    // Whatever a key of theirs says, they hold.
    count.vSetInterpolation(Prm::InterpolationLinear, at(1));
    EXPECT_EQ(count.value(at(5)), 30u);
}

} // namespace
