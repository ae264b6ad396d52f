// Keyframe search and editing: what each edit changes, what it answers and
// what it announces, in order.
#include "ParameterTestSupport.h"

#include <cmath>
#include <functional>
#include <limits>

namespace {

using namespace testing_support;
using Prm::NO_KEYFRAME;
using Prm::ParameterChange;
using Prm::View;
using UIntParameter = Prm::Parameter<unsigned int>;

// Keys at 10 (5) and 20 (7) in view 0, static value 3.
class Keyframes : public ::testing::Test
{
protected:
    // Each test starts from here: a static value of 3 and two held keys, 5 at 10 and 7 at 20, all
    // in view 0; clearing the log drops what this setup announced, so tests see only their own
    // edits.
    Keyframes()
    {
        parameter.setValue(3, View(0));
        parameter.vSetValue(5, at(10));
        parameter.vSetValue(7, at(20));
        log.clear();
    }

    // Reads the times of a view's keys in index order as doubles, so a test can compare the whole
    // key list with one vector; keyframeCount decides how many there are, so a view that reports
    // no keys gives an empty vector.
    std::vector<double> times(int view = 0) const
    {
        std::vector<double> result;
        for (unsigned int i = 0; i < parameter.keyframeCount(View(view)); ++i)
            result.push_back(parameter.keyframeTime(i, View(view)).time.toDouble());
        return result;
    }

    // Declared before log on purpose: members are built in declaration order, and the recorder
    // takes this parameter when it is built.
    UIntParameter parameter;
    Prm::ParameterChangeRecorder log{parameter};
};

// One edit of the fixture's keys: the index it must answer (or NO_KEYFRAME), the view-0 key times
// it must leave, and the announcements it must make; these are built from the edited parameter,
// since each change names it.
struct EditCase
{
    const char* name;
    std::function<unsigned int(UIntParameter&)> edit;
    unsigned int result;
    std::vector<double> times;
    std::function<std::vector<ParameterChange>(UIntParameter&)> announced;
};

class KeyframeEdits : public Keyframes, public ::testing::WithParamInterface<EditCase>
{
};

// The answer, the key times and the announcements in their exact order are checked; an edit that
// changes nothing must announce nothing.
TEST_P(KeyframeEdits, AnswerChangeAndAnnounceInOrder)
{
    const EditCase& c = GetParam();
    EXPECT_EQ(c.edit(parameter), c.result);
    EXPECT_EQ(times(), c.times);
    EXPECT_EQ(recorded(log), c.announced(parameter));
}

using P = UIntParameter;
INSTANTIATE_TEST_SUITE_P(
    Cases, KeyframeEdits,
    ::testing::Values(
        EditCase{"SetValueInsertsBetween", [](P& p) { return p.vSetValue(6, at(15)); }, 1, {10, 15, 20},
                 [](P& p) {
                     // A key put at 15 lands between 10 and 20 at index 1 and is announced twice,
                     // first as added and then as changed in value, both with arguments 0 and 1.
                     return std::vector<ParameterChange>{change(ParameterChange::KeyframeAdded, p, 0, 1),
                                                         change(ParameterChange::KeyframeChangedValue, p, 0, 1)};
                 }},
        EditCase{"SetValueReplacesAtAKey", [](P& p) { return p.vSetValue(9, at(20)); }, 1, {10, 20},
                 [](P& p) { return std::vector<ParameterChange>{change(ParameterChange::KeyframeChangedValue, p, 0, 1)}; }},
        EditCase{"SetValueWithTheSameValue", [](P& p) { return p.vSetValue(7, at(20)); }, 1, {10, 20},
                 [](P&) { return std::vector<ParameterChange>{}; }},
        EditCase{"AddKeyframeTakesTheCurrentValue", [](P& p) { return p.iAddKeyframe(at(25)); }, 2, {10, 20, 25},
                 [](P& p) { return std::vector<ParameterChange>{change(ParameterChange::KeyframeAdded, p, 0, 2)}; }},
        EditCase{"AddKeyframeWhereOneIs", [](P& p) { return p.iAddKeyframe(at(10)); }, NO_KEYFRAME, {10, 20},
                 [](P&) { return std::vector<ParameterChange>{}; }},
        EditCase{"DeleteKeyframe",
                 [](P& p) {
                     // Deletion answers nothing, so 0 fills the answer slot, and the case expects
                     // that same 0.
                     p.vDeleteKeyframe(exactlyAt(10));
                     return 0u;
                 },
                 0, {20}, [](P& p) { return std::vector<ParameterChange>{removed(p, 0, 10)}; }},
        EditCase{"DeleteWhereNoKeyframeIs",
                 [](P& p) {
                     // No key sits exactly at 10.5, so nothing is removed and nothing is
                     // announced.
                     p.vDeleteKeyframe(exactlyAt(10.5));
                     return 0u;
                 },
                 0, {10, 20}, [](P&) { return std::vector<ParameterChange>{}; }},
        EditCase{"SetValueWhenNotKeyframed",
                 [](P& p) {
                     // With keyframing off no key is made, so the answer is NO_KEYFRAME and the
                     // key list reads as empty, yet a value change is still announced, with
                     // NO_KEYFRAME in place of an index.
                     p.setKeyframed(false);
                     return p.vSetValue(8, at(15));
                 },
                 NO_KEYFRAME, {},
                 [](P& p) {
                     return std::vector<ParameterChange>{change(ParameterChange::KeyframeChangedValue, p, 0, NO_KEYFRAME)};
                 }}),
    [](const ::testing::TestParamInfo<EditCase>& info) { return info.param.name; });

// A new key takes the value in force at its time: at 15 that is 5, held from the key at 10, and it
// lands at index 1; at 2, before any key, it is also 5, the first key's value, and it lands at
// index 0.
TEST_F(Keyframes, AddedKeyframeTakesTheValueAtItsTime)
{
    parameter.iAddKeyframe(at(15));
    EXPECT_EQ(parameter.keyframeValue(1, View(0)), 5u);
    parameter.iAddKeyframe(at(2));
    EXPECT_EQ(parameter.keyframeValue(0, View(0)), 5u);
}

// The expected answers at one time; next and previous are read only when their flag is set.
struct SearchCase
{
    double time;
    bool hasNext;
    double next;
    bool hasPrevious;
    double previous;
    double nearest;
};

class KeyframeSearch : public ::testing::TestWithParam<SearchCase>
{
};

// Keys at 10, 10.5 and 20. Next and previous are strictly after and strictly before the time
// asked, so at 10 the next key is 10.5 and there is no previous one; nearest may be a key at the
// time itself.
TEST_P(KeyframeSearch, FindsNextPreviousAndNearest)
{
    const SearchCase& c = GetParam();
    UIntParameter parameter;
    for (double time : {10.0, 10.5, 20.0})
        parameter.vSetValue(1, at(time));

    // One context is reused for both searches; it is compared only when a search answers true.
    Prm::Context found;
    EXPECT_EQ(parameter.bNextKeyframe(at(c.time), found), c.hasNext);
    if (c.hasNext) {
        EXPECT_EQ(found, at(c.next));
    }
    EXPECT_EQ(parameter.bPreviousKeyframe(at(c.time), found), c.hasPrevious);
    if (c.hasPrevious) {
        EXPECT_EQ(found, at(c.previous));
    }
    Prm::Time nearest;
    ASSERT_TRUE(parameter.bNearestKeyframeTime(at(c.time), nearest));
    EXPECT_EQ(nearest.toDouble(), c.nearest);
}

// At 15 the key at 10.5 is 4.5 away and the key at 20 is 5 away, so 10.5 is nearest; at 15.26 the
// distances are 4.76 and 4.74, so 20 is.
INSTANTIATE_TEST_SUITE_P(Times, KeyframeSearch,
                         ::testing::Values(SearchCase{5, true, 10, false, 0, 10},
                                           SearchCase{10, true, 10.5, false, 0, 10},
                                           // Halfway between two keys the later one is nearest.
                                           SearchCase{10.25, true, 10.5, true, 10, 10.5},
                                           SearchCase{15, true, 20, true, 10.5, 10.5},
                                           SearchCase{15.26, true, 20, true, 10.5, 20},
                                           SearchCase{20, false, 0, true, 10.5, 20},
                                           SearchCase{30, false, 0, true, 20, 20}));

// A fresh parameter with no keys stands in for the empty view; the fixture's keys take no part in
// this test.
TEST_F(Keyframes, SearchesInAnEmptyViewFindNothing)
{
    UIntParameter empty;
    Prm::Context context;
    Prm::Time time;
    unsigned int index = 0;
    EXPECT_FALSE(empty.bNextKeyframe(at(1), context));
    EXPECT_FALSE(empty.bPreviousKeyframe(at(1), context));
    EXPECT_FALSE(empty.bNearestKeyframeTime(at(1), time));
    EXPECT_FALSE(empty.bNearestKeyframeIndex(at(1), index));
}

// Index 2 is one past the last of two keys. keyframeTime falls back to a context at 0, while
// keyframe and keyframeValue clamp to the last key, at 20 with value 7.
TEST_F(Keyframes, ReadsPastTheEndClampOrFallBack)
{
    EXPECT_EQ(parameter.keyframeTime(2, View(0)), at(0.0));
    EXPECT_EQ(parameter.keyframe(2, View(0)).time.toDouble(), 20.0);
    EXPECT_EQ(parameter.keyframeValue(2, View(0)), 7u);
    EXPECT_EQ(parameter.allKeyframes(), (QVector<Prm::Context>{at(10), at(20)}));

    // With no keys at all, keyframe(0) gives an invalid time, the static value 4, and the default
    // interpolation with empty data.
    UIntParameter empty;
    empty.setValue(4, View(0));
    empty.vSetDefaultInterpolation(Prm::InterpolationSmooth);
    const Prm::KeyframeData<unsigned int> none = empty.keyframe(0, View(0));
    EXPECT_EQ(none.time.toDouble(), Prm::Time::INVALID_TIME_VALUE);
    EXPECT_EQ(none.value, 4u);
    EXPECT_EQ(none.itype, (Prm::IType{Prm::InterpolationSmooth, {}}));
}

// Once both keys are gone, the last one's value, 7, replaces the static value 3 set by the
// fixture, and it holds at every time.
TEST_F(Keyframes, DeletingTheOnlyKeyframeKeepsItsValueAsTheStaticValue)
{
    parameter.vDeleteKeyframe(exactlyAt(10));
    parameter.vDeleteKeyframe(exactlyAt(20));
    EXPECT_EQ(parameter.keyframeCount(View(0)), 0u);
    EXPECT_EQ(parameter.value(View(0)), 7u);
    EXPECT_EQ(parameter.value(at(50)), 7u);
}

// Handles set on the last key do not survive an append: key 1 keeps Bezier but its data is reset
// to {}, and the new key at 30 takes Bezier from it.
TEST_F(Keyframes, AppendingReshapesTheFormerLastSegment)
{
    parameter.vSetInterpolationData(Prm::IType{Prm::InterpolationBezier, {1, 2, 3, 4}}, 1, View(0));
    parameter.vSetValue(9, at(30));
    EXPECT_EQ(parameter.keyframe(1, View(0)).itype, (Prm::IType{Prm::InterpolationBezier, {}}));
    EXPECT_EQ(parameter.keyframe(2, View(0)).itype.interpolation, Prm::InterpolationBezier);
}

// A time answers with the shape of the key at or before it; a time before the first key answers
// with the first key's. An out-of-range index answers Prm::Interpolation(1), and its data carries
// the default interpolation.
TEST_F(Keyframes, InterpolationInForceAtATime)
{
    parameter.vSetInterpolation(Prm::InterpolationLinear, at(10));
    parameter.vSetInterpolation(Prm::InterpolationSmooth, at(20));
    EXPECT_EQ(parameter.interpolation(at(5)), Prm::InterpolationLinear);
    EXPECT_EQ(parameter.interpolation(at(10)), Prm::InterpolationLinear);
    EXPECT_EQ(parameter.interpolation(at(15)), Prm::InterpolationLinear);
    EXPECT_EQ(parameter.interpolation(at(20)), Prm::InterpolationSmooth);
    EXPECT_EQ(parameter.interpolation(at(25)), Prm::InterpolationSmooth);
    EXPECT_EQ(parameter.interpolation(Prm::KeyframeIndex(&parameter, View(0), 5)), Prm::Interpolation(1));
    EXPECT_EQ(parameter.interpolationData(Prm::KeyframeIndex(&parameter, View(0), 5)).interpolation,
              parameter.defaultInterpolation());
}

// Held keys of a count are already constant, yet setting constant at 10 is announced; 12 has no
// key and index 7 is out of range, so both are silent, and exactly one change is recorded.
TEST_F(Keyframes, SettingAnInterpolationAnnouncesEvenWithoutChange)
{
    parameter.vSetInterpolation(Prm::InterpolationConstant, at(10));
    parameter.vSetInterpolation(Prm::InterpolationLinear, at(12));
    parameter.vSetInterpolationData(Prm::IType(), 7, View(0));
    EXPECT_EQ(recorded(log),
              std::vector<ParameterChange>{change(ParameterChange::KeyframeChangedInterpolation, parameter, 0, 0)});
}

// The key at 25 follows the linear key at 20 and takes its shape. The key at 1 has no key before
// it, so it takes the default, smooth. After both inserts the keys are 1, 10, 20, 25, which puts
// 25 at index 3.
TEST_F(Keyframes, NewKeyframesTakeThePreviousInterpolationOrTheDefault)
{
    parameter.vSetDefaultInterpolation(Prm::InterpolationSmooth);
    parameter.vSetInterpolation(Prm::InterpolationLinear, at(20));
    parameter.vSetValue(1, at(25));
    parameter.vSetValue(1, at(1));
    EXPECT_EQ(parameter.keyframe(3, View(0)).itype.interpolation, Prm::InterpolationLinear);
    EXPECT_EQ(parameter.keyframe(0, View(0)).itype.interpolation, Prm::InterpolationSmooth);
}

// One retiming: a map applied to every key time, and the key times and values it must leave, in
// order.
struct RetimeCase
{
    const char* name;
    std::function<Prm::Time(Prm::Time)> retime;
    std::vector<double> times;
    std::vector<unsigned int> values;
};

class Retiming : public Keyframes, public ::testing::WithParamInterface<RetimeCase>
{
};

// A third key, 8 at 30, is added and the log cleared; a retiming must leave the keys sorted with
// no two at one time, and must announce nothing.
TEST_P(Retiming, KeepsKeyframesSortedAndUnique)
{
    const RetimeCase& c = GetParam();
    parameter.vSetValue(8, at(30));
    log.clear();
    parameter.adjustKeyframesTime(c.retime);

    EXPECT_EQ(times(), c.times);
    std::vector<unsigned int> values;
    for (unsigned int i = 0; i < parameter.keyframeCount(View(0)); ++i)
        values.push_back(parameter.keyframeValue(i, View(0)));
    EXPECT_EQ(values, c.values);
    EXPECT_TRUE(recorded(log).empty());
}

Prm::Time seconds(double t)
{
    return Prm::Time::fromDouble(t);
}

// Reverse maps 10, 20, 30 to 90, 80, 70, so after sorting the values read 8, 7, 5. Collapse sends
// both 10 and 20 to 12, where the 5 from 10 stays, and sends 30 to 40.
INSTANTIATE_TEST_SUITE_P(
    Cases, Retiming,
    ::testing::Values(
        RetimeCase{"Shift", [](Prm::Time t) { return seconds(t.toDouble() + 5); }, {15, 25, 35}, {5, 7, 8}},
        RetimeCase{"Reverse", [](Prm::Time t) { return seconds(100 - t.toDouble()); }, {70, 80, 90}, {8, 7, 5}},
        // Keys that land on one time merge into the one that was earlier.
        RetimeCase{"Collapse", [](Prm::Time t) { return seconds(t.toDouble() < 25 ? 12 : 40); }, {12, 40}, {5, 8}}),
    [](const ::testing::TestParamInfo<RetimeCase>& info) { return info.param.name; });

// An empty function throws on its call, and a map that gives NaN for the key at 20 throws
// runtime_error; in both cases the keys stay at 10 and 20, and the key at 10 is not moved to the 1
// its map gave.
TEST_F(Keyframes, RetimingThatFailsMovesNothing)
{
    EXPECT_THROW(parameter.adjustKeyframesTime(boost::function<Prm::Time(Prm::Time)>()), boost::bad_function_call);
    EXPECT_THROW(parameter.adjustKeyframesTime([](Prm::Time t) {
        return Prm::Time::fromDouble(t.toDouble() > 15 ? std::nan("") : 1.0);
    }),
                 std::runtime_error);
    EXPECT_EQ(times(), (std::vector<double>{10, 20}));
}

// A project file keeps keyframes as text that refuses such times.
TEST_F(Keyframes, TimesThatAreNotFiniteHoldNoKeyframe)
{
    // Infinite and NaN times are each refused: adding and setting answer NO_KEYFRAME, and a
    // retiming onto them throws and moves nothing.
    const double infinity = std::numeric_limits<double>::infinity();
    for (const double time : {infinity, -infinity, std::nan("")}) {
        EXPECT_EQ(parameter.iAddKeyframe(at(time)), NO_KEYFRAME) << time;
        EXPECT_EQ(parameter.vSetValue(9, at(time)), NO_KEYFRAME) << time;
        EXPECT_EQ(times(), (std::vector<double>{10, 20})) << time;
        EXPECT_THROW(parameter.adjustKeyframesTime([&](Prm::Time) { return Prm::Time::fromDouble(time); }),
                     std::runtime_error)
            << time;
        EXPECT_EQ(times(), (std::vector<double>{10, 20})) << time;
    }
}

// Once split, view 1 has no data of its own, so it reports no keys and a deletion in it leaves
// view 0's two keys alone; unsplit, view 1 reads view 0's keys again.
TEST_F(Keyframes, ASplittableParameterSeesNoKeyframesInViewsWithoutData)
{
    parameter.setSplittable(true);
    Prm::Context found;
    EXPECT_EQ(parameter.keyframeCount(View(1)), 0u);
    EXPECT_FALSE(parameter.bKeyframeAt(exactlyAt(10, 1)));
    EXPECT_FALSE(parameter.bNextKeyframe(at(0, 1), found));
    parameter.vDeleteKeyframe(exactlyAt(10, 1));
    EXPECT_EQ(parameter.keyframeCount(View(0)), 2u);

    parameter.setSplittable(false);
    EXPECT_EQ(parameter.keyframeCount(View(1)), 2u);
    EXPECT_TRUE(parameter.bKeyframeAt(exactlyAt(10, 1)));
}

// Each view named is keyed at frame 15 with its own value there: view 0 gets 5, held from its key
// at 10, and view 1 gets its static 40. allKeyframes lists view 0's keys before view 1's.
TEST_F(Keyframes, KeyingAFrameKeysEveryViewTheAnimationStateNames)
{
    parameter.setSplittable(true);
    parameter.setValue(40, View(1));
    parameter.iAddKeyframe(Prm::Frame::fromUInt(15), Prm::AnimationState::forViews({View(0), View(1)}));
    EXPECT_EQ(parameter.keyframeValue(1, View(0)), 5u);
    EXPECT_EQ(parameter.keyframeValue(0, View(1)), 40u);
    EXPECT_EQ(parameter.allKeyframes(), (QVector<Prm::Context>{at(10), at(15), at(20), at(15, 1)}));
}

// With keyframing off the keys are hidden, not dropped: none are reported or added, and the value
// read at 10 is the static 3 rather than the key's 5. Switching keyframing back on shows both keys
// again.
TEST_F(Keyframes, AParameterThatIsNotKeyframedIgnoresItsKeyframes)
{
    parameter.setKeyframed(false);
    EXPECT_EQ(parameter.keyframeCount(View(0)), 0u);
    EXPECT_TRUE(parameter.allKeyframes().isEmpty());
    EXPECT_EQ(parameter.iAddKeyframe(at(3)), NO_KEYFRAME);
    EXPECT_EQ(parameter.value(at(10)), 3u);
    parameter.setKeyframed(true);
    EXPECT_EQ(parameter.keyframeCount(View(0)), 2u);
}

} // namespace
