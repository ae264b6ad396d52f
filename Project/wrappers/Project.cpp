/*
 * Wraps a core project manager for scripts, either borrowed from the application (the current
 * project) or owned (opened from a project file or built around a detached clip). Clip wrappers
 * are kept by name in m_clips, with m_clipIDs mapping each name to a core id and m_clipNames
 * mapping ids back to names; keepClip() keeps the three in step. updateClipsHash() wraps core
 * clips changed since m_clipChangesSeen. prepareClipInfo() and giveFileViews() shape a clip's
 * information before it joins a project. Calls reach the core through core(), which throws when
 * there is no project.
 */
#include "Project.h"

#include "ProjectInternals.h"
#include "Clip.h"
#include "ColorParameters.h"
#include "ProgressWatcher.h"
#include "PyHandle.h"

#include "Python/Bootstrap.h"
#include "Runtime/InUse.h"

#include <Dururev/Dururev.h>
#include <Dururev/FootageDescription.h>
#include <Prm/Views.h>
#include <Product/Settings.h>
#include <Rirediro/Clips/VUVI_BaseClip.h>
#include <Rirediro/Clips/VUVI_Clip.h>
#include <Rirediro/FileSystem/FileSystem.h>
#include <Rirediro/Project/ManagerSuite.h>
#include <Rirediro/Project/ProjectFile.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_ParameterManager.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <TQ/BaseClipInfo.h>
#include <TQ/CameraParameterSet.h>
#include <TQ/ClipInfo.h>
#include <TQ/FilmType.h>
#include <TQ/Modules.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace {
// The deleter of a Project's share of a core project that another owns (the
// application's): it deletes nothing, and keeps the owner's weak reference,
// taken while the project was surely alive.
struct Borrowed
{
    // A weak reference cannot keep the project alive, but it can be locked to find out whether the
    // project still exists.
    boost::weak_ptr<VUVI_ProjectManager> owner;
    // Does nothing, so dropping the last Project share never frees the application's project.
    void operator()(VUVI_ProjectManager*) const noexcept {}
};
} // namespace

// Copies the clip's information, sets frame rate and film type to manual in the view the default
// view maps to, and uses a one-frame cache with no proxy. A missing film type is filled from the
// size (a custom type with pixel aspect 1.0 if nothing matches). An interlaced mode halves the
// frame height (for example 1080 to 540) and recomputes the length from the file count.
void prepareClipInfo(const VUVI_Clip& clip, TQ_BaseClipInfo& baseInfo, TQ_ClipInfo& clipInfo,
                     InterlaceMode interlace_mode)
{
    baseInfo = clip.baseClip().baseInfo();
    clipInfo = clip.clipInfo();

    const Prm::View view = clipInfo.remapViewIfRequired(Prm::View(Prm::View::defaultViewId()),
                                                        TQ_ClipInfo::ProjectToClipView);
    clipInfo.frameRateMode().setValue(TQ_CLIP_MODE_MANUAL, view);
    clipInfo.filmTypeMode().setValue(TQ_CLIP_MODE_MANUAL, view);
    clipInfo.setCacheFrames(1);
    clipInfo.setProxyLevel(0);

    const QSize size = baseInfo.size();
    const bool interlaced = TQ::isFieldInterlaced(baseInfo.interlaceMode());
    if (!baseInfo.filmType().isValid() || baseInfo.filmType().name().isEmpty()) {
        TQ::FilmType filmType = TQ_FilmTypeFactory::bestMatchForSize(size, interlaced);
        if (!filmType.isValid())
            filmType = TQ_FilmTypeFactory::customTypeForParAndDims(1.0, size, interlaced);
        baseInfo.setFilmType(filmType);
        baseInfo.setFilmBackAspect(filmType.getFilmBackAspectRatio());
        baseInfo.setPixelAspect(filmType.pixelAspectRatio(size, interlaced));
    }

    const auto mode = static_cast<TQ_INTERLACE_MODE>(interlace_mode);
    baseInfo.setInterlaceMode(mode);
    if (mode != TQ_NOT_INTERLACED) {
        baseInfo.setFrameHeight(baseInfo.frameHeight() / 2);
        clipInfo.setLengthFromFileCount(mode);
    }
    baseInfo.setImagePlacement(0.0f, 0.0f, 1.0f);
}

// Returns false, changing nothing, for cleanplates and render outputs, when no wanted view is
// missing, or when the first file's footage has fewer than two views. Otherwise each missing view
// is imported from a copy taken before the loop, so every import reads the unmodified information.
bool giveFileViews(TQ_ClipInfo& clipInfo, const Prm::Views& views)
{
    const std::vector<Prm::View> wanted = views.viewList();
    const auto lacks = [&](const Prm::View& view) { return !clipInfo.hasView(view); };
    if (clipInfo.isCleanplate() || clipInfo.isRenderOutput() || std::none_of(wanted.begin(), wanted.end(), lacks)
        || Dururev::footageViews(clipInfo.firstFileName()).size() < 2)
        return false;
    const TQ_ClipInfo source = clipInfo;
    for (const Prm::View& view : wanted) {
        if (lacks(view))
            clipInfo.importStreams(source, view, TQ_ClipInfo::AllFrames);
    }
    return true;
}

// ---- construction -----------------------------------------------------------------

Project::Project(VUVI_ProjectManager* project)
    : QObject(nullptr), SbkCleaner(this), m_progressWatcher(new ProgressWatcher(true, this))
{
    // With no project the object has no core, and each call through core() throws.
    if (!project)
        return;
    // Never deletes the project; names its owner, for calls to keep it alive.
    m_project = boost::shared_ptr<VUVI_ProjectManager>(project, Borrowed{project->weak_from_this()});
    m_projectFile = project->projectProperties().projectFilePath();
    updateClipsHash();
    updateDefaultClipExtension();
    ProjectWrapper::addBorrower(this, project);
}

Project::Project(const QString& project_file, QObject* parent)
    : QObject(nullptr), SbkCleaner(this), m_progressWatcher(new ProgressWatcher(true, this))
{
    // Opening reads the footage, through Python image readers too.
    const detail::QtParentToGive qtParent(parent);
    Rirediro::PathNameHandle handle(project_file, Rirediro::Callbacks(Dururev::callbacks()));
    Rirediro::ProjectHeaderData header;
    // The header is read before any project is built, so a file without clips fails early with
    // VUVI_BadFile.
    Rirediro::ProjectHeaderReader::readProjectHeader(handle, header);
    // A project needs a clip to be built around.
    if (header.baseInfos.empty() || header.clipIDs.empty() || header.clipInfos.empty())
        Rirediro::throwException<VUVI_BadFile>(tr("Project file '%1' holds no clips").arg(project_file));

    m_project = VUVI_ProjectManager::createFromHandle(handle, header.baseInfos.front(), header.clipInfos.front(),
                                                      VUVI_ProjectManager::MigratingClip(), true);
    // Each listed id must exist in the new project; one that does not makes the whole open fail.
    for (const unsigned int id : header.clipIDs) {
        TQ::IClip* clip = m_project->frameManager().clip(id);
        if (!clip)
            Rirediro::throwException<VUVI_BadFile>(
                tr("Project file '%1' names clip %2, which it does not hold").arg(project_file).arg(id));
        keepClip(clip->name(), id, wrap(clip));
    }
    m_projectFile = project_file;
    updateDefaultClipExtension();
    // The parent is given last, so a constructor that throws never leaves a half-built child under
    // it.
    qtParent.giveTo(*this);
    ProjectWrapper::addOwner(this, m_project.get());
}

// Builds a new project around a copy of the detached clip's information. Project and clip both get
// 24 frames per second, and the clip takes the detached clip's colour settings.
Project::Project(Clip* detached_clip, InterlaceMode interlace_mode, QObject* parent)
    : QObject(nullptr), SbkCleaner(this), m_progressWatcher(new ProgressWatcher(true, this))
{
    const detail::QtParentToGive qtParent(parent);
    if (!detached_clip)
        detail::throwInvalidObject();

    TQ_BaseClipInfo baseInfo;
    TQ_ClipInfo clipInfo;
    prepareClipInfo(*detached_clip->internalClip(), baseInfo, clipInfo, interlace_mode);
    m_project = VUVI_ProjectManager::createWithExistingClip(baseInfo, clipInfo, QString(), Dururev::callbacks(),
                                                            Rirediro::ManagerSuite(), true);
    ProjectProperties& properties = m_project->projectProperties();
    properties.setInterlaceMode(static_cast<TQ_INTERLACE_MODE>(interlace_mode));
    Clip* attached = attachClip(detached_clip);
    set_frame_rate(24.0f);
    QString refusal;
    const QString output = Product::Settings::outputFolder(Product::Settings::ProjectOutput, 5, &refusal);
    // An empty folder together with a refusal text records the refusal; any other result, an empty
    // one included, is set as the output folder.
    if (output.isEmpty() && !refusal.isEmpty())
        properties.refuseOutputDir(refusal);
    else
        properties.setOutputDir(output);
    // Fields are numbered from 2, frames from 1.
    properties.setFirstFrameOffset(baseInfo.interlaceMode() != TQ_NOT_INTERLACED ? 2 : 1);
    if (attached) {
        attached->set_frame_rate(24.0f);
        // Film back and focal length in millimetres; a parameter already
        // set so announces nothing.
        const unsigned int baseClipID = attached->internalClip()->baseClipID();
        // The clip may have no camera parameters, in which case the units stay as they were.
        if (auto* camera = m_project->parameterManager().pGetClipParameters<TQ_CameraParameterSet>(baseClipID)) {
            const Prm::View view(Prm::View::defaultViewId());
            camera->filmBackUnits().setValue(TQ_CameraParameterSet::Millimetres, view);
            camera->focalLengthUnits().setValue(TQ_CameraParameterSet::Millimetres, view);
        }
        ColorParameters* colour = attached->get_color_parameters();
        const ColorParameters* detachedColour = detached_clip->get_color_parameters();
        // A single assignment copies all seven colour settings and announces them once.
        if (colour && detachedColour)
            *colour = *detachedColour;
    }
    updateDefaultClipExtension();
    qtParent.giveTo(*this);
    ProjectWrapper::addOwner(this, m_project.get());
}

Project::~Project()
{
    ProjectWrapper::removeBorrower(this);
    // A Clip that a call uses meanwhile (an export on another thread) goes
    // when that call ends, not under it.
    Runtime::deleteChildrenWhenUnused<Clip>(*this);
}

// Returns null outside the embedded application or when it has no current project. The unique_ptr
// deletes the wrapper if parenting throws; once parented, the manager's object tree owns it.
Project* getCurrentProject()
{
    if (!isEmbedded())
        return nullptr;
    VUVI_ProjectManager* manager = currentProjectManager();
    if (!manager)
        return nullptr;
    auto project = std::make_unique<Project>(manager);
    detail::giveParentOrFail(*project, manager);
    return project.release();
}

void detail::giveParentOrFail(QObject& child, QObject* parent)
{
    // Fails when the parent lives on another thread.
    if (!Runtime::giveParent(child, parent))
        Rirediro::throwException<VUVI_BadState>(
            QCoreApplication::translate("PyHandle", "The parent belongs to another thread"));
}

void detail::QtParentToGive::giveTo(QObject& child) const
{
    // A parent that was given but has since been deleted is an invalid object; no parent at all is
    // passed on as null.
    if (m_given && !m_parent)
        throwInvalidObject();
    giveParentOrFail(child, m_parent.data());
}

// Returns an empty pointer when the project is gone. For a borrowed share it returns the owner's
// reference instead, which is empty once the application has freed the project.
boost::shared_ptr<VUVI_ProjectManager> detail::owningReference(const boost::weak_ptr<VUVI_ProjectManager>& project)
{
    const boost::shared_ptr<VUVI_ProjectManager> reference = project.lock();
    // A borrowed share keeps nothing alive: its owner may free the project
    // this very moment, so the project is never read through it.
    if (const Borrowed* borrowed = reference ? boost::get_deleter<Borrowed>(reference) : nullptr)
        return borrowed->owner.lock();
    return reference;
}

boost::shared_ptr<VUVI_ProjectManager> Project::callOwner() const
{
    return detail::owningReference(m_project);
}

// Every public call that needs the core passes through here.
VUVI_ProjectManager& Project::core() const
{
    if (!m_project)
        detail::throwInvalidObject();
    return *m_project;
}

// ---- clips ----------------------------------------------------------------------

Clip* Project::wrap(TQ::IClip* clip)
{
    // Made on the calling thread, it joins the project's.
    return new Clip(Bsc::detail::QPointerEx<TQ::IClip, QPointer>(clip), m_project, this);
}

// The default trackable clip is renamed before the check, so a missing clip still gets the
// detached clip's name; the result is then null.
Clip* Project::attachClip(Clip* detached_clip)
{
    VUVI_FrameManager& frames = m_project->frameManager();
    const TQ::ClipID id = frames.defaultTrackableClip();
    VUVI_Clip* coreClip = frames.findClip(id);
    m_project->parameterManager().vSetClipName(id, detached_clip->get_name());
    if (!coreClip)
        return nullptr;
    Clip* clip = wrap(coreClip);
    keepClip(clip->get_name(), id, clip);
    return clip;
}

// Works on a copy of each clip's information and writes it back only when views were added.
void Project::giveFileViews()
{
    VUVI_ProjectManager& project = core();
    const Prm::Views& views = *project.projectProperties().views();
    for (VUVI_Clip* clip : project.frameManager().clips()) {
        TQ_ClipInfo info = clip->clipInfo();
        if (::giveFileViews(info, views))
            clip->setClipInfoInternal(info);
    }
}

void Project::updateClipsHash()
{
    // Making a Clip may run Python (the project hears of its new child), which
    // lends the core to other threads: they may add or delete core clips
    // meanwhile. So the clips to wrap are noted by id, each found afresh.
    VUVI_FrameManager& frames = core().frameManager();
    std::vector<TQ::ClipID> missing;
    for (const TQ::ClipID id : frames.clipsChangedSince(m_clipChangesSeen)) {
        const VUVI_Clip* clip = frames.findClip(id);
        // A name that is already wrapped is skipped, even if it now belongs to another id.
        if (clip && !m_clips.contains(clip->name()))
            missing.push_back(id);
    }
    for (const TQ::ClipID id : missing) {
        if (VUVI_Clip* clip = core().frameManager().findClip(id))
            keepClip(clip->name(), id, wrap(clip));
    }
}

// Example: "A" kept as id 3 and then as id 5 loses the pair (3, "A"), then maps "A" to the new
// wrapper and to 5, and adds (5, "A"). One id can hold several names.
void Project::keepClip(const QString& name, TQ::ClipID id, Clip* clip)
{
    const auto replaced = m_clipIDs.constFind(name);
    if (replaced != m_clipIDs.constEnd())
        m_clipNames.remove(replaced.value(), name);
    m_clips.insert(name, clip);
    m_clipIDs.insert(name, id);
    m_clipNames.insert(id, name);
}

// Skips wrappers that are deleted and those whose core clip is gone or now carries another id, so
// stale names are never returned.
QList<Clip*> Project::wrappersOf(unsigned int id) const
{
    QList<Clip*> found;
    const QList<QString> names = m_clipNames.values(id);
    for (auto name = names.crbegin(); name != names.crend(); ++name) {
        Clip* clip = m_clips.value(*name).data();
        if (!clip)
            continue;
        const boost::shared_ptr<VUVI_Clip> coreClip = clip->internalClipIfAlive();
        if (coreClip && coreClip->clipID() == id)
            found.append(clip);
    }
    return found;
}

Clip* Project::add_clip(Clip* detached_clip, const QString& clip_name)
{
    if (!detached_clip)
        detail::throwInvalidObject();
    VUVI_ProjectManager& project = core();
    TQ_BaseClipInfo baseInfo;
    TQ_ClipInfo clipInfo;
    // The clip takes the project's interlace mode and frame rate and gains any file views the
    // project wants. The return of giveFileViews is not needed here.
    prepareClipInfo(*detached_clip->internalClip(), baseInfo, clipInfo,
                    static_cast<InterlaceMode>(project.projectProperties().interlaceMode()));
    baseInfo.setFrameRate(get_frame_rate());
    ::giveFileViews(clipInfo, *project.projectProperties().views());

    VUVI_FrameManager& frames = project.frameManager();
    return clipFor(frames.createClip(frames.clipMaker(), baseInfo, clipInfo, clip_name, 0));
}

// Deleted wrappers appear as null values under their names.
QHash<QString, Clip*> Project::get_clips() const
{
    QHash<QString, Clip*> clips;
    for (auto it = m_clips.constBegin(); it != m_clips.constEnd(); ++it)
        clips.insert(it.key(), it.value().data());
    return clips;
}

Clip* Project::get_default_trackable_clip() const
{
    // Several live names can wrap the same id; the last one found is returned, or null when there
    // is none.
    const QList<Clip*> wrappers = wrappersOf(core().frameManager().defaultTrackableClip());
    return wrappers.isEmpty() ? nullptr : wrappers.last();
}
