/*
 * Implements the selection manager, which owns the tree of layers and groups under `m_layerRoot`,
 * and the tool manager. Lookups and listings walk the tree with walkFrontToRear. Nodes are created
 * with ids from newLayerID and appended to the root. A cache maps each (layer id, time, view id)
 * to a rendered image until it is flushed. The tool manager keeps a creator list shared by every
 * instance. requestTool() runs a creator and keeps the tool in `m_tools` through a QPointer. The
 * current tool is the newest one that has not been deleted.
 */
#include "Rirediro/Layers/LayerGroup.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/ProjectProperties.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"
#include "Rirediro/Project/VUVI_ToolManager.h"
#include "Rirediro/ToolManager/Tool.h"

#include <Bsc/Logger.h>

#include <QCoreApplication>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <functional>
#include <vector>

namespace {

using Rirediro::LayerBase;
using Rirediro::LayerGroup;

// Visits the nodes below `group` front to rear, each group before its children.
void walkFrontToRear(const LayerGroup& group, const std::function<void(const boost::shared_ptr<LayerBase>&)>& visit)
{
    const Rirediro::ChildList& children = group.children();
    // Children are walked from the end of the list, so the last child is visited first. Groups are
    // walked depth-first, each before its own children.
    for (auto it = children.crbegin(); it != children.crend(); ++it) {
        visit(*it);
        if (const auto* inner = dynamic_cast<const LayerGroup*>(it->get()))
            walkFrontToRear(*inner, visit);
    }
}

} // namespace

VUVI_SelectionManager::VUVI_SelectionManager(VUVI_ProjectManager& project)
    : m_project(project), m_layerRoot(boost::make_shared<Rirediro::LayerRoot>(boost::weak_ptr<VUVI_ProjectManager>()))
{
}

VUVI_SelectionManager::~VUVI_SelectionManager() = default;

boost::shared_ptr<VUVI_Layer> VUVI_SelectionManager::findLayer(unsigned int id, bool selectedOnly) const
{
    const auto found = boost::dynamic_pointer_cast<VUVI_Layer>(m_layerRoot->node(id));
    // Returns null when the node is missing or is not a VUVI_Layer, for example a group. With
    // selectedOnly set, it also returns null when the layer's state is not Selected.
    return found && (!selectedOnly || found->state() == LayerBase::Selected) ? found : boost::shared_ptr<VUVI_Layer>();
}

boost::shared_ptr<LayerBase> VUVI_SelectionManager::layerFromID(const QString& id) const
{
    // Only the text LayerBase::id() gives names a node (no sign, spaces or leading zeros).
    bool number = false;
    const unsigned int value = id.toUInt(&number);
    // For example, "007" parses to 7, but QString::number(7) is "7", so "007" gives null. "+7" is
    // rejected the same way.
    return number && QString::number(value) == id ? m_layerRoot->node(value) : boost::shared_ptr<LayerBase>();
}

QVector<boost::shared_ptr<LayerBase>> VUVI_SelectionManager::findLayers(const QString& name, bool wholeTree) const
{
    QVector<boost::shared_ptr<LayerBase>> found;
    for (const boost::shared_ptr<LayerBase>& node : allLayersAndGroups()) {
        // Without wholeTree, only nodes directly under the root are matched. Matches come back in
        // front-to-rear order.
        if (node->name() == name && (wholeTree || node->parentGroup() == m_layerRoot))
            found.append(node);
    }
    return found;
}

QVector<boost::shared_ptr<VUVI_Layer>> VUVI_SelectionManager::layersFrontToRear() const
{
    QVector<boost::shared_ptr<VUVI_Layer>> layers;
    walkFrontToRear(*m_layerRoot, [&](const boost::shared_ptr<LayerBase>& node) {
        if (auto layer = boost::dynamic_pointer_cast<VUVI_Layer>(node))
            layers.append(layer);
    });
    return layers;
}

QVector<boost::shared_ptr<LayerBase>> VUVI_SelectionManager::allLayersAndGroups() const
{
    QVector<boost::shared_ptr<LayerBase>> nodes;
    walkFrontToRear(*m_layerRoot, [&](const boost::shared_ptr<LayerBase>& node) { nodes.append(node); });
    return nodes;
}

QString VUVI_SelectionManager::createLayerGroup()
{
    const auto group = boost::make_shared<LayerGroup>(
        newLayerID(), QCoreApplication::translate("VUVI_SelectionManager", "Group"), m_project.weak_from_this());
    // Placing the group at children().size() appends it to the list, so walkFrontToRear visits it
    // first.
    m_layerRoot->placeChild(group, m_layerRoot->children().size());
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_SelectionManager::createLayerGroup ") + group->id(),
                            Bsc::Logger::Debug);
    return group->id();
}

void VUVI_SelectionManager::updateLayerFrameToCurrentFrame()
{
    const Prm::Context& frame = m_project.frameManager().currentFrame();
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_SelectionManager::updateLayerFrameToCurrentFrame %1 %2")
                                .arg(frame.time.toDouble())
                                .arg(frame.view.id()),
                            Bsc::Logger::Debug);
}

void VUVI_SelectionManager::vUnSelectAllLayers()
{
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_SelectionManager::vUnSelectAllLayers"), Bsc::Logger::Debug);
    // Groups are set Unselected as well as layers.
    walkFrontToRear(*m_layerRoot, [](const boost::shared_ptr<LayerBase>& node) { node->setState(LayerBase::Unselected); });
}

void VUVI_SelectionManager::cacheLayerImage(unsigned int layerId, const Prm::Context& context, const LayerImage& image)
{
    // The time is part of the key as a double, so a lookup hits only with exactly the same time
    // and view. A second image under the same key replaces the first.
    m_layerImages[std::make_tuple(layerId, context.time.toDouble(), context.view.id())] = image;
}

VUVI_SelectionManager::LayerImage VUVI_SelectionManager::cachedLayerImage(unsigned int layerId,
                                                                          const Prm::Context& context) const
{
    const auto found = m_layerImages.find(std::make_tuple(layerId, context.time.toDouble(), context.view.id()));
    // A missing key gives a default-constructed LayerImage.
    return found == m_layerImages.end() ? LayerImage() : found->second;
}

void VUVI_SelectionManager::flushImageCaches()
{
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_SelectionManager::flushImageCaches %1").arg(m_layerImages.size()),
                            Bsc::Logger::Debug);
    m_layerImages.clear();
}

boost::shared_ptr<VUVI_Layer> VUVI_SelectionManager::createLayer(const QString& name, TQ::ClipID clip,
                                                                 const std::vector<Prm::View>& views,
                                                                 const Prm::Context& context)
{
    const auto layer = boost::make_shared<VUVI_Layer>(newLayerID(), name, clip, views, m_project.weak_from_this());
    const unsigned int length = m_project.projectProperties().length();
    const double time = context.time.toDouble();
    // The in point is the current time truncated and clamped to the last frame. With length 10,
    // time 3.6 gives 3, time 12.7 gives 9, and a time of 0 or less gives 0.
    const unsigned int first = time > 0 ? unsigned(std::min(time, double(length - 1))) : 0u;
    for (const Prm::View& view : views) {
        layer->inPointParameter().setValue(first, view);
        // The out point is the last frame in every view the layer is given.
        layer->outPointParameter().setValue(length - 1, view);
    }
    // The layer is appended to the root, so it is visited first from front to rear.
    m_layerRoot->placeChild(layer, m_layerRoot->children().size());
    return layer;
}

unsigned int VUVI_SelectionManager::newLayerID()
{
    // Ids rise by one from the highest id issued or reserved.
    return ++m_lastID;
}

void VUVI_SelectionManager::reserveLayerID(unsigned int id)
{
    // Taking the maximum means reserving an id below `m_lastID` never lowers it, so a later
    // newLayerID() cannot reuse an id.
    m_lastID = std::max(m_lastID, id);
}

// ---- VUVI_ToolManager ---------------------------------------------------------------

namespace {
std::vector<VUVI_ToolManager::ToolCreator>& toolCreators()
{
    // A function-local static is built on first call. Creators added from other static
    // initializers therefore find it ready. Every VUVI_ToolManager reads the same list.
    static std::vector<VUVI_ToolManager::ToolCreator> creators;
    return creators;
}
} // namespace

VUVI_ToolManager::VUVI_ToolManager(VUVI_SelectionManager* selectionManager)
    : m_selectionManager(selectionManager)
{
}

VUVI_ToolManager::~VUVI_ToolManager()
{
    // A tool already deleted elsewhere has a null QPointer, and deleting null does nothing.
    for (const QPointer<Rirediro::Tool>& tool : qAsConst(m_tools))
        delete tool.data();
}

void VUVI_ToolManager::addNewToolCreator(const ToolCreator& creator)
{
    toolCreators().push_back(creator);
}

int VUVI_ToolManager::toolCreatorCount()
{
    return int(toolCreators().size());
}

bool VUVI_ToolManager::requestTool(int index)
{
    const std::vector<ToolCreator>& creators = toolCreators();
    const int count = int(creators.size());
    // A negative index picks the most recently registered creator. With no creators, count - 1 is
    // -1 and the request fails.
    if (index < 0)
        index = count - 1;
    if (index < 0 || index >= count)
        return false;
    // A copy: the creator may register further creators while it runs.
    const ToolCreator creator = creators[std::size_t(index)];
    const QPointer<Rirediro::CustomTool> tool = creator(this, m_selectionManager);
    // A creator that returns no tool leaves `m_tools` unchanged.
    if (!tool)
        return false;
    m_tools.append(QPointer<Rirediro::Tool>(tool.data()));
    return true;
}

Rirediro::Tool* VUVI_ToolManager::currentTool() const
{
    // Tools deleted elsewhere read as null and are passed over. After the newest is deleted, the
    // one requested before it becomes current again.
    for (auto it = m_tools.crbegin(); it != m_tools.crend(); ++it)
        if (*it)
            return it->data();
    return nullptr;
}

void VUVI_ToolManager::destroyCurrentTool()
{
    // Deleting the tool nulls its QPointer in `m_tools`, so currentTool() then returns the
    // previous live tool. With none, this deletes null.
    delete currentTool();
}

void VUVI_ToolManager::setCurrentLayer(const boost::shared_ptr<VUVI_Layer>& layer, const Prm::Context& context)
{
    const QString name = layer ? layer->id() : QStringLiteral("none");
    m_journal.append(QStringLiteral("setCurrentLayer %1 at %2 in view %3")
                         .arg(name)
                         .arg(context.time.toDouble())
                         .arg(context.view.id()));
    // The journal always writes the time as a number, but the log writes "invalid" when the time
    // is not valid.
    const QString time = context.time.isValid() ? QString::number(context.time.toDouble()) : QStringLiteral("invalid");
    Bsc::Logger::writeToLog(QStringLiteral("call VUVI_ToolManager::setCurrentLayer %1 at %2 in view %3 mode %4")
                                .arg(name, time)
                                .arg(context.view.id())
                                .arg(context.mode),
                            Bsc::Logger::Debug);
    // `m_currentLayer` is read with lock(), so it does not keep the layer alive.
    m_currentLayer = layer;
}

unsigned int VUVI_ToolManager::uiGetCurrentLayerID() const
{
    const boost::shared_ptr<VUVI_Layer> layer = m_currentLayer.lock();
    // Returns 0 when there is no current layer or it has been freed.
    return layer ? layer->id().toUInt() : 0;
}

void VUVI_ToolManager::vSetSelectionToolState(int state)
{
    // The state is written to the journal before it is stored.
    m_journal.append(QStringLiteral("vSetSelectionToolState %1").arg(state));
    m_selectionToolState = state;
}
