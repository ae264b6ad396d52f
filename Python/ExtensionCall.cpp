#include "ExtensionCall.h"

#include "Runtime/CoreLock.h"
#include "Runtime/Wrappers.h"

#include <sbkpython.h>


namespace PyHelpers {

void ExtensionHold::holdPythonObject(const void* bound)
{
    const Runtime::PythonFromCore python;
    if (!python.running())
        return;
    SbkObject* wrapper = Runtime::wrapperOf(bound);
    m_python = reinterpret_cast<PyObject*>(wrapper);
    m_pythonFound = m_python != nullptr;
    Py_XINCREF(m_python);
}

ExtensionHold::~ExtensionHold()
{
    if (!m_python)
        return;
    // Python may run (the object's last reference); the deletion that is
    // then due waits for the hold on the object, released right after.
    const Runtime::PythonFromCore python;
    if (python.running())
        Py_DECREF(m_python);
}

} // namespace PyHelpers
