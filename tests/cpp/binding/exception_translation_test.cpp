// The exception translation of the Python modules, driven inside an
// interpreter: each exception class must reach Python as its own class.

#include "shiboken/binding/Functions.h"
#include "Project/wrappers/PyExceptions.h"

#include <Bsc/Logger.h>
#include <Dururev/OutOfMemory.h>
#include <Bsc/Warnings.h>
#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>

#include <gtest/gtest.h>

#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

using Binding::steps::LockPolicy;
using Binding::steps::runUnderLockPolicy;

// It inherits every constructor of VUVI_BadState, so throwException builds it exactly as it builds
// its base; only the "Derived" row throws it.
class DerivedBadState : public VUVI_BadState
{
public:
    using VUVI_BadState::VUVI_BadState;
};

class Interpreter : public ::testing::Environment
{
public:
    // Gtest runs this once before any test, and every test here uses the Python C API; the
    // argument 0 keeps Python from installing its signal handlers.
    void SetUp() override { Py_InitializeEx(0); }
};
// Registering at namespace scope makes the environment exist before main runs; gtest owns it, and
// the pointer is kept only so the call happens.
const auto* const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

struct PendingError
{
    // Not owned: takeError drops its reference, so it serves only for identity comparison against
    // the PyExc_ classes the interpreter keeps.
    PyObject* type = nullptr;
    // Stays empty when no error was pending or the error had no value.
    std::string text;
};

PendingError takeError()
{
    PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
    // Fetching clears the indicator, so each row or check starts with no pending error; without
    // this one case's error would carry into the next.
    PyErr_Fetch(&type, &value, &traceback);
    PendingError error;
    error.type = type;
    // An error set with a class alone has a null value; its text stays empty.
    if (value) {
        PyObject* text = PyObject_Str(value);
        // The UTF-8 buffer belongs to `text`, so it is copied into the string before the Py_DECREF
        // below can free it.
        error.text = PyUnicode_AsUTF8(text);
        Py_DECREF(text);
    }
    Py_XDECREF(value);
    Py_XDECREF(traceback);
    Py_XDECREF(type);
    return error;
}

// The thrower captures the pointer, not a copy of the text, so it must outlive the thrower; the
// calls here pass string literals. The same text goes to both message arguments, with a fixed file
// and line.
template <typename T>
std::function<void()> throwing(const char* text)
{
    return [text] { Rirediro::throwException<T>("file", 1, text, text); };
}

struct Row
{
    const char* name;
    std::function<void()> thrower;
    PyObject* expected;
    const char* text;
};

TEST(ExceptionTranslation, EachClassByItsExactName)
{
    // Each expected text equals the thrown one, so translation must pass the message through
    // unchanged; the last row checks that non-ASCII bytes survive.
    const Row rows[] = {
        {"BadState", throwing<VUVI_BadState>("Invalid object"), PyExc_RuntimeError, "Invalid object"},
        {"OutOfRange", throwing<VUVI_OutOfRange>("range"), PyExc_IndexError, "range"},
        {"BadFile", throwing<VUVI_BadFile>("no file"), PyExc_OSError, "no file"},
        {"OperationFailed", throwing<VUVI_OperationFailed>("failed"), PyExc_RuntimeError, "failed"},
        {"NotImplemented", throwing<VUVI_NotImplemented>("later"), PyExc_NotImplementedError, "later"},
        {"AssertionFailed", throwing<VUVI_AssertionFailed>("a < b"), PyExc_AssertionError, "a < b"},
        {"Cancelled", throwing<VUVI_OperationCancelledByUser>("stop"), PyExc_KeyboardInterrupt, "stop"},
        {"BadAlloc", throwing<VUVI_BadAlloc>("memory"), PyExc_MemoryError, "memory"},
        {"BadSize", throwing<VUVI_BadSize>("size"), PyExc_BufferError, "size"},
        {"BadArgument", throwing<VUVI_BadArgument>("argument"), PyExc_ValueError, "argument"},
        {"Unexpected", throwing<VUVI_UnexpectedException>("odd"), PyExc_RuntimeError, "odd"},
        {"Gandalf", throwing<VUVI_GandalfError>("image"), PyExc_RuntimeError, "image"},
        {"External", throwing<VUVI_ExternalException>("outside"), PyExc_OSError, "outside"},
        {"InProgress", throwing<VUVI_OperationInProgress>("busy"), PyExc_RuntimeError, "busy"},
        {"Base", throwing<VUVI_Exception>("base"), PyExc_Exception, "base"},
        {"PyTypeError", [] { throw PyExceptions::PyTypeError("not a tool"); }, PyExc_TypeError, "not a tool"},
        // No search through base classes: an unlisted subclass is a RuntimeError.
        {"Derived", throwing<DerivedBadState>("derived"), PyExc_RuntimeError, "derived"},
        {"std", [] { throw std::runtime_error("from the core"); }, PyExc_RuntimeError, "from the core"},
        {"utf8", throwing<VUVI_BadArgument>("Caf\xc3\xa9"), PyExc_ValueError, "Caf\xc3\xa9"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        try {
            // FAIL() returns from the whole test, so a thrower that throws nothing skips every
            // later row.
            row.thrower();
            FAIL() << "nothing thrown";
        } catch (const std::exception& e) {
            // Called inside the handler, while the exception is still current; it must leave a
            // Python error set, which takeError then reads.
            Binding::translateException(e);
        }
        const PendingError error = takeError();
        // Pointers are compared, so a subclass of the expected class fails the row.
        EXPECT_EQ(error.type, row.expected);
        EXPECT_EQ(error.text, row.text);
    }
}

TEST(ExceptionTranslation, CallsRouteExceptionsAndRestoreTheLock)
{
    // The module hands any exception its calls throw to translateException; the two other fields
    // are null here.
    const Binding::Module module{"plinx.test", nullptr, nullptr, &Binding::translateException};

    // `throw 42` does not derive from std::exception, yet the call still returns false with a
    // RuntimeError "Unknown error", so the call catches any thrown value and not only standard
    // exceptions.
    EXPECT_FALSE(runUnderLockPolicy(module, LockPolicy::LetGo, [] { throw 42; }));
    // ASSERT, not EXPECT: if the lock were not back on this thread, takeError would use the Python
    // API without it.
    ASSERT_TRUE(PyGILState_Check());
    PendingError error = takeError();
    EXPECT_EQ(error.type, PyExc_RuntimeError);
    EXPECT_EQ(error.text, "Unknown error");

    EXPECT_FALSE(runUnderLockPolicy(module, LockPolicy::LetGo, throwing<VUVI_OutOfRange>("out")));
    ASSERT_TRUE(PyGILState_Check());
    error = takeError();
    EXPECT_EQ(error.type, PyExc_IndexError);

    bool ranUnlocked = false;
    // Under LetGo the work runs while this thread does not hold the interpreter lock, so
    // PyGILState_Check gives 0 inside it.
    EXPECT_TRUE(runUnderLockPolicy(module, LockPolicy::LetGo, [&] { ranUnlocked = !PyGILState_Check(); }));
    EXPECT_TRUE(ranUnlocked);
    EXPECT_FALSE(PyErr_Occurred());
}

// The warnings a call gives, as the catch_warnings of the warnings module
// records them: "category: text" each.
std::vector<std::string> warningsOf(const std::function<bool()>& call, const char* action, bool& ran)
{
    // Same as `with warnings.catch_warnings(record=True) as caught` in Python; the filter set
    // inside is undone when the block exits.
    PyObject* warnings = PyImport_ImportModule("warnings");
    PyObject* catchWarnings = PyObject_GetAttrString(warnings, "catch_warnings");
    PyObject* noArguments = PyTuple_New(0);
    PyObject* record = Py_BuildValue("{s:O}", "record", Py_True);
    PyObject* catcher = PyObject_Call(catchWarnings, noArguments, record);
    PyObject* caught = PyObject_CallMethod(catcher, "__enter__", "()");
    Py_XDECREF(PyObject_CallMethod(warnings, "simplefilter", "(s)", action));
    ran = call();
    PyObject *type, *value, *traceback;
    // Any error the call left is set aside, so the list reads and __exit__ run with no error
    // pending; it is restored after __exit__ so the caller's takeError still finds it.
    PyErr_Fetch(&type, &value, &traceback);
    std::vector<std::string> found;
    for (Py_ssize_t i = 0; i < PyList_Size(caught); ++i) {
        // Borrowed from the list, so it is not released below.
        PyObject* warning = PyList_GetItem(caught, i);
        PyObject* category = PyObject_GetAttrString(warning, "category");
        PyObject* message = PyObject_GetAttrString(warning, "message");
        PyObject* text = PyObject_Str(message);
        // A warning's category is a class, so its tp_name gives the bare name of a built-in
        // category, as in "RuntimeWarning: first".
        found.push_back(std::string(reinterpret_cast<PyTypeObject*>(category)->tp_name) + ": "
                        + PyUnicode_AsUTF8(text));
        Py_DECREF(text);
        Py_DECREF(message);
        Py_DECREF(category);
    }
    // Three Nones make __exit__ a normal exit, which restores the previous filters.
    Py_XDECREF(PyObject_CallMethod(catcher, "__exit__", "(OOO)", Py_None, Py_None, Py_None));
    for (PyObject* object : {caught, catcher, record, noArguments, catchWarnings, warnings})
        Py_DECREF(object);
    PyErr_Restore(type, value, traceback);
    return found;
}

// Core code gives warnings with the interpreter lock let go; the call that
// gave them issues them as it returns, each call its own, and the log has
// them all.
TEST(ExceptionTranslation, CallsIssueTheirOwnWarnings)
{
    const Binding::Module module{"plinx.test", nullptr, nullptr, &Binding::translateException};
    Bsc::Logger::clearJournal();
    Bsc::Warnings::warn(QStringLiteral("before any call")); // the log's only
    std::vector<std::string> inner;
    // Builds, for a lock policy and whether to throw, a call that warns "first", runs a nested
    // LetGo call under its own recorder, warns "second" and may then throw.
    const auto call = [&](LockPolicy policy, bool throws) {
        return [&, policy, throws] {
            return runUnderLockPolicy(module, policy, [&] {
                Bsc::Warnings::warn(QStringLiteral("first"));
                {
                    // Under LetGo this thread lacks the lock here and takes it; under Kept the
                    // take nests and Release gives nothing up.
                    PyGILState_STATE state = PyGILState_Ensure();
                    bool innerRan = false;
                    inner = warningsOf([&] {
                        return runUnderLockPolicy(module, LockPolicy::LetGo,
                                                  [] { Bsc::Warnings::warn(QStringLiteral("nested")); });
                    }, "always", innerRan);
                    PyGILState_Release(state);
                }
                Bsc::Warnings::warn(QStringLiteral("second"));
                if (throws)
                    throw std::runtime_error("failed");
            });
        };
    };
    for (const LockPolicy policy : {LockPolicy::LetGo, LockPolicy::Kept}) {
        bool ran = false;
        // "nested" is missing here while `inner` has it: each warning is issued by the call that
        // gave it.
        EXPECT_EQ(warningsOf(call(policy, false), "always", ran),
                  (std::vector<std::string>{"RuntimeWarning: first", "RuntimeWarning: second"}));
        EXPECT_TRUE(ran);
        EXPECT_FALSE(PyErr_Occurred());
        EXPECT_EQ(inner, std::vector<std::string>{"RuntimeWarning: nested"});

        // A filter that makes warnings errors makes the call raise the first.
        EXPECT_TRUE(warningsOf(call(policy, false), "error", ran).empty());
        // The work itself finished, so the call still reports success while the RuntimeWarning is
        // pending.
        EXPECT_TRUE(ran);
        PendingError error = takeError();
        EXPECT_EQ(error.type, PyExc_RuntimeWarning);
        EXPECT_EQ(error.text, "first");

        // A call that threw raises its own error, and still warns.
        EXPECT_EQ(warningsOf(call(policy, true), "always", ran).size(), 2u);
        EXPECT_FALSE(ran);
        EXPECT_EQ(takeError().type, PyExc_RuntimeError);
        // With the error filter the call's own exception wins: its pending error is RuntimeError
        // "failed", not the warning.
        EXPECT_TRUE(warningsOf(call(policy, true), "error", ran).empty());
        error = takeError();
        EXPECT_EQ(error.type, PyExc_RuntimeError);
        EXPECT_EQ(error.text, "failed");
    }
    const QStringList journal = Bsc::Logger::journal();
    EXPECT_EQ(journal.front(), QStringLiteral("warning: before any call"));
    // Two policies times four calls, each running one nested call, give 8 logged "nested" lines.
    EXPECT_EQ(journal.filter(QStringLiteral("warning: nested")).size(), 8);

    // A call that gives many keeps the first for its caller, and logs all.
    const std::size_t many = Bsc::Warnings::KeptLimit + 50;
    bool ran = false;
    const std::vector<std::string> issued = warningsOf(
        [&] {
            return runUnderLockPolicy(module, LockPolicy::LetGo, [&] {
                for (std::size_t n = 0; n < many; ++n)
                    Bsc::Warnings::warn(QStringLiteral("frame %1").arg(n));
            });
        },
        "always", ran);
    ASSERT_EQ(issued.size(), Bsc::Warnings::KeptLimit);
    // The last issued is frame KeptLimit - 1, so frames 0 to KeptLimit - 1 reach Python and the 50
    // after them reach only the log.
    EXPECT_EQ(issued.back(), "RuntimeWarning: frame " + std::to_string(Bsc::Warnings::KeptLimit - 1));
    EXPECT_EQ(std::size_t(Bsc::Logger::journal().filter(QStringLiteral("warning: frame ")).size()), many);
    // Cleared so later tests do not find these lines in the journal.
    Bsc::Logger::clearJournal();
}

// A MemoryError always has a text: what ran out of room where the work says
// it, else that memory ran out. One with none is what a farm job's log
// cannot use.
TEST(ExceptionTranslation, OutOfMemoryFromAnyCallIsAMemoryErrorThatSaysSo)
{
    const Binding::Module module{"plinx.test", nullptr, nullptr, &Binding::translateException};
    // std::bad_array_new_length derives from std::bad_alloc, so both rows get the general text,
    // while Dururev::OutOfMemory keeps its own message.
    const std::pair<std::function<void()>, std::string> rows[] = {
        {[] { throw std::bad_alloc(); }, "No memory left"},
        {[] { throw std::bad_array_new_length(); }, "No memory left"},
        {[] { throw Dururev::OutOfMemory("No memory left to write '/out/f_0.exr'"); },
         "No memory left to write '/out/f_0.exr'"},
    };
    for (const auto& [thrower, text] : rows) {
        // Both lock policies must give the same class and text.
        for (const LockPolicy policy : {LockPolicy::LetGo, LockPolicy::Kept}) {
            EXPECT_FALSE(runUnderLockPolicy(module, policy, thrower));
            const PendingError error = takeError();
            EXPECT_EQ(error.type, PyExc_MemoryError);
            EXPECT_EQ(error.text, text);
        }
    }
}

} // namespace
