// plinx.project.RenderReorientOperation: renders the trackable clip turned to a level horizon.

#include "plinx_project_python.h"

using namespace Binding;

void init_RenderReorientOperation(PyObject* module)
{
    ObjectClass<RenderReorientOperation> type(module);
    type.doc("Renders the project's trackable clip turned to a level horizon; the\n"
             "layers only name the render in its messages.\n"
             "\n"
             "Hand it to Project.render(operation, start, stop, layers); its\n"
             "progress_watcher reports while it runs. An operation keeps nothing\n"
             "between renders.");
    type.base<RenderOperation>();
    // Whatever it is given, it builds the operation.
    type.constructor(init<>(ignoresArguments));
    type.introduce();
}
