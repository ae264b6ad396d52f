/*
 * Exposes the core project's parameters and layer tree to scripts. It gives parameter handles
 * rooted at the core project's own set, makes new layers through an undoable command and new
 * groups through the selection manager, and turns layer-tree nodes into Layer and LayerGroup
 * handles. The layer and group calls reach the core through core(), so a Project without a core
 * project throws "Invalid object" there. The parameter calls instead hand their handle an empty
 * root. Each handle is given the project's pointer along with its node.
 */
#include "Project.h"

#include "ProjectInternals.h"
#include "Clip.h"
#include "Parameter.h"
#include "ParameterSet.h"
#include "PyHandle.h"

#include <Prm/Views.h>
#include <Rirediro/Clips/VUVI_Clip.h>
#include <Rirediro/Commands/CommandManager.h>
#include <Rirediro/Commands/LayerCommands.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <Rirediro/Project/VUVI_SelectionManager.h>
#include <Rirediro/Layers/LayerGroup.h>
#include <Rirediro/Layers/VUVI_Layer.h>

#include <boost/make_shared.hpp>

#include <algorithm>

namespace {

// The core project's root set, sharing the project's ownership; empty
// without a project.
boost::shared_ptr<Prm::ParameterSet> rootSet(const boost::shared_ptr<VUVI_ProjectManager>& project)
{
    // The aliasing constructor shares the project's ownership while pointing at the project itself
    // as its root set, so a handle on any parameter keeps the whole core project alive; an empty
    // project gives an empty pointer.
    return boost::shared_ptr<Prm::ParameterSet>(project, project.get());
}

} // namespace

Parameter Project::parameter(const QStringList& name_components)
{
    return Parameter(rootSet(m_project), name_components);
}

ParameterSet Project::parameter_set(const QStringList& name_components)
{
    return ParameterSet(rootSet(m_project), name_components);
}

// ---- layers and groups ---------------------------------------------------------------

template <typename Handle, typename Base>
QVector<Handle> Project::nonNullLBases(Handle (*convert)(const boost::shared_ptr<Rirediro::LayerBase>&,
                                                         const boost::weak_ptr<VUVI_ProjectManager>&),
                                       const QVector<boost::shared_ptr<Base>>& nodes) const
{
    // Made once, so every conversion gets the same weak reference rather than a temporary per
    // node.
    const boost::weak_ptr<VUVI_ProjectManager> project = m_project;
    QVector<Handle> handles;
    handles.reserve(nodes.size());
    for (const boost::shared_ptr<Base>& node : nodes)
        handles.append(convert(node, project));
    // Nodes that the conversion makes null are dropped after the loop, keeping the order of the
    // rest, so the result can be shorter than nodes.
    handles.erase(std::remove_if(handles.begin(), handles.end(), [](const Handle& handle) { return handle.isNull(); }),
                  handles.end());
    return handles;
}

Layer Project::add_layer(Clip* clip, const QString& name, unsigned int frame_number, unsigned int view)
{
    // Checked before core(), so a null clip throws even when the Project has no core project.
    if (!clip)
        detail::throwInvalidObject();
    VUVI_ProjectManager& project = core();
    const boost::shared_ptr<VUVI_Clip> coreClip = clip->internalClipIn(project);

    const std::vector<Prm::View> views = project.projectProperties().views()->viewList();
    // A view the project lacks falls back to the default view: with views 0 and 1, view 5 starts
    // the layer at the default view.
    const bool known = std::find(views.begin(), views.end(), Prm::View(int32_t(view))) != views.end();
    const Prm::View chosen = known ? Prm::View(int32_t(view)) : Prm::View(Prm::View::defaultViewId());
    const Prm::Context context(Prm::Time::fromDouble(double(frame_number)), chosen, 3);
    const auto command =
        boost::make_shared<Rirediro::NewLayerCommand>(project, false, coreClip->clipID(), context, name);
    // The layer gets every view of the project, not only the one it starts at.
    command->setViews(views);
    project.commandManager()->executeAndLog(command, project.currentFrame(), true, true);
    // The command reports the new layer's id, and the layer is looked up by it once the command
    // has run.
    return Layer(project.selectionManager()->findLayer(command->layerID(), false), m_project);
}

LayerGroup Project::add_group(const QString& name, QVector<Layer> layers)
{
    VUVI_ProjectManager& project = core();
    // Every layer must be alive, and the project's, before anything is made.
    Python::layersIn(layers, project);
    VUVI_SelectionManager& selection = *project.selectionManager();
    const QString id = selection.createLayerGroup();
    LayerGroup group = Python::layerGroupFromBase(selection.layerFromID(id), m_project);
    // Each layer goes to position 0, in front of the ones moved before it: layers A, B, C end up
    // C, B, A, front to rear.
    for (Layer& layer : layers)
        layer.set_parent(&group, 0);
    // The name is set last, once the layers are in the group.
    group.set_name(name);
    return group;
}

Layer Project::layer(unsigned int layer_index) const
{
    const QVector<boost::shared_ptr<VUVI_Layer>> layers = core().selectionManager()->layersFrontToRear();
    // An index past the end, including any index on a project without layers, gives a null Layer
    // rather than throwing.
    if (layer_index < unsigned(layers.size()))
        return Layer(layers[int(layer_index)], m_project);
    return Layer();
}

QVector<Layer> Project::get_layers() const
{
    return nonNullLBases<Layer>(&Python::layerFromBase, core().selectionManager()->layersFrontToRear());
}

QVector<Layer> Project::find_layers(const QString& name) const
{
    return nonNullLBases<Layer>(&Python::layerFromBase, core().selectionManager()->findLayers(name, true));
}

QVector<LayerGroup> Project::get_groups() const
{
    // allLayersAndGroups holds layers too; nodes that layerGroupFromBase turns into null handles
    // are left out by nonNullLBases.
    return nonNullLBases<LayerGroup>(&Python::layerGroupFromBase, core().selectionManager()->allLayersAndGroups());
}

QVector<LayerGroup> Project::find_groups(const QString& name) const
{
    // The same search as find_layers; only the matches that layerGroupFromBase turns into non-null
    // handles remain.
    return nonNullLBases<LayerGroup>(&Python::layerGroupFromBase, core().selectionManager()->findLayers(name, true));
}
