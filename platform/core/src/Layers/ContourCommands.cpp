/*
 * Carries out undoable shape edits that find their layer, contour or point by id through the
 * project's selection manager on every run, and do nothing when it is gone. The insert and remove
 * commands keep a record of what they take out, made with recordOf. They rebuild it with
 * makeContour or makePoint, then restore masters and any links they broke. PointStates snapshots
 * the parameter states and masters of listed points, and PointChanges diffs two such snapshots
 * into per-parameter changes that can be replayed either way. PointEditCommand runs an arbitrary
 * edit once between two snapshots, and undo and redo replay only that diff.
 */
#include "ContourCommands.h"

#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"

#include <Bsc/Memento.h>
#include <Prm/StateChange.h>

#include <QCoreApplication>

#include <algorithm>

namespace Rirediro {

namespace {

QString commandName(const char* text)
{
    return QCoreApplication::translate("Rirediro::CommandManager", text);
}

boost::shared_ptr<VUVI_Layer> findLayer(const VUVI_ProjectManager& project, unsigned int id)
{
    return project.selectionManager()->findLayer(id, false);
}

unsigned int layerIDOf(const Contour& contour)
{
    const boost::shared_ptr<VUVI_Layer> layer = contour.layer();
    // A contour with no layer is recorded with layer id 0.
    return layer ? layer->layerID() : 0u;
}

boost::weak_ptr<VUVI_ProjectManager> projectOf(const Contour& contour)
{
    const boost::shared_ptr<VUVI_Layer> layer = contour.layer();
    return layer ? layer->projectManager() : boost::weak_ptr<VUVI_ProjectManager>();
}

// A new point of the contour with a fresh id, the record written at the context.
boost::shared_ptr<ControlPoint> newPoint(VUVI_ProjectManager& project, Contour& contour,
                                         const ControlPointData& data, const Prm::Context& context)
{
    // The returned point is not yet part of the contour, so each caller inserts it.
    const boost::shared_ptr<ControlPoint> point = contour.makePoint(project.selectionManager()->newShapeID());
    point->applyData(data, context);
    return point;
}

} // namespace

// ---- InsertContourCommand --------------------------------------------------------------

InsertContourCommand::InsertContourCommand(const VUVI_Layer& layer, int kind,
                                           std::vector<boost::shared_ptr<const ControlPointData>> points,
                                           const Prm::Context& context)
    : m_project(layer.projectManager()), m_layerID(layer.layerID()), m_kind(kind), m_points(std::move(points)),
      m_context(context)
{
}

void InsertContourCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    // A project or layer that no longer exists turns the run into a no-op.
    const boost::shared_ptr<VUVI_Layer> layer = project ? findLayer(*project, m_layerID) : nullptr;
    if (!layer)
        return;
    // A redo after an undo rebuilds the contour from the record that undo kept. It appends the
    // contour last on the layer, then puts back its points' masters.
    if (m_undone) {
        layer->insertContour(makeContour(*m_undone, layer), layer->contours().size());
        restoreMasters(m_undone->points, *m_undone, m_layerID, *project);
        m_undone.reset();
        return;
    }
    // A set id with no record means the last undo found no contour to take out. Redo then has
    // nothing to put back and must not create a second contour.
    if (m_contourID != 0)
        return; // undo found nothing to take out
    const boost::shared_ptr<Contour> contour = Contour::create(
        m_kind == Contour::Bezier ? Contour::Bezier : Contour::XSpline, project->selectionManager()->newShapeID(), layer);
    for (const boost::shared_ptr<const ControlPointData>& data : m_points)
        contour->insertPoint(newPoint(*project, *contour, *data, m_context), contour->points().size());
    layer->insertContour(contour, layer->contours().size());
    m_contourID = contour->id();
    // The point data is dropped once the contour exists, because later runs rebuild from m_undone
    // instead.
    m_points.clear();
}

void InsertContourCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<VUVI_Layer> layer = project ? findLayer(*project, m_layerID) : nullptr;
    const boost::shared_ptr<Contour> contour = layer ? layer->contourWithID(m_contourID) : nullptr;
    if (!contour)
        return;
    // The record is taken before the contour is removed, while it still holds its points.
    m_undone = recordOf(*contour);
    layer->takeContour(*contour);
}

QString InsertContourCommand::name() const
{
    return commandName("Add contour");
}

// ---- RemoveContourCommand --------------------------------------------------------------

RemoveContourCommand::RemoveContourCommand(const Contour& contour)
    : m_project(projectOf(contour)), m_layerID(layerIDOf(contour)), m_contourID(contour.id())
{
}

void RemoveContourCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<VUVI_Layer> layer = project ? findLayer(*project, m_layerID) : nullptr;
    const boost::shared_ptr<Contour> contour = layer ? layer->contourWithID(m_contourID) : nullptr;
    // Clearing first means a run that finds no contour leaves undo nothing to put back.
    m_removed.reset();
    if (!contour)
        return;
    m_removed = recordOf(*contour);
    // The position is noted so that undo reinserts the contour where it stood among the layer's
    // contours.
    m_index = layer->contours().indexOf(contour);
    // The links that breakLinksLedBy breaks are kept so that undo can restore them once the
    // contour is back.
    m_links = breakLinksLedBy(*contour, *project);
    layer->takeContour(*contour);
}

void RemoveContourCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<VUVI_Layer> layer = project ? findLayer(*project, m_layerID) : nullptr;
    if (!layer || !m_removed)
        return;
    layer->insertContour(makeContour(*m_removed, layer), m_index);
    restoreMasters(m_removed->points, *m_removed, m_layerID, *project);
    restoreLinks(m_links, *project);
    // Dropping the record makes a second undo without a redo in between do nothing.
    m_removed.reset();
}

QString RemoveContourCommand::name() const
{
    return commandName("Delete contour");
}

// ---- InsertPointCommand ----------------------------------------------------------------

InsertPointCommand::InsertPointCommand(const Contour& contour, boost::shared_ptr<const ControlPointData> data,
                                       const Prm::Context& context, unsigned int index)
    : m_project(projectOf(contour)), m_layerID(layerIDOf(contour)), m_contourID(contour.id()),
      m_data(std::move(data)), m_context(context), m_index(index)
{
}

void InsertPointCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<Contour> contour =
        project ? project->selectionManager()->pGetContour(m_layerID, m_contourID, false) : nullptr;
    if (!contour)
        return;
    if (m_undone) {
        contour->insertPoint(makePoint(*m_undone, *contour), m_undoneIndex);
        // The record passed to restoreMasters carries only this contour's id and kind with no
        // points, since only the one point comes back.
        restoreMasters({*m_undone}, ContourRecord{m_contourID, contour->kind(), {}}, m_layerID, *project);
        m_undone.reset();
        return;
    }
    // Nothing is created twice: a point id is set after the first run, and the data is dropped.
    if (m_pointID != 0 || !m_data)
        return;
    const boost::shared_ptr<ControlPoint> point = newPoint(*project, *contour, *m_data, m_context);
    // An index past the end appends. For example, index 9 on a 4-point contour inserts at 4.
    const int index = m_index > unsigned(contour->points().size()) ? contour->points().size() : int(m_index);
    contour->insertPoint(point, index);
    m_pointID = point->id();
    m_data.reset();
}

void InsertPointCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<Contour> contour =
        project ? project->selectionManager()->pGetContour(m_layerID, m_contourID, false) : nullptr;
    const boost::shared_ptr<ControlPoint> point = contour ? contour->pointWithID(m_pointID) : nullptr;
    if (!point)
        return;
    m_undone = recordOf(*point);
    // The index where undo found the point is noted, so redo puts it back there rather than at the
    // clamped m_index.
    m_undoneIndex = contour->iControlPointIndex(*point);
    contour->removePoint(*point);
}

QString InsertPointCommand::name() const
{
    return commandName("Add point");
}

// ---- RemovePointCommand ----------------------------------------------------------------

RemovePointCommand::RemovePointCommand(const ControlPoint& point)
    : m_project(point.contour() ? projectOf(*point.contour()) : boost::weak_ptr<VUVI_ProjectManager>()),
      m_point(point.descriptor())
{
}

void RemovePointCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    // The point is found by its descriptor, and its contour is then read from the point itself.
    const boost::shared_ptr<ControlPoint> point = project ? findPoint(*project, m_point) : nullptr;
    const boost::shared_ptr<Contour> contour = point ? point->contour() : nullptr;
    m_removed.reset();
    if (!contour)
        return;
    m_removed = recordOf(*point);
    m_index = contour->iControlPointIndex(*point);
    m_links = breakLinksLedBy(*point, *project);
    contour->removePoint(*point);
}

void RemovePointCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    const boost::shared_ptr<Contour> contour =
        project ? project->selectionManager()->pGetContour(m_point.layerID, m_point.contourID, false) : nullptr;
    if (!contour || !m_removed)
        return;
    contour->insertPoint(makePoint(*m_removed, *contour), m_index);
    // The point's master is put back first, then the links it led that were broken when it was
    // removed.
    restoreMasters({*m_removed}, ContourRecord{m_point.contourID, contour->kind(), {}}, m_point.layerID, *project);
    restoreLinks(m_links, *project);
    m_removed.reset();
}

QString RemovePointCommand::name() const
{
    return commandName("Delete point");
}

// ---- PointStates -----------------------------------------------------------------------

PointStates::PointStates(const VUVI_ProjectManager& project, const QList<PointDescriptor>& points)
{
    // Points that cannot be found are skipped, so a snapshot may hold fewer states than there are
    // descriptors.
    for (const PointDescriptor& address : points) {
        const boost::shared_ptr<ControlPoint> point = findPoint(project, address);
        if (!point)
            continue;
        State state{address, {}, boost::none};
        for (const Prm::ParameterWithoutType* parameter : point->parameters())
            state.parameters.push_back(parameter->exportState());
        if (const boost::shared_ptr<ControlPoint> master = point->masterPoint())
            state.master = master->descriptor();
        m_states.push_back(std::move(state));
    }
}

void PointStates::restore(VUVI_ProjectManager& project) const
{
    for (const State& state : m_states) {
        const boost::shared_ptr<ControlPoint> point = findPoint(project, state.point);
        if (!point)
            continue;
        const QVector<Prm::ParameterWithoutType*>& parameters = point->parameters();
        // States are paired by position up to the shorter list, so a point whose parameter count
        // changed gets back only the common prefix.
        for (int i = 0; i < parameters.size() && std::size_t(i) < state.parameters.size(); ++i)
            parameters[i]->importState(state.parameters[std::size_t(i)]);
        const boost::shared_ptr<ControlPoint> master = state.master ? findPoint(project, *state.master) : nullptr;
        // A missing master descriptor, or a master that can no longer be found, means no master.
        // setMasterPoint is called only when this differs from the current master.
        if (master != point->masterPoint())
            point->setMasterPoint(master);
    }
}

// ---- PointChanges ----------------------------------------------------------------------

PointChanges::PointChanges() = default;
PointChanges::PointChanges(PointChanges&&) noexcept = default;
PointChanges& PointChanges::operator=(PointChanges&&) noexcept = default;
PointChanges::~PointChanges() = default;

PointChanges::PointChanges(const PointStates& before, const PointStates& after)
{
    // Points are matched by descriptor with a linear search of before. A point found in only one
    // of the snapshots yields no change.
    for (const PointStates::State& state : after.m_states) {
        const auto earlier = std::find_if(before.m_states.begin(), before.m_states.end(),
                                          [&](const PointStates::State& was) { return was.point == state.point; });
        if (earlier == before.m_states.end())
            continue;
        Change change{state.point, {}, earlier->master, state.master};
        const std::size_t count = std::min(earlier->parameters.size(), state.parameters.size());
        for (std::size_t i = 0; i < count; ++i) {
            // between returns null when the two states match, so only parameters that differ are
            // kept, each with its index.
            if (std::unique_ptr<Prm::StateChange> changed =
                    Prm::StateChange::between(earlier->parameters[i], state.parameters[i]))
                change.parameters.emplace_back(int(i), std::move(changed));
        }
        // A point with nothing changed is not stored, so restore never touches it.
        if (!change.parameters.empty() || change.masterBefore != change.masterAfter)
            m_changes.push_back(std::move(change));
    }
}

void PointChanges::restore(VUVI_ProjectManager& project, bool after) const
{
    for (const Change& change : m_changes) {
        const boost::shared_ptr<ControlPoint> point = findPoint(project, change.point);
        if (!point)
            continue;
        const QVector<Prm::ParameterWithoutType*>& parameters = point->parameters();
        for (const auto& [index, parameterChange] : change.parameters) {
            // Indices beyond the point's current parameter list are skipped.
            if (index < parameters.size())
                parameterChange->restore(*parameters[index], after);
        }
        // after picks the redo side, and false picks the undo side.
        const boost::optional<PointDescriptor>& master = after ? change.masterAfter : change.masterBefore;
        const boost::shared_ptr<ControlPoint> found = master ? findPoint(project, *master) : nullptr;
        if (found != point->masterPoint())
            point->setMasterPoint(found);
    }
}

// ---- PointEditCommand ------------------------------------------------------------------

PointEditCommand::PointEditCommand(const boost::weak_ptr<VUVI_ProjectManager>& project, QList<PointDescriptor> points,
                                   boost::function<void()> edit, QString name)
    : m_project(project), m_points(std::move(points)), m_edit(std::move(edit)), m_name(std::move(name))
{
}

PointEditCommand::~PointEditCommand() = default;

void PointEditCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project)
        return;
    // A redo replays the recorded diff instead of calling the edit again.
    if (m_hasRun) {
        m_changes.restore(*project, true);
        return;
    }
    const PointStates before(*project, m_points);
    try {
        if (m_edit)
            m_edit();
        // The after snapshot uses the same descriptor list as before, so the changes cover only
        // the listed points.
        m_changes = PointChanges(before, PointStates(*project, m_points));
    } catch (...) {
        before.restore(*project); // an edit that is not in the history did not happen
        throw;
    }
    // The edit may hold the points: it must not keep them alive in the history.
    m_edit = {};
    m_points.clear(); // the changes name their points
    // Until this is set, undoIt does nothing, so an undo before the first run leaves the points
    // untouched.
    m_hasRun = true;
}

void PointEditCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    // Undo does nothing before the first run or once the project is gone.
    if (project && m_hasRun)
        m_changes.restore(*project, false);
}

} // namespace Rirediro
