#pragma once

#include <QString>
#include <QStringList>

#include <cstddef>

namespace Bsc {

// Warnings for whoever made the call that gave them: something went wrong
// that the call's result cannot say (a frame that reads as nothing, a size
// put right). Each goes to the application's log as it is given, and is kept
// on its thread for the call under way there (a Warnings::Call), which hands
// it on to its caller: a script sees it as a RuntimeWarning. Outside a call,
// only the log has it.
class Warnings
{
public:
    static void warn(const QString& message);

    // What a thread keeps for its calls, as every call reads it on its way
    // in and out. Plain data reached at a fixed offset from the thread
    // pointer: a call that gives no warning costs a few instructions, no
    // function call (the texts themselves are kept apart, in Warnings.cpp).
    struct ThreadCalls
    {
        int calls;         // under way on the thread
        std::size_t kept;  // warnings kept for them
    };

    // A call under way on this thread: the warnings given on the thread
    // from its start, but for those of the calls nested in it, are its own.
    class Call
    {
    public:
        Call() noexcept : m_thread(thisThread()), m_first(m_thread.kept) { ++m_thread.calls; }
        ~Call()
        {
            // Those not taken were in the log already.
            if (given())
                drop();
            --m_thread.calls;
        }
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        // Whether the call has warnings it has yet to take.
        bool given() const noexcept { return m_thread.kept != m_first; }
        // The call's warnings, oldest first; they are no longer kept.
        QStringList take();

    private:
        void drop() noexcept;

        ThreadCalls& m_thread;
        std::size_t m_first;
    };

    // Warnings a thread keeps for its calls at most (a render of many
    // damaged frames): beyond, only the log has them.
    static constexpr std::size_t KeptLimit = 100;

private:
    static ThreadCalls& thisThread() noexcept;
};

namespace detail {
// In the static TLS block (the initial-exec model), reached from the thread
// pointer without __tls_get_addr; the few bytes fit the room the loader
// keeps there for libraries opened after the process started. Plain
// __thread: no initialisation to check for on each use.
extern __thread Warnings::ThreadCalls t_threadCalls __attribute__((tls_model("initial-exec")));
} // namespace detail

inline Warnings::ThreadCalls& Warnings::thisThread() noexcept
{
    return detail::t_threadCalls;
}

} // namespace Bsc
