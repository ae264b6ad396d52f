// What an edit changed, as undo keeps it: putting back either side gives the
// parameter exactly the state it had, and an edit of a few keys keeps those
// keys alone, however many keys the parameter has.
#include "ParameterTestSupport.h"

#include <functional>
#include <memory>

namespace {

using namespace testing_support;
using Prm::View;
using Parameter = Prm::Parameter<double>;

// One key per frame from 0 to 999, so an edit that stores whole states would hold far more keys
// than any bound below allows.
constexpr int keyCount = 1000;

// Keys at every frame of 0 to 999 in view 0, and, split, in view 1 too.
std::unique_ptr<Parameter> keyed(bool split)
{
    // View 1's values are offset by 1, so its keys differ from view 0's; view 1 is keyed only when
    // split.
    auto parameter = std::make_unique<Parameter>();
    parameter->setSplittable(split);
    for (int view = 0; view < (split ? 2 : 1); ++view) {
        for (int frame = 0; frame < keyCount; ++frame)
            parameter->vSetValue(double(frame % 7) + view, at(frame, view));
    }
    return parameter;
}

// An edit to undo; keysAtMost bounds how many keys the change may keep, and -1 means it must keep
// whole states.
struct ChangeCase
{
    const char* name;
    bool split;
    std::function<void(Parameter&)> edit;
    int keysAtMost; // -1: the whole states
};

class StateChanges : public ::testing::TestWithParam<ChangeCase>
{
};

// Each side is compared both by describe and by its text form.
TEST_P(StateChanges, PutBackEitherSideExactlyAndHoldOnlyTheChangedKeys)
{
    const ChangeCase& edit = GetParam();
    const std::unique_ptr<Parameter> parameter = keyed(edit.split);
    const QString before = describe(*parameter);
    const QStringList beforeText = streamOut(*parameter);
    std::unique_ptr<Prm::StateChange> change;
    {
        // The snapshots live only in this block, so the restores below rest on what change itself
        // keeps.
        const boost::shared_ptr<Bsc::MementoBase> snapshot = parameter->exportState();
        edit.edit(*parameter);
        change = Prm::StateChange::between(snapshot, parameter->exportState());
    }
    const QString after = describe(*parameter);
    const QStringList afterText = streamOut(*parameter);
    // An edit that changed nothing would make every check below pass trivially; between also
    // answers null for such an edit.
    ASSERT_NE(before, after);
    ASSERT_TRUE(change);
    if (edit.keysAtMost < 0)
        EXPECT_EQ(change->keysHeld(), -1);
    else
        EXPECT_TRUE(change->keysHeld() >= 1 && change->keysHeld() <= edit.keysAtMost) << change->keysHeld();
    // Two rounds in both directions show that a restore can be applied again over the state the
    // other restore left.
    for (int round = 0; round < 2; ++round) {
        change->restore(*parameter, false);
        EXPECT_EQ(describe(*parameter), before);
        EXPECT_EQ(streamOut(*parameter), beforeText);
        change->restore(*parameter, true);
        EXPECT_EQ(describe(*parameter), after);
        EXPECT_EQ(streamOut(*parameter), afterText);
    }
}

// The bounds leave room for neighbouring keys an edit also touches: 6 for a key between frames, 4
// at either end or for a middle deletion, 2 for a single value, and 2 × keyCount when every key
// moves.
INSTANTIATE_TEST_SUITE_P(
    Edits, StateChanges,
    ::testing::Values(
        ChangeCase{"KeyBetweenFrames", false, [](Parameter& p) { p.vSetValue(9.0, at(500.5)); }, 6},
        ChangeCase{"KeyBeforeTheFirst", false, [](Parameter& p) { p.vSetValue(9.0, at(-1)); }, 4},
        ChangeCase{"KeyAfterTheLast", false, [](Parameter& p) { p.vSetValue(9.0, at(keyCount)); }, 4},
        ChangeCase{"ValueOfAKey", false, [](Parameter& p) { p.vSetValue(9.0, at(0)); }, 2},
        ChangeCase{"FirstKeyDeleted", false, [](Parameter& p) { p.vDeleteKeyframe(exactlyAt(0)); }, 2},
        ChangeCase{"MiddleKeyDeleted", false, [](Parameter& p) { p.vDeleteKeyframe(exactlyAt(500)); }, 4},
        ChangeCase{"Interpolation", false,
                   [](Parameter& p) { p.vSetInterpolation(Prm::InterpolationSmooth, at(300)); }, 2},
        ChangeCase{"KeyOfTheSecondView", true, [](Parameter& p) { p.vSetValue(9.0, at(700.5, 1)); }, 6},
        ChangeCase{"EveryKeyDropped", false, [](Parameter& p) { p.vDeleteAllKeyframes(View(0)); }, keyCount},
        ChangeCase{"EveryKeyMoved", false,
                   [](Parameter& p) {
                       // Shifting every frame by one moves all 1000 keys, so this change is the
                       // largest a key-holding change may be here.
                       p.adjustKeyframesTime([](Prm::Time t) { return Prm::Time::fromDouble(t.toDouble() + 1); });
                   },
                   2 * keyCount},
        ChangeCase{"Extrapolation", false, [](Parameter& p) { p.vSetExtrapolationAfter(Prm::Extrapolation(1)); }, -1},
        ChangeCase{"StaticValue", false,
                   [](Parameter& p) {
                       // With keyframing off, vSetValue writes the static value, the way the
                       // keyframes tests show; keyframing is then restored so the keys are kept
                       // and only the static value differs.
                       p.setKeyframed(false);
                       p.vSetValue(4.0, at(0));
                       p.setKeyframed(true);
                   },
                   -1},
        ChangeCase{"ViewSplitOff", true, [](Parameter& p) { p.deleteView(View(1)); }, -1}),
    [](const ::testing::TestParamInfo<ChangeCase>& info) { return std::string(info.param.name); });

// A parameter never written reads its defaults; one read from its text form
// holds view 0's own data with the same value: the same state, held two ways,
// which undo may meet either way (a snapshot from before the first write, a
// rebuild from the text form). A change puts its side back over either.
struct HeldOtherwiseCase
{
    // setUp runs before the snapshot and edit after it; keylessAfter names which side the
    // unwritten parameter matches.
    const char* name;
    std::function<void(Parameter&)> setUp;
    std::function<void(Parameter&)> edit;
    bool keylessAfter; // which side has no keys, and may be held without data
};

class KeylessSideHeldOtherwise : public ::testing::TestWithParam<HeldOtherwiseCase>
{
};

// The parameter is first read from the text "value=0", so its keyless side holds view 0's data; a
// default-built parameter gives the same text but describes differently.
TEST_P(KeylessSideHeldOtherwise, PutsTheOtherSideBackExactly)
{
    const HeldOtherwiseCase& edit = GetParam();
    Parameter parameter;
    ASSERT_EQ(streamIn(parameter, {"value=0"}), 1);
    edit.setUp(parameter);
    const QString before = describe(parameter);
    const QStringList beforeText = streamOut(parameter);
    std::unique_ptr<Prm::StateChange> change;
    {
        const boost::shared_ptr<Bsc::MementoBase> snapshot = parameter.exportState();
        edit.edit(parameter);
        change = Prm::StateChange::between(snapshot, parameter.exportState());
    }
    const QString after = describe(parameter);
    const QStringList afterText = streamOut(parameter);
    ASSERT_TRUE(change);
    // Making or dropping the one key is the only key change, so exactly one key is kept.
    ASSERT_EQ(change->keysHeld(), 1);

    const Parameter unwritten;
    ASSERT_EQ(streamOut(unwritten), edit.keylessAfter ? afterText : beforeText);
    ASSERT_NE(describe(unwritten), edit.keylessAfter ? after : before);
    for (int round = 0; round < 2; ++round) {
        // Each round starts from the unwritten form; the side with a key is restored first, then
        // the keyless side, which must come back in the form read from text, not in the unwritten
        // one.
        parameter.importState(unwritten.exportState());
        change->restore(parameter, !edit.keylessAfter);
        EXPECT_EQ(describe(parameter), edit.keylessAfter ? before : after);
        change->restore(parameter, edit.keylessAfter);
        EXPECT_EQ(describe(parameter), edit.keylessAfter ? after : before);
        EXPECT_EQ(streamOut(parameter), edit.keylessAfter ? afterText : beforeText);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Edits, KeylessSideHeldOtherwise,
    ::testing::Values(HeldOtherwiseCase{"KeyMade", [](Parameter&) {},
                                        [](Parameter& p) { p.vSetValue(443.32, at(0)); }, false},
                      HeldOtherwiseCase{"KeysDropped", [](Parameter& p) { p.vSetValue(443.32, at(3)); },
                                        [](Parameter& p) { p.vDeleteAllKeyframes(View(0)); }, true}),
    [](const ::testing::TestParamInfo<HeldOtherwiseCase>& info) { return std::string(info.param.name); });

// Key 10's own value, 10 % 7 = 3, is written back, so the states match and between answers an
// empty pointer.
TEST(StateChanges, AnEditThatChangesNothingKeepsNothing)
{
    const std::unique_ptr<Parameter> parameter = keyed(false);
    const boost::shared_ptr<Bsc::MementoBase> snapshot = parameter->exportState();
    parameter->vSetValue(parameter->keyframeValue(10, View(0)), at(10));
    EXPECT_FALSE(Prm::StateChange::between(snapshot, parameter->exportState()));
}

} // namespace
