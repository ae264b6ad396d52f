#pragma once

#include <QStandardPaths>
#include <QString>

namespace Bsc {

// The working folder and the user's folders as text, only where the text
// names them.
//
// The operating system gives a folder's path as bytes, and Qt holds it as
// the locale decodes them: under a UTF-8 locale, bytes that are not UTF-8
// come out as U+FFFD, and a path built on that text names another folder,
// which would then be made and written. These give a folder only when its
// text encodes back to the bytes it came from; else an empty text, with in
// `refusal` the folder, its bytes that are not text written as \xNN.

// The process's working folder.
QString workingFolder(QString* refusal = nullptr);

// `path` itself when it is absolute, else `path` in the working folder.
QString absolutePath(const QString& path, QString* refusal = nullptr);

// A folder of the user's (QStandardPaths::writableLocation), which Qt builds
// from HOME or from the XDG variable of its kind.
QString userFolder(QStandardPaths::StandardLocation location, QString* refusal = nullptr);

// Makes the folder at `path` and those above it that are missing, as
// mkdir -p does. False, with the system's reason in `reason` ("No space
// left on device"), when one cannot be made or is not a folder.
bool makeFolders(const QString& path, QString* reason = nullptr);

// Why `path` is no folder to write in, in the system's words ("No such file
// or directory", "Not a directory", "Permission denied", "Read-only file
// system"); empty when it is one. A relative path is taken from the working
// folder.
QString unwritableFolderReason(const QString& path);

} // namespace Bsc
