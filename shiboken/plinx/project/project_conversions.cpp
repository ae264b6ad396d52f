// The value and container conversions that plinx.project registers.

#include "plinx_project_python.h"

#include <QCoreApplication>
#include <QMetaType>

#include <boost/optional.hpp>

using namespace Binding;

namespace {

// --- Color: a three-item list or tuple of components between 0.0 and 1.0 ---

PyObject* colorToPython(const void* in)
{
    // The void pointer always refers to a Bsc::Colour3<float>, the type this converter is
    // registered for as Converter::Color.
    const auto& color = *static_cast<const Bsc::Colour3<float>*>(in);
    // Py_BuildValue turns each float into a Python float and packs them into a tuple. A colour
    // therefore always comes back as a tuple, even though a list is accepted on the way in.
    return Py_BuildValue("(fff)", color.r, color.g, color.b);
}

// Runs only after isColorConvertible has accepted a list or tuple of three items. On any failure
// it returns before writing, so the target colour is left as it was.
void colorToCpp(PyObject* in, void* out)
{
    float components[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
        // PySequence_GetItem returns a new reference. AutoDecRef releases it on every path,
        // including the early return below.
        Shiboken::AutoDecRef item(PySequence_GetItem(in, i));
        double value = 0;
        if (item.isNull() || !toFloat(item, value))
            return;
        // The range test below runs on the float, not the double. For example, 1.00000001 rounds
        // to 1.0f and is accepted.
        components[i] = float(value);
    }
    // QT_TRANSLATE_NOOP only marks these texts for translation. They are translated at run time,
    // in the "py_color_conversion_error" context, when an error is raised below.
    static const char* const messages[] = {
        QT_TRANSLATE_NOOP("py_color_conversion_error", "Red value '%1' must be between 0.0 and 1.0 values"),
        QT_TRANSLATE_NOOP("py_color_conversion_error", "Green value '%1' must be between 0.0 and 1.0 values"),
        QT_TRANSLATE_NOOP("py_color_conversion_error", "Blue value '%1' must be between 0.0 and 1.0 values"),
    };
    for (int i = 0; i < 3; ++i) {
        // Components are checked in the order red, green, blue, and only the first bad one is
        // reported. For example, (0.5, 1.5, -1) raises the green message with '1.5'.
        if (!(components[i] >= 0.0f && components[i] <= 1.0f)) { // NaN too
            const QString text = QCoreApplication::translate("py_color_conversion_error", messages[i])
                                     .arg(double(components[i]), 0, 'g');
            // The error set here is an OverflowError, not a ValueError.
            PyErr_SetString(PyExc_OverflowError, text.toUtf8().constData());
            return;
        }
    }
    *static_cast<Bsc::Colour3<float>*>(out) = Bsc::Colour3<float>(components[0], components[1], components[2]);
}

PythonToCppFunc isColorConvertible(PyObject* in)
{
    // Only the container kind and its length are checked here. The items' types and ranges are
    // tested in colorToCpp, so (1, 'x', 0) passes this check and fails during conversion.
    if ((PyList_Check(in) || PyTuple_Check(in)) && PySequence_Size(in) == 3)
        return &colorToCpp;
    return nullptr;
}

// --- OptionalBool, OptionalPoint, OptionalInterlaceMode: a value or None (OptionalFloat: the frame's) ---

PyObject* valueToPython(bool value)
{
    // PyBool_FromLong returns a new reference to Py_True or Py_False.
    return PyBool_FromLong(value);
}
PyObject* valueToPython(const QPointF& point)
{
    // A point goes to Python as an (x, y) tuple of floats.
    return Py_BuildValue("(dd)", point.x(), point.y());
}

PyObject* valueToPython(InterlaceMode value)
{
    // Uses the module's own InterlaceMode conversion, so Python gets an enum member rather than an
    // int.
    return toPython(value);
}

// One instance per optional type. The valueToPython overload is chosen from T at compile time, so
// only bool, QPointF and InterlaceMode have one.
template <typename T>
PyObject* optionalToPython(const void* in)
{
    const auto& value = *static_cast<const boost::optional<T>*>(in);
    // An empty optional becomes None. Py_RETURN_NONE also adds the reference that the caller
    // takes.
    if (!value)
        Py_RETURN_NONE;
    return valueToPython(*value);
}

template <typename T>
void noneToOptional(PyObject*, void* out)
{
    *static_cast<boost::optional<T>*>(out) = boost::none;
}

// The None check shared by the optional bool, point and interlace mode conversions. None always
// converts to an empty optional.
template <typename T>
PythonToCppFunc isNoneForOptional(PyObject* in)
{
    return in == Py_None ? &noneToOptional<T> : nullptr;
}

// Exactly a bool: the int 1 is no flag.
void boolToOptional(PyObject* in, void* out)
{
    *static_cast<boost::optional<bool>*>(out) = in == Py_True;
}

// PyBool_Check is true only for True and False. boolToOptional can therefore compare against
// Py_True by identity, since the two are singletons.
PythonToCppFunc isBoolForOptional(PyObject* in)
{
    return PyBool_Check(in) ? &boolToOptional : nullptr;
}

// A tuple of at least two items whose first two are numbers; a shorter
// tuple is no point.
void tupleToOptionalPoint(PyObject* in, void* out)
{
    // If either coordinate fails, the function returns without writing, and the optional keeps its
    // previous value.
    double x = 0, y = 0;
    // Items past the second are ignored: (3, 4, 5) gives QPointF(3, 4).
    if (!toFloat(PyTuple_GET_ITEM(in, 0), x) || !toFloat(PyTuple_GET_ITEM(in, 1), y))
        return;
    *static_cast<boost::optional<QPointF>*>(out) = QPointF(x, y);
}

PythonToCppFunc isTupleForOptionalPoint(PyObject* in)
{
    // The size test keeps the two unchecked PyTuple_GET_ITEM reads in bounds. A list such as [3,
    // 4] matches neither this check nor the None check.
    return PyTuple_Check(in) && PyTuple_GET_SIZE(in) >= 2 ? &tupleToOptionalPoint : nullptr;
}

// OptionalInterlaceMode: a member of InterlaceMode, not an int.
void interlaceModeToOptional(PyObject* in, void* out)
{
    *static_cast<boost::optional<InterlaceMode>*>(out) = InterlaceMode(Shiboken::Enum::getValue(in));
}

PythonToCppFunc isInterlaceModeForOptional(PyObject* in)
{
    // Accepts InterlaceMode or a subtype. A plain int fails the type check, so it is refused.
    return PyObject_TypeCheck(in, pyType<InterlaceMode>()) ? &interlaceModeToOptional : nullptr;
}

// --- Bsc::FSPercentEscapedString: a path, from str, bytes (UTF-8) or None ---

PyObject* pathToPython(const void* in)
{
    // Python always receives the path as a str, whichever of str, bytes or None it came from.
    return toPython(static_cast<const Bsc::FSPercentEscapedString*>(in)->text());
}

void pathFromText(PyObject* in, void* out)
{
    Py_ssize_t size = 0;
    // PyUnicode_AsUTF8AndSize returns null with a Python error set when the text cannot be
    // encoded, for example with a lone surrogate. The size lets embedded NUL characters through.
    const char* text = PyUnicode_AsUTF8AndSize(in, &size);
    if (!text)
        return;
    *static_cast<Bsc::FSPercentEscapedString*>(out) =
        Bsc::FSPercentEscapedString(QString::fromUtf8(text, int(size)), 0);
}

// Bytes are decoded as UTF-8 with QString::fromUtf8; this conversion has no failure path.
void pathFromBytes(PyObject* in, void* out)
{
    *static_cast<Bsc::FSPercentEscapedString*>(out) = Bsc::FSPercentEscapedString(
        QString::fromUtf8(PyBytes_AS_STRING(in), int(PyBytes_GET_SIZE(in))), 0);
}

// None gives a default-constructed path.
void pathFromNone(PyObject*, void* out)
{
    *static_cast<Bsc::FSPercentEscapedString*>(out) = Bsc::FSPercentEscapedString();
}

PythonToCppFunc isPathFromText(PyObject* in)
{
    return PyUnicode_Check(in) ? &pathFromText : nullptr;
}

PythonToCppFunc isPathFromBytes(PyObject* in)
{
    return PyBytes_Check(in) ? &pathFromBytes : nullptr;
}

PythonToCppFunc isPathFromNone(PyObject* in)
{
    return in == Py_None ? &pathFromNone : nullptr;
}

// --- Enumerations of the core inside variants: plain ints ---

// The core's enumerations that parameters hold, by the names Qt's meta-type
// system knows them by.
constexpr const char* variantEnumerations[] = {
    "TQ_CONTOUR_TYPE",  "TQ_STEREO_MODE", "TQ_CLIP_MODE",      "TQ_REMOVESOURCE_MODE", "TQ_ILLUMINATION_MODEL",
    "TQ_BlendMode",     "TQ_LUMINANCE_MODEL", "TQ_FILL_ALGORITHM", "TQ_INTERLACE_MODE", "TrackModel",
};

// A variant holds these enumerations as four bytes, read here as a quint32. Python therefore sees
// a non-negative int.
PyObject* enumerationToPython(const void* in)
{
    return PyLong_FromUnsignedLong(*static_cast<const quint32*>(in));
}

void enumerationFromInt(PyObject* in, void* out)
{
    // The mask form never raises OverflowError for an int. For example, -1 becomes 4294967295
    // after the cast.
    const unsigned long value = PyLong_AsUnsignedLongMask(in); // the low 32 bits
    // On error the mask call also returns all ones. PyErr_Occurred tells that case apart from a
    // real all-ones value, and the target is left unwritten.
    if (!PyErr_Occurred())
        *static_cast<quint32*>(out) = quint32(value);
}

PythonToCppFunc isEnumerationFromInt(PyObject* in)
{
    // Only ints convert. A float or an enum member of another binding is refused.
    return PyLong_Check(in) ? &enumerationFromInt : nullptr;
}

// Declares an enumeration that Qt does not know yet as Qt declares one of 4
// bytes, so that the core's own declaration of it later agrees.
void declareEnumerationMetaType(const char* name)
{
    // A name Qt already knows keeps its existing registration; nothing is replaced.
    if (QMetaType::type(name) != QMetaType::UnknownType)
        return;
    using Helper = QtMetaTypePrivate::QMetaTypeFunctionHelper<quint32>;
    // Registers the name with quint32's construct and destruct helpers, a size of 4 bytes, the
    // movable and enumeration flags, and no meta-object.
    QMetaType::registerNormalizedType(QByteArray(name), &Helper::Destruct, &Helper::Construct, int(sizeof(quint32)),
                                      QMetaType::MovableType | QMetaType::IsEnumeration, nullptr);
}

// --- OptionalLayer: a Layer or None ---

PyObject* optionalLayerToPython(const void* in)
{
    const auto& layer = *static_cast<const boost::optional<Layer>*>(in);
    // An empty optional is None, and a present Layer goes through the module's Layer conversion.
    if (!layer)
        Py_RETURN_NONE;
    return Binding::toPython(*layer);
}

// Copies the Layer behind the wrapper into the optional. This relies on isLayerForOptional having
// checked the type and the wrapper's validity first.
void layerToOptional(PyObject* in, void* out)
{
    *static_cast<boost::optional<Layer>*>(out) = *cppPointer<Layer>(in);
}

void noneToOptionalLayer(PyObject*, void* out)
{
    *static_cast<boost::optional<Layer>*>(out) = boost::none;
}

PythonToCppFunc isLayerForOptional(PyObject* in)
{
    // The second argument of isValid is false, so a wrapper whose C++ object is gone sets no
    // Python error here. It is simply not convertible.
    return PyObject_TypeCheck(in, pyType<Layer>()) && Shiboken::Object::isValid(in, false) ? &layerToOptional
                                                                                            : nullptr;
}

PythonToCppFunc isNoneForOptionalLayer(PyObject* in)
{
    return in == Py_None ? &noneToOptionalLayer : nullptr;
}

// --- Gan_Matrix33: a tuple of three rows of three numbers ---

PyObject* matrixToPython(const void* in)
{
    const auto& m = *static_cast<const Gan_Matrix33*>(in);
    // The matrix is written row by row: the first tuple is (xx, xy, xz) and the last is (zx, zy,
    // zz).
    return Py_BuildValue("((ddd)(ddd)(ddd))", m.xx, m.xy, m.xz, m.yx, m.yy, m.yz, m.zx, m.zy, m.zz);
}

// isMatrixConvertible has already checked for a tuple of three items. Each row is checked here, so
// ((1,0,0),(0,1,0),[0,0,1]) raises TypeError for its list row.
void matrixToCpp(PyObject* in, void* out)
{
    // All nine numbers are gathered locally first, so a failure part way through leaves the target
    // matrix unchanged.
    double values[9];
    for (Py_ssize_t row = 0; row < 3; ++row) {
        PyObject* items = PyTuple_GET_ITEM(in, row);
        if (!PyTuple_Check(items) || PyTuple_GET_SIZE(items) != 3) {
            PyErr_SetString(PyExc_TypeError, "a row of a matrix is a tuple of three numbers");
            return;
        }
        for (Py_ssize_t column = 0; column < 3; ++column) {
            // The flat index is row*3+column. For example, row 2, column 1 is index 7, which goes
            // to zy.
            if (!toFloat(PyTuple_GET_ITEM(items, column), values[row * 3 + column]))
                return;
        }
    }
    auto& m = *static_cast<Gan_Matrix33*>(out);
    // Brace initialisation assigns the nine values to the struct's members in their declared
    // order.
    m = Gan_Matrix33{values[0], values[1], values[2], values[3], values[4], values[5], values[6], values[7], values[8]};
}

PythonToCppFunc isMatrixConvertible(PyObject* in)
{
    return PyTuple_Check(in) && PyTuple_GET_SIZE(in) == 3 ? &matrixToCpp : nullptr;
}

// An evaluation context goes to Python only, as (view, time).
PyObject* contextToPython(const void* in)
{
    const auto& context = *static_cast<const Prm::Context*>(in);
    // The view's id becomes a C long and the time a double, giving a (view, time) tuple.
    return Py_BuildValue("(ld)", long(context.view.id()), context.time.value());
}

} // namespace

// Called at module start-up after the types are introduced. Each registration gives the Python
// type, the C++ to Python function, and pairs of a converter and its check.
void registerProjectConversions()
{
    using plinx_project::Converter;
    const Module& m = plinx_project::module;
    // The checks are listed in order str, bytes, None. Any other object, such as a pathlib path,
    // matches none of them.
    registerConversion(m, Converter::PercentEscapedString, &PyUnicode_Type, &pathToPython,
                       {{&pathFromText, &isPathFromText}, {&pathFromBytes, &isPathFromBytes},
                        {&pathFromNone, &isPathFromNone}});
    registerConversion(m, Converter::OptionalPoint, &PyTuple_Type, &optionalToPython<QPointF>,
                       {{&tupleToOptionalPoint, &isTupleForOptionalPoint},
                        {&noneToOptional<QPointF>, &isNoneForOptional<QPointF>}});
    registerConversion(m, Converter::OptionalBool, &PyBool_Type, &optionalToPython<bool>,
                       {{&boolToOptional, &isBoolForOptional}, {&noneToOptional<bool>, &isNoneForOptional<bool>}});
    // OptionalFloat does not use the optional helpers above; it goes through the generic container
    // conversion.
    registerContainerConversion<boost::optional<float>, OptionalConversion>(m, Converter::OptionalFloat, &PyFloat_Type);
    // The empty list means no Python to C++ conversion, so a context only ever goes to Python.
    registerConversion(m, Converter::Context, &PyTuple_Type, &contextToPython, {});
    registerConversion(m, Converter::OptionalLayer, pyType<Layer>(), &optionalLayerToPython,
                       {{&layerToOptional, &isLayerForOptional}, {&noneToOptionalLayer, &isNoneForOptionalLayer}});
    // Tuple is the declared Python type, but isColorConvertible accepts lists as well.
    registerConversion(m, Converter::Color, &PyTuple_Type, &colorToPython,
                       {{&colorToCpp, &isColorConvertible}});
    // Only an InterlaceMode member or None converts; an int does not.
    registerConversion(m, Converter::OptionalInterlaceMode, pyType<InterlaceMode>(),
                       &optionalToPython<InterlaceMode>,
                       {{&interlaceModeToOptional, &isInterlaceModeForOptional},
                        {&noneToOptional<InterlaceMode>, &isNoneForOptional<InterlaceMode>}});
    // Only a three-item tuple is accepted as a matrix; a list of rows is not.
    registerConversion(m, Converter::Matrix33, &PyTuple_Type, &matrixToPython,
                       {{&matrixToCpp, &isMatrixConvertible}});
    // Each sequence conversion below is registered against the list type, each pair conversion
    // against the tuple type, and each mapping conversion against the dict type.
    registerContainerConversion<QVector<Layer>, SequenceConversion>(m, Converter::LayerList, &PyList_Type);
    registerContainerConversion<plinx_project::Keyframe, PairConversion>(m, Converter::Keyframe, &PyTuple_Type);
    registerContainerConversion<QVector<plinx_project::Keyframe>, SequenceConversion>(m, Converter::KeyframeVector,
                                                                                      &PyList_Type);
    registerContainerConversion<QVector<Parameter>, SequenceConversion>(m, Converter::ParameterVector, &PyList_Type);
    registerContainerConversion<QVector<ParameterSet>, SequenceConversion>(m, Converter::ParameterSetVector,
                                                                           &PyList_Type);
    registerContainerConversion<QVector<BezierControlPointData>, SequenceConversion>(m, Converter::BezierDataList,
                                                                                     &PyList_Type);
    registerContainerConversion<QVector<XControlPointData>, SequenceConversion>(m, Converter::XDataList, &PyList_Type);
    registerContainerConversion<QList<float>, SequenceConversion>(m, Converter::FloatList, &PyList_Type);
    registerContainerConversion<QVector<XControlPoint>, SequenceConversion>(m, Converter::XPointList, &PyList_Type);
    registerContainerConversion<QVector<BezierControlPoint>, SequenceConversion>(m, Converter::BezierPointList,
                                                                                 &PyList_Type);
    registerContainerConversion<QList<QObject*>, SequenceConversion>(m, Converter::ObjectList, &PyList_Type);
    registerContainerConversion<QList<QByteArray>, SequenceConversion>(m, Converter::ByteArrayList, &PyList_Type);
    registerContainerConversion<QVector<View>, SequenceConversion>(m, Converter::ViewVector, &PyList_Type);
    registerContainerConversion<plinx_project::UIntPair, PairConversion>(m, Converter::UIntPair, &PyTuple_Type);
    registerContainerConversion<plinx_project::ViewMap, MappingConversion>(m, Converter::ViewMap, &PyDict_Type);
    registerContainerConversion<QVector<LayerGroup>, SequenceConversion>(m, Converter::LayerGroupList, &PyList_Type);
    registerContainerConversion<plinx_project::ClipHash, MappingConversion>(m, Converter::ClipHash, &PyDict_Type);
    registerContainerConversion<QVector<ViewInfo>, SequenceConversion>(m, Converter::ViewInfoVector, &PyList_Type);
    registerContainerConversion<QList<QVariant>, SequenceConversion>(m, Converter::VariantList, &PyList_Type);
    registerContainerConversion<QList<QString>, SequenceConversion>(m, Converter::StringList, &PyList_Type);
    registerContainerConversion<VariantMap, MappingConversion>(m, Converter::VariantMap, &PyDict_Type);
}

// Called after the module is finished. Each name in variantEnumerations gets its own converter.
void registerVariantEnumerations()
{
    for (const char* name : variantEnumerations) {
        // The Qt meta-type is declared before a converter is named after it.
        declareEnumerationMetaType(name);
        // A fresh converter whose Python type is int and whose C++ to Python function is
        // enumerationToPython.
        SbkConverter* converter = Shiboken::Conversions::createConverter(&PyLong_Type, &enumerationToPython);
        // The only Python to C++ path is from an int, through enumerationFromInt.
        Shiboken::Conversions::addPythonToCppValueConversion(converter, &enumerationFromInt, &isEnumerationFromInt);
        // Binds the converter to the Qt type name, so a lookup by that name finds it.
        Shiboken::Conversions::registerConverterName(converter, name);
    }
}
