#pragma once

// Large buffers kept for reuse rather than taken fresh from the system each
// time: the first write to each page of a fresh buffer faults it in, zeroed
// by the kernel, which for a frame decoded into fresh memory costs about
// half as much again as the decoding.

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

namespace Gandalf {

// Buffers of a megabyte or more, kept when given back and handed out again
// for the next buffer of exactly their size, the most recently given back
// first, so that frame after frame is decoded into memory already mapped.
// A buffer is handed out again only once given back: one still held is
// never reused. At most `budget` bytes wait; past it the oldest go back to
// the system. Buffers of 2 MiB or more start on a huge page's boundary and
// lie on huge pages where the kernel offers them on request (a fault per
// 2 MiB rather than one per 4 KiB); every buffer starts on a multiple of
// Alignment. Waiting buffers are poisoned for the address sanitizer, which
// reports a use of one as a use after free. Any thread may take and give.
class BufferPool
{
public:
    static constexpr std::size_t Smallest = std::size_t(1) << 20;
    static constexpr std::size_t Alignment = 64;

    explicit BufferPool(std::size_t budget) : m_budget(budget) {}
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    ~BufferPool() { release(); }

    // A buffer of `size` bytes (not 0), its contents left as they are: a
    // waiting one of that size, else a fresh one. When the system has no
    // memory for a fresh one, the waiting buffers go back to it and it is
    // asked once more; null when it still has none.
    void* take(std::size_t size);

    // A buffer `take` gave, of the size it was taken at: it waits for the
    // next take of its size, or goes back to the system.
    void give(void* block, std::size_t size);

    // Every waiting buffer goes back to the system (memory runs short).
    void release();

    std::size_t waitingBytes() const;

    // Around a fork: the child has only the forking thread, and would find
    // the lock held for good had another thread been taking or giving.
    void lockForFork() { m_lock.lock(); }
    void unlockAfterFork() { m_lock.unlock(); }

private:
    using Waiting = std::deque<std::pair<void*, std::size_t>>; // oldest first

    static void* allocateFresh(std::size_t size);
    static void deallocate(const Waiting& blocks);

    mutable std::mutex m_lock;
    Waiting m_waiting;
    std::size_t m_bytes = 0;
    const std::size_t m_budget;
};

} // namespace Gandalf
