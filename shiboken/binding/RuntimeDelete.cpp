// shiboken2.delete, replaced: it clears the application flag first, refuses
// what is deleted already or lent, and waits for the calls that hold a
// PySide2 QObject.

#include "Conversions.h"
#include "Lifetimes.h"

#include "Runtime/InUse.h"
#include "Runtime/Invalidation.h"
#include "Runtime/QtTree.h"

#include <basewrapper.h>

#include <QCoreApplication>

namespace Binding {

namespace {

PyObject* s_runtimeDelete = nullptr;

// The runtime's deletion of a Python object's native one.
PyObject* runtimeDelete(PyObject* const* args, Py_ssize_t count, PyObject* keywordNames)
{
    PyObject* result = PyObject_Vectorcall(s_runtimeDelete, args, std::size_t(count), keywordNames);
    if (PyVectorcall_NARGS(count) == 1)
        leaveParentIfDeleted(args[0]);
    return result;
}

// A deletion put off until no call holds the object: the runtime's, if the
// Python object is still valid then (the runtime frees what it deletes).
void* deleteThroughRuntime(void* pythonObject)
{
    const Runtime::RuntimeLock lock;
    if (!lock.held())
        return nullptr; // the interpreter is gone, and the object with it
    auto* object = static_cast<PyObject*>(pythonObject);
    if (Shiboken::Object::isValid(object, false)) {
        if (PyObject* done = runtimeDelete(&object, 1, nullptr))
            Py_DECREF(done);
        else
            PyErr_WriteUnraisable(object);
    }
    Py_DECREF(object);
    return nullptr;
}

// A QObject of PySide2's classes that calls may hold.
QObject* foreignQObject(PyObject* object)
{
    return detail::isOfFrameType(object) ? nullptr : detail::qobjectPart(object);
}

PyObject* deleteNotTheApplication(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* keywordNames)
{
    if (PyVectorcall_NARGS(count) != 1 || keywordNames || !Shiboken::Object::checkType(args[0]))
        return runtimeDelete(args, count, keywordNames);
    PyObject* object = args[0];
    // Deleting what is gone already, or going on another thread, would free it twice.
    if (!Shiboken::Object::isValid(object, false) || Runtime::isDeletedThroughRuntime(object))
        return detail::raiseAlreadyDeleted(object);
    ++detail::runtimeDeletionsBegun;
    const Runtime::DeletedThroughRuntime deleted(object);
    const void* application = QCoreApplication::instance();
    if (!application || detail::firstCppPointer(object) != application)
        clearSingletonFlag(object);
    if (const detail::IdentityOfPython identityOfPython = detail::frameIdentityOf(object)) {
        // Once the destructor function returns, the runtime clears the Python
        // object's records of the native one, with the interpreter lock back.
        // Another thread's deletion of the native object (an owner's, or one
        // put off until a call ended) would clear them too, meanwhile: held
        // here, the object is deleted once the runtime is done with it.
        const Runtime::InUse hold(identityOfPython(object));
        if (!hold.held())
            return detail::raiseAlreadyDeleted(object);
        return runtimeDelete(args, count, keywordNames);
    }
    QObject* qobject = foreignQObject(object);
    if (!qobject)
        return runtimeDelete(args, count, keywordNames);
    if (Runtime::deletedOnlyByItsThread(*qobject))
        Py_RETURN_NONE; // the deferred deletion its thread delivers deletes it
    guardDeletionOf(object); // its destructor then runs under the interpreter lock
    const void* key = Runtime::identityOf(qobject);
    PyObject* result = nullptr;
    switch (Runtime::deleteNowUnlessHeld(key, [&] { result = runtimeDelete(args, count, keywordNames); })) {
    case Runtime::Deletion::Ran:
        return result;
    case Runtime::Deletion::Dying:
        return detail::raiseAlreadyDeleted(object);
    case Runtime::Deletion::Held:
        break;
    }
    Py_INCREF(object);
    if (!Runtime::detail::deleteWhenUnused(key, object, &deleteThroughRuntime, nullptr))
        Py_DECREF(object); // asked for before: that deletion stands
    Py_RETURN_NONE;
}

PyMethodDef s_deleteGuard = {"delete",
                             reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&deleteNotTheApplication)),
                             METH_FASTCALL | METH_KEYWORDS, "Deletes the C++ object of a wrapper."};

} // namespace

void guardRuntimeDelete()
{
    if (s_runtimeDelete)
        return;
    PyObject* package = PyImport_ImportModule("shiboken2");
    PyObject* original = package ? PyObject_GetAttrString(package, "delete") : nullptr;
    PyObject* guard = original ? PyCFunction_New(&s_deleteGuard, nullptr) : nullptr;
    if (guard) {
        s_runtimeDelete = original; // kept for the process
        original = nullptr;
        // The package and its extension module both name the function.
        PyObject_SetAttrString(package, "delete", guard);
        if (PyObject* extension = PyObject_GetAttrString(package, "shiboken2")) {
            PyObject_SetAttrString(extension, "delete", guard);
            Py_DECREF(extension);
        }
    }
    PyErr_Clear();
    Py_XDECREF(guard);
    Py_XDECREF(original);
    Py_XDECREF(package);
}

} // namespace Binding
