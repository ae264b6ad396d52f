#pragma once

// Every process-wide store, in one list: what it holds, the lock that guards
// it, what a fork leaves of it in the child (which has only the forking
// thread), and what the interpreter's end does to it. A new store is added
// here first. "Renewed": the fork step of StoreLock below, the lock free in
// the child, what it guards as its holder left it between two steps. The
// fork steps all run from Stores.cpp.
//
// The core (Runtime/CoreLock)
//   holds  the one thread in the core; each thread's depth and after-core
//          work (thread-local)
//   lock   a timed mutex
//   fork   waited for before the fork (10 s at most), free in the child
//   end    a thread the end turns away gives it back as it parks
// The interpreter's end (Runtime/InterpreterEnd)
//   holds  the ending thread; the calls that let the interpreter lock go,
//          the threads parked
//   lock   atomics
//   fork   the child counts only its own thread, and ends without teardown
//   end    it is the end: other threads park, the ending one waits a while
//          for calls, the process ends without teardown while one runs
// Ctrl-C (Runtime/Interrupts)
//   holds  the signal thread, Python run from the core on it, the interrupt
//          put off
//   lock   atomics
//   fork   -                       end  -
// Holds (Runtime/InUse)
//   holds  the objects calls hold, the deletions put off and underway
//   lock   StoreLock               fork renewed (a parked thread's holds stay)
//   end    -
// Loans (Runtime/Loans)
//   holds  the objects lent for life and for a call
//   lock   StoreLock               fork renewed
//   end    - (see Outliving Python)
// Qt trees (Runtime/QtTree)
//   holds  every change of an API object's Qt parent
//   lock   StoreLock               fork renewed                end  -
// Couriers (Runtime/Courier)
//   holds  the QObject on each thread that receives the calls sent there
//   lock   StoreLock               fork renewed                end  -
// Runtime deletions (Runtime/Invalidation)
//   holds  the Python objects shiboken2.delete deletes now; the runtime's
//          deletions on this thread (thread-local)
//   lock   the interpreter lock    fork Python's own           end  -
// Outliving Python (shiboken/binding/QtDeletions)
//   holds  the QObjects lent for life
//   lock   StoreLock               fork renewed
//   end    their Python-made Qt children are deleted at Python's exit
// Parent watch (shiboken/binding/QtDeletions)
//   holds  the QObject classes calls hold, the parents whose death is watched
//   lock   StoreLock               fork renewed                end  -
// Guarded types (shiboken/binding/GuardedTypes)
//   holds  the types that refuse lent objects, the frame's types, the Qt
//          methods guarded
//   lock   the interpreter lock    fork Python's own           end  -
// Borrowers (Project/wrappers/ProjectBorrowers)
//   holds  the Projects over a core project they do not own
//   lock   StoreLock               fork renewed                end  -
// Cache invalidations (Project/wrappers/CacheInvalidator)
//   holds  the images changed whose invalidation is pending
//   lock   StoreLock               fork renewed                end  -
// Pixel arrays (Project/wrappers/PyImageMemorySuite)
//   holds  the Python arrays over image memory
//   lock   StoreLock               fork renewed
//   end    freed without Python once it is gone (interpreterGone)
// Bootstrap (Python/Bootstrap)
//   holds  the interpreter's start and end, the process's progress watcher
//   lock   a mutex                 fork -                      end  pyCleanup
// Tool types (Tools/GlueHelpers)
//   holds  the Python tool types and their instances
//   lock   the interpreter lock    fork Python's own           end  -
// Output reservations (platform core Project/OutputReservations)
//   holds  every output clip's files that this process writes, the names it
//          took (their markers, each open and locked: NumberMarkers.h)
//   lock   a timed mutex (renewed in the child), and one per reservation
//   fork   the child leaves the parent's alone (each knows its process); it
//          shares the markers' locks until it ends or runs another program
//   end    a render in flight is given up: its files and marker removed
//          (Bsc/ProcessEnd.h, also where the end skips the teardown)
// Output folder notices (platform core Project/OutputFolderNumbers)
//   holds  the output folders followed through inotify, their numbers
//   lock   a mutex (renewed in the child)
//   fork   the child closes its copies and starts anew    end  -
// Exporters (Exporters/Helpers/ExporterRegistry)
//   holds  the registered exporters' wrappers
//   lock   a mutex                 fork -                      end  -
//
// Thread-locals besides: the interpreter locks a thread let go
// (InterpreterEnd), its last routing failure (binding Overrides), its base
// call (binding Functions), an image transfer left unfinished (MediaIO
// AbstractImageIOModule).

#include <Bsc/AtFork.h>

#include <atomic>

namespace Runtime {

namespace detail {
// A lock renewed in the child of a fork, linked into the one list of them.
struct RenewedInChild
{
    void* lock;
    void (*renew)(void*);
    RenewedInChild* next = nullptr;
    RenewedInChild* previous = nullptr;
};
void renewInChild(RenewedInChild& lock);
void forgetRenewal(RenewedInChild& lock);
} // namespace detail

// The lock of a process-wide store: in the child of a fork it is free again
// (renewed), whichever thread held it in the parent.
template <typename Mutex>
class StoreLock : public Mutex
{
public:
    StoreLock() { detail::renewInChild(m_renewal); }
    ~StoreLock() { detail::forgetRenewal(m_renewal); }
    StoreLock(const StoreLock&) = delete;
    StoreLock& operator=(const StoreLock&) = delete;

private:
    static void renew(void* lock) { Bsc::renewLock(*static_cast<Mutex*>(static_cast<StoreLock*>(lock))); }

    detail::RenewedInChild m_renewal{this, &StoreLock::renew};
};

} // namespace Runtime
