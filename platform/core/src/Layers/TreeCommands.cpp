/*
 * Runs layer-tree edits as undoable commands, either into a macro being built or through the
 * project's command manager. Each command holds a weak pointer to the project and layer ids, not
 * layers, and looks the layers up by id on every `doIt` and `undoIt`. If the project is gone,
 * every step does nothing. `RemoveLayerCommand` records the layer and the point links its contours
 * lead before removing it, so that undo can rebuild them. `SetLayerParentCommand` remembers the
 * old group and depth when it runs, so that undo can put the layer back there.
 */
#include "TreeCommands.h"

#include "Rirediro/Commands/CommandManager.h"
#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/LayerGroup.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"

#include <Bsc/Command.h>

#include <QCoreApplication>

namespace Rirediro {

namespace {

// The group of that id; the root for 0 or for a group that is gone.
boost::shared_ptr<LayerGroup> groupOrRoot(VUVI_SelectionManager& selection, unsigned int id)
{
    // Id 0 means the root. An id whose layer exists but is not a group fails the cast and also
    // falls back to the root.
    if (id != 0) {
        if (auto group = boost::dynamic_pointer_cast<LayerGroup>(selection.layerFromID(QString::number(id))))
            return group;
    }
    return selection.layerRoot();
}

} // namespace

void runTreeCommand(const boost::weak_ptr<VUVI_ProjectManager>& project, std::unique_ptr<Command> command,
                    Bsc::CompositeCommand* macro)
{
    const boost::shared_ptr<VUVI_ProjectManager> owner = project.lock();
    if (!owner)
        return;
    // With a macro, the command runs at once and the macro takes ownership, so undoing the macro
    // undoes it. Without one, the command manager executes and logs it at the current frame.
    if (macro) {
        command->doIt();
        macro->push_back(std::move(command));
    } else {
        owner->commandManager()->executeAndLog(boost::shared_ptr<Command>(std::move(command)), owner->currentFrame(),
                                               true, true);
    }
}

// ---- RemoveLayerCommand -------------------------------------------------------------

RemoveLayerCommand::RemoveLayerCommand(const VUVI_Layer& layer)
    : m_project(layer.projectManager()), m_id(layer.layerID())
{
}

void RemoveLayerCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project)
        return;
    const boost::shared_ptr<VUVI_Layer> layer = project->selectionManager()->findLayer(m_id, false);
    // `m_done` makes undo a no-op when the layer was already gone at `doIt` time, since then
    // nothing was recorded.
    m_done = layer != nullptr;
    if (!layer)
        return;
    // The record and the broken links are taken before `removeChild`, while the layer and its
    // contours still exist. `m_links` is cleared so that a redo does not add to the links of an
    // earlier run.
    m_removed = recordOf(*layer);
    m_links.clear();
    for (const boost::shared_ptr<Contour>& contour : layer->contours()) {
        const std::vector<PointLink> led = breakLinksLedBy(*contour, *project);
        m_links.insert(m_links.end(), led.begin(), led.end());
    }
    layer->parentGroup()->removeChild(*layer);
}

void RemoveLayerCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project || !m_done)
        return;
    // The layer is restored before its constraints and links, which refer to it.
    restore(m_removed, *project->selectionManager(), m_project);
    restoreConstraints(m_removed, *project);
    restoreLinks(m_links, *project);
}

QString RemoveLayerCommand::name() const
{
    return QCoreApplication::translate("Rirediro::CommandManager", "Delete layer");
}

// ---- SetLayerParentCommand ----------------------------------------------------------

SetLayerParentCommand::SetLayerParentCommand(const VUVI_Layer& layer, const LayerGroup* group, unsigned int position)
    : m_project(layer.projectManager()), m_id(layer.layerID()), m_groupID(group ? group->layerID() : 0),
      m_position(position)
{
}

void SetLayerParentCommand::doIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project)
        return;
    VUVI_SelectionManager& selection = *project->selectionManager();
    const boost::shared_ptr<VUVI_Layer> layer = selection.findLayer(m_id, false);
    if (!layer)
        return;
    const boost::shared_ptr<LayerGroup> oldGroup = layer->parentGroup();
    // A layer with no parent is recorded as group 0, which `groupOrRoot` turns into the root on
    // undo.
    m_oldGroupID = oldGroup ? oldGroup->layerID() : 0;
    m_oldIndex = layer->depthPosition();
    // Clamps an unsigned position that will not fit in an int; for example, 3000000000 becomes
    // INT_MAX.
    const int position = m_position > unsigned(INT_MAX) ? INT_MAX : int(m_position);
    groupOrRoot(selection, m_groupID)->placeChild(layer, position);
}

void SetLayerParentCommand::undoIt()
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    if (!project)
        return;
    VUVI_SelectionManager& selection = *project->selectionManager();
    if (const boost::shared_ptr<VUVI_Layer> layer = selection.findLayer(m_id, false))
        groupOrRoot(selection, m_oldGroupID)->insertChild(layer, m_oldIndex);
}

QString SetLayerParentCommand::name() const
{
    return QCoreApplication::translate("Rirediro::CommandManager", "Move layer");
}

} // namespace Rirediro
