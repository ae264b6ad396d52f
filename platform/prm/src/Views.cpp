#include "Prm/Views.h"

#include <QSet>

#include <algorithm>

namespace Prm {

Views::Views()
{
    m_entries.push_back({View(View::defaultViewId()), {QStringLiteral("Main"), QStringLiteral("M")}});
}

Views::~Views() = default;

std::vector<View> Views::viewList() const
{
    std::vector<View> views;
    views.reserve(m_entries.size());
    for (const Entry& entry : m_entries)
        views.push_back(entry.view);
    return views;
}

QStringList Views::viewNames(const View& view) const
{
    const int index = viewIndex(view);
    return index < 0 ? QStringList() : m_entries[std::size_t(index)].names;
}

namespace {

bool namesAFile(const QString& abbreviation)
{
    return !abbreviation.isEmpty() && !abbreviation.contains(QLatin1Char('/'))
           && !abbreviation.contains(QLatin1Char('\\')) && !abbreviation.contains(QLatin1Char('\0'))
           && !abbreviation.contains(QLatin1String(".."));
}

// Tags are told apart as a file system that ignores case tells names apart
// (exFAT, FAT): "L" and "l" would name one file there, and a project's files
// are copied onto such drives. `taken` holds the tags so folded.
QString folded(const QString& tag)
{
    return tag.toCaseFolded();
}

// The id, or the id with "-1", "-2"... when that is taken.
QString freeTag(int32_t id, const QSet<QString>& taken)
{
    const QString text = QString::number(id);
    QString tag = text;
    for (int n = 1; taken.contains(folded(tag)); ++n)
        tag = text + QLatin1Char('-') + QString::number(n);
    return tag;
}

} // namespace

QString Views::fileTag(const View& view) const
{
    // Abbreviations first, in project order, then the ids of the views left
    // (and last a view the project lacks): a view's files never take another
    // view's names.
    std::vector<QString> tags(m_entries.size());
    QSet<QString> taken;
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        const QString abbreviation = m_entries[i].names.value(1);
        if (namesAFile(abbreviation) && !taken.contains(folded(abbreviation))) {
            tags[i] = abbreviation;
            taken.insert(folded(abbreviation));
        }
    }
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (!tags[i].isEmpty())
            continue;
        tags[i] = freeTag(m_entries[i].view.id(), taken);
        taken.insert(folded(tags[i]));
    }
    const int index = viewIndex(view);
    return index < 0 ? freeTag(view.id(), taken) : tags[std::size_t(index)];
}

int Views::viewIndex(const View& view) const
{
    for (std::size_t i = 0; i < m_entries.size(); ++i) {
        if (m_entries[i].view == view)
            return int(i);
    }
    return -1;
}

View Views::addView(const QString& name, const QString& abbreviation)
{
    int32_t next = 0;
    for (const Entry& entry : m_entries)
        next = std::max(next, entry.view.id() + 1);
    m_entries.push_back({View(next), {name, abbreviation}});
    return View(next);
}

void Views::renameView(const View& view, const QStringList& names)
{
    const int index = viewIndex(view);
    if (index >= 0)
        m_entries[std::size_t(index)].names = names;
}

bool Views::removeView(const View& view)
{
    const int index = viewIndex(view);
    if (index < 0 || m_entries.size() == 1)
        return false;
    m_entries.erase(m_entries.begin() + index);
    return true;
}

void Views::assign(const std::vector<std::pair<View, QStringList>>& views)
{
    if (views.empty())
        return;
    m_entries.clear();
    for (const auto& view : views)
        m_entries.push_back({view.first, view.second});
}

} // namespace Prm
