// Finding a node of the layer tree by id: the root's index against a walk of
// the tree, after every kind of edit, undo, redo and reload.

#include "LayerTestSupport.h"

#include <QHash>

#include <functional>

using namespace layertest;

namespace {

using Rirediro::LayerBase;

// Every id up to past the highest made, looked up through the index, against
// a walk of the tree; ids of nodes gone or never made name nothing.
void expectIndexMatchesTree(const VUVI_ProjectManager& project, const char* when)
{
    const VUVI_SelectionManager& selection = *project.selectionManager();
    QHash<unsigned int, boost::shared_ptr<LayerBase>> walked;
    for (const boost::shared_ptr<LayerBase>& node : selection.allLayersAndGroups())
        walked.insert(node->layerID(), node);
    for (unsigned int id = 0; id < 40; ++id) {
        const boost::shared_ptr<LayerBase> expected = walked.value(id);
        EXPECT_EQ(selection.layerFromID(QString::number(id)), expected) << when << ", id " << id;
        EXPECT_EQ(selection.findLayer(id, false), boost::dynamic_pointer_cast<VUVI_Layer>(expected))
            << when << ", id " << id;
    }
}

class LayerIndex : public LayerProject
{
};

// A project of its own for each case of a table.
class Tree : public LayerProject
{
public:
    void TestBody() override {}
    using LayerProject::addGroup;
    using LayerProject::addLayer;
    using LayerProject::core;
    using LayerProject::project;
    using LayerProject::redo;
    using LayerProject::tree;
    using LayerProject::undo;
    QString path(const QString& name) const { return m_dir.filePath(name); }
    Rirediro::LayerRoot& root() { return *core().selectionManager()->layerRoot(); }
    void removeGroup(const LayerGroup& group) { root().removeChild(*group.handledObject()); }
};

TEST_F(LayerIndex, LookUpsAgreeWithTheTreeAfterEveryEdit)
{
    struct Case
    {
        const char* edits;
        std::function<void(Tree&)> run;
        const char* tree;
    };
    const std::vector<Case> cases = {
        {"layers added", [](Tree& t) { t.addLayer("A"), t.addLayer("B"); }, "A B"},
        {"a layer removed",
         [](Tree& t) {
             Layer a = t.addLayer("A");
             t.addLayer("B");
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
             a.set_parent(&h, 0);
             b.set_parent(nullptr, 0);
         },
         "[G] [H: A] B"},
        {"a group nested, then moved back to the top",
         [](Tree& t) {
             LayerGroup inner = t.addGroup("Inner", {t.addLayer("A")});
             LayerGroup outer = t.addGroup("Outer", {t.addLayer("B")});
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
             t.removeGroup(outer);
         },
         "C"},
        {"a group filled outside the tree, then put back",
         [](Tree& t) {
             // Out of the tree, the group has no handle: the core holds it.
             const boost::shared_ptr<Rirediro::LayerGroup> g = t.addGroup("G", {t.addLayer("A")}).handledObject();
             Layer b = t.addLayer("B");
             t.root().removeChild(*g);
             g->placeChild(b.handledObject(), 0);
             t.root().placeChild(g, 0);
         },
         "[G: B A]"},
    };
    for (const Case& c : cases) {
        Tree t;
        c.run(t);
        EXPECT_EQ(t.tree().toStdString(), c.tree) << c.edits;
        expectIndexMatchesTree(t.core(), c.edits);

        const QString file = t.path(QStringLiteral("tree.plinx"));
        t.project().save_as(file);
        Project reopened(file);
        EXPECT_EQ(treeOf(*reopened.projectManager()->selectionManager()->layerRoot()).toStdString(), c.tree)
            << c.edits;
        expectIndexMatchesTree(*reopened.projectManager(), c.edits);
    }
}

TEST_F(LayerIndex, OnlyAnIdsOwnTextNamesANode)
{
    for (int n = 0; n < 7; ++n)
        addLayer(QStringLiteral("L%1").arg(n));
    const VUVI_SelectionManager& selection = *core().selectionManager();
    ASSERT_TRUE(selection.layerFromID(QStringLiteral("7")));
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
    EXPECT_FALSE(selection.findLayer(id, true));
    a.handledObject()->setState(LayerBase::Selected);
    EXPECT_EQ(selection.findLayer(id, true), a.handledObject());
    EXPECT_FALSE(selection.findLayer(g.handledObject()->layerID(), false));
    EXPECT_EQ(selection.layerFromID(g.handledObject()->id()), g.handledObject());
}

} // namespace
