// plinx.project.ImageData: one image, its size and format, and its pixels as
// an array.array over the image's own memory.

#include "plinx_project_python.h"

#include "Project/wrappers/ImageIOGlue.h"

using namespace Binding;

namespace {

// Gives ImageData a Python-overridable isNull: route sends the call to a subclass's "isNull"
// method when one is defined and otherwise falls back to ImageData::isNull.
class ImageDataWrapper : public Wrapper<ImageData>
{
public:
    using Wrapper::Wrapper;
    // Because truth below calls isNull, a subclass override also decides whether an instance tests
    // true in Python.
    bool isNull() const override { return route("isNull", false, [&] { return ImageData::isNull(); }); }
};

// Getter for the pixels property; GlueHelpers::ImageIO builds the array over the image's memory,
// which the doc string describes as a weak reference that scripts call.
PyObject* pixelsOf(ImageData& image)
{
    return GlueHelpers::ImageIO::getPixelBuffer(&image);
}

// Setter for pixels; the glue helper makes the image adopt the array's items, as the property's
// doc string describes.
void setPixelsOf(ImageData& image, PyObject* pixels)
{
    GlueHelpers::ImageIO::setPixelBuffer(&image, pixels);
}

// Returns a fresh array holding a flipped copy, so the image's own pixels stay in their order.
PyObject* flippedPixelsOf(ImageData& image)
{
    return GlueHelpers::ImageIO::flippedPixels(&image);
}

} // namespace

void init_ImageData(PyObject* module)
{
    // ImageDataWrapper is the instance type, so Python subclasses of ImageData get the routed
    // isNull.
    ValueClass<ImageData, ImageDataWrapper> type(module);
    type.doc("One picture: its size, pixel format, channel type and pixels.\n"
             "\n"
             "Clip.image(frame) gives the project's picture of a frame; image-format\n"
             "modules (plinx.mediaio) receive one to fill or to write. Copies share the\n"
             "picture; ImageData() is no picture (false). The pixels are a Python\n"
             "array over the picture's own memory, rows from the top, each row padded\n"
             "to the picture's row size:\n"
             "\n"
             "    array = image.pixels()      # pixels is a weak reference: call it\n"
             "    rows = numpy.frombuffer(array, array.typecode).reshape(\n"
             "        image.height, image.width, -1)\n"
             "\n"
             "Writing into the array changes the picture itself.");
    // Copies share one image: a call that ran without the interpreter lock
    // (a flip, a new size) could meet another thread's set_pixels releasing
    // the very buffer it works on. Every member keeps the lock.
    type.defaultLock(keepLock);
    // Two constructors: the default one gives an image with no picture, and the copy one gives a
    // handle that shares the same picture.
    type.constructor(init<>(signatureLine(1)), init<const ImageData&>("ImageData", signatureLine(0)));
    type.method("flip", &ImageData::flip,
        doc("Turns the picture upside down in place; its pixel array sees the change."));
    type.method("flipped_pixels", &flippedPixelsOf,
        doc("A new array holding an upside-down copy of the pixels (None without a\n"
            "picture)."));
    type.method("isNull", &ImageData::isNull,
        doc("True for no picture."));
    // The setter's Python parameter is named "arg__1", which is the name a keyword call has to
    // use.
    type.property("pixels", &pixelsOf, &setPixelsOf, "arg__1",
        doc("A weak reference to the array over the picture's pixels: call it to get\n"
            "the array (None without a picture). Raises BufferError while width,\n"
            "height, format or type claim more than the memory holds.\n"
            "\n"
            "Setting an array makes the picture adopt its items as its pixels; the\n"
            "names of the array in the calling frame then become None."));
    // Width, height, pixel_format and channel_type setters only rewrite the description; a script
    // must set them together with pixels, or the pixels getter raises BufferError when they claim
    // more memory than the picture holds.
    type.property("width", &ImageData::get_width, &ImageData::set_width,
        doc("The width in pixels (0 without a picture). Setting it changes only the\n"
            "description, not the memory: set it with the pixels."));
    type.property("height", &ImageData::get_height, &ImageData::set_height,
        doc("The height in pixels (0 without a picture); setting it changes only the\n"
            "description."));
    type.property("pixel_format", &ImageData::get_pixel_format, &ImageData::set_pixel_format, "format",
        doc("The PixelFormat; setting it changes only the description."));
    type.property("channel_type", &ImageData::get_channel_type, &ImageData::set_channel_type, "type",
        doc("The ChannelType of each channel; setting it changes only the description."));
    // Makes `if image:` false for a null image, so scripts can test for a picture without calling
    // isNull.
    type.truth([](const ImageData& image) { return !image.isNull(); });
    // Only == and != are defined; no hash is registered for ImageData.
    type.compare<Equal | NotEqual>();
    // Called after every member and property is declared on the type.
    type.introduce();
}
