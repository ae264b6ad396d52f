// plinx.project.RenderInsertOperation: renders the layers' inserts into a new clip.

#include "plinx_project_python.h"

using namespace Binding;

// Registers the Python type for RenderInsertOperation in the module it is given; the rendering
// described in the docstring is done by the C++ operation, not here.
void init_RenderInsertOperation(PyObject* module)
{
    ObjectClass<RenderInsertOperation> type(module);
    // A plate shorter than its insert clip is not the case covered here: an insert shorter than
    // the range is held on its last frame, so rendering frames 0 to 99 with a 40-frame insert
    // shows its frame 39 from frame 40 onwards.
    type.doc("Renders the layers' insert: each layer's insert clip pinned to its surface.\n"
             "\n"
             "For each layer in the order given, the frame of its insert clip (the\n"
             "parameter insertClipID: the same frame number, held on its last frame\n"
             "when shorter; a still stands for every frame) is pinned by its four\n"
             "corners to the layer's surface at that frame (get_surface_position), a\n"
             "perspective warp filtered where the picture shrinks, and laid over the\n"
             "plate through its alpha: within the layer's tracked shape when it has\n"
             "one, over the whole surface when it has none. A layer without an insert\n"
             "clip paints its shape with its matte colour. The plate is the clip the\n"
             "first layer was tracked on; the result keeps the plate's depth.\n"
             "\n"
             "Hand it to Project.render(operation, start, stop, layers); its\n"
             "progress_watcher reports while it runs. An operation keeps nothing\n"
             "between renders.");
    // Declaring RenderOperation as the base is what gives Python instances the progress_watcher
    // property, and lets them be passed where a RenderOperation is expected.
    type.base<RenderOperation>();
    // Whatever it is given, it builds the operation.
    type.constructor(init<>(ignoresArguments));
    // Called last, after the docstring, base and constructor are declared, as in every wrapper
    // here.
    type.introduce();
}
