#include "Gandalf/BufferPool.h"

#include <algorithm>
#include <cerrno>
#include <exception>
#include <iterator>
#include <new>

#include <sys/mman.h>
#include <sys/resource.h>

#ifdef __SANITIZE_ADDRESS__
#include <sanitizer/asan_interface.h>
#define GAN_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define GAN_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define GAN_POISON(block, size) ((void)(block), (void)(size))
#define GAN_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace Gandalf {

namespace {

constexpr std::size_t Page = 4096;


// Whether the process may map only so much: a buffer prepared ahead could
// then take the room a buffer asked for needs.
bool underAddressLimit()
{
    rlimit limit{};
    return getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur != RLIM_INFINITY;
}

// Faults in a fresh buffer's pages, zeroed by the kernel, now rather than
// at their first use. False when the system has not the memory for them.
bool writeEachPage(void* block, std::size_t size)
{
    if (madvise(block, size / Page * Page, MADV_POPULATE_WRITE) == 0)
        return true;
    if (errno != EINVAL)
        return false;
    auto* bytes = static_cast<volatile unsigned char*>(block); // a kernel without it
    for (std::size_t offset = 0; offset < size; offset += Page)
        bytes[offset] = 0;
    return true;
}

} // namespace

BufferPool::~BufferPool()
{
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stopping = true;
    }
    m_wake.notify_all();
    if (m_preparer.joinable())
        m_preparer.join();
    release();
}

void* BufferPool::take(std::size_t size) noexcept
{
    if (size >= m_smallest) {
        std::lock_guard<std::mutex> lock(m_lock);
        void* block = takeWaiting(size);
        if (m_growth == PreparedAhead && !waits(size))
            prepare(size);
        if (block)
            return block;
    }
    void* block = allocateFresh(size);
    if (!block && waitingBytes() != 0) {
        release();
        block = allocateFresh(size);
    }
    return block;
}

void BufferPool::give(void* block, std::size_t size) noexcept
{
    if (!block)
        return;
    Waiting freed; // freed after the lock
    bool waiting = false;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        waiting = keepWaiting(block, size, freed);
    }
    if (!waiting)
        deallocate(block, size);
    deallocate(freed);
}

void BufferPool::release()
{
    Waiting freed;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        freed.swap(m_waiting);
        m_bytes = 0;
    }
    deallocate(freed);
}

std::size_t BufferPool::waitingBytes() const
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bytes;
}

void BufferPool::unlockAfterForkInChild()
{
    // The parent's preparing thread, and its waiting, are not the child's.
    new (&m_preparer) std::thread();
    new (&m_wake) std::condition_variable();
    m_asked.clear();
    m_askedBytes = 0;
    m_lock.unlock();
}

void* BufferPool::takeWaiting(std::size_t size)
{
    auto waiting = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                                [size](const Buffer& buffer) { return buffer.size == size && !buffer.prepared; });
    if (waiting == m_waiting.rend())
        waiting = std::find_if(m_waiting.rbegin(), m_waiting.rend(),
                               [size](const Buffer& buffer) { return buffer.size == size; });
    if (waiting == m_waiting.rend())
        return nullptr;
    void* block = waiting->block;
    m_waiting.erase(std::next(waiting).base());
    m_bytes -= size;
    GAN_UNPOISON(block, size);
    return block;
}

bool BufferPool::waits(std::size_t size) const
{
    return std::any_of(m_waiting.begin(), m_waiting.end(), [size](const Buffer& buffer) { return buffer.size == size; });
}

bool BufferPool::keepWaiting(void* block, std::size_t size, Waiting& freed, From from) noexcept
{
    if (size < m_smallest || size > m_budget)
        return false;
    try {
        m_waiting.push_back({block, size, from == From::Prepared});
    } catch (const std::bad_alloc&) {
        return false;
    }
    GAN_POISON(block, size);
    m_bytes += size;
    try {
        while (m_bytes > m_budget) {
            freed.push_back(m_waiting.front());
            m_bytes -= m_waiting.front().size;
            m_waiting.pop_front();
        }
    } catch (const std::bad_alloc&) {
        // The oldest go at a later give.
    }
    return true;
}

void BufferPool::prepare(std::size_t size)
{
    if (m_stopping || m_bytes + m_askedBytes + size > m_budget || underAddressLimit())
        return;
    if (!m_preparer.joinable()) {
        try {
            m_preparer = std::thread([this] { prepareWhileAsked(); });
        } catch (const std::exception&) {
            return; // no thread to be had: buffers come fresh
        }
    }
    try {
        m_asked.push_back(size);
    } catch (const std::bad_alloc&) {
        return;
    }
    m_askedBytes += size;
    m_wake.notify_one();
}

void BufferPool::prepareWhileAsked()
{
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_asked.empty(); });
        if (m_stopping)
            return;
        const std::size_t size = m_asked.front();
        m_asked.pop_front();
        lock.unlock();
        void* block = allocateFresh(size);
        if (block && !writeEachPage(block, size)) {
            deallocate(block, size);
            block = nullptr;
        }
        Waiting freed;
        lock.lock();
        m_askedBytes -= size;
        const bool waiting = block && keepWaiting(block, size, freed, From::Prepared);
        lock.unlock();
        if (block && !waiting)
            deallocate(block, size);
        deallocate(freed);
        lock.lock();
    }
}

// Buffers of many pages start on a page, so that their pages can be
// faulted in at once; 0 for plain operator new.
std::size_t BufferPool::alignmentOf(std::size_t size) const
{
    return size >= 32 * Page ? Page : m_alignment;
}

// Buffers of the sizes the pool keeps are mappings of their own, unmapped
// when let go, rather than blocks of the heap: once glibc's malloc has
// freed a large mapped block it raises its mmap threshold and serves blocks
// up to that size from its heaps, where a block freed stays resident and,
// aligned to a page, is not even reused for the next block of its size (an
// aligned request asks for more than the hole it left). Each buffer the
// pool let go past its budget then added to what the process holds for
// good. A buffer freed by anyone else (free, PyMem_Free) is still caught by
// the address sanitizer: as a free of memory malloc never gave, and for a
// smaller buffer, from operator new, as an allocation mismatch.
void* BufferPool::allocateFresh(std::size_t size) const
{
    if (mapsItself(size)) {
        void* block = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        return block == MAP_FAILED ? nullptr : block;
    }
    const std::size_t alignment = alignmentOf(size);
    return alignment == 0 ? ::operator new(size, std::nothrow)
                          : ::operator new(size, std::align_val_t(alignment), std::nothrow);
}

void BufferPool::deallocate(void* block, std::size_t size) const
{
    GAN_UNPOISON(block, size);
    const std::size_t alignment = alignmentOf(size);
    if (mapsItself(size))
        munmap(block, size);
    else if (alignment == 0)
        ::operator delete(block);
    else
        ::operator delete(block, std::align_val_t(alignment));
}

void BufferPool::deallocate(const Waiting& buffers) const
{
    for (const Buffer& buffer : buffers)
        deallocate(buffer.block, buffer.size);
}

} // namespace Gandalf
