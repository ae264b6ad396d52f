#pragma once

#include <cstddef>
#include <utility>
#include <vector>

namespace Bsc {

// The latest entries of a record kept in memory for whoever reads it back:
// once there are `Limit`, each new entry takes the place of the oldest, so
// that a process running for days keeps its memory. An empty record holds
// no memory, as many objects keep one. Not locked: its owner's lock guards
// it.
template <typename T, std::size_t Limit>
class RecentEntries
{
public:
    static constexpr std::size_t limit = Limit;

    void append(T entry)
    {
        if (m_entries.size() < Limit) {
            m_entries.push_back(std::move(entry));
            return;
        }
        m_entries[m_oldest] = std::move(entry);
        m_oldest = (m_oldest + 1) % Limit;
    }
    void clear()
    {
        m_entries.clear();
        m_oldest = 0;
    }
    // The entries, oldest first, in a container of the caller's kind.
    template <typename Container>
    Container list() const
    {
        Container entries;
        entries.reserve(static_cast<int>(m_entries.size()));
        for (std::size_t n = 0; n < m_entries.size(); ++n)
            entries.push_back(m_entries[(m_oldest + n) % m_entries.size()]);
        return entries;
    }

private:
    std::vector<T> m_entries; // a ring once full: the oldest at m_oldest
    std::size_t m_oldest = 0;
};

} // namespace Bsc
