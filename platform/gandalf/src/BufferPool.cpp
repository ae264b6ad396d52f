#include "Gandalf/BufferPool.h"

#include <fstream>
#include <iterator>
#include <new>
#include <string>

#include <sys/mman.h>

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

constexpr std::size_t HugePage = std::size_t(2) << 20;

std::align_val_t alignmentOf(std::size_t size)
{
    return std::align_val_t(size < HugePage ? BufferPool::Alignment : HugePage);
}

bool hugePagesOnRequest()
{
    static const bool offered = [] {
        std::ifstream setting("/sys/kernel/mm/transparent_hugepage/enabled");
        std::string modes;
        std::getline(setting, modes);
        return modes.find("[madvise]") != std::string::npos || modes.find("[always]") != std::string::npos;
    }();
    return offered;
}

} // namespace

void* BufferPool::take(std::size_t size)
{
    if (size >= Smallest) {
        std::lock_guard<std::mutex> lock(m_lock);
        for (auto waiting = m_waiting.rbegin(); waiting != m_waiting.rend(); ++waiting) {
            if (waiting->second != size)
                continue;
            void* block = waiting->first;
            m_waiting.erase(std::next(waiting).base());
            m_bytes -= size;
            GAN_UNPOISON(block, size);
            return block;
        }
    }
    void* block = allocateFresh(size);
    if (!block && waitingBytes() != 0) {
        release();
        block = allocateFresh(size);
    }
    return block;
}

void BufferPool::give(void* block, std::size_t size)
{
    if (!block)
        return;
    Waiting freed; // freed after the lock
    if (size >= Smallest && size <= m_budget) {
        GAN_POISON(block, size);
        std::lock_guard<std::mutex> lock(m_lock);
        m_waiting.emplace_back(block, size);
        m_bytes += size;
        while (m_bytes > m_budget) {
            freed.push_back(m_waiting.front());
            m_bytes -= m_waiting.front().second;
            m_waiting.pop_front();
        }
    } else {
        freed.emplace_back(block, size);
    }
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

void* BufferPool::allocateFresh(std::size_t size)
{
    // From operator new, so that a buffer freed by anyone else (free,
    // PyMem_Free) is caught as an allocation mismatch by sanitizers.
    void* block = ::operator new(size, alignmentOf(size), std::nothrow);
    if (block && size >= HugePage && hugePagesOnRequest())
        madvise(block, size, MADV_HUGEPAGE); // a hint: the buffer serves with small pages as well
    return block;
}

void BufferPool::deallocate(const Waiting& blocks)
{
    for (const auto& [block, size] : blocks) {
        GAN_UNPOISON(block, size);
        ::operator delete(block, alignmentOf(size));
    }
}

} // namespace Gandalf
