// Finding a node of the layer tree by id, and a node's place among its
// siblings: the root's index and the children's counted tree against a walk
// of the tree, after every kind of edit, undo, redo and reload.

#include "LayerTestSupport.h"

#include <Rirediro/Layers/ChildList.h>

#include <QHash>

#include <boost/make_shared.hpp>

#include <functional>
#include <random>
#include <vector>

using namespace layertest;

namespace {

using Rirediro::LayerBase;

// Every id up to past the highest made, looked up through the index, against
// a walk of the tree; ids of nodes gone or never made name nothing.
void expectIndexMatchesTree(const VUVI_ProjectManager& project, const char* when)
{
    // Walks every layer and group once into a map by id; QHash::value gives a null pointer for an
    // id absent from the map, so a removed or never-made id is expected to look up to nothing.
    const VUVI_SelectionManager& selection = *project.selectionManager();
    QHash<unsigned int, boost::shared_ptr<LayerBase>> walked;
    for (const boost::shared_ptr<LayerBase>& node : selection.allLayersAndGroups())
        walked.insert(node->layerID(), node);
    // The scan stops at 39: ids a case made past that would go unchecked, while ids beyond those
    // made check that nothing is found.
    for (unsigned int id = 0; id < 40; ++id) {
        const boost::shared_ptr<LayerBase> expected = walked.value(id);
        // layerFromID takes the id as text and finds groups too; findLayer with false, not only
        // selected ones, finds layers only, so the walked node is cast to VUVI_Layer and a group's
        // id must give null there.
        EXPECT_EQ(selection.layerFromID(QString::number(id)), expected) << when << ", id " << id;
        EXPECT_EQ(selection.findLayer(id, false), boost::dynamic_pointer_cast<VUVI_Layer>(expected))
            << when << ", id " << id;
    }
}

// Each child's depth position, and the child at each index, against a walk
// of its group's children, front to rear as well as rear to front.
void expectPlacesMatchWalk(const Rirediro::LayerGroup& group, const char* when)
{
    const Rirediro::ChildList& children = group.children();
    // Copying through begin and end tests forward iteration; the reverse comparison next tests
    // reverse iteration against that same order.
    std::vector<boost::shared_ptr<LayerBase>> walked(children.begin(), children.end());
    // ASSERT stops this call before any indexing if the iterated count and size disagree.
    ASSERT_EQ(int(walked.size()), children.size()) << when;
    EXPECT_TRUE(std::equal(walked.rbegin(), walked.rend(), children.crbegin(), children.crend())) << when;
    for (int index = 0; index < int(walked.size()); ++index) {
        EXPECT_EQ(children.at(index), walked[std::size_t(index)]) << when << ", index " << index;
        // depthPosition is the node's own record of its index, so after every edit it must follow
        // the list.
        EXPECT_EQ(walked[std::size_t(index)]->depthPosition(), index) << when << ", index " << index;
        // Recursion checks nested groups at every depth, such as Inner inside Outer.
        if (const auto* inner = dynamic_cast<const Rirediro::LayerGroup*>(walked[std::size_t(index)].get()))
            expectPlacesMatchWalk(*inner, when);
    }
}

// Fixture of the tests that need one project; it adds nothing to LayerProject.
class LayerIndex : public LayerProject
{
};

// A project of its own for each case of a table.
class Tree : public LayerProject
{
public:
    // TestBody is left empty so Tree can be made as a plain object, one per table case; the
    // using-declarations open LayerProject's helpers to the table's lambdas.
    void TestBody() override {}
    using LayerProject::addGroup;
    using LayerProject::addLayer;
    using LayerProject::core;
    using LayerProject::project;
    using LayerProject::redo;
    using LayerProject::tree;
    using LayerProject::undo;
    // Joins a name to the fixture's directory m_dir, where a case saves its project.
    QString path(const QString& name) const { return m_dir.filePath(name); }
    Rirediro::LayerRoot& root() { return *core().selectionManager()->layerRoot(); }
    // Removes from the root only, so the group must be at the top level when this runs.
    void removeGroup(const LayerGroup& group) { root().removeChild(*group.handledObject()); }
};

TEST_F(LayerIndex, LookUpsAgreeWithTheTreeAfterEveryEdit)
{
    struct Case
    {
        // Names the case in failure messages.
        const char* edits;
        std::function<void(Tree&)> run;
        // The expected text of tree(): names in order, a group as [name: children], an empty group
        // as [name].
        const char* tree;
    };
    const std::vector<Case> cases = {
        {"layers added", [](Tree& t) { t.addLayer("A"), t.addLayer("B"); }, "A B"},
        {"a layer removed",
         [](Tree& t) {
             Layer a = t.addLayer("A");
             t.addLayer("B");
             // A is removed after B is added, so A's id must then look up to nothing while B's
             // still finds B.
             a.remove();
         },
         "B"},
        {"an add undone", [](Tree& t) { t.addLayer("A"), t.addLayer("B"), t.undo(); }, "A"},
        {"an add undone and redone", [](Tree& t) { t.addLayer("A"), t.addLayer("B"), t.undo(), t.redo(); },
         "A B"},
        {"a removal undone",
         [](Tree& t) {
             t.addLayer("A").remove();
             t.undo();
         },
         "A"},
        {"a removal undone and redone",
         [](Tree& t) {
             t.addLayer("A").remove();
             t.undo();
             t.redo();
         },
         ""},
        {"layers grouped", [](Tree& t) { t.addGroup("G", {t.addLayer("A"), t.addLayer("B")}); }, "[G: A B]"},
        {"a grouping undone",
         [](Tree& t) {
             t.addGroup("G", {t.addLayer("A"), t.addLayer("B")});
             // Three undos take back the rename and the two moves of the grouping; the group
             // stays, empty and under its default name, after A and B.
             for (int step = 0; step < 3; ++step)
                 t.undo();
         },
         "A B [Group]"},
        {"a grouping undone and redone",
         [](Tree& t) {
             t.addGroup("G", {t.addLayer("A"), t.addLayer("B")});
             for (int step = 0; step < 3; ++step)
                 t.undo();
             for (int step = 0; step < 3; ++step)
                 t.redo();
         },
         "[G: A B]"},
        {"a layer moved between groups and out",
         [](Tree& t) {
             Layer a = t.addLayer("A");
             Layer b = t.addLayer("B");
             t.addGroup("G", {a});
             LayerGroup h = t.addGroup("H", {b});
             // A leaves G for H and B leaves H for the top level, leaving G empty; the index must
             // follow nodes whose parent changes.
             a.set_parent(&h, 0);
             b.set_parent(nullptr, 0);
         },
         "[G] [H: A] B"},
        {"a group nested, then moved back to the top",
         [](Tree& t) {
             LayerGroup inner = t.addGroup("Inner", {t.addLayer("A")});
             LayerGroup outer = t.addGroup("Outer", {t.addLayer("B")});
             // Inner goes inside Outer and then back to the root; placing a node takes it out of
             // its old group, so Outer keeps only B.
             outer.handledObject()->placeChild(inner.handledObject(), 0);
             t.root().placeChild(inner.handledObject(), 0);
         },
         "[Inner: A] [Outer: B]"},
        {"a group removed with the groups and layers inside it",
         [](Tree& t) {
             LayerGroup inner = t.addGroup("Inner", {t.addLayer("A")});
             LayerGroup outer = t.addGroup("Outer", {t.addLayer("B")});
             outer.handledObject()->placeChild(inner.handledObject(), 0);
             t.addLayer("C");
             // Removing Outer takes Inner, A and B with it: the lookups of all four ids must then
             // give null.
             t.removeGroup(outer);
         },
         "C"},
        {"groups among many made, half undone, redone",
         [](Tree& t) {
             // Undone groupings leave their groups, empty, at the top level:
             // layers come back in the middle of a long list of groups.
             for (int n = 0; n < 12; ++n)
                 t.addGroup(QStringLiteral("G%1").arg(n), {t.addLayer(QStringLiteral("A%1").arg(n)),
                                                           t.addLayer(QStringLiteral("B%1").arg(n))});
             // Thirty steps at five a group take back the last six groupings, G6 to G11, with
             // their layers, as the next check shows; the groups themselves stay, empty.
             for (int step = 0; step < 6 * 5; ++step) // two adds, two moves and a rename a group
                 t.undo();
             EXPECT_EQ(t.tree().toStdString(), "[G0: A0 B0] [G1: A1 B1] [G2: A2 B2] [G3: A3 B3] [G4: A4 B4] "
                                               "[G5: A5 B5] [Group] [Group] [Group] [Group] [Group] [Group]");
             for (int step = 0; step < 6 * 5; ++step)
                 t.redo();
         },
         "[G0: A0 B0] [G1: A1 B1] [G2: A2 B2] [G3: A3 B3] [G4: A4 B4] [G5: A5 B5] [G6: A6 B6] [G7: A7 B7] "
         "[G8: A8 B8] [G9: A9 B9] [G10: A10 B10] [G11: A11 B11]"},
        {"layers removed from the middle of many, the removals undone",
         [](Tree& t) {
             std::vector<Layer> layers;
             for (int n = 0; n < 30; ++n)
                 layers.push_back(t.addLayer(QStringLiteral("L%1").arg(n)));
             // Removes L10, L12, L14, L16 and L18; four undos bring back the last four, so only
             // L10 stays out.
             for (int n = 10; n < 20; n += 2)
                 layers[std::size_t(n)].remove();
             for (int step = 0; step < 4; ++step)
                 t.undo();
         },
         "L0 L1 L2 L3 L4 L5 L6 L7 L8 L9 L11 L12 L13 L14 L15 L16 L17 L18 L19 L20 L21 L22 L23 L24 L25 L26 L27 "
         "L28 L29"},
        {"a group filled outside the tree, then put back",
         [](Tree& t) {
             // Out of the tree, the group has no handle: the core holds it.
             const boost::shared_ptr<Rirediro::LayerGroup> g = t.addGroup("G", {t.addLayer("A")}).handledObject();
             Layer b = t.addLayer("B");
             // Between removal and placement the group is in no tree, so the move of B into it
             // happens off the tree.
             t.root().removeChild(*g);
             // Index 0 puts B before A, giving [G: B A].
             g->placeChild(b.handledObject(), 0);
             t.root().placeChild(g, 0);
         },
         "[G: B A]"},
    };
    for (const Case& c : cases) {
        // A fresh project per case, so the ids and undo history of one case do not reach the next.
        Tree t;
        c.run(t);
        EXPECT_EQ(t.tree().toStdString(), c.tree) << c.edits;
        expectIndexMatchesTree(t.core(), c.edits);
        expectPlacesMatchWalk(t.root(), c.edits);

        const QString file = t.path(QStringLiteral("tree.plinx"));
        // Saving and reopening checks that the reopened project shows the same tree text and
        // rebuilds its index and depth positions to match a walk of its own tree.
        t.project().save_as(file);
        Project reopened(file);
        EXPECT_EQ(treeOf(*reopened.projectManager()->selectionManager()->layerRoot()).toStdString(), c.tree)
            << c.edits;
        expectIndexMatchesTree(*reopened.projectManager(), c.edits);
        expectPlacesMatchWalk(*reopened.projectManager()->selectionManager()->layerRoot(), c.edits);
    }
}

// Random inserts and removals at any place, against a vector doing the same.
TEST(ChildList, KeepsTheOrderAndIndexesOfAVectorEditedAnywhere)
{
    // A fixed seed gives the same draws each run, so a failing step can be repeated.
    std::mt19937 draws(7);
    Rirediro::ChildList list;
    std::vector<boost::shared_ptr<LayerBase>> expected;
    std::vector<boost::shared_ptr<LayerBase>> outside; // taken out: in no list
    for (int step = 0; step < 3000; ++step) {
        // Grows when empty, never past 400, and otherwise on two draws of three, the remainders 1
        // and 2 out of 0, 1 and 2.
        const bool grow = expected.empty() || (expected.size() < 400 && draws() % 3 != 0);
        if (grow) {
            // The index ranges over 0 to size inclusive, so an append at the end is drawn too.
            const int index = int(draws() % (expected.size() + 1));
            // Each child is a group with id step + 1 and no project, so every child is a distinct
            // object.
            boost::shared_ptr<LayerBase> child =
                boost::make_shared<Rirediro::LayerGroup>(unsigned(step + 1), QString::number(step),
                                                         boost::weak_ptr<VUVI_ProjectManager>());
            list.insert(index, child);
            expected.insert(expected.begin() + index, child);
        } else {
            const int index = int(draws() % expected.size());
            // takeAt must return the child at that index; keeping it in outside keeps the object
            // alive for the -1 checks.
            outside.push_back(list.takeAt(index));
            ASSERT_EQ(outside.back(), expected[std::size_t(index)]) << "step " << step;
            expected.erase(expected.begin() + index);
        }
        // The full comparison runs at steps 0, 97, 194 and so on, not on every step.
        if (step % 97 != 0)
            continue;
        ASSERT_EQ(list.size(), int(expected.size())) << "step " << step;
        EXPECT_TRUE(std::equal(expected.begin(), expected.end(), list.begin(), list.end())) << "step " << step;
        EXPECT_TRUE(std::equal(expected.rbegin(), expected.rend(), list.crbegin(), list.crend())) << "step " << step;
        for (int index = 0; index < int(expected.size()); ++index) {
            EXPECT_EQ(list.at(index), expected[std::size_t(index)]) << "step " << step;
            // indexOf looks a node up by reference and must give its current index after any
            // inserts and removals before it.
            EXPECT_EQ(list.indexOf(*expected[std::size_t(index)]), index) << "step " << step;
        }
        for (const boost::shared_ptr<LayerBase>& gone : outside)
            EXPECT_EQ(list.indexOf(*gone), -1) << "step " << step;
    }
    // A child of another list is not one of this list's.
    Rirediro::ChildList other;
    // The first child taken out, put into another list, must be found there at 0 and still not in
    // list.
    other.insert(0, outside.front());
    EXPECT_EQ(list.indexOf(*outside.front()), -1);
    EXPECT_EQ(other.indexOf(*outside.front()), 0);
}

TEST_F(LayerIndex, OnlyAnIdsOwnTextNamesANode)
{
    for (int n = 0; n < 7; ++n)
        addLayer(QStringLiteral("L%1").arg(n));
    const VUVI_SelectionManager& selection = *core().selectionManager();
    // Seven layers were added, so 7 names one of them; each text below differs from 7 only in
    // form.
    ASSERT_TRUE(selection.layerFromID(QStringLiteral("7")));
    // 4294967303 is 2^32 + 7 and -4294967289 is 7 - 2^32: both become 7 if parsed into 32 bits
    // with wrap, so such a parse would find the layer.
    for (const char* text : {"07", " 7", "7 ", "+7", "7.0", "0x7", "", "seven", "4294967303", "-4294967289"})
        EXPECT_FALSE(selection.layerFromID(QString::fromLatin1(text))) << '"' << text << '"';
    // The root is no node of the tree.
    EXPECT_FALSE(selection.layerFromID(QStringLiteral("0")));
}

TEST_F(LayerIndex, OnlySelectedLayersAndNoGroupsWhenAskedSo)
{
    Layer a = addLayer(QStringLiteral("A"));
    LayerGroup g = addGroup(QStringLiteral("G"), {addLayer(QStringLiteral("B"))});
    const VUVI_SelectionManager& selection = *core().selectionManager();
    const unsigned int id = a.handledObject()->layerID();
    // The layer is not selected yet, so asking with true finds nothing.
    EXPECT_FALSE(selection.findLayer(id, true));
    a.handledObject()->setState(LayerBase::Selected);
    EXPECT_EQ(selection.findLayer(id, true), a.handledObject());
    // findLayer gives layers only, so a group's id finds nothing there, while layerFromID with the
    // group's id() text finds the group.
    EXPECT_FALSE(selection.findLayer(g.handledObject()->layerID(), false));
    EXPECT_EQ(selection.layerFromID(g.handledObject()->id()), g.handledObject());
}

} // namespace
