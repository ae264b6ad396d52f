#pragma once

#include <QPointer>

#include <functional>

class QObject;

namespace Runtime {

// Runs a call on the thread that a QObject lives in, holding the object.
//
// A queued call sent to the object itself is an event that its thread takes
// off the queue before delivering it, and no lock can tell that it is in
// flight: another thread that deletes the object meanwhile leaves Qt
// delivering it to freed memory. So a call for another thread goes to a
// courier that lives on that thread, which holds the object before the call
// sees it; a call whose object is gone by then does nothing.
//
// On the object's own thread the call runs at once. False when the object
// is gone, or lives on a thread that no longer runs (nothing would deliver
// the call).
bool runOnThreadOf(const QPointer<QObject>& target, std::function<void(QObject&)> call);

} // namespace Runtime
