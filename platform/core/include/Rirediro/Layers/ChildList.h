#pragma once

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <iterator>

namespace Rirediro {

class LayerBase;

// A child's place in a ChildList; the child knows its own (LayerBase), so
// that its index is found without a search.
struct ChildSlot;

// The children of a group in their order: a sequence in which an insert or
// a removal at any place, a child's index and the child at an index cost
// log time (a balanced tree of the children, counted), so that a group of
// thousands of children is edited at the cost of a small one. Undo puts
// children back in the middle of long lists: the top level keeps the groups
// that undone steps made.
class ChildList
{
public:
    class const_iterator
    {
    public:
        using iterator_category = std::bidirectional_iterator_tag;
        using value_type = boost::shared_ptr<LayerBase>;
        using difference_type = std::ptrdiff_t;
        using pointer = const value_type*;
        using reference = const value_type&;

        const_iterator() = default;
        reference operator*() const;
        pointer operator->() const { return &**this; }
        const_iterator& operator++();
        const_iterator& operator--();
        const_iterator operator++(int)
        {
            const const_iterator was = *this;
            ++*this;
            return was;
        }
        const_iterator operator--(int)
        {
            const const_iterator was = *this;
            --*this;
            return was;
        }
        bool operator==(const const_iterator& other) const { return m_slot == other.m_slot; }
        bool operator!=(const const_iterator& other) const { return m_slot != other.m_slot; }

    private:
        friend class ChildList;
        const_iterator(const ChildList* list, const ChildSlot* slot) : m_list(list), m_slot(slot) {}
        const ChildList* m_list = nullptr;
        const ChildSlot* m_slot = nullptr; // null: the end
    };
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;

    ChildList() = default;
    ~ChildList();
    ChildList(const ChildList&) = delete;
    ChildList& operator=(const ChildList&) = delete;

    int size() const;
    bool isEmpty() const { return m_root == nullptr; }
    // The child at `index`, which must be in range.
    const boost::shared_ptr<LayerBase>& at(int index) const;
    // The child's index here; -1 when it is not a child of this list.
    int indexOf(const LayerBase& child) const;

    // Puts `child`, in no list, at `index` (0 to size()).
    void insert(int index, const boost::shared_ptr<LayerBase>& child);
    // Takes the child at `index`, which must be in range, out of the list.
    boost::shared_ptr<LayerBase> takeAt(int index);

    const_iterator begin() const { return const_iterator(this, first()); }
    const_iterator end() const { return const_iterator(this, nullptr); }
    const_reverse_iterator crbegin() const { return const_reverse_iterator(end()); }
    const_reverse_iterator crend() const { return const_reverse_iterator(begin()); }

private:
    const ChildSlot* first() const;
    const ChildSlot* last() const;
    static void destroy(ChildSlot* slot);

    ChildSlot* m_root = nullptr;
    std::uint32_t m_seed = 0x9e3779b9u; // the tree's balance draws
};

} // namespace Rirediro
