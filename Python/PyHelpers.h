#pragma once

// The names the API's own classes use for the runtime's rules (Runtime/):
// the interpreter lock off the application thread, and Qt signals raised
// from inside the core.

#include "Runtime/InterpreterLock.h"

#include <optional>

class QGenericArgument;
class QObject;
template <class T>
class QPointer;

namespace PyHelpers {

// Releases the interpreter lock for the length of a scope, when core work
// runs on a worker thread that holds it; on the application thread, or
// without an application object, it changes nothing.
class ScopedPyThreadState
{
public:
    ScopedPyThreadState();
    ScopedPyThreadState(const ScopedPyThreadState&) = delete;
    ScopedPyThreadState& operator=(const ScopedPyThreadState&) = delete;

    bool releasedLock() const { return m_unlocked.has_value() && m_unlocked->letGo(); }

private:
    std::optional<Runtime::InterpreterLetGo> m_unlocked;
};

// Raises a Qt signal (or calls a slot) by name from inside the core, where
// Python slots may hear it: delivered at once in the object's thread, the
// core lent meanwhile as wherever the core runs Python; queued from another
// thread. False when the object has no such member.
bool raiseSignal(QObject* object, const char* member, const QGenericArgument& argument);
bool raiseSignal(QObject* object, const char* member);
// The same for an object that another thread may be deleting: held while the
// signal is raised, and nothing once it is gone. A deletion asked for
// meanwhile (by a slot too) takes effect as soon as the signal has been
// raised, the core still lent. From another thread the call is queued to the
// object's thread without the object receiving the event, and raised there
// only if the object still lives (Runtime::runOnThreadOf).
bool raiseSignal(const QPointer<QObject>& guard, const char* member, const QGenericArgument& argument);
bool raiseSignal(const QPointer<QObject>& guard, const char* member);

// Where long work (a render, a tracking run, an export) is between two
// frames: ends it by the core's "cancelled by user" error when the script is
// to be interrupted (Runtime::stopForInterrupt); the call then raises the
// interrupt.
void stopAtInterrupt();

} // namespace PyHelpers
