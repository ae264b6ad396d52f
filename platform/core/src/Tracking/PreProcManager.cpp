/*
 * Tracks a layer one frame forward or back per call. Each step makes sure the layer has its own
 * track key at the whole frame it starts from. The kernel then follows the layer's shape from the
 * run's reference frame into the next frame, guided by a guess carried on from the previous step's
 * motion. Runs are stored per layer and view in m_runs under m_runsLock. A step continues the
 * stored run only when it picks up exactly where that run ended, with the tracks untouched;
 * otherwise it starts a new run at this frame. Each step ends with a key on the layer and a line
 * in m_journal.
 */
#include "Rirediro/Project/VUVI_PreProcManager.h"

#include "FramePixels.h"

#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/ControlPoint.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Dururev/ImageKit.h>
#include <Dururev/OutOfMemory.h>

#include <QCoreApplication>

#include <array>
#include <cmath>
#include <optional>

namespace {

bool sameMatrix(const Gan_Matrix33& a, const Gan_Matrix33& b)
{
    // Exact comparison of all nine entries with no tolerance, so any edit to a track, however
    // small, breaks the run.
    return a.xx == b.xx && a.xy == b.xy && a.xz == b.xz && a.yx == b.yx && a.yy == b.yy && a.yz == b.yz
           && a.zx == b.zx && a.zy == b.zy && a.zz == b.zz;
}

using Rows = std::array<std::array<double, 3>, 3>;

Rows rowsOf(const Gan_Matrix33& m)
{
    return {{{m.xx, m.xy, m.xz}, {m.yx, m.yy, m.yz}, {m.zx, m.zy, m.zz}}};
}

Rows product(const Rows& a, const Rows& b)
{
    Rows c{};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            c[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
    return c;
}

// The inverse of `m` (by its adjugate); false where it has none.
bool inverted(const Rows& m, Rows& inverse)
{
    const auto cofactor = [&](int i, int j) {
        // The cyclic row and column choice yields the signed cofactor directly. For (0,1) it gives
        // m12*m20 - m10*m22, which is already the negated minor, so no (-1)^(i+j) is needed.
        const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
        return m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
    };
    const double det = m[0][0] * cofactor(0, 0) + m[0][1] * cofactor(0, 1) + m[0][2] * cofactor(0, 2);
    // A non-finite or near-zero determinant is refused rather than divided by.
    if (!std::isfinite(det) || std::abs(det) < 1e-12)
        return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            inverse[j][i] = cofactor(i, j) / det;
    return true;
}

// The track one step on if the motion from `before` to `last` goes on.
Gan_Matrix33 carriedOn(const Gan_Matrix33& before, const Gan_Matrix33& last)
{
    Rows inverse;
    // A previous track with no inverse gives no motion to carry on, so the guess is simply the
    // last track.
    if (!inverted(rowsOf(before), inverse))
        return last;
    // last·before⁻¹ is the last step's motion, and applying it once more to last extrapolates. For
    // pure translations, x 0 then 5 gives x 10.
    const Rows next = product(product(rowsOf(last), inverse), rowsOf(last));
    for (const auto& row : next)
        for (const double value : row)
            if (!std::isfinite(value))
                return last;
    return Gan_Matrix33{next[0][0], next[0][1], next[0][2], next[1][0], next[1][1], next[1][2],
                        next[2][0], next[2][1], next[2][2]};
}

} // namespace

void VUVI_PreProcManager::trackToNextFrame(VUVI_Layer& layer, const Prm::Context& context, const LC::RenderOptions&)
{
    trackStep(layer, context, +1);
}

void VUVI_PreProcManager::trackToPreviousFrame(VUVI_Layer& layer, const Prm::Context& context,
                                               const LC::RenderOptions&)
{
    trackStep(layer, context, -1);
}

void VUVI_PreProcManager::trackStep(VUVI_Layer& layer, const Prm::Context& context, int direction)
{
    // Rounds to the nearest whole frame, so time 4.6 steps from 5 to 6 forward or from 5 to 4
    // back.
    const int from = int(std::lround(context.time.toDouble()));
    const Prm::Context fromContext(Prm::Time::fromDouble(from), context.view, context.mode);
    const Prm::Context toContext(Prm::Time::fromDouble(from + direction), context.view, context.mode);

    // The tracker works on the layer's own track, whatever it follows.
    if (!layer.hasTrackKey(fromContext))
        layer.setTrackKey(fromContext, layer.ownTrack(fromContext));
    const Gan_Matrix33 trackFrom = layer.ownTrack(fromContext);

    // The run this step continues, or a new one from here.
    TrackRun run{direction, from, trackFrom, from, trackFrom, false, trackFrom, true};
    {
        const std::lock_guard<std::mutex> hold(m_runsLock);
        // Keyed by layer ID and view ID, so each view of a layer keeps a run of its own.
        const auto found = m_runs.find({layer.layerID(), context.view.id()});
        if (found != m_runs.end()) {
            const TrackRun& last = found->second;
            const Prm::Context referenceContext(Prm::Time::fromDouble(last.referenceFrame), context.view,
                                                context.mode);
            // Continues only in the same direction, from the frame the run reached, with the track
            // left as the run set it. The reference key must also still exist unchanged; otherwise
            // the run started above at this frame stands.
            if (last.direction == direction && last.lastFrame == from && sameMatrix(last.lastTrack, trackFrom)
                && layer.hasTrackKey(referenceContext)
                && sameMatrix(layer.ownTrack(referenceContext), last.trackAtReference))
                run = last;
        }
    }
    // The frame the run started at, whose image and shape the kernel matches against; for a new
    // run this is `from`.
    const Prm::Context referenceContext(Prm::Time::fromDouble(run.referenceFrame), context.view, context.mode);

    // Memory that runs out in the kernel names the step; a frame's read
    // names the frame.
    VUVI_FrameManager& frames = m_project.frameManager();
    // The first step of a run has no motion behind it, so the guess is the current track.
    const Gan_Matrix33 guess = run.hasStepBefore ? carriedOn(run.trackBefore, trackFrom) : trackFrom;
    const ImageKit::Kernels::TrackStep step = Dururev::sayingWhatRanOut(
        [&] {
            const Rirediro::FramePixels fromImage(frames, layer.clipID(), fromContext);
            const Rirediro::FramePixels toImage(frames, layer.clipID(), toContext);
            std::optional<Rirediro::FramePixels> referenceImage;
            // The reference frame is read only when it differs from `from`; otherwise the from
            // image serves as the reference too.
            if (run.referenceFrame != from)
                referenceImage.emplace(frames, layer.clipID(), referenceContext);
            return Dururev::kernels().trackShape(referenceImage ? *referenceImage : fromImage, run.trackAtReference,
                                                 fromImage, toImage, Rirediro::shapeOf(layer, referenceContext),
                                                 trackFrom, guess);
        },
        [&] {
            return QCoreApplication::translate("VUVI_PreProcManager", "No memory left to track '%1' to %2")
                .arg(layer.name(), frames.frameName(layer.clipID(), toContext));
        });
    // The key as the layer keeps it (normalised); a step that gives no
    // homography of the plane holds the track where it was, as lost.
    const bool kept = layer.setTrackKey(toContext, step.track);
    // When the layer refuses the kernel's track, the key repeats trackFrom.
    if (!kept)
        layer.setTrackKey(toContext, trackFrom);
    // Read back so that the run and the journal hold the key as the layer stored it.
    const Gan_Matrix33 trackTo = layer.ownTrack(toContext);

    run.hasStepBefore = true;
    // The next step extrapolates from this step's motion; referenceFrame and trackAtReference stay
    // as the run began.
    run.trackBefore = trackFrom;
    run.lastFrame = from + direction;
    run.lastTrack = trackTo;
    // Counts as held only when the kernel held the track and the layer kept its key.
    run.held = step.held && kept;
    {
        const std::lock_guard<std::mutex> hold(m_runsLock);
        // Overwrites whatever run this layer and view had, including one this step did not
        // continue.
        m_runs[{layer.layerID(), context.view.id()}] = run;
    }

    // Measured is 1 only when the kernel measured and the key was kept; the translation entries
    // print to two decimals.
    m_journal << QStringLiteral("track %1 %2 -> %3 view %4 measured %5 held %6 translation %7 %8")
                     .arg(layer.name())
                     .arg(from)
                     .arg(from + direction)
                     .arg(context.view.id())
                     .arg(step.measured && kept ? 1 : 0)
                     .arg(run.held ? 1 : 0)
                     .arg(trackTo.xz, 0, 'f', 2)
                     .arg(trackTo.yz, 0, 'f', 2);
}

bool VUVI_PreProcManager::lastStepHeld(unsigned int layerId, int viewId) const
{
    const std::lock_guard<std::mutex> hold(m_runsLock);
    const auto found = m_runs.find({layerId, viewId});
    // A layer and view with no recorded run count as held.
    return found == m_runs.end() || found->second.held;
}
