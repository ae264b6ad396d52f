// The pool of large buffers that frames and movie pictures are decoded into:
// a buffer given back serves the next take of its size, one still held is
// never handed out, the waiting ones stay within the budget, those let go
// past it are the system's again, and a pool that prepares ahead has the
// next buffer mapped before it is asked for, and keeps it when full.
#include <Gandalf/BufferPool.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Gandalf::BufferPool;

constexpr std::size_t MiB = std::size_t(1) << 20;

// Waits (a few seconds at most) for `done`; the pool's thread prepares in
// its own time.
template <typename Done>
bool eventually(Done done)
{
    for (int tries = 0; tries < 500 && !done(); ++tries)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return done();
}

TEST(BufferPool, ABufferGivenBackServesTheNextTakeOfItsSizeOnly)
{
    BufferPool pool(16 * MiB);
    void* first = pool.take(3 * MiB);
    ASSERT_NE(first, nullptr);
    pool.give(first, 3 * MiB);
    EXPECT_EQ(pool.waitingBytes(), 3 * MiB);
    void* other = pool.take(2 * MiB);
    EXPECT_NE(other, first);
    EXPECT_EQ(pool.take(3 * MiB), first);
    EXPECT_EQ(pool.waitingBytes(), 0u);
    pool.give(first, 3 * MiB);
    pool.give(other, 2 * MiB);
    pool.release();
    EXPECT_EQ(pool.waitingBytes(), 0u);
}

TEST(BufferPool, ABufferStillHeldIsNeverHandedOut)
{
    BufferPool pool(16 * MiB);
    void* held = pool.take(2 * MiB);
    void* given = pool.take(2 * MiB);
    pool.give(given, 2 * MiB);
    void* again = pool.take(2 * MiB);
    void* fresh = pool.take(2 * MiB);
    EXPECT_EQ(again, given);
    EXPECT_NE(fresh, held);
    EXPECT_NE(fresh, again);
    for (void* block : {held, again, fresh})
        pool.give(block, 2 * MiB);
}

// Four buffers of a MiB taken from `pool`, then given back in order.
std::vector<void*> fourGivenBack(BufferPool& pool)
{
    std::vector<void*> blocks;
    for (int i = 0; i < 4; ++i)
        blocks.push_back(pool.take(MiB));
    for (void* block : blocks)
        pool.give(block, MiB);
    return blocks;
}

TEST(BufferPool, WaitingBuffersStayWithinTheBudgetTheMostRecentKept)
{
    BufferPool pool(3 * MiB);
    const std::vector<void*> blocks = fourGivenBack(pool);
    EXPECT_EQ(pool.waitingBytes(), 3 * MiB);
    // The most recently given back first; the oldest went back to the system.
    EXPECT_EQ(pool.take(MiB), blocks[3]);
    EXPECT_EQ(pool.take(MiB), blocks[2]);
    EXPECT_EQ(pool.take(MiB), blocks[1]);
    EXPECT_EQ(pool.waitingBytes(), 0u);
    for (int i = 1; i < 4; ++i)
        pool.give(blocks[std::size_t(i)], MiB);
    // Small buffers and buffers larger than the budget never wait.
    pool.give(pool.take(MiB / 2), MiB / 2);
    pool.give(pool.take(4 * MiB), 4 * MiB);
    EXPECT_EQ(pool.waitingBytes(), 3 * MiB);
    // Small is what the pool is told.
    BufferPool planes(3 * MiB, BufferPool::OnDemand, MiB / 8);
    void* plane = planes.take(MiB / 4);
    planes.give(plane, MiB / 4);
    planes.give(planes.take(MiB / 16), MiB / 16);
    EXPECT_EQ(planes.waitingBytes(), MiB / 4);
    EXPECT_EQ(planes.take(MiB / 4), plane);
    planes.give(plane, MiB / 4);
}

// Whether any page of the `size` bytes at `block` is mapped.
bool isMapped(void* block, std::size_t size)
{
    std::vector<unsigned char> pages(size / 4096 + 1);
    return mincore(block, size, pages.data()) == 0 || errno != ENOMEM;
}

std::size_t residentBytes()
{
    std::size_t pages = 0, resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * std::size_t(sysconf(_SC_PAGESIZE));
}

TEST(BufferPool, BuffersLetGoPastTheBudgetAreTheSystemsAgain)
{
    BufferPool pool(3 * MiB);
    const std::vector<void*> blocks = fourGivenBack(pool);
    EXPECT_FALSE(isMapped(blocks[0], MiB));
    EXPECT_TRUE(isMapped(blocks[3], MiB));
    pool.release();
    EXPECT_FALSE(isMapped(blocks[3], MiB));
}

// As a process that has read frames of many sizes: the heap has freed a
// large block (and serves blocks up to its size from its own heaps since),
// the pool holds a buffer of a size no one asks for again, and the same
// three frames are read again and again, the pool preparing the next.
TEST(BufferPool, ReadingTheSameFramesAgainAndAgainHoldsNoMoreMemory)
{
    std::free(std::malloc(24 * MiB));
    BufferPool pool(24 * MiB, BufferPool::PreparedAhead);
    void* stale = pool.take(13 * MiB);
    ASSERT_TRUE(eventually([&pool] { return pool.waitingBytes() == 13 * MiB; }));
    pool.give(stale, 13 * MiB); // the one prepared goes past the budget
    const std::size_t frame = 3 * MiB + 4096;
    auto readAgain = [&pool, frame] {
        std::vector<void*> frames;
        for (int i = 0; i < 3; ++i) {
            frames.push_back(pool.take(frame));
            std::memset(frames.back(), i, frame);
        }
        // The next frame prepared, as it is by the time a script has
        // looked at its frames.
        EXPECT_TRUE(eventually([&pool] { return pool.waitingBytes() % MiB != 0; }));
        for (void* block : frames)
            pool.give(block, frame);
    };
    readAgain();
    const std::size_t before = residentBytes();
    for (int pass = 0; pass < 20; ++pass)
        readAgain();
    EXPECT_LT(residentBytes(), before + frame);
    EXPECT_LE(pool.waitingBytes(), 24 * MiB);
}

// The preparing thread's buffer is the newest memory when it is ready: a
// full pool lets older buffers go first rather than the one it just paid
// for, which would have it prepare another at the next read.
TEST(BufferPool, AFullPoolLetsOlderBuffersGoBeforeTheOneItPrepared)
{
    BufferPool pool(8 * MiB, BufferPool::PreparedAhead);
    void* stale = pool.take(3 * MiB);
    ASSERT_TRUE(eventually([&] { return pool.waitingBytes() == 3 * MiB; }));
    pool.give(stale, 3 * MiB);
    void* first = pool.take(MiB);
    ASSERT_TRUE(eventually([&] { return pool.waitingBytes() == 7 * MiB; }));
    pool.give(first, MiB);
    // Two frames of a megabyte read again: the one given back, then the
    // one prepared, and another prepared in its place.
    void* again = pool.take(MiB);
    EXPECT_EQ(again, first);
    void* prepared = pool.take(MiB);
    ASSERT_TRUE(eventually([&] { return pool.waitingBytes() == 7 * MiB; }));
    pool.give(again, MiB);
    pool.give(prepared, MiB);
    // Past the budget: the first three megabytes prepared went, oldest.
    EXPECT_TRUE(eventually([&] { return pool.waitingBytes() == 6 * MiB; }));
    EXPECT_EQ(pool.take(3 * MiB), stale);
    pool.give(stale, 3 * MiB);
}

TEST(BufferPool, BuffersAreAlignedForVectorCode)
{
    BufferPool pool(16 * MiB);
    for (std::size_t size : {std::size_t(1000), MiB + 3, 2 * MiB + 5}) {
        void* block = pool.take(size);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % BufferPool::Alignment, 0u) << size;
        pool.give(block, size);
    }
}

// Threads take, fill, check and give back buffers of two sizes at once: a
// buffer handed to two holders would show another's filling.
TEST(BufferPool, ThreadsTakingAndGivingAtOnceNeverShareABuffer)
{
    for (BufferPool::Growth growth : {BufferPool::OnDemand, BufferPool::PreparedAhead}) {
        BufferPool pool(8 * MiB, growth);
        std::atomic<int> shared{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < 6; ++t) {
            threads.emplace_back([&pool, &shared, t] {
                for (int round = 0; round < 200; ++round) {
                    const std::size_t size = (round + t) % 2 ? MiB : MiB + MiB / 2;
                    auto* block = static_cast<unsigned char*>(pool.take(size));
                    const unsigned char mark = static_cast<unsigned char>(t * 31 + round);
                    std::memset(block, mark, 4096);
                    block[size - 1] = mark;
                    std::this_thread::yield();
                    if (block[0] != mark || block[4095] != mark || block[size - 1] != mark)
                        ++shared;
                    pool.give(block, size);
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();
        EXPECT_EQ(shared.load(), 0) << growth;
        EXPECT_LE(pool.waitingBytes(), 8 * MiB) << growth;
    }
}

TEST(BufferPool, APoolThatPreparesAheadHasTheNextBufferReadyWithinItsBudget)
{
    BufferPool pool(6 * MiB, BufferPool::PreparedAhead);
    std::vector<void*> kept{pool.take(2 * MiB)};
    ASSERT_TRUE(eventually([&] { return pool.waitingBytes() == 2 * MiB; }));
    // Kept one after another: each take finds one prepared, and asks for
    // the next while the budget lasts.
    kept.push_back(pool.take(2 * MiB));
    EXPECT_NE(kept[1], kept[0]);
    ASSERT_TRUE(eventually([&] { return pool.waitingBytes() == 2 * MiB; }));
    kept.push_back(pool.take(2 * MiB));
    for (std::size_t i = 0; i < kept.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            EXPECT_NE(kept[i], kept[j]);
    for (void* block : kept)
        pool.give(block, 2 * MiB);
    EXPECT_LE(pool.waitingBytes(), 6 * MiB);
    // A pool that does not prepare has nothing waiting but what was given.
    BufferPool onDemand(6 * MiB);
    void* block = onDemand.take(2 * MiB);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(onDemand.waitingBytes(), 0u);
    onDemand.give(block, 2 * MiB);
}

// A child forked while other threads take and give (and the pool's own
// thread prepares) takes and gives buffers of its own: no lock is left held
// for good, and it starts a preparing thread of its own.
TEST(BufferPool, AChildForkedWhileThreadsUseThePoolUsesItToo)
{
#ifdef __SANITIZE_ADDRESS__
    // The sanitizer's own allocator keeps its locks across a fork: a child
    // forked while another thread allocates may wait on one of them for good.
    GTEST_SKIP() << "the sanitizer's allocator is not safe across fork";
#endif
    static BufferPool* pool = new BufferPool(8 * MiB, BufferPool::PreparedAhead);
    static const bool handlers = pthread_atfork([] { pool->lockForFork(); }, [] { pool->unlockAfterFork(); },
                                                [] { pool->unlockAfterForkInChild(); })
                                 == 0;
    ASSERT_TRUE(handlers);
    std::atomic<bool> stop{false};
    std::vector<std::thread> users;
    for (int t = 0; t < 3; ++t) {
        users.emplace_back([&stop] {
            while (!stop)
                pool->give(pool->take(MiB + MiB / 4), MiB + MiB / 4);
        });
    }
    for (int child = 0; child < 10; ++child) {
        const pid_t forked = fork();
        ASSERT_GE(forked, 0);
        if (forked == 0) {
            alarm(20); // a lock held for good ends the child, not the test
            std::vector<void*> kept;
            for (int i = 0; i < 4; ++i)
                kept.push_back(pool->take(2 * MiB));
            for (void* block : kept)
                pool->give(block, 2 * MiB);
            _exit(pool->waitingBytes() > 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(forked, &status, 0), forked);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << child;
    }
    stop = true;
    for (std::thread& user : users)
        user.join();
}

} // namespace
