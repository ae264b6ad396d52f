#pragma once

#include <functional>

template <typename T>
class QList;
class QObject;

namespace Runtime {

// Qt keeps an object tree in one thread and changes it without a lock, but
// calls run on any thread. So an object that a call gives a Qt parent moves
// to the parent's thread first, and each such change, and an API object's
// leaving its parent as it dies (SbkCleaner), is made under one lock, never
// waited for with the interpreter lock held.
//
// Makes `parent` the Qt parent of `child`, moving the child to the parent's
// thread first. Qt moves an object only from its own thread, or one that
// belongs to no thread, and only to a thread: false, nothing changed, for a
// child that cannot be moved from here.
bool giveParent(QObject& child, QObject* parent);
// Leaves the Qt parent, if any.
void leaveParent(QObject& child);
// The Qt children of `parent`, read under the same lock: an owner that goes
// lets go of its children while others die on other threads.
QList<QObject*> childrenOf(const QObject& parent);
// The same, those for which `keep` (run under the lock, where none of them
// can leave the tree) is true; and the Qt parent, if `keep` takes it.
QList<QObject*> childrenOf(const QObject& parent, const std::function<bool(QObject*)>& keep);
QObject* parentOf(const QObject& child, const std::function<bool(QObject*)>& keep);
// Where `child` is among the Qt children of `parent`, looked for from
// `from` on (then from the start), under the same lock: -1 when it is not
// one of them (any more). Never reads through `child`.
int placeAmongChildren(const QObject& parent, const QObject* child, int from);
// Whether only the object's own thread may delete it now: it lives on
// another thread, which runs, and a deferred deletion was posted for it.
// That thread takes the deletion off its queue before it delivers it, so it
// may be delivering it this very moment, where no lock can tell; its
// delivery deletes the object.
bool deletedOnlyByItsThread(const QObject& object);

} // namespace Runtime
