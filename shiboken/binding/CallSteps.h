#pragma once

// The runtime's steps around one call, as the frame's one call path
// (Functions.h) runs them, without knowing the rules behind each:
//   holdArgument / argumentsStillThere   the arguments held for the call;
//   holdResult                           the result held until its Python
//                                        object is made;
//   runUnderLockPolicy                   the native call under the function's
//                                        lock policy, and the warnings it
//                                        gave.

#include "Module.h"

#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"
#include "Runtime/Interrupts.h"

#include <Bsc/Warnings.h>

#include <optional>

namespace Binding {

namespace detail {
// The frame's one exception routing, called in a catch block: the Python
// error for what the call threw. std::bad_alloc, from any call, is a
// MemoryError with its text, "No memory left" for the library's own, which
// has none of ours; other exceptions go to the module's hook (the
// translator without module).
void raiseCaught(const Module* module) noexcept;
// Issues the warnings a call gave as RuntimeWarnings (the interpreter lock
// held). A filter that makes one an error makes it the call's, unless the
// call has one already.
void issueGivenWarnings(Bsc::Warnings::Call& warnings) noexcept;
// The same, at no cost for a call that gave none, which is most of them.
inline void issueWarnings(Bsc::Warnings::Call& warnings) noexcept
{
    if (warnings.given())
        issueGivenWarnings(warnings);
}
} // namespace detail

namespace steps {

// How a native call meets the interpreter lock and the core.
enum class LockPolicy
{
    // Kept throughout: Python objects cross, or the function asks for it.
    Kept,
    // Let go, the core taken for the call instead.
    LetGo,
    // Let go to take the core, then taken back, the core still held: for a
    // call given an object whose virtual functions need it. The core first,
    // the interpreter lock again after, in the order every holder of the
    // core takes them.
    LetGoThenTakenBack,
};

// Runs the native call under its lock policy. Exceptions are routed once the
// interpreter lock is back, then the warnings the call gave are issued; an
// interrupt put off meanwhile is raised. False when the call threw; true
// with a Python error set when a warning became one.
template <typename Body>
bool runUnderLockPolicy(const Module& module, LockPolicy policy, Body&& body)
{
    Bsc::Warnings::Call warnings;
    if (policy == LockPolicy::LetGo) {
        bool ran = true;
        try {
            const Runtime::CoreLock core(Runtime::heldByThisThread);
            body();
        } catch (...) {
            detail::raiseCaught(&module);
            ran = false;
        }
        detail::issueWarnings(warnings);
        if (!ran)
            Runtime::detail::raisePutOffInterrupt();
        return ran;
    }
    std::optional<Runtime::CoreLock> core;
    if (policy == LockPolicy::LetGoThenTakenBack) {
        core.emplace(Runtime::heldByThisThread);
        core->takeInterpreterBack();
    }
    bool ran = true;
    try {
        body();
    } catch (...) {
        detail::raiseCaught(&module);
        ran = false;
    }
    detail::issueWarnings(warnings);
    Runtime::detail::raisePutOffInterrupt();
    return ran;
}

// Whether an argument's holder asks for the interpreter lock during the call.
template <typename H>
auto needsInterpreterLock(const H& holder, int) -> decltype(holder.needsInterpreterLock())
{
    return holder.needsInterpreterLock();
}
template <typename H>
bool needsInterpreterLock(const H&, long)
{
    return false;
}
template <typename H>
bool needsInterpreterLock(const H& holder)
{
    return needsInterpreterLock(holder, 0);
}

// Before an argument converts (and takes its hold): whether the call keeps
// the interpreter lock throughout, when a plain value its Python object owns
// needs no hold (see CallHold).
template <typename H>
auto holdArgument(H& holder, bool lockKept, int) -> decltype(void(holder.lockKept = true))
{
    holder.lockKept = lockKept;
}
template <typename H>
void holdArgument(H&, bool, long)
{
}
template <typename H>
void holdArgument(H& holder, bool lockKept)
{
    holdArgument(holder, lockKept, 0);
}

// After the last conversion, which may have run Python: whether what an
// argument took without a hold is still there.
template <typename H>
auto argumentStillThere(const H& holder, int) -> decltype(holder.stillValid())
{
    return holder.stillValid();
}
template <typename H>
bool argumentStillThere(const H&, long)
{
    return true;
}
template <typename... H>
bool argumentsStillThere(const H&... holders)
{
    return (argumentStillThere(holders, 0) && ... && true);
}

// Reads a result and holds the objects it returns, from the moment the core
// hands them back until their Python objects are made: another thread may be
// deleting one meanwhile. A deletion that ended between the read and the
// hold may have freed what the call read: a reader (`rereadable`) reads
// again. `read` reads and takes the holds (`holds`); whether they were
// taken.
template <typename Holds, typename Read>
bool holdResult(Holds& holds, bool rereadable, Read&& read)
{
    for (int attempt = 0;; ++attempt) {
        const auto deletions = Runtime::deletionsEnded();
        const bool held = read();
        // (An object at the address of one whose deletion is still ending
        // would read as dying: a lender's are not taken.)
        if (!holds.any() || !rereadable || attempt == 8 || Runtime::deletionsEnded() == deletions)
            return held;
        holds.release();
    }
}

} // namespace steps
} // namespace Binding
