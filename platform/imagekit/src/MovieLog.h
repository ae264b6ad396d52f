#pragma once

// What the movie calls of a thread met, kept in a record of the thread's
// own: the last error FFmpeg logged, and whether memory ran out, on the
// calling thread or on one of a decoder's own threads. A call's refusal
// gives FFmpeg's own reason from there, and memory that ran out becomes a
// MemoryError naming the movie. FFmpeg's log is taken over here: it prints
// nothing.

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include <pthread.h>

namespace ImageKit {

// An object of each thread's own, made on the thread's first use of it. Not
// a thread_local: this library is opened at run time, and the first use of
// its thread-locals on a thread (one of FFmpeg's, say) allocates them, ending
// the process when no memory is left; this one's making throws
// std::bad_alloc instead, and looking for it allocates nothing.
template <typename T>
class ThreadOwn
{
public:
    ThreadOwn() = default;
    ThreadOwn(const ThreadOwn&) = delete;
    ThreadOwn& operator=(const ThreadOwn&) = delete;

    // The thread's, when it has made it.
    T* find() const
    {
        return m_made.load(std::memory_order_acquire) ? static_cast<T*>(pthread_getspecific(m_key)) : nullptr;
    }

    T& get()
    {
        if (T* own = find())
            return *own;
        makeKey();
        auto made = std::make_unique<T>();
        if (pthread_setspecific(m_key, made.get()) != 0)
            throw std::bad_alloc();
        return *made.release();
    }

private:
    static void free(void* own) { delete static_cast<T*>(own); }

    // Made on first use; a failure is tried again by the next.
    void makeKey()
    {
        const std::lock_guard<std::mutex> lock(m_making);
        if (m_made.load(std::memory_order_relaxed))
            return;
        if (pthread_key_create(&m_key, &ThreadOwn::free) != 0)
            throw std::bad_alloc();
        m_made.store(true, std::memory_order_release);
    }

    std::mutex m_making;
    pthread_key_t m_key{};
    std::atomic<bool> m_made{false};
};

// What the calls of a thread met: the last error FFmpeg logged (an
// encoder's reason for refusing a picture, a demuxer's or decoder's for
// giving none; nothing is printed), and whether memory ran out.
struct CallLog
{
    CallLog() { reason.reserve(Longest); }
    static constexpr std::size_t Longest = 512;
    std::string reason;
    bool starved = false;
    // Decoders made now have no threads of their own: memory ran out.
    bool lean = false;
};

// The calling thread's; made by the entry points of the kit's movie calls,
// which catch std::bad_alloc.
CallLog& callLog();

// Memory ran out for the call on this thread.
void starve();

// FFmpeg's own failure codes for memory.
bool isMemory(int code);

// Whether an address-space limit leaves no room for `bytes` more.
bool roomIsShort(std::size_t bytes);

// What watches a decoder's threads, through its context's opaque pointer:
// whether a picture found no memory on any of them. FFmpeg hides such a
// failure from some decoders' callers as damage, and conceals the pictures
// that refer to it: none of them is the frame it claims to be.
struct DecoderWatch
{
    std::atomic<bool> starved{false};
    // Whether the decoder logged an error on any of its threads: damage it
    // concealed. A decoder of several threads conceals it in a way of its
    // own and does not mark the pictures.
    std::atomic<bool> erred{false};
};

// Has the decoder whose context's opaque pointer is its watch note a
// picture that found no memory (FFmpeg's get_buffer2), the picture's
// memory taken from the pool (MovieBuffers).
int watchedBuffer(AVCodecContext* codec, AVFrame* picture, int flags);

// FFmpeg's log goes to the calling threads' records from now on.
void takeLog();

// A call's failure as the reason, when nothing more telling was logged.
void noteFailure(int code);

} // namespace ImageKit
