#include "Bsc/FileWrite.h"

#include "Bsc/FolderTraits.h"
#include "Bsc/Hash.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Bsc {

namespace {

QString tr(const char* text)
{
    return QCoreApplication::translate("FileWrite", text);
}

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// What ReplaceOwn says when the name holds another file than its own.
QString replacedMeanwhile()
{
    return tr("Another program put a file of its own at the name meanwhile");
}

// SIGXFSZ at its default ends the process at a write past the file size
// limit; ignored, the write fails with EFBIG and is reported.
void ignoreFileSizeSignal()
{
    struct sigaction current = {};
    if (sigaction(SIGXFSZ, nullptr, &current) == 0 && !(current.sa_flags & SA_SIGINFO)
        && current.sa_handler == SIG_DFL)
        std::signal(SIGXFSZ, SIG_IGN);
}

QByteArray folderOf(const QByteArray& path)
{
    const int slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

QByteArray nameOf(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

FileIdentity identityOf(const struct stat& status)
{
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(status.st_dev);
    identity.inode = static_cast<unsigned long long>(status.st_ino);
    return identity;
}

// The identity by its contents of the file whose status is `status`, open
// to read as `file` (-1 when it cannot be read: by its size alone; anything
// but a regular file, by its type).
FileIdentity identityByContents(const struct stat& status, int file)
{
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(status.st_dev);
    identity.byContents = true;
    if (!S_ISREG(status.st_mode)) {
        identity.size = -1;
        identity.digest = status.st_mode & S_IFMT;
        return identity;
    }
    identity.size = status.st_size;
    if (file < 0)
        return identity;
    Hash digest;
    long long size = 0;
    char block[1 << 15];
    for (;;) {
        const ssize_t got = pread(file, block, sizeof block, off_t(size));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        digest.addBytes(block, std::size_t(got));
        size += got;
    }
    identity.size = size;
    identity.digest = digest.value();
    return identity;
}

// The identity of the entry `name` of `folder`, whose status (its link not
// followed) is `status`: by its inode where the file system keeps them
// (`keepsNumbers`), else by its contents.
FileIdentity identityOfEntry(int folder, const QByteArray& name, const struct stat& status, bool keepsNumbers)
{
    if (keepsNumbers)
        return identityOf(status);
    if (!S_ISREG(status.st_mode))
        return identityByContents(status, -1);
    if (status.st_size == 0) { // nothing to read: known as a read of it would know it
        FileIdentity empty = identityByContents(status, -1);
        empty.digest = Hash().value();
        return empty;
    }
    const int file = openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    const FileIdentity identity = identityByContents(status, file);
    if (file >= 0)
        ::close(file);
    return identity;
}

// The folder's kind is asked once per folder (FolderTraits keeps it).
FileIdentity identityOfEntry(int folder, const QByteArray& name, const struct stat& status)
{
    return identityOfEntry(folder, name, status, FolderTraits(folder).keepsInodeNumbers());
}

// A name whose file another client of a network file system (sshfs, NFS)
// replaced meanwhile can answer ESTALE: the file the client knew by it is
// gone. Looked up again (the kernel looks afresh on a second call) the name
// is good: a step by name is tried again then, a few times.
template <typename Call>
auto againIfStale(Call call) -> decltype(call())
{
    for (int attempt = 1;; ++attempt) {
        const auto result = call();
        if (result >= 0 || errno != ESTALE || attempt == 10)
            return result;
    }
}

// A descriptor of a folder, for the steps made relative to it: it needs
// no permission to read the folder (a drop box is written so too).
int openFolder(const QByteArray& folder)
{
    return againIfStale([&] { return ::open(folder.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC); });
}

// A temporary's name: hidden, after the target's name, then random
// letters, then `suffix`; no longer than a name may be. The form is told
// here only, for the writes that make such names and the reclaim that
// looks for those a killed process left.
const char TemporaryLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr int RandomLetters = 8;

QByteArray temporaryPrefix(const QByteArray& target, const QByteArray& suffix)
{
    // The longest name a folder holds is 255 bytes.
    const int room = std::max(0, std::min(200, 255 - 10 - int(suffix.size())));
    return '.' + target.left(room) + '.';
}

// A name no file of the folder is likely to have.
QByteArray temporaryName(const QByteArray& target, const QByteArray& suffix)
{
    QByteArray random(RandomLetters, '\0');
    for (char& c : random)
        c = TemporaryLetters[QRandomGenerator::global()->bounded(int(sizeof TemporaryLetters - 1))];
    return temporaryPrefix(target, suffix) + random + suffix;
}

bool isTemporaryName(const QByteArray& entry, const QByteArray& target, const QByteArray& suffix)
{
    const QByteArray prefix = temporaryPrefix(target, suffix);
    if (entry.size() != prefix.size() + RandomLetters + suffix.size() || !entry.startsWith(prefix)
        || !entry.endsWith(suffix))
        return false;
    const QByteArray random = entry.mid(prefix.size(), RandomLetters);
    return std::all_of(random.begin(), random.end(),
                       [](char c) { return c != '\0' && std::strchr(TemporaryLetters, c) != nullptr; });
}

// The suffix of a Named write's temporary: the path's own, which tells its
// writer the format.
QByteArray temporarySuffix(const QString& path)
{
    const QString suffix = QFileInfo(path).suffix();
    return suffix.isEmpty() ? QByteArray() : '.' + QFile::encodeName(suffix);
}

// The folder of a path and the name in it, the folder open: the steps of
// a write that take or leave a name.
struct NameInFolder
{
    explicit NameInFolder(const QString& path)
        : full(QFile::encodeName(path)), name(nameOf(full)), folder(openFolder(folderOf(full)))
    {
        if (folder < 0)
            error = errno;
        else if (name.isEmpty() || name == "." || name == "..")
            error = EISDIR;
    }
    ~NameInFolder()
    {
        if (folder >= 0)
            ::close(folder);
    }
    NameInFolder(const NameInFolder&) = delete;
    NameInFolder& operator=(const NameInFolder&) = delete;

    QByteArray full;
    QByteArray name;
    int folder;
    int error = 0;
};

} // namespace

struct FileWrite::State
{
    QString path;       // as given
    Placement placement;
    QByteArray target;  // the file replaced: the path, or the file its links lead to
    QByteArray folderPath; // the target's folder
    QByteArray name;    // the target's name in it
    int folder = -1;    // the target's folder, every step made relative to it
    FolderTraits features{-1}; // what the folder's file system lacks
    QByteArray temporary; // the name of the temporary in the folder
    int fd = -1;
    bool named = false; // the temporary has its name from the start
    bool contents = false; // the bytes come through write(), and nothing else writes the file
    // Where the file system does not keep inode numbers: the bytes written
    // so far, by which the file is known once placed (never read back).
    bool counting = false;
    Hash digest;
    long long size = 0;
    bool placed = false; // linked straight in the target's place
    bool taken = false;  // the name held a file when the write began
    bool committed = false;
    FileIdentity made;  // the file written
    QString reason;

    ~State()
    {
        if (fd >= 0)
            ::close(fd);
        if (!committed && !temporary.isEmpty() && folder >= 0)
            unlinkat(folder, temporary.constData(), 0);
        if (folder >= 0)
            ::close(folder);
    }

    bool fail(const QString& why)
    {
        if (reason.isEmpty())
            reason = why;
        return false;
    }
    bool failSystem(int error) { return fail(systemReason(error)); }
    bool failed() const { return !reason.isEmpty(); }
    bool keepsNumbers() const { return features.keepsInodeNumbers(); }

    bool openTargetFolder()
    {
        folderPath = folderOf(target);
        name = nameOf(target);
        if (name.isEmpty())
            return failSystem(EISDIR);
        folder = openFolder(folderPath);
        if (folder < 0)
            return failSystem(errno);
        features = FolderTraits(folder);
        return true;
    }

    // The name as the system picked it: a link there is not followed, and
    // the placement decides what may be there.
    bool findOwnName()
    {
        if (!openTargetFolder())
            return false;
        struct stat status = {};
        if (fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT || failSystem(errno);
        if (placement.kind == Placement::Create)
            return failSystem(EEXIST);
        taken = true;
        return (S_ISREG(status.st_mode) && identityOfEntry(folder, name, status, keepsNumbers()) == placement.own)
               || fail(replacedMeanwhile());
    }

    // Follows the path's links to the file it names, which must be a
    // regular file the process may write, or nothing yet.
    bool findTarget(const QString& given)
    {
        if (given.isEmpty())
            return failSystem(ENOENT);
        if (given.contains(QChar(0)))
            return fail(tr("The name holds a NUL character"));
        target = QFile::encodeName(given);
        if (placement.kind != Placement::Replace)
            return findOwnName();
        for (int links = 0; links <= 40; ++links) {
            struct stat status = {};
            if (againIfStale([&] { return lstat(target.constData(), &status); }) != 0)
                return errno == ENOENT ? openTargetFolder() : failSystem(errno);
            if (S_ISREG(status.st_mode)) {
                const int writable = againIfStale([&] { return access(target.constData(), W_OK); });
                // Gone meanwhile (another process's rename): the name is free.
                return (writable == 0 || errno == ENOENT || failSystem(errno)) && openTargetFolder();
            }
            if (S_ISDIR(status.st_mode))
                return failSystem(EISDIR);
            if (!S_ISLNK(status.st_mode))
                return fail(tr("It is not a regular file"));
            char link[PATH_MAX];
            const ssize_t size = againIfStale([&] { return readlink(target.constData(), link, sizeof link); });
            if (size < 0 || size == ssize_t(sizeof link))
                return failSystem(size < 0 ? errno : ENAMETOOLONG);
            const QByteArray to(link, int(size));
            target = to.startsWith('/') ? to : folderOf(target) + '/' + to;
        }
        return failSystem(ELOOP);
    }

    // A file without a name where the file system makes one and /proc can
    // give it a name later; else a hidden file beside the target.
    bool openTemporary(const QByteArray& suffix)
    {
        if (!named && !features.lacks(FolderTraits::UnnamedFiles) && access("/proc/self/fd", X_OK) == 0) {
            fd = openat(folder, ".", O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
            if (fd >= 0) {
                // Linked at a temporary name before it takes the target's
                // place: known by its lock as a live write's meanwhile.
                lockWholeFile(fd);
                return keepMode();
            }
            const int error = errno;
            if (!features.lacksAfter(FolderTraits::UnnamedFiles, error))
                return failSystem(error);
        }
        named = true;
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = temporaryName(name, suffix);
            fd = againIfStale(
                [&] { return openat(folder, temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666); });
            if (fd >= 0) {
                lockWholeFile(fd); // for as long as the write lives
                return keepMode();
            }
            if (errno != EEXIST)
                break;
        }
        const int error = errno;
        temporary.clear();
        return failSystem(error);
    }

    // A replaced file keeps its permissions where the file system keeps
    // any (FAT keeps none, and refuses to be given them).
    bool keepMode()
    {
        if (placement.kind == Placement::Create || features.lacks(FolderTraits::Modes))
            return true;
        struct stat status = {};
        const int follow = placement.kind == Placement::Replace ? 0 : AT_SYMLINK_NOFOLLOW;
        if (againIfStale([&] { return fstatat(folder, name.constData(), &status, follow); }) != 0
            || !S_ISREG(status.st_mode) || fchmod(fd, status.st_mode & 07777) == 0)
            return true;
        const int error = errno;
        return features.lacksAfter(FolderTraits::Modes, error) || failSystem(error);
    }

    // Gives the file without a name a name: the target's own when there is
    // no target yet (nothing is then left to rename, and no temporary to
    // leave behind), else a temporary that the rename moves over the target.
    bool link()
    {
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(fd);
        // A file of its own to replace is there: no need to try its name.
        if (!(placement.kind == Placement::ReplaceOwn && taken)) {
            if (linkat(AT_FDCWD, open.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) == 0) {
                placed = true;
                return true;
            }
            if (errno != EEXIST || placement.kind == Placement::Create)
                return failSystem(errno);
        }
        for (int attempt = 0; attempt < 100; ++attempt) {
            temporary = temporaryName(name, QByteArray());
            if (linkat(AT_FDCWD, open.constData(), folder, temporary.constData(), AT_SYMLINK_FOLLOW) == 0)
                return true;
            if (errno != EEXIST)
                break;
        }
        const int error = errno;
        temporary.clear();
        return failSystem(error);
    }

    // The temporary takes the name, which must be free: as a second link
    // (a link fails where the name is taken, on every file system that has
    // them, NFS included), else by a rename that replaces nothing, else by
    // an empty file made exclusively and then replaced.
    bool placeExclusively()
    {
        if (!features.lacks(FolderTraits::HardLinks)) {
            if (linkat(folder, temporary.constData(), folder, name.constData(), 0) == 0) {
                unlinkat(folder, temporary.constData(), 0);
                temporary.clear();
                return true;
            }
            if (errno == EEXIST)
                return failSystem(EEXIST);
            // Any other refusal: the rename may yet do.
            features.lacksAfter(FolderTraits::HardLinks, errno);
        }
        if (!features.lacks(FolderTraits::ExclusiveRename)) {
            if (renameat2(folder, temporary.constData(), folder, name.constData(), RENAME_NOREPLACE) == 0) {
                temporary.clear();
                return true;
            }
            const int error = errno;
            if (!features.lacksAfter(FolderTraits::ExclusiveRename, error))
                return failSystem(error);
        }
        const int held = openat(folder, name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
        if (held < 0)
            return failSystem(errno);
        struct stat status = {};
        const bool known = fstat(held, &status) == 0;
        ::close(held);
        if (!known)
            return failSystem(errno);
        return replaceOwn(identityOfEntry(folder, name, status, keepsNumbers()));
    }

    // The temporary replaces the file `own` at the name, and nothing else.
    bool replaceOwn(FileIdentity own)
    {
        struct stat status = {};
        if (fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
            return errno == ENOENT ? placeExclusively() : failSystem(errno);
        if (!S_ISREG(status.st_mode) || identityOfEntry(folder, name, status, keepsNumbers()) != own)
            return fail(replacedMeanwhile());
        if (renameat(folder, temporary.constData(), folder, name.constData()) != 0)
            return failSystem(errno);
        temporary.clear();
        return true;
    }

    // The named temporary takes the target's place as the placement says.
    bool place()
    {
        switch (placement.kind) {
        case Placement::Create:
            return placeExclusively();
        case Placement::ReplaceOwn:
            return replaceOwn(placement.own);
        case Placement::Replace:
            break;
        }
        if (againIfStale([&] { return renameat(folder, temporary.constData(), folder, name.constData()); }) != 0)
            return failSystem(errno);
        temporary.clear();
        return true;
    }

    bool close()
    {
        const int closing = fd;
        fd = -1;
        return ::close(closing) == 0 || errno == EINTR || failSystem(errno);
    }
};

FileWrite::FileWrite(const QString& path, Kind kind, Placement placement) : m_state(new State)
{
    ignoreFileSizeSignal();
    m_state->path = path;
    m_state->placement = placement;
    m_state->named = kind == Named;
    m_state->contents = kind == Contents;
    if (m_state->findTarget(path) && m_state->openTemporary(temporarySuffix(path)))
        m_state->counting = m_state->contents && !m_state->keepsNumbers();
}

FileWrite::~FileWrite()
{
    delete m_state;
}

bool FileWrite::isOpen() const
{
    return !m_state->failed() && !m_state->committed;
}

bool FileWrite::write(const char* data, qint64 size)
{
    if (!isOpen())
        return false;
    while (size > 0) {
        const ssize_t written = ::write(m_state->fd, data, std::size_t(std::min<qint64>(size, 1 << 30)));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return m_state->failSystem(written < 0 ? errno : EIO);
        if (m_state->counting) {
            m_state->digest.addBytes(data, std::size_t(written));
            m_state->size += written;
        }
        data += written;
        size -= written;
    }
    return true;
}

QString FileWrite::temporaryPath() const
{
    const State& s = *m_state;
    if (!s.named || s.temporary.isEmpty())
        return QString();
    const QByteArray beside = s.folderPath + '/' + s.temporary;
    if (beside.size() < PATH_MAX)
        return QFile::decodeName(beside);
    // Too long to be spelled out: the same file through the folder's descriptor.
    return QFile::decodeName("/proc/self/fd/" + QByteArray::number(s.folder) + '/' + s.temporary);
}

bool FileWrite::commit()
{
    State& s = *m_state;
    if (!isOpen())
        return false;
    if (fdatasync(s.fd) != 0)
        return s.failSystem(errno);
    struct stat status = {};
    // What the temporary holds now: a writer by name may have put a file of
    // its own there.
    if ((s.named ? fstatat(s.folder, s.temporary.constData(), &status, AT_SYMLINK_NOFOLLOW) : fstat(s.fd, &status))
        != 0)
        return s.failSystem(errno);
    s.made = identityOf(status);
    if (s.counting) {
        s.made.inode = 0;
        s.made.byContents = true;
        s.made.size = s.size;
        s.made.digest = s.digest.value();
    }
    if (!s.named && !s.link())
        return false;
    if (!s.close()) {
        if (s.placed) // nothing was there before
            unlinkat(s.folder, s.name.constData(), 0);
        return false;
    }
    if (!s.placed && !s.place())
        return false;
    s.committed = true;
    return true;
}

bool FileWrite::fail(const QString& reason)
{
    return m_state->fail(reason);
}

QString FileWrite::errorString() const
{
    return tr("Cannot write '%1': %2").arg(m_state->path, m_state->reason);
}

QString FileWrite::reason() const
{
    return m_state->reason;
}

FileIdentity FileWrite::placed() const
{
    const State& s = *m_state;
    if (!s.committed)
        return FileIdentity();
    // Where inode numbers are not kept, the file is known by what it holds:
    // the bytes this write wrote, else (a writer wrote it by its name) what
    // it holds now that it is in place.
    return s.counting || s.keepsNumbers() ? s.made : identityIn(s.folder, s.name);
}

bool writeFile(const QString& path, const QByteArray& contents, QString* error, Placement placement,
               FileIdentity* placed)
{
    FileWrite file(path, FileWrite::Contents, placement);
    if (file.write(contents) && file.commit()) {
        if (placed)
            *placed = file.placed();
        return true;
    }
    if (error)
        *error = file.errorString();
    return false;
}

FileIdentity claimName(const QString& path, Placement placement, QString* reason)
{
    const auto refuse = [&](const QString& why) {
        if (reason)
            *reason = why;
        return FileIdentity();
    };
    NameInFolder at(path);
    if (at.error)
        return refuse(systemReason(at.error));
    struct stat status = {};
    if (placement.kind != Placement::Create) {
        if (fstatat(at.folder, at.name.constData(), &status, AT_SYMLINK_NOFOLLOW) == 0) {
            const FileIdentity there = identityOfEntry(at.folder, at.name, status);
            if (placement.kind == Placement::Replace || (S_ISREG(status.st_mode) && there == placement.own))
                return there;
            return refuse(replacedMeanwhile());
        }
        if (errno != ENOENT)
            return refuse(systemReason(errno));
    }
    const int made = openat(at.folder, at.name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (made < 0)
        return refuse(systemReason(errno));
    const bool known = fstat(made, &status) == 0;
    const int error = errno;
    ::close(made);
    if (!known) {
        unlinkat(at.folder, at.name.constData(), 0);
        return refuse(systemReason(error));
    }
    return identityOfEntry(at.folder, at.name, status);
}

FileIdentity identityAt(const QString& path)
{
    NameInFolder at(path);
    return at.error ? FileIdentity() : identityIn(at.folder, at.name);
}

FileIdentity identityOfOpen(int file)
{
    struct stat status = {};
    if (fstat(file, &status) != 0)
        return FileIdentity();
    return keepsInodeNumbers(file) ? identityOf(status) : identityByContents(status, file);
}

FileIdentity identityOfWritten(int file, const QByteArray& contents, const FolderTraits& traits)
{
    struct stat status = {};
    if (fstat(file, &status) != 0)
        return FileIdentity();
    if (traits.keepsInodeNumbers())
        return identityOf(status);
    FileIdentity identity;
    identity.device = static_cast<unsigned long long>(status.st_dev);
    identity.byContents = true;
    identity.size = contents.size();
    Hash digest;
    digest.addBytes(contents.constData(), std::size_t(contents.size()));
    identity.digest = digest.value();
    return identity;
}

FileIdentity identityIn(int folder, const QByteArray& name)
{
    struct stat status = {};
    if (fstatat(folder, name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return FileIdentity();
    return identityOfEntry(folder, name, status);
}

bool removeOwnFile(const QString& path, FileIdentity own)
{
    NameInFolder at(path);
    if (at.error)
        return at.error == ENOENT;
    struct stat status = {};
    if (fstatat(at.folder, at.name.constData(), &status, AT_SYMLINK_NOFOLLOW) != 0)
        return errno == ENOENT;
    if (identityOfEntry(at.folder, at.name, status) != own)
        return false;
    return unlinkat(at.folder, at.name.constData(), 0) == 0 || errno == ENOENT;
}

bool removeUnlockedFile(int folder, const QByteArray& name)
{
    const int file = openat(folder, name.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat status = {};
    // Still at its name when the lock was looked at: a file another process
    // just put there is not removed.
    const FileIdentity open = identityOfOpen(file);
    const bool stale = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && !lockedByAnother(file)
                       && !open.isNull() && identityIn(folder, name) == open;
    const bool removed = stale && unlinkat(folder, name.constData(), 0) == 0;
    ::close(file);
    return removed;
}

void reclaimLeftTemporaries(const QString& path)
{
    NameInFolder at(path);
    // Where a lock may be held on another machine unseen, a temporary
    // without one may be a live write's.
    if (at.error || !locksSeenByEveryWriter(at.folder))
        return;
    const int listed = openat(at.folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const entries = listed < 0 ? nullptr : fdopendir(listed);
    if (!entries) {
        if (listed >= 0)
            ::close(listed);
        return;
    }
    const QByteArray suffix = temporarySuffix(path);
    std::vector<QByteArray> left;
    while (const dirent* entry = readdir(entries)) {
        const QByteArray name(entry->d_name);
        if (isTemporaryName(name, at.name, QByteArray()) || isTemporaryName(name, at.name, suffix))
            left.push_back(name);
    }
    closedir(entries);
    for (const QByteArray& name : left)
        removeUnlockedFile(at.folder, name);
}

bool lockWholeFile(int file, bool wait)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    for (;;) {
        if (fcntl(file, wait ? F_OFD_SETLKW : F_OFD_SETLK, &whole) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

bool lockedByAnother(int file)
{
    struct flock whole = {};
    whole.l_type = F_WRLCK;
    whole.l_whence = SEEK_SET;
    return fcntl(file, F_OFD_GETLK, &whole) != 0 || whole.l_type != F_UNLCK;
}

} // namespace Bsc
