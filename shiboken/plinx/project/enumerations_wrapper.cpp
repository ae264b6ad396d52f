// The enumerations of plinx.project; their members are module attributes too.

#include "plinx_project_python.h"

using Binding::doc;
using Binding::enumeration;

// Registers Colorspace with the module, pairing each Python name with its C++ enumerator; the doc
// string points scripts to ColorParameters.colorspace, where these values are read and written.
void init_Colorspace(PyObject* module)
{
    // The quoted strings are the names scripts use, so changing one changes the Python API even
    // though the C++ value behind it stays the same.
    enumeration<Colorspace>(module, {{"LinearColorspace", LinearColorspace},
                                     {"LogColorspace", LogColorspace},
                                     {"PanalogColorspace", PanalogColorspace}},
        doc("The colour space of footage: LinearColorspace, LogColorspace,\n"
            "PanalogColorspace (ColorParameters.colorspace)."));
}

// Registers ColorConversion; the doc string ties it to ColorParameters.conversion.
void init_ColorConversion(PyObject* module)
{
    // The 8-bit member keeps its leading underscore in Python because an identifier cannot begin
    // with a digit, so scripts write _8BitConversion just as C++ does.
    enumeration<ColorConversion>(module, {{"NoneConversion", NoneConversion},
                                          {"FloatConversion", FloatConversion},
                                          {"_8BitConversion", _8BitConversion}},
        doc("How pixels are converted when read (ColorParameters.conversion):\n"
            "NoneConversion (as stored), FloatConversion (32-bit floats),\n"
            "_8BitConversion (8 bits a channel)."));
}

// Registers PixelFormat with fourteen names; only the enumerators listed in this initializer list
// get a Python name.
void init_PixelFormat(PyObject* module)
{
    // UndefinedFormat is the format of an image with no picture, so a script reading pixel_format
    // on a null ImageData sees this member.
    enumeration<PixelFormat>(module, {{"GreyLevelFormat", GreyLevelFormat},
                                      {"GreyLevelAlphaFormat", GreyLevelAlphaFormat},
                                      {"RGBColorFormat", RGBColorFormat},
                                      {"RGBColorAlphaFormat", RGBColorAlphaFormat},
                                      {"BGRColorFormat", BGRColorFormat},
                                      {"BGRColorAlphaFormat", BGRColorAlphaFormat},
                                      {"VectorField2DFormat", VectorField2DFormat},
                                      {"VectorField3DFormat", VectorField3DFormat},
                                      {"RGBXFormat", RGBXFormat},
                                      {"RGBASFormat", RGBASFormat},
                                      {"YUVX444Format", YUVX444Format},
                                      {"YUVA444Format", YUVA444Format},
                                      {"YUV422Format", YUV422Format},
                                      {"UndefinedFormat", UndefinedFormat}},
        doc("The channels of an image (ImageData.pixel_format): grey, grey and alpha,\n"
            "RGB, RGBA and their BGR orders, vector fields, YUV layouts; UndefinedFormat\n"
            "for no image."));
}

// Registers ChannelType with eighteen names, from CharType to UndefinedType; as with PixelFormat,
// UndefinedType is what a null image reports.
void init_ChannelType(PyObject* module)
{
    // The order of this initializer list only affects the order of registration; each Python name
    // still carries its own C++ value.
    enumeration<ChannelType>(module, {{"CharType", CharType},
                                      {"UCharType", UCharType},
                                      {"ShortType", ShortType},
                                      {"UShortType", UShortType},
                                      {"IntType", IntType},
                                      {"UIntType", UIntType},
                                      {"LongType", LongType},
                                      {"ULongType", ULongType},
                                      {"FloatType", FloatType},
                                      {"DoubleType", DoubleType},
                                      {"LongDoubleType", LongDoubleType},
                                      {"StringType", StringType},
                                      {"BoolType", BoolType},
                                      {"PointerType", PointerType},
                                      {"LongLongType", LongLongType},
                                      {"UInt10Type", UInt10Type},
                                      {"UInt12Type", UInt12Type},
                                      {"UndefinedType", UndefinedType}},
        doc("The type of one channel of a pixel (ImageData.channel_type): UCharType for\n"
            "8 bits, UShortType for 16, FloatType for 32-bit floats, ...; UndefinedType\n"
            "for no image."));
}

// Registers InterlaceMode: three plain modes, ten 3:2 pulldown cadences (five upper-field-first,
// five lower-field-first) and InvalidInterlaceMode.
void init_InterlaceMode(PyObject* module)
{
    // Each pulldown name starts with an underscore for the same reason as _8BitConversion: a
    // Python identifier cannot start with the digit 3.
    enumeration<InterlaceMode>(module, {{"NotInterlaced", NotInterlaced},
                                        {"UpperFieldFirst", UpperFieldFirst},
                                        {"LowerFieldFirst", LowerFieldFirst},
                                        {"_32PulldownUpFirstAA", _32PulldownUpFirstAA},
                                        {"_32PulldownUpFirstBB", _32PulldownUpFirstBB},
                                        {"_32PulldownUpFirstBC", _32PulldownUpFirstBC},
                                        {"_32PulldownUpFirstCD", _32PulldownUpFirstCD},
                                        {"_32PulldownUpFirstDD", _32PulldownUpFirstDD},
                                        {"_32PulldownLoFirstAA", _32PulldownLoFirstAA},
                                        {"_32PulldownLoFirstBB", _32PulldownLoFirstBB},
                                        {"_32PulldownLoFirstBC", _32PulldownLoFirstBC},
                                        {"_32PulldownLoFirstCD", _32PulldownLoFirstCD},
                                        {"_32PulldownLoFirstDD", _32PulldownLoFirstDD},
                                        {"InvalidInterlaceMode", InvalidInterlaceMode}},
        doc("How footage is interlaced: NotInterlaced, UpperFieldFirst,\n"
            "LowerFieldFirst, or one of the 3:2 pulldown cadences."));
}

// Registers ColorizeOutput, the colouring choice that the doc string ties to
// Project.export_rendered_shapes.
void init_ColorizeOutput(PyObject* module)
{
    enumeration<ColorizeOutput>(module, {{"Grayscale", Grayscale}, {"ByMatteColor", ByMatteColor}, {"ByLayer", ByLayer}},
        doc("The colours of exported mattes (Project.export_rendered_shapes):\n"
            "Grayscale, ByMatteColor (each layer's matte_color) or ByLayer."));
}
