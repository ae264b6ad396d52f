#pragma once

#include <QString>
#include <QStringList>

namespace Dururev {

// What one file of footage tells about the footage it belongs to: a movie
// by itself, or a still image and the numbered sequence of its siblings.
struct FootageDescription
{
    bool isMovie = false;
    unsigned int width = 0;
    unsigned int height = 0;
    float frameRate = 24.0f;
    // The pixel aspect the file states; 0 when it states none.
    float pixelAspect = 0.0f;
    // The folder of the files; for a movie the prefix is its file name.
    QString folder;
    QString prefix;
    QString suffix;
    unsigned int firstIndex = 0;
    unsigned int lastIndex = 0;
    // Digits of a file's index; 0 for a movie or an unnumbered still.
    unsigned int indexWidth = 0;

    unsigned int frameCount() const { return lastIndex - firstIndex + 1; }
};

// Describes the footage of a movie or image file; false when the file cannot
// be read as either, with the reason in `refusal` when the file gives one of
// its own (a layout the reader cannot honour, a relative path in a working
// folder that cannot be held as text). A still's rate is the one its
// file records, else 24.
bool describeFootage(const QString& path, FootageDescription& description, QString* refusal = nullptr);

// The size of the frames of the footage whose file (a movie, or one still
// of a sequence) is `path`, from that file's header alone: its folder is
// not listed, nor its siblings looked at. False when the file cannot be
// read as either.
bool footageFrameSize(const QString& path, unsigned int& width, unsigned int& height);

// The views a multi-view image file holds, its default view first; none
// for other files and files that cannot be read.
QStringList footageViews(const QString& path);

} // namespace Dururev
