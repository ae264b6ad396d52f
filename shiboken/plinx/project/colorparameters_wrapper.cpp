// plinx.project.ColorParameters: the colour handling of a clip, announced
// by propertyChanged() on every change.

#include "plinx_project_python.h"

using namespace Binding;

namespace {

// "plinx.project.ColorParameters(0, 0, 0.000000, ...)", named after the
// object's own Python type (a subclass's name for a subclass).
PyObject* reprOf(const ColorParameters& colour)
{
    // The name comes from the object's Python wrapper when one is found, so a subclass shows its
    // own name. With no wrapper (null), the base class's full name is used.
    auto* self = reinterpret_cast<PyObject*>(Runtime::wrapperOf(&colour));
    const char* typeName = self ? Py_TYPE(self)->tp_name : "plinx.project.ColorParameters";
    // The seven settings follow the constructor's order. Enums print as integers through %i and
    // floats through %f with six decimals, so a gamma of 1 prints as 1.000000 and a
    // log_reference_white of 685 as 685.000000.
    const QString text = QString::asprintf(
        "%s(%i, %i, %f, %f, %f, %f, %f)", typeName, int(colour.get_colorspace()), int(colour.get_conversion()),
        double(colour.get_offset()), double(colour.get_softclip()), double(colour.get_log_reference_white()),
        double(colour.get_log_reference_black()), double(colour.get_gamma()));
    // The text is encoded in the locale's 8-bit form and then decoded back with
    // PyUnicode_DecodeLocale. surrogateescape turns bytes the locale cannot decode into lone
    // surrogates instead of raising.
    const QByteArray local = text.toLocal8Bit();
    return PyUnicode_DecodeLocale(local.constData(), "surrogateescape");
}

} // namespace

void init_ColorParameters(PyObject* module)
{
    ObjectClass<ColorParameters> type(module);
    type.doc("The colour handling of a clip's footage: its colour space, a conversion,\n"
             "and the settings of a log or gamma transfer.\n"
             "\n"
             "Clip.color_parameters gives a clip's object; a change of any setting\n"
             "reaches the clip (and every clip that follows the object) at once and\n"
             "emits the signal propertyChanged(). Objects compare equal when their\n"
             "seven settings are equal.\n"
             "\n"
             "colorspace: LinearColorspace, LogColorspace or PanalogColorspace.\n"
             "conversion: NoneConversion, FloatConversion or _8BitConversion (how the\n"
             "    pixels are converted when read: FloatConversion gives 32-bit floats).\n"
             "offset, softclip: the log transfer's offset and soft clip.\n"
             "log_reference_white, log_reference_black: the log transfer's code values\n"
             "    of white and black (685 and 0).\n"
             "gamma: the gamma of the footage (1.0).");
    // Every argument has a default, so ColorParameters() gives a linear colour space, no
    // conversion, offset and softclip of 0, white 685, black 0 and gamma 1. The quoted names are
    // the text the signature shows for the enum defaults.
    type.constructor(init<Colorspace, ColorConversion, float, float, float, float, float>(
        arg("colorspace", "LinearColorspace") = LinearColorspace,
        arg("conversion", "NoneConversion") = NoneConversion, arg("offset") = 0.f, arg("softclip") = 0.f,
        arg("log_reference_white") = 685.f, arg("log_reference_black") = 0.f, arg("gamma") = 1.f));
    // repr() uses reprOf, so it shows the type name and all seven settings in constructor order.
    type.repr(&reprOf);
    type.property("colorspace", &ColorParameters::get_colorspace, &ColorParameters::set_colorspace,
        doc("The footage's Colorspace."));
    type.property("conversion", &ColorParameters::get_conversion, &ColorParameters::set_conversion,
        doc("The ColorConversion applied to pixels read (NoneConversion: as stored)."));
    type.property("offset", &ColorParameters::get_offset, &ColorParameters::set_offset,
        doc("The log transfer's offset."));
    type.property("softclip", &ColorParameters::get_softclip, &ColorParameters::set_softclip,
        doc("The log transfer's soft clip."));
    type.property("log_reference_white", &ColorParameters::get_log_reference_white,
                  &ColorParameters::set_log_reference_white,
        doc("The log transfer's code value of white (685 by default)."));
    type.property("log_reference_black", &ColorParameters::get_log_reference_black,
                  &ColorParameters::set_log_reference_black,
        doc("The log transfer's code value of black (0 by default)."));
    type.property("gamma", &ColorParameters::get_gamma, &ColorParameters::set_gamma,
        doc("The footage's gamma (1.0 by default)."));
    // Both == and != are registered.
    type.compare<Equal | NotEqual>();
    type.introduce();
}
