// Projects made from a detached clip, projects that wrap a core project, and
// the clip table.

#include "ProjectTestSupport.h"

#include "Project/wrappers/ColorParameters.h"
#include "Project/wrappers/PyHandle.h"
#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"

#include <Prm/ParameterChange.h>
#include <Prm/Frame.h>
#include <Rirediro/Clips/IClipServant.h>
#include <Rirediro/Clips/VUVI_BaseClip.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_ParameterManager.h>
#include <TQ/CameraParameterSet.h>

#include <QDir>
#include <QPointer>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <functional>
#include <optional>

using namespace projecttest;

namespace {

// Checks how a Project built from a detached clip sequence starts out, how its name-keyed clip
// table follows clips added, renamed and deleted in the core frame manager, and how a Project that
// only wraps an existing core project behaves when that core is freed. Fixtures write image
// sequences into a temporary directory through ProjectOfSequence and footage::writeSequence, and
// SettingOverrides lets a test change settings before a project is made. Lifetime tests pair
// Runtime::InUse and Runtime::CoreLock with QPointer and boost::weak_ptr to see when the wrapper
// and the core go away. Failures on a dead or absent core are checked through expectFailure,
// expecting VUVI_BadState with the message "Invalid object".
class NewProject : public ::testing::Test
{
protected:
    // Holds the written sequences; QTemporaryDir removes the directory when the fixture is
    // destroyed.
    QTemporaryDir m_dir;
    // Settings set through this apply to projects made afterwards in the same test, which
    // RendersInTheFormatOfTheSettings relies on.
    SettingOverrides m_settings;
};

TEST_F(NewProject, StartsAsAProjectOfItsClip)
{
    // This sequence yields a length of 5 and an in/out range of 0 to 4, so the range counts from
    // zero and includes its last frame.
    ProjectOfSequence made(m_dir.path(), 1, 5);
    const Project& project = *made.project;
    EXPECT_EQ(project.get_frame_rate(), 24.0f);
    EXPECT_EQ(project.get_project_file(), QString());
    EXPECT_EQ(project.get_length(), 5u);
    EXPECT_EQ(project.get_in_out_range(), qMakePair(0u, 4u));
    EXPECT_EQ(project.get_default_hero_view().get_id(), 0u);
    ASSERT_EQ(project.get_views().size(), 1);
    // Pointer identity: the default trackable clip is the very wrapper the sequence's project
    // holds, not just a clip with the same id.
    EXPECT_EQ(project.get_default_trackable_clip(), &made.clip());
}

TEST_F(NewProject, TakesTheOutputFolderOfTheSettings)
{
    const QString folder = QDir(m_dir.path()).filePath(QStringLiteral("renders"));
    m_settings.set(QStringLiteral("OutputFolder"), folder);
    ProjectOfSequence made(m_dir.path(), 1, 2);
    // The project hands the folder back in native separators, while the settings lookup below
    // returns it exactly as set.
    EXPECT_EQ(made.project->get_output_dir(), QDir::toNativeSeparators(folder));
    EXPECT_EQ(Product::Settings::outputFolder(Product::Settings::ProjectOutput, 5), folder);
}

TEST_F(NewProject, MeasuresItsCameraInMillimetresAnnouncingOnlyChanges)
{
    ProjectOfSequence made(m_dir.path(), 1, 2);
    VUVI_ProjectManager& core = made.core();
    // The base clip id is the key the parameter manager files clip parameters under.
    const unsigned int baseClipID = made.clip().internalClip()->baseClipID();
    const TQ_CameraParameterSet* camera =
        core.parameterManager().pGetClipParameters<TQ_CameraParameterSet>(baseClipID);
    ASSERT_NE(camera, nullptr);
    // An id with no clip behind it gives a null pointer rather than a failure.
    EXPECT_EQ(core.parameterManager().pGetClipParameters<TQ_CameraParameterSet>(baseClipID + 100), nullptr);

    // Unit values are read per view, so the default view is the one checked.
    const Prm::View view(Prm::View::defaultViewId());
    EXPECT_EQ(camera->filmBackUnits().value(view), unsigned(TQ_CameraParameterSet::Millimetres));
    EXPECT_EQ(camera->focalLengthUnits().value(view), unsigned(TQ_CameraParameterSet::Millimetres));
    // The film back was in inches: one announcement. The focal length was
    // in millimetres already: none.
    QVector<const Prm::ParameterWithoutType*> changed;
    // Only ValueChanged announcements are counted; other kinds of change in the list are passed
    // over.
    for (const Prm::ParameterChange& change : camera->announcedChanges()) {
        if (change.type == Prm::ParameterChange::ValueChanged) {
            changed.append(change.parameter);
            EXPECT_EQ(change.view, view);
        }
    }
    // Vector equality checks count and order, so this requires exactly one announcement, for the
    // film back.
    EXPECT_EQ(changed, (QVector<const Prm::ParameterWithoutType*>{&camera->filmBackUnits()}));
}

TEST_F(NewProject, RendersInTheFormatOfTheSettings)
{
    {
        // The inner scope destroys this project before the setting changes, so the second project
        // is made under the new format alone.
        ProjectOfSequence made(m_dir.path(), 1, 2);
        EXPECT_EQ(made.core().defaultFileExtension(), QStringLiteral(".TIF"));
    }
    m_settings.set(QStringLiteral("ResultClipFileFormat"), QStringLiteral("exr"));
    ProjectOfSequence made(m_dir.path(), 1, 2);
    // The extension keeps the setting's own case, with a leading dot, while the default is upper
    // case.
    EXPECT_EQ(made.core().defaultFileExtension(), QStringLiteral(".exr"));
}

TEST_F(NewProject, KeepsTheDetachedClipsColour)
{
    const QString first = footage::writeSequence(m_dir.path(), QStringLiteral("c"), 1, 2);
    Clip detached(first, QStringLiteral("Graded"), true, 0, 0, 0, nullptr);
    detached.get_color_parameters()->set_gamma(2.2f);
    detached.get_color_parameters()->set_colorspace(LogColorspace);
    // A project made from a detached clip files its copy under the detached clip's name.
    Project project(&detached);
    Clip* clip = project.get_clips().value(QStringLiteral("Graded"));
    ASSERT_NE(clip, nullptr);
    // The colour parameters compare equal by value, and the gamma also reaches the core clip's
    // colour space settings.
    EXPECT_TRUE(*clip->get_color_parameters() == *detached.get_color_parameters());
    EXPECT_EQ(clip->internalClip()->clipInfo().colorSpaceSettings().gamma, 2.2f);
}

// ---- the clip table ------------------------------------------------------------------

// Public, so that a table of cases makes a project of its own for each.
class ClipTable : public ::testing::Test
{
public:
    // googletest declares TestBody pure virtual; overriding it lets the table-driven test
    // construct a fresh ClipTable per case.
    void TestBody() override {}

    // Members initialise in declaration order, so m_dir exists before its path is used; m_made is
    // a three-frame project and m_other a second sequence used as the source for added clips.
    ClipTable() : m_made(m_dir.path(), 1, 3), m_other(footage::writeSequence(m_dir.path(), QStringLiteral("o"), 1, 2))
    {
    }
    Project& project() { return *m_made.project; }
    VUVI_FrameManager& frames() { return m_made.core().frameManager(); }

    QTemporaryDir m_dir;
    ProjectOfSequence m_made;
    QString m_other;
};

TEST_F(ClipTable, AddedClipsTakeTheProjectsRateAndNeverReKey)
{
    // The rate is set before the add, so the added clip takes 30 rather than its source's rate.
    project().set_frame_rate(30.0f);
    Clip source(m_other, QStringLiteral("Source"), true, 0, 0, 0, nullptr);
    Clip* added = project().add_clip(&source, QStringLiteral("Second"));
    ASSERT_NE(added, nullptr);
    EXPECT_EQ(added->get_frame_rate(), 30.0f);
    EXPECT_EQ(added->get_name(), QStringLiteral("Second"));
    EXPECT_EQ(project().get_clips().value(QStringLiteral("Second")), added);
    EXPECT_EQ(project().get_clips().size(), 2);

    // A clip renamed in the core keeps its entry and gets a second one once
    // the table is refreshed.
    m_made.core().parameterManager().vSetClipName(added->get_id(), QStringLiteral("Renamed"));
    // Adding refreshes the table: the old key "Second" stays and "Renamed" joins, so Plate,
    // Second, Renamed and Third make 4 entries.
    Clip* third = project().add_clip(&source, QStringLiteral("Third"));
    const QHash<QString, Clip*> clips = project().get_clips();
    EXPECT_EQ(clips.size(), 4);
    EXPECT_EQ(clips.value(QStringLiteral("Second")), added);
    // Compared by id, since only the id ties the new entry to the renamed clip.
    EXPECT_EQ(clips.value(QStringLiteral("Renamed"))->get_id(), added->get_id());
    EXPECT_EQ(clips.value(QStringLiteral("Third")), third);
}

// The clips by id and the clips made or renamed since a count, against the
// project's list of clips, after every kind of edit and a reload.
TEST_F(ClipTable, LookUpsByIdAgreeWithTheClipsAfterEveryEdit)
{
    // The label is streamed into every failure message; run applies the edits to a fresh fixture.
    struct Case
    {
        const char* edits;
        std::function<void(ClipTable&, Clip&)> run;
    };
    // Returns the core id of the new clip so the cases can delete or rename it.
    const auto add = [](ClipTable& t, Clip& source, const char* name) {
        return t.project().add_clip(&source, QString::fromLatin1(name))->get_id();
    };
    const std::vector<Case> cases = {
        {"clips added", [&](ClipTable& t, Clip& s) { add(t, s, "B"), add(t, s, "C"); }},
        {"a clip deleted", [&](ClipTable& t, Clip& s) { ASSERT_TRUE(t.frames().deleteClip(add(t, s, "B"))); }},
        {"the first clip deleted, then one added",
         [&](ClipTable& t, Clip& s) {
             add(t, s, "B");
             // Deleting the first clip succeeds only because B was added before it; a project's
             // last clip cannot be deleted.
             ASSERT_TRUE(t.frames().deleteClip(t.m_made.clip().get_id()));
             add(t, s, "C");
         }},
        {"a clip renamed",
         [&](ClipTable& t, Clip& s) {
             t.m_made.core().parameterManager().vSetClipName(add(t, s, "B"), QStringLiteral("Renamed"));
         }},
        {"a clip renamed to a taken name, then deleted",
         [&](ClipTable& t, Clip& s) {
             const TQ::ClipID b = add(t, s, "B");
             // The rename gives B the first clip's name, so two core clips share "Plate" until B
             // is deleted.
             t.m_made.core().parameterManager().vSetClipName(b, QStringLiteral("Plate"));
             ASSERT_TRUE(t.frames().deleteClip(b));
         }},
        {"an output clip made",
         [&](ClipTable& t, Clip&) { t.project().new_output_clip(&t.m_made.clip(), QStringLiteral("Out")); }},
    };
    // Each case gets its own ClipTable, so edits never carry over from one case to the next.
    for (const Case& c : cases) {
        ClipTable t;
        Clip source(t.m_other, QStringLiteral("Source"), true, 0, 0, 0, nullptr);
        // The first call moves seen past the changes made while the fixture was built, so the
        // later call reports only the case's edits.
        quint64 seen = 0;
        t.frames().clipsChangedSince(seen);
        c.run(t, source);
        const QList<VUVI_Clip*> clips = t.frames().clips();
        // Ids 0 to 11 reach past every clip a case makes, so findClip must also give null for
        // deleted and never-made ids.
        for (TQ::ClipID id = 0; id < 12; ++id) {
            const auto listed = std::find_if(clips.begin(), clips.end(), [id](VUVI_Clip* clip) { return clip->clipID() == id; });
            EXPECT_EQ(t.frames().findClip(id), listed == clips.end() ? nullptr : *listed) << c.edits << ", id " << id;
        }
        // Each clip changed is reported once, and deleted ones not at all.
        std::vector<TQ::ClipID> changed = t.frames().clipsChangedSince(seen);
        // Every reported id must still resolve and appear exactly once.
        for (const TQ::ClipID id : changed) {
            EXPECT_NE(t.frames().findClip(id), nullptr) << c.edits;
            EXPECT_EQ(std::count(changed.begin(), changed.end(), id), 1) << c.edits;
        }
        // With seen already advanced, asking again reports nothing.
        EXPECT_TRUE(t.frames().clipsChangedSince(seen).empty()) << c.edits;

        // Refreshed, the table has every clip's name, and the default
        // trackable clip is found; so does a project that wraps the core anew.
        t.project().add_clip(&source, QStringLiteral("Last"));
        // A second Project over the same core builds its own table from the core's clips.
        Project wrapper(&t.m_made.core());
        for (Project* project : {&t.project(), &wrapper}) {
            for (VUVI_Clip* clip : t.frames().clips())
                EXPECT_TRUE(project->get_clips().contains(clip->name())) << c.edits << ", " << clip->name().toStdString();
            ASSERT_NE(project->get_default_trackable_clip(), nullptr) << c.edits;
            EXPECT_EQ(project->get_default_trackable_clip()->get_id(), t.frames().defaultTrackableClip()) << c.edits;
        }

        // Saving and reopening checks that lookups by id and the default trackable clip survive a
        // reload.
        const QString file = t.m_dir.filePath(QStringLiteral("clips.plinx"));
        t.project().save_as(file);
        Project reopened(file);
        VUVI_FrameManager& reopenedFrames = reopened.projectManager()->frameManager();
        ASSERT_EQ(reopenedFrames.clips().size(), t.frames().clips().size()) << c.edits;
        for (VUVI_Clip* clip : reopenedFrames.clips())
            EXPECT_EQ(reopenedFrames.findClip(clip->clipID()), clip) << c.edits;
        EXPECT_EQ(reopened.get_default_trackable_clip()->get_id(), reopenedFrames.defaultTrackableClip()) << c.edits;
    }
}

TEST_F(ClipTable, ATakenNameStillGivesTheNewClip)
{
    Clip source(m_other, QStringLiteral("Source"), true, 0, 0, 0, nullptr);
    // "Plate" already names the first clip; the add still returns the new clip, parented to the
    // project.
    Clip* added = project().add_clip(&source, QStringLiteral("Plate"));
    ASSERT_NE(added, nullptr);
    EXPECT_NE(added, &m_made.clip());
    EXPECT_NE(added->get_id(), m_made.clip().get_id());
    EXPECT_EQ(added->parent(), &project());
    EXPECT_EQ(project().get_clips().value(QStringLiteral("Plate")), &m_made.clip()) << "the table never re-keys";
}

TEST_F(ClipTable, ANullClipAddsNothing)
{
    // A null source fails with VUVI_BadState, and neither the core's list nor the table grows past
    // the one clip.
    expectFailure<VUVI_BadState>([&] { project().add_clip(nullptr, QStringLiteral("None")); },
                                 QStringLiteral("Invalid object"));
    EXPECT_EQ(frames().clips().size(), 1);
    EXPECT_EQ(project().get_clips().size(), 1);
}

TEST_F(ClipTable, ClipsDeletedInTheCoreAreSkipped)
{
    Clip source(m_other, QStringLiteral("Source"), true, 0, 0, 0, nullptr);
    Clip* second = project().add_clip(&source, QStringLiteral("Second"));
    const unsigned int firstID = m_made.clip().get_id();
    // Deleting the first clip moves the core's default trackable clip to the second.
    ASSERT_TRUE(frames().deleteClip(firstID));
    EXPECT_EQ(frames().defaultTrackableClip(), second->get_id());

    // The wrapper of the deleted clip stays in the table and reports it ...
    expectFailure<VUVI_BadState>([&] { m_made.clip().get_name(); }, QStringLiteral("Invalid object"));
    // ... but searches pass over it.
    EXPECT_EQ(project().get_default_trackable_clip(), second);
    // Adding after the deletion still refreshes the table, passing over the dead wrapper.
    Clip* third = project().add_clip(&source, QStringLiteral("Third"));
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(third->get_name(), QStringLiteral("Third"));
    // An id already deleted cannot be deleted again.
    EXPECT_FALSE(frames().deleteClip(firstID));
}

TEST_F(ClipTable, AProjectKeepsItsLastClip)
{
    // The sole clip refuses deletion, and the count stays 1.
    EXPECT_FALSE(frames().deleteClip(m_made.clip().get_id()));
    EXPECT_EQ(frames().clips().size(), 1);
}

TEST_F(ClipTable, WrappingTakesTheLaterOfTwoClipsOfOneName)
{
    Clip source(m_other, QStringLiteral("Source"), true, 0, 0, 0, nullptr);
    // Two core clips are now named "Plate"; the original table keeps its first entry.
    Clip* twin = project().add_clip(&source, QStringLiteral("Plate"));
    Project wrapper(&m_made.core());
    // A table built from the core holds one entry per name, here the clip added later.
    EXPECT_EQ(wrapper.get_clips().size(), 1);
    EXPECT_EQ(wrapper.get_clips().value(QStringLiteral("Plate"))->get_id(), twin->get_id());
    // Project equality holds even though the two tables hold different Clip objects for "Plate".
    EXPECT_TRUE(wrapper == project());
    EXPECT_FALSE(wrapper != project());
    // The wrapper makes clip wrappers of its own, parented to itself.
    EXPECT_EQ(wrapper.get_clips().value(QStringLiteral("Plate"))->parent(), &wrapper);
}

TEST(WrappedProject, NeverOwnsItsCoreProject)
{
    QTemporaryDir dir;
    ProjectOfSequence made(dir.path(), 1, 2);
    // A weak pointer watches the core's lifetime without extending it.
    boost::weak_ptr<VUVI_ProjectManager> owned = made.project->projectManager();
    {
        // The scope ends before the checks, so destroying the wrapper must free neither the core
        // nor the original project's clip.
        Project wrapper(&made.core());
        EXPECT_EQ(wrapper.get_notes(), QString());
    }
    EXPECT_FALSE(owned.expired());
    EXPECT_EQ(made.clip().get_name(), QStringLiteral("Plate"));
}

TEST(WrappedProject, OverNothingEveryCallIsAnInvalidObject)
{
    // The cast selects the VUVI_ProjectManager pointer constructor, which a bare nullptr cannot
    // choose on its own.
    Project nothing(static_cast<VUVI_ProjectManager*>(nullptr));
    // These two calls answer without failing; every call in the list below fails instead.
    EXPECT_TRUE(nothing.get_clips().isEmpty());
    EXPECT_NE(nothing.get_progress_watcher(), nullptr);
    for (const std::function<void()>& call : std::vector<std::function<void()>>{
             [&] { nothing.get_notes(); }, [&] { nothing.set_length(3); }, [&] { nothing.get_views(); },
             [&] { nothing.save_as(QStringLiteral("x")); }, [&] { nothing.undo_group(); },
             [&] { nothing.get_default_trackable_clip(); }})
        expectFailure<VUVI_BadState>(call, QStringLiteral("Invalid object"));
}

// The application frees its project when it pleases. A Project over it, its
// Qt child, forgets it then: a call that holds the Project fails cleanly,
// and the Project goes once no call holds it and the thread is out of the
// core.
TEST(WrappedProject, ForgetsTheCoreProjectItsOwnerFrees)
{
    // The same freeing is run once outside and once inside a CoreLock.
    for (const bool inCore : {false, true}) {
        SCOPED_TRACE(inCore ? "freed inside the core" : "freed outside the core");
        QTemporaryDir dir;
        ProjectOfSequence made(dir.path(), 1, 2);
        const boost::weak_ptr<VUVI_ProjectManager> core = made.project->projectManager();
        auto* wrapper = new Project(&made.core());
        // As a Qt child of the core, the wrapper is deleted through the core's teardown; QPointer
        // shows when that happens.
        wrapper->setParent(&made.core());
        const QPointer<Project> watched(wrapper);
        {
            // While InUse holds the wrapper, it outlives its freed core.
            const Runtime::InUse call(wrapper);
            {
                // The optional takes the lock only in the inCore case and releases it at the end
                // of this block.
                std::optional<Runtime::CoreLock> section;
                if (inCore)
                    section.emplace();
                // Drops the only owning reference, so the core expires at once.
                made.project.reset();
                EXPECT_TRUE(core.expired());
                EXPECT_TRUE(watched);
            }
            // With the core gone, the call fails with "Invalid object" rather than reaching the
            // core.
            expectFailure<VUVI_BadState>([&] { wrapper->get_notes(); }, QStringLiteral("Invalid object"));
            EXPECT_TRUE(watched);
        }
        // Once the InUse is gone and no CoreLock is held, the wrapper has been deleted.
        EXPECT_FALSE(watched);
    }
}

// A call on the application's project keeps it alive through the owner
// that the Project's share names. That share keeps nothing alive itself: a
// call that has just locked it, while the owner frees the project, finds no
// owner, and reads nothing freed.
TEST(WrappedProject, ACallsOwnerIsTheCoreProjectsOwnerNeverTheFreedProject)
{
    QTemporaryDir dir;
    ProjectOfSequence made(dir.path(), 1, 2);
    Project wrapper(&made.core());
    // The wrapper's share is weak; owned watches the core through its own control block.
    const boost::weak_ptr<VUVI_ProjectManager> borrowed = wrapper.projectManager();
    const boost::weak_ptr<VUVI_ProjectManager> owned = made.core().weak_from_this();

    // The call owner keeps the core alive past the project's reset.
    boost::shared_ptr<VUVI_ProjectManager> callOwner = wrapper.callOwner();
    EXPECT_EQ(callOwner.get(), &made.core());
    made.project.reset();
    EXPECT_FALSE(owned.expired());

    // Locking the share just before the owner lets go must not keep the core alive.
    const boost::shared_ptr<VUVI_ProjectManager> justLocked = borrowed.lock();
    callOwner.reset();
    EXPECT_TRUE(owned.expired());
    // With the owner gone, the share names no owner.
    EXPECT_EQ(detail::owningReference(borrowed), nullptr);
    expectFailure<VUVI_BadState>([&] { wrapper.get_notes(); }, QStringLiteral("Invalid object"));
}

// Its deletion may run Python (a slot of its destroyed signal) that waits
// for another thread's call: never in the middle of the core's work.
TEST(WrappedProject, FreedInsideTheCoreGoesOnceTheThreadLeavesIt)
{
    QTemporaryDir dir;
    ProjectOfSequence made(dir.path(), 1, 2);
    auto* wrapper = new Project(&made.core());
    wrapper->setParent(&made.core());
    const QPointer<Project> watched(wrapper);
    {
        // Nested locks: leaving the inner one does not delete the wrapper; only leaving the outer
        // one does.
        const Runtime::CoreLock section;
        {
            const Runtime::CoreLock nested;
            made.project.reset();
        }
        EXPECT_TRUE(watched);
    }
    EXPECT_FALSE(watched);
}

TEST(CurrentFrame, AnyTimeIsTakenSafely)
{
    QTemporaryDir dir;
    ProjectOfSequence made(dir.path(), 1, 4);
    VUVI_FrameManager& frames = made.core().frameManager();
    const Rirediro::IClipServant& servant = *made.clip().internalClip()->servant();

    // A time of 2.5 gives the clip frame 2.
    frames.setCurrentFrame(Prm::Context(Prm::Time::fromDouble(2.5), Prm::View(0), 3));
    EXPECT_EQ(servant.currentFrame(), 2u);
    // Before the first frame, clips read no frame at all.
    frames.setCurrentFrame(Prm::Context(Prm::Time::fromDouble(-3.0), Prm::View(0), 3));
    // The core keeps the negative time as set, while the clip reports Frame::NONE.
    EXPECT_EQ(made.core().currentFrame().time.toDouble(), -3.0);
    EXPECT_EQ(servant.currentFrame(), Prm::Frame::NONE.value());
    // A time that is no number changes nothing.
    frames.setCurrentFrame(Prm::Context(Prm::Time::fromDouble(std::nan("")), Prm::View(0), 3));
    // A NaN time is ignored, so the time stays at -3.0.
    EXPECT_EQ(made.core().currentFrame().time.toDouble(), -3.0);
}

TEST(CurrentProject, OutsideTheApplicationThereIsNone)
{
    // Outside the application no current project is set, so the lookup gives null.
    EXPECT_EQ(getCurrentProject(), nullptr);
}

} // namespace
