// The tracker follows the pattern inside a layer's shape through real
// footage, forward and backward, and keys the layer's track.
#include "tracking/SquareFootage.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_PreProcManager.h>

#include <cmath>
#include <vector>

namespace {

using namespace squarefootage;

// One footage motion: the square's shift per frame in pixels, plus a name used as the test-name
// suffix.
struct Motion
{
    const char* name;
    int dx;
    int dy;
};

// Each parameter writes its own footage, adds a layer over the clip, and draws a four-point shape
// around the square at frame 0.
class Tracker : public ::testing::TestWithParam<Motion>
{
protected:
    Tracker()
        : made(writeSquareFootage(dir.path(), GetParam().dx, GetParam().dy))
        , layer(made.project->add_layer(&made.clip(), QStringLiteral("Square"), 0, 0))
    {
        // The layer's shape: a little round the square at frame 0.
        layer.add_xspline_contour(0.0f, {shapetest::xAt(Left - 4, Top - 4), shapetest::xAt(Left + Side + 4, Top - 4),
                                         shapetest::xAt(Left + Side + 4, Top + Side + 4),
                                         shapetest::xAt(Left - 4, Top + Side + 4)});
    }

    VUVI_Layer& core() { return *layer.handledObject(); }
    VUVI_PreProcManager& tracker() { return made.core().preProcManager(); }
    // Context at a whole frame in view 0, the form used by every tracker call and track read
    // below.
    static Prm::Context at(int frame) { return Prm::Context(Prm::Time::fromDouble(frame), Prm::View(0), 3); }

    // The track's translation at a frame, and that it is a pure translation.
    void expectTranslation(int frame, double x, double y)
    {
        const Gan_Matrix33 m = core().transformationMatrix(at(frame));
        // The translation is allowed half a pixel of error. The linear part must stay identity
        // within 0.01, so any measured rotation, scale or shear fails.
        EXPECT_NEAR(m.xz, x, 0.5) << "frame " << frame;
        EXPECT_NEAR(m.yz, y, 0.5) << "frame " << frame;
        EXPECT_NEAR(m.xx, 1.0, 0.01);
        EXPECT_NEAR(m.xy, 0.0, 0.01);
        EXPECT_NEAR(m.yx, 0.0, 0.01);
        EXPECT_NEAR(m.yy, 1.0, 0.01);
    }

    // Declared before made and layer: members are built in declaration order, and made needs
    // dir.path() while layer needs made.project.
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made;
    Layer layer;
};

TEST_P(Tracker, FollowsTheSquareForward)
{
    const Motion motion = GetParam();
    // With no track key yet, the track reads as identity even at a frame the tracker has not
    // reached.
    expectTranslation(3, 0, 0); // identity before any key
    // Steps 0→1, 1→2 and so on, each measured against the track keyed by the step before. That
    // gives FrameCount - 1 steps and FrameCount - 1 journal entries.
    for (int frame = 0; frame + 1 < int(FrameCount); ++frame)
        tracker().trackToNextFrame(core(), at(frame), LC::RenderOptions());
    for (int frame = 0; frame < int(FrameCount); ++frame)
        expectTranslation(frame, frame * motion.dx, frame * motion.dy);
    EXPECT_EQ(tracker().journal().size(), int(FrameCount) - 1);
    EXPECT_TRUE(tracker().journal().first().startsWith("track Square 0 -> 1 view 0 measured 1"))
        << tracker().journal().first().toStdString();
}

TEST_P(Tracker, FollowsTheSquareBackwardFromALaterReference)
{
    const Motion motion = GetParam();
    const int reference = int(FrameCount) - 1;
    // The shape was drawn round the square at frame 0: key the reference
    // frame where the square is there, and track back from it alone.
    Gan_Matrix33 atReference = gan_mat33_ident_s();
    atReference.xz = reference * motion.dx;
    atReference.yz = reference * motion.dy;
    core().setTrackKey(at(reference), atReference);
    // The last step runs 2→1, so frame 0 is never tracked to and the check below starts at frame
    // 1.
    for (int frame = reference; frame > 1; --frame)
        tracker().trackToPreviousFrame(core(), at(frame), LC::RenderOptions());
    for (int frame = 1; frame <= reference; ++frame)
        expectTranslation(frame, frame * motion.dx, frame * motion.dy);
    EXPECT_TRUE(tracker().journal().last().startsWith(QStringLiteral("track Square 2 -> 1")));
}

TEST_P(Tracker, AKeySetMidwayBecomesTheNextStepsReference)
{
    // Tracked to frame 3, then the track there moved by hand: steps from
    // frame 3 carry the moved track on, rather than measuring against
    // frame 0 again and undoing the correction.
    const Motion motion = GetParam();
    for (int frame = 0; frame < 3; ++frame)
        tracker().trackToNextFrame(core(), at(frame), LC::RenderOptions());
    Gan_Matrix33 corrected = core().transformationMatrix(at(3));
    // A hand correction of +1.5 in x and -1.0 in y, keyed at frame 3.
    corrected.xz += 1.5;
    corrected.yz -= 1.0;
    core().setTrackKey(at(3), corrected);
    for (int frame = 3; frame + 1 < int(FrameCount); ++frame)
        tracker().trackToNextFrame(core(), at(frame), LC::RenderOptions());
    for (int frame = 3; frame < int(FrameCount); ++frame)
        expectTranslation(frame, frame * motion.dx + 1.5, frame * motion.dy - 1.0);
}

// The third argument names each instance after its motion, for example
// Footage/Tracker.FollowsTheSquareForward/Right.
INSTANTIATE_TEST_SUITE_P(Footage, Tracker,
                         ::testing::Values(Motion{"Still", 0, 0}, Motion{"Right", 4, 0}, Motion{"Diagonal", 3, -2},
                                           Motion{"LeftDown", -5, 3}),
                         [](const ::testing::TestParamInfo<Motion>& info) { return std::string(info.param.name); });

TEST(TrackerKeys, HoldTheLatestEarlierKeyOfTheView)
{
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made(writeSquareFootage(dir.path(), 4, 0));
    Layer layer = made.project->add_layer(&made.clip(), QStringLiteral("Empty"), 0, 0);
    VUVI_Layer& core = *layer.handledObject();
    Gan_Matrix33 shifted = gan_mat33_ident_s();
    shifted.xz = 7.0;
    core.setTrackKey(Prm::Context(Prm::Time::fromDouble(2), Prm::View(0), 3), shifted);
    // Frame 1 is before the only key, so it reads identity. Frame 4 holds the frame-2 key. View 1
    // has no key and reads identity.
    EXPECT_EQ(core.transformationMatrix(Prm::Context(Prm::Time::fromDouble(1), Prm::View(0), 3)).xz, 0.0);
    EXPECT_EQ(core.transformationMatrix(Prm::Context(Prm::Time::fromDouble(4), Prm::View(0), 3)).xz, 7.0);
    EXPECT_EQ(core.transformationMatrix(Prm::Context(Prm::Time::fromDouble(4), Prm::View(1), 3)).xz, 0.0);

    // A layer without contours measures nothing: its track is kept, and
    // nothing was there to lose.
    made.core().preProcManager().trackToNextFrame(core, Prm::Context(Prm::Time::fromDouble(2), Prm::View(0), 3),
                                                  LC::RenderOptions());
    // The layer has no contours, so the step 2→3 measured nothing. It held the previous track
    // instead, so frame 3 still reads 7.
    EXPECT_EQ(core.transformationMatrix(Prm::Context(Prm::Time::fromDouble(3), Prm::View(0), 3)).xz, 7.0);
    EXPECT_TRUE(made.core().preProcManager().journal().last().contains(QStringLiteral("measured 0 held 1")));
    EXPECT_TRUE(made.core().preProcManager().lastStepHeld(core.layerID(), 0));
}

TEST(TrackerKeys, AreKeptNormalisedAndOnlyAsHomographies)
{
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made(writeSquareFootage(dir.path(), 4, 0));
    Layer layer = made.project->add_layer(&made.clip(), QStringLiteral("Keyed"), 0, 0);
    VUVI_Layer& core = *layer.handledObject();
    const Prm::Context frame2(Prm::Time::fromDouble(2), Prm::View(0), 3);
    const Prm::Context frame3(Prm::Time::fromDouble(3), Prm::View(0), 3);
    // A homography at four times its scale, with a perspective row.
    ASSERT_TRUE(core.setTrackKey(frame2, Gan_Matrix33{4.0, 0.5, 50.0, -0.25, 4.0, -12.0, 0.002, 0.001, 4.0}));
    const Gan_Matrix33 kept = core.transformationMatrix(frame3);
    const std::vector<double> entries{kept.xx, kept.xy, kept.xz, kept.yx, kept.yy, kept.yz, kept.zx, kept.zy, kept.zz};
    EXPECT_EQ(entries, (std::vector<double>{1.0, 0.125, 12.5, -0.0625, 1.0, -3.0, 0.0005, 0.00025, 1.0}));
    // One that carries no point is refused, and the frame keeps holding the key before it.
    for (const Gan_Matrix33& refused : {Gan_Matrix33{1, 0, 5, 0, 1, 2, 0.001, 0, 0}, Gan_Matrix33{1, 2, 5, 2, 4, 10, 0, 0, 1},
                                        Gan_Matrix33{1, 0, std::nan(""), 0, 1, 2, 0, 0, 1}}) {
        EXPECT_FALSE(core.setTrackKey(frame3, refused));
        EXPECT_FALSE(core.hasTrackKey(frame3));
        // Every refusal leaves frame 3 holding the normalised frame-2 key, whose x translation is
        // 12.5.
        EXPECT_EQ(core.transformationMatrix(frame3).xz, 12.5);
    }
}

TEST(TrackerKeys, LiveOnInTheProjectFile)
{
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made(writeSquareFootage(dir.path(), 4, 0));
    Layer layer = made.project->add_layer(&made.clip(), QStringLiteral("Keyed"), 0, 0);
    // A quarter turn with a translation and a perspective entry, so that every kind of entry has
    // to survive the save.
    Gan_Matrix33 turned{0.0, -1.0, 12.5, 1.0, 0.0, -3.25, 0.0, 0.001, 1.0};
    layer.handledObject()->setTrackKey(Prm::Context(Prm::Time::fromDouble(3), Prm::View(0), 3), turned);
    const QString file = QDir(dir.path()).filePath(QStringLiteral("tracked.plinx"));
    made.project->save_as(file);

    Project reopened(file);
    const VUVI_Layer& restored = *reopened.get_layers().front().handledObject();
    // Flattens each key's time/view pair and its nine entries into one vector. The two key maps
    // are then compared in order, value by value.
    const auto flat = [](const VUVI_Layer::TrackKeys& keys) {
        std::vector<double> values;
        for (const auto& [at, m] : keys)
            values.insert(values.end(), {double(at.first), double(at.second), m.xx, m.xy, m.xz, m.yx, m.yy, m.yz,
                                         m.zx, m.zy, m.zz});
        return values;
    };
    EXPECT_EQ(flat(restored.trackKeys()), flat(layer.handledObject()->trackKeys()));
    const Gan_Matrix33 read = restored.transformationMatrix(Prm::Context(Prm::Time::fromDouble(4), Prm::View(0), 3));
    // Frame 4 has no key of its own, so it reads the frame-3 key from the reopened file.
    EXPECT_EQ(read.xz, 12.5);
    EXPECT_EQ(read.zy, 0.001);
}

TEST(TrackerKeys, ComeBackWithALayerWhoseRemovalIsUndone)
{
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made(writeSquareFootage(dir.path(), 4, 0));
    Layer layer = made.project->add_layer(&made.clip(), QStringLiteral("Keyed"), 0, 0);
    const unsigned int id = layer.handledObject()->layerID();
    Gan_Matrix33 shifted = gan_mat33_ident_s();
    shifted.xz = 9.0;
    layer.handledObject()->setTrackKey(Prm::Context(Prm::Time::fromDouble(2), Prm::View(0), 3), shifted);
    layer.handledObject()->removeLayer();
    bool undone = false;
    // The undo reports through the flag whether it did anything; the test stops if it did not.
    made.core().commandManager()->vUnDo(undone);
    ASSERT_TRUE(undone);
    // The restored layer is found by its old id, so undo must bring back the same layer identity.
    const boost::shared_ptr<VUVI_Layer> back = made.core().selectionManager()->findLayer(id, false);
    ASSERT_TRUE(back);
    // Frame 5 holds the frame-2 key, which shows the track keys came back with the layer.
    EXPECT_EQ(back->transformationMatrix(Prm::Context(Prm::Time::fromDouble(5), Prm::View(0), 3)).xz, 9.0);
}

} // namespace

TEST(TrackerFrames, AFrameThatClaimsMoreThanItsPixelsIsNeverRead)
{
    QTemporaryDir dir;
    cliptest::ProjectOfFootage made(writeSquareFootage(dir.path(), 4, 0));
    Layer layer = made.project->add_layer(&made.clip(), QStringLiteral("Square"), 0, 0);
    layer.add_xspline_contour(0.0f, {shapetest::xAt(Left, Top), shapetest::xAt(Left + Side, Top),
                                     shapetest::xAt(Left + Side, Top + Side)});
    const Prm::Context first(Prm::Time::fromDouble(0), Prm::View(0), 3);
    // The project's own frame, its description changed behind the image's
    // back (as a write racing a read of it would show it).
    const auto frame =
        made.core().frameManager().spgiGetDerivedImage(made.clip().internalClip()->clipID(), first, false, false);
    ASSERT_TRUE(frame.get());
    // Height, width and stride are each altered in turn and restored after use. Each value makes
    // the description claim more pixels than the image buffer holds.
    for (const auto& [field, value] : {std::pair{&Gan_Image::height, 100000ul}, {&Gan_Image::width, 100000ul},
                                       {&Gan_Image::stride, 1ul}}) {
        const unsigned long kept = frame.get()->*field;
        frame.get()->*field = value;
        // The tracker must reject the frame with VUVI_OperationFailed, naming the clip and the
        // frame's file, before it reads any pixel.
        testsupport::expectFailure<VUVI_OperationFailed>(
            [&] { made.core().preProcManager().trackToNextFrame(*layer.handledObject(), first, LC::RenderOptions()); },
            QStringLiteral("The description of frame 0 of clip 'Plate' ('%1') claims more pixels than it holds")
                .arg(made.firstFile));
        frame.get()->*field = kept;
    }
    // Wider than any frame: refused for its size, before its pixels are looked at.
    const unsigned long kept = frame.get()->width;
    // Width 0x80000000 is 2147483648 pixels, the number the expected message reports.
    frame.get()->width = 0x80000000ul;
    testsupport::expectFailure<VUVI_OperationFailed>(
        [&] { made.core().preProcManager().trackToNextFrame(*layer.handledObject(), first, LC::RenderOptions()); },
        QStringLiteral("The pixels of frame 0 of clip 'Plate' ('%1') cannot be tracked or rendered: the frame is "
                       "2147483648 x %2 pixels, more than a frame holds")
            .arg(made.firstFile)
            .arg(frame.get()->height));
    frame.get()->width = kept;
    // With every field restored, tracking the same frame succeeds. So the failures above came only
    // from the altered fields, and they left the frame usable.
    EXPECT_NO_THROW(
        made.core().preProcManager().trackToNextFrame(*layer.handledObject(), first, LC::RenderOptions()));
}
