#include "OutputFolderNumbers.h"

#include <Bsc/AtFork.h>

#include <QFile>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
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

    void erase(unsigned int number)
    {
        auto next = m_runs.upper_bound(number);
        if (next == m_runs.begin())
            return;
        const auto run = std::prev(next);
        const unsigned int first = run->first;
        const unsigned int last = run->second;
        if (last < number)
            return;
        m_runs.erase(run);
        if (first < number)
            m_runs.emplace(first, number - 1);
        if (number < last)
            m_runs.emplace(number + 1, last);
    }

    unsigned int firstMissingFrom(unsigned int number) const
    {
        auto next = m_runs.upper_bound(number);
        if (next == m_runs.begin())
            return number;
        const auto run = std::prev(next);
        return run->second >= number ? run->second + 1 : number;
    }

private:
    std::map<unsigned int, unsigned int> m_runs; // first -> last of each run
};

// The entries of a folder that take, or may take, a number after one
// prefix: the rest of each name after the prefix, by number.
class PrefixNumbers
{
public:
    explicit PrefixNumbers(const QByteArray& prefix) : m_prefix(prefix) {}

    // Reads the folder's entries: the regular files and links among them.
    void read(int folder)
    {
        const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* const dir = listed < 0 ? nullptr : fdopendir(listed);
        if (!dir) {
            if (listed >= 0)
                close(listed);
            return;
        }
        while (const dirent* item = readdir(dir)) {
            const char* const name = item->d_name;
            const unsigned int number = numberOf(name);
            if (number == 0)
                continue;
            const Entry entry = item->d_type == DT_REG   ? Entry::File
                                : item->d_type == DT_LNK ? Entry::Link
                                : item->d_type == DT_UNKNOWN ? entryAt(folder, name)
                                                             : Entry::None;
            add(entry, number, name);
        }
        closedir(dir);
    }

    // Reads the entry `name` again, after a change of the folder.
    void refresh(int folder, const char* name)
    {
        const unsigned int number = numberOf(name);
        if (number == 0)
            return;
        const std::string rest(name + m_prefix.size());
        for (Names* names : {&m_files, &m_links}) {
            const auto found = names->find(number);
            if (found == names->end())
                continue;
            std::vector<std::string>& rests = found->second;
            rests.erase(std::remove(rests.begin(), rests.end(), rest), rests.end());
            if (rests.empty()) {
                names->erase(found);
                if (names == &m_files)
                    m_fileNumbers.erase(number);
            }
        }
        add(entryAt(folder, name), number, name);
    }

    unsigned int firstFree(int folder, std::set<unsigned int> taken) const
    {
        for (const auto& link : m_links) {
            const bool leads = std::any_of(link.second.begin(), link.second.end(), [&](const std::string& rest) {
                return leadsToFile(folder, (m_prefix + rest.c_str()).constData());
            });
            if (leads)
                taken.insert(link.first);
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
    using Names = std::unordered_map<unsigned int, std::vector<std::string>>;

    unsigned int numberOf(const char* name) const
    {
        const bool prefixed = std::strncmp(name, m_prefix.constData(), std::size_t(m_prefix.size())) == 0;
        return prefixed ? numberAfter(name, m_prefix.size()) : 0;
    }

    void add(Entry entry, unsigned int number, const char* name)
    {
        if (entry == Entry::None)
            return;
        std::vector<std::string>& rests = (entry == Entry::File ? m_files : m_links)[number];
        if (rests.empty() && entry == Entry::File)
            m_fileNumbers.insert(number);
        rests.emplace_back(name + m_prefix.size());
    }

    QByteArray m_prefix;
    Names m_files;
    Names m_links; // whether they lead to a file is asked at each name
    NumberRuns m_fileNumbers;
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

    // Applies the notices read since the last time.
    void readNotices()
    {
        alignas(inotify_event) char buffer[16384];
        for (;;) {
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
                        prefix.second.refresh((*folder)->descriptor, notice->name);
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
