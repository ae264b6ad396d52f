#include "Bsc/ProcessEnd.h"

#include <atomic>
#include <cstdlib>
#include <mutex>

#include <unistd.h>

namespace Bsc {

namespace {

// Added to, never removed from, read without a lock.
constexpr int s_endCapacity = 16;
void (*s_endSteps[s_endCapacity])() = {};
std::atomic<int> s_endCount{0};
// The process that ran them (a forked child runs them for itself).
std::atomic<pid_t> s_endRanIn{0};

std::mutex& endStepsMutex()
{
    static std::mutex* const mutex = new std::mutex;
    return *mutex;
}

} // namespace

bool atProcessEnd(void (*step)())
{
    const std::lock_guard<std::mutex> lock(endStepsMutex());
    const int count = s_endCount.load(std::memory_order_relaxed);
    if (count == s_endCapacity)
        return false;
    if (count == 0 && std::atexit(&runProcessEndSteps) != 0)
        return false;
    s_endSteps[count] = step;
    s_endCount.store(count + 1, std::memory_order_release);
    return true;
}

void runProcessEndSteps()
{
    const pid_t self = getpid();
    if (s_endRanIn.exchange(self) == self)
        return;
    for (int index = s_endCount.load(std::memory_order_acquire); index-- > 0;)
        s_endSteps[index]();
}

} // namespace Bsc
