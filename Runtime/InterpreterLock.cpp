#include "InterpreterLock.h"

#include "InterpreterEnd.h"

#include <sbkpython.h>

namespace Runtime {

InterpreterLetGo::InterpreterLetGo()
{
    // Only a thread that holds the lock can let it go.
    if (Py_IsInitialized() && PyGILState_Check())
        m_saved = releaseInterpreter();
}

InterpreterLetGo::InterpreterLetGo(HeldByThisThread) : m_saved(releaseInterpreter())
{
}

void InterpreterLetGo::restoreSaved(_ts* saved)
{
    restoreInterpreter(saved);
}

InterpreterTaken::InterpreterTaken(AtEnd atEnd)
    : m_state(atEnd == AtEnd::Park ? ensureInterpreter() : ensureInterpreterToFinish()), m_taken(true)
{
}

void InterpreterTaken::release()
{
    if (m_taken) {
        m_taken = false;
        PyGILState_Release(PyGILState_STATE(m_state));
    }
}

RuntimeLock::RuntimeLock()
{
    if (interpreterGone())
        return;
    // While the interpreter finalizes it is no longer "initialized", and the
    // finalizing thread holds the lock throughout (the runtime gives it away
    // around destructors only while the interpreter is initialized).
    const bool finalizing = _Py_IsFinalizing() != 0;
    if (!Py_IsInitialized() && !finalizing)
        return;
    if (PyGILState_Check()) {
        m_held = true;
        return;
    }
    if (finalizing)
        return;
    m_taken.emplace(AtEnd::Finish);
    m_held = true;
}

} // namespace Runtime
