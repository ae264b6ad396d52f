#pragma once

#include <Prm/View.h>

#include <QString>
#include <QStringList>

class VUVI_Clip;

namespace Prm {
class Views;
}

namespace Rirediro {

// Where one frame of a clip's footage lies.
struct ClipFrameSource
{
    // Which rows of the file's picture make a field.
    enum Field { WholeFrame = -1, EvenRows = 0, OddRows = 1 };

    QString file;
    int frameInFile = 0; // the frame of a movie; 0 for a still
    Field field = WholeFrame;
    // The name and abbreviation of the clip view: a multi-view file is
    // read at its view of that name.
    QStringList view;

    bool operator==(const ClipFrameSource& o) const
    {
        return file == o.file && frameInFile == o.frameInFile && field == o.field && view == o.view;
    }
};

// Frame f of a clip's stream for a project view: the file of index first + f
// of a sequence, or frame first + f of a movie. Interlaced footage holds
// two frames of the clip, its two fields, in each file, the first field in
// time first; a render's output, one rendered frame in each. The clip
// view's names are those `views` (the project's) gives it.
ClipFrameSource clipFrameSource(const VUVI_Clip& clip, const Prm::View& view, unsigned int f,
                                const Prm::Views* views = nullptr);

// How every message and warning about one frame of a clip names it: "frame
// 3 of clip 'plate' ('/shots/plate.1004.png')", the file left out where
// there is none. Frames are the 0-based indices scripts use.
QString frameOfClip(unsigned int frame, const QString& clipName, const QString& file);
// "Cannot read " and the frame as frameOfClip names it, then ": " and the
// reason when there is one: the warning of a frame that reads as nothing,
// and the error of work that needs it.
QString cannotReadFrame(unsigned int frame, const QString& clipName, const QString& file, const QString& reason);
// "No memory left to read " and the frame as frameOfClip names it: the
// MemoryError of a read that ran out of memory, which is no frame of None.
QString noMemoryToReadFrame(unsigned int frame, const QString& clipName, const QString& file);

} // namespace Rirediro
