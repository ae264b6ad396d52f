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

    // A call under way on this thread: the warnings given on the thread
    // from its start, but for those of the calls nested in it, are its own.
    class Call
    {
    public:
        Call();
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

        // The call's warnings, oldest first; they are no longer kept.
        QStringList take();

    private:
        std::size_t m_first;
    };

    // Warnings a thread keeps for its calls at most (a render of many
    // damaged frames): beyond, only the log has them.
    static constexpr std::size_t KeptLimit = 100;
};

} // namespace Bsc
