#include "ProgressWatcher.h"

#include "PyHandle.h"

#include "Python/Bootstrap.h"
#include "Python/PyHelpers.h"
#include "Runtime/Courier.h"
#include "Runtime/InUse.h"

#include <Bsc/QtConnector.h>

#include <boost/make_shared.hpp>
#include <boost/shared_ptr.hpp>

#include <QMetaObject>

#include <cmath>
#include <set>
#include <stdexcept>

struct ScopedProgressConnector::Connections
{
    std::set<boost::shared_ptr<Bsc::QtConnector>> connectors;
};

namespace {

// Re-emits one of the core's signals as the watcher's, on the watcher's
// thread, holding the watcher meanwhile: a script on another thread may be
// deleting it while this thread relays (the deletion then waits). One that
// is gone or going hears nothing.
template <typename... Arguments>
auto relayTo(const QPointer<QObject>& guard, void (ProgressWatcher::*signal)(Arguments...))
{
    return [guard, signal](Arguments... arguments) {
        Runtime::runOnThreadOf(guard, [signal, arguments...](QObject& watcher) {
            (static_cast<ProgressWatcher&>(watcher).*signal)(arguments...);
        });
    };
}

} // namespace

ScopedProgressConnector::ScopedProgressConnector(const QPointer<QObject>& guard)
    : m_connections(std::make_unique<Connections>())
{
    // Held while it is connected: a script on another thread may be
    // deleting it (the deletion then runs after, and cuts the relays).
    const Runtime::GuardedUse use(guard);
    if (!use.get()) // deleted by a script: nobody to tell
        return;
    QObject* watcher = use.get();
    // The connector never keeps the core's watcher alive.
    TQ::ProgressWatcher* source = progressWatcher().get();
    auto relay = [&](auto signal, auto relayed) {
        m_connections->connectors.insert(boost::make_shared<Bsc::QtConnector>(source, signal, watcher, relayed));
    };
    relay(&TQ::ProgressWatcher::started, relayTo(guard, &ProgressWatcher::started));
    relay(&TQ::ProgressWatcher::progressStatus, relayTo(guard, &ProgressWatcher::progress_status));
    relay(&TQ::ProgressWatcher::progressMessage, relayTo(guard, &ProgressWatcher::progress_message));
    relay(&TQ::ProgressWatcher::finished, relayTo(guard, &ProgressWatcher::finished));
}

ScopedProgressConnector::~ScopedProgressConnector() = default;

int ScopedProgressConnector::connectedCount() const
{
    int count = 0;
    for (const auto& connector : m_connections->connectors)
        count += connector->isConnected() ? 1 : 0;
    return count;
}

ProgressWatcher::ProgressWatcher(QObject* parent)
    : QObject(nullptr), SbkCleaner(this), m_connector(std::make_unique<ScopedProgressConnector>(this))
{
    if (isEmbedded()) {
        detail::giveParentOrFail(*this, parent);
        return;
    }
    m_connector.reset();
    throw std::logic_error(tr("Can not create ProgressWatcher without plinx GUI").toStdString());
}

ProgressWatcher::ProgressWatcher(bool, QObject* parent) : QObject(parent), SbkCleaner(this)
{
}

ProgressWatcher::~ProgressWatcher() = default;

void ProgressSender::started() const
{
    PyHelpers::raiseSignal(m_watcher, "started");
}

void ProgressSender::message(const QString& text) const
{
    PyHelpers::raiseSignal(m_watcher, "progress_message", Q_ARG(QString, text));
}

void ProgressSender::status(uint percent) const
{
    PyHelpers::raiseSignal(m_watcher, "progress_status", Q_ARG(uint, percent));
}

void ProgressSender::finished() const
{
    PyHelpers::raiseSignal(m_watcher, "finished");
}

uint ProgressSender::percent(long long done, long long total)
{
    return uint(std::lround(float(done) * 100.0f / float(total)));
}
