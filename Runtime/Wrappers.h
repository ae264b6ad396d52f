#pragma once

struct SbkObject;

namespace Runtime {

// The Python object of a C++ object, or null: a borrowed reference, from the
// runtime's table. The caller holds the interpreter lock.
SbkObject* wrapperOf(const void* cppObject);

} // namespace Runtime
