// The text form of parameters: what is written, and that reading it back
// gives the same parameter.
#include "ParameterTestSupport.h"

#include "Prm/ClipModeParameter.h"

namespace {

using namespace testing_support;
using Prm::ParameterChange;
using Prm::View;
using UIntParameter = Prm::Parameter<unsigned int>;

// Being one below the version number that brought view lists, this version makes streamInValue
// read a line by the rules used before view lists existed.
const Prm::ProjectFileVersion oldVersion{Prm::StreamVersion::anyViewList.number - 1};

// The parameter of the worked example: static value 3, keys at 10 (5) and 20 (7).
class ClipParameter : public ::testing::Test
{
protected:
    ClipParameter()
    {
        // The script name becomes the prefix of every written line, "clip." here.
        parameter.setScriptName("clip");
        parameter.setValue(3, View(0));
        // Two keyframes at times 10 and 20, each written with constant interpolation.
        parameter.vSetValue(5, at(10));
        parameter.vSetValue(7, at(20));
    }

    UIntParameter parameter;
};

TEST_F(ClipParameter, WritesTheWorkedExample)
{
    // The lines come in this order: the view list, the keyframes, view 0's static value, then the
    // two extrapolations. Time 10 and value 5 become "Key( 10, 5, constant )".
    EXPECT_EQ(streamOut(parameter), (QStringList{
                                        "clip.views=[0]",
                                        "clip.keyframes.append( Key( 10, 5, constant ) )",
                                        "clip.keyframes.append( Key( 20, 7, constant ) )",
                                        "clip.view[0].value=3",
                                        "clip.before=constant",
                                        "clip.after=constant",
                                    }));
}

TEST_F(ClipParameter, WritesOneValueLineWhenNotKeyframedOrWithoutKeyframes)
{
    // Once the parameter is not keyframed, its keyframes and extrapolations are left out and only
    // the static value is written.
    parameter.setKeyframed(false);
    EXPECT_EQ(streamOut(parameter), QStringList{"clip.value=3"});
    // The second argument replaces the script name as the prefix, so "layer." gives
    // "layer.value=3".
    EXPECT_EQ(streamOut(parameter, "layer.", false), QStringList{"layer.value=3"});

    // A keyframed parameter without keyframes writes no views line and no keyframe lines, but
    // still writes both extrapolations. With no script name, the given "p." prefix is used.
    UIntParameter plain;
    plain.setValue(4, View(0));
    EXPECT_EQ(streamOut(plain, "p."), (QStringList{"p.value=4", "p.before=constant", "p.after=constant"}));
}

TEST_F(ClipParameter, ReadsTheWorkedExampleBack)
{
    UIntParameter copy;
    // Splittable, so that view 4 can hold its own data, which the views line has to drop for the
    // copy to match.
    copy.setSplittable(true);
    copy.setValue(99, View(4)); // replaced by the views line
    const QStringList lines{"views=[0]",
                            "keyframes.append( Key( 10, 5, constant ) )",
                            "keyframes.append( Key( 20, 7, constant ) )",
                            "view[0].value=3",
                            "before=linear",
                            "after=constant"};
    // streamIn counts the lines the parameter recognised, so all six must be taken.
    EXPECT_EQ(streamIn(copy, lines), lines.size());
    // The original is not splittable, so the flag is put back before describe compares the two.
    copy.setSplittable(false);
    // The read lines say before=linear, so the original is given the same extrapolation.
    parameter.vSetExtrapolationBefore(Prm::ExtrapolationLinear);
    EXPECT_EQ(describe(copy), describe(parameter));
}

TEST(TextForm, WritesBezierKeyframesWithTheirHandles)
{
    UIntParameter parameter;
    // vSetValue returns the index of the keyframe it made, and that index addresses it for the
    // Bezier handles.
    const unsigned int index = parameter.vSetValue(4, at(12.5));
    parameter.vSetInterpolationData({Prm::InterpolationBezier, {0.25, 1, 0.5, 2}}, index, View(0));
    EXPECT_EQ(streamOut(parameter).at(1), "keyframes.append( BezierKey( 12.5, 4, 0.25, 1, 0.5, 2 ) )");
}

TEST(TextForm, WritesViewListsAndViewPrefixes)
{
    // The default view id is set through a static call, so it is fixed here to keep the output the
    // same whatever ran before.
    Prm::View::setDefaultViewId(0);
    UIntParameter parameter;
    parameter.setSplittable(true);
    parameter.setValue(1, View(0));
    parameter.setValue(2, View(1));
    // View 1's keyframe at time 3 appears only under the "view[1]." prefix, before that view's
    // value line.
    parameter.vSetValue(6, at(3, 1));
    parameter.hide(true);
    UIntParameter master;
    master.setNamePrefix("layer1");
    master.setScriptName("opacity");
    // The master's name prefix and script name, joined by a dot, become the MasterParameterId
    // line, the last one written.
    parameter.setMasterParameter(&master);

    EXPECT_EQ(streamOut(parameter), (QStringList{"views=[0, 1]",
                                                "view[0].value=1",
                                                "view[1].keyframes.append( Key( 3, 6, constant ) )",
                                                "view[1].value=2",
                                                "hidden=1",
                                                "before=constant",
                                                "after=constant",
                                                "MasterParameterId=layer1.opacity"}));
}

// Writes a parameter, reads the lines into a fresh one of the same type and
// compares everything.
template <typename T>
void expectRoundTrip(const Prm::Parameter<T>& parameter)
{
    Prm::Parameter<T> copy;
    // Both flags are taken from the original before reading, so describe compares what came
    // through the lines rather than these settings.
    copy.setSplittable(parameter.splittable());
    copy.setKeyframed(parameter.isKeyframed());
    // An empty prefix makes the lines begin with the keywords streamIn reads, as in "views=[0]".
    const QStringList lines = streamOut(parameter, QString(), false);
    // On failure the written lines are printed, to show what was read.
    EXPECT_EQ(streamIn(copy, lines), lines.size()) << lines.join('\n').toStdString();
    EXPECT_EQ(describe(copy), describe(parameter)) << lines.join('\n').toStdString();
}

TEST(TextFormRoundTrip, KeepsKeyTimesAndHandlesExactly)
{
    UIntParameter parameter;
    parameter.setValue(3, View(0));
    unsigned int value = 0;
    // The times include one with no short decimal form (1/3), a large one (2e6) and a negative
    // one. They get the values 0 to 6 in this order.
    for (double time : {0.1, 10.0, 12.5, 1234.5678, 2e6, 1.0 / 3.0, -4.25})
        parameter.vSetValue(value++, at(time));
    // One keyframe gets handles of 1/3, 2/3 and 1e-9, which only a full-precision text keeps.
    // Another gets all-zero handles.
    parameter.vSetInterpolationData({Prm::InterpolationBezier, {1.0 / 3.0, 0.1, 2.0 / 3.0, 1e-9}}, 2, View(0));
    parameter.vSetInterpolationData({Prm::InterpolationBezier, {0, 0, 0, 0}}, 6, View(0));
    expectRoundTrip(parameter);

    // Times are written in the shortest form that reads back: 10.0 as "10", and 1234.5678 with all
    // its digits, where old files held six digits, as "1234.57".
    const QStringList lines = streamOut(parameter);
    EXPECT_TRUE(lines.contains("keyframes.append( Key( 10, 1, constant ) )"));
    EXPECT_TRUE(lines.contains("keyframes.append( Key( 1234.5678, 3, constant ) )"));
}

TEST(TextFormRoundTrip, KeepsSplitViewsHiddenFlagsAndExtrapolations)
{
    UIntParameter parameter;
    parameter.setSplittable(true);
    parameter.setValue(1, View(0));
    parameter.setValue(2, View(3));
    // One keyframe each in views 3 and 0, so each view's keyframe lines must come back to that
    // view.
    parameter.vSetValue(7, at(4, 3));
    parameter.vSetValue(8, at(9, 0));
    parameter.hide(true);
    parameter.vSetExtrapolationAfter(Prm::ExtrapolationLinear);
    // The smooth interpolation of view 3's keyframe has to survive as well.
    parameter.vSetInterpolation(Prm::InterpolationSmooth, at(4, 3));
    expectRoundTrip(parameter);
}

TEST(TextFormRoundTrip, KeepsEveryValueType)
{
    Prm::Parameter<double> real;
    // 0.1 + 0.2 is not exactly 0.3 in double, so only a text with enough digits reads back the
    // same value. -1e-300 tests a tiny negative.
    real.vSetValue(0.1 + 0.2, at(1));
    real.vSetValue(-1e-300, at(2));
    real.setValue(3.141592653589793, View(0));
    expectRoundTrip(real);

    Prm::Parameter<float> single;
    // 0.1f has to come back as the same float.
    single.vSetValue(0.1f, at(1));
    expectRoundTrip(single);

    Prm::Parameter<int> integer;
    integer.vSetValue(-42, at(1));
    expectRoundTrip(integer);

    Prm::Parameter<bool> flag;
    flag.vSetValue(true, at(1));
    flag.vSetValue(false, at(2));
    expectRoundTrip(flag);

    Prm::Parameter<QString> text;
    // Commas, parentheses, percent signs, equals signs and brackets appear in the line syntax, so
    // these texts test that a value still reads back whole. The empty string must come back empty.
    text.vSetValue(QStringLiteral("two words, (and) 100% = [x]"), at(1));
    text.vSetValue(QString(), at(2));
    text.setValue(QStringLiteral("ünïcode\tand tab"), View(0));
    expectRoundTrip(text);

    Prm::Parameter<Bsc::FSPercentEscapedString> path;
    path.setKeyframed(false);
    path.setValue(Bsc::FSPercentEscapedString("/shots/take 1/plate%04d.exr", 0), View(0));
    expectRoundTrip(path);
    // In a path, a space is written as %20 and a percent sign as %25.
    EXPECT_EQ(streamOut(path, "p."), QStringList{"p.value=/shots/take%201/plate%2504d.exr"});

    Prm::Parameter<TQ_CLIP_MODE> mode;
    mode.setKeyframed(false);
    mode.setValue(TQ_CLIP_MODE_MANUAL, View(0));
    expectRoundTrip(mode);
}

// A value that names no enumerator is no line of the parameter's: the file
// holding it is refused rather than read as another value.
TEST(TextForm, AnEnumerationValueThatNamesNoEnumeratorIsRefused)
{
    Prm::Parameter<TQ_CLIP_MODE> mode;
    mode.setValue(TQ_CLIP_MODE_MANUAL, View(0));
    // 2, -1 and 1000000000 name no TQ_CLIP_MODE enumerator, and the same holds for value 2 in a
    // keyframe line.
    for (const char* line : {"view[0].value=2", "view[0].value=-1", "view[0].value=1000000000",
                             "keyframes.append( Key( 4, 2, constant ) )"}) {
        // The refusal leaves the static value as it was and adds no keyframe.
        EXPECT_FALSE(mode.streamInValue(line, Prm::StreamVersion::current, {})) << line;
        EXPECT_EQ(mode.value(View(0)), TQ_CLIP_MODE_MANUAL) << line;
        EXPECT_EQ(mode.keyframeCount(View(0)), 0u) << line;
    }
    // 0 gives TQ_CLIP_MODE_AUTOMATIC and 1 gives TQ_CLIP_MODE_MANUAL, so these lines are taken.
    EXPECT_TRUE(mode.streamInValue("view[0].value=0", Prm::StreamVersion::current, {}));
    EXPECT_EQ(mode.value(View(0)), TQ_CLIP_MODE_AUTOMATIC);
    EXPECT_TRUE(mode.streamInValue("keyframes.append( Key( 4, 1, constant ) )", Prm::StreamVersion::current, {}));
    EXPECT_EQ(mode.value(at(4)), TQ_CLIP_MODE_MANUAL);
}

// A stored enumeration value is read as QTextStream reads an int, which
// takes what begins as a number and leaves 0 for what does not; only what
// it reads must name an enumerator.
TEST(TextForm, AnEnumerationValueIsReadAsTheStreamReadsAnInt)
{
    struct Case
    {
        const char* text;
        int streamed; // what QTextStream's extraction of an int gives
        // Whether the streamed number names an enumerator, and so whether streamInValue takes the
        // line.
        bool enumerator;
    };
    // From the table: "010" streams as octal 8 and is refused. "abc" and "" stream as 0 and are
    // taken as TQ_CLIP_MODE_AUTOMATIC. "1x" stops at the x and gives 1.
    const Case cases[] = {
        {"1", 1, true},   {"1.0", 1, true}, {"0x1", 1, true}, {"1x", 1, true},      {"+1", 1, true},
        {" 1", 1, true},  {"1 ", 1, true},  {"01", 1, true},  {"0b1", 1, true},     {"4294967297", 1, true},
        {"0", 0, true},   {"abc", 0, true}, {"", 0, true},    {"-", 0, true},       {"+", 0, true},
        {"0x", 0, true},  {"x1", 0, true},  {"2", 2, false},  {"-1", -1, false},    {"0x2", 2, false},
        {"010", 8, false}, {"4294967295", -1, false},
    };
    for (const Case& c : cases) {
        QString text = QString::fromLatin1(c.text);
        // A starting value that no row expects, so an extraction that wrote nothing would show.
        int streamed = 12345;
        QTextStream(&text, QIODevice::ReadOnly) >> streamed;
        // The table is checked against Qt itself before the parameter is tried.
        EXPECT_EQ(streamed, c.streamed) << "the table says otherwise than Qt for '" << c.text << "'";

        // Each starts at the enumerator that the text does not give.
        const TQ_CLIP_MODE before = c.enumerator && c.streamed == TQ_CLIP_MODE_MANUAL ? TQ_CLIP_MODE_AUTOMATIC
                                                                                       : TQ_CLIP_MODE_MANUAL;
        Prm::Parameter<TQ_CLIP_MODE> mode;
        mode.setValue(before, View(0));
        // streamInValue has to return true exactly when the streamed number names an enumerator.
        EXPECT_EQ(mode.streamInValue(QStringLiteral("view[0].value=") + text, Prm::StreamVersion::current, {}),
                  c.enumerator)
            << c.text;
        // A taken line sets that enumerator; a refused one leaves the starting value.
        EXPECT_EQ(mode.value(View(0)), c.enumerator ? static_cast<TQ_CLIP_MODE>(c.streamed) : before) << c.text;
    }
}

// Every text reads back as it was: spaces of every kind, at either end too,
// line breaks, NUL and characters beyond 16 bits.
TEST(TextForm, TextsAndPathsReadBackExactly)
{
    // Reading strips the ASCII white space around a value, so the leading and trailing spaces here
    // come back only if they are written escaped.
    const QString texts[] = {
        QStringLiteral("  two leading"), QStringLiteral("two trailing  "), QString::fromUtf8("nbsp\xc2\xa0"),
        QString::fromUtf8("\xe3\x80\x80ideographic\xe3\x80\x80"), QString::fromUtf8("line\xe2\x80\xa8separator"),
        QString::fromUtf8("\xc2\x85next line\xe2\x80\xa9"), QStringLiteral("line\nbreak\r\n"),
        QStringLiteral("nul") + QChar(0) + QStringLiteral("inside"), QString::fromUtf8("clap \xf0\x9f\x8e\xac"),
        QStringLiteral("%41 = (a, b) [c]"),
    };
    for (const QString& value : texts) {
        Prm::Parameter<QString> text;
        text.setValue(value, View(0));
        // The same text is also a keyframe value, so it is read back both from a value line and
        // from a Key block.
        text.vSetValue(value, at(3));
        const QStringList lines = streamOut(text);
        // The five lines are the views line, the keyframe, the static value and the two
        // extrapolations. A raw line break inside a value would make more.
        EXPECT_EQ(lines.size(), 5) << lines.join('|').toStdString(); // each value one line
        Prm::Parameter<QString> copy;
        EXPECT_EQ(streamIn(copy, lines), lines.size());
        EXPECT_EQ(copy.value(View(0)), value);
        EXPECT_EQ(copy.value(at(3)), value);

        // A path parameter that is not keyframed writes a single value line, and that line must
        // also give the text back.
        Prm::Parameter<Bsc::FSPercentEscapedString> path;
        path.setKeyframed(false);
        path.setValue(Bsc::FSPercentEscapedString(value, 0), View(0));
        Prm::Parameter<Bsc::FSPercentEscapedString> pathCopy;
        pathCopy.setKeyframed(false);
        EXPECT_EQ(streamIn(pathCopy, streamOut(path)), 1);
        EXPECT_EQ(pathCopy.value(View(0)).text(), value);
    }
}

// Files written before spaces beyond ASCII were escaped hold them as they
// are: only the ASCII white space around a value is not its own.
TEST(TextForm, OldFilesKeepTheirUnescapedSpaces)
{
    Prm::Parameter<QString> text;
    // The trailing space and carriage return are dropped, while the non-ASCII space before them is
    // kept.
    EXPECT_TRUE(text.streamInValue(QString::fromUtf8("value=folder\xc2\xa0 \r"), Prm::StreamVersion::current, {}));
    EXPECT_EQ(text.value(View(0)), QString::fromUtf8("folder\xc2\xa0"));
    Prm::Parameter<Bsc::FSPercentEscapedString> path;
    path.setKeyframed(false);
    // %20 is decoded to a space, while the unescaped non-ASCII space is kept as it stands.
    EXPECT_TRUE(path.streamInValue(QString::fromUtf8("value=take\xe3\x80\x80one%20"), Prm::StreamVersion::current, {}));
    EXPECT_EQ(path.value(View(0)).text(), QString::fromUtf8("take\xe3\x80\x80one "));
}

TEST(TextForm, OldFilesKeepReading)
{
    UIntParameter parameter;
    parameter.setSplittable(true);
    parameter.setValue(2, View(1));
    // Before view lists, a views line is accepted and ignored, and a value
    // line without view prefix leaves the other views alone.
    EXPECT_TRUE(parameter.streamInValue("views=[0]", oldVersion, {}));
    EXPECT_TRUE(parameter.streamInValue("value=5", oldVersion, {}));
    EXPECT_EQ(parameter.value(View(0)), 5u);
    EXPECT_EQ(parameter.value(View(1)), 2u);

    // Times written with six digits read as written, in double precision.
    EXPECT_TRUE(parameter.streamInValue("keyframes.append( Key( 1234.57, 1, constant ) )", oldVersion, {}));
    // The time is compared as a double with ==, so reading must not round the six written digits.
    EXPECT_EQ(parameter.keyframeTime(0, View(0)).time.toDouble(), 1234.57);
    // The exponent form "2e+06" is how six-digit output writes large times.
    EXPECT_TRUE(parameter.streamInValue("keyframes.append( Key( 2e+06, 1, linear ) )", oldVersion, {}));
    EXPECT_EQ(parameter.keyframeTime(1, View(0)).time.toDouble(), 2e6);
}

TEST(TextForm, ANewFileValueLineWithoutViewReplacesAllViews)
{
    UIntParameter parameter;
    parameter.setSplittable(true);
    parameter.setValue(2, View(1));
    // With the current version, a value line without a view prefix drops the other views: the list
    // becomes [0], and view 1 then reads 5.
    EXPECT_TRUE(parameter.streamInValue("value=5", Prm::StreamVersion::current, {}));
    EXPECT_EQ(parameter.viewList(), std::vector<View>{View(0)});
    EXPECT_EQ(parameter.value(View(1)), 5u);
}

// Each line is tried on the worked example parameter.
class UnreadableLines : public ClipParameter, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(UnreadableLines, AreNotRecognisedAndChangeNothing)
{
    // describe gives the whole state as text, taken first so that any change shows.
    const QString before = describe(parameter);
    EXPECT_FALSE(parameter.streamInValue(GetParam(), Prm::StreamVersion::current, {}));
    EXPECT_EQ(describe(parameter), before);
}

// Only lowercase "views" is the keyword, so "Views" is refused. The other lines lack parts, use
// unknown words or blocks, give non-numeric or non-finite numbers, give three Bezier handles
// instead of four, or carry trailing text.
INSTANTIATE_TEST_SUITE_P(Lines, UnreadableLines,
                         ::testing::Values("Views=[0, 1]", "unknown=3", "", "view[1]", "view[99999].value=3",
                                           "keyframes.append( Key( 10, 5 ) )",
                                           "keyframes.append( Key( 10, 5, wobbly ) )",
                                           "keyframes.append( Key( ten, 5, constant ) )",
                                           "keyframes.append( Key( nan, 5, constant ) )",
                                           "keyframes.append( Key( inf, 5, constant ) )",
                                           "keyframes.append( Cube( 10, 5, constant ) )",
                                           "keyframes.append( BezierKey( 10, 5, 1, 2, 3 ) )",
                                           "keyframes.append( BezierKey( 10, 5, 1, 2, 3, nan ) )",
                                           "keyframes.append( Key( 10, 5, constant ) ) trailing",
                                           "keyframes.push( Key( 10, 5, constant ) )",
                                           "keyframes"));

TEST(TextForm, KeywordsOtherThanViewsIgnoreCase)
{
    UIntParameter parameter;
    EXPECT_TRUE(parameter.streamInValue("VALUE=4", Prm::StreamVersion::current, {}));
    // The block name and the interpolation name ignore case too, so "key" and "LINEAR" are read.
    EXPECT_TRUE(parameter.streamInValue("KEYFRAMES.Append( key( 3, 6, LINEAR ) )", Prm::StreamVersion::current, {}));
    EXPECT_TRUE(parameter.streamInValue("Hidden=1", Prm::StreamVersion::current, {}));
    EXPECT_TRUE(parameter.streamInValue("isKeyframed=0", Prm::StreamVersion::current, {}));
    EXPECT_TRUE(parameter.streamInValue("masterparameterid=layer1.opacity", Prm::StreamVersion::current, {}));
    EXPECT_EQ(parameter.value(View(0)), 4u);
    EXPECT_EQ(parameter.keyframe(0, View(0)).itype.interpolation, Prm::InterpolationLinear);
    EXPECT_TRUE(parameter.isHidden());
    EXPECT_TRUE(parameter.isKeyframed());
    EXPECT_EQ(parameter.masterParameterId(), "layer1.opacity");
}

TEST(TextForm, ValueFiltersSeeValueTextsBeforeTheyAreParsed)
{
    UIntParameter parameter;
    // The filter is given the value text, so 1 becomes 11 and the keyframe's 2 becomes 12.
    const auto addTen = [](const QString& text) { return QString::number(text.toInt() + 10); };
    parameter.streamInValue("value=1", Prm::StreamVersion::current, addTen);
    parameter.streamInValue("keyframes.append( Key( 3, 2, constant ) )", Prm::StreamVersion::current, addTen);
    EXPECT_EQ(parameter.value(View(0)), 11u);
    EXPECT_EQ(parameter.keyframeValue(0, View(0)), 12u);
}

TEST(TextForm, LoadingHoldsBackAnnouncementsButRemovedViews)
{
    UIntParameter parameter;
    parameter.setSplittable(true);
    // Views 0, 2 and 5 get their own data before loading.
    for (int view : {0, 2, 5})
        parameter.setValue(1, View(view));
    Prm::ParameterChangeRecorder log(parameter);

    // The views line drops every view it does not list, and each removal is announced, from the
    // highest id down.
    EXPECT_TRUE(parameter.streamInValue("views=[1]", Prm::StreamVersion::current, {}));
    EXPECT_TRUE(parameter.streamInValue("view[1].keyframes.append( Key( 3, 6, constant ) )", Prm::StreamVersion::current, {}));
    EXPECT_EQ(recorded(log), (std::vector<ParameterChange>{change(ParameterChange::ViewRemoved, parameter, 5),
                                                           change(ParameterChange::ViewRemoved, parameter, 2),
                                                           change(ParameterChange::ViewRemoved, parameter, 0),
                                                           change(ParameterChange::ViewRemoved, parameter, 0)}));
    EXPECT_EQ(parameter.viewList(), std::vector<View>{View(1)});
    EXPECT_EQ(parameter.value(View(0)), 0u);
    // Signals are left unblocked after loading, as they were before it.
    EXPECT_FALSE(parameter.signalsBlocked());

    // After loading, announcements flow again and appends reshape segments.
    log.clear();
    parameter.vSetValue(7, at(4, 1));
    // A keyframe set after loading is announced again, with two changes recorded for it.
    EXPECT_EQ(log.changes().size(), 2);
}

TEST(TextForm, LoadingKeepsTheSegmentRecordsOfItsLines)
{
    UIntParameter parameter;
    parameter.streamInValue("keyframes.append( BezierKey( 10, 5, 1, 2, 3, 4 ) )", Prm::StreamVersion::current, {});
    parameter.streamInValue("keyframes.append( Key( 20, 7, linear ) )", Prm::StreamVersion::current, {});
    // Appending the linear keyframe afterwards leaves the first keyframe's Bezier handles 1, 2, 3,
    // 4 in place.
    EXPECT_EQ(parameter.keyframe(0, View(0)).itype, (Prm::IType{Prm::InterpolationBezier, {1, 2, 3, 4}}));

    // A block that the caller set beforehand is still in place after a line is read.
    parameter.blockSignals(true);
    parameter.streamInValue("value=2", Prm::StreamVersion::current, {});
    EXPECT_TRUE(parameter.signalsBlocked());
}

TEST(SerialisedKeyframes, AreHandedOutForExactTimesOnly)
{
    UIntParameter parameter;
    parameter.vSetValue(5, at(10));

    // No keyframe sits exactly at 11, so no record is given.
    const auto none = parameter.getSerialisedKeyframe(at(11));
    EXPECT_FALSE(none);

    // An invalid time still gives a record, and the record holds that invalid time.
    const auto blank = parameter.getSerialisedKeyframe(
        Prm::Context(Prm::Time::fromDouble(Prm::Time::INVALID_TIME_VALUE), View(View::defaultViewId()), 3));
    ASSERT_TRUE(blank);
    EXPECT_EQ(blank->context().time.toDouble(), Prm::Time::INVALID_TIME_VALUE);

    const auto record = parameter.getSerialisedKeyframe(at(10));
    ASSERT_TRUE(record);
    EXPECT_EQ(record->toString(), "keyframes.append( Key( 10, 5, constant ) )");
    // adjustTime shifts the record's time: 10 + 2.5 gives 12.5.
    record->adjustTime(2.5f);
    EXPECT_EQ(record->context(), at(12.5));

    UIntParameter target;
    // A parameter of the same value type takes the record as a keyframe at the shifted time.
    target.importKeyframe(*record);
    EXPECT_EQ(target.keyframeTime(0, View(0)), at(12.5));
    EXPECT_EQ(target.keyframeValue(0, View(0)), 5u);

    Prm::Parameter<double> otherType;
    // A parameter of a different value type throws std::bad_cast and is left without keyframes.
    EXPECT_THROW(otherType.importKeyframe(*record), std::bad_cast);
    EXPECT_EQ(otherType.keyframeCount(View(0)), 0u);
}

TEST(SerialisedKeyframes, RefuseTextsThatAreNotKeyframes)
{
    UIntParameter::TypedSerialisedKeyframe record;
    try {
        // A view-prefixed line that is not a keyframe throws, and the message quotes the line
        // without its prefix.
        record.setFromString("view[2].value=4");
        FAIL() << "no refusal";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Cannot parse keyframe string 'value=4'");
    }
    try {
        // A Key block with too few numbers throws, and the message quotes the whole line.
        record.setFromString("keyframes.append( Key( 1 ) )");
        FAIL() << "no refusal";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to parse Key() block: 'keyframes.append( Key( 1 ) )'");
    }
    // A valid line sets time 1.5 in view 2, and toString writes the view prefix back.
    record.setFromString("view[2].keyframes.append( Key( 1.5, 4, smooth ) )");
    EXPECT_EQ(record.context(), at(1.5, 2));
    EXPECT_EQ(record.toString(), "view[2].keyframes.append( Key( 1.5, 4, smooth ) )");
}

} // namespace
