// Colour parameters, detached clips, project clips and new projects.

#include "ClipTestSupport.h"

#include "Project/wrappers/ColorParameters.h"

#include <Prm/Views.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>

#include <QFile>
#include <QSignalSpy>

#include <cmath>
#include <functional>
#include <iterator>
#include <limits>

using cliptest::expectFailure;

namespace {

// ---- ColorParameters -----------------------------------------------------------------

TEST(ColorParameters, EverySetterEmitsOnceEvenWithoutChange)
{
    // The defaults checked here are the values most setters below pass again, so each call stores
    // a value the object already holds.
    ColorParameters colour;
    EXPECT_EQ(colour.get_colorspace(), LinearColorspace);
    EXPECT_EQ(colour.get_conversion(), NoneConversion);
    EXPECT_EQ(colour.get_log_reference_white(), 685.0f);
    EXPECT_EQ(colour.get_gamma(), 1.0f);

    // Seven setters, one per setting. Softclip 0.5 and log reference black 95 are not checked
    // against the defaults first; they are read back after the loop.
    const std::vector<std::function<void()>> setters = {
        [&] { colour.set_colorspace(LinearColorspace); },   [&] { colour.set_conversion(NoneConversion); },
        [&] { colour.set_offset(0.0f); },                   [&] { colour.set_softclip(0.5f); },
        [&] { colour.set_log_reference_white(685.0f); },    [&] { colour.set_log_reference_black(95.0f); },
        [&] { colour.set_gamma(1.0f); },
    };
    for (const auto& set : setters) {
        // The spy is made inside the loop, so its count starts at zero for each setter. A count of
        // 1 means that one call emitted exactly once, whether or not the value changed.
        QSignalSpy changed(&colour, &ColorParameters::propertyChanged);
        set();
        EXPECT_EQ(changed.count(), 1);
    }
    // These two settings were not read before the loop, so reading them here shows their setters
    // stored the value they were given.
    EXPECT_EQ(colour.get_softclip(), 0.5f);
    EXPECT_EQ(colour.get_log_reference_black(), 95.0f);
}

TEST(ColorParameters, AssignmentCopiesTheSettingsAndEmitsOnceOnTheTarget)
{
    // The seven arguments are colorspace, conversion, offset, softclip, log reference white, log
    // reference black and gamma, in the order the colour-link tests rely on.
    ColorParameters source(LogColorspace, FloatConversion, 1.f, 2.f, 3.f, 4.f, 5.f);
    ColorParameters target;
    // Giving the target a parent shows that assignment copies the settings but leaves the target's
    // QObject parent as it was.
    QObject parent;
    target.setParent(&parent);
    QSignalSpy targetChanged(&target, &ColorParameters::propertyChanged);
    QSignalSpy sourceChanged(&source, &ColorParameters::propertyChanged);

    // One assignment changes several settings but is expected to emit once on the target and not
    // at all on the source.
    target = source;
    EXPECT_EQ(targetChanged.count(), 1);
    EXPECT_EQ(sourceChanged.count(), 0);
    EXPECT_TRUE(target == source);
    EXPECT_EQ(target.parent(), &parent);

    // Self-assignment must not emit again, so the target's count stays at 1.
    target = target;
    EXPECT_EQ(targetChanged.count(), 1);
    // The parent is declared after the target, so it is destroyed first and would delete its
    // child. Detaching here stops it deleting an object that lives on the stack.
    target.setParent(nullptr);
}

TEST(ColorParameters, EqualityIsExact)
{
    // Two default objects compare equal, and objects that differ only in conversion compare
    // unequal.
    EXPECT_TRUE(ColorParameters() == ColorParameters());
    EXPECT_TRUE(ColorParameters(LinearColorspace, FloatConversion) != ColorParameters(LinearColorspace, _8BitConversion));
    // NaN compares unequal to itself, so two objects with a NaN offset differ. The same object
    // still equals itself, so the comparison accepts an object compared with itself before it
    // compares the floats.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    ColorParameters a(LinearColorspace, NoneConversion, nan), b(LinearColorspace, NoneConversion, nan);
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(a == a);
}

// ---- detached clips ---------------------------------------------------------------------

class DetachedClip : public ::testing::Test
{
protected:
    // Joins a name onto the temporary folder; the folder and everything written into it are
    // removed with the fixture.
    QString path(const QString& name) const { return QDir(m_dir.path()).filePath(name); }
    QTemporaryDir m_dir;
};

// Three inputs that the constructor rejects with VUVI_BadFile when its third argument is true: a
// missing file, a folder, and a file whose name ends in .png but whose content is text.
TEST_F(DetachedClip, ValidationRefusesWhatIsNoFootage)
{
    // The text content gets past the name checks and fails only when the file is read as an image.
    QFile text(path("notes_0001.png"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("no image");
    text.close();
    const struct
    {
        QString path;
        QString message;
    } cases[] = {
        {path("missing_0001.png"), QStringLiteral("File '%1' does not exist")},
        {m_dir.path(), QStringLiteral("'%1' is not a file")},
        {path("notes_0001.png"), QStringLiteral("Can not get info from file '%1': Not a PNG file")},
    };
    // Each message template gets its own case's path through arg before it is compared.
    for (const auto& c : cases)
        expectFailure<VUVI_BadFile>([&] { Clip(c.path, QStringLiteral("NewClip"), true, 0, 0, 0, nullptr); },
                                    c.message.arg(c.path));
}

// When the path names no real file, the given width, height and length set the clip's shape. The
// stream range starts at the number in the file name.
TEST_F(DetachedClip, UndescribableSequenceTakesTheGivenShape)
{
    const struct
    {
        unsigned int width, height, length;
        QPair<unsigned int, unsigned int> size;
        unsigned int last;
    } cases[] = {
        {0, 0, 0, {1, 1}, 100},          // one frame: the last is the first
        {1920, 1080, 50, {1920, 1080}, 149},
    };
    // Tracing the cases: "shot_0100.png" gives start 100 and an index width of 4. A length of 0
    // becomes 1 frame, so the range ends at 100 and the size falls back to 1x1. A length of 50
    // ends at 100 + 50 - 1 = 149.
    for (const auto& c : cases) {
        const Clip clip(QStringLiteral("/nowhere/shot_0100.png"), QStringLiteral("NewClip"), false, c.width, c.height,
                        c.length, nullptr);
        EXPECT_EQ(clip.get_name(), QStringLiteral("NewClip"));
        EXPECT_EQ(clip.get_frame_size(), c.size);
        const StreamInfo info = clip.get_info(View());
        EXPECT_EQ(info.get_path(), QStringLiteral("/nowhere"));
        EXPECT_EQ(info.get_prefix(), QStringLiteral("shot_"));
        EXPECT_EQ(info.get_suffix(), QStringLiteral(".png"));
        EXPECT_EQ(info.get_start_frame(), 100u);
        EXPECT_EQ(info.get_end_frame(), c.last);
        EXPECT_EQ(info.get_index_width(), 4u);
        // The core clip's length is at least one frame even when 0 was asked for.
        EXPECT_EQ(clip.internalClip()->clipInfo().length().value(Prm::View()), std::max(c.length, 1u));
    }
}

TEST_F(DetachedClip, LongAndNonAsciiFoldersKeepTheirPath)
{
    // A 300-character folder name must come back unshortened from a clip that has no footage to
    // read.
    const QString longFolder = QStringLiteral("/nowhere/") + QString(300, QLatin1Char('d'));
    const Clip undescribed(longFolder + QStringLiteral("/s_0001.png"), QStringLiteral("NewClip"), false, 0, 0, 0,
                           nullptr);
    EXPECT_EQ(undescribed.get_info(View()).get_path(), longFolder);

    const QString folder = path(QStringLiteral("Ünïcødé 映像"));
    // writeSequence takes a folder, a prefix, the first frame number and a frame count, and
    // returns the path of the first file. Here it writes frames 1 and 2 into a folder whose name
    // is not ASCII.
    const Clip described(footage::writeSequence(folder, QStringLiteral("s_"), 1, 2), QStringLiteral("Prise"), true,
                         0, 0, 0, nullptr);
    // With real footage the stored path is the folder's absolute path, compared through QFileInfo
    // so that both sides are spelled the same way.
    EXPECT_EQ(described.get_info(View()).get_path(), QFileInfo(folder).absoluteFilePath());
    EXPECT_EQ(described.get_info(View()).get_end_frame(), 2u);
}

TEST_F(DetachedClip, RealFootageIgnoresTheGivenShape)
{
    // The shape 7, 7, 7 is ignored: the size, the range 1 to 5 and the 24 fps rate all come from
    // the five written files.
    const Clip sequence(footage::writeSequence(m_dir.path(), QStringLiteral("plate."), 1, 5), QStringLiteral("NewClip"),
                        false, 7, 7, 7, nullptr);
    EXPECT_EQ(sequence.get_frame_size(), qMakePair(40u, 30u));
    EXPECT_EQ(sequence.get_info(View()).get_start_frame(), 1u);
    EXPECT_EQ(sequence.get_info(View()).get_end_frame(), 5u);
    EXPECT_FLOAT_EQ(sequence.get_frame_rate(), 24.0f);
    // PNG files record no gamma.
    EXPECT_EQ(sequence.internalClip()->clipInfo().colorSpaceSettings().gamma, 1.0f);

    // The movie's four frames are numbered from 0, so its range ends at 3. Its rate of 25 is read
    // from the file, not the default 24.
    const Clip movie(footage::writeMovie(path("take.mov"), 4, 25.0), QStringLiteral("NewClip"), true, 7, 7, 7,
                     nullptr);
    EXPECT_EQ(movie.get_frame_size(), qMakePair(40u, 30u));
    EXPECT_EQ(movie.get_info(View()).get_end_frame(), 3u);
    EXPECT_FLOAT_EQ(movie.get_frame_rate(), 25.0f);
}

TEST_F(DetachedClip, RefusesWhatNeedsAProject)
{
    // A clip made without a project; each call below needs one and must fail with the same
    // assertion message.
    Clip clip(footage::writeSequence(m_dir.path(), QStringLiteral("f"), 1, 2), QStringLiteral("NewClip"), true, 0, 0,
              0, nullptr);
    const QString message = QStringLiteral("Detected an attempt to use a detached clip with a project");
    const std::vector<std::function<void()>> calls = {
        [&] { clip.get_view_mapping(); },
        [&] { clip.add_stream(QStringLiteral("/x/y_0001.png"), View(0), 1, 1, false); },
        [&] { clip.assign_project_view(View(0), View(0)); },
        [&] {
            clip.exportClip(nullptr, path("out"), QStringLiteral(".png"), QStringLiteral("e"), QString(), 0, 0, 1, {},
                            false, 0, 1);
        },
    };
    // Every call is tried even after an earlier one fails, because expectFailure catches the
    // expected exception.
    for (const auto& call : calls)
        expectFailure<VUVI_AssertionFailed>(call, message);
    // Comparing the clip with itself still works, so equality does not need a project.
    EXPECT_TRUE(clip == clip);
}

TEST_F(DetachedClip, CleanplateHasNoStreamInfo)
{
    Clip clip(QStringLiteral("/nowhere/c_0001.png"), QStringLiteral("Plate"), false, 0, 0, 0, nullptr);
    // clipInfo returns a copy held by value here, so the flag only reaches the core clip when the
    // copy is written back with setClipInfoInternal.
    TQ_ClipInfo info = clip.internalClip()->clipInfo();
    info.setCleanplate(true);
    clip.internalClip()->setClipInfoInternal(info);
    // A cleanplate clip has no stream, so get_info fails with VUVI_BadState and names the clip.
    expectFailure<VUVI_BadState>([&] { clip.get_info(View()); },
                                 QStringLiteral("Cannot retrieve clip info for cleanplate clip 'Plate'"));
}

// ---- the colour link --------------------------------------------------------------------

class ColourLink : public DetachedClip
{
protected:
    // Reads the core clip's colour settings afresh on each call, so a test sees exactly what the
    // colour object wrote through to them.
    const TQ_ColorSpaceSettings& settings() const { return m_clip.internalClip()->clipInfo().colorSpaceSettings(); }
    // A clip with no footage behind it; its colour settings live only in its core clip info.
    Clip m_clip{QStringLiteral("/nowhere/c_0001.png"), QStringLiteral("NewClip"), false, 0, 0, 0, nullptr};
};

TEST_F(ColourLink, AChangeWritesAllSevenSettings)
{
    ColorParameters* colour = m_clip.get_color_parameters();
    ASSERT_TRUE(colour);
    *colour = ColorParameters(PanalogColorspace, FloatConversion, 0.1f, 0.2f, 600.f, 90.f, 2.2f);
    EXPECT_EQ(settings().colorSpace, 2);
    EXPECT_EQ(settings().floatConversion, 1);
    EXPECT_EQ(settings().offset, 0.1f);
    EXPECT_EQ(settings().softClip, 0.2f);
    EXPECT_EQ(settings().logReferenceWhite, 600.f);
    EXPECT_EQ(settings().logReferenceBlack, 90.f);
    EXPECT_EQ(settings().gamma, 2.2f);
}

TEST_F(ColourLink, OneConversionAtATime)
{
    ColorParameters* colour = m_clip.get_color_parameters();
    // The conversion is stored as two flags with at most one set. These steps move between every
    // pair of values, including through NoneConversion, so a flag left over from an earlier step
    // would show.
    const struct
    {
        ColorConversion conversion;
        int floatFlag, eightBitFlag;
    } steps[] = {{FloatConversion, 1, 0}, {_8BitConversion, 0, 1}, {NoneConversion, 0, 0}, {_8BitConversion, 0, 1},
                 {FloatConversion, 1, 0}};
    for (const auto& step : steps) {
        colour->set_conversion(step.conversion);
        EXPECT_EQ(settings().floatConversion, step.floatFlag) << step.conversion;
        EXPECT_EQ(settings().eightBitConversion, step.eightBitFlag) << step.conversion;
    }
}

TEST_F(ColourLink, AnAssignedObjectTakesOverAndNullDropsIt)
{
    ColorParameters* own = m_clip.get_color_parameters();
    // Made on the heap because the clip becomes its parent once it is assigned.
    auto* other = new ColorParameters(LogColorspace, NoneConversion, 0.f, 0.f, 685.f, 0.f, 1.8f);
    // Assigning another object reparents it to the clip and writes its values straight away, which
    // is why gamma 1.8 and LogColorspace (colorSpace 1) appear without any setter being called.
    m_clip.set_color_parameters(other);
    EXPECT_EQ(m_clip.get_color_parameters(), other);
    EXPECT_EQ(other->parent(), &m_clip);
    EXPECT_EQ(settings().gamma, 1.8f);
    EXPECT_EQ(settings().colorSpace, 1);

    // The clip's first object still exists but no longer writes through to the clip info.
    own->set_gamma(3.0f); // no longer linked
    EXPECT_EQ(settings().gamma, 1.8f);
    other->set_gamma(1.2f);
    EXPECT_EQ(settings().gamma, 1.2f);

    // Null unlinks the current object: the getter returns null and later changes to that object
    // leave the clip info as it was.
    m_clip.set_color_parameters(nullptr);
    EXPECT_EQ(m_clip.get_color_parameters(), nullptr);
    other->set_gamma(0.5f);
    EXPECT_EQ(settings().gamma, 1.2f);
}

TEST_F(ColourLink, ProjectClipsReadTheirColourFromTheClipInfo)
{
    cliptest::ProjectOfSequence made(path("seq"), 1, 2);
    // Writes the core clip info directly, bypassing any colour object, to show that a clip made
    // afterwards builds its colour object from that info.
    made.editClipInfo([](TQ_ClipInfo& info) {
        info.colorSpaceSettings().eightBitConversion = 1;
        info.colorSpaceSettings().gamma = 2.4f;
        info.colorSpaceSettings().colorSpace = 1;
    });
    const Clip again(made.clip().internalClip().get(), made.project->projectManager(), nullptr);
    // The const_cast is needed because get_color_parameters is non-const.
    const ColorParameters* colour = const_cast<Clip&>(again).get_color_parameters();
    // eightBitConversion 1 reads back as _8BitConversion, and colorSpace 1 reads back as
    // LogColorspace.
    EXPECT_EQ(colour->get_conversion(), _8BitConversion);
    EXPECT_EQ(colour->get_gamma(), 2.4f);
    EXPECT_EQ(colour->get_colorspace(), LogColorspace);
}

// Two Clips of one core clip: a setting changed through either reads in
// both, and a change through an object taken before the other's change
// writes only its own setting, never the stale copy of the rest.
TEST_F(ColourLink, ClipsOfOneCoreClipReadAndKeepEachOthersChanges)
{
    const struct
    {
        const char* name;
        std::function<void(ColorParameters&)> set;
        std::function<bool(const ColorParameters&)> holds;
    } settings[] = {
        {"colorspace", [](ColorParameters& c) { c.set_colorspace(PanalogColorspace); },
         [](const ColorParameters& c) { return c.get_colorspace() == PanalogColorspace; }},
        {"conversion", [](ColorParameters& c) { c.set_conversion(_8BitConversion); },
         [](const ColorParameters& c) { return c.get_conversion() == _8BitConversion; }},
        {"offset", [](ColorParameters& c) { c.set_offset(0.25f); },
         [](const ColorParameters& c) { return c.get_offset() == 0.25f; }},
        {"softclip", [](ColorParameters& c) { c.set_softclip(0.5f); },
         [](const ColorParameters& c) { return c.get_softclip() == 0.5f; }},
        {"log reference white", [](ColorParameters& c) { c.set_log_reference_white(700.f); },
         [](const ColorParameters& c) { return c.get_log_reference_white() == 700.f; }},
        {"log reference black", [](ColorParameters& c) { c.set_log_reference_black(95.f); },
         [](const ColorParameters& c) { return c.get_log_reference_black() == 95.f; }},
        {"gamma", [](ColorParameters& c) { c.set_gamma(2.2f); },
         [](const ColorParameters& c) { return c.get_gamma() == 2.2f; }},
    };
    // Each setting is paired with the one after it, so every setting is tested once as the first
    // change and once as the stale write.
    const std::size_t count = std::size(settings);
    for (std::size_t index = 0; index < count; ++index) {
        const auto& changed = settings[index];
        // The modulo wraps the last setting, gamma, round to pair it with colorspace.
        const auto& next = settings[(index + 1) % count];
        // A fresh project for each pair means changes from earlier pairs cannot make a check pass.
        cliptest::ProjectOfSequence made(path(QStringLiteral("seq%1").arg(index)), 1, 2);
        Clip& table = made.clip();
        // A second wrapper over the same core clip, with its own colour object.
        Clip other(made.clip().internalClip().get(), made.project->projectManager(), nullptr);
        // Taken before the other wrapper's change, so this object still holds the old value of
        // that setting.
        ColorParameters* held = table.get_color_parameters();

        changed.set(*other.get_color_parameters());
        next.set(*held); // its copy of the setting just changed is older
        EXPECT_EQ(table.get_color_parameters(), held) << "the clip keeps its object";
        // Made after both changes, this clip can only see them through the core clip info.
        Clip third(made.clip().internalClip().get(), made.project->projectManager(), nullptr);
        for (Clip* clip : {&table, &other, &third}) {
            const ColorParameters& read = *clip->get_color_parameters();
            EXPECT_TRUE(changed.holds(read)) << changed.name << " after " << next.name;
            EXPECT_TRUE(next.holds(read)) << next.name;
        }
    }
}

// ---- new projects and project clips -------------------------------------------------------------

TEST_F(DetachedClip, NewProjectTakesTheClipsNameColourAndFrames)
{
    // The detached clip's gamma and frame rate are changed before the project is made from it, to
    // see which settings carry over.
    Clip detached(footage::writeSequence(m_dir.path(), QStringLiteral("f"), 1, 6), QStringLiteral("Hero plate"), true,
                  0, 0, 0, nullptr);
    detached.get_color_parameters()->set_gamma(2.2f);
    detached.set_frame_rate(30.0f);

    // Building a project from the clip makes a new clip owned by the project. The detached clip is
    // not moved into it.
    const Project project(&detached);
    const QHash<QString, Clip*> clips = project.get_clips();
    ASSERT_EQ(clips.keys(), QStringList{QStringLiteral("Hero plate")});
    Clip* clip = clips.value(QStringLiteral("Hero plate"));
    EXPECT_EQ(clip->parent(), &project);
    EXPECT_EQ(clip->internalClip()->name(), QStringLiteral("Hero plate"));
    // The rate is the footage's 24, not the 30 set on the detached clip, while the gamma of 2.2
    // does carry over, as the colour checks below show.
    EXPECT_FLOAT_EQ(clip->get_frame_rate(), 24.0f);
    EXPECT_EQ(clip->get_frame_size(), qMakePair(40u, 30u));
    EXPECT_TRUE(*clip->get_color_parameters() == *detached.get_color_parameters());
    EXPECT_EQ(clip->internalClip()->clipInfo().colorSpaceSettings().gamma, 2.2f);

    const VUVI_ProjectManager& core = *project.projectManager();
    // The project spans the six footage frames, starts its frame numbers at 1, has only view 0,
    // and uses the new clip as its default trackable clip.
    EXPECT_EQ(core.projectProperties().length(), 6u);
    EXPECT_FLOAT_EQ(core.projectProperties().frameRate(), 24.0f);
    EXPECT_EQ(core.projectProperties().firstFrameOffset(), 1);
    EXPECT_EQ(core.projectProperties().views()->viewList(), std::vector<Prm::View>{Prm::View(0)});
    EXPECT_EQ(core.frameManager().defaultTrackableClip(), clip->get_id());
    // The project clip compares unequal to the detached clip it was made from.
    EXPECT_TRUE(*clip != detached);
    // The detached clip stays detached.
    expectFailure<VUVI_AssertionFailed>([&] { detached.PM(); },
                                        QStringLiteral("Detected an attempt to use a detached clip with a project"));
}

TEST_F(DetachedClip, InterlacedProjectsWorkOnFields)
{
    const QString first = footage::writeSequence(m_dir.path(), QStringLiteral("f"), 1, 3);
    const struct
    {
        InterlaceMode mode;
        unsigned int height, length;
        int offset;
    } cases[] = {{NotInterlaced, 30, 3, 1}, {UpperFieldFirst, 15, 6, 2}, {LowerFieldFirst, 15, 6, 2}};
    for (const auto& c : cases) {
        Clip detached(first, QStringLiteral("NewClip"), true, 0, 0, 0, nullptr);
        // A fresh detached clip is made for each mode, so every project starts from the same
        // footage.
        const Project project(&detached, c.mode);
        const Clip* clip = project.get_clips().value(QStringLiteral("NewClip"));
        EXPECT_EQ(clip->get_frame_size(), qMakePair(40u, c.height)) << c.mode;
        EXPECT_EQ(project.projectManager()->projectProperties().length(), c.length) << c.mode;
        EXPECT_EQ(project.projectManager()->projectProperties().firstFrameOffset(), c.offset) << c.mode;
        // The two sides are compared as ints because the wrapper's mode and the core's mode are
        // different enum types.
        EXPECT_EQ(int(project.projectManager()->projectProperties().interlaceMode()), int(c.mode));
        // Every mode, including NotInterlaced, leaves the clip's frame rate mode set to manual.
        EXPECT_EQ(clip->internalClip()->clipInfo().frameRateMode().value(Prm::View()), TQ_CLIP_MODE_MANUAL);
    }
}

TEST(Project, NullClipIsAnInvalidObject)
{
    // The cast picks the constructor overload that takes a clip pointer; a null pointer there is
    // refused with VUVI_BadState.
    expectFailure<VUVI_BadState>([] { Project project(static_cast<Clip*>(nullptr)); }, QStringLiteral("Invalid object"));
}

TEST_F(DetachedClip, ProjectClipsFailOnceTheirCoreClipIsGone)
{
    Clip detached(footage::writeSequence(m_dir.path(), QStringLiteral("f"), 1, 2), QStringLiteral("NewClip"), true, 0,
                  0, 0, nullptr);
    auto project = std::make_unique<Project>(&detached);
    Clip* member = project->get_clips().value(QStringLiteral("NewClip"));
    // A second wrapper over the member's core clip. It outlives the project and compares equal to
    // the member while the project exists.
    Clip outlives(member->internalClip().get(), project->projectManager(), nullptr);
    EXPECT_TRUE(outlives == *member);

    // Over an empty guarded pointer: made with empty handles.
    Clip empty(Bsc::detail::QPointerEx<TQ::IClip, QPointer>(), project->projectManager(), nullptr);
    EXPECT_NE(empty.get_color_parameters(), nullptr);
    EXPECT_NE(empty.get_progress_watcher(), nullptr);

    // The weak pointer does not keep the manager alive, so after the reset it shows that neither
    // wrapper held it either.
    boost::weak_ptr<VUVI_ProjectManager> core = project->projectManager();
    project.reset();
    EXPECT_TRUE(core.expired());
    // Both wrappers must now report an invalid object for reads and for comparison, rather than
    // touch a core clip that is gone.
    for (Clip* clip : {&outlives, &empty}) {
        expectFailure<VUVI_BadState>([&] { clip->get_name(); }, QStringLiteral("Invalid object"));
        expectFailure<VUVI_BadState>([&] { clip->get_frame_size(); }, QStringLiteral("Invalid object"));
        // The result is cast to void because only the throw is being tested.
        expectFailure<VUVI_BadState>([&] { (void)(*clip == detached); }, QStringLiteral("Invalid object"));
    }
    // A colour change reaches the gone clip and says so.
    expectFailure<VUVI_BadState>([&] { outlives.get_color_parameters()->set_gamma(2.0f); },
                                 QStringLiteral("Invalid object"));
}

} // namespace
