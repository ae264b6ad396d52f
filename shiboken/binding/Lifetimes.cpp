#include "Lifetimes.h"

#include "QObjects.h"

#include "Runtime/InUse.h"
#include "Runtime/InterpreterEnd.h"
#include "Runtime/Stores.h"

#include <basewrapper.h>
#include <bindingmanager.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <atomic>
#include <iterator>
#include <list>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <string>
#include <vector>

namespace Binding {

void leaveParentIfDeleted(PyObject* object)
{
    if (!Shiboken::Object::checkType(object))
        return;
    auto* wrapper = reinterpret_cast<SbkObject*>(object);
    if (!Shiboken::Object::isValid(wrapper, false) && !Shiboken::Object::hasCppWrapper(wrapper))
        Shiboken::Object::removeParent(wrapper, false);
}

namespace {

// Qt asks, on whatever thread an event is delivered, before it delivers it.
bool deferredDeletion(void** delivery)
{
    if (static_cast<QEvent*>(delivery[1])->type() != QEvent::DeferredDelete)
        return false;
    auto* object = static_cast<QObject*>(delivery[0]);
    *static_cast<bool*>(delivery[2]) = true; // delivered
    if (Runtime::isLent(Runtime::identityOf(object)))
        return true;
    // A deletion may run Python (the object's wrapper, its destroyed
    // signal), on any thread: one that exits delivers its objects' posted
    // deletions as it goes, maybe while the interpreter ends. Once it has
    // ended, or is ending for this thread, the interpreter lock is not this
    // thread's to take (asking would unwind it through Qt's frames): the
    // object is left to the process's end. Otherwise the lock is taken here,
    // where a thread that the end turns away meanwhile stops for good.
    if (!Py_IsInitialized() || Runtime::endingForThisThread())
        return true;
    const Runtime::InterpreterTaken python;
    Runtime::deleteWhenUnused(object);
    return true;
}

} // namespace

void routeDeferredDeletions()
{
    static const bool routed = QInternal::registerCallback(QInternal::EventNotifyCallback, &deferredDeletion);
    (void)routed;
}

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

// The most derived of the frame's types among the object's type and its bases.
detail::IdentityOfPython frameIdentityOf(PyObject* object)
{
    const auto& types = frameTypes();
    return firstInMro(Py_TYPE(object), [&types](PyTypeObject* base) -> detail::IdentityOfPython {
        const auto found = types.find(base);
        return found == types.end() ? nullptr : found->second;
    });
}

} // namespace

bool detail::isOfFrameType(PyObject* object)
{
    return frameIdentityOf(object) != nullptr;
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

// --- Qt parents and deferred deletion ---------------------------------------------------------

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


PyObject* alreadyDeleted(PyObject* object)
{
    return PyErr_Format(PyExc_RuntimeError, "Internal C++ object (%s) already deleted.", Py_TYPE(object)->tp_name);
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
        return alreadyDeleted(self);
    for (Py_ssize_t i = 0; i < positional + keywords; ++i) {
        if (!hold(qobjectPart(args[i])))
            return alreadyDeleted(args[i]);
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
    return detail::isOfFrameType(object) ? nullptr : qobjectPart(object);
}

PyObject* deleteNotTheApplication(PyObject*, PyObject* const* args, Py_ssize_t count, PyObject* keywordNames)
{
    if (PyVectorcall_NARGS(count) != 1 || keywordNames || !Shiboken::Object::checkType(args[0]))
        return runtimeDelete(args, count, keywordNames);
    PyObject* object = args[0];
    // Deleting what is gone already, or going on another thread, would free it twice.
    if (!Shiboken::Object::isValid(object, false) || Runtime::isDeletedThroughRuntime(object))
        return alreadyDeleted(object);
    ++detail::runtimeDeletionsBegun;
    const Runtime::DeletedThroughRuntime deleted(object);
    const void* application = QCoreApplication::instance();
    if (!application || detail::firstCppPointer(object) != application)
        clearSingletonFlag(object);
    if (const detail::IdentityOfPython identityOfPython = frameIdentityOf(object)) {
        // Once the destructor function returns, the runtime clears the Python
        // object's records of the native one, with the interpreter lock back.
        // Another thread's deletion of the native object (an owner's, or one
        // put off until a call ended) would clear them too, meanwhile: held
        // here, the object is deleted once the runtime is done with it.
        const Runtime::InUse hold(identityOfPython(object));
        if (!hold.held())
            return alreadyDeleted(object);
        return runtimeDelete(args, count, keywordNames);
    }
    QObject* qobject = foreignQObject(object);
    if (!qobject)
        return runtimeDelete(args, count, keywordNames);
    guardDeletionOf(object); // its destructor then runs under the interpreter lock
    const void* key = Runtime::identityOf(qobject);
    PyObject* result = nullptr;
    switch (Runtime::deleteNowUnlessHeld(key, [&] { result = runtimeDelete(args, count, keywordNames); })) {
    case Runtime::Deletion::Ran:
        return result;
    case Runtime::Deletion::Dying:
        return alreadyDeleted(object);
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

namespace {

bool madeByPython(QObject* object)
{
    SbkObject* wrapper = Runtime::wrapperOf(object);
    return wrapper && Shiboken::Object::hasCppWrapper(wrapper);
}

// What the core owns for the process outlives the interpreter: the Qt
// children Python gave it would be destroyed after Python is gone, through
// Python objects that no longer exist. They die at Python's end instead.
struct OutlivingPython
{
    Runtime::StoreLock<std::mutex> mutex;
    std::vector<QPointer<QObject>> objects;
};

OutlivingPython& outlivingPython()
{
    static auto* outliving = new OutlivingPython(); // read at Python's end, whatever dies first
    return *outliving;
}

PyObject* releasePythonChildrenOfLentForLife(PyObject*, PyObject*)
{
    std::vector<QPointer<QObject>> owners;
    {
        std::lock_guard<std::mutex> guard(outlivingPython().mutex);
        owners = outlivingPython().objects;
    }
    for (const QPointer<QObject>& owner : owners) {
        if (!owner)
            continue;
        QList<QPointer<QObject>> pythonMade;
        for (QObject* child : owner->findChildren<QObject*>())
            if (madeByPython(child))
                pythonMade.append(child);
        for (const QPointer<QObject>& child : pythonMade)
            delete child.data(); // null once its Qt parent among them went first
    }
    Py_RETURN_NONE;
}

PyMethodDef s_releaseAtExit = {"release_python_children_of_application_objects",
                               &releasePythonChildrenOfLentForLife, METH_NOARGS, nullptr};

} // namespace

void keepsQtChildrenPastPython(QObject* object)
{
    std::lock_guard<std::mutex> guard(outlivingPython().mutex);
    auto& objects = outlivingPython().objects;
    objects.erase(std::remove_if(objects.begin(), objects.end(), [](const QPointer<QObject>& kept) { return !kept; }),
                  objects.end());
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        objects.emplace_back(object);
}

void releaseChildrenAtPythonEnd()
{
    Runtime::runAtPythonExit(s_releaseAtExit);
}

// --- Qt parents of held objects ----------------------------------------------------------------

namespace {

struct ParentWatch
{
    Runtime::StoreLock<std::mutex> mutex;
    std::vector<const QMetaObject*> heldClasses;
    // The parents whose death is watched: one connection each, for as long as
    // the parent lives (a pointer that went null means that one died unseen,
    // its connection cut, and the address is free to watch again).
    std::unordered_map<const QObject*, QPointer<QObject>> parents;
};

ParentWatch& parentWatch()
{
    static auto* watch = new ParentWatch(); // parents may die at exit, after static destructors
    return *watch;
}

bool isOfHeldClass(const QObject* object)
{
    ParentWatch& watch = parentWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    for (const QMetaObject* meta = object->metaObject(); meta; meta = meta->superClass())
        if (std::find(watch.heldClasses.begin(), watch.heldClasses.end(), meta) != watch.heldClasses.end())
            return true;
    return false;
}

// The parent's destroyed signal comes before Qt deletes its children: those of
// held classes leave it first.
void releaseHeldChildren(QObject* parent)
{
    {
        ParentWatch& watch = parentWatch();
        std::lock_guard<std::mutex> lock(watch.mutex);
        watch.parents.erase(parent);
    }
    // The tree changes under its lock, as children that die on other
    // threads leave it.
    const QObjectList children = Runtime::childrenOf(*parent);
    for (QObject* child : children) {
        if (!child)
            continue;
        // Held before it is read: a deletion on another thread that begins
        // meanwhile waits for the hold; one that began first is awaited.
        std::optional<Runtime::InUse> hold;
        bool settled = false;
        while (!settled && !hold) {
            switch (Runtime::awaitDeletionElsewhere(Runtime::identityOf(child))) {
            case Runtime::DeletionUnderway::Ended:
                settled = true; // it left the parent as it died
                break;
            case Runtime::DeletionUnderway::Running:
                Runtime::leaveParent(*child); // Qt must not delete it a second time
                settled = true;
                break;
            case Runtime::DeletionUnderway::None:
                hold.emplace(child);
                if (!hold->held())
                    hold.reset();
                break;
            }
        }
        if (settled)
            continue;
        // A child deleted before the hold (on another thread, or here by Python
        // that an earlier one's deletion ran) has left the parent: read it no further.
        if (!Runtime::childrenOf(*parent).contains(child) || !isOfHeldClass(child))
            continue;
        Runtime::leaveParent(*child);
        Runtime::deleteWhenUnused(child);
    }
}

} // namespace

void watchQtParentOf(QObject* object)
{
    QObject* parent = object ? object->parent() : nullptr;
    if (!parent || !isOfHeldClass(object))
        return;
    {
        ParentWatch& watch = parentWatch();
        std::lock_guard<std::mutex> lock(watch.mutex);
        QPointer<QObject>& watched = watch.parents[parent];
        if (watched)
            return;
        watched = parent;
    }
    QObject::connect(parent, &QObject::destroyed, &releaseHeldChildren);
}

namespace detail {

void noteHeldQObjectClass(const QMetaObject* metaObject)
{
    ParentWatch& watch = parentWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.heldClasses.push_back(metaObject);
}

void refuseQtParentsOfLent(PyTypeObject* type)
{
    guardQtDeletionMethods(type);
}

// --- Objects that calls use ----------------------------------------------------------------------

bool ObjectHold::take(PyObject* pythonObject, const void* key)
{
    if (takeQuietly(key))
        return true;
    alreadyDeleted(pythonObject);
    return false;
}

bool ObjectHold::takeQuietly(const void* key)
{
    m_use.emplace(key);
    if (m_use->held())
        return true;
    m_use.reset();
    return false;
}

std::uint64_t runtimeDeletionsBegun = 0;

bool isStillValid(PyObject* object)
{
    return Shiboken::Object::isValid(object, true);
}

// --- Deletion by the runtime -------------------------------------------------------------------

void deallocate(PyObject* self)
{
    Runtime::RuntimeDeletions& deletions = Runtime::runtimeDeletionsHere();
    const void* previous = deletions.deallocated;
    deletions.deallocated = firstCppPointer(self);
    {
        // An owned QObject may have a Qt parent too, whose deletion on another
        // thread (while the runtime destroys with the lock let go) would free
        // it a second time. Held until the runtime is done, the two deletions
        // are one; one underway already stands, and the runtime deletes
        // nothing.
        std::optional<Runtime::InUse> claim;
        if (ownedByPythonRuntimeObject(self)) {
            if (QObject* qobject = qobjectPart(self); qobject && isOfFrameType(self)) {
                claim.emplace(qobject);
                if (!claim->held())
                    Shiboken::Object::releaseOwnership(self);
            }
        }
        SbkDeallocWrapper(self);
    }
    deletions.deallocated = previous;
}

void deallocateKeepingLock(PyObject* self, PyTypeObject* bound, void (*destroy)(void*))
{
#ifdef BINDING_READS_RUNTIME_STATE
    Runtime::RuntimeDeletions& deletions = Runtime::runtimeDeletionsHere();
    const void* previous = deletions.deallocated;
    void* native = firstCppPointer(self);
    deletions.deallocated = native;
    // Exactly of the bound type: one native object, which the runtime would
    // destroy (owned and valid). A Python subclass may carry more.
    const bool taken = native && Py_TYPE(self) == bound && hasRuntimeFlags(self, ownedByPythonFlag | validFlag);
    if (taken)
        stateOf(self)->flags &= static_cast<unsigned char>(~ownedByPythonFlag);
    SbkDeallocWrapper(self);
    // Out of the runtime's tables: no call can start on it, and the
    // destructor function sees it deallocated.
    if (taken)
        destroy(native);
    deletions.deallocated = previous;
#else
    (void)bound;
    (void)destroy;
    deallocate(self);
#endif
}

bool isBeingDeallocated(const void* cppObject)
{
    return Runtime::runtimeDeletionsHere().isDeallocated(cppObject);
}

RuntimeDeletion::RuntimeDeletion(const void* object)
{
    Runtime::RuntimeDeletions& deletions = Runtime::runtimeDeletionsHere();
    // Its Python object is gone already: nothing to mark.
    if (deletions.isDeallocated(object))
        return;
    m_deletions = &deletions;
    m_previous = deletions.deletedByRuntime;
    // shiboken2.delete: the runtime calls the destructor with the lock released.
    Runtime::RuntimeLock lock;
    SbkObject* wrapper = lock.held() ? Runtime::wrapperOf(object) : nullptr;
    deletions.deletedByRuntime = wrapper && !Shiboken::Object::hasCppWrapper(wrapper) ? object : nullptr;
    // The runtime marks the Python object invalid only once the lock is
    // back, after the native object is gone: another thread would start a
    // call on freed memory in between.
    if (deletions.deletedByRuntime)
        Shiboken::Object::setValidCpp(wrapper, false);
}

RuntimeDeletion::~RuntimeDeletion()
{
    if (m_deletions)
        m_deletions->deletedByRuntime = m_previous;
}

} // namespace detail

} // namespace Binding
