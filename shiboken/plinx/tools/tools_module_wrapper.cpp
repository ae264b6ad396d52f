// Start-up of the module plinx.tools: viewer tools and overlays written in
// Python. It exists only inside the GUI application.

#include "plinx_tools_python.h"

#include "Python/Bootstrap.h"
#include "Tools/GlueHelpers.h"

BINDING_MODULE_STORAGE(plinx_tools)

using namespace Binding;

namespace {

// Registers the list and dict conversions for the QList and VariantMap types in this module's
// converter slots. Each one maps to a plain Python list or dict. It is called only after the
// module exists and its types are introduced.
void registerToolsConversions()
{
    using Slot = plinx_tools::Converter;
    const Module& m = plinx_tools::module;
    registerContainerConversion<QList<QObject*>, SequenceConversion>(m, Slot::ObjectList, &PyList_Type);
    registerContainerConversion<QList<QByteArray>, SequenceConversion>(m, Slot::ByteArrayList, &PyList_Type);
    registerContainerConversion<QList<QVariant>, SequenceConversion>(m, Slot::VariantList, &PyList_Type);
    registerContainerConversion<QList<QString>, SequenceConversion>(m, Slot::StringList, &PyList_Type);
    registerContainerConversion<VariantMap, MappingConversion>(m, Slot::VariantMap, &PyDict_Type);
}

// The module's four Python functions. Each binds one static of ToolTypeSystem or GlueHelpers under
// the Python name given, with its argument name and docstring.
std::vector<const FunctionBase*> moduleFunctions()
{
    using GlueHelpers::ToolTypeSystem;
    const Module& m = plinx_tools::module;
    return {moduleFunction(m, "register_custom_tool_type", overload(&ToolTypeSystem::registerCustomTool, "type",
        doc("Registers a subclass of AbstractTool as a tool of the application.\n"
            "\n"
            "Raises TypeError for a type that is no subclass of AbstractTool, or one\n"
            "already registered."))),
            moduleFunction(m, "registered_tool_types", overload(&ToolTypeSystem::registeredTypes,
                doc("Every registered tool type, a tuple."))),
            moduleFunction(m, "set_overlay_renderer", overload(&GlueHelpers::setExtraOverlayRenderer, "callable",
                doc("Installs a callable that draws over the viewer's canvas: the canvas\n"
                    "calls it with the canvas (a QOpenGLWidget) and two floats. An exception\n"
                    "raised by it is printed. Raises TypeError for an object that is not\n"
                    "callable."))),
            moduleFunction(m, "tool_instance", overload(&ToolTypeSystem::instanceOf, "type",
                doc("The tool object that the application made from a registered type, or\n"
                    "None before it made one (or once it is gone). Raises TypeError for a\n"
                    "type that is not registered.")))};
}

} // namespace

// The entry point Python calls on import plinx.tools. The order matters: refuse outside the GUI,
// install the exception translator, import the modules whose types these bindings use, describe
// the types, create the module, then introduce the types and register the conversions. Setting the
// tool base type comes only after finish succeeds.
extern "C" Q_DECL_EXPORT PyObject* PyInit_tools()
{
    // Outside the embedding application the import fails with OSError, and nothing of the module
    // is built.
    if (!isEmbedded()) {
        PyErr_SetString(PyExc_OSError, "This module is available inside plinx GUI instance only");
        return nullptr;
    }
    using plinx_tools::module;
    module.setPythonError = &translateException;
    // If any prerequisite import fails, the whole initialization stops and returns nullptr.
    if (!Module::importBindingModule("PySide2.QtCore") || !Module::importBindingModule("PySide2.QtGui")
        || !Module::importBindingModule("PySide2.QtWidgets") || !Module::importBindingModule("plinx.project"))
        return nullptr;

    plinx_tools::describeTypes();
    PyObject* m = module.create("tools", moduleFunctions(),
        "Viewer tools and overlays written in Python; available inside the\n"
        "application only (importing it elsewhere raises OSError).");
    if (!m)
        return nullptr;
    plinx_tools::introduceTypes(m);
    registerToolsConversions();
    if (!module.finish(m, "can't initialize module tools"))
        return nullptr;
    // Registration compares types against this base, so register_custom_tool_type can reject
    // non-subclasses of AbstractTool with TypeError.
    GlueHelpers::ToolTypeSystem::setBaseType(pyType<AbstractTool>());
    return m;
}
