/*
 * Looks up the Python wrapper the binding manager has recorded for a C++ object address.
 */
#include "Wrappers.h"

#include <sbkpython.h>

#include <bindingmanager.h>

namespace Runtime {

SbkObject* wrapperOf(const void* cppObject)
{
    return Shiboken::BindingManager::instance().retrieveWrapper(cppObject);
}

} // namespace Runtime
