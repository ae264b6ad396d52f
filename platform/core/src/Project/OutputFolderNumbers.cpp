#include "OutputFolderNumbers.h"

#include <Bsc/AtFork.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

namespace Rirediro {

namespace {

// The number a name spells after `prefixLength` bytes, up to the next '_'.
unsigned int numberAfter(const char* name, int prefixLength)
{
    const char* const end = std::strchr(name + prefixLength, '_');
    return end ? decimalNumber(name, prefixLength, int(end - name)) : 0;
}

// What an entry of a folder is to the naming rule: regular files take a
// number, links take one while they lead to a regular file.
enum class Entry { None, File, Link };

Entry entryAt(int folder, const char* name)
{
    struct stat status;
    if (fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) != 0)
        return Entry::None;
    return S_ISREG(status.st_mode) ? Entry::File : S_ISLNK(status.st_mode) ? Entry::Link : Entry::None;
}

bool leadsToFile(int folder, const char* name)
{
    struct stat status;
    return fstatat(folder, name, &status, 0) == 0 && S_ISREG(status.st_mode);
}

// A set of numbers kept as runs of consecutive ones, so that the first
// number missing from a given one on is found in log time however many
// numbers in a row it holds (a folder of renders 1 to n).
class NumberRuns
{
public:
    void insert(unsigned int number)
    {
        auto next = m_runs.upper_bound(number);
        if (next != m_runs.begin()) {
            const auto run = std::prev(next);
            if (run->second >= number)
                return;
            if (run->second + 1 == number) {
                run->second = number;
                if (next != m_runs.end() && next->first == number + 1) {
                    run->second = next->second;
                    m_runs.erase(next);
                }
                return;
            }
        }
        unsigned int last = number;
        if (next != m_runs.end() && next->first == number + 1) {
            last = next->second;
            m_runs.erase(next);
        }
        m_runs.emplace(number, last);
    }

    unsigned int firstMissingFrom(unsigned int number) const
    {
        auto next = m_runs.upper_bound(number);
        if (next == m_runs.begin())
            return number;
        const auto run = std::prev(next);
        return run->second >= number ? run->second + 1 : number;
    }

    bool contains(unsigned int number) const { return firstMissingFrom(number) != number; }

    // Makes the set that of `numbers`, in any order, with repeats.
    void assign(std::vector<unsigned int> numbers)
    {
        std::sort(numbers.begin(), numbers.end());
        m_runs.clear();
        for (const unsigned int number : numbers) {
            if (!m_runs.empty() && std::prev(m_runs.end())->second + 1 >= number)
                std::prev(m_runs.end())->second = number;
            else
                m_runs.emplace_hint(m_runs.end(), number, number);
        }
    }

private:
    std::map<unsigned int, unsigned int> m_runs; // first -> last of each run
};

// The numbers that the entries of a folder take after one prefix. Entries
// that come are added as they are noticed; one that goes may free its
// number only if no other file has it, which a new reading tells.
class PrefixNumbers
{
public:
    explicit PrefixNumbers(const QByteArray& prefix) : m_prefix(prefix) {}

    // Reads the folder's entries anew.
    void read(int folder)
    {
        std::vector<unsigned int> files;
        m_links.clear();
        m_stale = false;
        const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* const dir = listed < 0 ? nullptr : fdopendir(listed);
        if (!dir && listed >= 0)
            close(listed);
        while (const dirent* item = dir ? readdir(dir) : nullptr) {
            const char* const name = item->d_name;
            const unsigned int number = numberOf(name);
            if (number == 0)
                continue;
            const Entry entry = item->d_type == DT_REG   ? Entry::File
                                : item->d_type == DT_LNK ? Entry::Link
                                : item->d_type == DT_UNKNOWN ? entryAt(folder, name)
                                                             : Entry::None;
            if (entry == Entry::File)
                files.push_back(number);
            else if (entry == Entry::Link)
                m_links.emplace(name);
        }
        if (dir)
            closedir(dir);
        m_fileNumbers.assign(std::move(files));
    }

    // Takes in a change of the entry `name`.
    void notice(int folder, const char* name)
    {
        const unsigned int number = numberOf(name);
        if (number == 0)
            return;
        const Entry entry = entryAt(folder, name);
        if (entry == Entry::File) {
            m_fileNumbers.insert(number);
            m_links.erase(name);
            return;
        }
        if (entry == Entry::Link)
            m_links.emplace(name);
        else
            m_links.erase(name);
        // It may have been one of the files that take the number.
        m_stale = m_stale || m_fileNumbers.contains(number);
    }

    unsigned int firstFree(int folder, std::set<unsigned int> taken)
    {
        if (m_stale)
            read(folder);
        for (const std::string& link : m_links) {
            if (leadsToFile(folder, link.c_str()))
                taken.insert(numberOf(link.c_str()));
        }
        unsigned int number = 1;
        for (;;) {
            number = m_fileNumbers.firstMissingFrom(number);
            if (taken.count(number) == 0)
                return number;
            ++number;
        }
    }

private:
    unsigned int numberOf(const char* name) const
    {
        const bool prefixed = std::strncmp(name, m_prefix.constData(), std::size_t(m_prefix.size())) == 0;
        return prefixed ? numberAfter(name, m_prefix.size()) : 0;
    }

    QByteArray m_prefix;
    NumberRuns m_fileNumbers; // the numbers regular files take
    std::set<std::string> m_links; // whether they lead to a file is asked at each name
    bool m_stale = false;
};

// File systems whose every change, from any process, the kernel notices:
// the local ones. A network file system's changes made on another machine
// are not noticed.
bool noticesEveryChange(int folder)
{
    struct statfs system;
    if (fstatfs(folder, &system) != 0)
        return false;
    switch (static_cast<unsigned long>(system.f_type)) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case 0x2fc12fc1: // zfs
        return true;
    default:
        return false;
    }
}

// A folder followed through its notices, with the prefixes asked of it.
struct WatchedFolder
{
    int descriptor = -1; // keeps the folder's inode, so that its number is not another folder's
    int watch = -1;
    dev_t device = 0;
    ino_t inode = 0;
    unsigned long long lastUse = 0;
    std::map<QByteArray, PrefixNumbers> prefixes;
};

// The process's watches: one inotify instance, a few folders. Guarded by
// `mutex`; a forked child closes its copies and starts anew (the parent
// still reads the instance they share).
struct Watches
{
    static constexpr std::size_t MostFolders = 8;

    std::mutex mutex;
    int notices = -1; // the inotify instance
    bool forked = false;
    unsigned long long clock = 0;
    std::vector<std::unique_ptr<WatchedFolder>> folders;

    void drop(std::vector<std::unique_ptr<WatchedFolder>>::iterator folder, bool unwatch)
    {
        if (unwatch)
            inotify_rm_watch(notices, (*folder)->watch);
        close((*folder)->descriptor);
        folders.erase(folder);
    }

    void dropAll(bool unwatch)
    {
        while (!folders.empty())
            drop(folders.end() - 1, unwatch);
    }

    void startAfterFork()
    {
        dropAll(false);
        if (notices >= 0)
            close(notices);
        notices = -1;
        forked = false;
    }

    WatchedFolder* find(dev_t device, ino_t inode)
    {
        for (const std::unique_ptr<WatchedFolder>& folder : folders)
            if (folder->device == device && folder->inode == inode)
                return folder.get();
        return nullptr;
    }

    // Applies the notices read since the last time. Notices that keep
    // coming faster than they are read count as lost: the folders are
    // read again instead.
    void readNotices()
    {
        constexpr int MostReads = 64;
        alignas(inotify_event) char buffer[16384];
        for (int reads = 0;; ++reads) {
            if (reads == MostReads) {
                dropAll(true);
                return;
            }
            const ssize_t length = read(notices, buffer, sizeof buffer);
            if (length <= 0)
                return;
            for (ssize_t at = 0; at < length;) {
                const auto* notice = reinterpret_cast<const inotify_event*>(buffer + at);
                at += ssize_t(sizeof(inotify_event) + notice->len);
                if (notice->mask & IN_Q_OVERFLOW) {
                    dropAll(true);
                    continue;
                }
                const auto folder = std::find_if(folders.begin(), folders.end(), [&](const auto& watched) {
                    return watched->watch == notice->wd;
                });
                if (folder == folders.end())
                    continue;
                if (notice->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
                    drop(folder, !(notice->mask & IN_IGNORED));
                } else if (notice->len > 0) {
                    for (auto& prefix : (*folder)->prefixes)
                        prefix.second.notice((*folder)->descriptor, notice->name);
                }
            }
        }
    }

    // Starts following the folder at `path`; null when it cannot be followed.
    WatchedFolder* watch(const QByteArray& path)
    {
        if (notices < 0)
            notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notices < 0)
            return nullptr;
        auto folder = std::make_unique<WatchedFolder>();
        folder->descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        struct stat status;
        if (folder->descriptor < 0)
            return nullptr;
        if (fstat(folder->descriptor, &status) != 0 || !noticesEveryChange(folder->descriptor)) {
            close(folder->descriptor);
            return nullptr;
        }
        // Through the descriptor, so that the watch is on the inode just opened.
        const QByteArray opened = "/proc/self/fd/" + QByteArray::number(folder->descriptor);
        folder->watch = inotify_add_watch(notices, opened.constData(),
                                          IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF
                                              | IN_MOVE_SELF | IN_ONLYDIR);
        if (folder->watch < 0) {
            close(folder->descriptor);
            return nullptr;
        }
        folder->device = status.st_dev;
        folder->inode = status.st_ino;
        if (folders.size() == MostFolders)
            drop(std::min_element(folders.begin(), folders.end(),
                                  [](const auto& a, const auto& b) { return a->lastUse < b->lastUse; }),
                 true);
        folders.push_back(std::move(folder));
        return folders.back().get();
    }
};

Watches& watches()
{
    // Never destroyed: threads may still name renders while the process exits.
    static Watches* const all = new Watches;
    return *all;
}

const bool s_watchesFork = Bsc::onFork([] { watches().mutex.lock(); }, [] { watches().mutex.unlock(); },
                                       [] {
                                           Bsc::renewLock(watches().mutex);
                                           watches().forked = true;
                                       });

} // namespace

unsigned int firstFreeFileNumber(const QString& folder, const QByteArray& prefix, const std::set<unsigned int>& alsoTaken)
{
    const QByteArray path = QFile::encodeName(folder);
    Watches& all = watches();
    const std::lock_guard<std::mutex> lock(all.mutex);
    if (all.forked)
        all.startAfterFork();
    if (all.notices >= 0)
        all.readNotices();
    struct stat status;
    if (stat(path.constData(), &status) == 0 && S_ISDIR(status.st_mode)) {
        WatchedFolder* watched = all.find(status.st_dev, status.st_ino);
        if (!watched)
            watched = all.watch(path);
        if (watched) {
            watched->lastUse = ++all.clock;
            auto numbers = watched->prefixes.find(prefix);
            if (numbers == watched->prefixes.end()) {
                numbers = watched->prefixes.emplace(prefix, PrefixNumbers(prefix)).first;
                numbers->second.read(watched->descriptor);
            }
            return numbers->second.firstFree(watched->descriptor, alsoTaken);
        }
    }
    // Not followed: read for this name only.
    PrefixNumbers numbers(prefix);
    const int descriptor = open(path.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor >= 0)
        numbers.read(descriptor);
    const unsigned int number = numbers.firstFree(descriptor, alsoTaken);
    if (descriptor >= 0)
        close(descriptor);
    return number;
}

} // namespace Rirediro
