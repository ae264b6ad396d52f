/*
 * Maps one frame of a clip to the file, movie frame, field and view names it is read from, and
 * builds the translated messages that name such a frame when reading it fails or runs out of
 * memory.
 */
#include "ClipFrames.h"

#include "Rirediro/Clips/VUVI_BaseClip.h"
#include "Rirediro/Clips/VUVI_Clip.h"

#include <Prm/Views.h>
#include <TQ/ClipInfo.h>

#include <QCoreApplication>

namespace Rirediro {

ClipFrameSource clipFrameSource(const VUVI_Clip& clip, const Prm::View& view, unsigned int f, const Prm::Views* views)
{
    const TQ_ClipInfo& info = clip.clipInfo();
    const TQ_INTERLACE_MODE mode = clip.baseClip().baseInfo().interlaceMode();
    // A render's output holds one rendered frame per file, so its files are never split into
    // fields.
    const bool fields = TQ::holdsFields(mode) && !info.isRenderOutput();
    // With fields, two clip frames share a file: f = 5 gives index minIndex + 2.
    const unsigned int index = info.minIndex(view) + (fields ? f / 2 : f);
    const Prm::View clipView = info.remapViewIfRequired(view, TQ_ClipInfo::ProjectToClipView);

    ClipFrameSource source;
    if (views)
        source.view = views->viewNames(clipView);
    // An index width above 0 marks a sequence with one file per index; otherwise the index is a
    // frame inside the clip's first file.
    if (info.indexWidth().value(clipView) > 0) {
        source.file = info.fileNameForIndex(view, index);
    } else {
        source.file = info.firstFileName(view);
        source.frameInFile = int(index);
    }
    if (fields) {
        // The upper field is the even rows, counted from the top.
        const bool upperField = (f % 2 == 0) == TQ::isUpperFieldFirst(mode);
        source.field = upperField ? ClipFrameSource::EvenRows : ClipFrameSource::OddRows;
    }
    return source;
}

QString frameOfClip(unsigned int frame, const QString& clipName, const QString& file)
{
    const QString named = QCoreApplication::translate("ClipFrames", "frame %1 of clip '%2'").arg(frame).arg(clipName);
    return file.isEmpty() ? named : QStringLiteral("%1 ('%2')").arg(named, file);
}

QString cannotReadFrame(unsigned int frame, const QString& clipName, const QString& file, const QString& reason)
{
    const QString text =
        QCoreApplication::translate("ClipFrames", "Cannot read %1").arg(frameOfClip(frame, clipName, file));
    return reason.isEmpty() ? text : QStringLiteral("%1: %2").arg(text, reason);
}

QString noMemoryToReadFrame(unsigned int frame, const QString& clipName, const QString& file)
{
    return QCoreApplication::translate("ClipFrames", "No memory left to read %1")
        .arg(frameOfClip(frame, clipName, file));
}

} // namespace Rirediro
