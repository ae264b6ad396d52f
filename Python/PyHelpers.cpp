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

namespace {

// Where the core raises a signal, Python slots may hear it: the core is lent
// for the scope, the slots run as Python called back from the core, and the
// signals that came meanwhile are taken first.
struct RaisingSignal
{
    RaisingSignal() { Runtime::takeSignalsBeforeSlots(); }

    const Runtime::CoreLent lent;
    const Runtime::PythonCalledBack calledBack;
};

bool invoke(QObject* target, const char* member, const QGenericArgument& argument)
{
    return Runtime::parkedIfEnded(
        [&] { return QMetaObject::invokeMethod(target, member, Qt::AutoConnection, argument); });
}

} // namespace

bool raiseSignal(QObject* object, const char* member, const QGenericArgument& argument)
{
    if (!object)
        return false;
    const RaisingSignal raising;
    return invoke(object, member, argument);
}

bool raiseSignal(QObject* object, const char* member)
{
    return raiseSignal(object, member, QGenericArgument(nullptr));
}

bool raiseSignal(const QPointer<QObject>& guard, const char* member, const QGenericArgument& argument)
{
    const RaisingSignal raising;
    const Runtime::GuardedUse use(guard);
    return use.get() && invoke(use.get(), member, argument);
}

bool raiseSignal(const QPointer<QObject>& guard, const char* member)
{
    return raiseSignal(guard, member, QGenericArgument(nullptr));
}

} // namespace PyHelpers
