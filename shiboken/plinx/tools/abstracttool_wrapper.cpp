// plinx.tools.AbstractTool: the base of viewer tools written in Python. The
// core's mouse and activation calls reach the Python methods of the same
// names.

#include "plinx_tools_python.h"

using namespace Binding;

namespace {

// The C++ subclass that ObjectClass instantiates for Python tools. Each of its overrides forwards
// the core's virtual call through routeVoid to the Python method whose name it passes, and the
// event is passed on unchanged. These names are the same ones that init_AbstractTool registers as
// methods below.
class AbstractToolWrapper : public QObjectWrapper<AbstractTool>
{
public:
    using QObjectWrapper::QObjectWrapper;

    void on_mouse_press(const InputEvent& event) override { routeVoid("on_mouse_press", pure, event); }
    void on_mouse_move(const InputEvent& event) override { routeVoid("on_mouse_move", pure, event); }
    void on_mouse_release(const InputEvent& event) override { routeVoid("on_mouse_release", pure, event); }
    void on_activate() override { routeVoid("on_activate", pure); }
    void on_deactivate() override { routeVoid("on_deactivate", pure); }
};

} // namespace

// Builds the Python type in a fixed order: the docstring, the abstract flag, the constructor and
// the five methods. introduce() comes last, so the type is complete before it is introduced into
// the module.
void init_AbstractTool(PyObject* module)
{
    using T = AbstractTool;
    ObjectClass<T, AbstractToolWrapper> type(module);
    type.doc("The base of interactive viewer tools written in Python (inside the\n"
             "application only).\n"
             "\n"
             "Subclass it, implement the five handlers and register the subclass with\n"
             "plinx.tools.register_custom_tool_type(MyTool). Each time the application\n"
             "asks for the tool it builds an instance, calling the class with the\n"
             "project; the tool then receives the viewer's mouse events as InputEvent\n"
             "values:\n"
             "\n"
             "    on_mouse_press(event), on_mouse_move(event), on_mouse_release(event)\n"
             "    on_activate(), on_deactivate()\n"
             "\n"
             "The application calls them holding the interpreter lock; an exception in\n"
             "one is printed. action: an optional QAction of the tool.");
    // Marks the type abstract, which matches the docstring: Python code subclasses it and
    // implements the handlers.
    type.abstract();
    // The single constructor argument is optional. Its default is nullptr, shown to Python as
    // "NULL", so AbstractTool() with no action is accepted.
    type.constructor(init<QAction*>(arg("action", "NULL") = nullptr));
    // Returns the tool's QAction, which may differ from the one passed at construction once the
    // application makes its own.
    type.method("action", &T::action,
        doc("The QAction of the tool in the application (the one given at\n"
            "construction until the application makes its own), or None."));
    type.method("on_activate", &T::on_activate,
        doc("Called when the user switches the tool on. A subclass implements it."));
    type.method("on_deactivate", &T::on_deactivate,
        doc("Called when the user switches the tool off. A subclass implements it."));
    type.method("on_mouse_move", &T::on_mouse_move, "event",
        doc("Called as the mouse moves over the viewer, with an InputEvent. A\n"
            "subclass implements it."));
    type.method("on_mouse_press", &T::on_mouse_press, "event",
        doc("Called when a mouse button is pressed in the viewer, with an InputEvent.\n"
            "A subclass implements it."));
    type.method("on_mouse_release", &T::on_mouse_release, "event",
        doc("Called when a mouse button is released in the viewer, with an\n"
            "InputEvent. A subclass implements it."));
    type.introduce();
}
