// The frame reads what every call asks of a Python object (is it valid, does
// Python own its native object) where the runtime keeps it, instead of
// asking the runtime: its answers must be the runtime's own, errors
// included, in every state an object can be in.

#include "shiboken/binding/RuntimeState.h"

#include "ImportedPackage.h"

#include <autodecref.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// Runs the statements, which leave the object to look at in `o`, and keeps
// their names alive until the end of the test.
class Scene
{
public:
    explicit Scene(const std::string& statements)
    {
        PyDict_SetItemString(m_names, "__builtins__", PyEval_GetBuiltins());
        const std::string all = "import shiboken2\nimport plinx.project\nfrom PySide2 import QtCore\n" + statements;
        Shiboken::AutoDecRef ran(PyRun_String(all.c_str(), Py_file_input, m_names, m_names));
        if (ran.isNull())
            PyErr_Print();
        m_object = PyDict_GetItemString(m_names, "o");
    }
    PyObject* object() const { return m_object; }

private:
    Shiboken::AutoDecRef m_names{PyDict_New()};
    PyObject* m_object = nullptr; // borrowed from the names
};

// The error a check left, cleared: its class, or null.
PyObject* takeError()
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    PyErr_Fetch(&type, &value, &traceback);
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    Py_XDECREF(type); // the exception classes live as long as the interpreter
    return type;
}

class RuntimeState : public ::testing::TestWithParam<const char*>
{
};

TEST_P(RuntimeState, TellsWhatTheRuntimeTells)
{
    const Scene scene(GetParam());
    PyObject* object = scene.object();
    ASSERT_NE(object, nullptr);
    ASSERT_TRUE(Shiboken::Object::checkType(object));

    const bool runtimeValid = Shiboken::Object::isValid(object, true);
    PyObject* runtimeError = takeError();
    const bool frameValid = Binding::detail::isValidRuntimeObject(object);
    PyObject* frameError = takeError();
    EXPECT_EQ(frameValid, runtimeValid);
    EXPECT_EQ(frameError, runtimeError);
    EXPECT_EQ(Binding::detail::ownedByPythonRuntimeObject(object),
              Shiboken::Object::hasOwnership(reinterpret_cast<SbkObject*>(object)));
}

INSTANTIATE_TEST_SUITE_P(
    EveryState, RuntimeState,
    ::testing::Values("o = plinx.project.View(1)",                                // a value Python owns
                      "o = plinx.project.StreamInfo('p', 'x', '.png', 1, 2, 4)", // with more fields
                      "o = plinx.project.View(1)\nshiboken2.delete(o)",          // deleted
                      "o = QtCore.QPoint(1, 2)",                                 // PySide2's own
                      "p = QtCore.QObject()\no = QtCore.QObject(p)",             // owned by its Qt parent
                      "p = QtCore.QObject()\no = QtCore.QObject(p)\nshiboken2.delete(p)", // died with it
                      "class Bare(plinx.project.View):\n"                        // never made
                      "    def __init__(self):\n"
                      "        pass\n"
                      "o = Bare()",
                      "class Made(plinx.project.View):\n" // a subclass that is made
                      "    pass\n"
                      "o = Made(3)"));

} // namespace
