#pragma once

#include <QString>
#include <QStringList>

#include <utility>
#include <vector>

namespace Rirediro {

// Parameters by script name, each as the lines of its text form, in the
// order of their names. Every line of a record sits in one buffer: undo
// keeps a record of each layer, contour and point it takes away, and a
// block of memory per line and per parameter would leave the heap of a
// large project in pieces once those records go.
class ParameterLines
{
public:
    bool contains(const QString& name) const;
    bool isEmpty() const { return m_entries.empty(); }

    // Calls visit(name, lines) for each parameter, in the order of their names.
    template <typename Visit>
    void forEach(Visit&& visit) const
    {
        for (const Entry& entry : m_entries)
            visit(entry.name, linesOf(entry));
    }

    // Puts records together from the text of each parameter, reusing its
    // buffers from one record to the next: a record takes three blocks of
    // memory, each of the size it needs.
    class Writer
    {
    public:
        // The lines of `text` but empty ones, for `name` (in place of any it had).
        void add(const QString& name, const QString& text);
        // The lines as they are, empty ones too, for `name` (in place of any it had).
        void addLines(const QString& name, const QStringList& lines);
        ParameterLines take();
        // Drops what was added since the last take.
        void clear();

    private:
        void addLine(const QChar* text, int length);
        void endEntry(const QString& name, int firstLine);

        QString m_text;
        std::vector<int> m_lineEnds;
        std::vector<std::pair<QString, std::pair<int, int>>> m_entries; // name, [first line, end line)
    };

private:
    struct Entry
    {
        QString name;
        int firstLine = 0;
        int endLine = 0;
    };

    QStringList linesOf(const Entry& entry) const;

    QString m_text;              // every line, one after another
    std::vector<int> m_lineEnds; // where each line ends in m_text
    std::vector<Entry> m_entries; // by name
};

} // namespace Rirediro
