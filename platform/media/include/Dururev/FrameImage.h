#pragma once

#include <Bsc/FileState.h>
#include <Bsc/FileWrite.h>
#include <Gandalf/Image.h>

#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <vector>

namespace Dururev {

// The pixels of one frame, interleaved, top row first, in the channel type
// the footage stores them in.
struct FrameImage
{
    enum ChannelType { UInt8, UInt16, UInt32, Half, Float, Double };

    int width = 0;
    int height = 0;
    int channels = 0;
    ChannelType channelType = UInt8;
    std::vector<unsigned char> pixels;

    static constexpr std::size_t bytesOf(ChannelType type)
    {
        return type == UInt16 || type == Half ? 2 : type == UInt32 || type == Float ? 4 : type == Double ? 8 : 1;
    }

    bool isNull() const { return pixels.empty(); }
    std::size_t bytesPerChannel() const { return bytesOf(channelType); }
};

// The shape of one frame's pixels: interleaved, top row first, rows packed.
struct FrameLayout
{
    int width = 0;
    int height = 0;
    int channels = 0;
    FrameImage::ChannelType channelType = FrameImage::UInt8;

    // 0 for an empty layout.
    std::size_t bytes() const
    {
        if (width <= 0 || height <= 0 || channels <= 0)
            return 0;
        return std::size_t(width) * std::size_t(height) * std::size_t(channels) * FrameImage::bytesOf(channelType);
    }
    // Whether pixels of this layout can be read as `asked`: the same size,
    // at most as many channels (the first ones), any channel type.
    bool canBeReadAs(const FrameLayout& asked) const
    {
        return asked.width == width && asked.height == height && asked.channels >= 1 && asked.channels <= channels;
    }
};

// The image library's pixel format of 1 to 4 channels (grey, grey and
// alpha, RGB, RGBA; more than four are taken as RGBA), and its channel type
// of a frame's channel type (none for half floats).
Gan_ImageFormat ganFormatOf(int channels);
Gan_Type ganTypeOf(FrameImage::ChannelType type);
// The frame layout of an image library's layout; false when frames cannot
// hold it (other formats than grey, grey and alpha, RGB and RGBA; other
// channel types than 8, 16 and 32-bit unsigned, float and double).
bool frameLayoutOf(Gan_ImageFormat format, Gan_Type type, unsigned long width, unsigned long height,
                   FrameLayout& layout);

// Reads frame `frame` of a file (as readFrame numbers them) straight into
// memory of the caller's. Once the file's layout is known, `place` is asked
// for the buffer: it may lower the channel count (the first channels are
// read) and change the channel type (values are converted as OpenImageIO
// converts them: integers map to 0..1 in reals and back, clamped), and
// returns a buffer of layout.bytes() for the layout it leaves, or null to
// read nothing. False when the file or the frame cannot be read, the layout
// is refused or `place` gives no buffer; with the reader's reason in
// `refusal` when it gives one (the system's, "No such file or directory",
// for a name that holds no file). Of a multi-view file, the view that `view`
// (a project view's name and abbreviation) names is read, else the file's
// default view. `file`, when given, is the file as the caller found its
// name for this read (Bsc::FileState): the name is not looked up again.
// Memory that runs out, in the reader or in `place`, throws std::bad_alloc
// (a codec's may name the file): it is never a frame that cannot be read.
bool readFrameInto(const QString& path, int frame, const std::function<void*(FrameLayout& layout)>& place,
                   const QStringList& view = QStringList(), QString* refusal = nullptr,
                   const Bsc::FileState* file = nullptr);

// Reads frame `frame` of a file (0 for a still; the movie frame otherwise;
// movies give RGB or RGBA of 8 or 16 bits). Files that a registered image reader
// module reads (TQI/ImageIO_Router.h) are read by it, here and in
// readFrameInto; a module's failure is thrown.
// With `eightBitRgb` the pixels come as 8-bit RGB whatever the file holds;
// `view` and `refusal` as readFrameInto has them.
// False when the file or the frame cannot be read; memory that runs out
// throws std::bad_alloc.
bool readFrame(const QString& path, int frame, FrameImage& image, bool eightBitRgb = false,
               const QStringList& view = QStringList(), QString* refusal = nullptr);
// Writes a still image: through the registered image writer module that
// takes the file's extension (its failure is thrown), else in the format
// the extension names, at the image's depth where the format holds it
// (ImageKit::Codecs::encode), whole or not at all (Bsc/FileWrite.h). False
// with `fileError` set ("Cannot write '<path>': <reason>", the writer's
// reason or the system's) when the file could not be written; false with
// `fileError` empty only when no format has the file's extension
// (unwrittenFormat). Memory that runs out throws an OutOfMemory naming the
// file ("No memory left to write '<path>'", Dururev/OutOfMemory.h).
bool writeImage(const QString& path, const FrameImage& image, QString* fileError = nullptr);
// The same, the file taking its name as `placement` says (Bsc/FileWrite.h):
// a render writes its frames with Create, then ReplaceOwn, so that it never
// writes through a link nor replaces a file it did not make. A module that
// writes by name is given the name once it is taken so, and `claimed` is
// told of the file taken for it before the module runs (a module may never
// return, when the process ends meanwhile). `placed` gets the file written.
bool writeImage(const QString& path, const FrameImage& image, QString* fileError, const Bsc::Placement& placement,
                Bsc::FileIdentity* placed, const std::function<void(const Bsc::FileIdentity&)>& claimed = {});
// Why no image writer takes the extension of `path` ("no image format is
// written with the extension 'xyz'; the formats are written with the
// extensions bmp, dpx, ..."); empty when one does.
QString unwrittenFormat(const QString& path);

} // namespace Dururev
