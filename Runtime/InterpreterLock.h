#pragma once

// The interpreter lock: one way to let it go, one way to take it. Both go
// through the interpreter's end (InterpreterEnd.h): a thread that comes to
// take the lock back once the end has turned it away is parked, never
// unwound through native frames.

#include <optional>
#include <utility>

struct _ts;

namespace Runtime {

// Tells InterpreterLetGo that the caller holds the interpreter lock, which
// it then need not ask: the path of every call that lets it go.
struct HeldByThisThread
{
};
inline constexpr HeldByThisThread heldByThisThread{};

// Lets the interpreter lock go for the length of a scope, when this thread
// holds it, and takes it back at the end (or at restore()). Around a wait
// for the core, a deletion (which the runtime runs without it), any native
// work that may wait on another thread.
class InterpreterLetGo
{
public:
    InterpreterLetGo();
    explicit InterpreterLetGo(HeldByThisThread);
    ~InterpreterLetGo() { restore(); }
    InterpreterLetGo(const InterpreterLetGo&) = delete;
    InterpreterLetGo& operator=(const InterpreterLetGo&) = delete;

    // Takes the lock back now, before the scope ends.
    void restore()
    {
        if (m_saved)
            restoreSaved(std::exchange(m_saved, nullptr));
    }
    bool letGo() const { return m_saved != nullptr; }

private:
    static void restoreSaved(_ts* saved);
    _ts* m_saved = nullptr;
};

// How InterpreterTaken meets the interpreter's end.
enum class AtEnd
{
    Park,   // a thread that the end turns away stops, before or after the wait
    Finish, // one that the interpreter still lets in runs on: a step best finished once begun
};

// Takes the interpreter lock for the length of a scope (PyGILState_Ensure),
// from any thread, and gives it back at the end (or at release()).
class InterpreterTaken
{
public:
    explicit InterpreterTaken(AtEnd atEnd = AtEnd::Park);
    ~InterpreterTaken() { release(); }
    InterpreterTaken(const InterpreterTaken&) = delete;
    InterpreterTaken& operator=(const InterpreterTaken&) = delete;

    // Gives it back now, before the scope ends.
    void release();

private:
    int m_state = 0; // PyGILState_STATE
    bool m_taken = false;
};

// Holds the interpreter lock for a scope, for the runtime's tables: taken
// unless this thread holds it already. Not taken before the interpreter
// starts, after it is gone, nor while another thread finalizes it (a thread
// that waits for the lock then is stopped inside the wait): held() tells
// whether the tables may be touched. A thread that holds the core may take
// it (see CoreLock).
class RuntimeLock
{
public:
    RuntimeLock();
    RuntimeLock(const RuntimeLock&) = delete;
    RuntimeLock& operator=(const RuntimeLock&) = delete;

    bool held() const { return m_held; }

private:
    std::optional<InterpreterTaken> m_taken; // when this scope took it
    bool m_held = false;
};

} // namespace Runtime
