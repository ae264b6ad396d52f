// plinx._init.InterProduct: hooks for a companion product.

#include "plinx__init_python.h"

#include "Python/SettingsQueries.h"

using namespace Binding;

// Defines InterProduct as a namespace of static functions with no instances. Each is bound by
// address to the C++ InterProduct function of the same name, and its Python argument names are
// given in the order the C++ function takes them.
void init_InterProduct(PyObject* module)
{
    Namespace type(module, plinx__init::module, "InterProduct");
    type.doc("Hooks shared with other products (functions only).");
    type.staticMethod("is_track_in_plinx_ae_set", &InterProduct::is_track_in_plinx_ae_set, "path",
        doc("Whether the track in the project at `path` is marked for the\n"
            "compositing host; always False here."));
    type.staticMethod("update_track_in_plinx_ae", &InterProduct::update_track_in_plinx_ae, "path", "set",
        doc("Marks the track in the project at `path` for the compositing host\n"
            "(`set`); does nothing here."));
    // Comes after both staticMethod calls, so the namespace is introduced with its two functions
    // already bound.
    type.introduce();
}
