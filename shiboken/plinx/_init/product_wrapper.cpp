// plinx._init.Product: the identity of the running product.

#include "plinx__init_python.h"

#include "Python/SettingsQueries.h"

using namespace Binding;

// Defines Product as a namespace of four static functions that take no arguments. Each is bound by
// address to the C++ Product function of the same name, and the two registry names are kept apart
// from get_application_name.
void init_Product(PyObject* module)
{
    Namespace type(module, plinx__init::module, "Product");
    type.doc("The identity of the running product (functions only).");
    type.staticMethod("get_application_name", &Product::get_application_name,
        doc("The application's name."));
    type.staticMethod("get_product_name", &Product::get_product_name,
        doc("The running product's name."));
    type.staticMethod("get_registry_application_name", &Product::get_registry_application_name,
        doc("The application's name in the settings store."));
    type.staticMethod("get_registry_company_name", &Product::get_registry_company_name,
        doc("The company's name in the settings store."));
    // Comes after every staticMethod call, so the namespace is introduced with all four functions
    // bound.
    type.introduce();
}
