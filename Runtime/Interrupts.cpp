#include "Interrupts.h"

#include "CoreLock.h"

#include <sbkpython.h>

#include <atomic>
#include <csignal>
#include <utility>

namespace Runtime {

namespace {
// Python's main thread, the one that handles signals, once seen.
std::atomic<unsigned long> s_signalThread{0};
// How deep that thread is in Python run from the core: a Ctrl-C that comes
// meanwhile is put off at once, never raised in that Python.
std::atomic<int> s_calledBack{0};
// Its interrupt put off: a Ctrl-C, or the interrupt kept below.
std::atomic<bool> s_interruptPutOff{false};
// The interrupt that Python raised in a callback (a KeyboardInterrupt or a
// SystemExit), kept to be raised again (the interpreter lock guards it):
// raised anew rather than by a fresh Ctrl-C, so that a script's handler that
// raised it does not run twice.
PyObject* s_keptInterrupt = nullptr;
// Whether the main thread is to raise what is put off where it next runs
// Python (see raiseWhereTheScriptRuns).
std::atomic<bool> s_scheduled{false};
// A Ctrl-C handed to Python's handler, which has yet to run: set by the
// signal, cleared where the signals are taken.
std::atomic<bool> s_ctrlCWaits{false};
// The signal thread's call ends its work for the interrupt kept: the core's
// "cancelled by user" error that ends it (a KeyboardInterrupt) gives way to
// the interrupt (the interpreter lock guards it).
bool s_stoppedForInterrupt = false;

bool onSignalThread()
{
    return PyThread_get_thread_ident() == s_signalThread.load(std::memory_order_relaxed);
}

void putOff()
{
    if (!s_interruptPutOff.exchange(true, std::memory_order_relaxed))
        detail::interruptsPutOff.fetch_add(1, std::memory_order_relaxed);
}

bool takePutOff()
{
    if (!s_interruptPutOff.exchange(false, std::memory_order_relaxed))
        return false;
    detail::interruptsPutOff.fetch_sub(1, std::memory_order_relaxed);
    return true;
}

// Makes the kept interrupt the pending error, the error pending until then
// (a failing call's own) its context; unless that error only stopped the
// call's work for the interrupt, and goes.
void raiseKept()
{
    PyObject* interrupt = s_keptInterrupt;
    s_keptInterrupt = nullptr;
    takePutOff();
    if (std::exchange(s_stoppedForInterrupt, false) && PyErr_ExceptionMatches(PyExc_KeyboardInterrupt))
        PyErr_Clear();
    if (PyErr_Occurred()) {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        PyErr_Fetch(&type, &value, &traceback);
        PyErr_NormalizeException(&type, &value, &traceback);
        if (value && traceback)
            PyException_SetTraceback(value, traceback);
        if (value && value != interrupt)
            PyException_SetContext(interrupt, value); // takes the reference
        else
            Py_XDECREF(value);
        Py_XDECREF(type);
        Py_XDECREF(traceback);
    }
    PyErr_Restore(Py_NewRef(reinterpret_cast<PyObject*>(Py_TYPE(interrupt))), interrupt,
                  PyException_GetTraceback(interrupt));
}

// Run by the main thread where it next runs Python, with the interpreter
// lock: that is the script, unless the core is calling Python back (whose
// end schedules this again) or runs Python of its own in a call (whose
// return raises the interrupt).
int raiseWhereTheScriptRuns(void*)
{
    s_scheduled.store(false, std::memory_order_relaxed);
    if (s_calledBack.load(std::memory_order_relaxed) > 0 || isInCore())
        return 0;
    if (s_keptInterrupt) {
        raiseKept();
        return -1;
    }
    if (takePutOff())
        PyErr_SetInterrupt(); // a Ctrl-C whose handler has yet to run
    return 0;
}

// Needs no interpreter lock.
void scheduleRaise()
{
    if (!s_scheduled.exchange(true, std::memory_order_relaxed)
        && Py_AddPendingCall(&raiseWhereTheScriptRuns, nullptr) != 0)
        s_scheduled.store(false, std::memory_order_relaxed);
}

struct sigaction s_pythonsInterruptHandler;

void noteCtrlC(int signal, siginfo_t* info, void* context)
{
    if (s_calledBack.load(std::memory_order_relaxed) > 0) {
        putOff();
        return;
    }
    s_ctrlCWaits.store(true, std::memory_order_relaxed);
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
    if (onSignalThread())
        s_ctrlCWaits.store(false, std::memory_order_relaxed);
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    if (PyErr_CheckSignals() < 0 && !putOffInterrupt())
        PyErr_WriteUnraisable(nullptr); // a signal handler's own error
    PyErr_Restore(type, value, traceback);
}

namespace {
bool isInterrupt(PyObject* type)
{
    return PyErr_GivenExceptionMatches(type, PyExc_KeyboardInterrupt)
           || PyErr_GivenExceptionMatches(type, PyExc_SystemExit);
}

// One interrupt reaches the script: the first, but that a SystemExit
// outranks a KeyboardInterrupt (the script is to end, with its status).
bool outranksKept(PyObject* interrupt)
{
    return !s_keptInterrupt
           || (PyErr_GivenExceptionMatches(interrupt, PyExc_SystemExit)
               && !PyErr_GivenExceptionMatches(s_keptInterrupt, PyExc_SystemExit));
}
} // namespace

bool putOffInterrupt()
{
    PyObject* pending = PyErr_Occurred();
    if (!pending || !isInterrupt(pending))
        return false;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    PyErr_NormalizeException(&type, &value, &traceback);
    if (value && traceback)
        PyException_SetTraceback(value, traceback);
    Py_XDECREF(type);
    Py_XDECREF(traceback);
    if (!value || !outranksKept(value)) {
        Py_XDECREF(value);
        return true;
    }
    Py_XSETREF(s_keptInterrupt, value);
    putOff();
    // Another thread's interrupt is the main thread's, which may be in no
    // call to return from: it hears it where it next runs the script.
    if (!_PyOS_IsMainThread())
        scheduleRaise();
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
    // The outermost Python called back put off an interrupt: the core may
    // have been called by no call of the script's (an event of the
    // application), so none would return to raise it.
    if (m_signalThread && s_calledBack.fetch_sub(1, std::memory_order_relaxed) == 1
        && s_interruptPutOff.load(std::memory_order_relaxed))
        scheduleRaise();
}

bool stopForInterrupt()
{
    if (!onSignalThread()
        || !(s_ctrlCWaits.load(std::memory_order_relaxed) || s_interruptPutOff.load(std::memory_order_relaxed)))
        return false;
    const PythonFromCore python;
    if (!python.running())
        return false;
    {
        const PythonCalledBack calledBack;
        // A Ctrl-C put off while Python ran has its handler run now, with
        // the others': what the handlers raise is kept, as in a callback.
        if (!s_keptInterrupt && takePutOff())
            PyErr_SetInterrupt();
        takeSignalsBeforePython();
    }
    // Only a kept interrupt stops the work: the call raises that one in
    // place of the error that ends the work, and nothing else stands for it.
    if (!s_keptInterrupt)
        return false;
    s_stoppedForInterrupt = true;
    return true;
}

void detail::raiseThisThreadsPutOffInterrupt()
{
    if (!onSignalThread() || s_calledBack.load(std::memory_order_relaxed) > 0)
        return;
    if (!s_keptInterrupt) {
        if (takePutOff())
            PyErr_SetInterrupt(); // a Ctrl-C whose handler has yet to run
        return;
    }
    // A call that fails raises the interrupt in place of its error; one
    // that returns has it raised as soon as the script runs again.
    if (PyErr_Occurred())
        raiseKept();
    else
        scheduleRaise();
}

namespace {
// While slots are heard on the signal thread: how deep, the hook put in
// front of sys.excepthook, and the hook behind it (the interpreter lock
// guards them).
int s_slotsHeard = 0;
PyObject* s_keepingHook = nullptr;
PyObject* s_hookBehind = nullptr;

PyObject* keepSlotsInterrupt(PyObject*, PyObject* args)
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    if (!PyArg_UnpackTuple(args, "excepthook", 3, 3, &type, &value, &traceback))
        return nullptr;
    if (s_slotsHeard > 0 && onSignalThread() && PyExceptionClass_Check(type) && isInterrupt(type)) {
        PyErr_Restore(Py_NewRef(type), Py_NewRef(value), traceback == Py_None ? nullptr : Py_NewRef(traceback));
        putOffInterrupt();
        Py_RETURN_NONE;
    }
    PyObject* behind = s_hookBehind ? s_hookBehind : PySys_GetObject("__excepthook__");
    if (!behind)
        Py_RETURN_NONE;
    return PyObject_Call(behind, args, nullptr);
}

PyMethodDef s_keepingHookDef = {"excepthook", &keepSlotsInterrupt, METH_VARARGS, nullptr};

// PySide2's delivery reports a slot's error by PyErr_Print, which obeys a
// SystemExit before any hook sees it, ending the process from inside the
// core's call; unless the interpreter is to be inspected once the script
// ends (python -i). While slots are heard it looks so, and the hook has it.
// What it was before the scope made it so, or -1 (the interpreter lock
// guards it).
int s_inspectBefore = -1;

PyConfig& interpreterConfig()
{
    return const_cast<PyConfig&>(*_PyInterpreterState_GetConfig(PyInterpreterState_Get()));
}
} // namespace

SlotsHeard::SlotsHeard()
{
    const unsigned long signalThread = s_signalThread.load(std::memory_order_relaxed);
    if (signalThread != 0 && signalThread != PyThread_get_thread_ident())
        return;
    const PythonFromCore python;
    if (!python.running())
        return;
    takeSignalsBeforePython();
    if (!onSignalThread())
        return;
    m_keeping = true;
    if (s_slotsHeard++ > 0)
        return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    s_keepingHook = PyCFunction_New(&s_keepingHookDef, nullptr);
    s_hookBehind = Py_XNewRef(PySys_GetObject("excepthook"));
    if (!s_keepingHook || PySys_SetObject("excepthook", s_keepingHook) != 0) {
        PyErr_Clear(); // slots' errors go to the hook as it is
    } else {
        s_inspectBefore = std::exchange(interpreterConfig().inspect, 1);
    }
    PyErr_Restore(type, value, traceback);
}

SlotsHeard::~SlotsHeard()
{
    if (!m_keeping)
        return;
    const PythonFromCore python;
    if (!python.running() || --s_slotsHeard > 0)
        return;
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    // A slot that set a hook of its own keeps it.
    if (s_keepingHook && PySys_GetObject("excepthook") == s_keepingHook
        && PySys_SetObject("excepthook", s_hookBehind) != 0)
        PyErr_Clear();
    if (s_inspectBefore >= 0)
        interpreterConfig().inspect = std::exchange(s_inspectBefore, -1);
    Py_CLEAR(s_keepingHook);
    Py_CLEAR(s_hookBehind);
    PyErr_Restore(type, value, traceback);
}

} // namespace Runtime
