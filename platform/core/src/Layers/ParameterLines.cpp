/*
 * Collects the text of named parameters into one shared character buffer and gives it back line by
 * line. A Writer appends each kept line to `m_text` and records the offset where that line ends in
 * `m_lineEnds`. Each entry keeps a name and a half-open range of line numbers. take() copies the
 * buffer and offsets into a new ParameterLines, keeps one entry per name and empties the Writer.
 * linesOf() then cuts the lines back out of the buffer using the offsets.
 */
#include "ParameterLines.h"

#include <algorithm>

namespace Rirediro {

bool ParameterLines::contains(const QString& name) const
{
    // This is a linear scan and does not use the entries' sort by name.
    return std::any_of(m_entries.begin(), m_entries.end(), [&](const Entry& entry) { return entry.name == name; });
}

QStringList ParameterLines::linesOf(const Entry& entry) const
{
    QStringList lines;
    lines.reserve(entry.endLine - entry.firstLine);
    for (int line = entry.firstLine; line < entry.endLine; ++line) {
        const int begin = line == 0 ? 0 : m_lineEnds[std::size_t(line) - 1];
        lines.append(m_text.mid(begin, m_lineEnds[std::size_t(line)] - begin));
    }
    return lines;
}

void ParameterLines::Writer::add(const QString& name, const QString& text)
{
    const int firstLine = int(m_lineEnds.size());
    int begin = 0;
    // For "a\n\nb\n" the kept lines are "a" and "b": the empty line between them is skipped, and
    // the trailing newline leaves begin at the size. Text with no lines left still records an
    // entry with an empty range.
    while (begin < text.size()) {
        int end = text.indexOf(QLatin1Char('\n'), begin);
        if (end < 0)
            end = text.size();
        if (end > begin)
            addLine(text.constData() + begin, end - begin);
        begin = end + 1;
    }
    endEntry(name, firstLine);
}

void ParameterLines::Writer::addLines(const QString& name, const QStringList& lines)
{
    const int firstLine = int(m_lineEnds.size());
    for (const QString& line : lines)
        addLine(line.constData(), line.size());
    endEntry(name, firstLine);
}

void ParameterLines::Writer::addLine(const QChar* text, int length)
{
    m_text.append(text, length);
    // The end offset is the buffer size after the append, so the offsets only ever grow.
    m_lineEnds.push_back(m_text.size());
}

void ParameterLines::Writer::endEntry(const QString& name, int firstLine)
{
    m_entries.emplace_back(name, std::make_pair(firstLine, int(m_lineEnds.size())));
}

ParameterLines ParameterLines::Writer::take()
{
    ParameterLines lines;
    // This builds a new string from the characters and size rather than copying `m_text`.
    lines.m_text = QString(m_text.constData(), m_text.size());
    lines.m_lineEnds.assign(m_lineEnds.begin(), m_lineEnds.end());
    // By name; of two entries of one name the later one holds, and its
    // lines come later.
    std::sort(m_entries.begin(), m_entries.end(), [](const auto& left, const auto& right) {
        if (left.first != right.first)
            return left.first < right.first;
        return left.second < right.second;
    });
    lines.m_entries.reserve(m_entries.size());
    for (std::size_t n = 0; n < m_entries.size(); ++n) {
        // After the sort, entries with equal names are adjacent, and the last one added comes
        // last. Every entry followed by one of the same name is dropped. For example, adding x, y,
        // x keeps only the second x and y.
        if (n + 1 < m_entries.size() && m_entries[n + 1].first == m_entries[n].first)
            continue;
        lines.m_entries.push_back(Entry{m_entries[n].first, m_entries[n].second.first, m_entries[n].second.second});
    }
    // The Writer is emptied so the next record starts with no lines or entries.
    clear();
    return lines;
}

void ParameterLines::Writer::clear()
{
    m_text.truncate(0);
    m_lineEnds.clear();
    m_entries.clear();
}

} // namespace Rirediro
