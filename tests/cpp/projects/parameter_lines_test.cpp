// The text form of parameters as undo records and project files keep it:
// every line read back, by name, whatever order and number of lines the
// parameters had, and a record left whole by a parameter that fails.
#include "Project/ProjectDocument.h"

#include <Prm/Parameter.h>

#include <gtest/gtest.h>

#include <stdexcept>
#include <utility>
#include <vector>

namespace {

using Rirediro::ParameterLines;
using Entries = std::vector<std::pair<QString, QStringList>>;

// Collects the entries in the order forEach gives them; the expected lists are sorted by name, so
// the tests also check that order.
Entries entriesOf(const ParameterLines& lines)
{
    Entries entries;
    lines.forEach([&](const QString& name, const QStringList& text) { entries.emplace_back(name, text); });
    return entries;
}

struct WriterCase
{
    const char* name;
    std::vector<std::pair<QString, QString>> texts; // as added: name, text form
    Entries read;                                   // as read back, by name
};

class Writer : public ::testing::TestWithParam<WriterCase>
{
};

// The same writer makes two records from the same input. The second must match the first, so
// take() leaves the writer empty.
TEST_P(Writer, KeepsEveryLineByNameAndStartsEachRecordEmpty)
{
    ParameterLines::Writer writer;
    for (int record = 0; record < 2; ++record) {
        for (const auto& [name, text] : GetParam().texts)
            writer.add(name, text);
        const ParameterLines lines = writer.take();
        EXPECT_EQ(entriesOf(lines), GetParam().read) << "record " << record;
        for (const auto& [name, text] : GetParam().read)
            EXPECT_TRUE(lines.contains(name));
        EXPECT_FALSE(lines.contains(QStringLiteral("absent")));
    }
}

// In these cases add() drops empty lines and keeps a last line that has no newline. An empty text
// gives a name with no lines, and a name added again replaces its earlier lines.
INSTANTIATE_TEST_SUITE_P(
    Cases, Writer,
    ::testing::Values(
        WriterCase{"Nothing", {}, {}},
        WriterCase{"OneLine", {{"clip", "value=3\n"}}, {{"clip", {"value=3"}}}},
        WriterCase{"EmptyLinesAndNoLastNewline",
                   {{"b", "\nviews=[0, 2]\n\nkey=1\nkey=2"}, {"a", ""}},
                   {{"a", {}}, {"b", {"views=[0, 2]", "key=1", "key=2"}}}},
        WriterCase{"ByNameWhateverTheOrderAdded",
                   {{"z", "1\n"}, {"m", "2\n3\n"}, {"a", "4\n"}},
                   {{"a", {"4"}}, {"m", {"2", "3"}}, {"z", {"1"}}}},
        WriterCase{"ANameTwiceKeepsTheLater",
                   {{"x", "old\n"}, {"y", "y\n"}, {"x", "new\nnewer\n"}},
                   {{"x", {"new", "newer"}}, {"y", {"y"}}}},
        WriterCase{"ANameTwiceTheLaterEmpty", {{"x", "old\n"}, {"x", ""}}, {{"x", {}}}}),
    [](const ::testing::TestParamInfo<WriterCase>& info) { return info.param.name; });

// Unlike add(), addLines keeps every given string as one line, even an empty one or one holding a
// newline. A later call with the same name replaces the earlier lines.
TEST(ParameterLinesAsGiven, KeepLinesAsGivenAndReplaceByName)
{
    ParameterLines::Writer writer;
    EXPECT_TRUE(writer.take().isEmpty());
    writer.addLines(QStringLiteral("m"), {QStringLiteral("a"), QString(), QStringLiteral("b\nc")});
    writer.addLines(QStringLiteral("b"), {});
    writer.addLines(QStringLiteral("m"), {QStringLiteral("again")});
    writer.addLines(QStringLiteral("z"), {QStringLiteral("last")});
    EXPECT_EQ(entriesOf(writer.take()),
              (Entries{{"b", {}}, {"m", {"again"}}, {"z", {"last"}}}));

    writer.addLines(QStringLiteral("k"), {QStringLiteral("a"), QString(), QStringLiteral("b\nc")});
    EXPECT_EQ(entriesOf(writer.take()), (Entries{{"k", {"a", "", "b\nc"}}}));
}

// A parameter whose text form fails halfway.
class FailingParameter : public Prm::Parameter<unsigned int>
{
public:
    // Writes part of a line and then throws, so the test can check that the partial text never
    // reaches a later record.
    bool bStreamOut(QTextStream& out, const QString&, bool) const override
    {
        out << "half=1\n";
        throw std::runtime_error("out of room");
    }
};

// The splittable parameter has values only at views 0 and 2; the test expects view 1 to read the
// value of view 0, which is 4, after the round trip.
TEST(ParameterLinesOfParameters, ReadBackIntoParametersAndSurviveAFailingOne)
{
    Prm::Parameter<unsigned int> keyed;
    keyed.setScriptName(QStringLiteral("keyed"));
    keyed.setSplittable(true);
    keyed.setValue(4, Prm::View(0));
    keyed.setValue(9, Prm::View(2));
    Prm::Parameter<unsigned int> plain;
    plain.setScriptName(QStringLiteral("plain"));
    plain.setValue(7, Prm::View(0));

    FailingParameter failing;
    failing.setScriptName(QStringLiteral("failing"));
    EXPECT_THROW(Rirediro::ProjectDocument::linesOf({&plain, &failing}), std::runtime_error);

    // The next record holds nothing of the failed one.
    const ParameterLines lines = Rirediro::ProjectDocument::linesOf({&plain, &keyed});
    EXPECT_FALSE(lines.contains(QStringLiteral("failing")));
    const Entries entries = entriesOf(lines);
    ASSERT_EQ(entries.size(), 2u);
    // keyed comes first although it was passed second, because entries are ordered by name.
    EXPECT_EQ(entries[0].first, QStringLiteral("keyed"));
    EXPECT_GE(entries[0].second.size(), 3);
    for (const QString& line : entries[0].second + entries[1].second)
        EXPECT_FALSE(line.contains(QLatin1String("half")));

    Prm::Parameter<unsigned int> keyedAgain;
    keyedAgain.setScriptName(QStringLiteral("keyed"));
    keyedAgain.setSplittable(true);
    Prm::Parameter<unsigned int> plainAgain;
    plainAgain.setScriptName(QStringLiteral("plain"));
    // readLines returns true here because every name in the record matches one of the given
    // parameters.
    EXPECT_TRUE(Rirediro::ProjectDocument::readLines(lines, {&keyedAgain, &plainAgain}));
    EXPECT_EQ(keyedAgain.value(Prm::View(0)), 4u);
    EXPECT_EQ(keyedAgain.value(Prm::View(1)), 4u);
    EXPECT_EQ(keyedAgain.value(Prm::View(2)), 9u);
    EXPECT_EQ(plainAgain.value(Prm::View(0)), 7u);
    // Writing the read-back parameters gives the same entries, so the text form survives a full
    // round trip.
    EXPECT_EQ(entriesOf(Rirediro::ProjectDocument::linesOf({&keyedAgain, &plainAgain})), entries);

    // A name that no parameter has is read as far as it goes, and told.
    EXPECT_FALSE(Rirediro::ProjectDocument::readLines(lines, {&plainAgain}));
}

} // namespace
