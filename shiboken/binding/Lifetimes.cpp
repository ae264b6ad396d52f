#include "Lifetimes.h"

#include "Runtime/InUse.h"
#include "Runtime/InterpreterLock.h"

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

// Marked hot: on the way of every deallocation of a value (see DEVELOPING.md).

namespace {

// Whether a Python object owns one native object, which the runtime would
// destroy as it deallocates the object, letting the interpreter lock go
// around the destructor and taking it back in a destructor of its own: a
// thread that the interpreter's end turns away there would be unwound
// through it. (The native objects of a Python class with several bound
// bases it destroys with the lock kept.)
[[gnu::hot]] bool ownsOneNativeObject(PyObject* self)
{
#ifdef BINDING_READS_RUNTIME_STATE
    return firstCppPointer(self) && hasRuntimeFlags(self, ownedByPythonFlag | validFlag)
           && (!Shiboken::ObjectType::isUserType(Py_TYPE(self))
               || Shiboken::Object::cppPointers(reinterpret_cast<SbkObject*>(self)).size() == 1);
#else
    (void)self;
    return false;
#endif
}

// Marks, for its scope, the native object whose Python object this thread
// deallocates (isBeingDeallocated).
class Deallocating
{
public:
    explicit Deallocating(const void* native)
        : m_deletions(Runtime::runtimeDeletionsHere()), m_previous(m_deletions.deallocated)
    {
        m_deletions.deallocated = native;
    }
    ~Deallocating() { m_deletions.deallocated = m_previous; }
    Deallocating(const Deallocating&) = delete;
    Deallocating& operator=(const Deallocating&) = delete;

private:
    Runtime::RuntimeDeletions& m_deletions;
    const void* m_previous;
};

// Deallocates `self` through the runtime; its native object, when `taken`
// from the runtime first, is destroyed afterwards, out of the runtime's
// tables: no call can start on it, and the destructor function sees it
// deallocated. With the lock let go, as a call lets it go.
[[gnu::hot]] void deallocateTaking(PyObject* self, bool taken, ObjectDestructor destroy, bool letLockGo)
{
    void* const native = firstCppPointer(self);
#ifdef BINDING_READS_RUNTIME_STATE
    if (taken)
        stateOf(self)->flags &= static_cast<unsigned char>(~ownedByPythonFlag);
#endif
    SbkDeallocWrapper(self);
    if (taken) {
        std::optional<Runtime::InterpreterLetGo> letGo;
        if (letLockGo)
            letGo.emplace();
        destroy(native);
    }
}

} // namespace

void deallocate(PyObject* self, ObjectDestructor destroy)
{
    // An owned QObject may have a Qt parent too, whose deletion on another
    // thread (while the native object is destroyed with the lock let go)
    // would free it a second time. Held until the destruction is done, the
    // two deletions are one; one underway already stands, and the Python
    // object's deallocation deletes nothing.
    const Deallocating deallocating(firstCppPointer(self));
    std::optional<Runtime::InUse> claim;
    if (ownedByPythonRuntimeObject(self)) {
        if (QObject* qobject = qobjectPart(self); qobject && isOfFrameType(self)) {
            claim.emplace(qobject);
            if (!claim->held())
                Shiboken::Object::releaseOwnership(self);
        }
    }
    deallocateTaking(self, destroy && ownsOneNativeObject(self), destroy, true);
}

[[gnu::hot]] void deallocateKeepingLock(PyObject* self, PyTypeObject* bound, ObjectDestructor destroy)
{
    // Exactly of the bound type: one native object, a value of the class.
    // A Python subclass may carry more, or a wrapper class's.
    if (Py_TYPE(self) == bound) {
        const Deallocating deallocating(firstCppPointer(self));
        deallocateTaking(self, ownsOneNativeObject(self), destroy, false);
    } else {
        deallocate(self, destroy);
    }
}

[[gnu::hot]] bool isBeingDeallocated(const void* cppObject)
{
    return Runtime::runtimeDeletionsHere().isDeallocated(cppObject);
}

[[gnu::hot]] RuntimeDeletion::RuntimeDeletion(const void* object)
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

[[gnu::hot]] RuntimeDeletion::~RuntimeDeletion()
{
    if (m_deletions)
        m_deletions->deletedByRuntime = m_previous;
}

} // namespace detail

} // namespace Binding
