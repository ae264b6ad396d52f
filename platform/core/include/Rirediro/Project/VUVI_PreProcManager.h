#pragma once

#include <LC/RenderOptions.h>
#include <Prm/Context.h>

#include <Gandalf/Matrix.h>

#include <QStringList>

#include <map>
#include <mutex>
#include <utility>

class VUVI_Layer;
class VUVI_ProjectManager;

// Tracks layers through the clip they track: one frame per call. Each step
// aligns the layer's reference frame (where its run of steps started: the
// frame the shape was drawn or keyed on) inside the layer's shape with the
// frame tracked to, starting from the track at the frame tracked from, so
// that errors do not add up from frame to frame. The result becomes the
// layer's key at the frame tracked to; where no motion is measured the key
// repeats the earlier track. The frame tracked from gets a key when it has
// none, so that it stays the reference.
//
// A run goes on while each step starts where the layer's previous step (in
// the same view and direction) ended, with the track that step left there;
// any other step, or a key changed meanwhile, starts a new run at its frame.
// Within a run, the motion of the last step carried on is where the
// alignment looks first: a steady turn or pan is met where it goes.
class VUVI_PreProcManager
{
public:
    explicit VUVI_PreProcManager(VUVI_ProjectManager& project) : m_project(project) {}
    virtual ~VUVI_PreProcManager() = default;
    VUVI_PreProcManager(const VUVI_PreProcManager&) = delete;
    VUVI_PreProcManager& operator=(const VUVI_PreProcManager&) = delete;

    // Footage that cannot be read throws VUVI_OperationFailed; memory that
    // runs out, a Dururev::OutOfMemory naming the frame read ("No memory
    // left to read frame 4 of clip ...") or the step ("No memory left to
    // track 'patch' to frame 4 of clip ...").
    virtual void trackToNextFrame(VUVI_Layer& layer, const Prm::Context& context, const LC::RenderOptions& options);
    virtual void trackToPreviousFrame(VUVI_Layer& layer, const Prm::Context& context,
                                      const LC::RenderOptions& options);

    // Whether the last step of the layer (by id) in the view (by id) held
    // the region: false where it was lost at the frame tracked to, whose
    // key is then the best guess. True before any step.
    bool lastStepHeld(unsigned int layerId, int viewId) const;

    // The steps made, oldest first: "track <layer name> <from> -> <to> view
    // <view id> measured <0 or 1> held <0 or 1> translation <x> <y>" (x, y of
    // the track at the frame tracked to, two decimals).
    const QStringList& journal() const { return m_journal; }
    void clearJournal() { m_journal.clear(); }

private:
    // Where a layer's run of steps in one view started, and where its last
    // step ended.
    struct TrackRun
    {
        int direction;
        int referenceFrame;
        Gan_Matrix33 trackAtReference;
        int lastFrame;
        Gan_Matrix33 lastTrack;
        // The track one step before the last, where the run has one.
        bool hasStepBefore;
        Gan_Matrix33 trackBefore;
        bool held;
    };

    void trackStep(VUVI_Layer& layer, const Prm::Context& context, int direction);

    VUVI_ProjectManager& m_project;
    QStringList m_journal;
    mutable std::mutex m_runsLock;
    std::map<std::pair<unsigned int, int>, TrackRun> m_runs; // by layer id and view id
};
