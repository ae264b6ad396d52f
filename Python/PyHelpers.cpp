#include "PyHelpers.h"

#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"
#include "Runtime/InterpreterEnd.h"
#include "Runtime/Interrupts.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace PyHelpers {

ScopedPyThreadState::ScopedPyThreadState()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        m_unlocked.emplace();
}

bool raiseSignal(QObject* object, const char* member, const QGenericArgument& argument)
{
    if (!object)
        return false;
    const Runtime::CoreLent lent;
    // Python slots may hear it on this thread.
    const Runtime::PythonCalledBack calledBack;
    Runtime::takeSignalsBeforeSlots();
    return Runtime::parkedIfEnded(
        [&] { return QMetaObject::invokeMethod(object, member, Qt::AutoConnection, argument); });
}

bool raiseSignal(QObject* object, const char* member)
{
    return raiseSignal(object, member, QGenericArgument(nullptr));
}

bool raiseSignal(const QPointer<QObject>& guard, const char* member, const QGenericArgument& argument)
{
    const Runtime::CoreLent lent;
    const Runtime::PythonCalledBack calledBack;
    Runtime::takeSignalsBeforeSlots();
    const Runtime::GuardedUse use(guard);
    return use.get() && Runtime::parkedIfEnded([&] {
               return QMetaObject::invokeMethod(use.get(), member, Qt::AutoConnection, argument);
           });
}

bool raiseSignal(const QPointer<QObject>& guard, const char* member)
{
    return raiseSignal(guard, member, QGenericArgument(nullptr));
}

} // namespace PyHelpers
