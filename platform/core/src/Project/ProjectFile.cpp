/*
 * Reads a project file whole and hands its parsed ProjectRecord to callers. IProjectHandle parses
 * once, on the first call to record(), through ProjectDocument::read on the bytes readContents
 * gives, and returns the kept record on every later call. PathNameHandle gives those bytes from a
 * path, refusing a missing path, a folder, or a failed open or read with VUVI_BadFile.
 * ProjectHeaderReader turns the record into the per-clip lists of a header.
 */
#include "Rirediro/Project/ProjectFile.h"

#include "ProjectDocument.h"

#include "Rirediro/ErrorHandling/VUVI_CoreErrors.h"

#include <Bsc/FileWrite.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>

namespace Rirediro {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("ProjectFile", text);
}

} // namespace

IProjectHandle::IProjectHandle(const Callbacks& callbacks) : m_callbacks(callbacks)
{
}

IProjectHandle::~IProjectHandle() = default;

const ProjectRecord& IProjectHandle::record()
{
    // The record is built at most once per handle; when read throws, m_record stays empty, so a
    // later call reads and parses the file again.
    if (!m_record)
        m_record = std::make_shared<const ProjectRecord>(ProjectDocument::read(readContents(), sourceName()));
    return *m_record;
}

PathNameHandle::PathNameHandle(const QString& path, const Callbacks& callbacks)
    : IProjectHandle(callbacks), m_path(path)
{
}

PathNameHandle::~PathNameHandle() = default;

QByteArray PathNameHandle::readContents() const
{
    const QFileInfo info(m_path);
    if (!info.exists())
        throwException<VUVI_BadFile>(tr("Project file '%1' does not exist").arg(m_path));
    if (info.isDir())
        throwException<VUVI_BadFile>(tr("'%1' is a folder, not a project file").arg(m_path));
    QFile file(m_path);
    if (!file.open(QIODevice::ReadOnly))
        throwException<VUVI_BadFile>(tr("Cannot read project file '%1': %2").arg(m_path, file.errorString()));
    const QByteArray contents = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throwException<VUVI_BadFile>(tr("Cannot read project file '%1': %2").arg(m_path, file.errorString()));
    // A save of it killed midway left its temporary beside it: it goes.
    Bsc::reclaimLeftTemporaries(m_path);
    return contents;
}

void ProjectHeaderReader::readProjectHeader(IProjectHandle& handle, ProjectHeaderData& header)
{
    const ProjectRecord& record = handle.record();
    header = ProjectHeaderData();
    // Room for every clip at once: a clip's information cannot be moved, and
    // each regrowth would copy all the clips so far.
    header.baseInfos.reserve(record.clips.size());
    header.clipIDs.reserve(record.clips.size());
    header.clipInfos.reserve(record.clips.size());
    for (const ClipRecord& clip : record.clips) {
        // The three lists stay parallel: index i of each belongs to the i-th clip in project
        // order.
        header.baseInfos.push_back(record.baseClip(clip.baseClipID)->info);
        header.clipIDs.push_back(clip.id);
        header.clipInfos.push_back(clip.info);
    }
}

} // namespace Rirediro
