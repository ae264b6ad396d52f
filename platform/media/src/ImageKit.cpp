// Opens the image kit the first time it is needed.
#include "Dururev/ImageKit.h"

#include "Dururev/Dururev.h"
#include "Dururev/OutOfMemory.h"

#include <Bsc/AtFork.h>

#include <QByteArray>

#include <dlfcn.h>
#include <sys/mman.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace Dururev {

namespace {

// The kit lies beside this library, wherever the process was started from:
// the loader's own bytes, which a text of the folder may not hold.
QByteArray kitPath()
{
    Dl_info self{};
    const QByteArray library =
        dladdr(reinterpret_cast<const void*>(&kitPath), &self) && self.dli_fname ? self.dli_fname : "";
    return library.left(library.lastIndexOf('/') + 1) + ImageKit::LibraryFile;
}

// What opening the kit and its first use map: its libraries, and for each
// thread of the pools they start (up to one per hardware thread) a stack and
// an allocator arena of its own (64 MB each).
std::size_t addressSpaceToOpen()
{
    constexpr std::size_t mb = std::size_t(1) << 20;
    rlimit stack{};
    const std::size_t stackSize = getrlimit(RLIMIT_STACK, &stack) == 0 && stack.rlim_cur != RLIM_INFINITY
                                      ? std::size_t(stack.rlim_cur)
                                      : 8 * mb;
    const std::size_t threads = std::max(1u, std::thread::hardware_concurrency());
    return 256 * mb + threads * (stackSize + 64 * mb);
}

// A load that cannot finish must not begin: under an address-space limit
// the kit's libraries end the process in their static initialisers, or wait
// forever for pool threads that could not start. The room is reserved
// (address space only), then let go for the load.
void checkRoomToOpen()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return;
    const std::size_t needed = addressSpaceToOpen();
    void* room = mmap(nullptr, needed, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room != MAP_FAILED) {
        munmap(room, needed);
        return;
    }
    throw OutOfMemory("Cannot load the image and movie codecs: they need " + std::to_string(needed >> 20)
                      + " MB of address space, more than the process's limit leaves");
}

struct Kit
{
    const ImageKit::Entry* entry = nullptr;
    QString failure;
};

// The library stays open for the rest of the process: its codecs and
// kernels live as long as it does.
Kit open()
{
    Kit kit;
    void* library = dlopen(kitPath().constData(), RTLD_NOW | RTLD_LOCAL);
    const auto entry = library ? reinterpret_cast<ImageKit::EntryFunction>(dlsym(library, ImageKit::EntryPoint))
                               : nullptr;
    if (entry)
        kit.entry = entry();
    if (!kit.entry)
        kit.failure = QStringLiteral("Cannot load the image and movie codecs: %1")
                          .arg(QString::fromLocal8Bit(dlerror()));
    return kit;
}

// The kit once it opened; a failure (a memory limit, say) is not kept: the
// next call tries again, with room then. Threads that meet an unopened kit
// each open it (the loader counts the openings and gives them all the one
// entry), so no lock of ours is held while the loader runs.
std::atomic<const ImageKit::Entry*> opened{nullptr};

const ImageKit::Entry& entry()
{
    if (const ImageKit::Entry* kit = opened.load(std::memory_order_acquire))
        return *kit;
    checkRoomToOpen();
    const Kit kit = open();
    if (kit.entry) {
        opened.store(kit.entry, std::memory_order_release);
        return *kit.entry;
    }
    if (const ThrowFunction report = throwFunction())
        report(__FILE__, __LINE__, kit.failure, kit.failure);
    throw std::runtime_error(kit.failure.toStdString());
}

} // namespace

ImageKit::Codecs& codecs()
{
    return *entry().codecs;
}

ImageKit::Kernels& kernels()
{
    return *entry().kernels;
}

void releaseFootage(const QString& path)
{
    if (const ImageKit::Entry* kit = opened.load(std::memory_order_acquire))
        kit->codecs->release(path);
}

namespace {

// The uses of each file, kept for the process; the lock is held for a few
// steps at a time only, and renewed in a forked child.
struct FootageUses
{
    std::mutex lock;
    std::map<QString, int> counts;
};

FootageUses& footageUses()
{
    static FootageUses* const uses = [] {
        Bsc::onFork(nullptr, nullptr, [] { Bsc::renewLock(footageUses().lock); });
        return new FootageUses;
    }();
    return *uses;
}

} // namespace

void useFootage(const QString& path)
{
    FootageUses& uses = footageUses();
    const std::lock_guard<std::mutex> lock(uses.lock);
    ++uses.counts[path];
}

void leaveFootage(const QString& path)
{
    FootageUses& uses = footageUses();
    {
        const std::lock_guard<std::mutex> lock(uses.lock);
        const auto used = uses.counts.find(path);
        if (used != uses.counts.end() && --used->second > 0)
            return;
        if (used != uses.counts.end())
            uses.counts.erase(used);
    }
    releaseFootage(path);
}

} // namespace Dururev
