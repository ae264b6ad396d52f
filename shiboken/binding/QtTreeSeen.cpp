// What Python sees of Qt's object tree: PySide2's QObject members that give
// objects Python was not handed (parent, children, findChild, findChildren,
// sender), replaced on QObject itself by ones that show only the objects of
// bound classes and those Python made.
//
// A core object among a bound object's children is skipped, not shown as
// its nearest bound object: that one is met in the list already, or is the
// object asked. A bound object's parent that is a core object shows as the
// bound object standing for it (a Clip's core project as its Project), or as
// None. The tree is read in the core (where core objects change) and under
// the tree's lock, and each object met is held until its Python object is
// made: another thread's deletion of it waits.

#include "Conversions.h"
#include "Lifetimes.h"

#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"
#include "Runtime/QtTree.h"
#include "Runtime/Wrappers.h"

#include <basewrapper.h>

#include <QObject>
#include <QString>

#include <cstring>
#include <memory>
#include <vector>

namespace Binding {

// Named, not anonymous: the frame's sources are compiled in batches.
namespace seenInTree {

using Hold = std::unique_ptr<Runtime::InUse>;

// Under the tree's lock: an object whose deletion is underway is skipped.
bool holdInto(std::vector<Hold>& holds, QObject* object)
{
    auto hold = std::make_unique<Runtime::InUse>(object);
    if (!hold->held())
        return false;
    holds.push_back(std::move(hold));
    return true;
}

std::vector<StandIn>& standIns()
{
    static std::vector<StandIn> finders; // under the interpreter lock
    return finders;
}

// An object met, as Python may see it: its Python object, or the conversion
// that makes one.
struct Shown
{
    QObject* object = nullptr;
    PyObject* python = nullptr; // a new reference
    detail::QObjectToPython convert = nullptr;
    QString name;
};

void release(std::vector<Shown>& shown)
{
    for (Shown& each : shown)
        Py_CLEAR(each.python);
}

// Of an object held, under the interpreter lock: false for one that Python
// may not see (the core's own, or Qt's).
bool classify(QObject* object, Shown& shown)
{
    shown.object = object;
    if (SbkObject* wrapper = Runtime::wrapperOf(object)) {
        auto* python = reinterpret_cast<PyObject*>(wrapper);
        if (detail::isOfFrameType(python) || Shiboken::Object::hasCppWrapper(wrapper)
            || Shiboken::Object::wasCreatedByPython(wrapper)) {
            Py_INCREF(python);
            shown.python = python;
        }
    }
    // Never that of a Python-made object, whose metaObject() runs Python.
    if (!shown.python)
        shown.convert = detail::boundClassConversion(*object);
    if (!shown.python && !shown.convert)
        return false;
    shown.name = object->objectName();
    return true;
}

// Its Python object, made now if need be (the object still held); false
// with the error set.
bool make(Shown& shown)
{
    if (!shown.python) {
        shown.python = shown.convert(shown.object);
        if (shown.python && !detail::isOfFrameType(shown.python))
            Py_CLEAR(shown.python); // the runtime's own type for it: not shown
        if (!shown.python)
            return !PyErr_Occurred();
    }
    return true;
}

QObject* selfObject(PyObject* self)
{
    return self && PyType_IsSubtype(Py_TYPE(self), Conversion<QObject>::pythonType()) ? detail::qobjectPart(self)
                                                                                       : nullptr;
}

// --- The members -----------------------------------------------------------------------------

struct Member
{
    const char* name;
    PyObject* original = nullptr;
};

Member s_parent{"parent"};
Member s_children{"children"};
Member s_findChild{"findChild"};
Member s_findChildren{"findChildren"};
Member s_sender{"sender"};

// The original member, for what it alone can answer: a call it refuses (its
// errors are the runtime's), or on an object that is gone.
PyObject* callOriginal(const Member& member, PyObject* self, PyObject* const* args, Py_ssize_t count,
                       PyObject* keywordNames)
{
    const Py_ssize_t positional = PyVectorcall_NARGS(count);
    const Py_ssize_t keywords = keywordNames ? PyTuple_GET_SIZE(keywordNames) : 0;
    std::vector<PyObject*> all;
    all.reserve(std::size_t(positional + keywords + 1));
    all.push_back(self);
    all.insert(all.end(), args, args + positional + keywords);
    return PyObject_Vectorcall(member.original, all.data(), std::size_t(positional + 1), keywordNames);
}

PyObject* parentShown(PyObject* self, PyTypeObject*, PyObject* const* args, Py_ssize_t count, PyObject* keywordNames)
{
    QObject* object = selfObject(self);
    if (!object || PyVectorcall_NARGS(count) != 0 || keywordNames)
        return callOriginal(s_parent, self, args, count, keywordNames);
    const Runtime::InUse selfHold(object);
    if (!selfHold.held())
        return detail::raiseAlreadyDeleted(self);
    std::vector<Hold> holds;
    Shown shown;
    bool seen = false;
    {
        Runtime::CoreLock core(Runtime::heldByThisThread);
        core.takeInterpreterBack();
        QObject* parent = Runtime::parentOf(*object, [&holds](QObject* met) { return holdInto(holds, met); });
        if (parent) {
            seen = classify(parent, shown);
            for (std::size_t i = 0; !seen && i < standIns().size(); ++i) {
                Hold standInHold;
                if (QObject* standIn = standIns()[i](*parent, *object, standInHold)) {
                    holds.push_back(std::move(standInHold));
                    seen = classify(standIn, shown);
                }
            }
        }
    }
    if (!seen)
        Py_RETURN_NONE;
    if (!make(shown))
        return nullptr;
    if (!shown.python)
        Py_RETURN_NONE;
    return shown.python;
}

// The objects below `parent` that Python may see: depth first, as Qt's
// findChildren; with `levelFirst`, each level's before the deeper ones, as
// Qt's findChild. Read in the core, each held.
void collect(const QObject& parent, bool recursive, bool levelFirst, std::vector<Hold>& holds,
             std::vector<Shown>& shown)
{
    const QList<QObject*> children =
        Runtime::childrenOf(parent, [&holds](QObject* met) { return holdInto(holds, met); });
    for (QObject* child : children) {
        Shown one;
        if (classify(child, one))
            shown.push_back(one);
        if (recursive && !levelFirst)
            collect(*child, true, false, holds, shown);
    }
    if (recursive && levelFirst) {
        for (QObject* child : children)
            collect(*child, true, true, holds, shown);
    }
}

std::vector<Shown> collectBelow(const QObject& parent, bool recursive, bool levelFirst, std::vector<Hold>& holds)
{
    std::vector<Shown> shown;
    Runtime::CoreLock core(Runtime::heldByThisThread);
    core.takeInterpreterBack();
    collect(parent, recursive, levelFirst, holds, shown);
    return shown;
}

PyObject* childrenShown(PyObject* self, PyTypeObject*, PyObject* const* args, Py_ssize_t count,
                        PyObject* keywordNames)
{
    QObject* object = selfObject(self);
    if (!object || PyVectorcall_NARGS(count) != 0 || keywordNames)
        return callOriginal(s_children, self, args, count, keywordNames);
    const Runtime::InUse selfHold(object);
    if (!selfHold.held())
        return detail::raiseAlreadyDeleted(self);
    std::vector<Hold> holds;
    std::vector<Shown> shown = collectBelow(*object, false, false, holds);
    PyObject* list = PyList_New(0);
    for (Shown& each : shown) {
        if (!list || !make(each) || (each.python && PyList_Append(list, each.python) != 0)) {
            Py_CLEAR(list);
            break;
        }
    }
    release(shown);
    return list;
}

// The name a find asks for: any (none given, or None), a text (an empty one
// matches the objects without a name, as in Qt), or a pattern (QRegExp,
// QRegularExpression) matched by its own methods.
class NameWanted
{
public:
    // False, with a TypeError, for anything else.
    bool take(PyObject* name)
    {
        if (!name || name == Py_None)
            return true;
        if (PyUnicode_Check(name)) {
            Py_ssize_t length = 0;
            const char* utf8 = PyUnicode_AsUTF8AndSize(name, &length);
            if (!utf8)
                return false;
            m_text = QString::fromUtf8(utf8, int(length));
            m_any = false;
            return true;
        }
        for (const char* pattern : {"QRegExp", "QRegularExpression"}) {
            PyObject* type = patternType(pattern);
            if (!type)
                return false;
            const int is = PyObject_IsInstance(name, type);
            Py_DECREF(type);
            if (is < 0)
                return false;
            if (is) {
                m_pattern = name;
                m_regExp = std::strcmp(pattern, "QRegExp") == 0;
                m_any = false;
                return true;
            }
        }
        PyErr_Format(PyExc_TypeError, "a name to find is a str, QRegExp or QRegularExpression, not %s",
                     Py_TYPE(name)->tp_name);
        return false;
    }

    // -1 with the error set.
    int matches(const QString& name) const
    {
        if (m_any)
            return 1;
        if (!m_pattern)
            return name == m_text ? 1 : 0;
        const QByteArray utf8 = name.toUtf8();
        PyObject* text = PyUnicode_FromStringAndSize(utf8.constData(), utf8.size());
        if (!text)
            return -1;
        PyObject* result = nullptr;
        if (m_regExp) {
            // On a copy, as Qt matches: indexIn keeps what it matched.
            PyObject* copy = PyObject_CallOneArg(reinterpret_cast<PyObject*>(Py_TYPE(m_pattern)), m_pattern);
            PyObject* at = copy ? PyObject_CallMethod(copy, "indexIn", "O", text) : nullptr;
            if (at) {
                const long index = PyLong_AsLong(at);
                result = index == -1 && PyErr_Occurred() ? nullptr : PyBool_FromLong(index != -1);
                Py_DECREF(at);
            }
            Py_XDECREF(copy);
        } else {
            PyObject* match = PyObject_CallMethod(m_pattern, "match", "O", text);
            result = match ? PyObject_CallMethod(match, "hasMatch", nullptr) : nullptr;
            Py_XDECREF(match);
        }
        Py_DECREF(text);
        if (!result)
            return -1;
        const int truth = PyObject_IsTrue(result);
        Py_DECREF(result);
        return truth;
    }

private:
    static PyObject* patternType(const char* name)
    {
        PyObject* module = PyImport_ImportModule("PySide2.QtCore");
        PyObject* type = module ? PyObject_GetAttrString(module, name) : nullptr;
        Py_XDECREF(module);
        return type;
    }

    bool m_any = true;
    QString m_text;
    PyObject* m_pattern = nullptr; // borrowed from the call's arguments
    bool m_regExp = false;
};

// The arguments of a find: (type, name = ""), by position or as arg__1, arg__2.
bool findArguments(PyObject* const* args, Py_ssize_t count, PyObject* keywordNames, PyObject*& type, PyObject*& name)
{
    const Py_ssize_t positional = PyVectorcall_NARGS(count);
    if (positional > 2)
        return false;
    type = positional > 0 ? args[0] : nullptr;
    name = positional > 1 ? args[1] : nullptr;
    const Py_ssize_t keywords = keywordNames ? PyTuple_GET_SIZE(keywordNames) : 0;
    for (Py_ssize_t i = 0; i < keywords; ++i) {
        PyObject* key = PyTuple_GET_ITEM(keywordNames, i);
        PyObject** slot = nullptr;
        if (PyUnicode_CompareWithASCIIString(key, "arg__1") == 0)
            slot = &type;
        else if (PyUnicode_CompareWithASCIIString(key, "arg__2") == 0)
            slot = &name;
        if (!slot || *slot)
            return false;
        *slot = args[positional + i];
    }
    return type && PyType_Check(type);
}

PyObject* find(const Member& member, bool first, PyObject* self, PyObject* const* args, Py_ssize_t count,
               PyObject* keywordNames)
{
    QObject* object = selfObject(self);
    PyObject* type = nullptr;
    PyObject* name = nullptr;
    if (!object || !findArguments(args, count, keywordNames, type, name))
        return callOriginal(member, self, args, count, keywordNames);
    NameWanted wanted;
    if (!wanted.take(name))
        return nullptr;
    const Runtime::InUse selfHold(object);
    if (!selfHold.held())
        return detail::raiseAlreadyDeleted(self);
    std::vector<Hold> holds;
    std::vector<Shown> shown = collectBelow(*object, true, first, holds);
    PyObject* found = first ? nullptr : PyList_New(0);
    bool failed = !first && !found;
    for (std::size_t i = 0; !failed && i < shown.size(); ++i) {
        Shown& each = shown[i];
        const int named = wanted.matches(each.name);
        if (named < 0 || !make(each)) {
            failed = true;
            break;
        }
        if (!named || !each.python)
            continue;
        const int typed = PyObject_IsInstance(each.python, type);
        if (typed < 0) {
            failed = true;
        } else if (typed && first) {
            found = each.python;
            each.python = nullptr;
            break;
        } else if (typed && PyList_Append(found, each.python) != 0) {
            failed = true;
        }
    }
    release(shown);
    if (failed) {
        Py_CLEAR(found);
        return nullptr;
    }
    if (!found)
        Py_RETURN_NONE;
    return found;
}

PyObject* findChildShown(PyObject* self, PyTypeObject*, PyObject* const* args, Py_ssize_t count,
                         PyObject* keywordNames)
{
    return find(s_findChild, true, self, args, count, keywordNames);
}

PyObject* findChildrenShown(PyObject* self, PyTypeObject*, PyObject* const* args, Py_ssize_t count,
                            PyObject* keywordNames)
{
    return find(s_findChildren, false, self, args, count, keywordNames);
}

// The sender is known to the runtime alone (a Python slot's): its answer,
// shown only if Python may see it.
PyObject* senderShown(PyObject* self, PyTypeObject*, PyObject* const* args, Py_ssize_t count, PyObject* keywordNames)
{
    PyObject* sender = callOriginal(s_sender, self, args, count, keywordNames);
    if (!sender || sender == Py_None)
        return sender;
    QObject* object = detail::qobjectPart(sender);
    if (!object)
        return sender;
    if (detail::isOfFrameType(sender))
        return sender;
    auto* wrapper = reinterpret_cast<SbkObject*>(sender);
    if (Shiboken::Object::hasCppWrapper(wrapper) || Shiboken::Object::wasCreatedByPython(wrapper))
        return sender;
    // The runtime's plain object for it goes; a bound one is shown as such.
    const Runtime::InUse hold(object);
    Py_DECREF(sender);
    if (!hold.held())
        Py_RETURN_NONE;
    return qobjectToPython(object);
}

#define BINDING_MEMBER_FUNCTION(function)                                                                             \
    reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(&function))

PyMethodDef s_shown[] = {
    {"parent", BINDING_MEMBER_FUNCTION(parentShown), METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "parent(self) -> QObject\n\nThe Qt parent, or the bound object standing for it; None when it is an object "
     "that the application keeps to itself, or when there is none."},
    {"children", BINDING_MEMBER_FUNCTION(childrenShown), METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "children(self) -> list\n\nThe Qt children that scripts may use: bound objects and the objects scripts "
     "made. Those that the application keeps to itself are left out."},
    {"findChild", BINDING_MEMBER_FUNCTION(findChildShown), METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "findChild(self, arg__1: type, arg__2: str = '') -> object\n\nThe first descendant of the type, of that name "
     "when one is given, among those that children() shows at each level; None when there is none."},
    {"findChildren", BINDING_MEMBER_FUNCTION(findChildrenShown), METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "findChildren(self, arg__1: type, arg__2: str | QRegExp | QRegularExpression = '') -> list\n\n"
     "The descendants of the type whose names match, among those that children() shows at each level."},
    {"sender", BINDING_MEMBER_FUNCTION(senderShown), METH_METHOD | METH_FASTCALL | METH_KEYWORDS,
     "sender(self) -> QObject\n\nThe object whose signal runs the current slot; None outside a slot, or when it "
     "is an object that the application keeps to itself."},
};

Member* const s_members[] = {&s_parent, &s_children, &s_findChild, &s_findChildren, &s_sender};

#undef BINDING_MEMBER_FUNCTION

} // namespace seenInTree


PyObject* qobjectToPython(QObject* object)
{
    if (!object)
        Py_RETURN_NONE;
    seenInTree::Shown shown;
    if (!seenInTree::classify(object, shown))
        Py_RETURN_NONE;
    if (!seenInTree::make(shown))
        return nullptr;
    if (!shown.python)
        Py_RETURN_NONE;
    return shown.python;
}

void representQtParentsBy(StandIn standIn)
{
    for (StandIn known : seenInTree::standIns())
        if (known == standIn)
            return;
    seenInTree::standIns().push_back(standIn);
}

void showOnlyBoundQObjects()
{
    PyTypeObject* type = Conversion<QObject>::pythonType();
    if (!type || seenInTree::s_parent.original)
        return;
    for (std::size_t i = 0; i < sizeof(seenInTree::s_members) / sizeof(seenInTree::s_members[0]); ++i) {
        seenInTree::Member& member = *seenInTree::s_members[i];
        PyObject* original = PyDict_GetItemString(type->tp_dict, member.name); // borrowed
        PyObject* shown = original ? PyDescr_NewMethod(type, &seenInTree::s_shown[i]) : nullptr;
        if (!shown) {
            PyErr_Clear();
            continue;
        }
        Py_INCREF(original);
        member.original = original; // kept for the process
        PyDict_SetItemString(type->tp_dict, member.name, shown);
        Py_DECREF(shown);
    }
    PyType_Modified(type);
}

} // namespace Binding
