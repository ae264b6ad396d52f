// The declarations of the test-only module bindingprobe.

#include "probe_python.h"

using namespace Binding;

BINDING_MODULE_STORAGE(bindingprobe)

namespace {

// Both virtual operations of a shape reach Python overrides.
template <typename T>
class ShapeRouting : public Wrapper<T>
{
public:
    using Wrapper<T>::Wrapper;
    // Each override passes route the Python method name, a default-constructed fallback of the
    // result type and a lambda whose T:: qualified call reaches T's own implementation without
    // dispatching back into this override.
    QString name() const override { return this->route("name", QString(), [&] { return T::name(); }); }
    // draw also hands times to routeVoid, and keeps its boolean result in m_ranToEnd, which
    // drawShape reports through ranToEnd().
    void draw(int times) override { this->m_ranToEnd = this->routeVoid("draw", [&] { T::draw(times); }, times); }
    QSize bounds() const override { return this->route("bounds", QSize(), [&] { return T::bounds(); }); }
    QMap<QString, QVariant> tags() const override
    {
        return this->route("tags", QMap<QString, QVariant>(), [&] { return T::tags(); });
    }
    QVector<QString> labels() const override
    {
        return this->route("labels", QVector<QString>(), [&] { return T::labels(); });
    }
};

class ShapeWrapper : public ShapeRouting<Shape>
{
public:
    using ShapeRouting::ShapeRouting;
    // Shape declares area and reset pure, so there is no base implementation to call; pure is
    // passed where the concrete wrapper passes a lambda.
    double area() const override { return route("area", 0.0, pure); }
    void reset() override { m_ranToEnd = routeVoid("reset", pure); }
};

template <typename T>
class ConcreteShapeWrapper : public ShapeRouting<T>
{
public:
    using ShapeRouting<T>::ShapeRouting;
    // Square, Circle and Tile implement area and reset, so these lambdas call T's versions.
    double area() const override { return this->route("area", 0.0, [&] { return T::area(); }); }
    void reset() override { this->m_ranToEnd = this->routeVoid("reset", [&] { T::reset(); }); }
};

template <typename Container>
void registerContainer(bindingprobe::Converter slot, PyTypeObject* pythonType)
{
    // Registers one C++-to-Python function and one Python-to-C++ pair, toCpp with its
    // isConvertible check, for the given slot.
    registerConversion(bindingprobe::module, slot, pythonType, &Container::toPython,
                       {{&Container::toCpp, &Container::isConvertible}});
}

// OptionalSize: a QSize or None.
PyObject* optionalSizeToPython(const void* in)
{
    const auto& size = *static_cast<const boost::optional<QSize>*>(in);
    // An empty optional becomes None; an engaged one is converted as a plain QSize.
    if (!size)
        Py_RETURN_NONE;
    return Conversion<QSize>::toPython(*size);
}
void sizeToOptional(PyObject* in, void* out)
{
    QSize size;
    // The QSize is filled first and then assigned, which leaves the optional engaged.
    Shiboken::Conversions::pythonToCppCopy(Conversion<QSize>::converter(), in, &size);
    *static_cast<boost::optional<QSize>*>(out) = size;
}
PythonToCppFunc isSizeForOptional(PyObject* in)
{
    // PyObject_TypeCheck also accepts subclasses of the QSize type; anything else returns null.
    return PyObject_TypeCheck(in, Conversion<QSize>::pythonType()) ? &sizeToOptional : nullptr;
}
void noneToOptionalSize(PyObject*, void* out)
{
    *static_cast<boost::optional<QSize>*>(out) = boost::none;
}
PythonToCppFunc isNoneForOptionalSize(PyObject* in)
{
    // Only None itself selects noneToOptionalSize, which empties the optional.
    return in == Py_None ? &noneToOptionalSize : nullptr;
}

} // namespace

void init_Sample(PyObject* module)
{
    ValueClass<Sample> type(module);
    // lock_held keeps this default, while lock_held_released passes releaseLock, so the two
    // methods let a test compare lockHeld() under both settings.
    type.defaultLock(keepLock);
    // count defaults to 0, matching m_count's initial value.
    type.constructor(init<>(), init<const QString&, int>("text", arg("count") = 0));
    type.property("text", &Sample::get_text, &Sample::set_text);
    type.property("count", &Sample::get_count, &Sample::set_count, "value");
    type.field("origin", &Sample::origin);
    type.field("limit", &Sample::limit, expects("QSize or None"));
    // Computed from count on each read: count 3 gives twice 6.
    type.property("twice", named("count_twice", [](const Sample& sample) { return sample.get_count() * 2; }),
                  resultText("int"));
    type.method("or_none", [](const Sample& sample) { return sample; }, noneWhenNull);
    // With count 4: scaled(3) uses denominator 1 and gives 12.0, scaled(3, 2) gives 6.0,
    // scaled(0.5) gives 2.0.
    type.method("scaled", overload(&Sample::scaledByRatio, "numerator", arg("denominator") = 1),
                overload(&Sample::scaledBy, "factor"));
    // Which of two overloads that differ by int and float a number picks, in
    // either order of declaration.
    const auto takesInt = [](const Sample&, int) { return QStringLiteral("int"); };
    const auto takesFloat = [](const Sample&, double) { return QStringLiteral("float"); };
    type.method("int_or_float", overload(takesInt, "number"), overload(takesFloat, "number"));
    type.method("float_or_int", overload(takesFloat, "number"), overload(takesInt, "number"));
    // With every default, describe() returns the text unpadded and in its own case.
    type.method("describe", &Sample::describe, arg("prefix") = QString(), arg("width") = 0, arg("upper") = false);
    type.method("lock_held", [](const Sample&) { return lockHeld(); });
    type.method("lock_held_released", [](const Sample&) { return lockHeld(); }, releaseLock);
    // Py_NewRef increments the object's count before returning it.
    type.method("identity", [](const Sample&, PyObject* object) { return Py_NewRef(object); }, "object");
    type.method("lock_held_without", [](const Sample&, PyObject*) { return Runtime::inCore(&lockHeld); }, "object");
    // Reads the sample on both sides of a call into Python (which may delete it).
    type.method("text_around",
                [](const Sample& sample, PyObject* callback) {
                    const QString before = sample.get_text();
                    // Py_XDECREF accepts the null that a raising callback returns, and PyErr_Clear
                    // drops that exception so the method still returns normally.
                    Py_XDECREF(PyObject_CallNoArgs(callback));
                    PyErr_Clear();
                    return before + sample.get_text();
                },
                "callback");
    type.method("paired",
                [](const Sample& sample, const ProbeCountAndText& pair) {
                    // Pair (2, "x") with count 3 and text "ab" gives (6, "xab").
                    return ProbeCountAndText(pair.first * sample.get_count(), pair.second + sample.get_text());
                },
                "pair");
    // Sample's operator== compares both text and count.
    type.compare<Equal>();
    type.introduce();
}

void init_Shape(PyObject* module)
{
    ObjectClass<Shape, ShapeWrapper> type(module);
    // ShapeWrapper supplies area and reset, which Shape leaves pure.
    type.abstract();
    type.constructor(init<>());
    type.method("area", &Shape::area);
    type.method("name", &Shape::name);
    type.method("describe", &Shape::describe);
    type.method("draw", &Shape::draw, "times");
    type.method("reset", &Shape::reset);
    type.method("bounds", &Shape::bounds);
    type.method("tags", &Shape::tags);
    type.method("labels", &Shape::labels);
    type.introduce();
}

void init_Square(PyObject* module)
{
    ObjectClass<Square, ConcreteShapeWrapper<Square>> type(module);
    type.base<Shape>();
    type.constructor(init<double>(arg("side") = 1.0));
    type.introduce();
}

void init_Circle(PyObject* module)
{
    ObjectClass<Circle, ConcreteShapeWrapper<Circle>> type(module);
    type.base<Shape>();
    type.constructor(init<double>(arg("radius") = 1.0));
    type.introduce();
}

void init_Blank(PyObject* module)
{
    ObjectClass<Blank> type(module);
    // Matches Blank, whose constructor looks at no argument.
    type.constructor(init<>(ignoresArguments));
    type.introduce();
}

void init_Labelled(PyObject* module)
{
    ObjectClass<Labelled> type(module);
    type.constructor(init<>());
    type.property("label", &Labelled::get_label, &Labelled::set_label);
    type.introduce();
}

void init_Tile(PyObject* module)
{
    ObjectClass<Tile, ConcreteShapeWrapper<Tile>> type(module);
    // Bases are declared in C++ order: Labelled first, so Tile's Shape sits at a nonzero offset.
    type.base<Labelled>();
    type.base<Shape>();
    type.constructor(init<>());
    type.introduce();
}

void init_Canvas(PyObject* module)
{
    ObjectClass<Canvas> type(module);
    type.constructor(init<>());
    // add and adopt bind the same Canvas::add with different ownership options; in both cases
    // Canvas's destructor deletes the shape.
    type.method("add", &Canvas::add, "shape", argumentOwnedByCpp<1>);
    type.method("adopt", &Canvas::add, "shape", argumentChildOfSelf<1>);
    type.method("at", &Canvas::at, "index");
    // An empty canvas makes at(0) return null.
    type.method("first", [](const Canvas& canvas) { return canvas.at(0); }, resultChildOfSelf);
    // take removes the shape from the vector, so Canvas no longer deletes it.
    type.method("take", &Canvas::take, "index", resultOwnedByPython);
    type.method("count", &Canvas::count);
    type.method("describe_all", &Canvas::describeAll);
    type.method("lock_held", [](const Canvas&) { return lockHeld(); });
    type.method("lock_held_with", [](const Canvas&, PyObject*) { return lockHeld(); }, "object");
    type.method("lock_held_with_type", [](const Canvas&, PyTypeObject*) { return lockHeld(); }, "type");
    type.method("type_name", [](const Canvas&, PyTypeObject* type) { return QString::fromUtf8(type->tp_name); },
                "type");
    type.length(&Canvas::count);
    // An empty canvas is false.
    type.truth([](const Canvas& canvas) { return canvas.count() > 0; });
    type.subscript([](const Canvas& canvas, PyObject* key) -> PyObject* {
        // A non-int key becomes -1, which at() rejects, so it and an out-of-range index both raise
        // IndexError carrying the key.
        const long index = PyLong_Check(key) ? PyLong_AsLong(key) : -1;
        if (Shape* shape = canvas.at(int(index)))
            return Binding::toPython(shape);
        PyErr_SetObject(PyExc_IndexError, key);
        return nullptr;
    });
    type.introduce();
}

void init_Emitter(PyObject* module)
{
    ObjectClass<Emitter> type(module);
    type.constructor(init<QObject*>(arg("parent") = nullptr));
    type.method("fire", &Emitter::fire, "value");
    type.method("deliver", &Emitter::deliver, "type");
    type.method("part", &Emitter::part);
    type.compare<Equal | NotEqual>();
    type.introduce();
}

void init_Part(PyObject* module)
{
    ObjectClass<Part> type(module);
    type.introduce();
}

void init_Probe(PyObject* module)
{
    Namespace type(module, bindingprobe::module, "Probe");
    type.staticMethod("lock_held", &lockHeld);
    type.staticMethod("describe_shape", &describeShape, "shape");
    type.staticMethod("draw_shape", &drawShape, "shape", "times");
    type.staticMethod("reset_shape", &resetShape, "shape");
    // Each of these returns the default-constructed result for a null shape.
    type.staticMethod("bounds_of", [](Shape* shape) { return shape ? shape->bounds() : QSize(); }, "shape");
    type.staticMethod("tags_of", [](Shape* shape) { return shape ? shape->tags() : VariantMap(); }, "shape");
    type.staticMethod("labels_of", [](Shape* shape) { return shape ? shape->labels() : QVector<QString>(); },
                      "shape");
    type.staticMethod("deliver_many", &deliverMany, "receiver", "type", "count");
    // Why the shape's area fell back to its default ("" when it did not).
    type.staticMethod("area_failure", [](Shape* shape) {
        if (shape)
            shape->area();
        return QString::fromStdString(Binding::lastRoutingFailure());
    }, "shape");
    // The implicit Tile* to Shape* conversion adds the Shape subobject's offset, since Labelled
    // comes first.
    type.staticMethod("tile_as_shape", [](Tile* tile) -> Shape* { return tile; }, "tile");
    type.staticMethod("label_of", [](Labelled* labelled) { return labelled ? labelled->get_label() : QString(); },
                      "labelled");
    type.staticMethod("exactly_two", [](int first, int second) { return first + second; }, "first", "second",
                      wrongCountIsWrongArguments);
    // keptPart's object is never deleted; resultLent marks it as lent to Python.
    type.staticMethod("kept_part", &keptPart, resultLent);
    type.staticMethod("kept_part_name", [] { return keptPart()->objectName(); });
    // Throws std::bad_alloc from inside a bound call.
    type.staticMethod("fail_allocation", []() -> int { throw std::bad_alloc(); });
    // ["a", "b"] gives "a,b".
    type.staticMethod("strings", [](const QStringList& strings) { return strings.join(QLatin1Char(',')); },
                      "strings");
    type.staticMethod("strings_of_vector", [](const QVector<QString>& strings) { return strings.size(); },
                      "strings");
    type.introduce();
}

extern "C" Q_DECL_EXPORT PyObject* PyInit_bindingprobe()
{
    using bindingprobe::module;
    module.setPythonError = &translateException;
    // QtCore is imported before any type is described; Emitter and Part derive from QObject, and
    // the OptionalSize conversion uses QSize's Python type.
    if (!Module::importBindingModule("PySide2.QtCore"))
        return nullptr;
    // Types are described before the module object exists and introduced only after create
    // succeeds.
    bindingprobe::describeTypes();
    PyObject* m = module.create("bindingprobe", {
                                                    moduleFunction(module, "lock_held", overload(&lockHeld)),
                                                    moduleFunction(module, "sample_deaths", overload(&sampleDeaths)),
                                                    moduleFunction(module, "last_sample_death_held_lock",
                                                                   overload(&lastSampleDeathHeldLock)),
                                                    moduleFunction(module, "describe_shape",
                                                                   overload(&describeShape, "shape")),
                                                });
    if (!m)
        return nullptr;
    bindingprobe::introduceTypes(m);
    // A Python tuple converts to and from ProbeCountAndText, which paired takes and returns.
    registerConversion(module, bindingprobe::Converter::CountAndText, &PyTuple_Type,
                       &PairConversion<ProbeCountAndText>::toPython,
                       {{&PairConversion<ProbeCountAndText>::toCpp, &PairConversion<ProbeCountAndText>::isConvertible}});
    // QVector<QString> maps to lists and VariantMap to dicts, the results of labels and tags.
    registerContainer<SequenceConversion<QVector<QString>>>(bindingprobe::Converter::StringVector, &PyList_Type);
    registerContainer<MappingConversion<VariantMap>>(bindingprobe::Converter::VariantMap, &PyDict_Type);
    // OptionalSize gets two Python-to-C++ pairs, one for QSize values and one for None, serving
    // Sample.limit.
    registerConversion(module, bindingprobe::Converter::OptionalSize, Conversion<QSize>::pythonType(),
                       &optionalSizeToPython,
                       {{&sizeToOptional, &isSizeForOptional}, {&noneToOptionalSize, &isNoneForOptionalSize}});
    return module.finish(m, "can't initialize module bindingprobe");
}
