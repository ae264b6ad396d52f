// plinx.project.RenderRemoveOperation: renders the footage with the layers' pixels filled in.

#include "plinx_project_python.h"

using namespace Binding;

void init_RenderRemoveOperation(PyObject* module)
{
    ObjectClass<RenderRemoveOperation> type(module);
    type.doc("Renders the footage with the layers' pixels filled in from around them.\n"
             "\n"
             "Hand it to Project.render(operation, start, stop, layers); its\n"
             "progress_watcher reports while it runs. An operation keeps nothing\n"
             "between renders.");
    type.base<RenderOperation>();
    // Whatever it is given, it builds the operation.
    type.constructor(init<>(ignoresArguments));
    type.introduce();
}
