#pragma once

#include "Rirediro/Layers/ChildList.h"
#include "Rirediro/Layers/LayerBase.h"

#include <QHash>
#include <QVector>

namespace Rirediro {

class LayerRoot;

// A group of layers and further groups. Its children are kept rear to
// front: a child's depth position is its index in children().
class LayerGroup : public LayerBase
{
public:
    LayerGroup(unsigned int id, const QString& name, boost::weak_ptr<VUVI_ProjectManager> project);
    ~LayerGroup() override;

    const ChildList& children() const { return m_children; }
    // The nodes of the group's subtree named `name` exactly, each before its
    // own children, in the group's order.
    QVector<boost::shared_ptr<LayerBase>> findChildren(const QString& name) const;

    // A strong reference to the group from its weak self-reference; throws
    // boost::bad_weak_ptr once nobody holds the group.
    boost::shared_ptr<LayerGroup> selfReference() { return boost::static_pointer_cast<LayerGroup>(shared_from_this()); }

    // ---- edits of the tree (no undo; the core's commands build on them) ----
    // Puts `child` before the child now at `position`, or last when there is
    // none (a position past the end); a negative position counts as 0. The
    // child leaves its previous group first; placed before itself, it stays.
    void placeChild(const boost::shared_ptr<LayerBase>& child, int position);
    // Puts `child` at exactly `index` (clamped to the children), leaving its
    // previous group first.
    void insertChild(const boost::shared_ptr<LayerBase>& child, int index);
    // Takes `child` out of the group; false when it is not a child.
    bool removeChild(const LayerBase& child);
    int indexOf(const LayerBase& child) const;

protected:
    // The root of the tree the group is in (the root itself); null outside a tree.
    virtual LayerRoot* root();

private:
    // Takes `child` out of the group it is in.
    static void detach(const boost::shared_ptr<LayerBase>& child);
    // Makes the group the parent of `child`, just put among its children.
    void adopt(const boost::shared_ptr<LayerBase>& child);

    ChildList m_children;
};

// The root of a project's layer tree: the group of the top-level nodes.
// It keeps an index of the nodes below it by id, which every edit of the
// tree keeps right, so that finding a node costs the same in a tree of any
// size.
class LayerRoot : public LayerGroup
{
public:
    explicit LayerRoot(boost::weak_ptr<VUVI_ProjectManager> project);
    ~LayerRoot() override;

    // The node of the tree with the id; null when there is none.
    boost::shared_ptr<LayerBase> node(unsigned int id) const;

protected:
    LayerRoot* root() override { return this; }

private:
    friend class LayerGroup;
    // Enters `node` and the nodes below it into the index, or takes them out.
    void index(LayerBase& node);
    void unindex(const LayerBase& node);

    QHash<unsigned int, LayerBase*> m_nodes;
};

} // namespace Rirediro
