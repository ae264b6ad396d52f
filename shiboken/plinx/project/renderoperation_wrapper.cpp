// plinx.project.RenderOperation: what every render operation has, its
// progress watcher. Python cannot build one, only the four kinds.

#include "plinx_project_python.h"

using namespace Binding;

void init_RenderOperation(PyObject* module)
{
    ObjectClass<RenderOperation> type(module);
    type.doc("The base of render operations: RenderInsertOperation,\n"
             "RenderStabilizeOperation, RenderRemoveOperation and\n"
             "RenderReorientOperation. Hand one to Project.render.");
    // The operation keeps its watcher for its whole life.
    type.property("progress_watcher", &RenderOperation::get_progress_watcher, resultOwnedByCpp,
        doc("The operation's ProgressWatcher, which it owns for its whole life."));
    type.introduce();
}
