// plinx.project.UndoGroup: edits of a project as one step of its undo
// history, most simply as a context manager around a block of edits.

#include "plinx_project_python.h"

using namespace Binding;

namespace {

// Leaving a block: an exception (the second argument) takes the block's
// edits back, else they become one step. Returns None, so the exception
// goes on.
void exitBlock(UndoGroup& group, PyObject*, PyObject* exception, PyObject*)
{
    const bool failed = exception != Py_None;
    Runtime::inCore([&] { failed ? group.rollback() : group.commit(); });
}

} // namespace

void init_UndoGroup(PyObject* module)
{
    ValueClass<UndoGroup> type(module);
    type.doc("A project's undo history: step it back and forth, and bundle edits into\n"
             "one step.\n"
             "\n"
             "Project.undo_group() gives it. As a `with` block it bundles the block's\n"
             "edits into one step, or takes them all back when the block raises:\n"
             "\n"
             "    with project.undo_group():\n"
             "        layer.name = \"car\"\n"
             "        layer.matte_color = (1.0, 0.0, 0.0)\n"
             "\n"
             "Copies act on the same history. Once the project is closed every call\n"
             "raises RuntimeError \"Invalid object\".");
    type.constructor(init<const UndoGroup&>("UndoGroup", wrongCountIsWrongArguments));
    type.method("__enter__", &UndoGroup::begin);
    type.method("__exit__", &exitBlock, "arg__1", "arg__2", "arg__3", wrongCountIsWrongArguments);
    type.method("commit", &UndoGroup::commit,
        doc("Closes the open bundle, keeping its edits as one step."));
    type.method("rollback", &UndoGroup::rollback,
        doc("Closes the open bundle, taking its edits back."));
    type.method("undo", &UndoGroup::undo,
        doc("Undoes one step (the project as it was before it); nothing when there is\n"
            "none."));
    type.method("redo", &UndoGroup::redo,
        doc("Redoes the step last undone; nothing when there is none."));
    type.introduce();
}
