/*
 * Resolves the folders the program writes into (the working folder, absolute paths and Qt's
 * standard user folders) and creates or checks them. Each resolver returns an empty QString on
 * failure. When given a refusal pointer, it also stores a translated reason there. A name whose
 * bytes do not survive a round trip through the locale's encoding is refused and shown with its
 * undecodable bytes escaped. makeFolders and unwritableFolderReason report errno text instead.
 */
#include "Bsc/Folders.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace Bsc {

namespace {

QString trFolders(const char* text)
{
    return QCoreApplication::translate("Folders", text);
}

bool held(const QByteArray& path)
{
    // True when decoding the bytes in the locale's encoding and encoding them again gives the same
    // bytes, so the QString names the same file.
    return QFile::encodeName(QFile::decodeName(path)) == path;
}

// The path with its UTF-8 as text and each other byte as \xNN.
QString shown(const QByteArray& path)
{
    QString text;
    for (int i = 0; i < path.size();) {
        const uchar lead = uchar(path[i]);
        // The lead byte sets the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three,
        // 11110xxx four, any other 0. A sequence is kept only when it is complete and round-trips
        // through UTF-8; otherwise only its lead byte is escaped. Example: bytes 'a', 0xFF, 'b'
        // give "a\xffb".
        const int length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        const QByteArray piece = path.mid(i, length);
        if (length > 0 && piece.size() == length && QString::fromUtf8(piece).toUtf8() == piece) {
            text += QString::fromUtf8(piece);
            i += length;
        } else {
            text += QStringLiteral("\\x%1").arg(uint(lead), 2, 16, QLatin1Char('0'));
            ++i;
        }
    }
    return text;
}

QString refused(QString* refusal, const QString& why)
{
    if (refusal)
        *refusal = why;
    return QString();
}

// The variables Qt builds a user folder from: the XDG variable of its kind
// when set (documents are listed in the configuration folder), and HOME.
std::vector<const char*> sourcesOf(QStandardPaths::StandardLocation location)
{
    const char* own = nullptr;
    switch (location) {
    case QStandardPaths::ConfigLocation:
    case QStandardPaths::GenericConfigLocation:
    case QStandardPaths::AppConfigLocation:
    case QStandardPaths::DocumentsLocation:
        own = "XDG_CONFIG_HOME";
        break;
    case QStandardPaths::CacheLocation:
    case QStandardPaths::GenericCacheLocation:
        own = "XDG_CACHE_HOME";
        break;
    case QStandardPaths::DataLocation:
    case QStandardPaths::GenericDataLocation:
    case QStandardPaths::AppDataLocation:
        own = "XDG_DATA_HOME";
        break;
    default:
        break;
    }
    // An empty variable counts as unset.
    if (own && qEnvironmentVariableIsEmpty(own))
        own = nullptr;
    if (own && location != QStandardPaths::DocumentsLocation)
        return {own};
    // Documents give XDG_CONFIG_HOME and HOME when the former is set; any other kind with a set
    // variable gives it alone; every remaining case gives HOME only.
    return own ? std::vector<const char*>{own, "HOME"} : std::vector<const char*>{"HOME"};
}

} // namespace

QString workingFolder(QString* refusal)
{
    // getcwd with a null buffer and size 0 allocates the buffer itself, which the unique_ptr frees
    // with std::free.
    const std::unique_ptr<char, void (*)(void*)> folder(::getcwd(nullptr, 0), &std::free);
    if (!folder)
        return refused(refusal, trFolders("The working folder cannot be found: %1")
                                    .arg(QString::fromLocal8Bit(std::strerror(errno))));
    const QByteArray path(folder.get());
    if (!held(path))
        return refused(refusal, trFolders("The working folder '%1' has a name that is not text in the locale's encoding")
                                    .arg(shown(path)));
    return QFile::decodeName(path);
}

QString absolutePath(const QString& path, QString* refusal)
{
    if (QDir::isAbsolutePath(path))
        return path;
    const QString folder = workingFolder(refusal);
    // Only a relative path needs the working folder; a refusal there makes the result empty.
    // cleanPath folds away "." and ".." parts.
    return folder.isEmpty() ? QString() : QDir::cleanPath(folder + QLatin1Char('/') + path);
}

QString userFolder(QStandardPaths::StandardLocation location, QString* refusal)
{
    // Only the variables' bytes are vetted here; the path itself still comes from QStandardPaths.
    for (const char* variable : sourcesOf(location)) {
        const QByteArray value = qgetenv(variable);
        if (!held(value))
            return refused(refusal, trFolders("The folder '%1' of %2 has a name that is not text in the locale's encoding")
                                        .arg(shown(value), QString::fromLatin1(variable)));
    }
    return QStandardPaths::writableLocation(location);
}

bool makeFolders(const QString& path, QString* reason)
{
    const auto fail = [&](int error) {
        if (reason)
            *reason = QString::fromLocal8Bit(std::strerror(error));
        return false;
    };
    const QByteArray full = QFile::encodeName(path);
    if (full.isEmpty())
        return fail(ENOENT);
    // Each folder from the top down: one there is kept, one missing made.
    for (int end = full.indexOf('/', 1); ; end = full.indexOf('/', end + 1)) {
        // For "/a/b" the loop checks "/a", then "/a/b" once end is -1; starting the search at 1
        // skips the root's slash.
        const QByteArray folder = end < 0 ? full : full.left(end);
        struct stat status = {};
        if (stat(folder.constData(), &status) != 0) {
            if (errno != ENOENT)
                return fail(errno);
            // Made meanwhile by another: as good.
            if (mkdir(folder.constData(), 0777) != 0 && (errno != EEXIST || stat(folder.constData(), &status) != 0))
                return fail(errno);
        }
        // After a successful mkdir, status is not refilled, so the zero mode skips this check;
        // anything found that is not a folder fails with ENOTDIR.
        if (status.st_mode != 0 && !S_ISDIR(status.st_mode))
            return fail(ENOTDIR);
        if (end < 0)
            return true;
    }
}

QString unwritableFolderReason(const QString& path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat status = {};
    int error = 0;
    if (name.isEmpty())
        error = ENOENT;
    else if (stat(name.constData(), &status) != 0)
        error = errno;
    else if (!S_ISDIR(status.st_mode))
        error = ENOTDIR;
    else if (access(name.constData(), W_OK) != 0)
        error = errno;
    // Empty when the path names an existing folder that access() reports writable; otherwise the
    // errno text of the first check that failed.
    return error == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

} // namespace Bsc
