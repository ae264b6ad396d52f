/*
 * Links Python tool types to the core: a process-wide registry of tool types that subclass a base
 * type given to setBaseType, the creation of tools of each type when the core asks for one, an
 * overlay renderer handed to the viewer canvas, and Python handles for the contour or control
 * point under an input event. registerCustomTool records a type and adds a creator to the core's
 * tool manager. That creator calls createAndRegisterNewInstance, which wraps a new Project, calls
 * the type with it, checks the result, initialises it inside the core and stores it in the type's
 * entry. The registry and the base type are shared state read by later calls, so setBaseType has
 * to run before any registration.
 */
#include "Tools/GlueHelpers.h"

#include "Project/wrappers/BezierContour.h"
#include "Project/wrappers/BezierControlPoint.h"
#include "Project/wrappers/Project.h"
#include "Project/wrappers/PyHandle.h"
#include "Project/wrappers/XControlPoint.h"
#include "Project/wrappers/XSplineContour.h"
#include "Runtime/CoreLock.h"
#include "Runtime/InterpreterEnd.h"
#include "Runtime/QtTree.h"
#include "Runtime/Wrappers.h"
#include "Tools/AbstractTool.h"
#include "Tools/PythonTool.h"
#include "shiboken/binding/Lifetimes.h"
#include "shiboken/binding/Overrides.h"

#include <GUI/ViewerCanvas.h>
#include <Rirediro/ErrorHandling/VUVI_Error.h>
#include <Rirediro/Layers/Contour.h>
#include <Rirediro/Layers/ControlPoint.h>
#include <Rirediro/Layers/VUVI_Layer.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <Rirediro/Project/VUVI_SelectionManager.h>
#include <Rirediro/Project/VUVI_ToolManager.h>
#include <Rirediro/ToolManager/InputEvent.h>

#include <autodecref.h>
#include <basewrapper.h>
#include <gilstate.h>
#include <sbkconverter.h>

#include <QApplication>
#include <QCoreApplication>
#include <QVector>

#include <functional>
#include <memory>

namespace GlueHelpers {

namespace {

// Translates in the ToolTypeSystem context; used for the errors raised to Python below.
QString tr(const char* text)
{
    return QCoreApplication::translate("ToolTypeSystem", text);
}

QString nameOf(PyTypeObject* type)
{
    return QString::fromUtf8(type->tp_name);
}

// --- The registry ---------------------------------------------------------------------

struct Entry
{
    PyTypeObject* type; // held with a reference for the process
    // The latest tool made from the type; QPointer turns null once that tool is deleted, and
    // instanceOf then gives None.
    QPointer<AbstractTool> instance;
};

// Guarded by the interpreter lock, like the types it holds.
QVector<Entry>& registry()
{
    // Built on first use; this code only appends entries and never removes them, so a registered
    // type stays registered.
    static QVector<Entry> entries;
    return entries;
}

// Linear search by type identity; null when the type was never registered.
Entry* entryOf(PyTypeObject* type)
{
    for (Entry& entry : registry())
        if (entry.type == type)
            return &entry;
    return nullptr;
}

// Returned by reference so setBaseType can assign it; while it is null, registerCustomTool rejects
// every type.
PyTypeObject*& baseType()
{
    static PyTypeObject* type = nullptr;
    return type;
}

PyObject* existingOrNewWrapper(AbstractTool* tool)
{
    // A live wrapper is reused so Python sees the same object each time; retrieveWrapper gives a
    // borrowed reference, hence the increment before it is returned as a new one.
    if (SbkObject* wrapper = Runtime::wrapperOf(tool)) {
        Py_INCREF(wrapper);
        return reinterpret_cast<PyObject*>(wrapper);
    }
    return Shiboken::Conversions::pointerToPython(reinterpret_cast<SbkObjectType*>(baseType()), tool);
}

// The AbstractTool of what a tool type's call gave; null with a Python
// error set when it is none, or one that another core tool already owns.
AbstractTool* toolOf(PyObject* made)
{
    // Checked against the base type, not the registered subtype, so any object derived from it
    // passes this step.
    if (!PyObject_TypeCheck(made, baseType())) {
        PyErr_Format(PyExc_TypeError, "A tool type made an object of another type: %s", Py_TYPE(made)->tp_name);
        return nullptr;
    }
    // With true, isValid sets the Python error itself when the C++ object is gone.
    if (!Shiboken::Object::isValid(reinterpret_cast<SbkObject*>(made), true))
        return nullptr;
    auto* tool = static_cast<AbstractTool*>(
        Shiboken::Object::cppPointer(reinterpret_cast<SbkObject*>(made), baseType()));
    // A set internalTool means the object is already bound to a core tool; giving it out again
    // would make two core tools share one object.
    if (!tool || tool->internalTool()) {
        PyErr_SetString(PyExc_RuntimeError, "A tool type gave a tool that is already in use");
        return nullptr;
    }
    return tool;
}

// --- The overlay renderer ---------------------------------------------------------------

// A reference to the installed callable, given back under the interpreter
// lock when the last renderer holding it goes.
using HeldCallable = std::shared_ptr<PyObject>;

// The reference is taken under the caller's lock; the deleter may run later on another thread, so
// it takes the runtime lock first and skips the decrement when the lock cannot be held.
HeldCallable hold(PyObject* callable)
{
    Py_INCREF(callable);
    return HeldCallable(callable, [](PyObject* object) {
        Runtime::RuntimeLock lock;
        if (lock.held())
            Py_DECREF(object);
    });
}

// Searches every application widget for the one named canvas; null when there is none.
QWidget* canvasWidget()
{
    for (QWidget* widget : QApplication::allWidgets())
        if (widget->objectName() == QLatin1String("canvas"))
            return widget;
    return nullptr;
}

// --- Shapes under an event ----------------------------------------------------------------

template <typename Handle>
PyObject* copyToPython(const char* typeName, const Handle& handle)
{
    // Converters are looked up by name at call time, so this fails with a Python error until the
    // module that registers them is loaded.
    SbkConverter* converter = Shiboken::Conversions::getConverter(typeName);
    if (!converter) {
        PyErr_Format(PyExc_RuntimeError, "No conversion of %s: plinx.project is not loaded", typeName);
        return nullptr;
    }
    return Shiboken::Conversions::copyToPython(converter, &handle);
}

// Makes the Python object of a handle found in the core; run with the
// interpreter lock held. Empty: None.
using PythonMaker = std::function<PyObject*()>;

// The handle of a contour or point, by its contour's kind. Handles keep weak
// references only: the core's objects are let go of inside the core.
template <typename XSplineHandle, typename BezierHandle, typename Core>
PythonMaker handleOfKind(const boost::shared_ptr<Core>& object, Rirediro::Contour::Kind kind,
                         const boost::shared_ptr<VUVI_ProjectManager>& project, const char* xsplineName,
                         const char* bezierName)
{
    // A null core object, such as a point ID the contour lacks, gives an empty maker, which
    // shapeUnder turns into None.
    if (!object)
        return {};
    switch (kind) {
    case Rirediro::Contour::XSpline:
        // The handle is built now, inside the core; only its copy to Python is put off until the
        // maker runs.
        return [handle = XSplineHandle(object, project), xsplineName] { return copyToPython(xsplineName, handle); };
    case Rirediro::Contour::Bezier:
        return [handle = BezierHandle(object, project), bezierName] { return copyToPython(bezierName, handle); };
    }
    return {}; // a kind without handle
}

// The contour (or with `point`, the control point) under an event.
PyObject* shapeUnder(const Rirediro::InputEvent& event, const boost::weak_ptr<VUVI_ProjectManager>& weakProject,
                     bool point)
{
    // Only the core lookup runs inside inCore; the Python object is made after it returns.
    const PythonMaker make = Runtime::inCore([&]() -> PythonMaker {
        const auto project = PyHandle<void>::fromWeakToShared(weakProject);
        // A node that is no layer has no contours.
        const auto layer = boost::dynamic_pointer_cast<VUVI_Layer>(event.layer());
        const auto contour = layer ? layer->contourWithID(event.contourID()) : nullptr;
        if (!contour)
            return {};
        if (point)
            return handleOfKind<XControlPoint, BezierControlPoint>(contour->pointByID(event.pointID()),
                                                                  contour->kind(), project, "XControlPoint",
                                                                  "BezierControlPoint");
        return handleOfKind<XSplineContour, BezierContour>(contour, contour->kind(), project, "XSplineContour",
                                                           "BezierContour");
    });
    if (!make)
        Py_RETURN_NONE;
    return make();
}

} // namespace

// --- ToolTypeSystem --------------------------------------------------------------------------

void ToolTypeSystem::setBaseType(PyTypeObject* abstractTool)
{
    // Read by registerCustomTool, toolOf and existingOrNewWrapper, so it must be set before any of
    // them runs.
    baseType() = abstractTool;
}

void ToolTypeSystem::registerCustomTool(PyTypeObject* type)
{
    // A second registration is refused, so the core never gets two creators for one type.
    if (entryOf(type))
        throw PyExceptions::PyTypeError(tr("Type has already been registered: %1").arg(nameOf(type)));
    if (!baseType() || !PyType_IsSubtype(type, baseType()))
        throw PyExceptions::PyTypeError(tr("Custom tool must be a sub-type of %1: %2")
                                            .arg(baseType() ? nameOf(baseType()) : QStringLiteral("AbstractTool"),
                                                 nameOf(type)));
    // The registry's reference for the process, taken only after both checks pass, so a rejected
    // type holds no reference.
    Py_INCREF(type);
    registry().append(Entry{type, nullptr});
    Runtime::inCore([type] {
        // The core calls this creator to make tools of the type; it may give null.
        VUVI_ToolManager::addNewToolCreator([type](VUVI_ToolManager* tools, VUVI_SelectionManager* selection) {
            return createAndRegisterNewInstance(type, tools, selection);
        });
    });
}

PyObject* ToolTypeSystem::registeredTypes()
{
    const QVector<Entry>& entries = registry();
    // PyTuple_SET_ITEM steals a reference, hence the increment per entry; if PyTuple_New fails,
    // the loop is skipped and null is returned with the Python error set.
    PyObject* types = PyTuple_New(entries.size());
    for (int i = 0; types && i < entries.size(); ++i) {
        Py_INCREF(entries[i].type);
        PyTuple_SET_ITEM(types, i, reinterpret_cast<PyObject*>(entries[i].type));
    }
    return types;
}

PyObject* ToolTypeSystem::instanceOf(PyTypeObject* type)
{
    const Entry* entry = entryOf(type);
    if (!entry)
        throw PyExceptions::PyTypeError(tr("Given tool type is not registered: %1").arg(nameOf(type)));
    // None when no tool of the type was made yet or the last one was deleted.
    if (!entry->instance)
        Py_RETURN_NONE;
    return existingOrNewWrapper(entry->instance);
}

QPointer<Rirediro::CustomTool> ToolTypeSystem::createAndRegisterNewInstance(PyTypeObject* type,
                                                                           VUVI_ToolManager* toolManager,
                                                                           VUVI_SelectionManager* selectionManager)
{
    // Without a running interpreter or a selection manager, the core gets no tool.
    if (!Runtime::interpreterRuns() || !selectionManager)
        return nullptr;
    // The script's Project over the core project lives with it, as the
    // application's own does.
    VUVI_ProjectManager& core = selectionManager->projectManager();
    auto* project = new Project(&core);
    // When the parent cannot be given, the Project is deleted here so that nothing owns a dangling
    // object.
    if (!Runtime::giveParent(*project, &core)) {
        delete project;
        return nullptr;
    }

    // Holds Python state for the rest of the function, since everything below touches Python
    // objects.
    const Runtime::PythonFromCore python;
    PyObject* pythonProject =
        Shiboken::Conversions::pointerToPython(Shiboken::Conversions::getConverter("Project*"), project);
    Shiboken::AutoDecRef made(
        Binding::callForCore(reinterpret_cast<PyObject*>(type), pythonProject ? PyTuple_Pack(1, pythonProject) : nullptr));
    // PyTuple_Pack takes its own reference to the project, so the wrapper's reference can be
    // dropped right after the call.
    Py_XDECREF(pythonProject);
    if (made.isNull())
        return nullptr;
    AbstractTool* tool = toolOf(made);
    if (!tool) {
        // toolOf left a Python error set; it is reported before the core gets null.
        Binding::reportPythonError();
        return nullptr;
    }
    try {
        // Core work: the core is taken back from its loan for it.
        Runtime::inCore([&] { tool->initTool(toolManager, selectionManager); });
    } catch (const std::exception& error) {
        // A core failure during initialisation becomes a Python error, so it is reported like a
        // failed call.
        PyErr_SetString(PyExc_RuntimeError, error.what());
        Binding::reportPythonError();
        return nullptr;
    }
    // From now on the core tool owns the object, and the runtime keeps the
    // Python object alive until the core tool deletes it.
    Shiboken::Object::releaseOwnership(made.object());
    // A new tool of the same type replaces the former one in the entry.
    if (Entry* entry = entryOf(type))
        entry->instance = tool;
    // The core receives the core tool now bound to the object, which toolOf required to be null
    // before initTool.
    return tool->internalTool();
}

// --- The overlay renderer ------------------------------------------------------------------

void setExtraOverlayRenderer(PyObject* callable)
{
    // Checked before anything is held, so a wrong argument raises a TypeError at once.
    if (!PyCallable_Check(callable))
        throw PyExceptions::PyTypeError(tr("Given type is not callable: %1").arg(nameOf(Py_TYPE(callable))));
    // Held before entering the core; if the canvas is missing and the exception leaves, the
    // deleter gives the reference back.
    const HeldCallable held = hold(callable);
    Runtime::inCore([&] {
        QWidget* canvas = canvasWidget();
        if (!canvas)
            Rirediro::throwException<VUVI_OperationFailed>(__FILE__, __LINE__, tr("There is no viewer canvas to draw on"),
                                                            QString());
        // Null when the canvas is no QOpenGLWidget; the renderer then passes a null widget on.
        QOpenGLWidget* widget = qobject_cast<QOpenGLWidget*>(canvas);
        // The renderer ignores the callable and widget it is called with and uses the captured
        // ones; its copies share held, so the callable lives as long as any copy does.
        const OverlayRenderer renderer = [held, widget](PyObject*, QOpenGLWidget*, float first, float second) {
            renderOverlay(held.get(), widget, first, second);
        };
        // Invoked by name through the meta-object system with AutoConnection: run directly on the
        // canvas's thread, queued from any other, where Qt needs OverlayRenderer registered as a
        // meta type.
        QMetaObject::invokeMethod(canvas, "setExtraOverlayRenderer", Qt::AutoConnection,
                                  QGenericArgument("OverlayRenderer", &renderer));
    });
}

void renderOverlay(PyObject* callable, QOpenGLWidget* widget, float first, float second)
{
    const Runtime::PythonFromCore python;
    // Nothing is drawn once the interpreter no longer runs.
    if (!python.running())
        return;
    // The canvas is the viewer's, lent to the renderer for the call.
    Runtime::Loans loans;
    // The loan lasts until loans leaves scope at the end of the call.
    loans.lend(widget);
    PyObject* pythonWidget =
        Shiboken::Conversions::pointerToPython(Shiboken::Conversions::getConverter("QOpenGLWidget*"), widget);
    Binding::guardDeletionOf(pythonWidget);
    Shiboken::AutoDecRef result(Binding::callForCore(
        callable, pythonWidget ? Py_BuildValue("(Ndd)", pythonWidget, double(first), double(second)) : nullptr));
}

// --- Shapes under an event ------------------------------------------------------------------

PyObject* contourObject(const Rirediro::InputEvent& event, const boost::weak_ptr<VUVI_ProjectManager>& project)
{
    // A new reference: the contour's Python handle, or None.
    return shapeUnder(event, project, false);
}

PyObject* controlPointObject(const Rirediro::InputEvent& event,
                             const boost::weak_ptr<VUVI_ProjectManager>& project)
{
    // A new reference: the control point's Python handle, or None.
    return shapeUnder(event, project, true);
}

} // namespace GlueHelpers
