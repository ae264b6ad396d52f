/*
 * Builds, restores and saves the project held by VUVI_ProjectManager, with the parts of its
 * parameter and frame managers that these use. createFromHandle copies a parsed ProjectRecord into
 * a new project in a fixed order: properties and views, clips in project order, footage sizes,
 * camera parameters, the default trackable clip, then every layer and only after all of them their
 * constraints. saveProjectToFile goes the other way, through recordOf and write, into a file that
 * replaces the old one only once complete. VUVI_FrameManager keeps base clips by id, a flat and a
 * by-id list of their clips, and a numbered change log that callers poll with clipsChangedSince.
 */
#include "ProjectClipMaker.h"
#include "ProjectDocument.h"
#include "OutputReservations.h"

#include "Rirediro/Clips/VUVI_BaseClip.h"
#include "Rirediro/Clips/VUVI_Clip.h"
#include "Rirediro/Commands/CommandManager.h"
#include "Rirediro/ErrorHandling/VUVI_CoreErrors.h"
#include "Rirediro/Project/ProjectFile.h"
#include "Rirediro/Project/ProjectProperties.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ParameterManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_PostProcManager.h"
#include "Rirediro/Project/VUVI_PreProcManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"
#include "Rirediro/Project/VUVI_ToolManager.h"

#include <Bsc/FileState.h>
#include <Bsc/FileWrite.h>
#include <Bsc/Logger.h>
#include <Bsc/Warnings.h>
#include <Dururev/FootageDescription.h>
#include <Prm/Views.h>
#include <TQ/BaseClipInfo.h>
#include <TQ/CameraParameterSet.h>
#include <TQ/ClipInfo.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <set>

namespace {

// Writes the call at debug level with a "call " prefix; the entry points below use it to trace
// what the project was asked to do.
void record(const QString& call)
{
    Bsc::Logger::writeToLog(QStringLiteral("call ") + call, Bsc::Logger::Debug);
}

QString flag(bool value)
{
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

// Copies the set's parameter pointers into the vector type that ProjectDocument::readLines takes.
std::vector<Prm::ParameterWithoutType*> parametersOf(const Prm::ParameterSet& set)
{
    return std::vector<Prm::ParameterWithoutType*>(set.parameters().begin(), set.parameters().end());
}

// Set by setFreeHook and read by free, which deletes directly while it is null; atomic, so setting
// it and reading it from different threads is no data race.
std::atomic<VUVI_ProjectManager::FreeHook> s_freeHook{nullptr};

// Footage that is not where the project says (moved, renamed, on a drive
// not mounted) makes every frame of its clip None: said once, as the project
// opens, with the folder looked in and the way out. A file that is there
// but cannot be read is left to its frames' own warnings.
void warnOfMissingFootage(const VUVI_Clip& clip, const QString& file)
{
    // When read succeeds nothing is said; otherwise found.error is passed to strerror for the
    // reason shown in the warning.
    Bsc::FileState found;
    if (found.read(file.toUtf8().toStdString()))
        return;
    const QFileInfo named(file);
    Bsc::Warnings::warn(QCoreApplication::translate("ProjectFile", "The footage of clip '%1' is missing: no '%2' in "
                                                                   "'%3' (%4). Its frames read as None until "
                                                                   "Clip.relink points the clip at where the "
                                                                   "footage is now")
                            .arg(clip.name(), named.fileName(), named.path(),
                                 QString::fromLocal8Bit(std::strerror(found.error))));
}

// A project keeps the frame size its clips had when it was saved; their
// footage may have another since (replaced, or read otherwise then). Each
// base clip takes the size of its own footage's frames, saying so: the
// first file of its own view's stream (not the stream a project view is
// assigned, which may be of another size) of its first clip that is not a
// render's output, when that file is there (a header read). Whether one did.
bool takeFootageSizes(const VUVI_FrameManager& frames)
{
    bool taken = false;
    std::set<unsigned int> checked;
    for (VUVI_Clip* clip : frames.clips()) {
        const TQ_ClipInfo& clipInfo = clip->clipInfo();
        // Render outputs are passed over without marking their base clip, so a later clip of the
        // same base clip that is not an output can still size it; insert's second is false for a
        // base clip already handled.
        if (clipInfo.isRenderOutput() || !checked.insert(clip->baseClipID()).second)
            continue;
        const QString file = clipInfo.firstFileName(clipInfo.ownView(), TQ_ClipInfo::NoMapping);
        // The first file's header alone: on a file server, a listing of
        // every clip's folder would cost more than the project file.
        Dururev::FootageDescription footage;
        try {
            // False is taken as missing footage: the warning is given and the stored size kept.
            if (!Dururev::footageFrameSize(file, footage.width, footage.height)) {
                warnOfMissingFootage(*clip, file);
                continue;
            }
        } catch (const std::exception&) {
            continue; // a reader written in Python that failed: its frames tell
        }
        TQ_BaseClipInfo info = clip->baseClip().baseInfo();
        // A clip of fields has half its frames' rows.
        const unsigned int height = info.interlaceMode() == TQ_NOT_INTERLACED ? footage.height : footage.height / 2;
        if (info.frameWidth() == footage.width && info.frameHeight() == height)
            continue;
        Bsc::Warnings::warn(QCoreApplication::translate("ProjectFile", "Clip '%1' had a frame size of %2 x %3, its "
                                                                       "footage '%4' has %5 x %6: the clip takes "
                                                                       "its footage's size")
                                .arg(clip->name())
                                .arg(info.frameWidth())
                                .arg(info.frameHeight())
                                .arg(file)
                                .arg(footage.width)
                                .arg(height));
        info.setFrameWidth(footage.width);
        info.setFrameHeight(height);
        // The whole info is written back, so only its width and height differ from what the base
        // clip had.
        clip->baseClip().setBaseClipInfoInternal(info);
        taken = true;
    }
    return taken;
}

} // namespace

// ---- VUVI_ProjectManager -------------------------------------------------------

VUVI_ProjectManager::VUVI_ProjectManager(TQ::Callbacks* callbacks)
    : Prm::ParameterSet(QStringLiteral("project"))
    , m_callbacks(callbacks)
    , m_properties(std::make_unique<ProjectProperties>())
    , m_commandManager(boost::make_shared<Rirediro::CommandManager>())
    , m_selectionManager(boost::make_shared<VUVI_SelectionManager>(*this))
    , m_toolManager(std::make_unique<VUVI_ToolManager>(m_selectionManager.get()))
    , m_parameterManager(std::make_unique<VUVI_ParameterManager>(*this))
    , m_preProcManager(std::make_unique<VUVI_PreProcManager>(*this))
    , m_postProcManager(std::make_unique<VUVI_PostProcManager>(*this))
    , m_frameManager(std::make_unique<VUVI_FrameManager>(*this))
{
    connect(m_commandManager.get(), &Rirediro::CommandManager::projectEdited, this,
            [this] { vSetProjectHasChanged(true); });
}

VUVI_ProjectManager::~VUVI_ProjectManager()
{
    // Commands refer to the project's objects: they go before any of them.
    m_commandManager->clear();
}

void VUVI_ProjectManager::setFreeHook(FreeHook hook)
{
    s_freeHook = hook;
}

void VUVI_ProjectManager::free(VUVI_ProjectManager* project)
{
    // A set hook takes the place of delete: it receives the project and no delete is done here.
    if (const FreeHook hook = s_freeHook)
        hook(project);
    else
        delete project;
}

boost::shared_ptr<VUVI_ProjectManager> VUVI_ProjectManager::createWithExistingClip(
    const TQ_BaseClipInfo& baseInfo, const TQ_ClipInfo& clipInfo, const QString& projectFile,
    TQ::Callbacks* callbacks, const Rirediro::ManagerSuite&, bool)
{
    record(QStringLiteral("VUVI_ProjectManager::createWithExistingClip '%1'").arg(projectFile));
    // free as the deleter sends every project made here through the hook, if one is set, when its
    // last pointer goes.
    boost::shared_ptr<VUVI_ProjectManager> project(new VUVI_ProjectManager(callbacks), &free);
    VUVI_FrameManager& frames = project->frameManager();
    VUVI_Clip* clip = frames.createClip(frames.clipMaker(), baseInfo, clipInfo, QStringLiteral("Clip"), 0);
    if (clip) {
        // A clip length of 0 becomes 1, so the out point length - 1 cannot wrap below zero; a
        // 100-frame clip gives length 100 and out point 99. When createClip refuses a zero frame
        // size, the project keeps its default properties and has no clip.
        const unsigned int length = std::max(1u, clip->clipInfo().length().value(Prm::View()));
        project->projectProperties().setLength(length);
        project->projectProperties().setPlaybackOutPoint(length - 1);
    }
    return project;
}

boost::shared_ptr<VUVI_ProjectManager> VUVI_ProjectManager::createFromHandle(Rirediro::IProjectHandle& handle,
                                                                             const TQ_BaseClipInfo& baseInfo,
                                                                             const TQ_ClipInfo& clipInfo,
                                                                             const MigratingClip&, bool initialise)
{
    record(QStringLiteral("VUVI_ProjectManager::createFromHandle '%1' %2").arg(handle.sourceName(), flag(initialise)));
    // record() parses on first use and throws VUVI_BadFile on a bad file, before any project
    // object is made.
    const Rirediro::ProjectRecord& stored = handle.record();
    boost::shared_ptr<VUVI_ProjectManager> project(new VUVI_ProjectManager(handle.callbacks().media), &free);

    ProjectProperties& properties = project->projectProperties();
    properties.setProjectNotes(stored.notes);
    properties.setLength(stored.length);
    properties.setFrameRate(stored.frameRate);
    properties.setInterlaceMode(stored.interlaceMode);
    properties.setFirstFrameOffset(stored.firstFrameOffset);
    properties.setOutputDir(stored.outputDir);
    properties.setPlaybackInPoint(stored.playbackInPoint);
    properties.setPlaybackOutPoint(stored.playbackOutPoint);
    std::vector<std::pair<Prm::View, QStringList>> views;
    for (const Rirediro::ViewRecord& view : stored.views) {
        views.emplace_back(view.view, view.names);
        // Colours are kept by view id, so they can be set before the views are assigned together
        // below.
        properties.setColourForView(view.view, view.colour);
    }
    properties.views()->assign(views);
    properties.setHeroView(stored.heroView);

    // The first clip reads the footage as the opener says.
    VUVI_FrameManager& frames = project->frameManager();
    for (std::size_t i = 0; i < stored.clips.size(); ++i) {
        const Rirediro::ClipRecord& clip = stored.clips[i];
        // The first clip takes the infos the opener passed in place of the stored ones.
        // restoreClip keeps the ids from the file and sets a base clip's info only when that base
        // clip is first made, so a later clip of the same base clip passes base info that is not
        // used.
        frames.restoreClip(frames.clipMaker(), clip.baseClipID, clip.id, clip.name,
                           i == 0 ? baseInfo : stored.baseClip(clip.baseClipID)->info, i == 0 ? clipInfo : clip.info);
    }
    // Done once every clip exists, since it walks all of the frame manager's clips; its result
    // decides the changed flag set at the end.
    const bool resized = takeFootageSizes(frames);
    for (const Rirediro::BaseClipRecord& baseClip : stored.baseClips) {
        // A stored base clip id the frame manager lacks gives null and is passed over; readLines
        // returning false is not acted on, leaving whatever it could read.
        if (auto* camera = project->parameterManager().pGetClipParameters<TQ_CameraParameterSet>(baseClip.id))
            Rirediro::ProjectDocument::readLines(baseClip.camera, parametersOf(*camera));
    }
    // An id that names no restored clip is ignored by setDefaultTrackableClip.
    frames.setDefaultTrackableClip(stored.defaultTrackableClip);
    for (const Rirediro::LayerRecord& layer : stored.layers)
        Rirediro::restore(layer, *project->selectionManager(), project);
    // Constraints come after every layer is restored, since a point's master may lie on a layer
    // listed later.
    for (const Rirediro::LayerRecord& layer : stored.layers)
        Rirediro::restoreConstraints(layer, *project);

    properties.setProjectFilePath(handle.filePath());
    // Each restoreClip marked the project changed; this sets the flag back, leaving it set only
    // when a footage size was taken.
    project->vSetProjectHasChanged(resized); // the file states other sizes
    return project;
}

void VUVI_ProjectManager::saveProjectToFile(const QString& file, bool asCopy, bool autosave, bool withMedia)
{
    record(QStringLiteral("VUVI_ProjectManager::saveProjectToFile '%1' %2 %3 %4")
               .arg(file, flag(asCopy), flag(autosave), flag(withMedia)));
    // The whole document is built in memory before the file is touched, so a throw from recordOf
    // or write leaves the file as it was.
    const QByteArray document = Rirediro::ProjectDocument::write(Rirediro::ProjectDocument::recordOf(*this));
    // The new file takes the old one's place only once it is complete.
    Bsc::FileWrite out(file);
    // A failed write or commit throws before the path and changed flag are updated, so the project
    // keeps its old path and still counts as unsaved.
    if (!out.write(document) || !out.commit())
        Rirediro::throwException<VUVI_BadFile>(
            QCoreApplication::translate("ProjectFile", "Cannot save project file '%1': %2").arg(file, out.reason()));
    // What saves of it that were killed midway left beside it goes.
    Bsc::reclaimLeftTemporaries(file);
    m_properties->setProjectFilePath(file);
    vSetProjectHasChanged(false);
}

Prm::Context VUVI_ProjectManager::currentFrame() const
{
    return m_frameManager->currentFrame();
}

unsigned int VUVI_ProjectManager::playbackInPoint(bool clamped) const
{
    const unsigned int frame = m_properties->playbackInPoint();
    // Clamped to the last frame, length - 1: with length 100 a stored in point of 150 reads 99;
    // unclamped, the stored value is returned as it is.
    return clamped ? std::min(frame, m_properties->length() - 1) : frame;
}

unsigned int VUVI_ProjectManager::playbackOutPoint(bool clamped) const
{
    const unsigned int frame = m_properties->playbackOutPoint();
    // Clamped the same way as the in point.
    return clamped ? std::min(frame, m_properties->length() - 1) : frame;
}

void VUVI_ProjectManager::vSetOutputDirectory(const QString& folder)
{
    m_properties->setOutputDir(folder);
}

void VUVI_ProjectManager::vSetProjectHasChanged(bool changed)
{
    m_changed = changed;
}

// ---- VUVI_ParameterManager -----------------------------------------------------

VUVI_ParameterManager::VUVI_ParameterManager(VUVI_ProjectManager& project) : m_project(project)
{
}

VUVI_ParameterManager::~VUVI_ParameterManager() = default;

void VUVI_ParameterManager::vSetClipName(TQ::ClipID id, const QString& name)
{
    // An unknown id does nothing, leaving the changed flag as it was; a rename is noted so that
    // pollers of clipsChangedSince see the clip.
    if (VUVI_Clip* clip = m_project.frameManager().findClip(id)) {
        clip->setName(name);
        m_project.frameManager().noteClipChange(id);
        m_project.vSetProjectHasChanged(true);
    }
}

template <>
TQ_CameraParameterSet* VUVI_ParameterManager::pGetClipParameters<TQ_CameraParameterSet>(unsigned int baseClipID) const
{
    const auto& baseClips = m_project.frameManager().baseClips();
    const auto found = baseClips.find(baseClipID);
    // Null for a base clip id the frame manager does not have.
    return found == baseClips.end() ? nullptr : &found->second->cameraParameters();
}

// ---- VUVI_FrameManager ---------------------------------------------------------

VUVI_FrameManager::VUVI_FrameManager(VUVI_ProjectManager& project)
    : m_project(project), m_clipMaker(std::make_unique<Rirediro::ProjectClipMaker>(project))
{
}

VUVI_FrameManager::~VUVI_FrameManager()
{
    // The names held for output clips made outside a render go with the
    // project; the files written under them stay.
    for (const auto& clipFiles : m_outputFiles)
        if (clipFiles.second->scope() == Rirediro::OutputReservation::Loose)
            clipFiles.second->release();
    // m_clips and m_clipsByID hold plain pointers; they are emptied before m_baseClips releases
    // the base clips.
    m_clips.clear();
    m_clipsByID.clear();
    m_baseClips.clear();
}

VUVI_Clip* VUVI_FrameManager::findClip(TQ::ClipID id) const
{
    // value() gives null for an id with no clip.
    return m_clipsByID.value(id);
}

TQ::IClip* VUVI_FrameManager::clip(TQ::ClipID id) const
{
    return findClip(id);
}

void VUVI_FrameManager::setDefaultTrackableClip(TQ::ClipID id)
{
    if (findClip(id))
        m_defaultTrackableClip = id;
}

std::vector<TQ::ClipID> VUVI_FrameManager::clipsChangedSince(quint64& seen) const
{
    std::vector<TQ::ClipID> changed;
    // Only changes numbered above seen are taken, and each clip appears at most once, at its
    // latest change, because noteClipChange drops its earlier entry. With seen 5 and log 4:A, 6:B,
    // 7:C this returns B and C and sets seen to 7. A deleted clip's entry is removed, so it is not
    // reported.
    for (auto it = m_clipChanges.upper_bound(seen); it != m_clipChanges.end(); ++it)
        changed.push_back(it->second);
    seen = m_clipChangeCount;
    return changed;
}

void VUVI_FrameManager::noteClipChange(TQ::ClipID id)
{
    // m_lastClipChange maps a clip to the number of its entry in m_clipChanges, which is erased
    // before the new, higher number is logged.
    const auto last = m_lastClipChange.find(id);
    if (last != m_lastClipChange.end())
        m_clipChanges.erase(last.value());
    m_clipChanges.emplace(++m_clipChangeCount, id);
    m_lastClipChange.insert(id, m_clipChangeCount);
}

TQ::ClipID VUVI_FrameManager::freeClipID(TQ::ClipID proposed) const
{
    // 0 counts as 1, then the id moves up past every taken one: proposed 3 with clips 3 and 4
    // gives 5.
    TQ::ClipID id = proposed == 0 ? 1 : proposed;
    while (findClip(id))
        ++id;
    return id;
}

VUVI_Clip* VUVI_FrameManager::createClip(const Rirediro::IClipMaker& maker, const TQ_BaseClipInfo& baseInfo,
                                         const TQ_ClipInfo& clipInfo, const QString& name, unsigned int)
{
    // A zero frame width or height gives no clip and null.
    if (baseInfo.frameWidth() == 0 || baseInfo.frameHeight() == 0)
        return nullptr;
    // The new base clip id is one above the highest in use, since the map is ordered: ids 1 and 4
    // give 5, none gives 1. The clip id starts at the same number and moves past taken ids.
    const unsigned int baseClipID = m_baseClips.empty() ? 1 : m_baseClips.rbegin()->first + 1;
    VUVI_Clip* clip = restoreClip(maker, baseClipID, freeClipID(baseClipID), name, baseInfo, clipInfo);
    // The first clip made while there is no default trackable clip becomes it.
    if (clip && m_defaultTrackableClip == 0)
        m_defaultTrackableClip = clip->clipID();
    return clip;
}

VUVI_Clip* VUVI_FrameManager::restoreClip(const Rirediro::IClipMaker& maker, unsigned int baseClipID, TQ::ClipID id,
                                          const QString& name, const TQ_BaseClipInfo& baseInfo,
                                          const TQ_ClipInfo& clipInfo)
{
    // Id 0 and an id already in use are refused with null.
    if (id == 0 || findClip(id))
        return nullptr;
    // operator[] adds an empty pointer for a new id; if makeClip fails, a base clip left with no
    // clips is erased, so no empty entry remains.
    boost::shared_ptr<VUVI_BaseClip>& baseClip = m_baseClips[baseClipID];
    if (!baseClip) {
        baseClip = boost::make_shared<VUVI_BaseClip>(maker, baseClipID, name, &m_project, false);
        baseClip->setBaseClipInfoInternal(baseInfo);
    }
    const boost::shared_ptr<VUVI_Clip> clip = baseClip->makeClip(maker, id, name);
    if (!clip) {
        if (baseClip->clipIDs().empty())
            m_baseClips.erase(baseClipID);
        return nullptr;
    }
    clip->setClipInfoInternal(clipInfo);
    m_clips.append(clip.get());
    m_clipsByID.insert(clip->clipID(), clip.get());
    // Each restored clip is logged as changed and marks the project changed.
    noteClipChange(clip->clipID());
    m_project.vSetProjectHasChanged(true);
    return clip.get();
}

bool VUVI_FrameManager::deleteClip(TQ::ClipID id)
{
    VUVI_Clip* clip = findClip(id);
    // The last clip is never deleted, so clips stay non-empty and front() below always has a clip.
    if (!clip || m_clips.size() == 1)
        return false;
    m_clips.removeOne(clip);
    m_clipsByID.remove(id);
    // The clip's entry leaves the change log with it, so clipsChangedSince never reports a deleted
    // clip.
    m_clipChanges.erase(m_lastClipChange.take(id));
    // A render's names end with the render; others with the clip.
    const auto files = m_outputFiles.find(id);
    if (files != m_outputFiles.end()) {
        if (files->second->scope() == Rirediro::OutputReservation::Loose)
            files->second->release();
        m_outputFiles.erase(files);
    }
    const unsigned int baseClipID = clip->baseClipID();
    boost::shared_ptr<VUVI_BaseClip> baseClip = m_baseClips[baseClipID];
    baseClip->removeClip(id); // the clip is gone from here on
    if (baseClip->clipIDs().empty())
        m_baseClips.erase(baseClipID);
    if (m_defaultTrackableClip == id)
        m_defaultTrackableClip = m_clips.front()->clipID();
    m_project.vSetProjectHasChanged(true);
    return true;
}

const TQ_ClipInfo* VUVI_FrameManager::clipInfo(TQ::ClipID id, int) const
{
    const VUVI_Clip* clip = findClip(id);
    return clip ? &clip->clipInfo() : nullptr;
}

const TQ_BaseClipInfo* VUVI_FrameManager::baseInfo(unsigned int baseClipID) const
{
    const auto found = m_baseClips.find(baseClipID);
    return found == m_baseClips.end() ? nullptr : &found->second->baseInfo();
}

void VUVI_FrameManager::setCurrentFrame(const Prm::Context& frame)
{
    record(QStringLiteral("VUVI_FrameManager::setCurrentFrame %1 %2 %3")
               .arg(frame.time.toDouble())
               .arg(frame.view.id())
               .arg(frame.mode));
    // A non-finite time, such as NaN or infinity, is ignored and the current frame stays; the call
    // is logged either way.
    if (std::isfinite(frame.time.toDouble()))
        m_currentFrame = frame;
}

void VUVI_FrameManager::vClearOutMemoryExceptForFrame(const Prm::Context& frame, int flags)
{
    // Logs the call and has no other effect; the cache calls below do the same.
    record(QStringLiteral("VUVI_FrameManager::vClearOutMemoryExceptForFrame %1 %2 %3")
               .arg(frame.time.toDouble())
               .arg(frame.view.id())
               .arg(flags));
}

void VUVI_FrameManager::vSetCacheStrategyRecycle(bool recycle)
{
    record(QStringLiteral("VUVI_FrameManager::vSetCacheStrategyRecycle %1").arg(recycle));
}

void VUVI_FrameManager::vSetCacheStrategy(int strategy, bool keepCurrent)
{
    record(QStringLiteral("VUVI_FrameManager::vSetCacheStrategy %1 %2").arg(strategy).arg(keepCurrent));
}

void VUVI_FrameManager::vBackupBuffers()
{
    record(QStringLiteral("VUVI_FrameManager::vBackupBuffers"));
}

void VUVI_FrameManager::unloadAllUnusedTempBuffers()
{
    record(QStringLiteral("VUVI_FrameManager::unloadAllUnusedTempBuffers"));
}

bool VUVI_FrameManager::bIsLastFrame(const Prm::Frame& frame) const
{
    // The last frame is length - 1: frame 99 for length 100.
    return frame == Prm::Frame::fromUInt(m_project.projectProperties().length() - 1);
}

bool VUVI_FrameManager::bIsFirstFrame(const Prm::Frame& frame) const
{
    return frame == Prm::Frame::fromUInt(0);
}
