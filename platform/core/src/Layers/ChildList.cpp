/*
 * Keeps a layer's children in order in a treap whose slots count their subtrees, so inserting,
 * removing and finding by index each walk a single path down the tree. Every edit is a split at an
 * index followed by joins, and adoptChildren restores counts and parent links on the way back up.
 * Each child holds a pointer to its own slot: indexOf climbs from it to compute the child's
 * position, and it is cleared whenever the slot goes away. Iterators step between slots through
 * their up links, with a null slot standing for the end.
 */
#include "Rirediro/Layers/ChildList.h"

#include "Rirediro/Layers/LayerBase.h"

#include <utility>

namespace Rirediro {

// A node of the tree (a treap on the children's order): the children of
// its left subtree come before it, those of its right one after it.
struct ChildSlot
{
    boost::shared_ptr<LayerBase> child;
    ChildSlot* left = nullptr;
    ChildSlot* right = nullptr;
    ChildSlot* up = nullptr;
    int count = 1; // the children of the subtree
    // join keeps the higher rank on top, and random ranks keep the tree's depth logarithmic on
    // average whatever order children arrive in.
    std::uint32_t rank = 0; // a parent's rank is at least its children's
};

namespace {

int countOf(const ChildSlot* slot)
{
    return slot ? slot->count : 0;
}

// Sets the slot's count, and makes it its children's parent.
void adoptChildren(ChildSlot* slot)
{
    // This must run after any change to left or right, or indexOf and the iterators will read
    // stale counts and up links.
    slot->count = 1 + countOf(slot->left) + countOf(slot->right);
    if (slot->left)
        slot->left->up = slot;
    if (slot->right)
        slot->right->up = slot;
}

// Splits `tree` into its first `count` children (`front`) and the rest (`back`).
void split(ChildSlot* tree, int count, ChildSlot*& front, ChildSlot*& back)
{
    if (!tree) {
        front = back = nullptr;
        return;
    }
    // For example, splitting at 3 with 2 children on the left keeps this slot and its left side in
    // front, then splits the right subtree at 3 - 2 - 1 = 0.
    if (countOf(tree->left) < count) {
        // The right subtree is split in place: its front part becomes this slot's new right.
        split(tree->right, count - countOf(tree->left) - 1, tree->right, back);
        front = tree;
    } else {
        split(tree->left, count, front, tree->left);
        back = tree;
    }
    adoptChildren(tree);
}

// The children of `front`, then those of `back`.
ChildSlot* join(ChildSlot* front, ChildSlot* back)
{
    if (!front || !back)
        return front ? front : back;
    // The higher-ranked root stays on top, and a tie goes to front, so the rank rule on parents
    // holds after the join.
    if (front->rank >= back->rank) {
        front->right = join(front->right, back);
        adoptChildren(front);
        return front;
    }
    back->left = join(front, back->left);
    adoptChildren(back);
    return back;
}

template <typename Slot>
Slot* leftmost(Slot* slot)
{
    while (slot && slot->left)
        slot = slot->left;
    return slot;
}

template <typename Slot>
Slot* rightmost(Slot* slot)
{
    while (slot && slot->right)
        slot = slot->right;
    return slot;
}

} // namespace

// ---- const_iterator -------------------------------------------------------------

const boost::shared_ptr<LayerBase>& ChildList::const_iterator::operator*() const
{
    return m_slot->child;
}

ChildList::const_iterator& ChildList::const_iterator::operator++()
{
    const ChildSlot* slot = m_slot;
    if (slot->right) {
        m_slot = leftmost(slot->right);
        return *this;
    }
    // With no right subtree, the walk climbs while it comes from a right child. The first ancestor
    // reached from its left side is next, or null once past the last child.
    while (slot->up && slot->up->right == slot)
        slot = slot->up;
    m_slot = slot->up;
    return *this;
}

ChildList::const_iterator& ChildList::const_iterator::operator--()
{
    const ChildSlot* slot = m_slot;
    // Decrementing the end iterator lands on the last child.
    if (!slot) {
        m_slot = m_list->last();
        return *this;
    }
    if (slot->left) {
        m_slot = rightmost(slot->left);
        return *this;
    }
    while (slot->up && slot->up->left == slot)
        slot = slot->up;
    m_slot = slot->up;
    return *this;
}

// ---- ChildList ------------------------------------------------------------------

ChildList::~ChildList()
{
    destroy(m_root);
}

void ChildList::destroy(ChildSlot* slot)
{
    if (!slot)
        return;
    destroy(slot->left);
    destroy(slot->right);
    // Clearing each child's back pointer makes indexOf on a child of a destroyed list return -1
    // rather than follow a deleted slot.
    slot->child->m_slot = nullptr;
    delete slot;
}

int ChildList::size() const
{
    return countOf(m_root);
}

const ChildSlot* ChildList::first() const
{
    return leftmost(m_root);
}

const ChildSlot* ChildList::last() const
{
    return rightmost(m_root);
}

const boost::shared_ptr<LayerBase>& ChildList::at(int index) const
{
    // The descent never checks for a null slot, so index must lie in 0 to size() - 1.
    const ChildSlot* slot = m_root;
    for (;;) {
        const int before = countOf(slot->left);
        if (index == before)
            return slot->child;
        if (index < before) {
            slot = slot->left;
        } else {
            // Going right skips the left subtree and this slot. For example, index 5 with 3
            // children before it becomes index 1 in the right subtree.
            index -= before + 1;
            slot = slot->right;
        }
    }
}

int ChildList::indexOf(const LayerBase& child) const
{
    const ChildSlot* slot = child.m_slot;
    if (!slot)
        return -1;
    int index = countOf(slot->left);
    for (; slot->up; slot = slot->up) {
        if (slot->up->right == slot)
            index += countOf(slot->up->left) + 1;
    }
    // A chain that ends anywhere but this list's root belongs to another list, so the child is not
    // found here.
    return slot == m_root ? index : -1;
}

void ChildList::insert(int index, const boost::shared_ptr<LayerBase>& child)
{
    // xorshift: the draws only need to look random to the order of inserts
    m_seed ^= m_seed << 13;
    m_seed ^= m_seed >> 17;
    m_seed ^= m_seed << 5;
    auto* slot = new ChildSlot;
    slot->child = child;
    slot->rank = m_seed;
    child->m_slot = slot;
    ChildSlot* front = nullptr;
    ChildSlot* back = nullptr;
    // The new slot goes between the first index children and the rest. An index past the end puts
    // everything in front, which appends.
    split(m_root, index, front, back);
    m_root = join(join(front, slot), back);
    // Joins set only children's up links, so the root's link is cleared here.
    m_root->up = nullptr;
}

boost::shared_ptr<LayerBase> ChildList::takeAt(int index)
{
    ChildSlot* front = nullptr;
    ChildSlot* rest = nullptr;
    ChildSlot* taken = nullptr;
    ChildSlot* back = nullptr;
    split(m_root, index, front, rest);
    // taken is used below without a check, so index must be below size().
    split(rest, 1, taken, back);
    m_root = join(front, back);
    if (m_root)
        m_root->up = nullptr;
    boost::shared_ptr<LayerBase> child = std::move(taken->child);
    // The child's back pointer is cleared so that indexOf reports it as absent from every list.
    child->m_slot = nullptr;
    delete taken;
    return child;
}

} // namespace Rirediro
