// Footage reading and still-image writing: through the registered image
// reader and writer modules for the files they take, else through the image
// kit's codecs (OpenImageIO for stills, OpenCV for movies).
#include "Dururev/Dururev.h"
#include "Dururev/FootageDescription.h"
#include "Dururev/FrameImage.h"
#include "Dururev/ImageKit.h"
#include "Dururev/OutOfMemory.h"

#include "FootageParts.h"
#include "ModuleFootage.h"

#include "TQI/ImageIO_Router.h"
#include "TQI/ImageSequenceIdentifier.h"

#include <Bsc/FileWrite.h>
#include <Bsc/Folders.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace Dururev {

namespace {

std::string localPath(const QString& path)
{
    return path.toUtf8().toStdString();
}

// Why a name gives no file to read a frame from, in the system's words.
QString noFile(const Bsc::FileState& file)
{
    // A name not found gives the look-up's errno text, and a directory gives EISDIR's text. Any
    // other entry that is not a regular file gets the translated phrase.
    if (!file.found)
        return QString::fromLocal8Bit(std::strerror(file.error));
    if (S_ISDIR(file.status.st_mode))
        return QString::fromLocal8Bit(std::strerror(EISDIR));
    return QCoreApplication::translate("Footage", "Not a regular file");
}

// A registered module that claims the path wins in every reader below. Null leaves the file to the
// kit's codecs.
ImageIOModule* readerFor(const QString& path)
{
    return imageSuite(true)->moduleForReading(path);
}

// Footage without a frame rate of its own plays at the library's default.
float frameRateOr24(float recorded)
{
    return recorded > 0.0f ? recorded : FootageDescription().frameRate;
}

// This is only called after describeFootage has rejected a header with frames <= 0, so frames - 1
// below is never negative. A 100-frame movie gets indices 0..99. The prefix holds the whole file
// name, and the fields not set here keep their defaults.
void describeMovie(const QString& path, const ImageKit::FileHeader& header, FootageDescription& description)
{
    const QFileInfo file(path);
    FootageDescription found;
    found.isMovie = true;
    found.width = unsigned(header.width);
    found.height = unsigned(header.height);
    found.frameRate = frameRateOr24(header.frameRate);
    found.pixelAspect = header.pixelAspect;
    found.folder = file.absolutePath();
    found.prefix = file.fileName();
    found.firstIndex = 0;
    found.lastIndex = unsigned(header.frames - 1);
    // The caller's description is replaced whole, at the end.
    description = found;
}

} // namespace

namespace detail {

bool describeStill(const QString& path, unsigned int width, unsigned int height, float frameRate,
                   FootageDescription& description, QString* refusal)
{
    const QFileInfo file(path);
    FootageDescription found;
    found.width = width;
    found.height = height;
    found.frameRate = frameRate;
    found.folder = file.absolutePath();
    TQI_ImageSequenceIdentifier name("file://" + localPath(file.absoluteFilePath()), false);
    // On a folder that ignores case, the prefix and suffix take the spelling the folder gives the
    // file, so sibling names compare alike.
    name.takeFolderSpelling();
    found.prefix = QString::fromStdString(name.prefix());
    found.suffix = QString::fromStdString(name.suffix());
    found.indexWidth = name.indexWidth();
    // With no digits in the name, the range is just the file's own index. The range fails only on
    // a minus-signed number, in this name or a sibling's. Siblings shot.0010 to shot.0050 give
    // 10..50.
    if (!name.findRange(found.firstIndex, found.lastIndex)) {
        if (refusal)
            *refusal = QCoreApplication::translate("Footage", "its sequence numbers frames below zero, which frame "
                                                              "indices, being unsigned, cannot hold");
        return false;
    }
    // On failure the caller's description stays as it was.
    description = found;
    return true;
}

} // namespace detail

bool describeFootage(const QString& path, FootageDescription& description, QString* refusal)
{
    // The description holds the footage's folder in full.
    if (Bsc::absolutePath(path, refusal).isEmpty())
        return false;
    // A module's description is returned as is; the header checks below apply only to codec-read
    // files.
    if (ImageIOModule* module = readerFor(path))
        return module::describe(*module, path, description, refusal);
    ImageKit::FileHeader header;
    // A name that is not a regular file fails here without setting a refusal.
    if (!QFileInfo(path).isFile())
        return false;
    if (!codecs().readHeader(path, header)) {
        if (refusal)
            *refusal = header.refusal;
        return false;
    }
    // A header with no positive size or frame count, such as an empty movie, is refused before any
    // index is derived from it.
    if (header.width <= 0 || header.height <= 0 || header.frames <= 0) {
        if (refusal)
            *refusal = QCoreApplication::translate("Footage", "it holds no picture");
        return false;
    }
    if (header.movie) {
        describeMovie(path, header, description);
    } else {
        if (!detail::describeStill(path, unsigned(header.width), unsigned(header.height),
                                   frameRateOr24(header.frameRate), description, refusal))
            return false;
        // The pixel aspect is set afterwards because describeStill takes none. The still's
        // sequence numbering comes from its siblings, not from the header.
        description.pixelAspect = header.pixelAspect;
    }
    return true;
}

// Size only, without a refusal. The codec path reads just the header and skips the folder scan
// that describeFootage does for stills.
bool footageFrameSize(const QString& path, unsigned int& width, unsigned int& height)
{
    if (ImageIOModule* module = readerFor(path)) {
        FootageDescription description;
        if (!module::describe(*module, path, description, nullptr))
            return false;
        width = description.width;
        height = description.height;
        return true;
    }
    ImageKit::FileHeader header;
    if (!codecs().readHeader(path, header) || header.width <= 0 || header.height <= 0
        || header.frames <= 0)
        return false;
    width = unsigned(header.width);
    height = unsigned(header.height);
    return true;
}

// An empty list when a module reads the file, when the name is not a regular file, or when its
// header cannot be read; otherwise it returns the views the header names.
QStringList footageViews(const QString& path)
{
    ImageKit::FileHeader header;
    if (readerFor(path) || !QFileInfo(path).isFile() || !codecs().readHeader(path, header))
        return QStringList();
    return header.views;
}

// The channel count is clamped to 1..4 before indexing: 0 gives grey, 3 gives RGB, and 5 or more
// gives RGBA.
Gan_ImageFormat ganFormatOf(int channels)
{
    static const Gan_ImageFormat formats[] = {GAN_GREY_LEVEL_IMAGE, GAN_GREY_LEVEL_ALPHA_IMAGE, GAN_RGB_COLOUR_IMAGE,
                                              GAN_RGB_COLOUR_ALPHA_IMAGE};
    return formats[std::clamp(channels, 1, 4) - 1];
}

// Half has no Gan type and maps to GAN_UNDEFINED_TYPE. UInt8, like any value the switch does not
// list, maps to GAN_UCHAR.
Gan_Type ganTypeOf(FrameImage::ChannelType type)
{
    switch (type) {
    case FrameImage::UInt16:
        return GAN_USHORT;
    case FrameImage::UInt32:
        return GAN_UINT;
    case FrameImage::Float:
        return GAN_FLOAT;
    case FrameImage::Double:
        return GAN_DOUBLE;
    case FrameImage::Half:
        return GAN_UNDEFINED_TYPE;
    case FrameImage::UInt8:
        break;
    }
    return GAN_UCHAR;
}

// Only the four grey or RGB formats, with or without alpha, and the five listed channel types are
// accepted. The layout is left untouched on false.
bool frameLayoutOf(Gan_ImageFormat format, Gan_Type type, unsigned long width, unsigned long height,
                   FrameLayout& layout)
{
    FrameLayout found;
    switch (format) {
    case GAN_GREY_LEVEL_IMAGE:
    case GAN_GREY_LEVEL_ALPHA_IMAGE:
    case GAN_RGB_COLOUR_IMAGE:
    case GAN_RGB_COLOUR_ALPHA_IMAGE:
        found.channels = int(gan_image_format_channels(format));
        break;
    default:
        return false;
    }
    switch (type) {
    case GAN_UCHAR:
        found.channelType = FrameImage::UInt8;
        break;
    case GAN_USHORT:
        found.channelType = FrameImage::UInt16;
        break;
    case GAN_UINT:
        found.channelType = FrameImage::UInt32;
        break;
    case GAN_FLOAT:
        found.channelType = FrameImage::Float;
        break;
    case GAN_DOUBLE:
        found.channelType = FrameImage::Double;
        break;
    default:
        return false;
    }
    // Each side must be 1..0x7FFFFFFF so that it fits the int fields of FrameLayout.
    if (width == 0 || height == 0 || width > 0x7FFFFFFFul || height > 0x7FFFFFFFul)
        return false;
    found.width = int(width);
    found.height = int(height);
    layout = found;
    return true;
}

// The place callback receives the frame's layout, may change it, and returns the buffer to fill. A
// module read skips the file-state check below.
bool readFrameInto(const QString& path, int frame, const std::function<void*(FrameLayout&)>& place,
                   const QStringList& view, QString* refusal, const Bsc::FileState* file)
{
    if (ImageIOModule* module = readerFor(path))
        return module::readInto(*module, path, frame, place);
    // One look-up of the name a read, whoever makes it.
    Bsc::FileState found;
    if (!file) {
        found.read(localPath(path));
        file = &found;
    }
    // Deleted, directory and special names all fail here with a reason from noFile, before the
    // codecs are asked.
    if (!file->isFile()) {
        // What the codecs kept open of a file deleted would keep its bytes.
        releaseFootage(path);
        if (refusal)
            *refusal = noFile(*file);
        return false;
    }
    QString why;
    if (codecs().readInto(path, frame, view, place, why, *file))
        return true;
    if (refusal)
        *refusal = why;
    return false;
}

bool readFrame(const QString& path, int frame, FrameImage& image, bool eightBitRgb, const QStringList& view,
               QString* refusal)
{
    FrameImage read;
    // In eight-bit RGB mode, any frame becomes UInt8 with at most three channels. RGBA half gives
    // RGB bytes, while grey with alpha stays at two channels until the loop below.
    auto place = [&](FrameLayout& layout) -> void* {
        if (eightBitRgb) {
            layout.channels = std::min(layout.channels, 3);
            layout.channelType = FrameImage::UInt8;
        }
        read.width = layout.width;
        read.height = layout.height;
        read.channels = layout.channels;
        read.channelType = layout.channelType;
        read.pixels.resize(layout.bytes());
        return read.pixels.empty() ? nullptr : read.pixels.data();
    };
    if (!readFrameInto(path, frame, place, view, refusal))
        return false;
    // A grey picture read as RGB: its one channel (and alpha) become three.
    if (eightBitRgb && read.channels < 3) {
        std::vector<unsigned char> rgb(std::size_t(read.width) * std::size_t(read.height) * 3);
        for (std::size_t p = 0, q = 0; q < rgb.size(); p += std::size_t(read.channels), q += 3)
            rgb[q] = rgb[q + 1] = rgb[q + 2] = read.pixels[p];
        read.pixels = std::move(rgb);
        read.channels = 3;
    }
    // The caller's image is replaced only after a full read.
    image = std::move(read);
    return true;
}

bool writeImage(const QString& path, const FrameImage& image, QString* fileError)
{
    // The default placement, no identity out and no claim callback.
    return writeImage(path, image, fileError, Bsc::Placement(), nullptr);
}

namespace {

// "Cannot write '<path>': <reason>" in `fileError`; false.
bool failWrite(const QString& path, const QString& reason, QString& fileError)
{
    fileError = QCoreApplication::translate("Footage", "Cannot write '%1': %2").arg(path, reason);
    return false;
}

// A module writes the file by its name, in place: under a name the system
// picked, the name is taken first (Bsc::claimName), so that the module
// writes only into a file of this write's own, and what it leaves there
// is the file written. A module that fails leaves nothing made for it.
bool writeThroughModule(ImageIOModule& module, const QString& path, const FrameImage& image, QString& fileError,
                        const Bsc::Placement& placement, Bsc::FileIdentity* placed,
                        const std::function<void(const Bsc::FileIdentity&)>& claimed)
{
    const QString writer = QString::fromStdString(module.info().name);
    const auto refused = [&] {
        return failWrite(
            path, QCoreApplication::translate("Footage", "the image writer '%1' cannot take its pixels").arg(writer),
            fileError);
    };
    // When replacing, the module writes over the name directly, with no claim and no removal after
    // a failure.
    if (placement.kind == Bsc::Placement::Replace)
        return module::write(module, path, image) || refused();
    QString reason;
    const Bsc::FileIdentity taken = Bsc::claimName(path, placement, &reason);
    if (taken.isNull())
        return failWrite(path, reason, fileError);
    // The file counts as made for this write when creating, or when the claim gave a file other
    // than the placement's own. Only such a file is removed when the write fails, so a caller's
    // own file is never deleted.
    const bool made = placement.kind == Bsc::Placement::Create || taken != placement.own;
    if (claimed)
        claimed(taken);
    bool written = false;
    // An exception from the module is passed on unchanged, after the claimed file is removed.
    try {
        written = module::write(module, path, image);
    } catch (...) {
        if (made)
            Bsc::removeOwnFile(path, taken);
        throw;
    }
    // A module may report success yet leave nothing at the name; the identity read back catches
    // that case.
    const Bsc::FileIdentity left = Bsc::identityAt(path);
    if (!written || left.isNull()) {
        if (made)
            Bsc::removeOwnFile(path, taken);
        return !written ? refused()
                        : failWrite(path,
                                    QCoreApplication::translate("Footage", "the image writer '%1' left no file there")
                                        .arg(writer),
                                    fileError);
    }
    if (placed)
        *placed = left;
    return true;
}

// writeImage, but for memory that runs out.
bool writeStill(const QString& path, const FrameImage& image, QString& fileError, const Bsc::Placement& placement,
                Bsc::FileIdentity* placed, const std::function<void(const Bsc::FileIdentity&)>& claimed)
{
    const FrameLayout layout{image.width, image.height, image.channels, image.channelType};
    // A zero-sized layout, or pixels shorter than its byte count, is refused before any writer
    // runs.
    if (layout.bytes() == 0 || image.pixels.size() < layout.bytes())
        return failWrite(path, QCoreApplication::translate("Footage", "the image has fewer pixels than its size"),
                         fileError);
    if (ImageIOModule* module = imageSuite(true)->moduleForWriting(path))
        return writeThroughModule(*module, path, image, fileError, placement, placed, claimed);
    QByteArray bytes;
    QString refusal;
    // The codec path encodes to memory, then writes through Bsc::writeFile with the placement. The
    // claim callback is not called on this path.
    if (codecs().encode(path, image, bytes, refusal))
        return Bsc::writeFile(path, bytes, &fileError, placement, placed);
    // Without a reason, no format has the file's extension (unwrittenFormat).
    if (refusal.isEmpty())
        return false;
    return failWrite(path, refusal, fileError);
}

} // namespace

bool writeImage(const QString& path, const FrameImage& image, QString* fileError, const Bsc::Placement& placement,
                Bsc::FileIdentity* placed, const std::function<void(const Bsc::FileIdentity&)>& claimed)
{
    // The one place frames are written: what failed is said here. Memory
    // that ran out in an encoder, the file or a conversion names the file.
    return sayingWhatRanOut(
        [&] {
            // The error is gathered locally so that fileError is written only when the caller
            // asked for it, on success too.
            QString error;
            const bool written = writeStill(path, image, error, placement, placed, claimed);
            if (fileError)
                *fileError = error;
            return written;
        },
        [&] { return QCoreApplication::translate("Footage", "No memory left to write '%1'").arg(path); });
}

QString unwrittenFormat(const QString& path)
{
    // An empty string means the path can be written, by a module or by the codecs' extension list.
    if (imageSuite(true)->moduleForWriting(path))
        return QString();
    QStringList known = codecs().writtenExtensions();
    const QString suffix = QFileInfo(path).suffix();
    // The file's extension is lower-cased before the codecs' list is searched.
    if (!suffix.isEmpty() && known.contains(suffix.toLower()))
        return QString();
    // Module save patterns are split at ';' and lose a leading "*.". "*.dpx;*.cin" adds "dpx" and
    // "cin" after the codecs' own extensions.
    for (ImageIOModule* module : imageSuite(true)->modules()) {
        for (const QString& patterns : module->info().savePatterns)
            for (const QString& pattern : patterns.split(QLatin1Char(';'), Qt::SkipEmptyParts))
                known.append(pattern.mid(pattern.startsWith(QLatin1String("*.")) ? 2 : 0).toLower());
    }
    // The list is sorted and deduplicated so that an extension both the codecs and a module write
    // appears once.
    known.sort();
    known.removeDuplicates();
    const QString those = known.join(QStringLiteral(", "));
    if (suffix.isEmpty())
        return QCoreApplication::translate("Footage", "the name has no extension to name an image format by; the "
                                                      "formats are written with the extensions %1")
            .arg(those);
    return QCoreApplication::translate("Footage", "no image format is written with the extension '%1'; the formats "
                                                  "are written with the extensions %2")
        .arg(suffix, those);
}

} // namespace Dururev
