#pragma once

// Large buffers kept for reuse rather than taken fresh from the system each
// time: the first write to each page of a fresh buffer faults it in, zeroed
// by the kernel, which for a frame decoded into fresh memory costs about
// half as much again as the decoding.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>

namespace Gandalf {

// Buffers of `smallest` bytes or more (a megabyte unless told otherwise),
// kept when given back and handed out again for the next buffer of exactly
// their size, the most recently given back first, so that frame after frame
// is decoded into memory already mapped; smaller ones come and go as the
// heap has them. A buffer is handed out again only once given back: one
// still held is never reused. At most `budget` bytes wait; past it those
// that have waited longest go back to the system, so that the memory the
// pool holds is what its takers hold and the budget: buffers of `smallest`
// bytes or more are mappings of the pool's own, unmapped when it lets them
// go (see allocateFresh). Every buffer of 32 pages or more starts on a page,
// and a smaller one on a multiple of `alignment`, or where plain operator
// new puts it for an alignment of 0 (the image library's memory hooks may
// replace such a buffer with one of their own). Waiting buffers are poisoned
// for the address sanitizer, which reports a use of one as a use after free.
// Any thread may take and give. (Huge pages asked for cost more than they
// save where memory is fragmented: the kernel compacts memory for them while
// every thread of the process waits.)
//
// A pool that prepares ahead keeps memory growing off the taker's path:
// once a take leaves no buffer of its size waiting, a thread of the pool's
// own maps one more of that size, writing each of its pages once (the
// kernel's zeroing done there), and lets it wait. Buffers taken one after
// another and all kept, as the frames of a movie read in order are by a
// frame cache, then find one ready rather than fresh pages. It prepares
// only within the budget, never under an address-space limit (where a
// buffer prepared could be the one a taker misses), and a buffer it could
// not have is none prepared. A buffer prepared waits from when it is
// ready, as one given back then does: a full pool lets older buffers go
// before it, rather than pay for its pages and let it go unused.
class BufferPool
{
public:
    static constexpr std::size_t Megabyte = std::size_t(1) << 20;
    static constexpr std::size_t Alignment = 64;

    enum Growth { OnDemand, PreparedAhead };

    explicit BufferPool(std::size_t budget, Growth growth = OnDemand, std::size_t smallest = Megabyte,
                        std::size_t alignment = Alignment)
        : m_budget(budget), m_growth(growth), m_smallest(smallest), m_alignment(alignment)
    {
    }
    BufferPool(const BufferPool&) = delete;
    BufferPool& operator=(const BufferPool&) = delete;
    ~BufferPool();

    // A buffer of `size` bytes (not 0), its contents left as they are: a
    // waiting one of that size, else a fresh one. When the system has no
    // memory for a fresh one, the waiting buffers go back to it and it is
    // asked once more; null when it still has none. Never throws: FFmpeg's
    // C code calls it, and gives back through `give`.
    void* take(std::size_t size) noexcept;

    // A buffer `take` gave, of the size it was taken at: it waits for the
    // next take of its size, or goes back to the system.
    void give(void* block, std::size_t size) noexcept;

    // Every waiting buffer goes back to the system (memory runs short).
    void release();

    std::size_t waitingBytes() const;

    // Around a fork: the child has only the forking thread, and would find
    // the lock held for good had another thread been taking or giving. The
    // child has no preparing thread either: it starts one of its own when
    // it needs one.
    void lockForFork() { m_lock.lock(); }
    void unlockAfterFork() { m_lock.unlock(); }
    void unlockAfterForkInChild();

private:
    struct Buffer
    {
        void* block;
        std::size_t size;
        bool prepared; // by the pool's thread, not yet handed out
    };
    using Waiting = std::deque<Buffer>; // in the order they came to wait

    // Takes a waiting buffer of `size`, under the lock: the one given back
    // last, else one prepared (memory let go serves again before memory
    // prepared for when none is, however late the preparing thread comes);
    // null when none waits.
    void* takeWaiting(std::size_t size);
    bool waits(std::size_t size) const;
    // Lets a buffer wait, under the lock, as the most recent; those that
    // have waited longest, past the budget, go into `freed`, to be freed
    // after it. False when it cannot wait (its size, or no memory to note
    // it): the caller frees it.
    enum class From { GivenBack, Prepared };
    bool keepWaiting(void* block, std::size_t size, Waiting& freed, From from = From::GivenBack) noexcept;
    // Asks for a buffer of `size` to be prepared, under the lock.
    void prepare(std::size_t size);
    void prepareWhileAsked();

    bool mapsItself(std::size_t size) const { return size >= m_smallest; }
    void* allocateFresh(std::size_t size) const;
    void deallocate(void* block, std::size_t size) const;
    void deallocate(const Waiting& buffers) const;
    std::size_t alignmentOf(std::size_t size) const;

    mutable std::mutex m_lock;
    Waiting m_waiting;
    std::size_t m_bytes = 0;
    const std::size_t m_budget;
    const Growth m_growth;
    const std::size_t m_smallest;
    const std::size_t m_alignment;
    // Sizes asked to be prepared, and the bytes they come to.
    std::deque<std::size_t> m_asked;
    std::size_t m_askedBytes = 0;
    std::condition_variable m_wake;
    std::thread m_preparer;
    bool m_stopping = false;
};

} // namespace Gandalf
