// Clip export, checked against the clip saver's journal and the files it
// writes, and relinking a clip to other footage.

#include "ClipTestSupport.h"

#include "Project/wrappers/ProgressWatcher.h"
#include "Python/Bootstrap.h"

#include <Dururev/FrameImage.h>
#include <Dururev/Dururev.h>
#include <Dururev/FootageDescription.h>
#include <Prm/Views.h>
#include <Rirediro/Export/ClipSaveHelper.h>
#include <Rirediro/Project/ProjectProperties.h>

#include <QFile>
#include <QSignalSpy>

#include <algorithm>

using cliptest::expectFailure;
using Rirediro::ClipSaveHelper;

namespace {

// The parameters of the last journal entry of an operation.
ClipSaveHelper::JournalEntry lastEntry(const QString& operation)
{
    // Copied once, so the scan below cannot be affected by later journal writes.
    const QVector<ClipSaveHelper::JournalEntry> journal = ClipSaveHelper::journal();
    // Scans from the end so that the latest call of that operation wins when an export makes the
    // same call more than once.
    for (auto it = journal.rbegin(); it != journal.rend(); ++it) {
        if (it->operation == operation)
            return *it;
    }
    // Records a non-fatal failure and returns a default entry, so the caller's own checks still
    // run and report against empty values.
    ADD_FAILURE() << "no " << operation.toStdString() << " in the journal";
    return {};
}

class Export : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The journal is cleared in each SetUp, so every test reads only the entries that its own
        // exports made.
        pyBootstrap();
        ClipSaveHelper::clearJournal();
    }

    QString out(const QString& name = QString()) const
    {
        // With an empty name the result ends in a slash; the unwritable-folder test removes that
        // slash to name the folder itself.
        return QDir(m_dir.path()).filePath(QStringLiteral("out/") + name);
    }
    // Exports with everything but the named arguments at their defaults.
    void exportFrames(unsigned int start, unsigned int finish, unsigned int width = 1, unsigned int step = 1,
                      const QString& extension = QStringLiteral(".png"), const QVector<View>& views = {},
                      bool separate = false, unsigned int offset = 0)
    {
        // The output files are named as the prefix "e", then the frame index, then the suffix
        // "_x", then the extension.
        m_made.clip().exportClip(nullptr, out(), extension, QStringLiteral("e"), QStringLiteral("_x"), start, finish,
                                 width, views, separate, offset, step);
    }
    // Runs an export whose preparation is refused (step 0), for its journal.
    void exportRefused(const std::function<void()>& call)
    {
        // The refused export still leaves its prepareToSaveClip entry in the journal, and that
        // entry is what the callers go on to check.
        expectFailure<VUVI_AssertionFailed>(call, QStringLiteral("Exporting failed"));
    }

    QTemporaryDir m_dir;
    // m_dir is declared first, so it exists before this sequence of footage frames 1 to 12 is
    // written into its "in" folder.
    cliptest::ProjectOfSequence m_made{QDir(m_dir.path()).filePath("in"), 1, 12};
};

TEST_F(Export, WritesTheFramesAsRead)
{
    // Start 2, finish 7, width 4 and step 2 write clip frames 2, 4 and 6. Clip frame 0 is footage
    // file 1, which is why the expected red is that of f + 1.
    exportFrames(2, 7, 4, 2);
    // Frames 2, 4, 6 of the clip (files 3, 5, 7 of the footage) become files 2, 4, 6.
    for (unsigned int f : {2u, 4u, 6u})
        EXPECT_EQ(footage::redAt(out(QStringLiteral("e%1_x.png").arg(f, 4, 10, QLatin1Char('0')))),
                  footage::redOf(f + 1));
    // Exactly three files are written, so the frames skipped by the step are not written.
    EXPECT_EQ(QDir(out()).entryList(QDir::Files).size(), 3);

    const ClipSaveHelper::JournalEntry saved = lastEntry(QStringLiteral("doSaveClip"));
    // The file numbers keep the clip's indices, while the project frames are shifted by one: 2
    // becomes 3 and 7 becomes 8.
    EXPECT_EQ(saved.params.firstFileNumber(), 2u);
    EXPECT_EQ(saved.params.firstProjectFrame(), 3u); // the project numbers frames from 1
    EXPECT_EQ(saved.params.lastProjectFrame(), 8u);
    EXPECT_EQ(saved.params.sourceClipID(), m_made.clip().get_id());
    EXPECT_EQ(saved.proxyScale, 3);
    // The single flag is true for this PNG-to-PNG export.
    EXPECT_EQ(lastEntry(QStringLiteral("prepareToSaveClip")).flags, QVector<bool>{true}); // no conversion needed
}

TEST_F(Export, OffsetNumbersTheFiles)
{
    // An offset of 100 numbers the files from 100, so clip frames 0 and 1, which are footage files
    // 1 and 2, become e100 and e101.
    exportFrames(0, 1, 1, 1, QStringLiteral(".tif"), {}, false, 100);
    EXPECT_EQ(footage::redAt(out(QStringLiteral("e100_x.tif"))), footage::redOf(1));
    EXPECT_EQ(footage::redAt(out(QStringLiteral("e101_x.tif"))), footage::redOf(2));
}

TEST_F(Export, IndexWidthCoversTheLastIndex)
{
    // This footage starts at 0 and has 101 frames, so clip index n is file n and the last index is
    // 100.
    cliptest::ProjectOfSequence longer(QDir(m_dir.path()).filePath("long"), 0, 101);
    const struct
    {
        unsigned int finish, width, expected;
    } cases[] = {{9, 1, 1}, {10, 1, 2}, {99, 1, 2}, {100, 1, 3}, {9, 4, 4}};
    for (const auto& c : cases) {
        // Only the single frame at the finish is exported, so each case writes one file whose name
        // shows the width used.
        longer.clip().exportClip(nullptr, out(), QStringLiteral(".png"), QStringLiteral("w"), QString(), c.finish,
                                 c.finish, c.width, {}, false, 0, 1);
        EXPECT_EQ(lastEntry(QStringLiteral("prepareToSaveClip")).params.clipIndexWidth(), c.expected) << c.finish;
        const QString file = out(QStringLiteral("w%1.png").arg(c.finish, int(c.expected), 10, QLatin1Char('0')));
        EXPECT_EQ(footage::redAt(file), footage::redOf(c.finish)) << file.toStdString();
    }
}

TEST_F(Export, MovOfAnyCaseIsAMovie)
{
    const struct
    {
        QString extension;
        int kind;
    } cases[] = {{".mov", 1}, {".MOV", 1}, {"mov", 0}, {".png", 0}};
    for (const auto& c : cases) {
        // Step 0 refuses the export after preparation, so the kind can be read from the journal
        // without writing anything.
        exportRefused([&] { exportFrames(0, 3, 1, 0, c.extension); });
        EXPECT_EQ(int(lastEntry(QStringLiteral("prepareToSaveClip")).params.footageKind()), c.kind)
            << c.extension.toStdString();
    }

    // Frames 0 to 4 go into one movie file, named after the start index only.
    exportFrames(0, 4, 1, 1, QStringLiteral(".MOV"));
    const QString movie = out(QStringLiteral("e0_x.MOV"));
    Dururev::FootageDescription written;
    ASSERT_TRUE(Dururev::describeFootage(movie, written));
    EXPECT_TRUE(written.isMovie);
    EXPECT_EQ(written.frameCount(), 5u);
    EXPECT_EQ(written.width, unsigned(footage::Width));
    // The colour check allows a difference of 12. Movie frame 3 comes from clip frame 3, which is
    // footage file 4.
    EXPECT_NEAR(footage::redAt(movie, 3), footage::redOf(4), 12);
}

TEST_F(Export, ViewsAndTheJointFlag)
{
    // Adds a second view with the abbreviation "R". The first view's files are marked "M", as the
    // file names below show.
    m_made.core().projectProperties().views()->addView(QStringLiteral("Right"), QStringLiteral("R"));
    const struct
    {
        QVector<View> views;
        bool separate;
        QVector<Prm::View> exported;
        bool joint;
    } cases[] = {
        {{}, false, {Prm::View(0)}, false},  // the view of the current frame
        {{View(0), View(1)}, false, {Prm::View(0), Prm::View(1)}, true},
        {{View(0), View(1)}, true, {Prm::View(0), Prm::View(1)}, false},
        {{View(1)}, false, {Prm::View(1)}, false},
    };
    for (const auto& c : cases) {
        exportRefused([&] { exportFrames(0, 0, 1, 0, QStringLiteral(".png"), c.views, c.separate); });
        const Rirediro::ExportClipParams params = lastEntry(QStringLiteral("prepareToSaveClip")).params;
        EXPECT_EQ(params.viewsToExport(), c.exported);
        EXPECT_EQ(params.jointViews(), c.joint);
    }

    // Two views written: each view's files carry its abbreviation.
    exportFrames(0, 0, 1, 1, QStringLiteral(".png"), {View(0), View(1)}, true);
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("e0_x_M.png"))));
    EXPECT_TRUE(QFile::exists(out(QStringLiteral("e0_x_R.png"))));
}

TEST_F(Export, JointViewsShareEachFileSideBySideSeparateViewsHaveStreamsOfTheirOwn)
{
    m_made.core().projectProperties().views()->addView(QStringLiteral("Right"), QStringLiteral("R"));
    const QString right = QDir(m_dir.path()).filePath(QStringLiteral("right"));
    // The right view gets its own 12-frame stream, with files 20 to 31 placed on clip frames 20 to
    // 31.
    m_made.clip().add_stream(footage::writeSequence(right, QStringLiteral("r_"), 20, 12), View(1), 20, 31, true);
    // The red of a file's pixel in row 0.
    const auto redAt = [](const QString& file, int x) {
        Dururev::FrameImage image;
        // Returns -1 when the file cannot be read or x lies past the image. This is how the
        // separate files show that they are only one footage width wide.
        if (!Dururev::readFrame(file, 0, image, true) || x >= image.width)
            return -1;
        // Three bytes per pixel, with red first, so pixel x starts at x * 3.
        return int(image.pixels[std::size_t(x) * 3]);
    };
    const struct
    {
        bool separate;
        QString file;
        std::vector<int> reds; // at x = 0 and x = the footage's width
    } cases[] = {
        {false, "joint/e0_x.png", {footage::redOf(1), footage::redOf(20)}},
        {true, "separate/e0_x_M.png", {footage::redOf(1), -1}},
        {true, "separate/e0_x_R.png", {footage::redOf(20), -1}},
    };
    for (const auto& c : cases) {
        // The first part of the case's file name picks the output folder, so joint and separate
        // files are counted apart.
        const QString folder = out(c.file.section('/', 0, 0));
        m_made.clip().exportClip(nullptr, folder, QStringLiteral(".png"), QStringLiteral("e"), QStringLiteral("_x"), 0,
                                 0, 1, {View(0), View(1)}, c.separate, 0, 1);
        EXPECT_EQ(QDir(folder).entryList(QDir::Files).size(), c.separate ? 2 : 1);
        EXPECT_EQ(std::vector<int>({redAt(out(c.file), 0), redAt(out(c.file), footage::Width)}), c.reds)
            << c.file.toStdString();
    }

    // Side by side, the views must agree in size.
    QDir(right).removeRecursively();
    // The right footage is written again two pixels wider, so the two views of a frame no longer
    // match in size.
    QDir().mkpath(right);
    for (unsigned int i = 20; i < 32; ++i)
        Dururev::writeImage(QDir(right).filePath(footage::numberedName("r_", i, 4, ".png")),
                            footage::frame(i, footage::Width + 2));
    // Only the joint export is tried; it fails with VUVI_OperationFailed naming the frame and the
    // clip.
    expectFailure<VUVI_OperationFailed>([&] { exportFrames(0, 0, 1, 1, QStringLiteral(".png"), {View(0), View(1)}); },
                                        "The views of frame 0 of clip 'Plate' differ in size");
}

TEST_F(Export, PulldownOnlyForPulldownFootageReadWithoutIt)
{
    // Every interlace mode from 0 to 13 is combined with pulldown removal off and on.
    for (int mode = 0; mode <= 13; ++mode) {
        for (int removal : {0, 1}) {
            // The base clip info is a copy, changed and then written back, like the clip info in
            // editClipInfo.
            TQ_BaseClipInfo base = m_made.clip().internalClip()->baseClip().baseInfo();
            base.setInterlaceMode(static_cast<TQ_INTERLACE_MODE>(mode));
            m_made.clip().internalClip()->baseClip().setBaseClipInfoInternal(base);
            m_made.editClipInfo([&](TQ_ClipInfo& info) { info.setPulldownRemoval(removal); });
            exportRefused([&] { exportFrames(0, 1, 1, 0); });
            // Pulldown is set only when removal is on and the mode is from 3 to 12. Every other
            // combination gives false.
            EXPECT_EQ(lastEntry(QStringLiteral("populateClipIndices")).params.pulldown(),
                      removal == 1 && mode >= 3 && mode <= 12)
                << "mode " << mode << " removal " << removal;
        }
    }
}

TEST_F(Export, AFrameThatCannotBeWrittenFailsTheExport)
{
    // "mov" without its dot names no image format, and the failure says so.
    const QString file = out(QStringLiteral("e0_xmov"));
    // The reason text comes from the image writer itself, so the export error can be compared word
    // for word.
    const QString reason = Dururev::unwrittenFormat(file);
    EXPECT_TRUE(reason.startsWith(QStringLiteral("the name has no extension to name an image format by; the formats "
                                                 "are written with the extensions ")))
        << reason.toStdString();
    EXPECT_TRUE(reason.contains(QStringLiteral("png, ")));
    expectFailure<VUVI_OperationFailed>([&] { exportFrames(0, 1, 1, 1, QStringLiteral("mov")); },
                                        QStringLiteral("Cannot write '%1': %2").arg(file, reason));
    // doSaveClip was reached with an image-sequence kind, so this failure happens while frames are
    // written, not while the export is prepared.
    EXPECT_EQ(lastEntry(QStringLiteral("doSaveClip")).params.footageKind(), Rirediro::ExportClipParams::ImageSequence);
}

TEST_F(Export, RangeFailuresComeBeforeAnythingIsPrepared)
{
    const struct
    {
        unsigned int start, finish;
        QString message;
    } cases[] = {
        {12, 12, "index_start '12' out of range (must be between 0 and '11')"},
        {5, 4, "index_finish '4' out of range (must be between '5' and '11')"},
        {5, 12, "index_finish '12' out of range (must be between '5' and '11')"},
    };
    for (const auto& c : cases)
        expectFailure<VUVI_OutOfRange>([&] { exportFrames(c.start, c.finish); }, c.message);
    // No journal entry means every range check runs before the clip saver is called.
    EXPECT_TRUE(ClipSaveHelper::journal().isEmpty());

    // With the length at 0, the length is reported instead of the equally bad range 5 to 4, so the
    // length is checked first.
    m_made.core().projectProperties().setLength(0);
    expectFailure<VUVI_OutOfRange>([&] { exportFrames(5, 4); },
                                   QStringLiteral("length '0' out of range (must be between 1 and '2147483647')"));
    // The output folder exists even though the export failed, because it is made before the length
    // check.
    EXPECT_TRUE(QFileInfo(out()).isDir()); // the folder is made first
    EXPECT_TRUE(ClipSaveHelper::journal().isEmpty());
}

TEST_F(Export, RefusedPreparationWritesNothing)
{
    // Step 0 refuses preparation, so prepareToSaveClip records a false result.
    exportRefused([&] { exportFrames(0, 3, 1, 0); });
    EXPECT_FALSE(lastEntry(QStringLiteral("prepareToSaveClip")).result);
    EXPECT_TRUE(QDir(out()).entryList(QDir::Files).isEmpty());
    const QVector<ClipSaveHelper::JournalEntry> journal = ClipSaveHelper::journal();
    // Neither a file nor a doSaveClip call may follow a refused preparation.
    EXPECT_TRUE(std::none_of(journal.begin(), journal.end(),
                             [](const auto& entry) { return entry.operation == QLatin1String("doSaveClip"); }));
}

TEST_F(Export, ProgressReachesTheClipsWatcherDuringTheExportOnly)
{
    ProgressWatcher* watcher = m_made.clip().get_progress_watcher();
    // The spies sit on the clip's own watcher, which the export reports to.
    QSignalSpy started(watcher, &ProgressWatcher::started);
    QSignalSpy finished(watcher, &ProgressWatcher::finished);
    QSignalSpy status(watcher, &ProgressWatcher::progress_status);
    exportFrames(0, 3);
    EXPECT_EQ(started.count(), 1);
    EXPECT_EQ(finished.count(), 1);
    ASSERT_FALSE(status.isEmpty());
    // The last status reported is 100 once the export has finished.
    EXPECT_EQ(status.last().at(0).toUInt(), 100u);

    // Reported outside an export, progress does not reach the clip's watcher, so the start count
    // stays at 1.
    Dururev::reportProgressStarted(); // outside an export: not relayed
    EXPECT_EQ(started.count(), 1);
}

// The journal keeps the latest calls only: a script that exports for days keeps its memory.
TEST_F(Export, TheJournalKeepsTheLatestCalls)
{
    const int limit = ClipSaveHelper::JournalLimit;
    // Call counts on either side of the limit. For example, limit + 1 calls keep entries 1 to
    // limit, and 2 * limit + 3 calls keep entries limit + 3 onwards.
    for (const int calls : {1, limit - 1, limit, limit + 1, 2 * limit + 3}) {
        ClipSaveHelper::clearJournal();
        Rirediro::ExportClipParams params;
        for (int n = 0; n < calls; ++n)
            ClipSaveHelper::populateClipIndices(params, m_made.core(), unsigned(n), unsigned(n), false);
        const QVector<ClipSaveHelper::JournalEntry> journal = ClipSaveHelper::journal();
        ASSERT_EQ(journal.size(), std::min(calls, limit)) << calls;
        EXPECT_EQ(journal.front().params.firstProjectFrame(), unsigned(std::max(0, calls - limit))) << calls;
        EXPECT_EQ(journal.back().params.firstProjectFrame(), unsigned(calls - 1)) << calls;
    }
    // What an export records is there after any number of calls before it.
    exportFrames(2, 4);
    const Rirediro::ExportClipParams saved = lastEntry(QStringLiteral("doSaveClip")).params;
    // Exporting indices 2 to 4 spans two project frames, however many entries came before.
    EXPECT_EQ(saved.lastProjectFrame() - saved.firstProjectFrame(), 2u);
}

TEST_F(Export, UnwritableFolderIsAClearError)
{
    // A plain file with the output folder's name, which out() gives with a trailing slash that is
    // cut off here, makes creating the folder fail.
    QFile blocker(out().chopped(1));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    expectFailure<VUVI_BadFile>([&] { exportFrames(0, 0); },
                                QStringLiteral("Cannot create the output folder '%1': Not a directory").arg(out()));
}

// ---- relink ------------------------------------------------------------------------------

class Relink : public Export
{
protected:
    // Unlike out(), these folders sit next to the input footage and not inside the export folder.
    QString folder(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
};

TEST_F(Relink, DefaultsTakeEverythingFromTheFootage)
{
    // In a folder the clip's own first file is looked for; the range is the footage's.
    footage::writeSequence(folder("moved"), QStringLiteral("f"), 1, 8);
    // With no file named, the folder is searched for a file named like the clip's own first one.
    // With NoFrame for both ends, the footage's own range of 1 to 8 and width of 4 are used.
    m_made.clip().relink(folder("moved"), QString(), QString(), StreamInfo::NoFrame, StreamInfo::NoFrame, View());
    EXPECT_EQ(m_made.clip().get_info(View()).__repr__(),
              StreamInfo(QFileInfo(folder("moved")).absoluteFilePath(), "f", ".png", 1, 8, 4).__repr__());
    // The core clip's length follows the new range of eight frames.
    EXPECT_EQ(m_made.clip().internalClip()->clipInfo().length().value(Prm::View()), 8u);

    // Writes files o_001.tif to o_004.tif, with an index width of 3.
    const QString other = footage::writeSequence(folder("other"), QStringLiteral("o_"), 1, 4, 3, ".tif");
    // The given prefix and range of 2 to 3 are kept as given, while the empty extension and the
    // index width come from the named file.
    m_made.clip().relink(StreamInfo(other, QStringLiteral("p_"), QString(), 2, 3), View());
    EXPECT_EQ(m_made.clip().get_info(View()).__repr__(),
              StreamInfo(QFileInfo(folder("other")).absoluteFilePath(), "p_", ".tif", 2, 3, 3).__repr__());
}

TEST_F(Relink, FailuresChangeNothing)
{
    const QString other = footage::writeSequence(folder("other"), QStringLiteral("o_"), 1, 4);
    QFile text(folder("notes.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no image");
    text.close();
    const QString before = cliptest::streamsOf(m_made.clip());
    // Builds a callable that captures its arguments by value, so each failure case below is one
    // line.
    auto relink = [&](const QString& path, unsigned int start, unsigned int end, View view = View()) {
        return [=] { m_made.clip().relink(path, QString(), QString(), start, end, view); };
    };
    // NoFrame at either end means that end is not given.
    const unsigned int all = StreamInfo::NoFrame;
    expectFailure<VUVI_AssertionFailed>(relink(other, all, all, View(1)),
                                        "Clip 'Plate' does not have the view 'View(1)'");
    expectFailure<VUVI_AssertionFailed>(relink("relative/o_0001.png", all, all), "Path to clip must be absolute");
    expectFailure<VUVI_AssertionFailed>(relink(folder("gone.png"), all, all),
                                        QString("File '%1' not found").arg(folder("gone.png")));
    expectFailure<VUVI_BadFile>(relink(folder("notes.png"), all, all),
                                QString("Can't get info from file '%1': Not a PNG file").arg(folder("notes.png")));
    // The allowed range of 1 to 4 comes from the footage at the path. A start beyond the end is
    // reported on its own.
    expectFailure<VUVI_OutOfRange>(relink(other, 0, all), "start_frame '0' out of range (must be '1' or higher)");
    expectFailure<VUVI_OutOfRange>(relink(other, 5, all), "start_frame '5' out of range (must be '4' or lower)");
    expectFailure<VUVI_OutOfRange>(relink(other, 1, 5), "end_frame '5' out of range (must be '4' or lower)");
    expectFailure<VUVI_OutOfRange>(relink(other, 3, 2), "start_frame '3' must be lower that or equal to end_frame '2'");
    // The streams read the same after all eight failures, so no failed relink leaves a partial
    // change behind.
    EXPECT_EQ(cliptest::streamsOf(m_made.clip()), before);
}

TEST_F(Relink, AFolderForAnotherViewIsSearchedWithThatViewsNames)
{
    m_made.core().projectProperties().views()->addView(QStringLiteral("Right"), QStringLiteral("R"));
    // The right view's stream has frames 5 to 7. A second folder holds the same r_ names with one
    // frame more.
    m_made.clip().add_stream(footage::writeSequence(folder("right"), QStringLiteral("r_"), 5, 3), View(1), 5, 7, true);
    footage::writeSequence(folder("right2"), QStringLiteral("r_"), 5, 4);
    const StreamInfo left = m_made.clip().get_info(View(0));

    // Relinking view 1 to a folder searches it with that view's own r_ names and finds frames 5 to
    // 8.
    m_made.clip().relink(folder("right2"), QString(), QString(), StreamInfo::NoFrame, StreamInfo::NoFrame, View(1));
    EXPECT_EQ(m_made.clip().get_info(View(1)).__repr__(),
              StreamInfo(QFileInfo(folder("right2")).absoluteFilePath(), "r_", ".png", 5, 8, 4).__repr__());
    // View 0's stream is left exactly as it was.
    EXPECT_EQ(m_made.clip().get_info(View(0)).__repr__(), left.__repr__());
}

} // namespace
