#include "PyHelpers.h"

#include "Runtime/CoreLock.h"
#include "Runtime/Courier.h"
#include "Runtime/InUse.h"
#include "Runtime/InterpreterEnd.h"
#include "Runtime/Interrupts.h"

#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>

#include <QCoreApplication>
#include <QMetaObject>
#include <QMetaType>
#include <QThread>

#include <atomic>
#include <memory>

namespace PyHelpers {

ScopedPyThreadState::ScopedPyThreadState()
{
    QCoreApplication* application = QCoreApplication::instance();
    if (application && QThread::currentThread() != application->thread())
        m_unlocked.emplace();
}

namespace {

// Where the core raises a signal, Python slots may hear it: the core is lent
// for the scope, the slots run as Python called back from the core, the
// signals that came meanwhile are taken first, and a slot's interrupt is put
// off.
struct RaisingSignal
{
    const Runtime::CoreLent lent;
    const Runtime::PythonCalledBack calledBack;
    const Runtime::SlotsHeard heard;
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
    // The argument goes along as a copy, for a call queued to another thread.
    const char* const type = argument.name();
    std::shared_ptr<void> value;
    if (type) {
        const int id = QMetaType::type(type);
        if (id == QMetaType::UnknownType)
            return false;
        value.reset(QMetaType::create(id, argument.data()), [id](void* copy) { QMetaType::destroy(id, copy); });
    }
    auto invoked = std::make_shared<std::atomic<bool>>(true);
    const bool sent = Runtime::runOnThreadOf(guard, [invoked, member, type, value](QObject& object) {
        invoked->store(invoke(&object, member, QGenericArgument(type, value.get())));
    });
    // A queued call is known only to have been sent.
    return sent && invoked->load();
}

bool raiseSignal(const QPointer<QObject>& guard, const char* member)
{
    return raiseSignal(guard, member, QGenericArgument(nullptr));
}

void stopAtInterrupt()
{
    if (!Runtime::stopForInterrupt())
        return;
    const QString text = QCoreApplication::translate("PyHelpers", "Operation cancelled by user");
    Rirediro::throwException<VUVI_OperationCancelledByUser>("Python/PyHelpers", __LINE__, text, text);
}

} // namespace PyHelpers
