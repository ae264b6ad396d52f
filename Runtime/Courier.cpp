#include "Courier.h"

#include "InUse.h"
#include "Stores.h"

#include <QObject>
#include <QThread>

#include <memory>
#include <mutex>
#include <unordered_map>

namespace Runtime {

namespace {

// One courier for each thread that was sent a call, living on that thread
// until it finishes (the main thread's, for the process).
struct Couriers
{
    // Held while a courier is looked up and sent a call, and while its
    // thread lets it go: a courier is never sent a call once it may be
    // dying.
    StoreLock<std::mutex> mutex;
    std::unordered_map<QThread*, QObject*> byThread;
};

Couriers& couriers()
{
    static auto* table = new Couriers(); // threads finish after static destructors
    return *table;
}

// The thread's courier, made on the calling thread and moved there; null
// when the thread no longer runs. Called with the table's lock held.
QObject* courierOf(QThread* thread)
{
    auto& byThread = couriers().byThread;
    const auto found = byThread.find(thread);
    if (found != byThread.end())
        return found->second;
    // A finishing thread no longer runs: the courier it let go is not made again.
    if (!thread->isRunning())
        return nullptr;
    auto* courier = new QObject();
    courier->moveToThread(thread);
    // As the thread finishes, on it, once: the calls still queued are
    // dropped with the courier. (Deleted at once, not deferred: a deferred
    // deletion would wait for Python's lock, which whoever waits for the
    // thread to finish may hold.)
    auto finishing = std::make_shared<QMetaObject::Connection>();
    *finishing = QObject::connect(
        thread, &QThread::finished, thread,
        [thread, courier, finishing] {
            QObject::disconnect(*finishing);
            const std::lock_guard<std::mutex> lock(couriers().mutex);
            auto& byThread = couriers().byThread;
            const auto made = byThread.find(thread);
            if (made == byThread.end() || made->second != courier)
                return; // let go as it was made, below
            byThread.erase(made);
            delete courier;
        },
        Qt::DirectConnection);
    // The thread began to finish meanwhile, maybe before the connection was
    // made: the courier would never hear of it.
    if (!thread->isRunning()) {
        QObject::disconnect(*finishing);
        delete courier;
        return nullptr;
    }
    byThread.emplace(thread, courier);
    return courier;
}

} // namespace

bool runOnThreadOf(const QPointer<QObject>& target, std::function<void(QObject&)> call)
{
    // Held until the call is sent: its thread, read through it, lives as long.
    const GuardedUse use(target);
    QObject* object = use.get();
    if (!object)
        return false;
    QThread* home = object->thread();
    if (home == QThread::currentThread()) {
        call(*object);
        return true;
    }
    if (!home)
        return false;
    const std::lock_guard<std::mutex> lock(couriers().mutex);
    QObject* courier = courierOf(home);
    return courier
           && QMetaObject::invokeMethod(
               courier,
               [target, call = std::move(call)] {
                   const GuardedUse held(target);
                   if (QObject* object = held.get())
                       call(*object);
               },
               Qt::QueuedConnection);
}

} // namespace Runtime
