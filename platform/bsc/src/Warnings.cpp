#include "Bsc/Warnings.h"

#include "Bsc/Logger.h"

#include <vector>

namespace Bsc {

__thread Warnings::ThreadCalls detail::t_threadCalls __attribute__((tls_model("initial-exec"))) = {0, 0};

namespace {

// The texts of the warnings the calls under way on the thread keep, the
// outermost's first; as many as ThreadCalls::kept says. Reached only by a
// call that gave warnings.
thread_local std::vector<QString> t_kept;

} // namespace

void Warnings::warn(const QString& message)
{
    Logger::writeToLog(message, Logger::Warning);
    ThreadCalls& thread = thisThread();
    if (thread.calls > 0 && thread.kept < KeptLimit) {
        t_kept.push_back(message);
        ++thread.kept;
    }
}

QStringList Warnings::Call::take()
{
    QStringList taken;
    for (std::size_t i = m_first; i < m_thread.kept; ++i)
        taken.append(t_kept[i]);
    drop();
    return taken;
}

void Warnings::Call::drop() noexcept
{
    t_kept.resize(m_first);
    m_thread.kept = m_first;
}

} // namespace Bsc
