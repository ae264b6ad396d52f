/*
 * Keeps the layer tree and the per-layer state that shapes are drawn against. LayerBase carries
 * the id, name, hidden and locked flags and the parent link. LayerGroup orders its children and,
 * through adopt and removeChild, keeps every parent link and the id index of the LayerRoot in step
 * with the tree. VUVI_Layer adds clip and frame-range parameters, a map of tracking matrices keyed
 * by view and frame, and a chain of links to other layers whose tracking it follows. The Surface
 * maps four corner parameters through the layer's tracking matrix.
 */
#include "Rirediro/Layers/Contour.h"
#include "Rirediro/Layers/LayerGroup.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "LayerRecord.h"
#include "TreeCommands.h"

#include "Rirediro/Clips/VUVI_BaseClip.h"
#include "Rirediro/Clips/VUVI_Clip.h"
#include "Rirediro/Commands/CommandManager.h"
#include "Rirediro/Project/ProjectProperties.h"
#include "Rirediro/Project/VUVI_FrameManager.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"
#include "Rirediro/Project/VUVI_SelectionManager.h"

#include <Bsc/Command.h>
#include <TQ/BaseClipInfo.h>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <unordered_set>

namespace Rirediro {

// ---- LayerBase ----------------------------------------------------------------------

LayerBase::LayerBase(unsigned int id, const QString& name, boost::weak_ptr<VUVI_ProjectManager> project)
    : m_id(id), m_name(name), m_project(std::move(project))
{
}

LayerBase::~LayerBase() = default;

bool LayerBase::isHidden(bool inherited) const
{
    // A flag set on the layer itself always wins; only when it is clear, and inherited is asked
    // for, are the groups above consulted, so a layer inside a hidden group reports hidden.
    if (m_hidden || !inherited)
        return m_hidden;
    const boost::shared_ptr<LayerGroup> parent = parentGroup();
    return parent && parent->isHidden(true);
}

bool LayerBase::isLocked(bool inherited) const
{
    if (m_locked || !inherited)
        return m_locked;
    const boost::shared_ptr<LayerGroup> parent = parentGroup();
    return parent && parent->isLocked(true);
}

int LayerBase::depthPosition() const
{
    const boost::shared_ptr<LayerGroup> parent = parentGroup();
    // A node without a parent reports -1.
    return parent ? parent->indexOf(*this) : -1;
}

Prm::ParameterSet::Finder LayerBase::finder() const
{
    const boost::shared_ptr<VUVI_ProjectManager> project = m_project.lock();
    // A finder that resolves again by id is handed out only while the id still leads back to this
    // node; otherwise the base finder is used.
    if (!project || project->selectionManager()->layerFromID(id()).get() != this)
        return ParameterSet::finder();
    const boost::weak_ptr<VUVI_ProjectManager> owner = m_project;
    const QString nodeID = id();
    return [owner, nodeID]() -> boost::shared_ptr<Prm::ParameterSet> {
        const boost::shared_ptr<VUVI_ProjectManager> project = owner.lock();
        return project ? project->selectionManager()->layerFromID(nodeID) : nullptr;
    };
}

// ---- LayerGroup ---------------------------------------------------------------------

LayerGroup::LayerGroup(unsigned int id, const QString& name, boost::weak_ptr<VUVI_ProjectManager> project)
    : LayerBase(id, name, std::move(project))
{
    setScriptName(QStringLiteral("group"));
}

LayerGroup::~LayerGroup()
{
    // Children lose their parent link, so none of them points at a group that is being destroyed.
    for (const boost::shared_ptr<LayerBase>& child : m_children)
        child->m_parent.reset();
}

QVector<boost::shared_ptr<LayerBase>> LayerGroup::findChildren(const QString& name) const
{
    QVector<boost::shared_ptr<LayerBase>> found;
    // Depth first: a matching child is listed before any matches among its own children, and
    // nested groups are searched at every level.
    for (const boost::shared_ptr<LayerBase>& child : m_children) {
        if (child->name() == name)
            found.append(child);
        if (const auto* group = dynamic_cast<const LayerGroup*>(child.get()))
            found += group->findChildren(name);
    }
    return found;
}

int LayerGroup::indexOf(const LayerBase& child) const
{
    return m_children.indexOf(child);
}

LayerRoot* LayerGroup::root()
{
    const boost::shared_ptr<LayerGroup> parent = parentGroup();
    // Recurses up through the parents; a group with no parent gets null here.
    return parent ? parent->root() : nullptr;
}

void LayerGroup::detach(const boost::shared_ptr<LayerBase>& child)
{
    if (const boost::shared_ptr<LayerGroup> parent = child->parentGroup())
        parent->removeChild(*child);
}

void LayerGroup::adopt(const boost::shared_ptr<LayerBase>& child)
{
    // The parent is set before indexing, because root() walks up through the parent links; the
    // whole subtree is then indexed by id.
    child->m_parent = selfReference();
    if (LayerRoot* const tree = root())
        tree->index(*child);
}

bool LayerGroup::removeChild(const LayerBase& child)
{
    const int index = indexOf(child);
    if (index < 0)
        return false;
    // The child is unindexed while it is still attached; once the parent is reset, root() could no
    // longer reach the tree.
    if (LayerRoot* const tree = root())
        tree->unindex(child);
    m_children.at(index)->m_parent.reset();
    m_children.takeAt(index);
    return true;
}

void LayerGroup::placeChild(const boost::shared_ptr<LayerBase>& child, int position)
{
    const int anchorIndex = std::max(position, 0);
    // The child is placed just before the node that is at position now. Its index is read again
    // after detach, because removing the child can shift it. For example, with [A, B, C], moving A
    // to 2 anchors on C, detach leaves [B, C], and the result is [B, A, C]; a position past the
    // end appends.
    const boost::shared_ptr<LayerBase> anchor = anchorIndex < m_children.size() ? m_children.at(anchorIndex) : nullptr;
    if (anchor == child)
        return;
    detach(child);
    m_children.insert(anchor ? indexOf(*anchor) : m_children.size(), child);
    adopt(child);
}

void LayerGroup::insertChild(const boost::shared_ptr<LayerBase>& child, int index)
{
    detach(child);
    // The index is clamped against the list after the child has been removed from it.
    m_children.insert(std::clamp(index, 0, m_children.size()), child);
    adopt(child);
}

LayerRoot::LayerRoot(boost::weak_ptr<VUVI_ProjectManager> project) : LayerGroup(0, QStringLiteral("layers"), std::move(project))
{
    setScriptName(QStringLiteral("layers"));
}

boost::shared_ptr<LayerBase> LayerRoot::node(unsigned int id) const
{
    // The map holds raw pointers; the shared pointer is recovered from the node itself.
    LayerBase* const found = m_nodes.value(id);
    return found ? found->shared_from_this() : nullptr;
}

void LayerRoot::index(LayerBase& node)
{
    // The node and all its descendants are indexed; an id already in the map is overwritten.
    m_nodes.insert(node.layerID(), &node);
    if (const auto* group = dynamic_cast<const LayerGroup*>(&node))
        for (const boost::shared_ptr<LayerBase>& child : group->children())
            index(*child);
}

void LayerRoot::unindex(const LayerBase& node)
{
    const auto found = m_nodes.find(node.layerID());
    // The entry is removed only if it still names this node, so another node that has since taken
    // the id keeps its entry.
    if (found != m_nodes.end() && found.value() == &node)
        m_nodes.erase(found);
    if (const auto* group = dynamic_cast<const LayerGroup*>(&node))
        for (const boost::shared_ptr<LayerBase>& child : group->children())
            unindex(*child);
}

LayerRoot::~LayerRoot() = default;

} // namespace Rirediro

// ---- VUVI_Layer -----------------------------------------------------------------------

VUVI_Layer::VUVI_Layer(unsigned int id, const QString& name, TQ::ClipID clip, const std::vector<Prm::View>& views,
                       boost::weak_ptr<VUVI_ProjectManager> project)
    : Rirediro::LayerBase(id, name, std::move(project)), m_clip(clip), m_views(views), m_surface(*this)
{
    setScriptName(QStringLiteral("layer"));
    m_inPoint.setScriptName(QStringLiteral("inPoint"));
    m_outPoint.setScriptName(QStringLiteral("outPoint"));
    m_linkToTrack.setScriptName(QStringLiteral("linkToTrack"));
    m_linkedLayer.setScriptName(QStringLiteral("linkedLayerID"));
    // By default a layer links to its own id, which followedLayer treats as following nothing.
    m_linkedLayer.vSetDefault(int(id));
    for (Prm::ParameterWithoutType* parameter :
         std::initializer_list<Prm::ParameterWithoutType*>{&m_inPoint, &m_outPoint, &m_linkToTrack, &m_linkedLayer,
                                                           &m_insert.insertClipID()})
        addParameter(parameter);
    m_inPoint.setKeyframed(false);
    m_outPoint.setKeyframed(false);
    m_linkToTrack.setKeyframed(false);
    m_linkedLayer.setKeyframed(false);
    // An insert clip may be named: the project's clip of that name.
    m_insert.insertClipID().setClipNames([project = projectManager()](const QString& name) -> TQ::ClipID {
        const boost::shared_ptr<VUVI_ProjectManager> owner = project.lock();
        if (!owner)
            return 0;
        for (const VUVI_Clip* clip : owner->frameManager().clips()) {
            if (clip->name() == name)
                return clip->clipID();
        }
        return 0;
    });
    // The surface starts as the frame of the layer's clip.
    for (Prm::Parameter<double>* corner : m_surface.parameters())
        addParameter(corner);
    // Without a project, or when the clip is not found, the surface corners keep their previous
    // defaults.
    if (const boost::shared_ptr<VUVI_ProjectManager> owner = projectManager().lock()) {
        if (const VUVI_Clip* drawnOn = owner->frameManager().findClip(clip))
            m_surface.setFrameSize(drawnOn->baseClip().baseInfo().frameWidth(),
                                   drawnOn->baseClip().baseInfo().frameHeight());
    }
    // A new layer renders from, and draws its mattes over, its own clip.
    m_matteClip.setScriptName(QStringLiteral("matteClipID"));
    // Each of these inputs defaults to the layer's own clip.
    for (TQ::ClipIDParameter* input : {&m_matteClip, &m_insert.inputClipID(), &m_stabilise.inputClipID(),
                                       &m_remove.inputClipID()})
        input->vSetDefault(clip);
}

VUVI_Layer::~VUVI_Layer() = default;

namespace {

unsigned int clampedToProject(unsigned int frame, const boost::weak_ptr<VUVI_ProjectManager>& project)
{
    const boost::shared_ptr<VUVI_ProjectManager> owner = project.lock();
    // The frame is capped at the project's last frame; without a project it is returned as it is.
    return owner ? std::min(frame, owner->projectProperties().length() - 1) : frame;
}

} // namespace

bool VUVI_Layer::isActiveInFrame(const Prm::Context& context) const
{
    const double time = context.time.toDouble();
    // Both ends are inclusive and compared after clamping, so with in 10 and out 20, time 20 is
    // active; a time that is NaN or infinite is never active.
    return std::isfinite(time) && time >= double(inPoint(context.view, true))
           && time <= double(outPoint(context.view, true));
}

bool VUVI_Layer::bUsesModule(_TQ_MODULE module, bool) const
{
    return std::find(m_modules.begin(), m_modules.end(), module) != m_modules.end();
}

void VUVI_Layer::setUsesModule(_TQ_MODULE module, bool used)
{
    // Every copy of the module is removed first, so a module is listed at most once after each
    // call, and used = false clears it.
    m_modules.erase(std::remove(m_modules.begin(), m_modules.end(), module), m_modules.end());
    if (used)
        m_modules.push_back(module);
}

unsigned int VUVI_Layer::inPoint(const Prm::View& view, bool clamped) const
{
    const unsigned int frame = m_inPoint.value(view);
    return clamped ? clampedToProject(frame, projectManager()) : frame;
}

unsigned int VUVI_Layer::outPoint(const Prm::View& view, bool clamped) const
{
    const unsigned int frame = m_outPoint.value(view);
    return clamped ? clampedToProject(frame, projectManager()) : frame;
}

namespace {

std::pair<int, int> trackKeyOf(const Prm::Context& context)
{
    // The time is rounded to the nearest frame, so 12.5 and 13.2 both key frame 13.
    return {context.view.id(), int(std::lround(context.time.toDouble()))};
}

} // namespace

std::optional<Gan_Matrix33> normalisedTrack(const Gan_Matrix33& track)
{
    // The scale is fixed so that zz becomes 1; a zz that is zero or not finite is rejected. For
    // example, zz = 2 halves every entry.
    const double w = track.zz;
    if (!std::isfinite(w) || w == 0.0)
        return std::nullopt;
    const Gan_Matrix33 m{track.xx / w, track.xy / w, track.xz / w, track.yx / w, track.yy / w,
                         track.yz / w, track.zx / w, track.zy / w, 1.0};
    // The cofactor expansion of the scaled matrix; a singular result is rejected, so every stored
    // track can be inverted.
    const double determinant = m.xx * (m.yy * m.zz - m.yz * m.zy) - m.xy * (m.yx * m.zz - m.yz * m.zx)
                               + m.xz * (m.yx * m.zy - m.yy * m.zx);
    if (!std::isfinite(determinant) || determinant == 0.0)
        return std::nullopt; // also where an entry is not finite
    return m;
}

Gan_Matrix33 VUVI_Layer::transformationMatrix(const Prm::Context& context) const
{
    const boost::shared_ptr<const VUVI_Layer> followed = followedLayer();
    // A followed layer's own track is used, never the track it follows in turn, because
    // followedLayer has already walked the chain to its end.
    return followed ? followed->ownTrack(context) : ownTrack(context);
}

Gan_Matrix33 VUVI_Layer::ownTrack(const Prm::Context& context) const
{
    const std::pair<int, int> key = trackKeyOf(context);
    // upper_bound finds the first key after this view and frame, so its predecessor is the latest
    // key at or before the frame. Tracks hold from that key forward without interpolation.
    auto after = m_track.upper_bound(key);
    if (after == m_track.begin())
        return gan_mat33_ident_s();
    const auto at = std::prev(after);
    // The predecessor can belong to an earlier view. For example, with keys only in view 0, a
    // lookup in view 1 lands on view 0's last key and gives identity; any frame before a view's
    // first key also gives identity.
    return at->first.first == key.first ? at->second : gan_mat33_ident_s();
}

unsigned int VUVI_Layer::linkedLayerID() const
{
    // The link is read in the default view only, whatever view is being drawn.
    const Prm::View view(Prm::View::defaultViewId());
    const int linked = m_linkedLayer.value(view);
    // Zero means no link: the link is switched off, or the id is not positive.
    return m_linkToTrack.value(view) && linked > 0 ? unsigned(linked) : 0u;
}

boost::shared_ptr<const VUVI_Layer> VUVI_Layer::followedLayer() const
{
    if (linkedLayerID() == 0)
        return nullptr;
    const boost::shared_ptr<VUVI_ProjectManager> project = projectManager().lock();
    if (!project)
        return nullptr;
    // The layers met so far: a link back to one of them is a loop, which
    // follows nothing. A link of a layer to itself ends the chain there.
    std::unordered_set<unsigned int> met{layerID()};
    boost::shared_ptr<const VUVI_Layer> followed;
    unsigned int current = layerID();
    // For example, A→B→C→C stops at C and returns it; A→B→A fails to insert A again and returns
    // null; a layer linked to itself never enters the loop and returns null.
    for (unsigned int next = linkedLayerID(); next != 0 && next != current; next = followed->linkedLayerID()) {
        if (!met.insert(next).second)
            return nullptr;
        // A layer id in the chain that cannot be found breaks the whole chain and returns null.
        followed = project->selectionManager()->findLayer(next, false);
        if (!followed)
            return nullptr;
        current = next;
    }
    return followed;
}

bool VUVI_Layer::setTrackKey(const Prm::Context& context, const Gan_Matrix33& track)
{
    const std::optional<Gan_Matrix33> normalised = normalisedTrack(track);
    // An invalid matrix leaves any existing key in place and returns false.
    if (normalised)
        m_track[trackKeyOf(context)] = *normalised;
    return bool(normalised);
}

void VUVI_Layer::setTrackKeys(const TrackKeys& keys)
{
    m_track.clear();
    // All keys are replaced and invalid matrices are dropped; the end hint suits keys given in
    // ascending order, but keys in any order still land in place.
    for (const auto& [at, track] : keys) {
        if (const std::optional<Gan_Matrix33> normalised = normalisedTrack(track))
            m_track.emplace_hint(m_track.end(), at, *normalised);
    }
}

bool VUVI_Layer::hasTrackKey(const Prm::Context& context) const
{
    // Only an exact key at this view and rounded frame counts, not a key carried forward from an
    // earlier frame.
    return m_track.count(trackKeyOf(context)) != 0;
}

unsigned int VUVI_Layer::topLevelCount() const
{
    const boost::shared_ptr<VUVI_ProjectManager> project = projectManager().lock();
    // The count covers only the root's direct children; nested layers are not counted.
    return project ? unsigned(project->selectionManager()->layerRoot()->children().size()) : 0u;
}

Bsc::detail::QPointerEx<TQ::IClip, QPointer> VUVI_Layer::trackingInputClip(bool useLinkedLayer) const
{
    const boost::shared_ptr<VUVI_ProjectManager> project = projectManager().lock();
    if (!project)
        return {};
    const boost::shared_ptr<const VUVI_Layer> followed = useLinkedLayer ? followedLayer() : nullptr;
    // The followed layer's clip is used only when useLinkedLayer is set and some layer is actually
    // followed.
    const TQ::ClipID clip = followed ? followed->clipID() : m_clip;
    return Bsc::detail::QPointerEx<TQ::IClip, QPointer>(project->frameManager().findClip(clip));
}

QList<boost::shared_ptr<const Rirediro::Contour>> VUVI_Layer::readOnlyContours() const
{
    QList<boost::shared_ptr<const Rirediro::Contour>> contours;
    // The same contour objects are returned, seen as const; nothing is copied.
    for (const boost::shared_ptr<Rirediro::Contour>& contour : m_contours)
        contours.append(contour);
    return contours;
}

void VUVI_Layer::removeLayer(Bsc::CompositeCommand* macro)
{
    Rirediro::runTreeCommand(projectManager(), std::make_unique<Rirediro::RemoveLayerCommand>(*this), macro);
}

void VUVI_Layer::setParent(const boost::shared_ptr<Rirediro::LayerGroup>& group, unsigned int position,
                           Bsc::CompositeCommand* macro)
{
    Rirediro::runTreeCommand(projectManager(),
                             std::make_unique<Rirediro::SetLayerParentCommand>(*this, group.get(), position), macro);
}

// ---- LC::Surface -----------------------------------------------------------------------

namespace {

// Names used for the corner parameters at indices 0 to 3.
const char* const cornerNames[4] = {"TopLeft", "TopRight", "BottomRight", "BottomLeft"};

bool isRight(SurfaceTypes::CornerT corner)
{
    return corner == SurfaceTypes::TopRight || corner == SurfaceTypes::BottomRight;
}

bool isBottom(SurfaceTypes::CornerT corner)
{
    return corner == SurfaceTypes::BottomRight || corner == SurfaceTypes::BottomLeft;
}

} // namespace

LC::Surface::Surface(const VUVI_Layer& layer) : m_layer(layer)
{
    for (int corner = 0; corner < 4; ++corner) {
        const QString name = QStringLiteral("surface") + QLatin1String(cornerNames[corner]);
        m_x[corner].setScriptName(name + QLatin1Char('X'));
        m_y[corner].setScriptName(name + QLatin1Char('Y'));
    }
}

std::array<Prm::Parameter<double>*, 8> LC::Surface::parameters()
{
    // Ordered as the x and then the y of corner 0, corner 1, and so on, which is the order in
    // which the layer registers them.
    return {&m_x[0], &m_y[0], &m_x[1], &m_y[1], &m_x[2], &m_y[2], &m_x[3], &m_y[3]};
}

void LC::Surface::setFrameSize(double width, double height)
{
    for (int corner = 0; corner < 4; ++corner) {
        // Only the defaults are set, so values already edited stay. For example, a 1920 by 1080
        // frame puts TopLeft at (0,0) and BottomRight at (1920,1080).
        m_x[corner].vSetDefault(isRight(SurfaceTypes::CornerT(corner)) ? width : 0.0);
        m_y[corner].vSetDefault(isBottom(SurfaceTypes::CornerT(corner)) ? height : 0.0);
    }
}

QPointF LC::Surface::cornerAtReference(const Prm::Context& context, SurfaceTypes::CornerT corner) const
{
    return QPointF(m_x[corner].value(context), m_y[corner].value(context));
}

QPointF LC::Surface::pointPosition(const Prm::Context& context, SurfaceTypes::CornerT corner) const
{
    const QPointF at = cornerAtReference(context, corner);
    const Gan_Matrix33 m = m_layer.transformationMatrix(context);
    // The same projective divide as Contour::tracked, using the matrix of the followed layer where
    // there is one.
    const double w = m.zx * at.x() + m.zy * at.y() + m.zz;
    return QPointF((m.xx * at.x() + m.xy * at.y() + m.xz) / w, (m.yx * at.x() + m.yy * at.y() + m.yz) / w);
}
