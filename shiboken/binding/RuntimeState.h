#pragma once

// What every call asks of a Python object of the frame's types (is it valid,
// does Python own its native object), read where the runtime keeps it: the
// runtime's own functions are calls into another library, each a few dozen
// instructions, on the path of every call. Other runtime versions than the
// one whose layout is known here ask the runtime.

#include <sbkpython.h>

#include <basewrapper.h>
#include <sbkversion.h>

namespace Binding::detail {

#if SHIBOKEN_MAJOR_VERSION == 5 && SHIBOKEN_MINOR_VERSION == 15
#define BINDING_READS_RUNTIME_STATE 1

// The first fields of the runtime's private part of an SbkObject: the array
// of native pointers, then its flags.
struct RuntimeObjectState
{
    void** cppPointers;
    unsigned char flags;
};
enum RuntimeFlag : unsigned char
{
    ownedByPythonFlag = 0x01,  // hasOwnership
    cppWrapperFlag = 0x02,     // containsCppWrapper
    validFlag = 0x04,          // validCppObject
    createdFlag = 0x08,        // cppObjectCreated
    singletonFlag = 0x10,      // the Q*Application singleton
};

inline RuntimeObjectState* stateOf(PyObject* object)
{
    return reinterpret_cast<RuntimeObjectState*>(reinterpret_cast<SbkObject*>(object)->d);
}

// Whether all the flags are set; the object is one of the runtime's.
inline bool hasRuntimeFlags(PyObject* object, unsigned char flags)
{
    const RuntimeObjectState* state = stateOf(object);
    return state && (state->flags & flags) == flags;
}
#endif

// Shiboken::Object::isValid(object, true) for an object of one of the
// runtime's types: valid, or false with the runtime's own error.
inline bool isValidRuntimeObject(PyObject* object)
{
#ifdef BINDING_READS_RUNTIME_STATE
    // Made and not deleted: nothing more for the runtime to tell.
    if (hasRuntimeFlags(object, validFlag | createdFlag))
        return true;
#endif
    return Shiboken::Object::isValid(object, true);
}

// Shiboken::Object::hasOwnership for an object of one of the runtime's types.
inline bool ownedByPythonRuntimeObject(PyObject* object)
{
#ifdef BINDING_READS_RUNTIME_STATE
    return hasRuntimeFlags(object, ownedByPythonFlag);
#else
    return Shiboken::Object::hasOwnership(reinterpret_cast<SbkObject*>(object));
#endif
}

// The C++ object that the runtime deletes first with a Python object.
inline void* firstCppPointer(PyObject* object)
{
#ifdef BINDING_READS_RUNTIME_STATE
    // Read directly: asking the runtime for the object's own type reads past
    // the array of a Python class with several bound bases.
    RuntimeObjectState* state = stateOf(object);
    return state && state->cppPointers ? state->cppPointers[0] : nullptr;
#else
    return Shiboken::Object::cppPointer(reinterpret_cast<SbkObject*>(object), Py_TYPE(object));
#endif
}

} // namespace Binding::detail

namespace Binding {

// Shiboken2 5.15 leaves the "application singleton" flag of a new Python
// object uninitialised, so that shiboken2.delete() may destroy the
// application instead of the object. Every object the frame makes has the
// flag cleared.
inline void clearSingletonFlag(PyObject* object)
{
#ifdef BINDING_READS_RUNTIME_STATE
    if (object && Shiboken::Object::checkType(object) && detail::stateOf(object))
        detail::stateOf(object)->flags &= static_cast<unsigned char>(~detail::singletonFlag);
#else
    (void)object;
#endif
}

} // namespace Binding
