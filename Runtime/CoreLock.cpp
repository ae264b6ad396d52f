#include "CoreLock.h"

#include "InterpreterEnd.h"
#include "StaticTls.h"

#include <sbkpython.h>

#include <chrono>
#include <mutex>
#include <new>
#include <utility>

namespace Runtime {

namespace {

// Timed, for a fork, which waits for it a while only.
std::timed_mutex& coreMutex()
{
    static std::timed_mutex mutex;
    return mutex;
}

// This thread's place in the core, trivially destroyed: each access is a
// single thread-local look-up, without a first-use check (calls from the core
// into Python pass here twice each), in the static TLS block.
struct CoreThread
{
    int depth = 0; // the mutex is taken at the first level
    // What runs once the outermost CoreLock ends, oldest first; made when
    // first needed, gone once run.
    std::vector<std::function<void()>>* afterCore = nullptr;
};
thread_local CoreThread t_core RUNTIME_STATIC_TLS;

void runAfterCore() noexcept
{
    // Each runs out of the core: what it asks for afterwards runs at once.
    const std::unique_ptr<std::vector<std::function<void()>>> due(std::exchange(t_core.afterCore, nullptr));
    if (!due)
        return;
    for (std::function<void()>& work : *due) {
        try {
            work();
        } catch (...) {
            // Deletions: nothing throws, and nobody would hear of it.
        }
    }
}

// Takes the core for a thread outside it: its first level. A thread that
// the interpreter's end stops meanwhile gives it back and parks.
void enterCore()
{
    stopIfEnding();
    coreMutex().lock();
    t_core.depth = 1;
    stopIfEnding();
}

// A fork waits until no other thread is in the core: the child, which has
// only the forking thread, gets the core as work left it between two
// steps, and its lock free. A fork that could not have it in time (its
// holder waiting for what the forking thread holds) gets the lock free in
// the child all the same.
constexpr std::chrono::seconds s_forkWaitsForCore(10);
thread_local bool t_forkTookCore = false; // threads may fork at once

} // namespace

void detail::takeCoreForFork()
{
    t_forkTookCore = false;
    if (t_core.depth > 0)
        return;
    // Its holder may need the interpreter lock.
    const InterpreterLetGo unlocked;
    t_forkTookCore = coreMutex().try_lock_for(s_forkWaitsForCore);
}

void detail::giveCoreBackAfterFork()
{
    if (t_forkTookCore)
        coreMutex().unlock();
}

void detail::freeCoreInChild()
{
    if (t_forkTookCore)
        coreMutex().unlock();
    else if (t_core.depth == 0)
        new (&coreMutex()) std::timed_mutex();
}

void detail::leaveCoreForGood()
{
    if (t_core.depth == 0)
        return;
    t_core.depth = 0;
    coreMutex().unlock();
}

void CoreLock::enter()
{
    if (t_core.depth == 0)
        enterCore();
    else
        ++t_core.depth;
}

void CoreLock::leave()
{
    if (--t_core.depth > 0)
        return;
    coreMutex().unlock();
    runAfterCore();
}

CoreLent::CoreLent()
{
    CoreThread& here = t_core;
    m_depth = here.depth;
    if (m_depth > 0) {
        // What the lent section put off waits for its end, not for a
        // section of the loan's.
        m_afterCore.reset(std::exchange(here.afterCore, nullptr));
        here.depth = 0;
        coreMutex().unlock();
    }
}

CoreLent::~CoreLent()
{
    if (m_depth == 0)
        return;
    // Never wait for the core with the interpreter lock: its holder may need
    // it. Mostly no other thread took the core meanwhile: no wait, and the
    // interpreter lock stays.
    stopIfEnding();
    if (!coreMutex().try_lock()) {
        const InterpreterLetGo unlocked;
        enterCore();
    }
    CoreThread& here = t_core;
    here.depth = m_depth;
    if (m_afterCore || here.afterCore)
        m_afterCore.reset(std::exchange(here.afterCore, m_afterCore.release()));
}

PythonFromCore::PythonFromCore()
{
    if (!interpreterRuns())
        return;
    m_lent.emplace();
    m_python.emplace();
}

// Marked hot: asked by every deallocation (see DEVELOPING.md).
[[gnu::hot]] bool isInCore()
{
    return t_core.depth > 0;
}

void afterCore(std::function<void()> work)
{
    CoreThread& here = t_core;
    if (here.depth == 0) {
        work();
        return;
    }
    if (!here.afterCore)
        here.afterCore = new std::vector<std::function<void()>>();
    here.afterCore->push_back(std::move(work));
}

} // namespace Runtime
