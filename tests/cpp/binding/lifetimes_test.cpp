// The frame's book of loans and its lock for the runtime's tables, driven
// without Python objects: what is lent stays lent as long as a loan runs or
// the object lives, and no thread touches the tables without the lock.

#include "Python/SbkCleaner.h"
#include "Runtime/Courier.h"
#include "Runtime/InUse.h"
#include "Runtime/InterpreterLock.h"
#include "Runtime/Loans.h"
#include "Runtime/QtTree.h"
#include "shiboken/binding/Lifetimes.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEvent>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <functional>
#include <future>
#include <thread>
#include <utility>

namespace {

// What a test runs as Qt is about to deliver an event of a type to an
// object (any object when null): after Qt took it off the queue, before the
// runtime's own hook sees it.
struct AtDelivery
{
    QObject* object = nullptr;
    std::function<void()> action;
    QEvent::Type type = QEvent::DeferredDelete;
};
AtDelivery s_atDelivery;

bool runAtDelivery(void** delivery)
{
    if (s_atDelivery.action && (!s_atDelivery.object || delivery[0] == s_atDelivery.object)
        && static_cast<QEvent*>(delivery[1])->type() == s_atDelivery.type) {
        s_atDelivery.object = nullptr;
        std::exchange(s_atDelivery.action, nullptr)();
    }
    return false;
}

class Interpreter : public ::testing::Environment
{
public:
    void SetUp() override
    {
        Py_InitializeEx(0);
        // Ahead of the runtime's hook, which the tests route after this.
        QInternal::registerCallback(QInternal::EventNotifyCallback, &runAtDelivery);
    }
};
const auto* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// Counts its deaths, and notes the thread of the last. It leaves its Qt
// parent under the runtime's lock, as the core's objects do.
class Mortal : public QObject
{
public:
    static inline std::atomic<int> deaths{0};
    static inline std::atomic<bool> diedOnMainThread{false};
    ~Mortal() override
    {
        ++deaths;
        diedOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        Runtime::leaveParent(*this);
    }
};

// An object that reports its death, as the core's lent objects do.
class Reporting : public SbkCleaner
{
public:
    Reporting() : SbkCleaner(this) {}
};

TEST(Loans, LastAsLongAsTheirScope)
{
    int object = 0;
    {
        Runtime::Loans outer;
        outer.lend(&object);
        {
            Runtime::Loans inner;
            inner.lend(&object);
            inner.lend(static_cast<const int*>(nullptr));
            EXPECT_TRUE(Runtime::isLent(&object));
        }
        EXPECT_TRUE(Runtime::isLent(&object)); // the outer loan still runs
    }
    EXPECT_FALSE(Runtime::isLent(&object));
    EXPECT_FALSE(Runtime::isLent(nullptr));
}

TEST(Loans, ForLifeEndOnlyWithTheObject)
{
    auto* object = new Reporting();
    const void* identity = Runtime::identityOf(object);
    Binding::lendForLife(object);
    {
        Runtime::Loans call;
        call.lend(object);
    }
    EXPECT_TRUE(Runtime::isLent(identity));
    delete object; // its death ends every loan, whoever lent it
    EXPECT_FALSE(Runtime::isLent(identity));
}

// Qt's own deferred deletions go through the table of held objects.
TEST(DeferredDeletions, WaitForTheCallsThatHoldTheObject)
{
    Binding::routeDeferredDeletions();
    QPointer<QObject> held = new QObject();
    QPointer<QObject> free = new QObject();
    {
        const Runtime::InUse call(held.data());
        held->deleteLater();
        free->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(held);
        EXPECT_FALSE(free); // no call holds it: deleted at once
    }
    EXPECT_FALSE(held); // deleted as the call ended
}

TEST(DeferredDeletions, OfALentObjectAreRefused)
{
    Binding::routeDeferredDeletions();
    QPointer<QObject> lent = new QObject();
    {
        Runtime::Loans call;
        call.lend(lent.data());
        lent->deleteLater();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        EXPECT_TRUE(lent);
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(lent); // the deletion asked for during the loan is dropped with it
    delete lent.data();
}

// Another thread's deletion of an object of this thread, whose deferred
// deletion Qt is delivering right now, leaves it to that delivery.
TEST(DeferredDeletions, BeingDeliveredAreNotRacedByAnotherThread)
{
    Binding::routeDeferredDeletions();
    Mortal::deaths = 0;
    auto* object = new Mortal();
    object->deleteLater();
    s_atDelivery = {object, [object] {
                        std::thread([object] { Runtime::deleteWhenUnused(object); }).join();
                        EXPECT_EQ(Mortal::deaths, 0); // still this thread's to deliver
                    }};
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(s_atDelivery.object, nullptr);
    EXPECT_EQ(Mortal::deaths, 1);
    EXPECT_TRUE(Mortal::diedOnMainThread);
}

// Once delivered, a deferred deletion that waits for another thread's call
// runs as that call ends, there.
TEST(DeferredDeletions, DeliveredWhileAnotherThreadHoldsTheObjectRunAsItsCallEnds)
{
    Binding::routeDeferredDeletions();
    Mortal::deaths = 0;
    auto* object = new Mortal();
    std::promise<void> held;
    std::promise<void> delivered;
    std::thread call([&] {
        const Runtime::InUse hold(object);
        held.set_value();
        delivered.get_future().wait();
    });
    held.get_future().wait();
    object->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Mortal::deaths, 0); // held
    delivered.set_value();
    call.join();
    EXPECT_EQ(Mortal::deaths, 1);
    EXPECT_FALSE(Mortal::diedOnMainThread);
}

// An owner that goes on another thread lets go of a child that this thread
// deletes meanwhile, as it delivers the child's deferred deletion: the
// child dies once, whichever comes first.
TEST(DeferredDeletions, OfAChildRaceItsOwnersDeletionOnAnotherThread)
{
    Binding::routeDeferredDeletions();
    Mortal::deaths = 0;
    constexpr int rounds = 300;
    for (int round = 0; round < rounds; ++round) {
        auto* owner = new QObject();
        auto* child = new Mortal();
        child->setParent(owner);
        child->deleteLater();
        std::atomic<bool> go{false};
        std::thread ownerGoes([&] {
            while (!go)
                std::this_thread::yield();
            Runtime::deleteChildrenWhenUnused<Mortal>(*owner);
            delete owner;
        });
        go = true;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        ownerGoes.join();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); // one left to this thread
        ASSERT_EQ(Mortal::deaths, round + 1);
    }
}

// An owner deleted on another thread than its own leaves its children (and
// theirs) whose deferred deletion is posted to that deletion; the others go
// with it.
TEST(DeferredDeletions, OfChildrenOutliveTheirOwnersDeletionOnAnotherThread)
{
    Binding::routeDeferredDeletions();
    Mortal::deaths = 0;
    auto* owner = new QObject();
    auto* posted = new Mortal();
    auto* between = new QObject(owner);
    auto* postedBelow = new Mortal();
    auto* plain = new Mortal();
    posted->setParent(owner);
    postedBelow->setParent(between);
    plain->setParent(owner);
    posted->deleteLater();
    postedBelow->deleteLater();
    std::thread([owner] { Runtime::deleteWhenUnused(owner); }).join();
    EXPECT_EQ(Mortal::deaths, 1); // the plain one, with its owner
    EXPECT_EQ(posted->parent(), nullptr);
    EXPECT_EQ(postedBelow->parent(), nullptr);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(Mortal::deaths, 3);
    EXPECT_TRUE(Mortal::diedOnMainThread);
}

TEST(Loans, AnObjectIsKnownByItsCompleteAddress)
{
    struct First
    {
        virtual ~First() = default;
        int a = 0;
    };
    struct Second
    {
        virtual ~Second() = default;
        int b = 0;
    };
    struct Both : First, Second
    {
    };
    Both both;
    const Second* asSecond = &both;
    ASSERT_NE(static_cast<const void*>(asSecond), static_cast<const void*>(&both));
    Runtime::Loans loans;
    loans.lend(asSecond);
    EXPECT_TRUE(Runtime::isLent(Runtime::identityOf(static_cast<const First*>(&both))));
}

TEST(RuntimeLock, IsTakenFromAnyThreadAndGivenBack)
{
    ASSERT_TRUE(PyGILState_Check());
    {
        Runtime::RuntimeLock held;
        EXPECT_TRUE(held.held()); // this thread holds it already
    }
    ASSERT_TRUE(PyGILState_Check());
    PyThreadState* saved = PyEval_SaveThread();
    bool heldThere = false;
    bool lockedThere = false;
    std::thread worker([&] {
        Runtime::RuntimeLock lock;
        heldThere = lock.held();
        lockedThere = PyGILState_Check() != 0;
    });
    worker.join();
    PyEval_RestoreThread(saved);
    EXPECT_TRUE(heldThere);
    EXPECT_TRUE(lockedThere);
}

} // namespace

// ---- calls sent to an object's thread ----------------------------------------------------------

// A call from another thread waits for the object's thread to deliver it,
// and runs there; on the object's own thread it runs at once.
TEST(CallsForAnotherThread, RunOnTheObjectsThread)
{
    QPointer<QObject> target = new QObject();
    std::atomic<int> calls{0};
    std::atomic<bool> ranOnMainThread{false};
    const auto call = [&](QObject& object) {
        EXPECT_EQ(&object, target.data());
        ++calls;
        ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
    };
    std::thread([&] { EXPECT_TRUE(Runtime::runOnThreadOf(target, call)); }).join();
    EXPECT_EQ(calls, 0);
    QCoreApplication::sendPostedEvents();
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(ranOnMainThread);
    EXPECT_TRUE(Runtime::runOnThreadOf(target, call));
    EXPECT_EQ(calls, 2);
    delete target.data();
    EXPECT_FALSE(Runtime::runOnThreadOf(target, call));
    std::thread([&] { EXPECT_FALSE(Runtime::runOnThreadOf(target, call)); }).join();
}

// Another thread deletes the object just as its thread delivers a call for
// it, after Qt took the call off the queue: the call finds it gone, and
// nothing reads the freed object.
TEST(CallsForAnotherThread, FindTheObjectGoneWhenItDiesWhileTheyAreInFlight)
{
    Mortal::deaths = 0;
    auto* object = new Mortal();
    const QPointer<QObject> target = object;
    std::atomic<int> calls{0};
    std::thread([&] { EXPECT_TRUE(Runtime::runOnThreadOf(target, [&](QObject&) { ++calls; })); }).join();
    s_atDelivery = {nullptr,
                    [object] { std::thread([object] { Runtime::deleteWhenUnused(object); }).join(); },
                    QEvent::MetaCall};
    QCoreApplication::sendPostedEvents();
    EXPECT_FALSE(s_atDelivery.action);
    EXPECT_EQ(Mortal::deaths, 1);
    EXPECT_EQ(calls, 0);
}

// A worker thread that runs an event loop gets its calls there, until it
// finishes; then nothing more is sent to it.
TEST(CallsForAnotherThread, GoToAWorkerUntilItFinishes)
{
    QThread worker;
    QObject target;
    target.moveToThread(&worker);
    worker.start();
    std::promise<QThread*> ranOn;
    EXPECT_TRUE(Runtime::runOnThreadOf(&target, [&](QObject&) { ranOn.set_value(QThread::currentThread()); }));
    EXPECT_EQ(ranOn.get_future().get(), &worker);
    worker.quit();
    worker.wait();
    EXPECT_FALSE(Runtime::runOnThreadOf(&target, [](QObject&) { ADD_FAILURE() << "ran on a finished thread"; }));
}
