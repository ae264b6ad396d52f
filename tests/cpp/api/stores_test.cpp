// The process-wide stores in the child of a fork: a store's lock that another
// thread held at the fork is free there, and the core too, so that the child
// (which has only the forking thread) can use the API.

#include "Runtime/CoreLock.h"
#include "Runtime/Loans.h"
#include "Runtime/QtTree.h"
#include "Runtime/Stores.h"

#include <gtest/gtest.h>

#include <QObject>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

#include <sys/wait.h>
#include <unistd.h>

namespace {

// Another thread that runs `hold`, which calls held() once it holds what it
// holds, and may wait for the fork with awaitFork(); the exit status of a
// child forked meanwhile, which reports by it what it met (0: as expected).
struct Holder
{
    std::function<void()> held;
    std::function<void()> awaitFork;
};
int statusOfChildForkedWhile(const std::function<void(const Holder&)>& hold, const std::function<bool()>& inChild)
{
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, forked = false;
    const Holder holder{[&] {
                            std::lock_guard<std::mutex> lock(mutex);
                            holding = true;
                            changed.notify_all();
                        },
                        [&] {
                            std::unique_lock<std::mutex> lock(mutex);
                            changed.wait(lock, [&] { return forked; });
                        }};
    std::thread other([&] { hold(holder); });
    {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return holding; });
    }
    const pid_t child = fork();
    if (child == 0)
        _exit(inChild() ? 0 : 1);
    {
        std::lock_guard<std::mutex> lock(mutex);
        forked = true;
        changed.notify_all();
    }
    other.join();
    int status = -1;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(Stores, ALockHeldElsewhereAtAForkIsFreeInTheChild)
{
    static Runtime::StoreLock<std::mutex> store;
    const int status = statusOfChildForkedWhile(
        [](const Holder& holder) {
            const std::lock_guard<std::mutex> held(store);
            holder.held();
            holder.awaitFork();
        },
        [] {
            if (!store.try_lock())
                return false;
            store.unlock();
            return true;
        });
    EXPECT_EQ(status, 0);
}

TEST(Stores, TheRuntimesOwnStoresServeTheChild)
{
    // A Qt tree's change, a loan and the core in a child forked while
    // another thread was in the core: the fork waits for it to leave.
    const int status = statusOfChildForkedWhile(
        [](const Holder& holder) {
            Runtime::inCore([&] {
                holder.held();
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            });
            holder.awaitFork();
        },
        [] {
            QObject parent, child;
            const bool parented = Runtime::giveParent(child, &parent);
            Runtime::leaveParent(child);
            {
                Runtime::Loans loans;
                loans.lend(&parent);
                if (!Runtime::isLent(&parent))
                    return false;
            }
            const Runtime::CoreLock core;
            return parented && Runtime::isInCore();
        });
    EXPECT_EQ(status, 0);
}

} // namespace
