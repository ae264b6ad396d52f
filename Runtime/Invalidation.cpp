#include "Invalidation.h"

#include "InterpreterLock.h"
#include "Loans.h"
#include "Wrappers.h"

#include <sbkpython.h>

#include <basewrapper.h>

#include <unordered_set>

namespace Runtime {

namespace {

std::unordered_set<PyObject*>& deletedThroughRuntime()
{
    static std::unordered_set<PyObject*> deleting;
    return deleting;
}

} // namespace

thread_local RuntimeDeletions detail::t_runtimeDeletions RUNTIME_STATIC_TLS;

bool isDeletedThroughRuntime(PyObject* object)
{
    return deletedThroughRuntime().count(object) != 0;
}

DeletedThroughRuntime::DeletedThroughRuntime(PyObject* object) : m_object(object)
{
    deletedThroughRuntime().insert(object);
}

DeletedThroughRuntime::~DeletedThroughRuntime()
{
    deletedThroughRuntime().erase(m_object);
}

// Marked hot: on the way of every deallocation (see DEVELOPING.md).
[[gnu::hot]] void destroyBinding(const void* cppObject) noexcept
{
    if (detail::anyLoans())
        detail::forgetLoans(cppObject);
    invalidateBinding(cppObject);
}

[[gnu::hot]] void invalidateBinding(const void* cppObject) noexcept
{
    const RuntimeDeletions& deletions = runtimeDeletionsHere();
    if (deletions.isDeallocated(cppObject))
        return;
    RuntimeLock lock;
    if (!lock.held())
        return;
    SbkObject* wrapper = wrapperOf(cppObject);
    if (!wrapper)
        return;
    if (cppObject == deletions.deletedByRuntime || isDeletedThroughRuntime(reinterpret_cast<PyObject*>(wrapper))) {
        // The runtime invalidates the Python object once its destructor
        // function returns, reading the native pointers that destroy()
        // clears; only a Python parent's hold on it would outlive that.
        Shiboken::Object::removeParent(wrapper, false);
        return;
    }
    Shiboken::Object::destroy(wrapper, const_cast<void*>(cppObject));
}

} // namespace Runtime
