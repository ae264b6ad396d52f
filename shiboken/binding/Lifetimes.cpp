#include "Lifetimes.h"

#include "Runtime/InUse.h"

#include <basewrapper.h>

#include <optional>

namespace Binding {

void leaveParentIfDeleted(PyObject* object)
{
    if (!Shiboken::Object::checkType(object))
        return;
    auto* wrapper = reinterpret_cast<SbkObject*>(object);
    if (!Shiboken::Object::isValid(wrapper, false) && !Shiboken::Object::hasCppWrapper(wrapper))
        Shiboken::Object::removeParent(wrapper, false);
}

namespace detail {

// --- Objects that calls use ----------------------------------------------------------------------

bool ObjectHold::take(PyObject* pythonObject, const void* key)
{
    if (takeQuietly(key))
        return true;
    raiseAlreadyDeleted(pythonObject);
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
