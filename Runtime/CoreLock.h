#pragma once

// The core lock: one thread at a time in the core, which is not thread-safe.
// Python threads run API calls in parallel once they have let the
// interpreter lock go. The core is taken only without the interpreter lock,
// never the other way round: its holder may need the interpreter lock to
// call Python, and a thread waiting for the core must not hold it.

#include "InterpreterLock.h"

#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace Runtime {

// Enters the core for the length of a scope, from wherever a thread stands:
// the interpreter lock, when this thread holds it (a Qt event handler, slot
// or timer may run inside a Python call), is let go first and taken back
// last. Re-entrant on one thread, since the core may call a Python override
// that calls the API again.
class CoreLock
{
public:
    CoreLock() { enter(); }
    // For a caller that holds the interpreter lock: the call path.
    explicit CoreLock(HeldByThisThread held) : m_unlocked(held) { enter(); }
    ~CoreLock() { leave(); }
    CoreLock(const CoreLock&) = delete;
    CoreLock& operator=(const CoreLock&) = delete;

    // Takes the interpreter lock back, the core still held: for a call whose
    // native work needs both (the core first, as every holder takes them).
    void takeInterpreterBack() { m_unlocked.restore(); }

private:
    void enter();
    void leave();

    InterpreterLetGo m_unlocked; // taken back after the core is left
};

// Runs `body` in the core (see CoreLock).
template <typename Body>
decltype(auto) inCore(Body&& body)
{
    const CoreLock core;
    return body();
}

// Lends the core for the length of a scope, where this thread may wait on
// another thread that needs it; taken back, as deep as before, at the end
// (with the interpreter lock let go while it waits, if held).
class CoreLent
{
public:
    CoreLent();
    ~CoreLent();
    CoreLent(const CoreLent&) = delete;
    CoreLent& operator=(const CoreLent&) = delete;

private:
    int m_depth = 0;
    std::unique_ptr<std::vector<std::function<void()>>> m_afterCore; // the lent section's, kept for its end
};

// Where the core runs Python: the interpreter lock is held for the scope,
// and the core is lent to other threads meanwhile, since Python may wait
// for a thread that needs it (a join, a queue). What the core call that
// runs Python uses must outlive the loan: it holds it by shared ownership.
// The core is taken back once the interpreter lock is given back. Once the
// interpreter is finalising, nothing is taken: running() is false.
class PythonFromCore
{
public:
    PythonFromCore();
    PythonFromCore(const PythonFromCore&) = delete;
    PythonFromCore& operator=(const PythonFromCore&) = delete;

    bool running() const { return m_python.has_value(); }

private:
    std::optional<CoreLent> m_lent;           // given back after the interpreter lock
    std::optional<InterpreterTaken> m_python; // destroyed first
};

// Whether this thread is in the core now (holding it, not lending it).
bool isInCore();

// Runs `work` once this thread is out of the core: at once when it is not in
// it, else right after its outermost CoreLock has let the core go. For what
// may run Python (a deletion whose destroyed slot joins a thread that calls
// the API), which never runs in the middle of the core's own work, where the
// core can be neither lent nor waited for. `work` must not throw.
void afterCore(std::function<void()> work);

namespace detail {
// Gives the core back for a thread that will never come back to it (see
// parkForGood): at a place where it may run Python or wait, where another
// thread may have the core.
void leaveCoreForGood();
// The core's fork steps (Stores.h): a fork waits until no other thread is in
// the core.
void takeCoreForFork();
void giveCoreBackAfterFork();
void freeCoreInChild();
} // namespace detail

} // namespace Runtime
