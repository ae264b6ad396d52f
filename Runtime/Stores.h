#pragma once

// Every process-wide store, in one list: what it holds, the lock that guards
// it, what a fork leaves of it in the child (which has only the forking
// thread), and what the interpreter's end does to it. A new store is added
// here first. "Renewed" is the fork step of StoreLock below: the lock, free
// in the child, what it guards as the holder left it between two steps.
//
// Store (file)                      Holds                                  Lock                Fork                         Interpreter's end
// --------------------------------  -------------------------------------  ------------------  ---------------------------  ---------------------------------------
// The core (Runtime/CoreLock)       the one thread in the core; each       timed mutex         waited for before (10 s at   a thread turned away gives it back as
//                                   thread's depth and after-core work                         most), free in the child     it parks
//                                   (thread-local)
// The end (Runtime/InterpreterEnd)  the ending thread; calls that let the  atomics             the child counts only its    it is the end: threads park, the ending
//                                   interpreter lock go, threads parked                        own thread, ends without     one waits for calls, the process ends
//                                                                                              teardown                     without teardown while one runs
// Ctrl-C (Runtime/Interrupts)       the signal thread, Python run from     atomics             -                            -
//                                   the core on it, the interrupt put off
// Holds (Runtime/InUse)             objects that calls hold, deletions     StoreLock           renewed                      - (a parked thread's holds stay)
//                                   put off and underway
// Loans (Runtime/Loans)             objects lent for life and for a call   StoreLock           renewed                      - (see Outliving Python)
// Qt trees (Runtime/QtTree)         every change of an API object's Qt     StoreLock           renewed                      -
//                                   parent
// Runtime deletions                 Python objects shiboken2.delete        interpreter lock    Python's own                 -
// (Runtime/Invalidation)            deletes now; this thread's deletions
//                                   (thread-local)
// Outliving Python                  QObjects lent for life                 StoreLock           renewed                      their Python-made Qt children are
// (shiboken/binding/Lifetimes)                                                                                              deleted at Python's exit
// Parent watch                      QObject classes calls hold, parents    StoreLock           renewed                      -
// (shiboken/binding/Lifetimes)      whose death is watched
// Guarded types                     types that refuse lent objects, the    interpreter lock    Python's own                 -
// (shiboken/binding/Lifetimes)      frame's types, guarded Qt methods
// Borrowers                         Projects over a core project they do   StoreLock           renewed                      -
// (Project/wrappers/ProjectBorrowers) not own
// Cache invalidations               images changed, their invalidation     StoreLock           renewed                      -
// (Project/wrappers/CacheInvalidator) pending
// Pixel arrays                      Python arrays over image memory        StoreLock           renewed                      freed without Python once it is gone
// (Project/wrappers/PyImageMemorySuite)                                                                                     (interpreterGone)
// Bootstrap (Python/Bootstrap)      the interpreter's start and end, the   mutex               -                            ended by pyCleanup
//                                   process's progress watcher
// Tool types (Tools/GlueHelpers)    Python tool types, their instances     interpreter lock    Python's own                 -
// Exporters                         the registered exporters' wrappers     mutex               -                            -
// (Exporters/Helpers/ExporterRegistry)
//
// Thread-locals: this thread's place in the core and whether its fork took
// it (CoreLock), the interpreter locks it let go (InterpreterEnd), the
// runtime's deletions on it (Invalidation), its last routing failure
// (binding Overrides), its base call (binding Functions), an image
// transfer left unfinished (MediaIO AbstractImageIOModule).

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
