#include "OutputFolderNumbers.h"

#include "NumberMarkers.h"

#include <Bsc/AtFork.h>
#include <Bsc/FolderTraits.h>

#include <QFile>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Rirediro {

namespace {

// The number a name spells after `prefixLength` bytes, up to the next '_'.
unsigned int numberAfter(const char* name, int prefixLength)
{
    const char* const end = std::strchr(name + prefixLength, '_');
    return end ? decimalNumber(name, prefixLength, int(end - name)) : 0;
}

// A marker's name: hidden (listings that show no hidden file do not show it,
// a render's folder is its frames), then the prefix, the number, '_' and this.
constexpr char MarkerTail[] = ".reserved";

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
        const auto next = m_runs.upper_bound(number);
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

    bool contains(unsigned int number) const { return firstMissingFrom(number) != number; }

    // The least `most` numbers of the set, in order.
    std::vector<unsigned int> least(std::size_t most) const
    {
        std::vector<unsigned int> numbers;
        for (const auto& [first, last] : m_runs) {
            for (unsigned int number = first; numbers.size() < most; ++number) {
                numbers.push_back(number);
                if (number == last)
                    break;
            }
        }
        return numbers;
    }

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

// The numbers that the entries of a folder take after one prefix: the
// markers of the renders under way, and the other entries. Entries that
// come are added as they are noticed; a marker that goes frees its number
// from the markers (a number has one marker), another entry that goes may
// free its number only if no other entry has it, which a new reading tells.
// A reading reclaims the stale markers it finds (NumberMarkers.h).
class PrefixNumbers
{
public:
    explicit PrefixNumbers(const QByteArray& prefix) : m_prefix(prefix) {}

    // Reads the folder's entries anew.
    void read(int folder)
    {
        std::vector<unsigned int> others;
        std::map<unsigned int, QByteArray> markers;
        // Other hidden entries of a number: what a render left besides its marker.
        std::map<unsigned int, std::vector<QByteArray>> hidden;
        m_stale = false;
        const int listed = openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* const dir = listed < 0 ? nullptr : fdopendir(listed);
        if (!dir && listed >= 0)
            close(listed);
        while (const dirent* item = dir ? readdir(dir) : nullptr) {
            Kind kind = Entry;
            const unsigned int number = numberOf(item->d_name, kind);
            if (number == 0)
                continue;
            if (kind == Entry)
                others.push_back(number);
            else if (kind == Marker)
                markers.emplace(number, QByteArray(item->d_name));
            else
                hidden[number].push_back(QByteArray(item->d_name));
        }
        if (dir)
            closedir(dir);
        std::vector<unsigned int> held;
        for (const auto& [number, name] : markers)
            if (!reclaimStaleMarker(folder, name, hidden[number]))
                held.push_back(number);
        m_others.assign(std::move(others));
        m_markers.assign(std::move(held));
    }

    // Takes in a notice of the entry `name`: come (IN_CREATE, IN_MOVED_TO)
    // or gone (IN_DELETE, IN_MOVED_FROM). Notices come in the order of the
    // changes, so that a name that went and came back is taken.
    void notice(std::uint32_t mask, const char* name)
    {
        Kind kind = Entry;
        const unsigned int number = numberOf(name, kind);
        if (number == 0 || kind == Hidden)
            return;
        const bool came = mask & (IN_CREATE | IN_MOVED_TO);
        if (kind == Marker) {
            if (came)
                m_markers.insert(number);
            else
                m_markers.erase(number);
        } else if (came) {
            m_others.insert(number);
        } else {
            // It may have been one of the entries that take the number.
            m_stale = m_stale || m_others.contains(number);
        }
    }

    unsigned int firstFree(int folder, const std::set<unsigned int>& taken)
    {
        if (m_stale)
            read(folder);
        unsigned int number = 1;
        for (;;) {
            const unsigned int free = m_markers.firstMissingFrom(m_others.firstMissingFrom(number));
            if (free != m_others.firstMissingFrom(free)) {
                number = free;
                continue;
            }
            if (taken.count(free) == 0)
                return free;
            number = free + 1;
        }
    }

    // Whether an entry other than a marker has the number.
    bool takenByOthers(int folder, unsigned int number)
    {
        if (m_stale)
            read(folder);
        return m_others.contains(number);
    }

    // Called for each name taken in a folder followed: every few names, the
    // markers are checked again. Those that came while the folder was
    // followed were held then; a render killed since leaves one nobody
    // holds, which a process that lives long reclaims too.
    void checkMarkersNow(int folder)
    {
        constexpr unsigned int NamesBetweenChecks = 8;
        constexpr std::size_t MostChecked = 64;
        if (++m_names % NamesBetweenChecks != 0)
            return;
        for (const unsigned int number : m_markers.least(MostChecked))
            if (reclaimStaleMarker(folder, reservationMarker(m_prefix, number), {}))
                m_markers.erase(number);
    }

private:
    // An entry that takes its number, the number's marker (hidden, ending
    // in MarkerTail), or another hidden name of the number, which takes none.
    enum Kind { Entry, Marker, Hidden };

    // The number of a name of the prefix, and its kind.
    unsigned int numberOf(const char* name, Kind& kind) const
    {
        const bool hidden = name[0] == '.';
        if (hidden)
            ++name;
        if (std::strncmp(name, m_prefix.constData(), std::size_t(m_prefix.size())) != 0)
            return 0;
        const unsigned int number = numberAfter(name, m_prefix.size());
        if (!hidden)
            kind = Entry;
        else if (number != 0 && std::strcmp(std::strchr(name + m_prefix.size(), '_') + 1, MarkerTail) == 0)
            kind = Marker;
        else
            kind = Hidden;
        return number;
    }

    QByteArray m_prefix;
    NumberRuns m_others;  // the numbers entries other than markers take
    NumberRuns m_markers; // the numbers whose marker is there
    bool m_stale = false;
    unsigned int m_names = 0; // names taken while the folder was followed
};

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
                        prefix.second.notice(notice->mask, notice->name);
                }
            }
        }
    }

    // Starts following the folder `place` (a descriptor, O_PATH will do),
    // whose status is `status`; null when it cannot be followed.
    WatchedFolder* watch(int place, const struct stat& status)
    {
        if (notices < 0)
            notices = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (notices < 0)
            return nullptr;
        auto folder = std::make_unique<WatchedFolder>();
        folder->descriptor = openat(place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (folder->descriptor < 0)
            return nullptr;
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

// The folder a name is taken in: open as a place (O_PATH: no right to list
// it is needed to make markers there), its status and its traits, each
// asked once.
struct NamingFolder
{
    explicit NamingFolder(const QByteArray& path)
        : place(open(path.constData(), O_PATH | O_DIRECTORY | O_CLOEXEC)), error(place < 0 ? errno : 0),
          known(place >= 0 && fstat(place, &status) == 0), traits(place, status)
    {
    }
    ~NamingFolder()
    {
        if (place >= 0)
            close(place);
    }
    NamingFolder(const NamingFolder&) = delete;
    NamingFolder& operator=(const NamingFolder&) = delete;

    int place;
    int error;
    struct stat status = {};
    bool known;
    Bsc::FolderTraits traits;
};

// The numbers of `prefix` in `folder` as far as they are known now: those
// followed (the notices read first), else those of a listing made now into
// `listed`. `descriptor` gets the folder to read them again from (-1 for a
// listing). Only a folder whose file system notices every change is
// followed; the others are listed.
PrefixNumbers& knownNumbers(Watches& all, NamingFolder& folder, const QByteArray& prefix, PrefixNumbers& listed,
                            int& descriptor)
{
    if (all.notices >= 0)
        all.readNotices();
    if (folder.known && S_ISDIR(folder.status.st_mode)) {
        WatchedFolder* watched = all.find(folder.status.st_dev, folder.status.st_ino);
        if (!watched && folder.traits.noticesEveryChange())
            watched = all.watch(folder.place, folder.status);
        if (watched) {
            watched->lastUse = ++all.clock;
            auto numbers = watched->prefixes.find(prefix);
            if (numbers == watched->prefixes.end()) {
                numbers = watched->prefixes.emplace(prefix, PrefixNumbers(prefix)).first;
                numbers->second.read(watched->descriptor);
            }
            descriptor = watched->descriptor;
            return numbers->second;
        }
    }
    // Not followed: read for this name only.
    listed = PrefixNumbers(prefix);
    descriptor = -1;
    const int read = folder.place < 0 ? -1 : openat(folder.place, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (read >= 0) {
        listed.read(read);
        close(read);
    }
    return listed;
}

Watches& lockedWatches(std::unique_lock<std::mutex>& lock)
{
    Watches& all = watches();
    lock = std::unique_lock<std::mutex>(all.mutex);
    if (all.forked)
        all.startAfterFork();
    return all;
}

} // namespace

unsigned int firstFreeFileNumber(const QString& folder, const QByteArray& prefix, const std::set<unsigned int>& alsoTaken)
{
    NamingFolder at(QFile::encodeName(folder));
    std::unique_lock<std::mutex> lock;
    Watches& all = lockedWatches(lock);
    PrefixNumbers listed(prefix);
    int descriptor = -1;
    return knownNumbers(all, at, prefix, listed, descriptor).firstFree(descriptor, alsoTaken);
}

QByteArray reservationMarker(const QByteArray& prefix, unsigned int number)
{
    return '.' + prefix + QByteArray::number(number) + '_' + MarkerTail;
}

TakenNumber takeFileNumber(const QString& folder, const QByteArray& prefix, std::set<unsigned int> alsoTaken)
{
    // Markers are made relative to the folder, whatever its path's length.
    NamingFolder at(QFile::encodeName(folder));
    std::unique_lock<std::mutex> lock;
    Watches& all = lockedWatches(lock);
    PrefixNumbers listed(prefix);
    int descriptor = -1;
    // One look at the folder for the name: its notices where it is
    // followed, else one listing, which the numbers tried next also go by.
    PrefixNumbers* known = &knownNumbers(all, at, prefix, listed, descriptor);
    if (descriptor >= 0)
        known->checkMarkersNow(descriptor);
    for (;;) {
        TakenNumber taken;
        // Followed: what the notices said meanwhile, at no cost.
        if (descriptor >= 0)
            known = &knownNumbers(all, at, prefix, listed, descriptor);
        taken.number = known->firstFree(descriptor, alsoTaken);
        if (at.place < 0) {
            taken.error = at.error;
            return taken;
        }
        const QByteArray marker = reservationMarker(prefix, taken.number);
        taken.marker = NumberMarker::make(at.place, marker, at.traits);
        if (taken.marker.isNull()) {
            if (errno == EEXIST) {
                alsoTaken.insert(taken.number);
                continue;
            }
            taken.error = errno;
            return taken;
        }
        // Another render that took the number, wrote and ended before the
        // marker was made leaves its files: the number is theirs. Where the
        // folder is followed, its notices tell; elsewhere the render's
        // frames, each created exclusively, find them (and the render moves
        // to the next number) rather than a second listing.
        if (descriptor >= 0 && knownNumbers(all, at, prefix, listed, descriptor).takenByOthers(descriptor, taken.number)) {
            taken.marker.release(folder + QLatin1Char('/') + QFile::decodeName(marker));
            alsoTaken.insert(taken.number);
            continue;
        }
        return taken;
    }
}

void releaseFileNumber(const QString& folder, const QByteArray& prefix, TakenNumber& taken)
{
    taken.marker.release(folder + QLatin1Char('/') + QFile::decodeName(reservationMarker(prefix, taken.number)));
}

} // namespace Rirediro
