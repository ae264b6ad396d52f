/*
 * Keeps the project's properties: views with their colours and hero view, the output folder and
 * the rest set from a project record.
 */
#include "Rirediro/Project/ProjectProperties.h"

#include "Rirediro/ErrorHandling/VUVI_CoreErrors.h"
#include "Rirediro/FileSystem/FileSystem.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <Prm/Views.h>

#include <QDir>

#include <boost/make_shared.hpp>

#include <algorithm>

ProjectProperties::ProjectProperties() : m_views(boost::make_shared<Prm::Views>())
{
}

ProjectProperties::~ProjectProperties() = default;

QString ProjectProperties::absoluteOutputDir() const
{
    // A stored refusal throws in place of any folder; an empty folder gives an empty string, any
    // other one an absolute, cleaned path.
    if (!m_outputDirRefusal.isEmpty())
        Rirediro::throwException<VUVI_BadFile>(__FILE__, __LINE__, m_outputDirRefusal, m_outputDirRefusal);
    if (m_outputDir.isEmpty())
        return QString();
    return QDir::cleanPath(Rirediro::FileSystem::absolutePath(m_outputDir));
}

void ProjectProperties::setViewNames(const QList<QStringList>& names)
{
    if (names.isEmpty())
        Rirediro::throwException<VUVI_BadArgument>(__FILE__, __LINE__, tr("A project must keep at least one view"),
                                                   QString());
    Prm::Views& views = *m_views;
    const std::vector<Prm::View> ids = views.viewList();
    const std::size_t count = std::size_t(names.size());
    // Names go to the existing views in order, extra names get new views, and views beyond the
    // names are removed from the end with their colours: three views and two names rename two and
    // remove the third. A removed hero view becomes the first view.
    for (std::size_t i = 0; i < std::min(count, ids.size()); ++i)
        views.renameView(ids[i], names[int(i)]);
    for (std::size_t i = ids.size(); i < count; ++i) {
        const Prm::View added = views.addView(QString(), QString());
        views.renameView(added, names[int(i)]);
    }
    for (std::size_t i = ids.size(); i > count; --i) {
        views.removeView(ids[i - 1]);
        m_colours.remove(ids[i - 1].id());
    }
    if (views.viewIndex(m_heroView) < 0)
        m_heroView = views.viewList().front();
}

Bsc::Colour3<float> ProjectProperties::colourForView(const Prm::View& view) const
{
    // A view without a colour of its own reads as white.
    return m_colours.value(view.id(), Bsc::Colour3<float>(1.0f, 1.0f, 1.0f));
}

void ProjectProperties::setColourForView(const Prm::View& view, const Bsc::Colour3<float>& colour)
{
    m_colours.insert(view.id(), colour);
}
