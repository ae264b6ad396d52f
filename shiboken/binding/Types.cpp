/*
 * Helpers that bound classes call through the Shiboken runtime: guards on construction and
 * allocation, binding a new native object to its wrapper, casts and offsets across bound bases,
 * wrappers for native pointers, adapters from slot results, field accessors, and registration of
 * converters, enumerations and conversions. TypeBuilder collects slots, methods, text slots, one
 * constructor, properties and fields. Its introduce call then turns them into a PyType_Spec, has
 * the runtime create the type, attaches signature strings, fills the module's slot, and replaces
 * accessor pairs with properties. Every table and spec it makes is kept for the process. Each
 * folded type is recorded in methodTables so that showTypesWithoutFoldedMethods can later swap its
 * tp_methods.
 */
#include "Types.h"

#include <pep384impl.h>
#include <sbkversion.h>
#include <signature.h>

#include <algorithm>
#include <deque>
#include <cstdio>
#include <cstring>

namespace Binding {

// --- The runtime's objects ----------------------------------------------------------

#ifdef BINDING_READS_RUNTIME_STATE
using detail::stateOf;
using detail::RuntimeObjectState;
using detail::singletonFlag;
#endif

// Marked hot: on the way of every construction (see DEVELOPING.md).
[[gnu::hot]] bool refuseSecondConstruction(PyObject* self, PyTypeObject* bound)
{
    // The SbkObject view is needed by the runtime calls in either branch.
    auto* sbk = reinterpret_cast<SbkObject*>(self);
#if SHIBOKEN_MAJOR_VERSION == 5 && SHIBOKEN_MINOR_VERSION == 15
    // A deleted object has no pointer array left to fill; an object that
    // holds or held a native object keeps its pointer. Read where the
    // runtime keeps them, for an object of exactly the bound type.
    const RuntimeObjectState* state = stateOf(self);
    // Refusal happens in three cases: there is no pointer array (the object was deleted), the slot
    // for the bound type already holds a pointer, or the created flag is set. For an object of
    // exactly the bound type, slot 0 is read directly; a subclass instance asks the runtime for
    // the bound type's slot.
    const bool refuse = !state->cppPointers
        || (Py_TYPE(self) == bound ? state->cppPointers[0] : Shiboken::Object::cppPointer(sbk, bound)) != nullptr
        || (state->flags & detail::createdFlag) != 0;
#else
    // Without the known layout, the runtime's answers are used: the object is still valid, or
    // Python created its native object.
    const bool refuse = Shiboken::Object::isValid(self, false) || Shiboken::Object::wasCreatedByPython(sbk);
#endif
    if (refuse)
        PyErr_SetString(PyExc_RuntimeError, "You can't initialize an object twice!");
    // True means the Python error is already set, so the caller must fail the construction.
    return refuse;
}

// Checks that a block of the size the interpreter will need can be had, so a failed allocation
// becomes a MemoryError before any native object exists. For example, with tp_basicsize 48 on a
// 64-bit build, it requests 16 + 48 = 64 bytes, plus 16 more for a managed dictionary.
[[gnu::hot]] bool detail::roomForObject(PyTypeObject* type)
{
    // The interpreter's block for a new object: the object itself behind
    // the collector's header (and the dictionary pointers it keeps there
    // for some classes). Freed, it is the block the next request of that
    // size takes.
    std::size_t size = 2 * sizeof(void*) + std::size_t(type->tp_basicsize); // the header: two links
#ifdef Py_TPFLAGS_MANAGED_DICT
    // Types with a managed dictionary have two extra pointers before the object, and they must be
    // counted.
    if (PyType_HasFeature(type, Py_TPFLAGS_MANAGED_DICT))
        size += 2 * sizeof(PyObject*);
#endif
    void* block = PyObject_Malloc(size);
    if (!block) {
        PyErr_NoMemory();
        return false;
    }
    // The block is handed back at once, so the following allocation of the same size can reuse it.
    PyObject_Free(block);
    return true;
}

[[gnu::hot]] PyObject* newInstance(PyTypeObject* type, PyObject* args, PyObject* keywords)
{
    // On a false result the MemoryError is already set, and returning nullptr passes it on.
    if (!detail::roomForObject(type))
        return nullptr;
    PyObject* object = SbkObjectTpNew(type, args, keywords);
#if SHIBOKEN_MAJOR_VERSION == 5 && SHIBOKEN_MINOR_VERSION == 15
    // A fresh object starts with the singleton flag cleared, so that deleting it cannot take the
    // application with it.
    if (object)
        stateOf(object)->flags &= static_cast<unsigned char>(~singletonFlag);
#endif
    return object;
}

bool refuseAbstract(PyObject* self, PyTypeObject* bound, const char* className)
{
    // Only an object of exactly the abstract bound type is refused; a Python subclass of it
    // passes.
    if (Py_TYPE(self) != bound)
        return false;
    PyErr_Format(PyExc_NotImplementedError, "'%s' represents a C++ abstract class and cannot be instantiated",
                 className);
    return true;
}

// Stores the native pointer in the slot for the bound type, marks it valid and wrapped, then
// registers it with the binding manager.
[[gnu::hot]] bool bindNewObject(PyObject* self, PyTypeObject* bound, void* cppObject)
{
    auto* sbkSelf = reinterpret_cast<SbkObject*>(self);
    // If the pointer cannot be stored, false is returned and nothing else is changed.
    if (!Shiboken::Object::setCppPointer(sbkSelf, bound, cppObject))
        return false;
    try {
        Shiboken::Object::setValidCpp(sbkSelf, true);
        Shiboken::Object::setHasCppWrapper(sbkSelf, true);
        Shiboken::BindingManager& bindings = Shiboken::BindingManager::instance();
        // A stale wrapper still registered for the same address is released first, so that the
        // address maps only to this object.
        if (SbkObject* previous = Runtime::wrapperOf(cppObject))
            bindings.releaseWrapper(previous);
        bindings.registerWrapper(sbkSelf, cppObject); // allocates
    } catch (...) {
        // Not bound: the caller destroys the object, which the Python object
        // must not destroy a second time.
        Shiboken::Object::setValidCpp(sbkSelf, false);
        // Converts the caught C++ exception into a Python error for the caller.
        detail::raiseCaught(nullptr);
        return false;
    }
    return true;
}

PyObject* raiseOperatorNotImplemented()
{
    // Returns nullptr with the error set, the form a number or comparison slot returns for
    // failure.
    PyErr_SetString(PyExc_NotImplementedError, "operator not implemented.");
    return nullptr;
}

namespace detail {

// --- Bases ----------------------------------------------------------------------------

void* castWithBases(void* object, SbkObjectType* desired, const std::vector<BaseRecord>& bases)
{
    // Searches depth-first: each base's own bases are searched before the next sibling, and the
    // first match wins. The offset is computed from the actual object, so each step works on the
    // adjusted address.
    for (const BaseRecord& base : bases) {
        char* basePointer = static_cast<char*>(object) + base.offset(object);
        // The base's type is read through a pointer because that type exists only once its module
        // has created it.
        if (reinterpret_cast<PyTypeObject*>(desired) == *base.type)
            return basePointer;
        if (void* deeper = castWithBases(basePointer, desired, *base.baseBases))
            return deeper;
    }
    // nullptr means the desired type is not among these bases.
    return nullptr;
}

void* discoverWithBases(void* pointer, SbkObjectType* seenAs, const std::vector<BaseRecord>& bases)
{
    // When the pointer is seen as one of the direct bases, it is cast down from that base.
    // Otherwise each base's own discovery is tried, and a hit there is then cast down through this
    // base.
    for (const BaseRecord& base : bases) {
        if (reinterpret_cast<PyTypeObject*>(seenAs) == *base.type)
            return base.down(pointer);
        if (void* asBase = base.discoverBase(pointer, seenAs))
            return base.down(asBase);
    }
    return nullptr;
}

namespace {
// Collects the offsets of all bases, direct and indirect, from the start of the object. "from" is
// the offset of the current base within the object, so nested offsets add up: a base at 16 whose
// own base sits 8 further in gives 24.
void collectOffsets(const void* object, std::ptrdiff_t from, const std::vector<BaseRecord>& bases,
                    std::vector<int>& offsets)
{
    for (const BaseRecord& base : bases) {
        // The base's offset is measured from the base's own address inside the object, then
        // shifted by "from".
        const std::ptrdiff_t offset = from + base.offset(static_cast<const char*>(object) + from);
        // Offset 0 is the object itself, and duplicates from shared bases appear only once.
        if (offset != 0 && std::find(offsets.begin(), offsets.end(), int(offset)) == offsets.end())
            offsets.push_back(int(offset));
        collectOffsets(object, offset, *base.baseBases, offsets);
    }
}
} // namespace

// Builds the runtime's offset array for a type with several bases: every distinct nonzero base
// offset, then the QObject part's offset when a converter to it is given, then -1 as the
// terminator.
int* offsetsWithBases(const void* object, const std::vector<BaseRecord>& bases, void* (*toQObject)(void*))
{
    // The runtime asks once per type and keeps the array.
    std::vector<int> offsets;
    // Offsets are measured starting from the object's own address, so "from" begins at 0.
    collectOffsets(object, 0, bases, offsets);
    if (toQObject) {
        // The QObject part may sit at an offset that no listed base gives, so it is measured
        // through the cast function.
        const std::ptrdiff_t offset = static_cast<char*>(toQObject(const_cast<void*>(object)))
            - static_cast<const char*>(object);
        if (offset != 0 && std::find(offsets.begin(), offsets.end(), int(offset)) == offsets.end())
            offsets.push_back(int(offset));
    }
    // -1 ends the array; it can never be a valid offset here.
    offsets.push_back(-1);
    // The array is allocated with new[] and never freed here; ownership passes to the runtime,
    // which keeps it.
    int* kept = new int[offsets.size()];
    std::copy(offsets.begin(), offsets.end(), kept);
    return kept;
}

// --- Conversions of bound classes ------------------------------------------------------

PyObject* pointerToPythonOf(SbkObjectType* type, const void* in, QObject* qobject)
{
    // A null native pointer becomes None, with a new reference.
    if (!in)
        Py_RETURN_NONE;
    // An address that already has a wrapper gets that same Python object back, with a new
    // reference.
    if (SbkObject* existing = Runtime::wrapperOf(in)) {
        Py_INCREF(existing);
        return reinterpret_cast<PyObject*>(existing);
    }
    // The Python type of the object's run-time class, found through the type
    // discovery of the derived bound classes (which also adjusts the address).
    if (!roomForObject(reinterpret_cast<PyTypeObject*>(type)))
        return nullptr;
    // The runtime does not own the native object (ownership false) and may pick a derived Python
    // type (exact type false).
    PyObject* made = Shiboken::Object::newObject(type, const_cast<void*>(in), false, false);
    clearSingletonFlag(made);
    // A QObject's Qt parent is watched only after a wrapper has been made.
    if (made && qobject)
        watchQtParentOf(qobject);
    return made;
}

PyObject* adoptCopy(SbkObjectType* type, void* copy)
{
    // Python owns the copy, and its type is exactly the given type.
    PyObject* made = Shiboken::Object::newObject(type, copy, true, true);
    clearSingletonFlag(made);
    // The copy is a wrapper-class object, whose destructor takes care of the
    // Python object: the runtime must know, or deleting it from Python fails.
    if (made)
        Shiboken::Object::setHasCppWrapper(reinterpret_cast<SbkObject*>(made), true);
    return made;
}

// --- Slots ----------------------------------------------------------------------------------

int setAttributeAsBase(PyTypeObject* type, PyObject* self, PyObject* name, PyObject* value)
{
    // Sets the attribute as the base type would; with no base or no base setter, generic attribute
    // setting is used.
    PyTypeObject* base = type ? type->tp_base : nullptr;
    return base && base->tp_setattro ? base->tp_setattro(self, name, value)
                                     : PyObject_GenericSetAttr(self, name, value);
}

Py_hash_t hashFromResult(PyObject* result)
{
    // A null result already carries the error, and -1 is the slot's failure value.
    if (!result)
        return -1;
    // The mask conversion keeps the low bits of any integer, so a large value wraps instead of
    // overflowing.
    const Py_hash_t hash = Py_hash_t(PyLong_AsUnsignedLongLongMask(result));
    Py_DECREF(result);
    if (PyErr_Occurred())
        return -1;
    // Python reserves -1 for errors, so a hash of -1 becomes -2.
    return hash == -1 ? -2 : hash;
}

int truthFromResult(PyObject* result)
{
    if (!result)
        return -1;
    // PyObject_IsTrue gives -1 on error, the same value the slot uses for failure.
    const int truth = PyObject_IsTrue(result);
    Py_DECREF(result);
    return truth;
}

Py_ssize_t lengthFromResult(PyObject* result)
{
    if (!result)
        return -1;
    // A non-integer or an overflowing result gives -1 with the error set.
    const Py_ssize_t length = PyLong_AsSsize_t(result);
    Py_DECREF(result);
    return length;
}

// --- Fields ------------------------------------------------------------------------------------

PyObject* fieldGetter(PyObject* self, void* closure)
{
    // An object whose native object is gone fails the read before the field is touched.
    if (!Shiboken::Object::isValid(self))
        return nullptr;
    PyObject* value = nullptr;
    // The value stays nullptr unless get produces one, and nullptr reports failure.
    guardedSlot([&] { value = static_cast<const FieldBase*>(closure)->get(self); });
    return value;
}

int fieldSetter(PyObject* self, PyObject* value, void* closure)
{
    const auto* field = static_cast<const FieldBase*>(closure);
    // A null value means the attribute is being deleted, which fields do not allow.
    if (!value) {
        PyErr_Format(PyExc_TypeError, "'%s' may not be deleted", field->name);
        return -1;
    }
    if (!Shiboken::Object::isValid(self))
        return -1;
    bool set = false;
    // The lambda stores false unless set succeeds, and false becomes -1.
    guardedSlot([&] { set = field->set(self, value); });
    return set ? 0 : -1;
}

void raiseWrongFieldType(const FieldBase& field)
{
    PyErr_Format(PyExc_TypeError, "wrong type attributed to '%s', '%s' or convertible type expected", field.name,
                 field.expected);
}

bool isOwnConversion(PyTypeObject* type, SbkConverter* converter)
{
    // Only the last component is used: "PySide2.QtCore.QPointF" is looked up as "QPointF".
    const char* name = type->tp_name; // "PySide2.QtCore.QPointF"
    const char* dot = std::strrchr(name, '.');
    // True only when the converter registered under that short name is this same converter.
    return converter && Shiboken::Conversions::getConverter(dot ? dot + 1 : name) == converter;
}

// Wraps a field of the owner at its own address, without copying it.
PyObject* viewFieldInPlace(PyObject* owner, SbkObjectType* type, void* field)
{
    if (SbkObject* existing = Runtime::wrapperOf(field)) {
        // A field at offset 0 has the owner's own address, so the owner's wrapper is skipped and a
        // separate view is made.
        if (reinterpret_cast<PyObject*>(existing) != owner) {
            Py_INCREF(existing);
            return reinterpret_cast<PyObject*>(existing);
        }
    }
    if (!roomForObject(reinterpret_cast<PyTypeObject*>(type)))
        return nullptr;
    // The view does not own the field's memory (ownership false).
    PyObject* view = Shiboken::Object::newObject(type, field, false, true);
    if (!view)
        return nullptr;
    clearSingletonFlag(view);
    // The view lives and dies with its owner.
    Shiboken::Object::setParent(owner, view);
    return view;
}

// --- Registration --------------------------------------------------------------------------

SbkConverter* registerClassConverter(PyTypeObject* type, const char* className, const std::type_info& apiType,
                                     const std::type_info& wrapperType, PythonToCppFunc toCppPointer,
                                     IsConvertibleToCppFunc isPointerConvertible, CppToPythonFunc pointerToPython,
                                     CppToPythonFunc copyToPython)
{
    // A converter that can copy values is created only when a copy function is given; otherwise
    // pointers are the only form it handles.
    auto* sbk = reinterpret_cast<SbkObjectType*>(type);
    SbkConverter* converter = copyToPython
        ? Shiboken::Conversions::createConverter(sbk, toCppPointer, isPointerConvertible, pointerToPython,
                                                 copyToPython)
        : Shiboken::Conversions::createConverter(sbk, toCppPointer, isPointerConvertible, pointerToPython);
    // The class name is registered as a value, as a pointer and as a reference.
    const std::string name(className);
    // For "QPointF", the names registered are "QPointF", "QPointF*" and "QPointF&".
    for (const std::string& alias : {name, name + "*", name + "&"})
        Shiboken::Conversions::registerConverterName(converter, alias.c_str());
    // The runtime's type names: a leading '*' (pointer marker) is not part of them.
    for (const char* runTimeName : {apiType.name(), wrapperType.name()})
        Shiboken::Conversions::registerConverterName(converter, runTimeName + (*runTimeName == '*' ? 1 : 0));
    // The same converter is also registered under the run-time type names of both the API class
    // and the wrapper class.
    return converter;
}

void registerClassFunctions(PyTypeObject* type, MultipleInheritanceInitFunction offsets, SpecialCastFunction cast,
                            TypeDiscoveryFuncV2 discover)
{
    // Installs the offset, cast and type-discovery hooks that the runtime calls for this type.
    auto* sbk = reinterpret_cast<SbkObjectType*>(type);
    Shiboken::ObjectType::setMultipleInheritanceFunction(sbk, offsets);
    Shiboken::ObjectType::setCastFunction(sbk, cast);
    Shiboken::ObjectType::setTypeDiscoveryFunctionV2(sbk, discover);
}

} // namespace detail

// --- TypeBuilder ----------------------------------------------------------------------

namespace {

int forwardTraverse(PyObject* self, visitproc visit, void* arg)
{
    // Garbage collection passes straight to the runtime's base object type.
    return reinterpret_cast<PyTypeObject*>(SbkObject_TypeF())->tp_traverse(self, visit, arg);
}

int forwardClear(PyObject* self)
{
    // Clearing for garbage collection is likewise done by the base object type.
    return reinterpret_cast<PyTypeObject*>(SbkObject_TypeF())->tp_clear(self);
}

// Installed as tp_new when the type is not constructible; it names the type in the TypeError.
PyObject* refuseInstances(PyTypeObject* type, PyObject*, PyObject*)
{
    PyErr_Format(PyExc_TypeError, "cannot create '%s' instances", type->tp_name);
    return nullptr;
}

// "2:plinx.project.View": the runtime reads the number of leading name
// components that name the module.
const char* specName(const char* moduleName, const char* className)
{
    // There is one component per dot, plus one.
    int components = 1;
    for (const char* c = moduleName; *c; ++c)
        components += *c == '.';
    // The string is never freed, so the returned pointer stays valid as long as the type does.
    // "plinx.project" and "View" give "2:plinx.project.View".
    auto* name = new std::string(std::to_string(components) + ":" + moduleName + "." + className);
    return name->c_str();
}

} // namespace

// The slot is the class's index in its module's type list; every type gets the GC slots that
// forward to the base object.
TypeBuilder::TypeBuilder(const Module* module, const char* className, int slot)
    : m_module(module), m_className(className), m_slot(slot)
{
    // A missing module, a missing name or a negative slot ends the process.
    if (!module || !className || slot < 0)
        Py_FatalError("a bound type is declared that its module does not list");
    this->slot<&forwardTraverse>(Py_tp_traverse);
    this->slot<&forwardClear>(Py_tp_clear);
}

// The result has the form module.Class.member.
std::string TypeBuilder::qualified(const std::string& member) const
{
    return std::string(m_module->qualifiedName) + "." + m_className + "." + member;
}

// Registering a slot id a second time replaces the earlier function, so the last registration
// wins.
void TypeBuilder::table(int id, void* function)
{
    for (PyType_Slot& existing : m_slots) {
        if (existing.slot == id) {
            existing.pfunc = function;
            return;
        }
    }
    m_slots.push_back({id, function});
}

void TypeBuilder::method(const FunctionBase* function, int flags)
{
    // __copy__ is kept apart so it always comes last in both the method table and the signatures.
    if (function->site().shortName == "__copy__") {
        m_copy = function;
    } else {
        m_methods.push_back(function);
        m_methodFlags.push_back(flags);
    }
}

void TypeBuilder::textSlot(const FunctionBase* function)
{
    m_textSlots.push_back(function);
}

// Only one constructor is kept; a later call replaces the earlier one.
void TypeBuilder::constructor(const FunctionBase* function)
{
    m_constructor = function;
}

void TypeBuilder::property(const char* name, const FunctionBase* getter, const FunctionBase* setter)
{
    // The accessors are registered as ordinary methods first; foldProperties later replaces them
    // with the property.
    method(getter);
    if (setter)
        method(setter);
    m_properties.push_back({name, getter->site().shortName, setter ? setter->site().shortName : std::string()});
}

void TypeBuilder::field(detail::FieldBase* field)
{
    m_fields.push_back(field);
}

// Constructors (numbered), text slots, methods in ASCII order, __copy__.
std::vector<std::string> TypeBuilder::signatureLines() const
{
    std::vector<std::string> lines;
    if (m_constructor)
        m_constructor->appendSignatureLines(lines);
    for (const FunctionBase* text : m_textSlots)
        text->appendSignatureLines(lines);
    std::vector<const FunctionBase*> sorted(m_methods);
    // The sort is stable, so overloads with the same name keep their order of registration.
    std::stable_sort(sorted.begin(), sorted.end(), [](const FunctionBase* a, const FunctionBase* b) {
        return a->site().shortName < b->site().shortName;
    });
    for (const FunctionBase* function : sorted)
        function->appendSignatureLines(lines);
    if (m_copy)
        m_copy->appendSignatureLines(lines);
    return lines;
}

PyTypeObject* TypeBuilder::introduce(PyObject* module, const char* nativeName, ObjectDestructor destructor,
                                     const std::vector<PyTypeObject*>& bases)
{
    // Without this, the type would inherit a constructor from its base type.
    if (!m_constructible) // the runtime would otherwise inherit a constructor from the base type
        slot<&refuseInstances>(Py_tp_new);
    if (m_deallocate)
        table(Py_tp_dealloc, reinterpret_cast<void*>(m_deallocate));

    // Tables and specs live as long as the types made from them.
    auto* methods = m_methodTable = new std::vector<PyMethodDef>();
    std::vector<const FunctionBase*> sorted(m_methods);
    for (std::size_t i = 0; i < m_methods.size(); ++i)
        methods->push_back(m_methods[i]->methodDef(m_methodFlags[i]));
    // The method table is ordered by name with strcmp, the same byte order used for the signature
    // lines.
    std::sort(methods->begin(), methods->end(),
              [](const PyMethodDef& a, const PyMethodDef& b) { return std::strcmp(a.ml_name, b.ml_name) < 0; });
    if (m_copy)
        methods->push_back(m_copy->methodDef(0));
    // An all-null row terminates the method table.
    methods->push_back({nullptr, nullptr, 0, nullptr});
    table(Py_tp_methods, methods->data());
    if (!m_fields.empty()) {
        auto* getset = new std::vector<PyGetSetDef>();
        for (detail::FieldBase* field : m_fields)
            getset->push_back({field->name, &detail::SlotEntry<&detail::fieldGetter>::call,
                               &detail::SlotEntry<&detail::fieldSetter>::call, field->doc, field});
        getset->push_back({nullptr, nullptr, nullptr, nullptr, nullptr});
        table(Py_tp_getset, getset->data());
    }

    if (const char* text = docText())
        table(Py_tp_doc, const_cast<char*>(text));

    auto* typeSlots = new std::vector<PyType_Slot>(m_slots);
    // A Py_tp_base slot is placed at the front with a null value.
    typeSlots->insert(typeSlots->begin(), PyType_Slot{Py_tp_base, nullptr});
    typeSlots->push_back({0, nullptr});
    unsigned long flags = Py_TPFLAGS_DEFAULT | Py_TPFLAGS_HAVE_GC;
    if (m_subclassable)
        flags |= Py_TPFLAGS_BASETYPE;
    // The spec's basic size is that of a plain SbkObject; the name carries the count of module
    // components.
    auto* typeSpec = new PyType_Spec{specName(m_module->qualifiedName, m_className), int(sizeof(SbkObject)), 0,
                                     static_cast<unsigned int>(flags), typeSlots->data()};

    PyObject* baseTuple = nullptr;
    if (!bases.empty()) {
        baseTuple = PyTuple_New(Py_ssize_t(bases.size()));
        for (std::size_t i = 0; i < bases.size(); ++i) {
            // PyTuple_SET_ITEM steals a reference, so each base is given one more reference first.
            Py_INCREF(bases[i]);
            PyTuple_SET_ITEM(baseTuple, Py_ssize_t(i), reinterpret_cast<PyObject*>(bases[i]));
        }
    }
    // The first base is passed as the primary base, and the tuple holds all of them.
    SbkObjectType* created = Shiboken::ObjectType::introduceWrapperType(
        module, m_className, nativeName, typeSpec, destructor,
        bases.empty() ? nullptr : reinterpret_cast<SbkObjectType*>(bases.front()), baseTuple, 0);
    // The tuple's own reference is dropped whether or not the type was created.
    Py_XDECREF(baseTuple);
    if (!created)
        return nullptr;
    auto* type = reinterpret_cast<PyTypeObject*>(created);
    // The lines and the pointer array, ended by nullptr, are never freed, so the pointers handed
    // on stay valid.
    auto* lines = new std::vector<std::string>(signatureLines());
    auto* pointers = new std::vector<const char*>();
    for (const std::string& line : *lines)
        pointers->push_back(line.c_str());
    pointers->push_back(nullptr);
    InitSignatureStrings(type, pointers->data());
    // The module's slot is filled before folding, while the accessor methods are still present.
    m_module->fillType(m_slot, type);
    foldProperties(type);
    return type;
}

const char* TypeBuilder::docText() const
{
    // A type without documentation gets no tp_doc slot.
    if (!m_doc)
        return nullptr;
    // Kept for the process, as the types are: a table the sanitizer's leak
    // check reaches.
    static std::deque<std::string> texts;
    // A deque keeps earlier strings at their addresses as new ones are added, so each type's doc
    // pointer stays valid.
    std::string* text = &texts.emplace_back(m_doc);
    // Construction forms are listed only for a type that can be constructed.
    if (m_constructor && m_constructible) {
        *text += "\n\nConstructed as:\n";
        for (const std::string& form : m_constructor->callForms(m_className))
            *text += "\n    " + form;
    }
    return text->c_str();
}

// Each accessor pair becomes its property, and the pair leaves the type,
// unless the type already has an attribute of the property's name.
void TypeBuilder::foldProperties(PyTypeObject* type) const
{
    // Runs after the type exists, because the accessors are looked up on the type itself.
    auto* typeObject = reinterpret_cast<PyObject*>(type);
    // The methods the type still has, for the runtime's signature support
    // (see showTypesWithoutFoldedMethods).
    auto* remaining = new std::vector<PyMethodDef>();
    for (const PropertyFold& property : m_properties) {
        // An attribute that already exists keeps its name, and its accessors stay as methods.
        if (PyObject_HasAttrString(typeObject, property.name))
            continue;
        bool ok = false;
        if (PyObject* getter = PyObject_GetAttrString(typeObject, property.getter.c_str())) {
            PyObject* setter = nullptr;
            PyObject* made = nullptr;
            if (!property.setter.empty()) {
                setter = PyObject_GetAttrString(typeObject, property.setter.c_str());
                // A "s" argument given nullptr becomes None, so this calls property(getter,
                // setter, None). If the setter is missing, made stays null and the failure path is
                // taken.
                if (setter)
                    made = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "OOs", getter, setter,
                                                 nullptr);
            } else {
                made = PyObject_CallFunction(reinterpret_cast<PyObject*>(&PyProperty_Type), "Oss", getter, nullptr,
                                             nullptr);
            }
            // Success means the property is stored and each accessor is deleted from the type.
            ok = made && PyObject_SetAttrString(typeObject, property.name, made) == 0
                && PyObject_DelAttrString(typeObject, property.getter.c_str()) == 0
                && (!setter || PyObject_DelAttrString(typeObject, property.setter.c_str()) == 0);
            Py_XDECREF(made);
            Py_XDECREF(setter);
            Py_DECREF(getter);
        }
        // Any failure prints the Python error and ends the process, naming the property and the
        // class.
        if (!ok) {
            PyErr_Print();
            char text[256];
            std::snprintf(text, sizeof text, "Cannot initialize '%s' property of '%s' class", property.name,
                          m_className);
            Py_FatalError(text);
        }
    }
    for (const PyMethodDef& row : *m_methodTable) {
        // Rows whose names no longer exist in the type's dictionary are dropped. The terminator
        // row has no name and is always kept, so the table stays terminated.
        if (row.ml_name && PyDict_GetItemString(type->tp_dict, row.ml_name) == nullptr)
            continue;
        remaining->push_back(row);
    }
    // Both tables are recorded together, the full one and the one without folded accessors.
    detail::methodTables().push_back({type, m_methodTable->data(), remaining->data()});
}

namespace detail {

std::vector<MethodTables>& methodTables()
{
    // The registry is built on first use and shared by every type folded in the process.
    static std::vector<MethodTables> tables;
    return tables;
}

void showTypesWithoutFoldedMethods(bool yes)
{
    // True shows the methods that remain after folding; false restores the full table.
    for (const MethodTables& tables : methodTables())
        tables.type->tp_methods = yes ? tables.withoutFolded : tables.full;
}

} // namespace detail

// --- Namespaces --------------------------------------------------------------------------

Namespace::Namespace(PyObject* module, const Module& owner, const char* className)
    : m_module(module), m_owner(owner), m_builder(&owner, className, owner.slotOf(className))
{
    // A namespace can be neither subclassed nor instantiated, so introduce installs
    // refuseInstances.
    m_builder.subclassable(false);
    m_builder.constructible(false);
}

PyTypeObject* Namespace::introduce()
{
    // A namespace has no destructor and no bases, and its native name is its class name.
    return m_builder.introduce(m_module, m_builder.className(), nullptr, {});
}

// --- Enumerations and conversions ------------------------------------------------------

PyTypeObject* createEnumeration(PyObject* module, const Module& owner, int slot, const char* name,
                                EnumMembers members, CppToPythonFunc toPython, PythonToCppFunc toCpp,
                                IsConvertibleToCppFunc isConvertible, const char* doc)
{
    // The same "count:module.name" form is used as for classes.
    PyTypeObject* type = Shiboken::Enum::createGlobalEnum(module, name, specName(owner.qualifiedName, name), name);
    if (!type)
        return nullptr;
    if (doc) {
        PyObject* text = PyUnicode_FromString(doc);
        // The text is set as __doc__ in the type's dictionary; a failure to make or store it
        // returns nullptr.
        const bool set = text && PyDict_SetItemString(type->tp_dict, "__doc__", text) == 0;
        Py_XDECREF(text);
        if (!set)
            return nullptr;
    }
    // A Python subclass of an enumeration cannot be instantiated safely.
    type->tp_flags &= ~Py_TPFLAGS_BASETYPE;
    // The flags were changed after creation, so the type's cached state must be refreshed.
    PyType_Modified(type);
    for (const auto& member : members) {
        // Any member that fails to be created stops the process and returns nullptr, with the type
        // left partly filled.
        if (!Shiboken::Enum::createGlobalEnumItem(type, module, member.first, member.second))
            return nullptr;
    }
    SbkConverter* converter = Shiboken::Conversions::createConverter(type, toPython);
    Shiboken::Conversions::addPythonToCppValueConversion(converter, toCpp, isConvertible);
    Shiboken::Enum::setTypeConverter(type, converter);
    Shiboken::Conversions::registerConverterName(converter, name);
    // The module's slot is filled only when every step has succeeded.
    owner.fillType(slot, type);
    return type;
}

SbkConverter* registerConversion(const Module& owner, int slot, PyTypeObject* pythonType, CppToPythonFunc toPython,
                                 std::initializer_list<FromPython> fromPython)
{
    // The slot must index the module's conversion list; otherwise the process ends.
    if (slot < 0 || slot >= owner.converterCount)
        Py_FatalError("a conversion has no slot in its module's conversion list");
    SbkConverter* converter = Shiboken::Conversions::createConverter(pythonType, toPython);
    Shiboken::Conversions::registerConverterName(converter, owner.converterNames[slot]);
    // Each Python-to-C++ conversion is added in the order given.
    for (const FromPython& conversion : fromPython)
        Shiboken::Conversions::addPythonToCppValueConversion(converter, conversion.convert,
                                                             conversion.isConvertible);
    owner.fillConverter(slot, converter);
    return converter;
}

} // namespace Binding
