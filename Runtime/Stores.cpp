#include "Stores.h"

#include "CoreLock.h"
#include "InterpreterEnd.h"

namespace Runtime {

namespace {

// The locks to renew; the list changes only as stores are made and (at the
// process's exit) destroyed, under a spin lock that the child frees too.
struct Renewals
{
    std::atomic_flag busy = ATOMIC_FLAG_INIT;
    detail::RenewedInChild* first = nullptr;

    void lock()
    {
        while (busy.test_and_set(std::memory_order_acquire)) {
        }
    }
    void unlock() { busy.clear(std::memory_order_release); }
};

Renewals& renewals()
{
    static Renewals* list = new Renewals(); // stores die at exit, in any order
    return *list;
}

// The fork steps of every store, in one place.
void beforeFork()
{
    detail::takeCoreForFork();
}

void inParentAfterFork()
{
    detail::giveCoreBackAfterFork();
}

void inChildAfterFork()
{
    detail::freeCoreInChild();
    Renewals& list = renewals();
    list.busy.clear(std::memory_order_relaxed);
    for (detail::RenewedInChild* lock = list.first; lock; lock = lock->next)
        lock->renew(lock->lock);
    detail::forgetOtherThreadsInChild();
}

const bool s_storesFork = Bsc::onFork(&beforeFork, &inParentAfterFork, &inChildAfterFork);

} // namespace

void detail::renewInChild(RenewedInChild& lock)
{
    Renewals& list = renewals();
    list.lock();
    lock.next = list.first;
    if (list.first)
        list.first->previous = &lock;
    list.first = &lock;
    list.unlock();
}

void detail::forgetRenewal(RenewedInChild& lock)
{
    Renewals& list = renewals();
    list.lock();
    if (lock.previous)
        lock.previous->next = lock.next;
    else if (list.first == &lock)
        list.first = lock.next;
    if (lock.next)
        lock.next->previous = lock.previous;
    list.unlock();
}

} // namespace Runtime
