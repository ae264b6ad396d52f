// Project properties and views: what each setter accepts, what it refuses
// (with which error and message, changing nothing) and which setters mark
// the project changed.

#include "ProjectTestSupport.h"

#include <Prm/Frame.h>
#include <Prm/Views.h>
#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>
#include <Rirediro/Project/ProjectProperties.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <typeindex>
#include <unistd.h>

using namespace projecttest;

namespace {

class Properties : public ::testing::Test
{
protected:
    // The members are built in declaration order, so m_dir exists before m_made is given its path.
    // Pointing the output folder at the temporary folder gives every test a real, existing folder
    // to start from. The refusal messages below show that the project made here is ten frames
    // long.
    Properties() : m_made(m_dir.path(), 1, 10) { project().set_output_dir(m_dir.path()); }

    // Dereferences the project held by m_made without checking it; it stays valid for the
    // fixture's lifetime.
    Project& project() { return *m_made.project; }
    // Only joins the name onto the temporary folder; nothing is created on disk.
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }

    QTemporaryDir m_dir;
    ProjectOfSequence m_made;
};

// One row of the refusal table: a label that is streamed into every failure message, the setter
// call to run, the exact dynamic exception type expected and the exact what() text.
struct Refusal
{
    const char* what;
    std::function<void(Project&)> action;
    // Compared against typeid of the caught object, so a subclass of the expected error does not
    // match.
    std::type_index error;
    QString message;
};

TEST_F(Properties, RefusalsNameTheirErrorAndChangeNothing)
{
    // The missing path is never created; the plain file is created below so validation reports
    // "Not a directory" instead of "No such file or directory".
    const QString missing = path(QStringLiteral("missing"));
    const QString plainFile = path(QStringLiteral("plain.txt"));
    // The temporary QFile creates an empty file and closes it when the statement ends.
    QFile(plainFile).open(QIODevice::WriteOnly);
    // Two views with distinct names and abbreviations; each duplicate row pairs the first with a
    // view that repeats only its name or only its abbreviation.
    const ViewInfo left(QStringLiteral("Left"), QStringLiteral("L"), {1.0f, 0.0f, 0.0f});
    const ViewInfo right(QStringLiteral("Right"), QStringLiteral("R"), {0.0f, 1.0f, 1.0f});
    const std::type_index range = typeid(VUVI_OutOfRange);
    const std::type_index assertion = typeid(VUVI_AssertionFailed);

    // With the ten-frame project, an in-point of 10 is refused; EdgeValuesPass shows that 9 is
    // accepted. Lengths are refused at 0 and one past Prm::Frame::MAX. Folder rows pass true to
    // request validation, and View(3) does not exist among the two views set below.
    std::vector<Refusal> refusals = {
        {"in-point at the length", [](Project& p) { p.set_in_out_range({10, 10}); }, range,
         "In-point '10' must not be greater than project length '10'."},
        {"in-point after the out-point", [](Project& p) { p.set_in_out_range({5, 4}); }, range,
         "In-point '5' must not be greater than out-point '4'."},
        {"no frames", [](Project& p) { p.set_length(0); }, range,
         "length '0' out of range (must be between 1 and '2147483647')"},
        {"beyond the last frame number", [](Project& p) { p.set_length(Prm::Frame::MAX.value() + 1); }, range,
         "length '2147483648' out of range (must be between 1 and '2147483647')"},
        {"a missing output folder", [&](Project& p) { p.set_output_dir(missing, true); }, assertion,
         "Could not set output directory to '" + missing + "': No such file or directory"},
        {"a file as output folder", [&](Project& p) { p.set_output_dir(plainFile, true); }, assertion,
         "Could not set output directory to '" + plainFile + "': Not a directory"},
        {"an unknown hero view", [](Project& p) { p.set_default_hero_view(View(3)); }, assertion,
         "No such view: 'View(3)'."},
        {"twice a name",
         [&](Project& p) { p.set_views({left, ViewInfo(QStringLiteral("Left"), QStringLiteral("X"), {})}); },
         assertion, "View names must be unique."},
        {"twice an abbreviation",
         [&](Project& p) { p.set_views({left, ViewInfo(QStringLiteral("Other"), QStringLiteral("L"), {})}); },
         assertion, "View abbreviations must be unique."},
        {"no views", [](Project& p) { p.set_views({}); }, typeid(VUVI_BadArgument),
         "A project must keep at least one view"},
        {"saving without a file", [](Project& p) { p.save(); }, assertion,
         "Cannot save project file without a path. Please use save_as()."},
    };
    // Root may write anything, so the file is read-only for others only.
    const QString readOnly = path(QStringLiteral("read-only.plinx"));
    if (geteuid() != 0) {
        QFile(readOnly).open(QIODevice::WriteOnly);
        // ReadOwner alone clears the owner's write bit, so save_as must report the file as not
        // writable.
        QFile::setPermissions(readOnly, QFileDevice::ReadOwner);
        // The lambda captures readOnly by reference; readOnly lives until the end of the test,
        // after the loop that calls it.
        refusals.push_back({"a read-only file", [&](Project& p) { p.save_as(readOnly); }, typeid(VUVI_BadFile),
                            "File '" + readOnly + "' is not writable"});
    }

    // Two views and hero View(1) are set first, so the view and hero refusals have a non-default
    // state that they must leave untouched.
    project().set_views({left, right});
    project().set_default_hero_view(View(1));
    for (const Refusal& refusal : refusals) {
        // describe() gives a text snapshot of the project; comparing it after each call proves a
        // refusal changed nothing.
        const QString before = describe(project());
        try {
            refusal.action(project());
            // Reached only when the action returned normally.
            ADD_FAILURE() << refusal.what << ": no error";
        } catch (const VUVI_Exception& error) {
            // typeid on a reference to a polymorphic object yields its dynamic type, e.g.
            // VUVI_OutOfRange, not the base class.
            EXPECT_EQ(std::type_index(typeid(error)), refusal.error) << refusal.what;
            EXPECT_EQ(QString::fromUtf8(error.what()), refusal.message) << refusal.what;
        }
        // Runs after both branches, so even an action that wrongly succeeded is checked for side
        // effects.
        EXPECT_EQ(describe(project()), before) << refusal.what;
    }
}

TEST_F(Properties, EdgeValuesPass)
{
    // In-point equal to out-point, and one below the length of 10, is the tightest accepted range.
    project().set_in_out_range({9, 9});
    EXPECT_EQ(project().get_in_out_range(), qMakePair(9u, 9u));
    project().set_in_out_range({2, 500});
    EXPECT_EQ(project().get_playback_out_point(), 500u) << "out-points are not held to the length";
    // Raising the length to the largest frame number is accepted and leaves the range at {2, 500}.
    project().set_length(Prm::Frame::MAX.value());
    EXPECT_EQ(project().get_length(), Prm::Frame::MAX.value());
    EXPECT_EQ(project().get_in_out_range(), qMakePair(2u, 500u)) << "the length leaves the range alone";

    // Names and abbreviations differing only in case count as distinct, so both views are kept.
    project().set_views({ViewInfo(QStringLiteral("left"), QStringLiteral("l"), {}),
                         ViewInfo(QStringLiteral("Left"), QStringLiteral("L"), {})});
    EXPECT_EQ(project().get_views().size(), 2);
}

TEST_F(Properties, OnlyTheRangeSettersMarkTheProjectChanged)
{
    // The core holds the changed flag that the checks below read.
    VUVI_ProjectManager& core = m_made.core();
    const std::vector<std::pair<const char*, std::function<void(Project&)>>> unmarked = {
        {"notes", [](Project& p) { p.set_notes(QStringLiteral("n")); }},
        {"frame rate", [](Project& p) { p.set_frame_rate(30.0f); }},
        {"output folder", [&](Project& p) { p.set_output_dir(m_dir.path()); }},
        {"first frame", [](Project& p) { p.set_first_frame_offset(7); }},
        {"length", [](Project& p) { p.set_length(20); }},
        {"hero view", [](Project& p) { p.set_default_hero_view(View(0)); }},
        {"views", [](Project& p) { p.set_views({ViewInfo(QStringLiteral("Main"), QStringLiteral("M"), {})}); }},
    };
    const std::vector<std::pair<const char*, std::function<void(Project&)>>> marked = {
        {"range", [](Project& p) { p.set_in_out_range({1, 2}); }},
        {"in-point", [](Project& p) { p.set_playback_in_point(3); }},
        {"out-point", [](Project& p) { p.set_playback_out_point(4); }},
    };
    for (const auto& set : unmarked) {
        // Clearing the flag before each setter judges every setter on its own effect.
        core.vSetProjectHasChanged(false);
        set.second(project());
        EXPECT_FALSE(core.projectHasChanged()) << set.first;
    }
    for (const auto& set : marked) {
        core.vSetProjectHasChanged(false);
        set.second(project());
        EXPECT_TRUE(core.projectHasChanged()) << set.first;
    }
}

TEST_F(Properties, OutputFolders)
{
    // Without validation any folder is kept, missing or not.
    const QString missing = path(QStringLiteral("later"));
    // Without the second argument nothing is checked; the path is stored and returned with native
    // separators.
    project().set_output_dir(missing);
    EXPECT_EQ(project().get_output_dir(), QDir::toNativeSeparators(missing));

    // A relative folder is taken against the working directory, then and now.
    const QString saved = QDir::currentPath();
    // The relative name below resolves against the working directory, which is the temporary
    // folder from here to the restore.
    QDir::setCurrent(m_dir.path());
    QDir().mkdir(QStringLiteral("renders"));
    // With validation the folder must exist, which is why it is made first.
    project().set_output_dir(QStringLiteral("renders"), true);
    EXPECT_EQ(project().get_output_dir(), QDir::toNativeSeparators(path(QStringLiteral("renders"))));
    // The raw value keeps the relative text as given, while get_output_dir returns it resolved
    // against the working directory.
    EXPECT_EQ(m_made.core().projectProperties().rawOutputDir(), QStringLiteral("renders"));
    // EXPECT failures do not return early, so the working directory is always restored.
    QDir::setCurrent(saved);
}

TEST_F(Properties, ViewsKeepNamesAbbreviationsAndColoursByPosition)
{
    const QVector<ViewInfo> three = {
        ViewInfo(QStringLiteral("Left"), QStringLiteral("L"), {1.0f, 0.0f, 0.0f}),
        ViewInfo(QStringLiteral("Right"), QStringLiteral("R"), {0.0f, 1.0f, 1.0f}),
        ViewInfo(QStringLiteral("Centre"), QStringLiteral("C"), {0.5f, 0.5f, 0.5f}),
    };
    project().set_views(three);
    // The order given is the order returned; names, abbreviations and colours are compared whole.
    EXPECT_EQ(project().get_views(), three);
    const std::vector<Prm::View> ids = m_made.core().projectProperties().views()->viewList();
    // Ids are handed out 0, 1, 2 in list order.
    EXPECT_EQ(ids, (std::vector<Prm::View>{Prm::View(0), Prm::View(1), Prm::View(2)}));

    // Dropping from the end: the first view takes over a dropped hero view.
    project().set_default_hero_view(View(2));
    // Keeping only "Right" removes hero View(2); the hero falls back to id 0.
    project().set_views({three[1]});
    EXPECT_EQ(project().get_views(), QVector<ViewInfo>{three[1]});
    EXPECT_EQ(project().get_default_hero_view().get_id(), 0u);

    // Added again: the next free id, and the colour it is given, not the
    // colour of the view dropped before.
    project().set_views({three[0], ViewInfo(QStringLiteral("New"), QStringLiteral("N"), {0.25f, 0.0f, 1.0f})});
    // After the one-view list held id 0, the new second view gets id 1.
    EXPECT_EQ(m_made.core().projectProperties().views()->viewList().back(), Prm::View(1));
    // The colour passed with "New" is used, not one kept from an earlier view.
    EXPECT_EQ(project().get_views().back().get_color(), Bsc::Colour3<float>(0.25f, 0.0f, 1.0f));
}

TEST_F(Properties, AViewNamedWithoutAbbreviationHasAnEmptyOne)
{
    // One inner string list per view; here it holds only a name.
    m_made.core().projectProperties().setViewNames({QStringList{QStringLiteral("Solo")}});
    ASSERT_EQ(project().get_views().size(), 1);
    EXPECT_EQ(project().get_views().front().get_name(), QStringLiteral("Solo"));
    EXPECT_EQ(project().get_views().front().get_abbr(), QString());
}

} // namespace
