#include "Bsc/Warnings.h"

#include "Bsc/Logger.h"

#include <vector>

namespace Bsc {

namespace {

struct Kept
{
    int calls = 0;
    std::vector<QString> warnings; // those of the calls under way, the outermost's first
};

thread_local Kept t_kept;

} // namespace

void Warnings::warn(const QString& message)
{
    Logger::writeToLog(message, Logger::Warning);
    if (t_kept.calls > 0 && t_kept.warnings.size() < KeptLimit)
        t_kept.warnings.push_back(message);
}

Warnings::Call::Call() : m_first(t_kept.warnings.size())
{
    ++t_kept.calls;
}

Warnings::Call::~Call()
{
    // Those not taken were in the log already.
    t_kept.warnings.resize(m_first);
    --t_kept.calls;
}

QStringList Warnings::Call::take()
{
    QStringList taken;
    for (std::size_t i = m_first; i < t_kept.warnings.size(); ++i)
        taken.append(t_kept.warnings[i]);
    t_kept.warnings.resize(m_first);
    return taken;
}

} // namespace Bsc
