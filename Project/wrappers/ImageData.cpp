/*
 * Wraps one Gandalf image for scripts: the object owns the image, the getters report zero or an
 * undefined value when there is none, and the setters and flip() raise VUVI_BadState through
 * requireImage(). Pixel access goes through PyImageMemorySuite, which checks that the image's
 * description fits its memory and builds the Python arrays. pixels() shares the image's own array,
 * flippedPixels() hands out a flipped copy, and setPixels() replaces the memory with a script's
 * array once its type and byte size match.
 */
#include "ImageData.h"

#include "ImageLocation.h"
#include "PyArrayObject.h"
#include "PyImageMemorySuite.h"

#include <Rirediro/ErrorHandling/VUVI_CoreErrors.h>
#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>

#include <QCoreApplication>

namespace {

// The source that every error raised in this file names.
const char* const Source = "../Project/wrappers/ImageData";

// Translates in the "PyImageMemorySuite" context, so these messages share that context's
// translations.
QString tr(const char* text)
{
    return QCoreApplication::translate("PyImageMemorySuite", text);
}

} // namespace

ImageData::ImageData() = default;

ImageData::ImageData(Bsc::detail::GanImage_Ptr<Gan_Image> image, ImageLocation location)
    : m_image(std::move(image))
{
    // A null image gets no link and leaves isNull() true, so every getter falls back to its empty
    // value.
    if (m_image)
        PyImageMemorySuite::linkImage(m_image.get(), location);
}

ImageData::~ImageData() = default;

bool ImageData::isNull() const
{
    return !m_image;
}

unsigned long ImageData::get_width() const
{
    return m_image ? m_image->width : 0;
}

unsigned long ImageData::get_height() const
{
    return m_image ? m_image->height : 0;
}

PixelFormat ImageData::get_pixel_format() const
{
    // The value is cast as it stands, so PixelFormat's numbering must match Gandalf's formats; the
    // same holds for ChannelType and the setters' casts back.
    return m_image ? PixelFormat(m_image->format) : UndefinedFormat;
}

ChannelType ImageData::get_channel_type() const
{
    return m_image ? ChannelType(m_image->type) : UndefinedType;
}

// The setters change only the description and leave the memory as it is, which is why flip() and
// pixels() check the description against the buffer first.
void ImageData::set_width(unsigned long width)
{
    requireImage()->width = width;
}

void ImageData::set_height(unsigned long height)
{
    requireImage()->height = height;
}

void ImageData::set_pixel_format(PixelFormat format)
{
    requireImage()->format = Gan_ImageFormat(format);
}

void ImageData::set_channel_type(ChannelType type)
{
    requireImage()->type = Gan_Type(type);
}

void ImageData::flip()
{
    Gan_Image* image = requireImage();
    PyImageMemorySuite::requireFitsBuffer(image);
    // Source and destination are the same image, so the flip happens in place; a Gandalf failure
    // becomes VUVI_GandalfError.
    if (!gan_image_flip_q(image, false, image))
        Rirediro::throwException<VUVI_GandalfError>(Source, __LINE__, tr("Cannot flip the image"), {});
}

// Returns a new weak reference, so the caller never keeps the image's array alive. The result is
// null when there is no image or no array.
PyObject* ImageData::pixels()
{
    if (!m_image)
        return nullptr;
    // An image without memory has no array; one whose description overruns
    // its memory shows none.
    if (m_image->pix_data_ptr)
        PyImageMemorySuite::requireFitsBuffer(m_image.get());
    arrayobject* array = PyImageMemorySuite::pixelArray(m_image.get());
    if (!array)
        return nullptr;
    PyObject* reference = PyWeakref_NewRef(reinterpret_cast<PyObject*>(array), nullptr);
    if (!reference) {
        // The Python error is cleared so that only the thrown exception reports the failure.
        PyErr_Clear();
        Rirediro::throwException<VUVI_BadAlloc>(Source, __LINE__, tr("Cannot refer to the pixel array"), {});
    }
    return reference;
}

// The copy is pix_data_size bytes from PyMem_Malloc, wrapped in a second image with the source's
// format, type, size and stride. The source is flipped into it, and the buffer then becomes the
// returned array's.
PyObject* ImageData::flippedPixels() const
{
    if (!m_image)
        return nullptr;
    Gan_Image* source = m_image.get();
    PyImageMemorySuite::requireFitsBuffer(source);
    PyImageMemorySuite::requireArrayBridge();

    const size_t size = source->pix_data_size;
    void* buffer = PyMem_Malloc(size);
    if (!buffer)
        Rirediro::throwException<VUVI_BadAlloc>(Source, __LINE__, tr("No memory for a copy of the pixels"), {});
    {
        // A second image over the new buffer, released again once filled:
        // the buffer goes to the array.
        Bsc::detail::GanImage_Ptr<Gan_Image> flipped(gan_image_form_gen(nullptr, source->format, source->type,
                                                                         source->height, source->width,
                                                                         source->stride, false, buffer, size,
                                                                         nullptr, 0));
        if (flipped)
            flipped->tag = source->tag;
        if (!flipped || !gan_image_flip_q(source, false, flipped.get())) {
            // The buffer has no owner yet, so it is freed here before the throw.
            PyMem_Free(buffer);
            Rirediro::throwException<VUVI_GandalfError>(Source, __LINE__, tr("Cannot flip the image"), {});
        }
    }
    // From here on the array owns the buffer.
    return PyImageMemorySuite::newOwningArray(source->type, buffer, size);
}

// Example: an image of 400 bytes whose type maps to a 4-byte item takes only an array of that type
// code holding 100 items.
void ImageData::setPixels(arrayobject* newArray)
{
    Gan_Image* image = requireImage();
    PyImageMemorySuite::requireArrayBridge();

    const char typecode = PyImageMemorySuite::arrayTypeCode(image->type);
    const size_t size = image->pix_data_size;
    VUVI_ErrorDetector* detector = VUVI_ErrorDetector::instance();
    detector->check(newArray->ob_descr->typecode == typecode, Source, 472, "newArray->ob_descr->typecode == typecode",
                    tr("Expected array type code is '%1', got '%2'")
                        .arg(QChar(typecode))
                        .arg(QChar(newArray->ob_descr->typecode)));
    // In bytes, whatever the item size: Python counts an array's items.
    const size_t bytes = size_t(Py_SIZE(newArray)) * size_t(newArray->ob_descr->itemsize);
    detector->check(bytes == size, Source, 475,
                    "size_t( Py_SIZE( newArray ) ) * newArray->ob_descr->itemsize == size",
                    tr("Expected array size in bytes is '%1', got '%2'").arg(size).arg(bytes));

    // The array is adopted only after both checks pass, and the image is marked changed last.
    PyImageMemorySuite::adoptArray(image, newArray);
    PyImageMemorySuite::clearCallerNames(newArray);
    PyImageMemorySuite::markChanged(image);
}

// The single gate for every call that needs an image: with none it raises VUVI_BadState instead of
// dereferencing null.
Gan_Image* ImageData::requireImage() const
{
    if (!m_image)
        Rirediro::throwException<VUVI_BadState>(Source, __LINE__, tr("The image data holds no image"), {});
    return m_image.get();
}
