// plinx.project.RenderInsertOperation: renders the layers' inserts into a new clip.

#include "plinx_project_python.h"

using namespace Binding;

void init_RenderInsertOperation(PyObject* module)
{
    ObjectClass<RenderInsertOperation> type(module);
    type.doc("Renders the layers' insert: each layer's clip placed along its track.\n"
             "\n"
             "Hand it to Project.render(operation, start, stop, layers); its\n"
             "progress_watcher reports while it runs. An operation keeps nothing\n"
             "between renders.");
    type.base<RenderOperation>();
    // Whatever it is given, it builds the operation.
    type.constructor(init<>(ignoresArguments));
    type.introduce();
}
