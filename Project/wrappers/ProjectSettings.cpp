/*
 * Exposes the core project's settings (notes, ranges, frame rate, output folder, length, views,
 * hero view) and saving, each accessor going through core() to the project manager or its
 * ProjectProperties. Setters check their input through detector() before storing anything, so a
 * refused value leaves the project as it was. Views are kept as name and abbreviation pairs whose
 * colours are matched to the project's view ids by position. Saving checks write permission first
 * and remembers the new path only once the save has returned.
 */
#include "Project.h"

#include "ProjectInternals.h"
#include "ProgressWatcher.h"

#include <Bsc/Folders.h>
#include <Prm/Frame.h>
#include <Prm/Views.h>
#include <Product/Settings.h>
#include <Rirediro/FileSystem/FileSystem.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>

#include <QDir>
#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <set>

#include <unistd.h>

using ProjectWrapper::detector;
using ProjectWrapper::source;

QString Project::get_notes() const
{
    return core().projectProperties().getProjectNotes();
}

void Project::set_notes(const QString& notes)
{
    core().projectProperties().setProjectNotes(notes);
}

QString Project::get_project_file() const
{
    return m_projectFile;
}

QPair<unsigned int, unsigned int> Project::get_in_out_range() const
{
    const VUVI_ProjectManager& project = core();
    return qMakePair(project.playbackInPoint(false), project.playbackOutPoint(false));
}

void Project::set_in_out_range(const QPair<unsigned int, unsigned int>& range)
{
    VUVI_ProjectManager& project = core();
    ProjectProperties& properties = project.projectProperties();
    const unsigned int inPoint = range.first;
    const unsigned int outPoint = range.second;
    const unsigned int projectLength = properties.length();
    // Both checks run before either point is stored, so a refused range changes nothing: with a
    // length of 100, (100, 120) fails the first check and (50, 40) fails the second.
    detector().checkRange(inPoint < projectLength, source(), __LINE__, QStringLiteral("inPoint < projectLength"),
                          tr("In-point '%1' must not be greater than project length '%2'.")
                              .arg(inPoint)
                              .arg(projectLength));
    detector().checkRange(inPoint <= outPoint, source(), __LINE__, QStringLiteral("inPoint <= outPoint"),
                          tr("In-point '%1' must not be greater than out-point '%2'.").arg(inPoint).arg(outPoint));
    // Each point is stored and the project marked changed in turn; the out-point is not compared
    // with the project length.
    properties.setPlaybackInPoint(inPoint);
    project.vSetProjectHasChanged(true);
    properties.setPlaybackOutPoint(outPoint);
    project.vSetProjectHasChanged(true);
}

float Project::get_frame_rate() const
{
    return core().projectProperties().frameRate();
}

void Project::set_frame_rate(float rate)
{
    core().projectProperties().setFrameRate(rate);
}

InterlaceMode Project::get_interlace_mode() const
{
    return static_cast<InterlaceMode>(core().projectProperties().interlaceMode());
}

QString Project::get_output_dir() const
{
    return QDir::toNativeSeparators(core().projectProperties().absoluteOutputDir());
}

void Project::set_output_dir(const QString& path, bool validate)
{
    // Renders resolve a relative folder each time; one that cannot be
    // resolved now is refused before it is set.
    if (!path.isEmpty())
        Rirediro::FileSystem::absolutePath(path);
    VUVI_ProjectManager& project = core();
    // The raw folder and any earlier refusal are captured before the new path is set, so a refused
    // path can be undone and the earlier refusal applied again.
    const QString previous = project.projectProperties().rawOutputDir();
    const QString previousRefusal = project.projectProperties().outputDirRefusal();
    // The path is set before it is checked; with validate false the refusal stays empty and the
    // new path is kept.
    project.vSetOutputDirectory(path);
    const QString refusal = validate ? Bsc::unwritableFolderReason(path) : QString();
    if (!refusal.isEmpty()) {
        project.vSetOutputDirectory(previous);
        if (!previousRefusal.isEmpty())
            project.projectProperties().refuseOutputDir(previousRefusal);
        // Always reports the failure, after the previous folder has been put back.
        detector().check(false, source(), __LINE__, QStringLiteral("false"),
                         tr("Could not set output directory to '%1': %2").arg(path, refusal));
    }
}

int Project::get_first_frame_offset() const
{
    return core().projectProperties().firstFrameOffset();
}

void Project::set_first_frame_offset(int offset)
{
    core().projectProperties().setFirstFrameOffset(offset);
}

unsigned int Project::get_length() const
{
    return core().projectProperties().length();
}

void Project::set_length(unsigned int length)
{
    ProjectProperties& properties = core().projectProperties();
    // Zero is refused, as is anything above Prm::Frame::MAX, so the length ranges from 1 to that
    // maximum.
    detector().checkRange(0 < length && length <= Prm::Frame::MAX.value(), source(), __LINE__,
                          QStringLiteral("0 < length && length <= Prm::Frame::MAX.value()"),
                          tr("length '%1' out of range (must be between 1 and '%2')")
                              .arg(length)
                              .arg(Prm::Frame::MAX.value()));
    properties.setLength(length);
}

View Project::get_default_hero_view() const
{
    return View(core().projectProperties().heroView());
}

void Project::set_default_hero_view(const View& view)
{
    ProjectProperties& properties = core().projectProperties();
    const std::vector<Prm::View> projViews = properties.views()->viewList();
    // The hero view must be one of the project's current views, compared as Prm::View values.
    detector().check(std::find(projViews.begin(), projViews.end(), view.getView()) != projViews.end(), source(),
                     __LINE__, QStringLiteral("Bsc::contains( projViews, view.getView() )"),
                     tr("No such view: '%1'.").arg(view.__repr__()));
    properties.setHeroView(view.getView());
}

unsigned int Project::get_playback_in_point() const
{
    return core().playbackInPoint(false);
}

void Project::set_playback_in_point(unsigned int in_point)
{
    VUVI_ProjectManager& project = core();
    project.projectProperties().setPlaybackInPoint(in_point);
    project.vSetProjectHasChanged(true);
}

unsigned int Project::get_playback_out_point() const
{
    return core().playbackOutPoint(false);
}

void Project::set_playback_out_point(unsigned int out_point)
{
    VUVI_ProjectManager& project = core();
    project.projectProperties().setPlaybackOutPoint(out_point);
    project.vSetProjectHasChanged(true);
}

// ---- views ----------------------------------------------------------------------

QVector<ViewInfo> Project::get_views() const
{
    const ProjectProperties& properties = core().projectProperties();
    const Prm::Views& views = *properties.views();
    QVector<ViewInfo> infos;
    for (const Prm::View& view : views.viewList()) {
        const QStringList names = views.viewNames(view);
        // The first name is the view's name and the second its abbreviation; QStringList::value
        // yields an empty string when a view has fewer names.
        infos.append(ViewInfo(names.value(0), names.value(1), properties.colourForView(view)));
    }
    return infos;
}

void Project::set_views(QVector<ViewInfo> views)
{
    ProjectProperties& properties = core().projectProperties();
    QList<QStringList> names;
    std::set<QString> namesSet;
    std::set<QString> abbrsSet;
    for (const ViewInfo& view : views) {
        names.append(QStringList{view.get_name(), view.get_abbr()});
        namesSet.insert(view.get_name());
        abbrsSet.insert(view.get_abbr());
    }
    // A set drops duplicates, so its size falls below the list's when a name repeats: names
    // "left", "right", "left" give 2 against 3 and are refused before anything is stored.
    detector().check(namesSet.size() == std::size_t(names.size()), source(), __LINE__,
                     QStringLiteral("namesSet.size() == size_t( names.size() )"), tr("View names must be unique."));
    detector().check(abbrsSet.size() == std::size_t(names.size()), source(), __LINE__,
                     QStringLiteral("abbrsSet.size() == size_t( names.size() )"),
                     tr("View abbreviations must be unique."));
    properties.setViewNames(names);
    // An empty list still clears the names but skips colours and giveFileViews.
    if (views.isEmpty())
        return;
    // Ids are read after renaming, and colours go to them by position; the minimum keeps the index
    // within both lists.
    const std::vector<Prm::View> ids = properties.views()->viewList();
    for (std::size_t i = 0; i < std::min(ids.size(), std::size_t(views.size())); ++i)
        properties.setColourForView(ids[i], views[int(i)].get_color());
    giveFileViews();
}

void Project::updateDefaultClipExtension()
{
    // The extension comes from the ResultClipFileFormat setting, defaulting to TIF, so the default
    // extension becomes ".TIF".
    const QString format =
        Product::Settings::value(QStringLiteral("ResultClipFileFormat"), QStringLiteral("TIF"), true).toString();
    core().setDefaultFileExtension(QLatin1Char('.') + format);
}

// ---- saving ---------------------------------------------------------------------

void Project::save()
{
    core(); // a project that is gone says so first
    // Without a remembered path there is nothing to save to; save_as must be used first.
    detector().check(!m_projectFile.isEmpty(), source(), __LINE__, QStringLiteral("!m_projectFile.isEmpty()"),
                     tr("Cannot save project file without a path. Please use save_as()."));
    save_as(m_projectFile);
}

void Project::save_as(const QString& file)
{
    VUVI_ProjectManager& project = core();
    // Only a file the process may not write is said to be so: one that
    // another process's save replaced meanwhile is the save's to meet.
    if (access(QFile::encodeName(file).constData(), W_OK) != 0
        && (errno == EACCES || errno == EPERM || errno == EROFS))
        Rirediro::throwException<VUVI_BadFile>(tr("File '%1' is not writable").arg(file));
    // The three false flags are passed to the core save as they stand.
    project.saveProjectToFile(file, false, false, false);
    // Set only after the save returns, so a save that throws keeps the previous path.
    m_projectFile = file;
}

// ---- history and progress ---------------------------------------------------------

UndoGroup Project::undo_group() const
{
    // The undo group takes shared ownership of the project manager through shared_from_this.
    return UndoGroup(core().shared_from_this());
}

ProgressWatcher* Project::get_progress_watcher() const
{
    return m_progressWatcher.data();
}
