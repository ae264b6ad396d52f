#pragma once

#include <cstddef>
#include <deque>
#include <utility>

namespace Bsc {

// The latest entries of a record kept in memory for whoever reads it back:
// once there are `Limit`, each new entry lets the oldest go, so that a
// process running for days keeps its memory. Not locked: its owner's lock
// guards it.
template <typename T, std::size_t Limit>
class RecentEntries
{
public:
    static constexpr std::size_t limit = Limit;

    void append(T entry)
    {
        if (m_entries.size() >= Limit)
            m_entries.pop_front();
        m_entries.push_back(std::move(entry));
    }
    void clear() { m_entries.clear(); }
    // The entries, oldest first, in a container of the caller's kind.
    template <typename Container>
    Container list() const
    {
        return Container(m_entries.begin(), m_entries.end());
    }

private:
    std::deque<T> m_entries;
};

} // namespace Bsc
