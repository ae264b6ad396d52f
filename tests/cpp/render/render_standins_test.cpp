// The core's render stand-ins on real footage: output clips written into the
// project's output folder, what each post-processing render puts into a
// frame, and the mattes the clip-saving helper writes.
#include "mediaio/FakeImageModule.h"
#include "support/Files.h"
#include "tracking/SquareFootage.h"

#include <Rirediro/Clips/VUVI_BaseClip.h>
#include <Rirediro/Clips/VUVI_Clip.h>
#include <Rirediro/ErrorHandling/VUVI_Error.h>
#include <Rirediro/Export/ClipSaveHelper.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_PostProcManager.h>
#include <Rirediro/Project/VUVI_PreProcManager.h>
#include <Rirediro/Render/RenderFunctor.h>

#include <Bsc/FileWrite.h>
#include <Dururev/Dururev.h>
#include <Prm/Views.h>
#include <TQI/ImageIO_Router.h>
#include <TQ/ClipInfo.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

using namespace squarefootage;
using Pixel = std::array<int, 3>;

constexpr int Step = 4; // the square moves 4 px right per frame

// The third argument is passed through unchanged to every context.
Prm::Context at(int frame, int view = 0)
{
    return Prm::Context(Prm::Time::fromDouble(frame), Prm::View(view), 3);
}

Pixel pixelAt(const Dururev::FrameImage& image, int x, int y)
{
    // The pixels are interleaved and row-major: with width 64 and 3 channels, pixel (2, 1) starts
    // at byte (1 × 64 + 2) × 3 = 198. There is no bounds check, so callers keep x and y inside the
    // image.
    const unsigned char* p = &image.pixels[(std::size_t(y) * image.width + x) * image.channels];
    // A one-channel image is reported as the same grey value in all three places.
    return image.channels >= 3 ? Pixel{p[0], p[1], p[2]} : Pixel{p[0], p[0], p[0]};
}

// Mean absolute difference of the first channel of two images over a rectangle.
double meanDifference(const Dururev::FrameImage& a, const Dururev::FrameImage& b, int left, int top, int side)
{
    double sum = 0;
    for (int y = top; y < top + side; ++y)
        for (int x = left; x < left + side; ++x)
            sum += std::abs(pixelAt(a, x, y)[0] - pixelAt(b, x, y)[0]);
    // Divides by the pixel count, so side must be positive: a side of 10 gives 100 pixels.
    return sum / (side * side);
}

double standardDeviation(const Dururev::FrameImage& image, int left, int top, int side)
{
    double sum = 0;
    double squares = 0;
    for (int y = top; y < top + side; ++y) {
        for (int x = left; x < left + side; ++x) {
            const double v = pixelAt(image, x, y)[0];
            sum += v;
            squares += v * v;
        }
    }
    const double n = side * side;
    // Variance is computed as the mean of squares minus the square of the mean; clamping at 0
    // keeps rounding from passing a tiny negative value to sqrt. A uniform patch gives 0.
    return std::sqrt(std::max(0.0, squares / n - (sum / n) * (sum / n)));
}

// A project of the moving square with a layer round it, tracked through all
// frames, rendering into a folder of its own as PNG.
class RenderStandIns : public ::testing::Test
{
protected:
    // The members are built in declaration order: both folders first, then the footage written
    // into footageDir, then the layer added to its clip.
    RenderStandIns()
        : made(writeSquareFootage(footageDir.path(), Step, 0))
        , layer(made.project->add_layer(&made.clip(), QStringLiteral("Square"), 0, 0))
    {
        // A four-corner contour at time 0 lies 4 px outside the square on every side, so the fill
        // and insert checks can probe a margin around it.
        layer.add_xspline_contour(0.0f, {shapetest::xAt(Left - 4, Top - 4), shapetest::xAt(Left + Side + 4, Top - 4),
                                         shapetest::xAt(Left + Side + 4, Top + Side + 4),
                                         shapetest::xAt(Left - 4, Top + Side + 4)});
        // Output clips are written into outputDir with the .png extension, unless a test changes
        // either.
        made.core().vSetOutputDirectory(outputDir.path());
        made.core().setDefaultFileExtension(QStringLiteral(".png"));
        // Each step tracks from frame to frame + 1, so the loop stops one short of the last frame,
        // which has no next frame; the contour must exist before tracking.
        for (int frame = 0; frame + 1 < int(FrameCount); ++frame)
            made.core().preProcManager().trackToNextFrame(square(), at(frame), LC::RenderOptions());
    }

    // The core layer behind the Layer wrapper, which the managers take.
    VUVI_Layer& square() { return *layer.handledObject(); }
    VUVI_FrameManager& frames() { return made.core().frameManager(); }
    VUVI_PostProcManager& renderer() { return made.core().postProcManager(); }
    // The frame manager's clip for the footage; output clips are derived from it.
    const TQ::IClip& plate() { return *frames().clip(made.clip().get_id()); }

    Dururev::FrameImage read(const QString& file)
    {
        Dururev::FrameImage image;
        // EXPECT rather than ASSERT: a failed read is reported and an empty image is returned, so
        // the test goes on.
        EXPECT_TRUE(Dururev::readFrame(file, 0, image, true)) << file.toStdString();
        return image;
    }
    // Reads the file that the frame manager names for the clip at that frame in view 0.
    Dururev::FrameImage rendered(TQ::ClipID clip, int frame) { return read(frames().outputFileForFrame(clip, at(frame))); }
    // Rebuilds the source frame with the same step and offset the footage was written with, so
    // expected pixels need no file.
    Dururev::FrameImage input(int frame) { return squareFrame(unsigned(frame), Step, 0); }

    QTemporaryDir footageDir;
    QTemporaryDir outputDir;
    cliptest::ProjectOfFootage made;
    Layer layer;
};

TEST_F(RenderStandIns, OutputClipsAreUniquelyNamedSequencesInTheOutputFolder)
{
    TQ::ClipIDParameter first;
    TQ::ClipIDParameter second;
    // The same prefix twice yields numbers 1 and 2; each clip id is written into the parameter
    // passed.
    VUVI_Clip* a = frames().createOutputClip(plate(), first, QStringLiteral("Insert"));
    VUVI_Clip* b = frames().createOutputClip(plate(), second, QStringLiteral("Insert"));
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->name(), QStringLiteral("Insert 1"));
    EXPECT_EQ(b->name(), QStringLiteral("Insert 2"));
    EXPECT_EQ(first.value(Prm::View()), a->clipID());
    EXPECT_EQ(second.value(Prm::View()), b->clipID());
    EXPECT_TRUE(frames().clips().contains(a));
    EXPECT_EQ(a->baseClipID(), plate().baseClipID());
    // The file name is the clip name with its space turned into an underscore, followed by an
    // underscore, a four-digit frame number and the default extension: frame 3 of "Insert 1" is
    // Insert_1_0003.png.
    EXPECT_EQ(frames().outputFileForFrame(a->clipID(), at(3)), QDir(outputDir.path()).filePath("Insert_1_0003.png"));

    // Files already in the folder take their name too: a new project's
    // first insert does not overwrite an earlier render.
    ASSERT_TRUE(Dururev::writeImage(QDir(outputDir.path()).filePath("Remove_1_0000.png"), input(0)));
    TQ::ClipIDParameter third;
    EXPECT_EQ(frames().createOutputClip(plate(), third, QStringLiteral("Remove"))->name(), QStringLiteral("Remove 2"));

    // With these arguments the call registers no clip and returns id 0.
    EXPECT_EQ(frames().registerDerivedClip(frames().clipMaker(), 99, plate().clipInfo(), "Nothing", false, 0), 0u);
}

// The first number whose clip name is free and with which no entry of the
// output folder starts: a file, a folder, a link (dangling or not) all take
// their number.
TEST_F(RenderStandIns, OutputClipsTakeTheFirstNumberThatNoClipOrFileHas)
{
    struct Case
    {
        const char* prefix;
        std::vector<const char*> files; // a name ending in '/' is a folder
        int clipsBefore;                // made with the prefix first
        const char* name;
    };
    // Only an entry that starts with the exact prefix_N_ form takes N. "Many": 1 and 2 are taken,
    // so 3 comes before 10. "Near" and "Odd": no entry has that form for 1, so 1 is free. "Ma
    // tte/1": the space and slash become underscores, so Ma_tte_1_1_ takes 1. "Sub": the first
    // clip skips 1 to 3 and takes 4, so the next is 5. "Long": the two earlier clips take 4 and 6,
    // so the next is 7.
    const Case cases[] = {
        {"Insert", {}, 0, "Insert 1"},
        {"Many", {"Many_1_0000.png", "Many_2_0003.png", "Many_10_0000.png"}, 0, "Many 3"},
        {"Near", {"Near_1x.png", "Near_1.png", "Near_1-a", "Near_01_0000.png", "near_1_0000.png"}, 0, "Near 1"},
        {"Bare", {"Bare_1_", "Bare_2_R.png"}, 0, "Bare 3"},
        {"Folder", {"Folder_1_dir/"}, 0, "Folder 2"},
        {"Ma tte/1", {"Ma_tte_1_1_0000.png"}, 0, "Ma tte/1 2"},
        {"Taken", {}, 2, "Taken 3"},
        {"Held", {"Held_3_0000.png"}, 2, "Held 4"},
        {"Gap", {"Gap_1_0000.png", "Gap_1_0001.png", "Gap_2_0000.png", "Gap_4_0000.png"}, 0, "Gap 3"},
        {"Zero", {"Zero_0_0000.png", "Zero_00_0000.png", "Zero_1_0000.png"}, 0, "Zero 2"},
        {"Odd", {"Odd_+1_0000.png", "Odd_ 1_0000.png", "Odd_1 _0000.png", "Odd_99999999999_0000.png"}, 0, "Odd 1"},
        {"Ins", {"Insert_1_0000.png", "Ins_x_1_0000.png", "Ins_1", "Ins_2_"}, 0, "Ins 1"},
        {"Sub", {"Sub_1_", "Sub_2_dir/", "Sub_3_0000.png"}, 1, "Sub 5"},
        {"Long", {"Long_1_0000.png", "Long_2_0000.png", "Long_3_0000.png", "Long_5_0000.png"}, 2, "Long 7"},
    };
    int number = 0;
    for (const Case& c : cases) {
        // Each case has its own folder, so files of one case never count for another; earlier
        // clips stay, but their prefixes differ.
        const QString folder = QDir(outputDir.path()).filePath(QStringLiteral("case%1").arg(number++));
        ASSERT_TRUE(QDir().mkpath(folder));
        made.project->set_output_dir(folder);
        for (const char* file : c.files) {
            const QString path = QDir(folder).filePath(QString::fromUtf8(file));
            // QDir::filePath keeps a trailing slash, which marks the entries to make as folders.
            if (path.endsWith(QLatin1Char('/')))
                ASSERT_TRUE(QDir().mkpath(path));
            else
                ASSERT_TRUE(QFile(path).open(QIODevice::WriteOnly));
        }
        TQ::ClipIDParameter output;
        // The earlier clips are made before the measured one, so they claim the lowest free
        // numbers first.
        for (int n = 0; n < c.clipsBefore; ++n)
            frames().createOutputClip(plate(), output, QString::fromUtf8(c.prefix));
        EXPECT_EQ(frames().createOutputClip(plate(), output, QString::fromUtf8(c.prefix))->name(),
                  QString::fromUtf8(c.name))
            << number;
    }
}

// The folder as it is when each name is found, whoever changed it since the
// last one and however: the folder is read once and then followed.
TEST_F(RenderStandIns, OutputClipsSeeEveryChangeOfTheFolderBetweenTwoNames)
{
    struct Case
    {
        const char* change;
        std::function<void(QDir folder, QDir elsewhere)> before; // before the first name
        std::function<void(QDir folder, QDir elsewhere)> between;
        const char* second; // the first is "Ch 2": "Ch_1_0000.png" is there
    };
    // ASSERT inside a lambda returns only from the lambda, not from the test.
    const auto write = [](const QDir& dir, const char* name) { ASSERT_TRUE(QFile(dir.filePath(name)).open(QIODevice::WriteOnly)); };
    // Makes a symbolic link at from/name pointing to to/target; the target need not exist, which
    // gives the dangling cases.
    const auto link = [](const QDir& from, const char* name, const QDir& to, const char* target) {
        ASSERT_TRUE(QFile::link(to.filePath(target), from.filePath(name)));
    };
    const auto nothing = [](QDir, QDir) {};
    // Each first name is "Ch 2" because Ch_1_0000.png exists, and "Ch 2" stays held by the first
    // clip. Removing or renaming the taken file frees 1. A folder or a link in its place still
    // holds the number. Replacing the whole folder leaves only Ch_3, so 1 is free. The last case
    // writes one more file than the kernel's inotify queue limit read from /proc, which is
    // Linux-only, yet Ch_3 must still be found.
    const std::vector<Case> cases = {
        {"nothing", nothing, nothing, "Ch 3"},
        {"a file written", nothing, [&](QDir f, QDir) { write(f, "Ch_3_x.tif"); }, "Ch 4"},
        {"the taken file removed", nothing, [](QDir f, QDir) { ASSERT_TRUE(f.remove("Ch_1_0000.png")); },
         "Ch 1"},
        {"the taken file renamed to a free form", nothing,
         [](QDir f, QDir) { ASSERT_TRUE(f.rename("Ch_1_0000.png", "Ch_x_0000.png")); }, "Ch 1"},
        {"a file renamed into a taken form", [&](QDir f, QDir) { write(f, "notes.txt"); },
         [](QDir f, QDir) { ASSERT_TRUE(f.rename("notes.txt", "Ch_3_notes.txt")); }, "Ch 4"},
        {"a file moved in from another folder", [&](QDir, QDir e) { write(e, "Ch_3_0000.png"); },
         [](QDir f, QDir e) { ASSERT_TRUE(QFile::rename(e.filePath("Ch_3_0000.png"), f.filePath("Ch_3_0000.png"))); },
         "Ch 4"},
        {"the taken file replaced by a folder", nothing,
         [](QDir f, QDir) { ASSERT_TRUE(f.remove("Ch_1_0000.png") && f.mkdir("Ch_1_0000.png")); }, "Ch 3"},
        {"a dangling link's file made elsewhere", [&](QDir f, QDir e) { link(f, "Ch_3_l", e, "later.png"); },
         [&](QDir, QDir e) { write(e, "later.png"); }, "Ch 4"},
        {"a link's file removed elsewhere",
         [&](QDir f, QDir e) {
             write(e, "gone.png");
             link(f, "Ch_3_l", e, "gone.png");
         },
         [](QDir, QDir e) { ASSERT_TRUE(e.remove("gone.png")); }, "Ch 4"}, // a dangling link takes its number
        {"the folder replaced by another at its path", nothing,
         [&](QDir f, QDir) {
             ASSERT_TRUE(QDir().rename(f.path(), f.path() + ".old") && QDir().mkpath(f.path()));
             write(f, "Ch_3_0000.png");
         },
         "Ch 1"},
        {"more files written than the kernel keeps notices of", nothing,
         [&](QDir f, QDir) {
             QFile limit(QStringLiteral("/proc/sys/fs/inotify/max_queued_events"));
             ASSERT_TRUE(limit.open(QIODevice::ReadOnly));
             const int most = limit.readAll().trimmed().toInt();
             for (int n = 0; n <= most; ++n)
                 write(f, QByteArray("other_" + QByteArray::number(n)).constData());
             write(f, "Ch_3_0000.png"); // its notice is lost
         },
         "Ch 4"},
    };
    int number = 0;
    for (const Case& c : cases) {
        // One counter names both folders and is advanced only on the second use, so seenN pairs
        // with elsewhereN.
        const QDir folder(QDir(outputDir.path()).filePath(QStringLiteral("seen%1").arg(number)));
        const QDir elsewhere(QDir(outputDir.path()).filePath(QStringLiteral("elsewhere%1").arg(number++)));
        ASSERT_TRUE(QDir().mkpath(folder.path()) && QDir().mkpath(elsewhere.path()));
        write(folder, "Ch_1_0000.png");
        // The changes made before run ahead of set_output_dir, so they are part of the folder as
        // it is first read.
        c.before(folder, elsewhere);
        made.project->set_output_dir(folder.path());
        TQ::ClipIDParameter output;
        VUVI_Clip* first = frames().createOutputClip(plate(), output, QStringLiteral("Ch"));
        ASSERT_TRUE(first);
        EXPECT_EQ(first->name().toStdString(), "Ch 2") << c.change;
        c.between(folder, elsewhere);
        VUVI_Clip* second = frames().createOutputClip(plate(), output, QStringLiteral("Ch"));
        ASSERT_TRUE(second);
        EXPECT_EQ(second->name().toStdString(), c.second) << c.change;
        // The clips of this case leave the numbers of the next one free.
        for (const VUVI_Clip* clip : {first, second})
            ASSERT_TRUE(frames().deleteClip(clip->clipID()));
    }
}

// A name is taken by its marker, made exclusively: another process's
// render under way holds its number whatever the listing says.
TEST_F(RenderStandIns, OutputClipsTakeTheirNamesByMarkersMadeExclusively)
{
    const QDir folder(outputDir.path());
    // Only a marker, with no frame file, already holds number 1.
    ASSERT_TRUE(QFile(folder.filePath(".Insert_1_.reserved")).open(QIODevice::WriteOnly));
    TQ::ClipIDParameter output;
    VUVI_Clip* clip = frames().createOutputClip(plate(), output, QStringLiteral("Insert"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->name(), QStringLiteral("Insert 2"));
    // The new clip leaves its own hidden marker, built from the name with underscores.
    EXPECT_TRUE(QFileInfo(folder.filePath(".Insert_2_.reserved")).isFile());
    // Held until the clip goes (outside a render).
    ASSERT_TRUE(frames().deleteClip(clip->clipID()));
    // Deleting the clip removes only its own marker; the marker made earlier stays.
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(".Insert_2_.reserved")));
    EXPECT_TRUE(QFileInfo(folder.filePath(".Insert_1_.reserved")).isFile());
}

// A render's files stay when it ends, and go with its name when it does
// not reach its end.
TEST_F(RenderStandIns, ARendersFilesStayWhenItEndsAndGoWhenItFails)
{
    const QDir folder(outputDir.path());
    // Hidden entries are included so that reservation markers show up in the listing.
    const auto listed = [&] { return folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };
    const auto views = made.core().projectProperties().views();
    {
        // The files of the render are tied to this scope: keep() at its end keeps the frames,
        // while leaving the scope without it removes the frames and the name's marker.
        VUVI_FrameManager::RenderFiles files(frames());
        ASSERT_EQ(frames().createStabiliseOutputClip(square(), views)->name(), QStringLiteral("Stabilise 1"));
        EXPECT_EQ(listed(), QStringList({".Stabilise_1_.reserved"}));
        renderer().stabiliseLayer(square(), at(1));
        renderer().stabiliseLayer(square(), at(2));
        // The clip's own frame 2 is rewritten in place, so the listing still shows one
        // Stabilise_1_0002.png.
        renderer().stabiliseLayer(square(), at(2)); // its own file, replaced
        files.keep();
    }
    // After keep() the marker is gone too, leaving only the two frames.
    EXPECT_EQ(listed(), QStringList({"Stabilise_1_0001.png", "Stabilise_1_0002.png"}));
    {
        VUVI_FrameManager::RenderFiles files(frames());
        ASSERT_EQ(frames().createStabiliseOutputClip(square(), views)->name(), QStringLiteral("Stabilise 2"));
        renderer().stabiliseLayer(square(), at(1));
        EXPECT_TRUE(QFileInfo(folder.filePath("Stabilise_2_0001.png")).isFile());
    }
    // Without keep(), Stabilise_2_0001.png and its marker went when the scope ended.
    EXPECT_EQ(listed(), QStringList({"Stabilise_1_0001.png", "Stabilise_1_0002.png"}));
}

// A file another program puts at a frame's name is never replaced: before
// the clip wrote anything the clip takes the next free name (the folder
// hid the file: it could not be listed), after that the write fails.
TEST_F(RenderStandIns, AFrameFileOfAnotherProgramIsNeverReplaced)
{
    const QDir folder(outputDir.path());
    // Writes a hidden file and renames it over the target, so the foreign file appears whole,
    // replacing anything already there.
    const auto theirs = [&](const char* name) {
        testsupport::writeFile(folder.filePath(QStringLiteral(".theirs")), "theirs");
        // Over whatever is there, as a rename does.
        ASSERT_EQ(std::rename(QFile::encodeName(folder.filePath(QStringLiteral(".theirs"))).constData(),
                              QFile::encodeName(folder.filePath(QString::fromUtf8(name))).constData()),
                  0);
    };
    const auto views = made.core().projectProperties().views();
    VUVI_Clip* clip = frames().createStabiliseOutputClip(square(), views);
    ASSERT_EQ(clip->name(), QStringLiteral("Stabilise 1"));
    // The clip has written nothing yet, so it moves to the next free name, Stabilise 2, and takes
    // its marker with it.
    theirs("Stabilise_1_0002.png");
    renderer().stabiliseLayer(square(), at(2));
    EXPECT_EQ(clip->name(), QStringLiteral("Stabilise 2"));
    EXPECT_EQ(frames().outputFileForFrame(clip->clipID(), at(2)), folder.filePath("Stabilise_2_0002.png"));
    EXPECT_TRUE(frames().hasOutputFrame(clip->clipID(), at(2)));
    EXPECT_FALSE(QFileInfo::exists(folder.filePath(".Stabilise_1_.reserved")));
    EXPECT_TRUE(QFileInfo::exists(folder.filePath(".Stabilise_2_.reserved")));
    // Once it wrote: a frame made meanwhile, or its own frame replaced.
    theirs("Stabilise_2_0003.png");
    // A foreign file at a frame the clip has not yet written also makes the write fail.
    EXPECT_THROW(renderer().stabiliseLayer(square(), at(3)), VUVI_BadFile);
    theirs("Stabilise_2_0002.png");
    // A foreign file replacing the clip's own frame means the clip no longer counts that frame as
    // its own.
    EXPECT_FALSE(frames().hasOutputFrame(clip->clipID(), at(2)));
    EXPECT_THROW(renderer().stabiliseLayer(square(), at(2)), VUVI_BadFile);
    // No write replaced any foreign file; all three still hold "theirs".
    for (const char* name : {"Stabilise_1_0002.png", "Stabilise_2_0002.png", "Stabilise_2_0003.png"})
        EXPECT_EQ(testsupport::contentsOf(folder.filePath(QString::fromUtf8(name))), "theirs") << name;
}

TEST_F(RenderStandIns, OutputClipsLiveOnInTheProjectFile)
{
    // Creating the output clip also records it as the layer's stabilise output.
    const TQ::ClipID id = frames().createStabiliseOutputClip(square(), made.core().projectProperties().views())->clipID();
    renderer().stabiliseLayer(square(), at(2));
    const QString file = QDir(footageDir.path()).filePath(QStringLiteral("rendered.plinx"));
    // Saved next to the footage, outside the output folder, so reopening finds the clip by its
    // stored id and folder.
    made.project->save_as(file);

    Project reopened(file);
    Clip* clip = reopened.get_clips().value(QStringLiteral("Stabilise 1"));
    ASSERT_TRUE(clip);
    EXPECT_EQ(clip->get_id(), id);
    VUVI_FrameManager& reopenedFrames = reopened.projectManager()->frameManager();
    EXPECT_EQ(reopenedFrames.outputFileForFrame(id, at(2)), frames().outputFileForFrame(id, at(2)));
    // Only frame 2 was rendered before saving; frame 3 has no derived image.
    EXPECT_TRUE(reopenedFrames.spgiGetDerivedImage(id, at(2), false, false).get()); // the frame rendered
    EXPECT_FALSE(reopenedFrames.spgiGetDerivedImage(id, at(3), false, false).get()); // one not rendered
}

TEST_F(RenderStandIns, ClipViewsGetStreamsOfTheirOwn)
{
    // Assigns two named views, so the output clip gets a stream per view.
    made.core().projectProperties().views()->assign(
        {{Prm::View(0), {QStringLiteral("Left"), QStringLiteral("L")}},
         {Prm::View(1), {QStringLiteral("Right"), QStringLiteral("R")}}});
    TQ::ClipIDParameter output;
    const TQ::ClipID id = frames().createOutputClip(plate(), output, QStringLiteral("Insert"))->clipID();
    frames().createClipViews(id, made.core().projectProperties().views());
    EXPECT_EQ(frames().outputFileForFrame(id, at(2, 0)), QDir(outputDir.path()).filePath("Insert_1_0002.png"));
    // Views other than 0 add their abbreviation: frame 2 of view 1 is Insert_1_0002_R.png.
    EXPECT_EQ(frames().outputFileForFrame(id, at(2, 1)), QDir(outputDir.path()).filePath("Insert_1_0002_R.png"));
}

TEST_F(RenderStandIns, StabilisedFramesHoldTheSquareStill)
{
    VUVI_Clip* output = frames().createStabiliseOutputClip(square(), made.core().projectProperties().views());
    ASSERT_TRUE(output);
    EXPECT_EQ(square().stabiliseClipParameters().outputClipID().value(Prm::View()), output->clipID());
    for (int frame = 0; frame < int(FrameCount); ++frame)
        renderer().stabiliseLayer(square(), at(frame));

    const int last = int(FrameCount) - 1;
    // Unstabilised, the square has moved far from where it was...
    EXPECT_GT(meanDifference(input(last), input(0), Left + 5, Top + 5, Side - 10), 40.0);
    // ...stabilised, every frame shows it where frame 0 does.
    for (int frame = 1; frame <= last; ++frame)
        EXPECT_LT(meanDifference(rendered(output->clipID(), frame), input(0), Left + 5, Top + 5, Side - 10), 8.0)
            << "frame " << frame;
}

TEST_F(RenderStandIns, InsertPaintsTheTrackedShapeOnAFreshSurface)
{
    const TQ::ClipID output =
        frames().createOutputClip(plate(), square().insertParameters().outputClipID(), "Insert")->clipID();
    square().setMatteColor(Qt::red);
    const int frame = 3;
    // The render surface is reset before the insert so the frame starts from the plate.
    renderer().vUndoRenderSurface(square(), Prm::Context::Explicit(at(frame)), 1, false, true);
    renderer().renderInsertLayer(square(), Prm::Context::Explicit(at(frame)));

    const Dururev::FrameImage inserted = rendered(output, frame);
    const int moved = frame * Step;
    // At frame 3 the square has moved 3 × 4 = 12 px right; both its middle and a point 2 px past
    // its right edge, inside the 4 px contour margin, are red.
    EXPECT_EQ(pixelAt(inserted, Left + Side / 2 + moved, Top + Side / 2), (Pixel{255, 0, 0})); // inside, tracked
    EXPECT_EQ(pixelAt(inserted, Left + Side + moved + 2, Top + 10), (Pixel{255, 0, 0}));     // the margin too
    EXPECT_EQ(pixelAt(inserted, 3, 3), pixelAt(input(frame), 3, 3));                         // outside kept
    // A point 10 px right of the square lies outside the margin and keeps the plate's pixel.
    EXPECT_EQ(pixelAt(inserted, Left + Side + moved + 10, Top + 10), pixelAt(input(frame), Left + Side + moved + 10, Top + 10));

    // A second insert adds to the frame; undoing the surface starts it afresh.
    square().setMatteColor(Qt::blue);
    renderer().renderInsertLayer(square(), Prm::Context::Explicit(at(frame)));
    // Without a reset, the second insert paints over the first on the same surface.
    EXPECT_EQ(pixelAt(rendered(output, frame), Left + Side / 2 + moved, Top + Side / 2), (Pixel{0, 0, 255}));
    renderer().vUndoRenderSurface(square(), Prm::Context::Explicit(at(frame)), 1, false, true);
    // Undoing the surface again leaves the output byte for byte equal to the input frame.
    EXPECT_EQ(rendered(output, frame).pixels, input(frame).pixels);
}

TEST_F(RenderStandIns, LayersWithoutAnOutputClipShareTheOneBeforeThem)
{
    const TQ::ClipID output =
        frames().createOutputClip(plate(), square().insertParameters().outputClipID(), "Insert")->clipID();
    // The corner layer never gets an output clip of its own.
    Layer corner = made.project->add_layer(&made.clip(), QStringLiteral("Corner"), 0, 0);
    corner.add_xspline_contour(0.0f, {shapetest::xAt(0, 0), shapetest::xAt(10, 0), shapetest::xAt(10, 10),
                                      shapetest::xAt(0, 10)});
    VUVI_Layer& second = *corner.handledObject();
    square().setMatteColor(Qt::red);
    second.setMatteColor(Qt::green);
    const auto context = Prm::Context::Explicit(at(1));
    for (VUVI_Layer* layer : {&square(), &second})
        renderer().vUndoRenderSurface(*layer, context, 1, false, true);
    for (VUVI_Layer* layer : {&square(), &second})
        renderer().renderInsertLayer(*layer, context);
    const Dururev::FrameImage inserted = rendered(output, 1);
    EXPECT_EQ(pixelAt(inserted, Left + Side / 2 + Step, Top + Side / 2), (Pixel{255, 0, 0}));
    // The corner's green lands in the square's Insert output, and the clip count of 2 shows no
    // other clip was made.
    EXPECT_EQ(pixelAt(inserted, 5, 5), (Pixel{0, 255, 0}));
    EXPECT_EQ(frames().clips().size(), 2);
}

TEST_F(RenderStandIns, ARenderDrawsAFramesLayersInMemoryAndWritesTheFrameOnce)
{
    const TQ::ClipID output =
        frames().createOutputClip(plate(), square().insertParameters().outputClipID(), "Insert")->clipID();
    Layer corner = made.project->add_layer(&made.clip(), QStringLiteral("Corner"), 0, 0);
    // The corner reaches Left + 8 and Top + 8, while at frame 1 the square starts at Left + 4, so
    // the two overlap between Left + 4 and Left + 8.
    corner.add_xspline_contour(0.0f, {shapetest::xAt(0, 0), shapetest::xAt(Left + 8, 0),
                                      shapetest::xAt(Left + 8, Top + 8), shapetest::xAt(0, Top + 8)});
    VUVI_Layer& second = *corner.handledObject();
    square().setMatteColor(Qt::red);
    second.setMatteColor(Qt::green);
    const QString written = frames().outputFileForFrame(output, at(1));
    const QString dropped = frames().outputFileForFrame(output, at(2));
    // Resets both surfaces before drawing both layers, so one frame holds both layers.
    const auto draw = [&](int frame) {
        for (VUVI_Layer* layer : {&square(), &second})
            renderer().vUndoRenderSurface(*layer, Prm::Context::Explicit(at(frame)), 1, false, true);
        for (VUVI_Layer* layer : {&square(), &second})
            renderer().renderInsertLayer(*layer, Prm::Context::Explicit(at(frame)));
    };
    Bsc::FileIdentity once;
    {
        // While this object lives, inserts are drawn in memory and written only by writeFrames.
        VUVI_PostProcManager::RenderOutputs render(renderer());
        render.add(square().insertParameters());
        draw(1);
        EXPECT_FALSE(QFileInfo::exists(written)); // drawn, not yet written
        render.writeFrames();
        // The file's identity is taken after the first write, so the second writeFrames can be
        // shown not to touch the file.
        once = Bsc::identityAt(written);
        ASSERT_FALSE(once.isNull());
        render.writeFrames(); // nothing drawn since: nothing written again
        EXPECT_EQ(Bsc::identityAt(written), once);
        // Drawn, and the render ends without its frame done (it failed).
        draw(2);
    }
    // Frame 2 was drawn but never written before the render ended, so no file exists.
    EXPECT_FALSE(QFileInfo::exists(dropped));
    // Both layers in the one file, the second over the first where they meet.
    const Dururev::FrameImage inserted = rendered(output, 1);
    EXPECT_EQ(pixelAt(inserted, Left + Side / 2 + Step, Top + Side / 2), (Pixel{255, 0, 0}));
    // Left + 6, Top + 6 lies in the overlap and shows green, the later layer.
    EXPECT_EQ(pixelAt(inserted, Left + 6, Top + 6), (Pixel{0, 255, 0}));
    EXPECT_EQ(pixelAt(inserted, Left + Side + 20, Top + Side / 2), pixelAt(input(1), Left + Side + 20, Top + Side / 2));
}

TEST_F(RenderStandIns, ARenderWritesItsOwnClipsWhateverTheParametersSayMeanwhile)
{
    LC::RenderClipParameters& parameters = square().removeClipParameters();
    // Cumulative rendering is switched off through the class, not through this functor.
    Rirediro::RemoveRenderFunctor::setCumulativeRenderingEnabled(false);
    // renderFrame is made empty, so the functor serves only for clearOutputImage.
    struct Remove : Rirediro::RemoveRenderFunctor
    {
        using RemoveRenderFunctor::RemoveRenderFunctor;
        void renderFrame() override {}
    } functor(made.core(), Rirediro::RenderFunctor::CurrentFrame, false, {}, {});
    const TQ::ClipID own = frames().createOutputClip(plate(), parameters.outputClipID(), "Remove")->clipID();
    {
        VUVI_PostProcManager::RenderOutputs render(renderer());
        // add returns the output parameter value noted for this render, here the clip just made.
        EXPECT_EQ(render.add(parameters).value(Prm::View()), own);
        // Another render makes the layer's output clip its own, here nested.
        TQ::ClipID other = 0;
        {
            VUVI_PostProcManager::RenderOutputs nested(renderer());
            // The nested render makes a new clip through the same parameter, which now names it.
            other = frames().createOutputClip(plate(), parameters.outputClipID(), "Remove")->clipID();
            nested.add(parameters);
            renderer().fillLayerPixels(square(), at(1));
            nested.writeFrames(); // its frame done
        }
        ASSERT_NE(other, own);
        // The outer render still resolves the parameter to the clip it noted, not the one the
        // parameter names now.
        EXPECT_EQ(renderer().outputClip(parameters, Prm::View()), own);
        renderer().fillLayerPixels(square(), at(2));
        render.writeFrames();
        // A parameter set the render did not note writes into its first clip.
        EXPECT_EQ(renderer().outputClip(square().insertParameters(), Prm::View()), own);
        // Each render wrote only its own frame into its own clip: frame 1 to the nested render's
        // clip, frame 2 to the outer one's.
        EXPECT_TRUE(frames().hasOutputFrame(own, at(2)) && frames().hasOutputFrame(other, at(1)));
        EXPECT_FALSE(frames().hasOutputFrame(own, at(1)) || frames().hasOutputFrame(other, at(2)));
        // Clearing frame 2 removes it from the outer render's clip only.
        functor.clearOutputImage(square(), at(2), {Prm::View(0)});
        EXPECT_FALSE(frames().hasOutputFrame(own, at(2)));
        EXPECT_TRUE(frames().hasOutputFrame(other, at(1)));
    }
    // Out of the render, the parameters speak again.
    EXPECT_FALSE(renderer().rendering());
    // After the render, the parameter resolves to the nested render's clip again.
    EXPECT_NE(renderer().outputClip(parameters, Prm::View()), own);
}

TEST_F(RenderStandIns, AFrameClearedInARenderBeforeItIsDoneIsNotWritten)
{
    LC::RenderClipParameters& parameters = square().removeClipParameters();
    struct Remove : Rirediro::RemoveRenderFunctor
    {
        using RemoveRenderFunctor::RemoveRenderFunctor;
        void renderFrame() override {}
    } functor(made.core(), Rirediro::RenderFunctor::CurrentFrame, false, {}, {});
    const TQ::ClipID output = frames().createOutputClip(plate(), parameters.outputClipID(), "Remove")->clipID();
    VUVI_PostProcManager::RenderOutputs render(renderer());
    render.add(parameters);
    renderer().fillLayerPixels(square(), at(1));
    renderer().fillLayerPixels(square(), at(2));
    // Frame 2 is cleared after being filled but before writeFrames, so only frame 1 reaches disk.
    functor.clearOutputImage(square(), at(2), {Prm::View(0)});
    render.writeFrames();
    EXPECT_TRUE(frames().hasOutputFrame(output, at(1)));
    EXPECT_FALSE(frames().hasOutputFrame(output, at(2)));
    EXPECT_FALSE(QFileInfo::exists(frames().outputFileForFrame(output, at(2))));
}

TEST_F(RenderStandIns, InsertClipIsCarriedByTheTrack)
{
    const TQ::ClipID output =
        frames().createOutputClip(plate(), square().insertParameters().outputClipID(), "Insert")->clipID();
    // The footage itself is the insert source, so the expected picture can be built from input
    // frames.
    square().insertParameters().insertClipID().setValue(made.clip().get_id(), Prm::View());
    const int frame = 3;
    const int moved = frame * Step;
    renderer().vUndoRenderSurface(square(), Prm::Context::Explicit(at(frame)), 1, false, true);
    renderer().renderInsertLayer(square(), Prm::Context::Explicit(at(frame)));

    // Inside the tracked shape each pixel shows the insert frame's pixel
    // the track carried there: the picture moved right by the track.
    const Dururev::FrameImage inserted = rendered(output, frame);
    Dururev::FrameImage carried = input(frame);
    // Each row is shifted right by moved pixels in place; x runs downward so each source pixel is
    // read before it is overwritten. The leftmost moved columns stay as they were.
    for (int y = 0; y < FrameHeight; ++y)
        for (int x = FrameWidth - 1; x >= moved; --x)
            for (int c = 0; c < 3; ++c)
                carried.pixels[(std::size_t(y) * FrameWidth + x) * 3 + c] =
                    carried.pixels[(std::size_t(y) * FrameWidth + x - moved) * 3 + c];
    EXPECT_LT(meanDifference(inserted, carried, Left + moved + 5, Top + 5, Side - 10), 8.0);
    // A large difference from the untouched frame shows the insert did replace the square's
    // pixels.
    EXPECT_GT(meanDifference(inserted, input(frame), Left + moved + 5, Top + 5, Side - 10), 40.0);
}

TEST_F(RenderStandIns, FillRemovesTheTrackedSquareAndKeepsTheRest)
{
    const TQ::ClipID output =
        frames().createOutputClip(plate(), square().removeClipParameters().outputClipID(), "Remove")->clipID();
    const int frame = 2;
    const int moved = frame * Step;
    renderer().fillLayerPixels(square(), at(frame));
    const Dururev::FrameImage filled = rendered(output, frame);
    // Inside the square the input varies strongly, while the filled output is nearly flat; the
    // pixel at (2, 2), outside the contour, is kept.
    EXPECT_GT(standardDeviation(input(frame), Left + moved + 5, Top + 5, Side - 10), 40.0);
    EXPECT_LT(standardDeviation(filled, Left + moved + 5, Top + 5, Side - 10), 10.0);
    EXPECT_EQ(pixelAt(filled, 2, 2), pixelAt(input(frame), 2, 2));

    // Clearing the output image forgets the frame, so the next fill starts
    // from the input again.
    Rirediro::RemoveRenderFunctor::setCumulativeRenderingEnabled(false);
    struct Remove : Rirediro::RemoveRenderFunctor
    {
        using RemoveRenderFunctor::RemoveRenderFunctor;
        void renderFrame() override {}
    } functor(made.core(), Rirediro::RenderFunctor::CurrentFrame, false, {}, {});
    ASSERT_TRUE(frames().hasOutputFrame(output, at(frame)));
    // Clearing view 0 at this frame drops the stored output frame.
    functor.clearOutputImage(square(), at(frame), {Prm::View(0)});
    EXPECT_FALSE(frames().hasOutputFrame(output, at(frame)));
}

TEST_F(RenderStandIns, HorizonTurnsByTheReorientAngle)
{
    LC::ReorientParameterSet& reorient = made.clip().internalClip()->baseClip().reorientParameters();
    const TQ::ClipID output = frames().createOutputClip(plate(), reorient.outputClipID(), "Reorient")->clipID();
    renderer().stabilizeHorizon(plate(), at(1), 1);
    // With the angle at its default, the output equals the input.
    EXPECT_EQ(rendered(output, 1).pixels, input(1).pixels); // no angle: a copy

    reorient.angle().setValue(180.0, Prm::View());
    renderer().stabilizeHorizon(plate(), at(1), 1);
    const Dururev::FrameImage turned = rendered(output, 1);
    // A 180-degree turn maps (x, y) to (W − 1 − x, H − 1 − y): with a width of 64, x = Left + 10
    // lands at 63 − Left − 10.
    for (const auto& [x, y] : {std::pair{Left + 10, Top + 10}, std::pair{Left + 25, Top + 31}})
        EXPECT_EQ(pixelAt(turned, FrameWidth - 1 - x, FrameHeight - 1 - y), pixelAt(input(1), x, y));
}

TEST_F(RenderStandIns, OutputFramesGoThroughTheImageWriterOfTheirExtension)
{
    // The static is built once per process, so a second run of this test does not register the
    // module again; only its record of saves is cleared.
    static mediaiotest::FakeModule* writer = [] {
        auto* module = new mediaiotest::FakeModule(".fkw", Dururev::ImageIOModule::SequenceReader);
        Dururev::imageSuite(true)->registerModule(module); // the router keeps it for the process
        return module;
    }();
    writer->saved.clear();
    made.core().setDefaultFileExtension(QStringLiteral(".fkw"));
    VUVI_Clip* output = frames().createStabiliseOutputClip(square(), made.core().projectProperties().views());
    renderer().stabiliseLayer(square(), at(2));
    // One stabilised frame means one save, through the writer for .fkw, of width × height × 3
    // bytes.
    ASSERT_EQ(writer->saved.size(), 1u);
    EXPECT_EQ(writer->saved[0].first, frames().outputFileForFrame(output->clipID(), at(2)));
    EXPECT_TRUE(writer->saved[0].first.endsWith("Stabilise_1_0002.fkw"));
    EXPECT_EQ(writer->saved[0].second.size(), std::size_t(FrameWidth) * FrameHeight * 3);
}

TEST_F(RenderStandIns, RefusedRendersFailAsTheCoreDoesAndWriteNothing)
{
    // No output clip.
    EXPECT_THROW(renderer().stabiliseLayer(square(), at(0)), VUVI_OperationFailed);
    EXPECT_THROW(renderer().renderInsertLayer(square(), Prm::Context::Explicit(at(0))), VUVI_OperationFailed);
    // A horizon angle the kernels refuse.
    LC::ReorientParameterSet& reorient = made.clip().internalClip()->baseClip().reorientParameters();
    const TQ::ClipID output = frames().createOutputClip(plate(), reorient.outputClipID(), "Reorient")->clipID();
    // A NaN angle is refused and no frame is recorded for the output clip.
    reorient.angle().setValue(std::nan(""), Prm::View());
    EXPECT_THROW(renderer().stabilizeHorizon(plate(), at(1), 1), VUVI_OperationFailed);
    EXPECT_FALSE(frames().hasOutputFrame(output, at(1)));
}

TEST_F(RenderStandIns, ActiveFramesAndModulesOfANewLayer)
{
    EXPECT_TRUE(square().bUsesModule(TQ_MODULE_TRACK, true));
    EXPECT_FALSE(square().bUsesModule(TQ_MODULE_INSERT, true));
    EXPECT_EQ(square().matteClipParameter().value(Prm::View()), made.clip().get_id());
    EXPECT_EQ(square().removeClipParameters().inputClipID().value(Prm::View()), made.clip().get_id());

    // In- and out-points are inclusive: with 2 and 4, frames 2 to 4 are active, 1 and 5 are not.
    square().inPointParameter().setValue(2, Prm::View());
    square().outPointParameter().setValue(4, Prm::View());
    for (const auto& [frame, active] : {std::pair{1, false}, {2, true}, {4, true}, {5, false}})
        EXPECT_EQ(square().isActiveInFrame(at(frame)), active) << "frame " << frame;

    // First and last are judged against the footage: frame 0 and frame FrameCount − 1.
    EXPECT_TRUE(frames().bIsFirstFrame(Prm::Frame::fromUInt(0)));
    EXPECT_FALSE(frames().bIsFirstFrame(Prm::Frame::fromUInt(1)));
    EXPECT_TRUE(frames().bIsLastFrame(Prm::Frame::fromUInt(FrameCount - 1)));
    EXPECT_FALSE(frames().bIsLastFrame(Prm::Frame::fromUInt(FrameCount - 2)));
}

// ---- mattes -------------------------------------------------------------------------

struct MatteCase
{
    const char* name;
    // Set by the ByLayer case below.
    bool byLayer;
    // Set by the ByMatteColor case; when both flags are false, the shapes are white.
    bool byMatteColour;
    Pixel first;  // the first layer's colour
    Pixel second; // the second's
};

// Reuses the whole tracked-square fixture, with the colouring taken from the parameter.
class Mattes : public RenderStandIns, public ::testing::WithParamInterface<MatteCase>
{
};

TEST_P(Mattes, AreTheTrackedShapesOnBlackInNumberedFiles)
{
    const MatteCase c = GetParam();
    square().setMatteColor(QColor(0, 0, 255));
    Layer corner = made.project->add_layer(&made.clip(), QStringLiteral("Corner"), 0, 0);
    corner.add_xspline_contour(0.0f, {shapetest::xAt(0, 0), shapetest::xAt(10, 0), shapetest::xAt(10, 10),
                                      shapetest::xAt(0, 10)});
    corner.handledObject()->setMatteColor(QColor(0, 255, 0));

    Rirediro::ExportClipParams params;
    params.eClipID = made.clip().get_id();
    params.addLayerToExport(layer.handledObject());
    params.addLayerToExport(corner.handledObject());
    params.setClipPath(outputDir.path());
    // Prefix, suffix, index width 3 and first number 7 give names like m_007_s.png.
    params.setClipPrefix(Bsc::FSPercentEscapedString(QStringLiteral("m_"), 0));
    params.setClipSuffix(Bsc::FSPercentEscapedString(QStringLiteral("_s"), 0));
    params.setClipExtension(QStringLiteral(".png"));
    params.setClipIndexWidth(3);
    params.setFirstFileNumber(7);
    params.setViewsToExport({Prm::View(0)}, made.core().projectProperties().views(), false);
    Rirediro::ClipSaveHelper saver;
    saver.setupChannelsAndFormat(params, plate().clipInfo(), true, false, false, c.byLayer, c.byMatteColour);
    const unsigned int offset = unsigned(made.core().projectProperties().firstFrameOffset());
    // Three frames, from the offset to the offset + 2, become files 7, 8 and 9.
    saver.populateClipIndices(params, made.core(), offset, offset + 2, false);
    ASSERT_TRUE(saver.prepareToSaveClip(made.core(), params, true, 3));
    saver.doSaveClip(made.core(), params, 3);

    EXPECT_EQ(QDir(outputDir.path()).entryList(QDir::Files).join(' ').toStdString(),
              "m_007_s.png m_008_s.png m_009_s.png");
    const Dururev::FrameImage matte = read(QDir(outputDir.path()).filePath("m_009_s.png"));
    // m_009 is the third frame, frame 2, so the square has moved 2 × 4 = 8 px.
    const int moved = 2 * Step;
    EXPECT_EQ(pixelAt(matte, Left + Side / 2 + moved, Top + Side / 2), c.first); // the tracked square
    // The square's left contour edge is now at Left + 8 − 4 = Left + 4, so Left + 2 lies outside
    // it and is black.
    EXPECT_EQ(pixelAt(matte, Left + 2, Top + Side / 2), (Pixel{0, 0, 0}));     // where it was at frame 0
    EXPECT_EQ(pixelAt(matte, 5, 5), c.second);
    EXPECT_EQ(pixelAt(matte, FrameWidth - 3, 3), (Pixel{0, 0, 0}));
}

// Each case's name becomes the suffix of its test name.
INSTANTIATE_TEST_SUITE_P(Colourings, Mattes,
                         ::testing::Values(MatteCase{"Grayscale", false, false, {255, 255, 255}, {255, 255, 255}},
                                           MatteCase{"ByMatteColor", false, true, {0, 0, 255}, {0, 255, 0}},
                                           MatteCase{"ByLayer", true, false, {255, 0, 0}, {0, 255, 74}}),
                         [](const ::testing::TestParamInfo<MatteCase>& info) { return std::string(info.param.name); });

TEST_F(RenderStandIns, MattesOfLayersThatHaveGoneAreBlack)
{
    Rirediro::ExportClipParams params;
    {
        // The layer is made in an inner scope, so the local shared pointer is released before the
        // export runs.
        auto gone = boost::make_shared<VUVI_Layer>(99, QStringLiteral("Gone"), made.clip().get_id(),
                                                   std::vector<Prm::View>{Prm::View(0)}, made.core().weak_from_this());
        params.addLayerToExport(gone);
    }
    params.eClipID = made.clip().get_id();
    params.setClipPath(outputDir.path());
    params.setClipExtension(QStringLiteral(".png"));
    params.setViewsToExport({Prm::View(0)}, made.core().projectProperties().views(), false);
    Rirediro::ClipSaveHelper saver;
    saver.setupChannelsAndFormat(params, plate().clipInfo(), true, false, false, false, false);
    const unsigned int offset = unsigned(made.core().projectProperties().firstFrameOffset());
    // A single frame, with no prefix, suffix or index width set, is written as 0.png.
    saver.populateClipIndices(params, made.core(), offset, offset, false);
    ASSERT_TRUE(saver.prepareToSaveClip(made.core(), params, true, 3));
    saver.doSaveClip(made.core(), params, 3);
    const Dururev::FrameImage matte = read(QDir(outputDir.path()).filePath("0.png"));
    EXPECT_TRUE(std::all_of(matte.pixels.begin(), matte.pixels.end(), [](unsigned char v) { return v == 0; }));
}

TEST_F(RenderStandIns, MatteMovieIsOneFile)
{
    Rirediro::ExportClipParams params;
    params.eClipID = made.clip().get_id();
    params.addLayerToExport(layer.handledObject());
    params.setClipPath(outputDir.path());
    params.setClipPrefix(Bsc::FSPercentEscapedString(QStringLiteral("mattes"), 0));
    params.setClipExtension(QStringLiteral(".MOV"));
    // Movie output puts every frame into one file, named from the prefix plus the first number:
    // mattes0.MOV.
    params.setFootageKind(Rirediro::ExportClipParams::Movie);
    params.setViewsToExport({Prm::View(0)}, made.core().projectProperties().views(), false);
    Rirediro::ClipSaveHelper saver;
    saver.setupChannelsAndFormat(params, plate().clipInfo(), true, false, false, false, false);
    const unsigned int offset = unsigned(made.core().projectProperties().firstFrameOffset());
    saver.populateClipIndices(params, made.core(), offset, offset + FrameCount - 1, false);
    ASSERT_TRUE(saver.prepareToSaveClip(made.core(), params, true, 3));
    saver.doSaveClip(made.core(), params, 3);
    const QStringList files = QDir(outputDir.path()).entryList(QDir::Files);
    ASSERT_EQ(files.join(' ').toStdString(), "mattes0.MOV");
    // A size above zero shows that frames were actually written into the movie.
    EXPECT_GT(QFileInfo(QDir(outputDir.path()).filePath(files.first())).size(), 0);
}

} // namespace
