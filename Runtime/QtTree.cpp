/*
 * Serializes every read and change of Qt parent links under one process-wide mutex, always letting
 * the interpreter lock go before waiting for it. giveParent moves a child to its new parent's
 * thread before setting the parent; the readers copy or filter children under the same lock;
 * deletedOnlyByItsThread reads QObject's private deletion flag without locking.
 */
#include "QtTree.h"

#include "InterpreterLock.h"
#include "Stores.h"

#include <QObject>
#include <QThread>

#include <algorithm>
#include <mutex>

namespace Runtime {

namespace {
std::mutex& treeMutex()
{
    // A StoreLock, so a forked child finds this mutex free whichever thread held it.
    static StoreLock<std::mutex> mutex;
    return mutex;
}

// QObject notes in its data that a deferred deletion was posted for it (and
// never forgets it); only its subclasses reach that data.
struct PostedDeletion : QObject
{
    // Naming d_ptr through this subclass makes the protected member reachable as a
    // pointer-to-member applied to any QObject.
    static bool of(const QObject& object) { return (object.*(&PostedDeletion::d_ptr))->deleteLaterCalled; }
};
} // namespace

bool giveParent(QObject& child, QObject* parent)
{
    // Released before the mutex is taken, so the mutex is never waited for with the interpreter
    // lock held.
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    QThread* const target = parent ? parent->thread() : child.thread();
    if (child.thread() != target) {
        QThread* const here = QThread::currentThread();
        // Refused when the target has no thread, or the child belongs to a thread other than the
        // caller's.
        if (!target || (child.thread() && child.thread() != here))
            return false;
        child.setParent(nullptr); // Qt moves only an object without a parent
        if (!child.thread())
            child.moveToThread(here); // taken from no thread only to the calling one
        child.moveToThread(target);
    }
    child.setParent(parent);
    // Reports whether the parent actually took.
    return child.parent() == parent;
}

void leaveParent(QObject& child)
{
    if (!child.parent())
        return;
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    child.setParent(nullptr);
}

int placeAmongChildren(const QObject& parent, const QObject* child, int from)
{
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    const QObjectList& children = parent.children();
    // Example: from=3 with the child at index 1, this loop scans 3 onward and misses; the second
    // scans 0–2 and returns 1.
    for (int index = std::max(from, 0); index < children.size(); ++index)
        if (children.at(index) == child)
            return index;
    for (int index = 0; index < std::min(from, int(children.size())); ++index)
        if (children.at(index) == child)
            return index;
    return -1;
}

bool deletedOnlyByItsThread(const QObject& object)
{
    QThread* const home = object.thread();
    // False for an object on no thread, on the caller's thread, or on a thread that has stopped.
    return home && home != QThread::currentThread() && home->isRunning() && PostedDeletion::of(object);
}

QList<QObject*> childrenOf(const QObject& parent)
{
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    return parent.children();
}

QList<QObject*> childrenOf(const QObject& parent, const std::function<bool(QObject*)>& keep)
{
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    QList<QObject*> kept;
    for (QObject* child : parent.children())
        if (keep(child))
            kept.append(child);
    return kept;
}

QObject* parentOf(const QObject& child, const std::function<bool(QObject*)>& keep)
{
    const InterpreterLetGo unlocked;
    const std::lock_guard<std::mutex> lock(treeMutex());
    QObject* const parent = child.parent();
    return parent && keep(parent) ? parent : nullptr;
}

} // namespace Runtime
