/*
 * Turns contours and points into records and back, and carries the master-slave constraints
 * between points across removal and restore. A record keeps ids, the kind, each parameter as text
 * lines and the master as an address rather than a pointer. makeContour() builds the points
 * without masters. restoreMasters() and restoreLinks() look points up through the selection
 * manager, so they do their work only once the points are back in the project. breakLinksLedBy()
 * is called as points leave, and its result is later handed to restoreLinks().
 */
#include "ShapeRecord.h"

#include "../Project/ProjectDocument.h"

#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"

namespace Rirediro {

namespace {

std::vector<Prm::ParameterWithoutType*> parametersOf(const ControlPoint& point)
{
    return std::vector<Prm::ParameterWithoutType*>(point.parameters().begin(), point.parameters().end());
}

} // namespace

PointRecord recordOf(const ControlPoint& point)
{
    PointRecord record;
    record.id = point.id();
    const std::vector<Prm::ParameterWithoutType*> parameters = parametersOf(point);
    // linesOf takes pointers to const, so the list is copied into that form.
    record.parameters =
        ProjectDocument::linesOf(std::vector<const Prm::ParameterWithoutType*>(parameters.begin(), parameters.end()));
    if (const boost::shared_ptr<ControlPoint> master = point.masterPoint())
        record.master = master->descriptor();
    return record;
}

ContourRecord recordOf(const Contour& contour)
{
    ContourRecord record;
    record.id = contour.id();
    record.kind = contour.kind();
    // Points are recorded in contour order. makeContour appends them in the same order.
    for (const boost::shared_ptr<ControlPoint>& point : contour.points())
        record.points.push_back(recordOf(*point));
    return record;
}

boost::shared_ptr<ControlPoint> makePoint(const PointRecord& record, Contour& contour, bool* complete)
{
    const boost::shared_ptr<ControlPoint> point = contour.makePoint(record.id);
    const bool read = ProjectDocument::readLines(record.parameters, parametersOf(*point));
    if (complete)
        *complete = *complete && read;
    return point;
}

boost::shared_ptr<Contour> makeContour(const ContourRecord& record, const boost::shared_ptr<VUVI_Layer>& layer,
                                       bool* complete)
{
    const boost::shared_ptr<Contour> contour =
        Contour::create(record.kind == Contour::Bezier ? Contour::Bezier : Contour::XSpline, record.id, layer);
    for (const PointRecord& point : record.points)
        contour->insertPoint(makePoint(point, *contour, complete), contour->points().size());
    return contour;
}

boost::shared_ptr<ControlPoint> findPoint(const VUVI_ProjectManager& project, const PointDescriptor& address)
{
    const boost::shared_ptr<Contour> contour =
        project.selectionManager()->pGetContour(address.layerID, address.contourID, false);
    // Null when the layer or contour is not found or has no point with that id.
    return contour ? contour->pointWithID(address.pointID) : nullptr;
}

void restoreMasters(const std::vector<PointRecord>& points, const ContourRecord& contour, unsigned int layerID,
                    VUVI_ProjectManager& project)
{
    for (const PointRecord& point : points) {
        if (!point.master)
            continue;
        // The slave's address is built from layerID and the contour record, so the contour must
        // already be on that layer.
        const boost::shared_ptr<ControlPoint> slave = findPoint(project, {layerID, contour.id, point.id});
        const boost::shared_ptr<ControlPoint> master = findPoint(project, *point.master);
        // A pair with a missing point, or one that would form a cycle, is skipped without any
        // report.
        if (slave && master && !slave->isConstraintCyclic(*master))
            slave->setMasterPoint(master);
    }
}

std::vector<PointLink> breakLinksLedBy(const ControlPoint& point, VUVI_ProjectManager& project)
{
    std::vector<PointLink> links;
    for (const boost::shared_ptr<ControlPoint>& slave : project.selectionManager()->slavesOf(point)) {
        // The link is recorded before the slave's master is cleared, since the slave no longer
        // names its master afterwards.
        links.emplace_back(point.descriptor(), slave->descriptor());
        slave->setMasterPoint(nullptr);
    }
    return links;
}

std::vector<PointLink> breakLinksLedBy(const Contour& contour, VUVI_ProjectManager& project)
{
    std::vector<PointLink> links;
    for (const boost::shared_ptr<ControlPoint>& point : contour.points()) {
        // Only links in which this contour's points lead are broken. Its points that follow others
        // keep their masters, which their records hold.
        const std::vector<PointLink> led = breakLinksLedBy(*point, project);
        links.insert(links.end(), led.begin(), led.end());
    }
    return links;
}

void restoreLinks(const std::vector<PointLink>& links, VUVI_ProjectManager& project)
{
    for (const PointLink& link : links) {
        const boost::shared_ptr<ControlPoint> master = findPoint(project, link.first);
        const boost::shared_ptr<ControlPoint> slave = findPoint(project, link.second);
        // A slave that has meanwhile gained a master keeps it.
        if (master && slave && !slave->masterPoint() && !slave->isConstraintCyclic(*master))
            slave->setMasterPoint(master);
    }
}

QList<unsigned int> idsOf(const ContourRecord& record)
{
    // The contour's id comes first, then each point's id in contour order.
    QList<unsigned int> ids{record.id};
    for (const PointRecord& point : record.points)
        ids.append(point.id);
    return ids;
}

} // namespace Rirediro
