// Qt's own deletions of the objects calls may hold: the deferred deletions
// that an event loop runs, the children a dying Qt parent deletes, and the
// Qt children Python gave to what outlives it.

#include "Lifetimes.h"

#include "Runtime/InUse.h"
#include "Runtime/InterpreterEnd.h"
#include "Runtime/Loans.h"
#include "Runtime/Stores.h"
#include "Runtime/Wrappers.h"

#include <basewrapper.h>

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <algorithm>
#include <mutex>
#include <unordered_map>
#include <vector>

namespace Binding {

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
    Runtime::deleteAsDelivered(object);
    return true;
}

} // namespace

void routeDeferredDeletions()
{
    static const bool routed = QInternal::registerCallback(QInternal::EventNotifyCallback, &deferredDeletion);
    (void)routed;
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
    // With the conversion of an object of each to its Python object.
    std::vector<std::pair<const QMetaObject*, detail::QObjectToPython>> heldClasses;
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

// The conversion of the most derived held class of the object, or null.
detail::QObjectToPython heldClassConversion(const QObject& object)
{
    ParentWatch& watch = parentWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    for (const QMetaObject* meta = object.metaObject(); meta; meta = meta->superClass()) {
        for (const auto& held : watch.heldClasses)
            if (held.first == meta)
                return held.second;
    }
    return nullptr;
}

bool isOfHeldClass(const QObject& object)
{
    return heldClassConversion(object) != nullptr;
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
    Runtime::deleteChildrenWhenUnused(*parent, &isOfHeldClass);
}

} // namespace

void watchQtParentOf(QObject* object)
{
    QObject* parent = object ? object->parent() : nullptr;
    if (!parent || !isOfHeldClass(*object))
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

void noteHeldQObjectClass(const QMetaObject* metaObject, QObjectToPython toPython)
{
    ParentWatch& watch = parentWatch();
    std::lock_guard<std::mutex> lock(watch.mutex);
    watch.heldClasses.emplace_back(metaObject, toPython);
}

QObjectToPython boundClassConversion(const QObject& object)
{
    return heldClassConversion(object);
}

} // namespace detail

} // namespace Binding
