// The shapes of layers: the layer's shape edits, the selection manager's
// look-ups and constraints, and the command that breaks constraints.

#include "ContourCommands.h"
#include "ShapeRecord.h"
#include "TreeCommands.h"

#include "Rirediro/Commands/BreakPointConstraintCommand.h"
#include "Rirediro/Layers/BezierContour.h"
#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/LayerGroup.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"

#include <QCoreApplication>

#include <algorithm>

// ---- VUVI_Layer ------------------------------------------------------------------------

boost::shared_ptr<Rirediro::Contour> VUVI_Layer::contourWithID(unsigned int id) const
{
    // Linear search; the first contour with the id wins, and null means there is none.
    for (const boost::shared_ptr<Rirediro::Contour>& contour : m_contours) {
        if (contour->id() == id)
            return contour;
    }
    return nullptr;
}

boost::shared_ptr<Rirediro::Contour>
VUVI_Layer::createContour(const std::vector<boost::shared_ptr<const Rirediro::ControlPointData>>& points,
                          const Prm::Context& context, int kind, Bsc::CompositeCommand* macro)
{
    // The journal records the call before anything else, so a call that fails is logged too.
    m_journal.append(QStringLiteral("createContour %1 %2").arg(kind).arg(points.size()));
    // The command lives in the project's history: the project is kept until
    // the new contour is found.
    const boost::shared_ptr<VUVI_ProjectManager> project = projectManager().lock();
    if (!project)
        return nullptr;
    auto command = std::make_unique<Rirediro::InsertContourCommand>(*this, kind, points, context);
    // The reference is taken before the unique_ptr is moved away, so that the contour id the
    // command chose can be read once runTreeCommand has taken ownership.
    Rirediro::InsertContourCommand& insertion = *command;
    Rirediro::runTreeCommand(project, std::move(command), macro);
    // Null if no contour with that id is on this layer.
    return contourWithID(insertion.contourID());
}

void VUVI_Layer::createControlPoint(const boost::shared_ptr<Rirediro::Contour>& contour,
                                    const boost::shared_ptr<const Rirediro::ControlPointData>& data,
                                    const Prm::Context& context, unsigned int index, Bsc::CompositeCommand* macro)
{
    // contour must be non-null: its id is read before any command is made.
    m_journal.append(QStringLiteral("createControlPoint %1 at %2").arg(contour->id()).arg(index));
    Rirediro::runTreeCommand(projectManager(),
                             std::make_unique<Rirediro::InsertPointCommand>(*contour, data, context, index), macro);
}

void VUVI_Layer::setControlPointData(const boost::shared_ptr<Rirediro::ControlPoint>& point,
                                     const boost::shared_ptr<const Rirediro::ControlPointData>& data,
                                     const Prm::Context& context, bool update, Bsc::CompositeCommand* macro)
{
    m_journal.append(QStringLiteral("setControlPointData %1 update %2").arg(point->id()).arg(update ? 1 : 0));
    // The edit holds the point weakly, so it does nothing once the point has gone; the shared data
    // is applied again each time the edit runs.
    const boost::weak_ptr<Rirediro::ControlPoint> target = point;
    auto edit = [target, data, context] {
        if (const boost::shared_ptr<Rirediro::ControlPoint> live = target.lock())
            live->applyData(*data, context);
    };
    Rirediro::runTreeCommand(projectManager(),
                             std::make_unique<Rirediro::PointEditCommand>(
                                 projectManager(), QList<Rirediro::PointDescriptor>{point->descriptor()}, edit,
                                 QCoreApplication::translate("Rirediro::CommandManager", "Edit point")),
                             macro);
}

void VUVI_Layer::removeControlPoint(const boost::shared_ptr<Rirediro::ControlPoint>& point, Bsc::CompositeCommand* macro)
{
    m_journal.append(QStringLiteral("removeControlPoint %1").arg(point->id()));
    Rirediro::runTreeCommand(projectManager(), std::make_unique<Rirediro::RemovePointCommand>(*point), macro);
}

void VUVI_Layer::removeContour(const boost::shared_ptr<Rirediro::Contour>& contour, Bsc::CompositeCommand* macro)
{
    m_journal.append(QStringLiteral("removeContour %1").arg(contour->id()));
    Rirediro::runTreeCommand(projectManager(), std::make_unique<Rirediro::RemoveContourCommand>(*contour), macro);
}

void VUVI_Layer::insertContour(const boost::shared_ptr<Rirediro::Contour>& contour, int index)
{
    // Out-of-range indices are clamped: a negative index inserts at the front and a large one
    // appends.
    m_contours.insert(std::clamp(index, 0, int(m_contours.size())), contour);
}

bool VUVI_Layer::takeContour(const Rirediro::Contour& contour)
{
    // Removes only the first entry that matches by identity and reports whether one was found.
    for (int i = 0; i < m_contours.size(); ++i) {
        if (m_contours[i].get() == &contour) {
            m_contours.removeAt(i);
            return true;
        }
    }
    return false;
}

// ---- VUVI_SelectionManager ----------------------------------------------------------------

boost::shared_ptr<Rirediro::Contour> VUVI_SelectionManager::pGetContour(unsigned int layerID, unsigned int contourID,
                                                                     bool selectedOnly) const
{
    const boost::shared_ptr<VUVI_Layer> layer = findLayer(layerID, selectedOnly);
    // selectedOnly is passed through to findLayer, so a layer that is not selected can make the
    // result null.
    return layer ? layer->contourWithID(contourID) : nullptr;
}

boost::shared_ptr<Rirediro::ControlPoint> VUVI_SelectionManager::findPoint(unsigned int pointID) const
{
    // Layers are searched front to rear, so where an id repeats across layers, the point in the
    // frontmost layer is returned.
    for (const boost::shared_ptr<VUVI_Layer>& layer : layersFrontToRear()) {
        for (const boost::shared_ptr<Rirediro::Contour>& contour : layer->contours()) {
            if (boost::shared_ptr<Rirediro::ControlPoint> point = contour->pointWithID(pointID))
                return point;
        }
    }
    return nullptr;
}

QVector<boost::shared_ptr<Rirediro::ControlPoint>>
VUVI_SelectionManager::slavesOf(const Rirediro::ControlPoint& master) const
{
    QVector<boost::shared_ptr<Rirediro::ControlPoint>> slaves;
    for (const boost::shared_ptr<VUVI_Layer>& layer : layersFrontToRear()) {
        for (const boost::shared_ptr<Rirediro::Contour>& contour : layer->contours()) {
            for (const boost::shared_ptr<Rirediro::ControlPoint>& point : contour->points()) {
                // Only direct slaves are listed; a point constrained to a slave of master is not
                // included.
                if (point->masterPoint().get() == &master)
                    slaves.append(point);
            }
        }
    }
    return slaves;
}

void VUVI_SelectionManager::constrain(const boost::shared_ptr<Rirediro::ControlPoint>& master,
                                      const boost::shared_ptr<Rirediro::ControlPoint>& slave)
{
    // Either pointer being null makes this a no-op.
    if (!master || !slave)
        return;
    slave->setMasterPoint(master);
    const auto contour = boost::dynamic_pointer_cast<Rirediro::BezierContour>(slave->contour());
    if (contour)
        contour->smoothAdjacentHandles(contour->iControlPointIndex(*slave), m_project.currentFrame());
}

void VUVI_SelectionManager::vInitialiseLayer(const boost::shared_ptr<VUVI_Layer>& layer, const Prm::Context& context)
{
    m_journal.append(QStringLiteral("vInitialiseLayer %1 at %2 in view %3")
                         .arg(layer ? layer->id() : QStringLiteral("none"))
                         .arg(context.time.toDouble())
                         .arg(context.view.id()));
}

unsigned int VUVI_SelectionManager::newShapeID()
{
    // Pre-increment: each call returns a value one above the last one issued or reserved.
    return ++m_lastShapeID;
}

void VUVI_SelectionManager::reserveShapeID(unsigned int id)
{
    // Raises the counter only. With the last id at 5, reserving 9 makes the next id 10, while
    // reserving 3 keeps it at 5, so the next id is 6.
    m_lastShapeID = std::max(m_lastShapeID, id);
}

// ---- BreakPointConstraintCommand -------------------------------------------------------

namespace Rirediro {

BreakPointConstraintCommand::BreakPointConstraintCommand(VUVI_ProjectManager* project,
                                                         const QList<PointDescriptor>& points, Direction direction)
    : m_points(points), m_direction(direction)
{
    // A null project leaves m_project empty, and then doIt and undoIt do nothing.
    if (project)
        m_project = project->weak_from_this();
}

BreakPointConstraintCommand::~BreakPointConstraintCommand() = default;

void BreakPointConstraintCommand::doIt()
{
    // The record is cleared first, so that a redo after an undo records only the links it breaks
    // this time.
    m_broken.clear();
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project)
        return;
    for (const PointDescriptor& address : m_points) {
        const boost::shared_ptr<ControlPoint> point = findPoint(*project, address);
        if (!point)
            continue;
        // ToSlaves skips the point's own master link and ToMaster skips the links it leads; any
        // other direction breaks both.
        if (m_direction != ToSlaves) {
            if (const boost::shared_ptr<ControlPoint> master = point->masterPoint()) {
                // The pair is recorded as the master's descriptor and then the slave's, before the
                // link is cut, so that undo can restore it.
                m_broken.emplace_back(master->descriptor(), point->descriptor());
                point->setMasterPoint(nullptr);
            }
        }
        if (m_direction != ToMaster) {
            const std::vector<PointLink> led = breakLinksLedBy(*point, *project);
            m_broken.insert(m_broken.end(), led.begin(), led.end());
        }
    }
}

void BreakPointConstraintCommand::undoIt()
{
    // Restores every link recorded by the last doIt; nothing is restored if the project has gone.
    if (const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock())
        restoreLinks(m_broken, *project);
}

QString BreakPointConstraintCommand::name() const
{
    return QCoreApplication::translate("Rirediro::CommandManager", "Break constraint");
}

} // namespace Rirediro
