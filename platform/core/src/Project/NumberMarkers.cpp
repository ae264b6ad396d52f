#include "NumberMarkers.h"

#include <Bsc/AtFork.h>
#include <Bsc/FolderTraits.h>

#include <QFile>
#include <QRandomGenerator>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rirediro {

namespace {

// What a marker of this system holds: this first line, the machine that
// made it, the process, and a number of its own (no two markers hold the
// same bytes, so that a file system that does not keep inode numbers tells
// them apart by their contents).
constexpr char MarkerHeading[] = "plinx render marker\n";
constexpr qint64 MostMarkerBytes = 512;

// The machine's name and identity as a marker gives them.
const QByteArray& machineLine()
{
    static const QByteArray line = [] {
        char host[256] = {};
        gethostname(host, sizeof host - 1);
        QFile id(QStringLiteral("/etc/machine-id"));
        const QByteArray machine = id.open(QIODevice::ReadOnly) ? id.readLine(64).trimmed() : QByteArray();
        return "machine " + QByteArray(host) + ' ' + machine + '\n';
    }();
    return line;
}

// When the process `pid` of this machine started, in clock ticks since the
// machine did, as /proc/<pid>/stat gives it; empty when it is not there or
// has ended (a zombie holds nothing). A pid given again to another process
// has another start time.
QByteArray processStart(const QByteArray& pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid)));
    if (!stat.open(QIODevice::ReadOnly))
        return QByteArray();
    const QByteArray line = stat.read(1024);
    // The command's name, in parentheses, may hold spaces and parentheses.
    const int named = line.lastIndexOf(')');
    if (named < 0)
        return QByteArray();
    const QList<QByteArray> fields = line.mid(named + 1).simplified().split(' ');
    // The start time is the 22nd field; the state, after the name, the 3rd.
    constexpr int StartAfterName = 22 - 3;
    if (fields.size() <= StartAfterName || fields[0] == "Z" || fields[0] == "X")
        return QByteArray();
    return fields[StartAfterName];
}

// The line of the marker's contents that starts with `key` and a space,
// without them; empty when there is none.
QByteArray markerLine(const QByteArray& contents, const QByteArray& key)
{
    for (const QByteArray& line : contents.split('\n'))
        if (line.startsWith(key + ' '))
            return line.mid(key.size() + 1);
    return QByteArray();
}

QByteArray markerContents()
{
    const QByteArray pid = QByteArray::number(getpid());
    return MarkerHeading + machineLine() + "process " + pid + "\nstarted " + processStart(pid) + "\nnonce "
           + QByteArray::number(QRandomGenerator::global()->generate64(), 16) + '\n';
}

// Whether the marker `contents`, this machine's, names a process that still
// lives: the one it names, started when it says. Its lock may not tell: a
// lock taken through one mount of a folder is not seen through another.
bool namesALiveProcess(const QByteArray& contents)
{
    const QByteArray pid = markerLine(contents, "process");
    const QByteArray started = markerLine(contents, "started");
    bool number = false;
    pid.toUInt(&number);
    return number && !started.isEmpty() && processStart(pid) == started;
}

// Locks the marker being made and writes its contents. A file system
// without locks makes markers that are never reclaimed (a reclaimer
// cannot lock them either).
bool lockAndFill(int file, const QByteArray& contents)
{
    Bsc::lockWholeFile(file, true);
    const ssize_t written = pwrite(file, contents.constData(), std::size_t(contents.size()), 0);
    if (written >= 0 && written != contents.size())
        errno = ENOSPC;
    return written == contents.size();
}

QByteArray contentsOf(int file)
{
    char bytes[MostMarkerBytes + 1];
    const ssize_t got = pread(file, bytes, sizeof bytes, 0);
    return got > 0 ? QByteArray(bytes, int(got)) : QByteArray();
}

// Whether the name `name` of `folder` holds the open file `file`.
bool heldAtName(int folder, const QByteArray& name, int file)
{
    const Bsc::FileIdentity open = Bsc::identityOfOpen(file);
    return !open.isNull() && Bsc::identityIn(folder, name) == open;
}

// Closes `file` keeping errno.
void closeKeepingError(int file)
{
    const int error = errno;
    close(file);
    errno = error;
}

// A marker without a name in `folder`, locked and filled, to be linked at
// its name; -1 with errno set when the file system makes no such files or
// no name can be given to them (no /proc).
int makeWithoutName(int folder)
{
    if (access("/proc/self/fd", X_OK) != 0) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const int file = openat(folder, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
    if (file >= 0 && !lockAndFill(file, markerContents())) {
        closeKeepingError(file);
        return -1;
    }
    return file;
}

// Markers made beforehand without a name: one for each of a few folders
// where this process took names, made when its marker there went. Taking a
// name is then a link, which does not wait, while other renders race for
// names, for the file system to find room for a new file (what costs most
// in a folder where files come and go). Guarded by `mutex`; a forked child
// makes its own.
struct ReadyMarkers
{
    static constexpr std::size_t MostFolders = 8;

    struct Ready
    {
        dev_t device;
        ino_t inode;
        int file;
    };

    std::mutex mutex;
    std::vector<Ready> ready; // the latest made last

    // The one made for `folder`, no longer kept; -1 for none.
    int take(int folder)
    {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            if (ready.empty())
                return -1;
        }
        struct stat status = {};
        if (fstat(folder, &status) != 0)
            return -1;
        const std::lock_guard<std::mutex> lock(mutex);
        const auto made = madeFor(status);
        if (made == ready.end())
            return -1;
        const int file = made->file;
        ready.erase(made);
        return file;
    }

    // Keeps `file`, a marker without a name made in `folder`, for its next
    // name there.
    void keep(int folder, int file)
    {
        struct stat status = {};
        if (fstat(folder, &status) != 0) {
            close(file);
            return;
        }
        const std::lock_guard<std::mutex> lock(mutex);
        if (madeFor(status) != ready.end()) {
            close(file);
            return;
        }
        if (ready.size() == MostFolders) {
            close(ready.front().file);
            ready.erase(ready.begin());
        }
        ready.push_back({status.st_dev, status.st_ino, file});
    }

    // The one made for the folder whose status is `folder`.
    std::vector<Ready>::iterator madeFor(const struct stat& folder)
    {
        return std::find_if(ready.begin(), ready.end(), [&](const Ready& made) {
            return made.device == folder.st_dev && made.inode == folder.st_ino;
        });
    }

    void forgetAll()
    {
        for (const Ready& made : ready)
            close(made.file);
        ready.clear();
    }
};

ReadyMarkers& readyMarkers()
{
    // Never destroyed: names may be taken while the process exits.
    static ReadyMarkers* const all = new ReadyMarkers;
    return *all;
}

const bool s_readyFork = Bsc::onFork([] { readyMarkers().mutex.lock(); }, [] { readyMarkers().mutex.unlock(); },
                                     [] {
                                         Bsc::renewLock(readyMarkers().mutex);
                                         // The parent's: their locks are the parent's.
                                         readyMarkers().forgetAll();
                                     });

} // namespace

NumberMarker::~NumberMarker()
{
    if (m_lock >= 0)
        close(m_lock);
}

NumberMarker::NumberMarker(NumberMarker&& other) noexcept
    : m_lock(other.m_lock), m_identity(other.m_identity), m_withoutName(other.m_withoutName)
{
    other.m_lock = -1;
}

NumberMarker& NumberMarker::operator=(NumberMarker&& other) noexcept
{
    if (this != &other) {
        if (m_lock >= 0)
            close(m_lock);
        m_lock = other.m_lock;
        m_identity = other.m_identity;
        m_withoutName = other.m_withoutName;
        other.m_lock = -1;
    }
    return *this;
}

NumberMarker NumberMarker::make(int folder, const QByteArray& name, Bsc::FolderTraits& features)
{
    NumberMarker made;
    // Known by what was written, where the file system does not keep inode
    // numbers: not read back.
    const auto placed = [&](int file, const QByteArray& contents) {
        made.m_lock = file;
        made.m_identity = contents.isEmpty() && !features.keepsInodeNumbers()
                              ? Bsc::identityIn(folder, name)
                              : Bsc::identityOfWritten(file, contents, features);
        return std::move(made);
    };
    // Without a name, locked and written before it is linked at its name.
    int file = readyMarkers().take(folder);
    if (file < 0 && !features.lacks(Bsc::FolderTraits::UnnamedFiles)) {
        file = makeWithoutName(folder);
        if (file < 0 && !features.lacksAfter(Bsc::FolderTraits::UnnamedFiles, errno))
            return NumberMarker();
    }
    if (file >= 0) {
        const QByteArray open = "/proc/self/fd/" + QByteArray::number(file);
        if (linkat(AT_FDCWD, open.constData(), folder, name.constData(), AT_SYMLINK_FOLLOW) != 0) {
            // Kept for the next number tried.
            const int error = errno;
            readyMarkers().keep(folder, file);
            errno = error;
            return NumberMarker();
        }
        made.m_withoutName = true;
        return placed(file, QByteArray());
    }
    // Made at its name, then locked and written: a reclaimer leaves an
    // empty marker alone, and cannot lock it once it is not.
    file = openat(folder, name.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (file < 0)
        return NumberMarker();
    const QByteArray contents = markerContents();
    if (!lockAndFill(file, contents)) {
        unlinkat(folder, name.constData(), 0);
        closeKeepingError(file);
        return NumberMarker();
    }
    return placed(file, contents);
}

void NumberMarker::release(const QString& path)
{
    if (m_lock < 0)
        return;
    // Removed before its lock goes: nobody reclaims it meanwhile.
    Bsc::removeOwnFile(path, m_identity);
    close(m_lock);
    m_lock = -1;
    // The next marker in the folder is made now, when no name is raced for.
    if (m_withoutName) {
        const QByteArray at = QFile::encodeName(path);
        const int folder = open(at.left(std::max(1, at.lastIndexOf('/'))).constData(),
                                O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (folder < 0)
            return;
        const int next = makeWithoutName(folder);
        if (next >= 0)
            readyMarkers().keep(folder, next);
        close(folder);
    }
}

bool reclaimStaleMarker(int folder, const QByteArray& name, const std::vector<QByteArray>& leftovers)
{
    // Opened to write, as a lock that keeps other reclaimers out needs.
    const int file = openat(folder, name.constData(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (file < 0)
        return false;
    struct stat status = {};
    bool stale = fstat(file, &status) == 0 && S_ISREG(status.st_mode) && status.st_size > 0
                 && status.st_size <= MostMarkerBytes && Bsc::lockWholeFile(file);
    const QByteArray contents = stale ? contentsOf(file) : QByteArray();
    // A marker of another machine's is held there, where its lock may not be
    // seen; one that is not this system's is left alone.
    const bool thisMachines = contents.mid(int(sizeof MarkerHeading - 1)).startsWith(machineLine());
    stale = stale && contents.startsWith(MarkerHeading)
            && (thisMachines ? !namesALiveProcess(contents) : Bsc::sharesLocksBetweenMachines(folder))
            && heldAtName(folder, name, file);
    // While this holds its lock, nobody else removes it from its name.
    if (stale && unlinkat(folder, name.constData(), 0) != 0)
        stale = false;
    close(file);
    if (!stale)
        return false;
    for (const QByteArray& leftover : leftovers)
        Bsc::removeUnlockedFile(folder, leftover);
    return true;
}

} // namespace Rirediro
