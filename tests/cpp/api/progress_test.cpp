// The API's progress watchers relay the core's progress while connected.

#include "Project/wrappers/ProgressWatcher.h"
#include "Python/Bootstrap.h"

#include <Bsc/QtConnector.h>

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include <memory>
#include <stdexcept>

namespace {

// Emits one round of all four core signals. A watcher connected N times relays N of each.
void reportRound(const TQ::ProgressWatcher::Ptr& core)
{
    Q_EMIT core->started();
    Q_EMIT core->progressMessage(QStringLiteral("half way"));
    Q_EMIT core->progressStatus(50);
    Q_EMIT core->finished();
}

// Checks three things: nothing is relayed without a connector, one connector relays each signal
// once, and two connectors at once relay each signal twice.
TEST(ProgressWatcher, ApiWatcherRelaysOnlyWhileConnectedOncePerConnector)
{
    TQ::ProgressWatcher::Ptr core = progressWatcher();
    ASSERT_TRUE(core);
    ProgressWatcher watcher(true, nullptr);
    QSignalSpy started(&watcher, &ProgressWatcher::started);
    QSignalSpy messages(&watcher, &ProgressWatcher::progress_message);
    QSignalSpy statuses(&watcher, &ProgressWatcher::progress_status);
    QSignalSpy finished(&watcher, &ProgressWatcher::finished);

    reportRound(core);
    // With no connector yet, the round emitted just before this line reaches none of the four
    // spies.
    EXPECT_EQ(started.size() + messages.size() + statuses.size() + finished.size(), 0);
    {
        ScopedProgressConnector connector(&watcher);
        // Four connections: one for each of started, progressMessage, progressStatus and finished.
        EXPECT_EQ(connector.connectedCount(), 4);
        reportRound(core);
    }
    // Only the round emitted inside the connector's scope is counted, so each spy holds exactly
    // one emission, carrying "half way" and 50.
    EXPECT_EQ(started.size(), 1);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).at(0).toString(), "half way");
    ASSERT_EQ(statuses.size(), 1);
    EXPECT_EQ(statuses.at(0).at(0).toUInt(), 50u);
    EXPECT_EQ(finished.size(), 1);

    reportRound(core);
    // The connector ended with its scope, so the third round relays nothing and started stays at
    // 1.
    EXPECT_EQ(started.size(), 1);
    {
        ScopedProgressConnector first(&watcher);
        ScopedProgressConnector second(&watcher);
        reportRound(core);
    }
    // 1 from before plus 2 from this round, one for each of the two connectors.
    EXPECT_EQ(started.size(), 3);
}

// The one-argument constructor is the scripted watcher. Outside the application it throws
// std::logic_error with this exact message, before connecting anything.
TEST(ProgressWatcher, ScriptedWatcherIsRefusedOutsideTheApplication)
{
    try {
        ProgressWatcher watcher(nullptr);
        FAIL() << "a scripted watcher was made outside the application";
    } catch (const std::logic_error& e) {
        EXPECT_STREQ(e.what(), "Can not create ProgressWatcher without plinx GUI");
    }
    // Nothing stays connected to the core's watcher: there is nothing to disconnect.
    EXPECT_FALSE(QObject::disconnect(progressWatcher().get(), SIGNAL(started()), nullptr, nullptr));
}

// The watcher is destroyed while its connector still lives. The round afterwards must reach no
// dead object, and the connector's destructor must still remove its connections.
TEST(ProgressWatcher, ConnectorOutlivingItsWatcherIsHarmless)
{
    auto watcher = std::make_unique<ProgressWatcher>(true, nullptr);
    auto connector = std::make_unique<ScopedProgressConnector>(watcher.get());
    EXPECT_EQ(connector->connectedCount(), 4);
    watcher.reset();
    // The relays find the watcher gone, and relay nothing.
    reportRound(progressWatcher());
    // Processes posted events now, so any relay queued for the destroyed watcher runs inside this
    // test.
    QCoreApplication::sendPostedEvents();
    // The connector cuts them as it ends.
    connector.reset();
    // disconnect returns false because no connection from the core's started signal is left.
    EXPECT_FALSE(QObject::disconnect(progressWatcher().get(), SIGNAL(started()), nullptr, nullptr));
}

// Exposes how many connections a signal has.
class Probe : public QObject
{
public:
    // QObject::receivers is protected; this makes the connection count readable from the tests.
    int connections(const char* signal) const { return receivers(signal); }
};

// A null sender or a signal the sender lacks leaves the connector unconnected. A valid pair
// connects once, and the connection lasts only as long as the connector.
TEST(QtConnector, ConnectsOnlyBetweenTwoLiveObjects)
{
    Probe sender;
    QObject receiver;
    {
        Bsc::QtConnector missing(nullptr, SIGNAL(destroyed()), &receiver, SIGNAL(destroyed()));
        EXPECT_FALSE(missing.isConnected());
        Bsc::QtConnector wrong(&sender, SIGNAL(noSuchSignal()), &receiver, SIGNAL(destroyed()));
        EXPECT_FALSE(wrong.isConnected());
        Bsc::QtConnector connector(&sender, SIGNAL(objectNameChanged(QString)), &receiver,
                                   SIGNAL(objectNameChanged(QString)));
        EXPECT_TRUE(connector.isConnected());
        EXPECT_EQ(sender.connections(SIGNAL(objectNameChanged(QString))), 1);
    }
    EXPECT_EQ(sender.connections(SIGNAL(objectNameChanged(QString))), 0);
}

// A functor's connection is the sender's, not the receiver's, which may die
// on another thread while the sender emits: it lasts until the connector ends.
TEST(QtConnector, KeepsAFunctorConnectionUntilItEnds)
{
    Probe sender;
    auto receiver = std::make_unique<QObject>();
    int heard = 0;
    {
        Bsc::QtConnector connector(&sender, &QObject::objectNameChanged, receiver.get(),
                                   [&](const QString&) { ++heard; });
        EXPECT_TRUE(connector.isConnected());
        sender.setObjectName("first");
        EXPECT_EQ(heard, 1);
        // The receiver dies here, but the functor's connection belongs to the sender, so the count
        // stays 1.
        receiver.reset();
        EXPECT_EQ(sender.connections(SIGNAL(objectNameChanged(QString))), 1);
    }
    EXPECT_EQ(sender.connections(SIGNAL(objectNameChanged(QString))), 0);
    sender.setObjectName("second");
    // After the connector ended, the name change reaches no functor, so heard stays at 1.
    EXPECT_EQ(heard, 1);
}

} // namespace
