/*
 * Describes images by format, element type, height, width and stride, and keeps their pixels
 * either in buffers drawn from a process-wide recycling pool or in memory the caller lends. Two
 * hook tables tell those cases apart: gan_image_form_gen picks the table, resize and free_data go
 * through it, and the pixel-touching routines bracket their work with its hint, lock and unlock
 * calls. The layout arithmetic saturates at the largest value rather than wrapping, and callers
 * treat that value as "fits no buffer". Each image also holds a block of row pointers, which
 * fillRows refreshes whenever the buffer or the stride changes.
 */
#include "Gandalf/Image.h"

#include "Gandalf/BufferPool.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include <pthread.h>

namespace {

// Pixel buffers of whole frames are recycled (Gandalf/BufferPool.h): a
// sequence read frame after frame is decoded into memory already mapped,
// and frames kept one after another find the next buffer prepared. At most
// 256 MiB wait. A buffer of fewer than 32 pages comes from plain operator
// new, as memory hooks that move an image's pixels expect. Never destroyed: images are let go until the process ends.
Gandalf::BufferPool& recycled()
{
    static Gandalf::BufferPool* buffers =
        new Gandalf::BufferPool(std::size_t(256) << 20, Gandalf::BufferPool::PreparedAhead,
                                Gandalf::BufferPool::Megabyte, 0);
    return *buffers;
}

// Installed as the library loads, before the libraries that use it add
// theirs: its prepare step runs last, once theirs have waited for the
// threads that may still let images go.
const bool s_forkSafe = pthread_atfork([] { recycled().lockForFork(); }, [] { recycled().unlockAfterFork(); },
                                       [] { recycled().unlockAfterForkInChild(); })
                        == 0;

void* allocateBuffer(size_t size)
{
    // A zero-byte request never reaches the pool, so an empty image holds a null pointer with size
    // 0.
    return size == 0 ? nullptr : recycled().take(size);
}

void freeBuffer(void* buffer, size_t size)
{
    // A null buffer is skipped here, so releasing an image that never had pixels does nothing.
    if (buffer)
        recycled().give(buffer, size);
}

int heapHint(const Gan_MemoryHooks* hooks, int, Gan_Image*)
{
    // Heap buffers need no preparation before access, so any access is allowed once a table is
    // present.
    return hooks ? GAN_HOOK_OK : GAN_HOOK_NO_TABLE;
}

int heapResize(const Gan_MemoryHooks* hooks, size_t size, Gan_Image* image)
{
    if (!hooks)
        return GAN_HOOK_NO_TABLE;
    // Asking for the current size keeps the buffer as it is, with no round trip through the pool.
    if (size == image->pix_data_size)
        return GAN_HOOK_OK;
    void* block = allocateBuffer(size);
    // On failure the old buffer and size are left untouched, so the image stays valid. A request
    // of size 0 is not a failure: the old buffer is given back and the image ends up with a null
    // pointer.
    if (size != 0 && !block)
        return GAN_HOOK_NO_MEMORY;
    if (image->pix_data_ptr && block)
        std::memcpy(block, image->pix_data_ptr, std::min(size, image->pix_data_size));
    freeBuffer(image->pix_data_ptr, image->pix_data_size);
    image->pix_data_ptr = block;
    image->pix_data_size = size;
    return GAN_HOOK_OK;
}

int heapFree(const Gan_MemoryHooks* hooks, Gan_Image* image)
{
    if (!hooks)
        return GAN_HOOK_NO_TABLE;
    // The pointer is not cleared here; gan_image_release clears pointer and size right after
    // calling this.
    freeBuffer(image->pix_data_ptr, image->pix_data_size);
    return GAN_HOOK_OK;
}

int heapAccess(const Gan_MemoryHooks* hooks, Gan_Image*)
{
    return hooks ? GAN_HOOK_OK : GAN_HOOK_NO_TABLE;
}

// A viewed buffer keeps its size: it can shrink in use, never grow.
int borrowedResize(const Gan_MemoryHooks* hooks, size_t size, Gan_Image* image)
{
    if (!hooks)
        return GAN_HOOK_NO_TABLE;
    // The size is not lowered: a request of 300 bytes on a 400-byte view succeeds and the image
    // still records 400.
    return size <= image->pix_data_size ? GAN_HOOK_OK : GAN_HOOK_NO_MEMORY;
}

int borrowedFree(const Gan_MemoryHooks* hooks, Gan_Image*)
{
    // The lent memory belongs to the caller, so nothing is freed.
    return hooks ? GAN_HOOK_OK : GAN_HOOK_NO_TABLE;
}

// heapAccess fills both remaining slots, so locking and unlocking do nothing but check for a
// table.
const Gan_MemoryHooks heapHooks = {heapHint, heapResize, heapFree, heapAccess, heapAccess};
// This differs from heapHooks only in resize and free. gan_image_form_gen tells the two apart by
// address when it switches an image between them.
const Gan_MemoryHooks borrowedHooks = {heapHint, borrowedResize, borrowedFree, heapAccess, heapAccess};

// Points the row block at the rows of the current buffer.
void fillRows(Gan_Image* image)
{
    auto* first = static_cast<unsigned char*>(image->pix_data_ptr);
    // The loop is bounded by the row block's size as well as the height. With a stride of 12, row
    // 2 points at first + 24; with no buffer, every row pointer is null.
    for (unsigned long row = 0; row < image->height && row < image->row_data_size; ++row)
        image->row_data_ptr[row] = first ? first + row * image->stride : nullptr;
}

// Gives the image a row block of at least `height` pointers: the caller's,
// its current one when large enough, or a new one of the library's.
bool provideRows(Gan_Image* image, unsigned long height, unsigned char** rowData, size_t rowDataSize)
{
    if (rowData) {
        // A caller's block that is too short is refused before anything on the image changes.
        if (rowDataSize < height)
            return false;
        // The image does not own the caller's block (release_row_data 0), so gan_image_release
        // will not delete it.
        if (image->release_row_data)
            delete[] image->row_data_ptr;
        image->row_data_ptr = rowData;
        image->row_data_size = rowDataSize;
        image->release_row_data = 0;
        return true;
    }
    if (image->row_data_ptr && image->row_data_size >= height)
        return true;
    // At least one pointer is allocated even for height 0, so the block is never null.
    auto* block = new (std::nothrow) unsigned char*[std::max<unsigned long>(height, 1)];
    if (!block)
        return false;
    if (image->release_row_data)
        delete[] image->row_data_ptr;
    image->row_data_ptr = block;
    image->row_data_size = std::max<unsigned long>(height, 1);
    image->release_row_data = 1;
    return true;
}

// A snapshot of the five fields that describe the pixels, so a failed resize can put them back
// with applyTo.
struct Layout
{
    Gan_ImageFormat format;
    Gan_Type type;
    unsigned long height, width, stride;

    static Layout of(const Gan_Image* image)
    {
        return {image->format, image->type, image->height, image->width, image->stride};
    }
    void applyTo(Gan_Image* image) const
    {
        image->format = format;
        image->type = type;
        image->height = height;
        image->width = width;
        image->stride = stride;
    }
    size_t span() const { return gan_image_data_span(format, type, height, width, stride); }
};

// Brackets the library's direct access to an image's pixels with its hooks.
class PixelAccess
{
public:
    PixelAccess(Gan_Image* image, int access) : m_image(image)
    {
        const Gan_MemoryHooks* hooks = image->hooks;
        if (!hooks)
            return;
        // If the hint refuses, the lock is not attempted and the access counts as not granted.
        if (hooks->hint(hooks, access, image) != GAN_HOOK_OK)
            return;
        m_locked = image->hooks->lock(image->hooks, image) == GAN_HOOK_OK;
    }
    // Unlocks only what the constructor managed to lock.
    ~PixelAccess()
    {
        if (m_locked)
            m_image->hooks->unlock(m_image->hooks, m_image);
    }
    // An image without hooks has plain memory and needs no lock.
    bool granted() const { return m_locked || !m_image->hooks; }

private:
    Gan_Image* m_image;
    bool m_locked = false;
};

void swapRows(unsigned char* a, unsigned char* b, size_t bytes)
{
    // The caller only passes two distinct rows, so the ranges never overlap.
    for (size_t i = 0; i < bytes; ++i)
        std::swap(a[i], b[i]);
}

// The row that row `row` of a flipped image comes from.
unsigned long mirroredRow(unsigned long row, unsigned long height, bool interlaced)
{
    // Height 5: row 0 comes from 4 and row 2 from itself.
    if (!interlaced)
        return height - 1 - row;
    // Within its field: the field's rows are row % 2, row % 2 + 2, ...
    const unsigned long field = row % 2;
    const unsigned long fieldRows = (height - field + 1) / 2;
    // Height 5, interlaced: field 0 holds rows 0, 2, 4 (fieldRows 3), so row 0 comes from 0 +
    // 2*(3-1-0) = 4. Field 1 holds rows 1, 3 (fieldRows 2), so row 1 comes from 3.
    return field + 2 * (fieldRows - 1 - row / 2);
}

// Whether the image's pixels, as `layout` describes them, lie within its buffer.
bool fitsBuffer(const Layout& layout, const Gan_Image* image)
{
    // A zero span (height 0) passes with a null buffer; any other span needs one.
    return gan_image_layout_fits(layout.format, layout.type, layout.height, layout.width, layout.stride,
                                 image->pix_data_size)
           && (layout.span() == 0 || image->pix_data_ptr);
}

// Copies row sourceRow(r) of `source` into row r of `dest`, two images of one
// layout, once both descriptions lie within their buffers.
template <typename SourceRow>
Gan_Image* copyRows(Gan_Image* source, Gan_Image* dest, SourceRow sourceRow)
{
    const Layout layout = Layout::of(source);
    const Layout target = Layout::of(dest);
    // Strides are not compared: each side steps through its own rows with its own stride.
    if (target.format != layout.format || target.type != layout.type || target.height != layout.height
        || target.width != layout.width)
        return nullptr;
    PixelAccess reading(source, GAN_PIXELS_READ);
    if (!reading.granted() || !fitsBuffer(layout, source))
        return nullptr;
    // The source stays locked while the destination is locked, and the destructors unlock them in
    // reverse order.
    PixelAccess writing(dest, GAN_PIXELS_WRITE);
    if (!writing.granted() || !fitsBuffer(target, dest))
        return nullptr;
    // Only the pixel bytes of a row are copied, never the stride padding. An RGB row of 3 uchar
    // pixels is 9 bytes even at stride 12.
    const size_t rowBytes = gan_image_min_stride(layout.format, layout.type, layout.width, 0);
    const auto* from = static_cast<const unsigned char*>(source->pix_data_ptr);
    auto* to = static_cast<unsigned char*>(dest->pix_data_ptr);
    // The bytes between and after the rows are no pixels: they are cleared,
    // so that nothing of the buffer's earlier use shows through.
    if (to && (target.stride != rowBytes || dest->pix_data_size != target.span()))
        std::memset(to, 0, dest->pix_data_size);
    // Rows are copied pixel for pixel: 3 of every 12 bytes of stride stay as the clearing above
    // left them.
    for (unsigned long row = 0; row < layout.height; ++row)
        std::memcpy(to + row * target.stride, from + sourceRow(row) * layout.stride, rowBytes);
    return dest;
}

} // namespace

size_t gan_type_sizeof(Gan_Type type)
{
    // Element sizes in bytes. Types whose width differs by platform use sizeof.
    switch (type) {
    case GAN_CHAR:
    case GAN_UCHAR:
    case GAN_BOOL:
        return 1;
    case GAN_SHORT:
    case GAN_USHORT:
    case GAN_UINT10:
    case GAN_UINT12:
        return 2;
    case GAN_INT:
    case GAN_UINT:
    case GAN_FLOAT:
        return 4;
    case GAN_LONG:
    case GAN_ULONG:
        return sizeof(long);
    case GAN_DOUBLE:
        return sizeof(double);
    case GAN_LONGDOUBLE:
        return sizeof(long double);
    case GAN_STRING:
        return sizeof(char*);
    case GAN_POINTER:
        return sizeof(void*);
    case GAN_LONGLONG:
        return sizeof(long long);
    case GAN_UNDEFINED_TYPE:
        return 0;
    }
    // Reached by values outside the enumeration, which give 0, the same as an undefined type.
    return 0;
}

unsigned gan_image_format_channels(Gan_ImageFormat format)
{
    switch (format) {
    case GAN_GREY_LEVEL_IMAGE:
        return 1;
    case GAN_GREY_LEVEL_ALPHA_IMAGE:
    case GAN_VECTOR_FIELD_2D:
    case GAN_YUV422: // two pixels share one U and one V
        return 2;
    case GAN_RGB_COLOUR_IMAGE:
    case GAN_BGR_COLOUR_IMAGE:
    case GAN_VECTOR_FIELD_3D:
        return 3;
    case GAN_RGB_COLOUR_ALPHA_IMAGE:
    case GAN_BGR_COLOUR_ALPHA_IMAGE:
    case GAN_RGBX:
    case GAN_YUVX444:
    case GAN_YUVA444:
        return 4;
    case GAN_RGBAS:
        return 5;
    case GAN_UNDEFINED_IMAGE_FORMAT:
        return 0;
    }
    // Values outside the enumeration have no channels, so their rows are 0 bytes long.
    return 0;
}

unsigned long gan_image_min_stride(Gan_ImageFormat format, Gan_Type type, unsigned long width,
                                   unsigned long alignment)
{
    const unsigned long largest = std::numeric_limits<unsigned long>::max();
    const unsigned long pixel = gan_image_format_channels(format) * gan_type_sizeof(type);
    // Saturate rather than wrap: no buffer holds a row that long.
    if (pixel != 0 && width > largest / pixel)
        return largest;
    const unsigned long bytes = width * pixel;
    if (alignment <= 1)
        return bytes;
    if (bytes > largest - (alignment - 1))
        return largest;
    // RGB float, width 10: pixel 12, bytes 120, and an alignment of 16 rounds this up to 128.
    return (bytes + alignment - 1) / alignment * alignment;
}

size_t gan_image_data_span(Gan_ImageFormat format, Gan_Type type, unsigned long height, unsigned long width,
                           unsigned long stride)
{
    if (height == 0)
        return 0;
    const size_t row = gan_image_min_stride(format, type, width, 0);
    // Saturate rather than wrap: a span that does not fit in size_t fits no buffer.
    if (height - 1 > (std::numeric_limits<size_t>::max() - row) / std::max<size_t>(stride, 1))
        return std::numeric_limits<size_t>::max();
    // Only the last row is counted without padding. Height 4, stride 128, row 120: 3*128 + 120 =
    // 504.
    return (height - 1) * size_t(stride) + row;
}

bool gan_image_layout_fits(Gan_ImageFormat format, Gan_Type type, unsigned long height, unsigned long width,
                           unsigned long stride, size_t bytes)
{
    const size_t span = gan_image_data_span(format, type, height, width, stride);
    // A stride shorter than a row would make rows overlap, so it is refused even when the span
    // fits.
    return stride >= gan_image_min_stride(format, type, width, 0) && span != std::numeric_limits<size_t>::max()
           && span <= bytes;
}

bool gan_image_fits_buffer(const Gan_Image* image)
{
    return fitsBuffer(Layout::of(image), image);
}

Gan_Image* gan_image_form_gen(Gan_Image* image, Gan_ImageFormat format, Gan_Type type, unsigned long height,
                              unsigned long width, unsigned long stride, bool alloc_pix_data, void* pix_data,
                              size_t pix_data_size, unsigned char** row_data, size_t row_data_size)
{
    const Layout layout{format, type, height, width, stride};
    const size_t span = layout.span();
    // Checked before the image is touched, so a bad layout leaves a passed-in image unchanged.
    if (stride < gan_image_min_stride(format, type, width, 0) || span == std::numeric_limits<size_t>::max())
        return nullptr;
    // Lent memory must cover the whole span; only a zero span may come with a null pointer.
    if (!alloc_pix_data && (pix_data_size < span || (span != 0 && !pix_data)))
        return nullptr;

    const bool made = !image;
    if (made) {
        image = new (std::nothrow) Gan_Image();
        if (!image)
            return nullptr;
        // Set at once so that gan_image_release on the failure path below deletes the new struct
        // too.
        image->release_struct = 1;
    }
    if (!provideRows(image, height, row_data, row_data_size)) {
        if (made)
            delete image;
        return nullptr;
    }
    // The layout is applied before resize because heapResize reads nothing of it; it is restored
    // if resize fails.
    const Layout previous = Layout::of(image);
    layout.applyTo(image);

    if (alloc_pix_data) {
        // A lent buffer is dropped, not freed: clearing the pointer keeps heapResize from copying
        // from it or handing it to the pool.
        if (!image->hooks || image->hooks == &borrowedHooks) {
            image->hooks = &heapHooks;
            image->hook_data = nullptr;
            image->pix_data_ptr = nullptr;
            image->pix_data_size = 0;
        }
        // stride * height bytes are asked for, padding of the last row included. This is never
        // less than the span: 4 * 128 = 512 against 504.
        if (image->hooks->resize(image->hooks, stride * height, image) != GAN_HOOK_OK) {
            previous.applyTo(image);
            if (made)
                gan_image_release(image);
            return nullptr;
        }
    } else {
        if (!image->hooks || image->hooks == &heapHooks) {
            image->hooks = &borrowedHooks;
            image->hook_data = nullptr;
        }
        image->pix_data_ptr = pix_data;
        image->pix_data_size = pix_data_size;
    }
    fillRows(image);
    // For lent memory free_data is borrowedFree, which frees nothing, so this flag is harmless
    // there.
    image->release_pix_data = 1;
    image->release_struct = made ? 1 : 0;
    // With no owner, gan_image_release will call free_data.
    image->pix_data_owner = nullptr;
    image->release = gan_image_release;
    return image;
}

Gan_Image* gan_image_alloc_gen(Gan_ImageFormat format, Gan_Type type, unsigned long height, unsigned long width)
{
    // The rows are packed at the minimal stride, in a buffer from the pool.
    return gan_image_form_gen(nullptr, format, type, height, width, gan_image_min_stride(format, type, width, 0),
                              true, nullptr, 0, nullptr, 0);
}

Gan_Image* gan_image_set_gen(Gan_Image* image, Gan_ImageFormat format, Gan_Type type, unsigned long height,
                             unsigned long width)
{
    // Only an image that already has a hook table can be reshaped, since the resize goes through
    // it.
    if (!image || !image->hooks)
        return nullptr;
    const Layout previous = Layout::of(image);
    const Layout layout{format, type, height, width, gan_image_min_stride(format, type, width, 0)};
    // Only the saturated span needs checking: the stride is the minimal one by construction.
    if (layout.span() == std::numeric_limits<size_t>::max())
        return nullptr;
    layout.applyTo(image);
    // On failure the previous layout comes back, and heapResize has left the old buffer in place.
    if (image->hooks->resize(image->hooks, layout.stride * height, image) != GAN_HOOK_OK) {
        previous.applyTo(image);
        return nullptr;
    }
    if (provideRows(image, height, nullptr, 0))
        fillRows(image);
    return image;
}

Gan_Image* gan_image_flip_q(Gan_Image* source, bool interlaced, Gan_Image* dest)
{
    if (!source || !dest)
        return nullptr;
    const Layout layout = Layout::of(source);
    if (dest != source)
        return copyRows(source, dest,
                        [&](unsigned long row) { return mirroredRow(row, layout.height, interlaced); });

    // In place the same image is both read and written, so one access asks for both.
    PixelAccess access(source, GAN_PIXELS_READ | GAN_PIXELS_WRITE);
    if (!access.granted() || !fitsBuffer(layout, source))
        return nullptr;
    const size_t rowBytes = gan_image_min_stride(layout.format, layout.type, layout.width, 0);
    auto* pixels = static_cast<unsigned char*>(source->pix_data_ptr);
    for (unsigned long row = 0; row < layout.height; ++row) {
        const unsigned long other = mirroredRow(row, layout.height, interlaced);
        // Each pair is swapped once, from its upper row. The middle row of an odd height maps to
        // itself and stays.
        if (row < other)
            swapRows(pixels + row * layout.stride, pixels + other * layout.stride, rowBytes);
    }
    return dest;
}

Gan_Image* gan_image_copy_q(Gan_Image* source, Gan_Image* dest)
{
    // Copying an image onto itself is refused with null rather than treated as a no-op.
    if (!source || !dest || source == dest)
        return nullptr;
    return copyRows(source, dest, [](unsigned long row) { return row; });
}

void gan_image_free(Gan_Image* image)
{
    // Goes through the image's own release pointer, which gan_image_form_gen sets to
    // gan_image_release.
    if (image && image->release)
        image->release(image);
}

void gan_image_release(Gan_Image* image)
{
    if (!image)
        return;
    // Pixels held by an owner are not freed here, and neither is anything on an image without a
    // hook table.
    if (image->release_pix_data && !image->pix_data_owner && image->hooks)
        image->hooks->free_data(image->hooks, image);
    // The pointer is cleared even when the pixels were not freed, so the image no longer refers to
    // them.
    image->pix_data_ptr = nullptr;
    image->pix_data_size = 0;
    if (image->release_row_data) {
        delete[] image->row_data_ptr;
        image->row_data_ptr = nullptr;
        image->row_data_size = 0;
    }
    // The struct is deleted last, after every field above has been read.
    if (image->release_struct)
        delete image;
}

const Gan_MemoryHooks* gan_heap_memory_hooks()
{
    // Callers can compare an image's hooks with this address to tell a pool buffer from a lent
    // one.
    return &heapHooks;
}

const Gan_MemoryHooks* gan_borrowed_memory_hooks()
{
    return &borrowedHooks;
}
