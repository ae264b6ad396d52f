#include "Interrupts.h"

#include "CoreLock.h"

#include <sbkpython.h>

#include <atomic>
#include <csignal>

namespace Runtime {

namespace {
// Python's main thread, the one that handles signals, once seen.
std::atomic<unsigned long> s_signalThread{0};
// How deep that thread is in Python run from the core: a Ctrl-C that comes
// meanwhile is put off at once, never raised in that Python.
std::atomic<int> s_calledBack{0};
// Its interrupt put off (only that thread puts one off).
std::atomic<bool> s_interruptPutOff{false};

bool onSignalThread()
{
    return PyThread_get_thread_ident() == s_signalThread.load(std::memory_order_relaxed);
}

void putOff()
{
    if (!s_interruptPutOff.exchange(true, std::memory_order_relaxed))
        detail::interruptsPutOff.fetch_add(1, std::memory_order_relaxed);
}

// A Ctrl-C that came and that no KeyboardInterrupt has stood for yet: one
// that Python raises itself (a callback that leaves by it) is no Ctrl-C.
std::atomic<bool> s_ctrlCCame{false};
struct sigaction s_pythonsInterruptHandler;

void noteCtrlC(int signal, siginfo_t* info, void* context)
{
    if (s_calledBack.load(std::memory_order_relaxed) > 0) {
        putOff();
        return;
    }
    s_ctrlCCame.store(true, std::memory_order_relaxed);
    if (s_pythonsInterruptHandler.sa_flags & SA_SIGINFO)
        s_pythonsInterruptHandler.sa_sigaction(signal, info, context);
    else
        s_pythonsInterruptHandler.sa_handler(signal);
}

// Placed before Python's own handler of SIGINT, when there is one.
void watchCtrlC()
{
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0 || current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN
        || ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == &noteCtrlC))
        return;
    s_pythonsInterruptHandler = current;
    struct sigaction watching = current;
    watching.sa_flags |= SA_SIGINFO;
    watching.sa_sigaction = &noteCtrlC;
    sigaction(SIGINT, &watching, nullptr);
}
} // namespace

void noteSignalThread()
{
    if (!_PyOS_IsMainThread())
        return;
    if (s_signalThread.exchange(PyThread_get_thread_ident(), std::memory_order_relaxed) == 0)
        watchCtrlC();
}

void takeSignalsBeforePython()
{
    noteSignalThread();
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyErr_CheckSignals() < 0) {
        // A signal's handler raised it: it stands for a Ctrl-C all the same.
        if (PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
            s_ctrlCCame.store(true, std::memory_order_relaxed);
        if (!putOffInterrupt())
            PyErr_WriteUnraisable(nullptr); // a signal handler's own error
    }
    PyErr_Restore(type, value, traceback);
}

bool putOffInterrupt()
{
    if (!PyErr_ExceptionMatches(PyExc_KeyboardInterrupt) || !_PyOS_IsMainThread()
        || !s_ctrlCCame.exchange(false, std::memory_order_relaxed))
        return false;
    PyErr_Clear();
    putOff();
    return true;
}

std::atomic<int> detail::interruptsPutOff{0};

PythonCalledBack::PythonCalledBack() : m_signalThread(onSignalThread())
{
    if (m_signalThread)
        s_calledBack.fetch_add(1, std::memory_order_relaxed);
}

PythonCalledBack::~PythonCalledBack()
{
    if (m_signalThread)
        s_calledBack.fetch_sub(1, std::memory_order_relaxed);
}

void detail::raiseThisThreadsPutOffInterrupt()
{
    if (!onSignalThread() || s_calledBack.load(std::memory_order_relaxed) > 0
        || !s_interruptPutOff.exchange(false, std::memory_order_relaxed))
        return;
    interruptsPutOff.fetch_sub(1, std::memory_order_relaxed);
    PyErr_SetInterrupt();
}

void takeSignalsBeforeSlots()
{
    const unsigned long signalThread = s_signalThread.load(std::memory_order_relaxed);
    if (signalThread != 0 && signalThread != PyThread_get_thread_ident())
        return;
    const PythonFromCore python;
    if (python.running())
        takeSignalsBeforePython();
}

} // namespace Runtime
