// Start-up of the module plinx._init, which a script imports first: it
// starts the application core in a plain interpreter.

#include "plinx__init_python.h"

#include "Python/Bootstrap.h"
#include "Python/SettingsQueries.h"

#include <Product/Product.h>
#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>

#include <pyside.h>

#include <cstdlib>

// Builds the Python extension module _init; on import, PyInit__init sets up the application core
// and then the module. The steps run in a fixed order. When not embedded, it picks the product
// edition. It turns on error detection and installs the exception translator. It bootstraps the
// core and registers its cleanup with PySide. It imports PySide2.QtCore and describes the types.
// It creates the module with three settings functions. It then introduces the types and registers
// the container conversions. Any failed step returns nullptr, so the Python import of _init fails.
BINDING_MODULE_STORAGE(plinx__init)

namespace {

using namespace Binding;
using plinx__init::module;

// A plain interpreter runs as the edition that TQL_PRODUCT names, if the
// product has one of that name (exact case), else as the main product.
void selectProductEdition()
{
    const char* requested = std::getenv("TQL_PRODUCT");
    const QString name = requested ? QString::fromUtf8(requested) : QString();
    const QStringList editions = Product::list(Product::get());
    // QStringList::contains is case sensitive by default. For example, TQL_PRODUCT=Lite selects
    // "Lite" only if the current product's edition list holds exactly "Lite"; "lite" or an unset
    // variable falls back to the main product's name.
    Product::set(editions.contains(name) ? name : Product::mainProductName(), false);
}

// Stores a converter in each plinx__init::Converter slot. QList<QVariant> and QList<QString> cross
// to Python as list, and VariantMap crosses as dict.
void registerContainerConversions()
{
    using Slot = plinx__init::Converter;
    registerContainerConversion<QList<QVariant>, SequenceConversion>(module, Slot::VariantList, &PyList_Type);
    registerContainerConversion<QList<QString>, SequenceConversion>(module, Slot::StringList, &PyList_Type);
    registerContainerConversion<VariantMap, MappingConversion>(module, Slot::VariantMap, &PyDict_Type);
}

} // namespace

extern "C" Q_DECL_EXPORT PyObject* PyInit__init()
{
    // The edition is chosen here only in a plain interpreter; when embedded, Product is left
    // untouched by this function.
    if (!isEmbedded())
        selectProductEdition();
    VUVI_ErrorDetector::init();
    VUVI_ErrorDetector::setFullErrorDetection(true, false, false);
    // From this point, the module storage uses Binding::translateException to turn C++ errors into
    // Python errors.
    module.setPythonError = &Binding::translateException;
    pyBootstrap();
    // pyCleanup is added to PySide's cleanup functions, so the core's teardown runs with PySide's
    // own.
    PySide::registerCleanupFunction(&pyCleanup);

    // If PySide2.QtCore cannot be imported, no module is created and nullptr is returned, so the
    // Python import fails.
    if (!Binding::Module::importBindingModule("PySide2.QtCore"))
        return nullptr;

    // Types are described before the module exists but introduced only after create succeeds,
    // because introduceTypes needs the module object m.
    plinx__init::describeTypes();
    PyObject* m = module.create(
        "_init", {
                     moduleFunction(module, "get_overridden_keys", overload(&get_overridden_keys,
                         doc("The keys of the settings overridden in this process, sorted."))),
                     moduleFunction(module, "get_setting_value",
                                    overload(&get_setting_value, "key", "default_value", "flag",
                                        doc("The value of a setting of the application (set_setting_value\n"
                                            "lists those the application reads).\n"
                                            "\n"
                                            "key: the setting's name, e.g. \"ResultClipFileFormat\".\n"
                                            "default_value: what to return when the setting is not stored.\n"
                                            "flag: when true, an override made in this process comes first."))),
                     moduleFunction(module, "set_setting_value", overload(&set_setting_value, "key", "value", "flag",
                         doc("Stores a setting of the application.\n"
                             "\n"
                             "key: the setting's name.\n"
                             "value: a number, bool, text, or a list or dict of those (TypeError for\n"
                             "    other values).\n"
                             "flag: when true, overrides the setting for this process only, without\n"
                             "    storing it; when false, stores it at once (OSError when the store\n"
                             "    cannot be written).\n"
                             "\n"
                             "The settings the application reads (a script may keep others of its\n"
                             "own under other names):\n"
                             "\n"
                             "ResultClipFileFormat: the extension, without its dot, of the files\n"
                             "    renders write: \"TIF\" by default (hence Insert_1_0000.TIF), \"tif\",\n"
                             "    \"png\", \"exr\", \"dpx\", \"jpg\", or that of any other image format\n"
                             "    the application writes. A Project reads it when it is made or\n"
                             "    opened: set it before.\n"
                             "MaxViews: the most views the application shows (3 by default); under\n"
                             "    2, a host application's swapped views are not followed.\n"
                             "MainGuiOpenCount, LastRunBuildNumber, MainWindow/Geometry: kept by\n"
                             "    the application's window (how often it opened, the build that ran\n"
                             "    last, its place on the screen)."))),
                 },
        "Starts the application core in a plain interpreter: import it first.\n"
        "\n"
        "Also gives the application's settings (get_setting_value,\n"
        "set_setting_value, get_overridden_keys), the running product (Product),\n"
        "the GPU devices (GPU) and the hooks shared with other products\n"
        "(InterProduct).\n"
        "\n"
        "The application's log (every warning a call gives, and the core's own\n"
        "messages) is appended to the file that the environment variable\n"
        "PLINX_LOG_FILE names; without it, nothing is written to disk.");
    // If create fails, the types are never introduced and no conversions are registered.
    if (!m)
        return nullptr;
    plinx__init::introduceTypes(m);
    // The list and dict conversions are registered after the types are introduced, just before the
    // module is finished.
    registerContainerConversions();
    // finish is given the message to report if the module cannot be completed.
    return module.finish(m, "can't initialize module _init");
}
