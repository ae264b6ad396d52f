// plinx.project.RenderStabilizeOperation: renders each layer's stabilised clip.

#include "plinx_project_python.h"

using namespace Binding;

// Registers the Python type for RenderStabilizeOperation; it adds no members of its own beyond the
// shared base.
void init_RenderStabilizeOperation(PyObject* module)
{
    ObjectClass<RenderStabilizeOperation> type(module);
    type.doc("Renders each layer's stabilised clip (the footage moved so that the\n"
             "layer's track holds still): one new clip per layer, the first layer's\n"
             "being the result.\n"
             "\n"
             "Hand it to Project.render(operation, start, stop, layers); its\n"
             "progress_watcher reports while it runs. An operation keeps nothing\n"
             "between renders.");
    // The base supplies progress_watcher, the only member a script reads from it.
    type.base<RenderOperation>();
    // Whatever it is given, it builds the operation.
    type.constructor(init<>(ignoresArguments));
    type.introduce();
}
