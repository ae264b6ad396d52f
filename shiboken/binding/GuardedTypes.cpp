// The types whose deletions refuse lent objects: the frame's own, and the
// PySide2 types that lent objects are seen as, whose destructor functions and
// Qt deletion methods (setParent, deleteLater) learn to refuse.

#include "Conversions.h"
#include "Lifetimes.h"

#include "Runtime/InUse.h"
#include "Runtime/Loans.h"
#include "Runtime/Wrappers.h"

#include <basewrapper.h>

#include <QEvent>
#include <QObject>

#include <cstring>
#include <list>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace Binding {

namespace detail {

bool refusesDeletion(const void* identity)
{
    if (!Runtime::isLent(identity))
        return false;
    // Asked by shiboken2.delete while the Python object is still registered;
    // not by the collection of a Python object, which is past answering.
    Runtime::RuntimeLock lock;
    if (lock.held() && !PyErr_Occurred()) {
        if (SbkObject* wrapper = Runtime::wrapperOf(identity))
            PyErr_Format(PyExc_RuntimeError, "The application owns this %s: Python cannot delete it",
                         Py_TYPE(reinterpret_cast<PyObject*>(wrapper))->tp_name);
    }
    return true;
}

} // namespace detail

// --- Types of PySide2 that learn to refuse -------------------------------------------------

namespace {

// Walks a type and its bases in method resolution order (the type alone
// before it is ready): the first of `visit`'s results that is not empty.
template <typename Visit>
auto firstInMro(PyTypeObject* type, Visit&& visit) -> decltype(visit(type))
{
    PyObject* mro = type->tp_mro;
    if (!mro || !PyTuple_Check(mro))
        return visit(type);
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(mro); ++i) {
        if (auto found = visit(reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))))
            return found;
    }
    return {};
}

void guardQtDeletionMethods(PyTypeObject* type);

// The types whose destructor function refuses lent objects: the frame's own,
// and the PySide2 types guarded since. Guarded by the interpreter lock.
std::unordered_set<PyTypeObject*>& guardedTypes()
{
    static std::unordered_set<PyTypeObject*> types;
    return types;
}

bool isGuarded(PyTypeObject* type)
{
    return firstInMro(type, [](PyTypeObject* base) { return guardedTypes().count(base) != 0; });
}

// The deletion of an object of a PySide2 class rooted in Root, whose first
// base Root is in every Qt class (so the runtime's pointer is one to Root).
template <typename Root>
void deleteForeign(void* object)
{
    auto* root = static_cast<Root*>(object);
    if (detail::refusesDeletion(Runtime::identityOf(root)))
        return;
    // PySide2's destructors (this object's, its Qt children's) look their
    // Python objects up in the runtime's table, which other threads change
    // under the interpreter lock: the runtime calls this with the lock let
    // go, and a lookup would read the table while it changes.
    const Runtime::RuntimeLock lock;
    delete root;
}

// The frame's own types, whose destructor functions wait for the calls that
// hold their objects, with the key under which calls hold an object of each.
// Guarded by the interpreter lock.
std::unordered_map<PyTypeObject*, detail::IdentityOfPython>& frameTypes()
{
    static std::unordered_map<PyTypeObject*, detail::IdentityOfPython> types;
    return types;
}

} // namespace

// The most derived of the frame's types among the object's type and its bases.
detail::IdentityOfPython detail::frameIdentityOf(PyObject* object)
{
    const auto& types = frameTypes();
    return firstInMro(Py_TYPE(object), [&types](PyTypeObject* base) -> detail::IdentityOfPython {
        const auto found = types.find(base);
        return found == types.end() ? nullptr : found->second;
    });
}

bool detail::isOfFrameType(PyObject* object)
{
    return detail::frameIdentityOf(object) != nullptr;
}

namespace detail {
void guardType(PyTypeObject* type, IdentityOfPython identityOfPython)
{
    guardedTypes().insert(type);
    frameTypes()[type] = identityOfPython;
}
} // namespace detail

void guardDeletionOf(PyObject* wrapper)
{
    if (!wrapper || !Shiboken::Object::checkType(wrapper))
        return;
    PyTypeObject* type = Py_TYPE(wrapper);
    if (isGuarded(type))
        return;
    ObjectDestructor destructor = nullptr;
    if (PyType_IsSubtype(type, Conversion<QObject>::pythonType()))
        destructor = &deleteForeign<QObject>;
    else if (PyType_IsSubtype(type, Conversion<QEvent>::pythonType()))
        destructor = &deleteForeign<QEvent>;
    if (!destructor)
        return; // another kind of class: its deletion cannot be told apart
    Shiboken::ObjectType::setDestructorFunction(reinterpret_cast<SbkObjectType*>(type), destructor);
    guardedTypes().insert(type);
    if (destructor == &deleteForeign<QObject>)
        guardQtDeletionMethods(type);
}

// --- Qt deletion methods of lent objects ---------------------------------------------------------

QObject* detail::qobjectPart(PyObject* object)
{
    if (!Shiboken::Object::checkType(object) || !PyType_IsSubtype(Py_TYPE(object), Conversion<QObject>::pythonType())
        || !Shiboken::Object::isValid(object, false))
        return nullptr;
    return static_cast<QObject*>(
        Shiboken::Object::cppPointer(reinterpret_cast<SbkObject*>(object), Conversion<QObject>::pythonType()));
}

using detail::qobjectPart;

namespace {

// The methods through which Python hands a QObject to something that deletes
// it: each class of PySide2 that defines one gets it guarded, once.
const char* const s_deletingMethods[] = {"setParent", "deleteLater"};

std::map<std::pair<PyTypeObject*, std::string>, PyObject*>& originalMethods()
{
    static std::map<std::pair<PyTypeObject*, std::string>, PyObject*> originals;
    return originals;
}



PyObject* callUnlessLent(const char* name, PyObject* self, PyTypeObject* definingClass, PyObject* const* args,
                         Py_ssize_t count, PyObject* keywordNames)
{
    const auto found = originalMethods().find({definingClass, name});
    if (found == originalMethods().end())
        return PyErr_Format(PyExc_AttributeError, "%s", name);
    QObject* object = qobjectPart(self);
    if (object && Runtime::isLent(Runtime::identityOf(object)))
        return PyErr_Format(PyExc_RuntimeError, "The application owns this %s: Python cannot %s it",
                            Py_TYPE(self)->tp_name,
                            std::strcmp(name, "deleteLater") == 0 ? "delete" : "give a Qt parent to");
    const Py_ssize_t positional = PyVectorcall_NARGS(count);
    const Py_ssize_t keywords = keywordNames ? PyTuple_GET_SIZE(keywordNames) : 0;
    // The runtime lets the interpreter lock go around Qt's call, and records
    // the new Qt parent after it: the object and the parent are held for the
    // call, so that another thread's deletion of either waits for it (a parent
    // would otherwise record a child that died meanwhile).
    std::list<Runtime::InUse> holds;
    const auto hold = [&holds](QObject* used) {
        return !used || holds.emplace_back(used).held();
    };
    if (!hold(object))
        return detail::raiseAlreadyDeleted(self);
    for (Py_ssize_t i = 0; i < positional + keywords; ++i) {
        if (!hold(qobjectPart(args[i])))
            return detail::raiseAlreadyDeleted(args[i]);
    }
    std::vector<PyObject*> all;
    all.reserve(std::size_t(positional + keywords + 1));
    all.push_back(self);
    all.insert(all.end(), args, args + positional + keywords);
    PyObject* result = PyObject_Vectorcall(found->second, all.data(), std::size_t(positional + 1), keywordNames);
    // Deleted meanwhile, it may have been recorded as the parent's child all the same.
    leaveParentIfDeleted(self);
    if (result && std::strcmp(name, "setParent") == 0)
        watchQtParentOf(qobjectPart(self));
    return result;
}

PyObject* setParentUnlessLent(PyObject* self, PyTypeObject* definingClass, PyObject* const* args, Py_ssize_t count,
                              PyObject* keywordNames)
{
    return callUnlessLent("setParent", self, definingClass, args, count, keywordNames);
}

PyObject* deleteLaterUnlessLent(PyObject* self, PyTypeObject* definingClass, PyObject* const* args, Py_ssize_t count,
                                PyObject* keywordNames)
{
    return callUnlessLent("deleteLater", self, definingClass, args, count, keywordNames);
}

PyMethodDef s_guards[] = {
    {"setParent", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&setParentUnlessLent)),
     METH_METHOD | METH_FASTCALL | METH_KEYWORDS, nullptr},
    {"deleteLater", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&deleteLaterUnlessLent)),
     METH_METHOD | METH_FASTCALL | METH_KEYWORDS, nullptr},
};

void guardMethod(PyTypeObject* type, PyMethodDef& guard)
{
    PyObject* original = PyDict_GetItemString(type->tp_dict, guard.ml_name); // borrowed
    if (!original || originalMethods().count({type, guard.ml_name}))
        return;
    PyObject* guarded = PyDescr_NewMethod(type, &guard);
    if (!guarded) {
        PyErr_Clear();
        return;
    }
    Py_INCREF(original);
    originalMethods()[{type, guard.ml_name}] = original;
    PyDict_SetItemString(type->tp_dict, guard.ml_name, guarded);
    Py_DECREF(guarded);
    PyType_Modified(type);
}

// Guards the methods of the PySide2 classes among the type's bases (the
// frame's own classes define none of them).
void guardQtDeletionMethods(PyTypeObject* type)
{
    firstInMro(type, [](PyTypeObject* base) {
        if (base != &PyBaseObject_Type && PyType_IsSubtype(base, Conversion<QObject>::pythonType())) {
            for (PyMethodDef& guard : s_guards)
                guardMethod(base, guard);
        }
        return false; // every base
    });
}

} // namespace

namespace detail {

void refuseQtParentsOfLent(PyTypeObject* type)
{
    guardQtDeletionMethods(type);
}

PyObject* raiseAlreadyDeleted(PyObject* object)
{
    return PyErr_Format(PyExc_RuntimeError, "Internal C++ object (%s) already deleted.", Py_TYPE(object)->tp_name);
}

} // namespace detail

} // namespace Binding
