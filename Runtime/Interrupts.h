#pragma once

#include <atomic>

namespace Runtime {

// Ctrl-C while a call runs raises KeyboardInterrupt when the call returns.
// The interpreter would raise it in whatever Python the core runs on the
// main thread meanwhile (a progress slot, an exporter, an image reader),
// where errors are reported and the call carries on: the Ctrl-C would be
// lost. There, the signals that came meanwhile are taken first, and a
// KeyboardInterrupt met is put off until this thread takes the interpreter
// lock back from the core, where the interrupt is raised anew.
// A Ctrl-C that comes while that Python runs is put off at once, and a
// call that the Python makes in turn is no call of the script's: the
// interrupt waits for the outermost call's return, where the script hears
// it (in the callback it would be reported, and the call carry on).
// A KeyboardInterrupt that the Python raises itself (a script's own signal
// handler, or a callback that leaves by it) is put off the same way, the
// callback falling back as for any error; raised on another thread, it is
// the main thread's, heard where that thread next runs the script.
// A SystemExit is an interrupt too, carried the same way: a farm stops a job
// with SIGTERM, whose handler calls sys.exit() wherever Python runs at that
// moment, often in a callback; the script ends as it asked, with its status.
// Marks where Python runs from the core on this thread, for its length;
// made before the signals are taken.
class PythonCalledBack
{
public:
    PythonCalledBack();
    ~PythonCalledBack();
    PythonCalledBack(const PythonCalledBack&) = delete;
    PythonCalledBack& operator=(const PythonCalledBack&) = delete;

private:
    bool m_signalThread;
};
// Takes the pending signals, before Python runs from the core (with the
// interpreter lock).
void takeSignalsBeforePython();
// Notes the thread that handles signals when it is this one (with the
// interpreter lock): other threads need not look for signals.
void noteSignalThread();
// Puts off the pending error when it is an interrupt (KeyboardInterrupt or
// SystemExit); whether it did (the error is then cleared).
bool putOffInterrupt();
// Long work that a call of the script's does frame by frame (a render, a
// tracking run, an export) asks between two frames whether to stop: it does
// when an interrupt is kept for the script, from a signal handler or a
// callback (above). A Ctrl-C that came meanwhile (while the interpreter lock
// was let go, or put off while Python ran) has its handler run here first,
// with the lock, and what it raises is kept; the other signals' handlers run
// where the work's progress is heard. Only the thread that handles signals
// stops; another thread's work runs to its end. When true, the work ends by
// the core's "cancelled by user" error, in whose place the call raises the
// kept interrupt, once: the Ctrl-C was taken, and nothing else raises it.
bool stopForInterrupt();
namespace detail {
// Whether an interrupt is put off (0 or 1): most calls end while none
// is, and need not look further.
extern std::atomic<int> interruptsPutOff;
void raiseThisThreadsPutOffInterrupt();
// Raises the interrupt put off, if any (at the interpreter lock's return,
// and where a call fails: in place of its error).
inline void raisePutOffInterrupt()
{
    // A thread sees its own putting off: it wrote the count itself.
    if (interruptsPutOff.load(std::memory_order_relaxed) != 0)
        raiseThisThreadsPutOffInterrupt();
}
} // namespace detail
// Where the core raises a Qt signal that Python slots may hear on this
// thread, for the scope: the pending signals are taken first, and an
// interrupt that a slot raises is put off rather than printed (PySide2's
// delivery prints a slot's error itself, through sys.excepthook, in front of
// which the scope puts a hook of its own; a SystemExit it would obey, ending
// the process there, but for the scope). Other threads than the one that
// handles signals do not wait for the interpreter lock for it.
class SlotsHeard
{
public:
    SlotsHeard();
    ~SlotsHeard();
    SlotsHeard(const SlotsHeard&) = delete;
    SlotsHeard& operator=(const SlotsHeard&) = delete;

private:
    bool m_keeping = false;
};

} // namespace Runtime
