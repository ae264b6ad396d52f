/*
 * Answers questions about a folder's file system and features, for callers that write files into
 * it. It works these out from statfs and stat results. The free functions ask the kernel on every
 * call, by descriptor. FolderTraits instead keys a folder by its device and inode number and keeps
 * what it learns in one process-wide map guarded by a mutex: the file system kind, features found
 * missing after a failed call, and whether names ignore case. That mutex is handled around fork
 * through onFork, and the map is emptied once it would grow past 64 folders.
 */
#include "Bsc/FolderTraits.h"

#include "Bsc/AtFork.h"

#include <QFile>

#include <cerrno>
#include <map>
#include <mutex>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>

namespace Bsc {

namespace {

constexpr unsigned long ZfsMagic = 0x2fc12fc1;

// The kind of file system holding `descriptor`; 0 when unknown.
unsigned long kindOf(int descriptor)
{
    struct statfs system;
    // A failed fstatfs gives 0, which none of the predicates below accept, so an unknown file
    // system counts as having none of the traits.
    return fstatfs(descriptor, &system) == 0 ? static_cast<unsigned long>(system.f_type) : 0;
}

bool isLocalDisk(unsigned long kind)
{
    switch (kind) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case ZfsMagic:
        return true;
    default:
        return false;
    }
}

bool keepsNumbers(unsigned long kind)
{
    // NFS and overlay keep inode numbers though they are not local disks, so noticesEveryChange
    // still answers false for them.
    return isLocalDisk(kind) || kind == NFS_SUPER_MAGIC || kind == OVERLAYFS_SUPER_MAGIC;
}

bool sharesLocks(unsigned long kind)
{
    return kind == NFS_SUPER_MAGIC;
}

} // namespace

bool locksSeenByEveryWriter(int descriptor)
{
    const unsigned long kind = kindOf(descriptor);
    // Local disks, overlay and NFS count here; of these only NFS counts as sharing locks between
    // machines.
    return isLocalDisk(kind) || kind == OVERLAYFS_SUPER_MAGIC || sharesLocks(kind);
}

bool keepsInodeNumbers(int descriptor)
{
    return keepsNumbers(kindOf(descriptor));
}

bool noticesEveryChange(int descriptor)
{
    return isLocalDisk(kindOf(descriptor));
}

bool sharesLocksBetweenMachines(int descriptor)
{
    return sharesLocks(kindOf(descriptor));
}

namespace {

using Key = std::pair<unsigned long long, unsigned long long>;

// What is known of a folder: features found missing, and whether it
// ignores case once that is known.
struct Known
{
    // Bits of FolderTraits::Feature, set by lacksAfter; they are only cleared when entryOf empties
    // the whole map.
    unsigned missing = 0;
    bool caseKnown = false;
    bool ignoresCase = false;
    // 0 also means not asked yet: kind() never stores a failed lookup, which also gives 0.
    unsigned long kind = 0; // its file system's, once asked
};

struct AllKnown
{
    std::mutex mutex;
    std::map<Key, Known> folders;
};

// Never destroyed: a thread may write while the process ends.
AllKnown& allKnown()
{
    static AllKnown* const all = new AllKnown;
    return *all;
}

// The first two callbacks lock and unlock the map's mutex, and the third renews it through
// renewLock; initialising this constant registers them during static initialisation.
const bool s_knownAcrossForks = onFork([] { allKnown().mutex.lock(); }, [] { allKnown().mutex.unlock(); },
                                       [] { renewLock(allKnown().mutex); });

// A few folders at a time: a process writing into ever new ones forgets.
Known& entryOf(AllKnown& all, const Key& folder)
{
    // A key already present never clears the map; a new key arriving when 64 are held wipes
    // everything learnt, rather than evicting one entry.
    if (all.folders.size() >= 64 && !all.folders.count(folder))
        all.folders.clear();
    // operator[] creates a default Known for a new key: nothing missing, case unknown, kind 0.
    return all.folders[folder];
}

Key keyOf(const struct stat& status)
{
    return {static_cast<unsigned long long>(status.st_dev), static_cast<unsigned long long>(status.st_ino)};
}

bool meansMissing(FolderTraits::Feature feature, int error)
{
    // Only errors showing that the file system lacks the feature count; any other error returns
    // false, so the caller treats it as a plain failure and nothing is recorded.
    switch (feature) {
    case FolderTraits::UnnamedFiles:
        return error == EOPNOTSUPP || error == EISDIR || error == EINVAL;
    case FolderTraits::HardLinks:
        // The files linked are the write's own: no protection forbids them.
        return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
    case FolderTraits::ExclusiveRename:
        return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP;
    case FolderTraits::Modes:
        return error == EPERM || error == EOPNOTSUPP || error == ENOSYS;
    }
    return false;
}

// The name with the case of its first letter that has another turned.
QString otherCase(const QString& name)
{
    // Example: "report" gives "Report", "7.txt" gives "7.Txt", and "123" has no cased letter and
    // gives an empty string.
    QString turned = name;
    for (QChar& c : turned) {
        const QChar other = c.isUpper() ? c.toLower() : c.toUpper();
        if (other != c) {
            c = other;
            return turned;
        }
    }
    return QString();
}

} // namespace

FolderTraits::FolderTraits(int descriptor) : m_descriptor(descriptor)
{
    struct stat status = {};
    // When the descriptor is negative or fstat fails, m_folder keeps its initial value.
    if (descriptor >= 0 && fstat(descriptor, &status) == 0)
        m_folder = keyOf(status);
}

FolderTraits::FolderTraits(const QString& path) : m_path(path)
{
    struct stat status = {};
    if (stat(QFile::encodeName(path).constData(), &status) == 0)
        m_folder = keyOf(status);
}

FolderTraits::FolderTraits(int descriptor, const struct stat& status) : m_descriptor(descriptor), m_folder(keyOf(status))
{
}

unsigned long FolderTraits::kind() const
{
    AllKnown& all = allKnown();
    {
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto folder = all.folders.find(m_folder);
        if (folder != all.folders.end() && folder->second.kind != 0)
            return folder->second.kind;
    }
    struct statfs system = {};
    // A FolderTraits built from a path asks by path; one built from a descriptor asks by that
    // descriptor.
    const int asked = m_path.isEmpty() ? fstatfs(m_descriptor, &system)
                                       : statfs(QFile::encodeName(m_path).constData(), &system);
    const unsigned long kind = asked == 0 ? static_cast<unsigned long>(system.f_type) : 0;
    // A folder not known by its device and inode is asked each time.
    if (kind != 0 && m_folder != Key{0, 0}) {
        const std::lock_guard<std::mutex> lock(all.mutex);
        entryOf(all, m_folder).kind = kind;
    }
    return kind;
}

bool FolderTraits::keepsInodeNumbers() const
{
    return keepsNumbers(kind());
}

bool FolderTraits::noticesEveryChange() const
{
    return isLocalDisk(kind());
}

bool FolderTraits::sharesLocksBetweenMachines() const
{
    return sharesLocks(kind());
}

bool FolderTraits::lacks(Feature feature) const
{
    AllKnown& all = allKnown();
    const std::lock_guard<std::mutex> lock(all.mutex);
    const auto folder = all.folders.find(m_folder);
    // False for a folder never recorded, so a feature is presumed present until lacksAfter has
    // seen it fail.
    return folder != all.folders.end() && (folder->second.missing & feature);
}

bool FolderTraits::lacksAfter(Feature feature, int error)
{
    if (!meansMissing(feature, error))
        return false;
    AllKnown& all = allKnown();
    const std::lock_guard<std::mutex> lock(all.mutex);
    // Every later lacks() for the same device and inode now returns true, whichever FolderTraits
    // asks.
    entryOf(all, m_folder).missing |= feature;
    return true;
}

bool FolderTraits::ignoresCase(const QStringList& listed)
{
    {
        AllKnown& all = allKnown();
        const std::lock_guard<std::mutex> lock(all.mutex);
        const auto folder = all.folders.find(m_folder);
        if (folder != all.folders.end() && folder->second.caseKnown)
            return folder->second.ignoresCase;
    }
    // Only the first name whose case can be turned is probed; the answer is then cached. An empty
    // listing, or one with no cased letters, returns false and caches nothing. Example: listing
    // {"a.txt"} with "A.txt" found gives true.
    for (const QString& name : listed) {
        const QString turned = otherCase(name);
        if (turned.isEmpty())
            continue;
        // Found in another case, yet not a name of its own there.
        const QByteArray encoded = QFile::encodeName(turned);
        struct stat status = {};
        const int found = m_path.isEmpty()
                              ? fstatat(m_descriptor, encoded.constData(), &status, AT_SYMLINK_NOFOLLOW)
                              : lstat(QFile::encodeName(m_path + QLatin1Char('/') + turned).constData(), &status);
        // Requiring the turned name to be absent from the listing keeps a case-sensitive folder
        // that simply holds both "a" and "A" from counting.
        const bool ignores = found == 0 && !listed.contains(turned);
        AllKnown& all = allKnown();
        const std::lock_guard<std::mutex> lock(all.mutex);
        Known& known = entryOf(all, m_folder);
        known.caseKnown = true;
        known.ignoresCase = ignores;
        return ignores;
    }
    return false;
}

} // namespace Bsc
