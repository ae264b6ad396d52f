/*
 * Ends an API object's Python binding: invalidated on request, destroyed along with the object.
 */
#include "SbkCleaner.h"

#include "Runtime/Invalidation.h"
#include "Runtime/QtTree.h"

#include <QObject>

SbkCleaner::~SbkCleaner()
{
    Runtime::destroyBinding(m_owner);
    // Null when the owner is not a QObject, so it has no Qt parent to leave.
    if (m_qobject)
        Runtime::leaveParent(*m_qobject);
}

void SbkCleaner::invalidatePythonObject()
{
    Runtime::invalidateBinding(m_owner);
}
