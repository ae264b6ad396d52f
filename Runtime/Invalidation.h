#pragma once

// A native object that dies makes its Python object invalid, from whatever
// thread it dies on; the runtime's tables are touched only under the
// interpreter lock (RuntimeLock). The runtime's own deletions (a Python
// object's deallocation, shiboken2.delete) invalidate the Python object
// themselves: they are marked on the thread that runs them.

#include "StaticTls.h"

struct _object;
typedef _object PyObject;

namespace Runtime {

// Makes the Python object of a C++ object that is being destroyed invalid,
// and ends the loans of the object. Safe from any thread, with or without
// the interpreter lock, also while the interpreter finalizes; nothing once
// it is gone, and nothing while the runtime itself deletes the object (it
// then invalidates the Python object on its own).
void destroyBinding(const void* cppObject) noexcept;
// The same for an object that lives on (its owner has let go of it, calls
// still use it): its loans stand until it dies, for it is still not
// Python's to delete.
void invalidateBinding(const void* cppObject) noexcept;

// What the runtime deletes on this thread: one thread-local record, found
// once by each step of a deletion.
struct RuntimeDeletions
{
    const void* deallocated = nullptr; // whose Python object is being deallocated
    const void* deletedByRuntime = nullptr;

    bool isDeallocated(const void* cppObject) const { return cppObject && cppObject == deallocated; }
};
namespace detail {
// Constant-initialized, in the static TLS block: each deallocation reaches it
// twice without a call.
extern thread_local RuntimeDeletions t_runtimeDeletions RUNTIME_STATIC_TLS;
} // namespace detail
inline RuntimeDeletions& runtimeDeletionsHere()
{
    return detail::t_runtimeDeletions;
}

// The Python objects that shiboken2.delete deletes right now, on any thread:
// the runtime lets the interpreter lock go while it deletes. Under the
// interpreter lock.
bool isDeletedThroughRuntime(PyObject* object);
// Marks one for the length of a scope.
class DeletedThroughRuntime
{
public:
    explicit DeletedThroughRuntime(PyObject* object);
    ~DeletedThroughRuntime();
    DeletedThroughRuntime(const DeletedThroughRuntime&) = delete;
    DeletedThroughRuntime& operator=(const DeletedThroughRuntime&) = delete;

private:
    PyObject* m_object;
};

} // namespace Runtime
