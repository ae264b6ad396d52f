// The kit's codecs: stills through OpenImageIO (JPEG through the JPEG
// library), encoded in memory for the one write path of the media library;
// movies through FFmpeg's libraries (Movies.cpp).
#include "ExrStills.h"
#include "Movies.h"
#include "Parts.h"
#include "StillFile.h"
#include "StillLayouts.h"
#include "StillPicture.h"
#include "StillTypes.h"

#include <ImfThreading.h>

#include <OpenImageIO/filesystem.h>
#include <OpenImageIO/imageio.h>

#include <opencv2/core.hpp>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <sys/stat.h>
#include <unistd.h>

#include <csetjmp>
#include <cstdlib>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <utility>

#include <jpeglib.h>
#include <jerror.h>

namespace ImageKit {

namespace {

using Dururev::FrameImage;
using Dururev::FrameLayout;

std::string localPath(const QString& path)
{
    return path.toUtf8().toStdString();
}

// A reader's reason as one line: OpenImageIO joins several with line ends.
QString reasonOf(const std::string& why)
{
    return QString::fromStdString(why).trimmed().replace(QLatin1Char('\n'), QLatin1String("; "));
}

bool convertPixels(const FrameLayout& from, const void* pixels, std::size_t rowBytes, std::size_t pixelBytes,
                   const FrameLayout& to, void* buffer)
{
    return OIIO::convert_image(to.channels, to.width, to.height, 1, pixels, typeOf(from.channelType),
                               OIIO::stride_t(pixelBytes), OIIO::stride_t(rowBytes), OIIO::AutoStride, buffer,
                               typeOf(to.channelType), OIIO::AutoStride, OIIO::AutoStride, OIIO::AutoStride);
}

// The JPEG library ends the process on every error (exit(1) from its
// default handler: a write error, an image over 65500 pixels, memory
// running out), and OpenImageIO's JPEG writer keeps that handler. Stills in
// JPEG are therefore encoded here, with a handler that jumps back out of
// the library, into memory of ours.
struct JpegErrors
{
    jpeg_error_mgr manager; // first: the library sees only this
    std::jmp_buf back;
};

[[noreturn]] void leaveJpeg(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegErrors*>(info->err)->back, 1);
}

void silentJpeg(j_common_ptr) {}

struct JpegBytes
{
    jpeg_destination_mgr manager; // first: the library sees only this
    QByteArray* bytes;
    JOCTET block[65536];

    static JpegBytes& of(j_compress_ptr info) { return *reinterpret_cast<JpegBytes*>(info->dest); }
    static void start(j_compress_ptr info)
    {
        JpegBytes& out = of(info);
        out.manager.next_output_byte = out.block;
        out.manager.free_in_buffer = sizeof out.block;
    }
    // Keeps `size` bytes of the block; a failure ends the encoding.
    static void keep(j_compress_ptr info, std::size_t size)
    {
        JpegBytes& out = of(info);
        bool kept = false;
        try {
            kept = std::size_t(out.bytes->size()) + size <= std::size_t(std::numeric_limits<int>::max());
            if (kept)
                out.bytes->append(reinterpret_cast<const char*>(out.block), int(size));
        } catch (const std::bad_alloc&) {
            kept = false;
        }
        if (!kept) {
            info->err->msg_code = JERR_OUT_OF_MEMORY;
            info->err->error_exit(reinterpret_cast<j_common_ptr>(info));
        }
    }
    static boolean full(j_compress_ptr info)
    {
        keep(info, sizeof of(info).block);
        start(info);
        return TRUE;
    }
    static void end(j_compress_ptr info) { keep(info, sizeof of(info).block - of(info).manager.free_in_buffer); }
};

// Why OpenImageIO failed, as one line: the writer's reason, else what the
// library said last; that it said nothing, when it did not.
QString writerReason(const std::string& why)
{
    QString reason = reasonOf(why);
    if (reason.isEmpty())
        reason = reasonOf(OIIO::geterror());
    return !reason.isEmpty() ? reason : QStringLiteral("OpenImageIO failed without a reason");
}

// 8-bit grey (from one or two channels) or RGB (from three or four), as
// OpenImageIO converts channel types. False with the JPEG library's reason
// in `refusal`; memory that runs out throws std::bad_alloc.
bool encodeJpeg(const FrameImage& image, QByteArray& bytes, QString& refusal)
{
    const FrameLayout from{image.width, image.height, image.channels, image.channelType};
    const FrameLayout to{image.width, image.height, image.channels >= 3 ? 3 : 1, FrameImage::UInt8};
    std::vector<JSAMPLE> pixels(to.bytes());
    const std::size_t pixelBytes = std::size_t(from.channels) * image.bytesPerChannel();
    if (pixels.empty() || !convertPixels(from, image.pixels.data(), pixelBytes * std::size_t(from.width), pixelBytes, to,
                                         pixels.data())) {
        refusal = writerReason(std::string());
        return false;
    }
    const std::size_t row = std::size_t(to.width) * std::size_t(to.channels);

    QByteArray encoded;
    jpeg_compress_struct info = {};
    JpegErrors errors = {};
    JpegBytes out = {};
    info.err = jpeg_std_error(&errors.manager);
    errors.manager.error_exit = leaveJpeg;
    errors.manager.output_message = silentJpeg;
    out.bytes = &encoded;
    out.manager.init_destination = JpegBytes::start;
    out.manager.empty_output_buffer = JpegBytes::full;
    out.manager.term_destination = JpegBytes::end;
    if (setjmp(errors.back)) {
        const bool starved = errors.manager.msg_code == JERR_OUT_OF_MEMORY;
        char text[JMSG_LENGTH_MAX] = {};
        errors.manager.format_message(reinterpret_cast<j_common_ptr>(&info), text);
        jpeg_destroy_compress(&info);
        if (starved)
            throw std::bad_alloc();
        refusal = QString::fromLatin1(text);
        return false;
    }
    jpeg_create_compress(&info);
    info.dest = &out.manager;
    info.image_width = JDIMENSION(to.width);
    info.image_height = JDIMENSION(to.height);
    info.input_components = to.channels;
    info.in_color_space = to.channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, 98, TRUE); // OpenImageIO's default quality
    jpeg_start_compress(&info, TRUE);
    while (info.next_scanline < info.image_height) {
        JSAMPROW line = pixels.data() + std::size_t(info.next_scanline) * row;
        jpeg_write_scanlines(&info, &line, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    bytes = encoded;
    return true;
}

// The channel type a still format is written in: an image deeper than 8
// bits keeps its depth where the format holds it, half floats in EXR. OpenImageIO's writers
// choose well for TIFF and EXR (16 bits and floats as they are, 16-bit
// integers in EXR as half floats), but PNG's drops anything but 16 bits to
// 8, and DPX's keeps floats, which few of DPX's readers take: both get 16
// bits.
FrameImage::ChannelType writtenType(const std::string& format, FrameImage::ChannelType type)
{
    if ((format == "png" || format == "dpx") && type != FrameImage::UInt8)
        return FrameImage::UInt16;
    // Half floats are EXR's own: elsewhere few readers take them.
    if (type == FrameImage::Half && format != "openexr")
        return FrameImage::Float;
    return type;
}

// `image` in the channel type `format` is written in, into `converted`
// when that differs; false when the pixels cannot be converted.
bool depthTaken(const std::string& format, const FrameImage& image, FrameImage& converted)
{
    const FrameImage::ChannelType type = writtenType(format, image.channelType);
    if (type == image.channelType)
        return true;
    const FrameLayout from{image.width, image.height, image.channels, image.channelType};
    const FrameLayout to{image.width, image.height, image.channels, type};
    FrameImage written;
    written.width = image.width;
    written.height = image.height;
    written.channels = image.channels;
    written.channelType = type;
    written.pixels.resize(to.bytes());
    const std::size_t pixelBytes = std::size_t(image.channels) * image.bytesPerChannel();
    if (!convertPixels(from, image.pixels.data(), pixelBytes * std::size_t(image.width), pixelBytes, to,
                       written.pixels.data()))
        return false;
    converted = std::move(written);
    return true;
}

const char* const NotWhole = "The image does not read back whole";

// The header `image` is written with in `format`. TIFF deeper than 8 bits
// is written uncompressed, as DPX always is: the low bits of its samples
// are mostly noise, which deflate (OpenImageIO's default) shrinks by a
// twentieth to a fifth at several times the cost of the rest of a render,
// at any of zlib's levels.
OIIO::ImageSpec writtenSpec(const std::string& format, const FrameImage& image)
{
    OIIO::ImageSpec header(image.width, image.height, image.channels, typeOf(image.channelType));
    if (format == "tiff" && image.channelType != FrameImage::UInt8)
        header.attribute("compression", "none");
    return header;
}

// OpenImageIO's output into memory, whose writes fail when memory runs out
// instead of throwing out of the writer: a writer closes its file in its
// destructor, and a throw there would end the process.
class MemoryOutput : public OIIO::Filesystem::IOVecOutput
{
public:
    using IOVecOutput::IOVecOutput;

    std::size_t write(const void* bytes, std::size_t size) override
    {
        try {
            return IOVecOutput::write(bytes, size);
        } catch (const std::bad_alloc&) {
            starved = true;
            return 0;
        }
    }
    std::size_t pwrite(const void* bytes, std::size_t size, std::int64_t offset) override
    {
        try {
            return IOVecOutput::pwrite(bytes, size, offset);
        } catch (const std::bad_alloc&) {
            starved = true;
            return 0;
        }
    }

    bool starved = false;
};

// The whole image through the OpenImageIO writer `output` opened on `name`.
// False, with the writer's reason in `refusal`, when it refuses the image
// or took it and failed as it wrote. Memory that runs out in the writer is
// thrown on once the writer is closed: its destructor then writes nothing.
// A writer that cannot even close is left undestroyed.
bool writeWhole(std::unique_ptr<OIIO::ImageOutput>& output, const std::string& name, const FrameImage& image,
                QString& refusal)
{
    const OIIO::TypeDesc type = typeOf(image.channelType);
    bool written = false;
    try {
        written = output->open(name, writtenSpec(output->format_name(), image))
                  && output->write_image(type, image.pixels.data()) && output->close();
    } catch (const std::bad_alloc&) {
        try {
            output->close();
            output->geterror();
        } catch (const std::bad_alloc&) {
            static_cast<void>(output.release());
        }
        throw;
    }
    const std::string why = output->geterror();
    if (!written)
        refusal = writerReason(why);
    return written;
}

// Whether the still `input` has open is the size of `image`, every pixel
// decoded.
bool readsWhole(OIIO::ImageInput& input, const FrameImage& image)
{
    const OIIO::ImageSpec& written = input.spec();
    if (written.width != image.width || written.height != image.height || written.nchannels < 1)
        return false;
    std::vector<float> pixels(std::size_t(written.width) * std::size_t(written.height) * std::size_t(written.nchannels));
    const bool whole = input.read_image(0, 0, 0, written.nchannels, OIIO::TypeDesc::FLOAT, pixels.data())
                       && !input.has_error(); // a reader may report its error only there
    input.geterror();
    return whole;
}

// Whether the still at `name` reads back at the size of `image`, every
// pixel decoded.
bool readsBackWhole(const std::string& name, const FrameImage& image)
{
    std::string why;
    const StillFile file(name);
    const std::unique_ptr<OIIO::ImageInput> input = openStill(file, why);
    return input && readsWhole(*input, image);
}

// A temporary file of ours for a still with the extension `suffix`, in
// the temporary folder; false with the system's reason in `refusal` when
// it cannot be made.
bool openTemporary(QTemporaryFile& file, const QString& suffix, QString& refusal)
{
    file.setFileTemplate(QDir(QDir::tempPath()).filePath(QStringLiteral("plinx-XXXXXX.") + suffix));
    if (file.open())
        return true;
    refusal = QStringLiteral("Cannot make a temporary file in '%1': %2").arg(QDir::tempPath(), file.errorString());
    return false;
}

// The same of the still `bytes` in the format OpenImageIO names `format`
// (the file name's extension `suffix`): read from memory, or from a
// temporary file by readers that read only files. The file the still is
// for is not looked at: it may be anything (a FIFO would block a reader).
// False with the reason in `refusal`.
bool readsBackWhole(const std::string& format, const QString& suffix, const FrameImage& image,
                    const QByteArray& bytes, QString& refusal)
{
    OIIO::Filesystem::IOMemReader memory(const_cast<char*>(bytes.constData()), std::size_t(bytes.size()));
    std::unique_ptr<OIIO::ImageInput> input = OIIO::ImageInput::create(format, false, nullptr, &memory);
    OIIO::geterror();
    if (input && !input->supports("ioproxy")) {
        QTemporaryFile file;
        if (!openTemporary(file, suffix, refusal))
            return false;
        if (file.write(bytes) != bytes.size() || !file.flush()) {
            refusal = QStringLiteral("Cannot write the temporary file '%1': %2").arg(file.fileName(), file.errorString());
            return false;
        }
        if (readsBackWhole(localPath(file.fileName()), image))
            return true;
        refusal = QString::fromLatin1(NotWhole);
        return false;
    }
    OIIO::Filesystem::IOProxy* proxy = &memory;
    OIIO::ImageSpec config;
    config.attribute("oiio:ioproxy", OIIO::TypeDesc::PTR, &proxy);
    OIIO::ImageSpec found;
    const bool opened = input && input->open(format, found, config);
    OIIO::geterror();
    if (opened && readsWhole(*input, image))
        return true;
    refusal = QString::fromLatin1(NotWhole);
    return false;
}

// Why the temporary `file` a writer wrote by its name does not read back:
// the system refused the writer more bytes (a file size limit, a full
// disk), when it refuses one more at the file's end, which the writer did
// not check; else that it does not read back whole.
QString whyShort(QTemporaryFile& file)
{
    struct stat status = {};
    const int handle = file.handle();
    if (fstat(handle, &status) != 0)
        return QString::fromLatin1(NotWhole);
    if (pwrite(handle, "", 1, status.st_size) == 1) {
        static_cast<void>(ftruncate(handle, status.st_size));
        return QString::fromLatin1(NotWhole);
    }
    const int refused = errno;
    return QStringLiteral("The temporary file '%1' takes no more bytes: %2")
        .arg(file.fileName(), QString::fromLocal8Bit(std::strerror(refused)));
}

// A still of a format OpenImageIO writes only to a named file: written to a
// temporary file of ours, then read. Some of these writers do not check
// their writes: a file they cut short (a file size limit) is found by
// reading it back.
bool encodeThroughFile(std::unique_ptr<OIIO::ImageOutput>& output, const QString& suffix, const FrameImage& image, QByteArray& bytes,
                       QString& refusal)
{
    QTemporaryFile file;
    if (!openTemporary(file, suffix, refusal))
        return false;
    const std::string name = localPath(file.fileName());
    if (!writeWhole(output, name, image, refusal))
        return false;
    if (!readsBackWhole(name, image)) {
        refusal = whyShort(file);
        return false;
    }
    QFile written(file.fileName());
    if (written.open(QIODevice::ReadOnly))
        bytes = written.readAll();
    if (written.error() == QFileDevice::NoError)
        return true;
    refusal = QStringLiteral("Cannot read the temporary file '%1': %2").arg(file.fileName(), written.errorString());
    return false;
}

class FileCodecs : public Codecs
{
public:
    bool readHeader(const QString& path, FileHeader& header) override
    {
        // What is no regular file (a folder, a FIFO that would block its
        // reader) has no header; a still's own open finds that out.
        if (isMovie(path))
            return QFileInfo(path).isFile() && readMovieHeader(localPath(path), header);
        std::string why;
        if (readStillHeader(path, header, why))
            return true;
        header.refusal = reasonOf(why);
        return false;
    }

    float gamma(const QString& path) override
    {
        // Movies record no gamma that their reader passes on.
        if (isMovie(path))
            return 1.0f;
        std::string why;
        const StillFile file(localPath(path));
        const std::unique_ptr<OIIO::ImageInput> input = openStill(file, why);
        if (!input)
            return 1.0f;
        const float gamma = statedGamma(file, input->spec(), input->format_name());
        return gamma > 0.0f ? gamma : 1.0f;
    }

    bool readInto(const QString& path, int frame, const QStringList& view, const Place& place, QString& refusal,
                  const Bsc::FileState& file) override
    {
        refusal.clear();
        if (frame < 0)
            return false;
        if (isMovie(path)) {
            std::string why;
            if (readMovieFrame(file, frame, place, why))
                return true;
            refusal = reasonOf(why);
            return false;
        }
        std::string why;
        if (readStillInto(path, frame, view, place, why))
            return true;
        refusal = reasonOf(why);
        return false;
    }

    bool encode(const QString& path, const FrameImage& image, QByteArray& bytes, QString& refusal) override
    {
        refusal.clear();
        // Memory that runs out (std::bad_alloc) goes to the caller, which
        // names the file.
        try {
            // Before the writer, which may still write into them as it goes.
            std::vector<unsigned char> buffer;
            MemoryOutput memory(buffer);
            std::unique_ptr<OIIO::ImageOutput> output = OIIO::ImageOutput::create(localPath(path));
            OIIO::geterror();
            if (!output)
                return false;
            const std::string format = output->format_name();
            FrameImage converted;
            if (!layoutTaken(format, QFileInfo(path).suffix().toUpper(), image, converted, refusal))
                return false;
            FrameImage deepest;
            if (!depthTaken(format, converted.isNull() ? image : converted, deepest)) {
                refusal = writerReason(std::string());
                return false;
            }
            const FrameImage& written = !deepest.isNull() ? deepest : !converted.isNull() ? converted : image;
            if (format != "jpeg" && !output->supports("ioproxy"))
                return encodeThroughFile(output, QFileInfo(path).suffix(), written, bytes, refusal);
            QByteArray encoded;
            if (format == "jpeg") {
                if (!encodeJpeg(written, encoded, refusal))
                    return false;
            } else {
                if (!output->set_ioproxy(&memory)) {
                    refusal = writerReason(output->geterror());
                    return false;
                }
                // A writer may take a write that found no memory for one
                // that went through: memory that ran out is said first.
                const bool whole = writeWhole(output, localPath(path), written, refusal);
                if (memory.starved)
                    throw std::bad_alloc();
                if (!whole)
                    return false;
                if (buffer.size() > std::size_t(std::numeric_limits<int>::max())) {
                    refusal = QStringLiteral("Its %1 encoding takes more than 2 GB").arg(QString::fromStdString(format));
                    return false;
                }
                encoded = QByteArray(reinterpret_cast<const char*>(buffer.data()), int(buffer.size()));
            }
            // Writers that miss their own failures write files that do
            // not read (JPEG 2000's, of pictures under 32 pixels).
            if (!readsBackWhole(format, QFileInfo(path).suffix(), written, encoded, refusal))
                return false;
            bytes = encoded;
            return true;
        } catch (const std::bad_alloc&) {
            throw;
        } catch (const std::exception& error) {
            refusal = reasonOf(error.what());
            return false;
        }
    }

    QStringList writtenExtensions() override
    {
        const QStringList writers =
            QString::fromStdString(OIIO::get_string_attribute("output_format_list")).split(QLatin1Char(','));
        QStringList extensions;
        for (const QString& format :
             QString::fromStdString(OIIO::get_string_attribute("extension_list")).split(QLatin1Char(';'))) {
            const int colon = format.indexOf(QLatin1Char(':'));
            if (colon > 0 && writers.contains(format.left(colon)))
                extensions += format.mid(colon + 1).toLower().split(QLatin1Char(','), Qt::SkipEmptyParts);
        }
        extensions.sort();
        extensions.removeDuplicates();
        return extensions;
    }

    bool convert(const FrameLayout& from, const void* pixels, std::size_t rowBytes, std::size_t pixelBytes,
                 const FrameLayout& to, void* buffer) override
    {
        return convertPixels(from, pixels, rowBytes, pixelBytes, to, buffer);
    }

    std::unique_ptr<MovieEncoder> openMovie(const QString& path, int width, int height, double frameRate,
                                            QString& refusal) override
    {
        return openMovieFile(localPath(path), width, height, frameRate, refusal);
    }

    void release(const QString& path) override
    {
        try {
            releaseMovieDecoders(localPath(path));
        } catch (const std::exception&) {
            // No memory to look: they go with the least recently used.
        }
    }

private:
    static bool isMovie(const QString& path)
    {
        // Choosing the reader by the file name opens nothing.
        return formatNamedBy(localPath(path)) == "ffmpeg" || isMovieName(localPath(path));
    }

    // A still's file is opened once, and every look at it (its magic, its
    // claims, its reader) goes through that open file.
    static bool readStillHeader(const QString& path, FileHeader& header, std::string& why)
    {
        const StillFile file(localPath(path));
        if (file.irregular()) {
            why = "it is no regular file";
            return false;
        }
        if (isExrFile(file))
            return readExrHeader(file, header, why);
        const std::unique_ptr<OIIO::ImageInput> input = openStill(file, why);
        if (!input)
            return false;
        OIIO::ImageSpec format;
        if (!input->seek_subimage(0, 0, format)) {
            why = input->geterror();
            return false;
        }
        StillPicture picture;
        if (!stillPictureOf(file, format, input->format_name(), picture, why))
            return false;
        FileHeader found;
        found.width = picture.width;
        found.height = picture.height;
        found.frameRate = recordedFrameRate(format);
        found.pixelAspect = picture.pixelAspect;
        header = found;
        return true;
    }

    // The file is opened and its header read once: the header sizes the
    // buffer `place` gives, and the pixels are decoded straight into it.
    static bool readStillInto(const QString& path, int frame, const QStringList& view, const Place& place,
                              std::string& why)
    {
        const StillFile file(localPath(path));
        if (isExrFile(file))
            return readExrInto(file, frame, view, place, why);
        const std::unique_ptr<OIIO::ImageInput> input = openStill(file, why);
        if (!input)
            return false;
        OIIO::ImageSpec header;
        if (!input->seek_subimage(frame, 0, header)) {
            why = input->geterror();
            return false;
        }
        StillPicture picture;
        if (!stillPictureOf(file, header, input->format_name(), picture, why))
            return false;
        const FrameLayout stored{picture.width, picture.height, int(picture.channels.size()),
                               channelTypeOf(header.format)};
        if (stored.bytes() == 0) {
            why = "its picture is empty";
            return false;
        }
        FrameLayout asked = stored;
        void* buffer = place(asked);
        if (!buffer || !stored.canBeReadAs(asked))
            return false;
        if (!decodePicture(file, *input, frame, header, picture, asked.channels, typeOf(asked.channelType),
                           buffer, why)) {
            OIIO::geterror();
            if (why.empty())
                why = "its reader could not decode it";
            return false;
        }
        return true;
    }
};

} // namespace

void workOnCallingThreads()
{
    // OpenImageIO makes its pool at its first use with a thread per
    // processor, which setting its size then stops: a fork meanwhile leaves
    // the child with the pool's lock held by threads it does not have. The
    // pool is made without threads instead, and TIFF's reader, which shares
    // its strips with the pool whatever its size, reads them itself.
    setenv("OPENIMAGEIO_THREADS", "1", 1);
    OIIO::attribute("threads", 1);
    OIIO::attribute("tiff:multithread", 0);
    OIIO::attribute("exr_threads", -1); // OpenEXR's pool is never started
    Imf::setGlobalThreadCount(0);         // nor by its RGBA interface
    cv::setNumThreads(0);
}

Codecs& fileCodecs()
{
    static FileCodecs codecs;
    return codecs;
}

} // namespace ImageKit
