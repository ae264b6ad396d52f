#pragma once

// The image kit: the image and movie codecs and the image analysis kernels,
// in a library of their own (libplatform_imagekit.so, beside this library).
// Loading it and what it links (OpenImageIO, OpenCV, FFmpeg, GStreamer...)
// costs more than everything else the application links, so it is opened
// the first time a file is read or written or an image analysed, not when
// the application starts.

#include "Dururev/FrameImage.h"

#include <Gandalf/Matrix.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

namespace ImageKit {

using Place = std::function<void*(Dururev::FrameLayout& layout)>;

// What a file's header tells.
struct FileHeader
{
    bool movie = false;
    int width = 0;
    int height = 0;
    // As the file records it; 0 when it records none.
    float frameRate = 0.0f;
    // Frames of a movie; 1 for a still.
    int frames = 1;
    // The pixel aspect the file states; 0 when it states none.
    float pixelAspect = 0.0f;
    // The views of a multi-view file, its default view first; none for
    // other files.
    QStringList views;
    // Why the file cannot be read, when readHeader refuses it: the reader's
    // own reason, or a layout it cannot honour.
    QString refusal;
};

// Encodes frames into a movie, in order.
class MovieEncoder
{
public:
    virtual ~MovieEncoder() = default;
    // The frame is 8-bit RGB of the movie's size; false, with the encoder's
    // reason in `refusal`, when the encoder refuses it. Memory that runs out
    // throws std::bad_alloc.
    virtual bool write(const Dururev::FrameImage& frame, QString& refusal) = 0;
    // Ends the movie; true when the file reads back with every frame
    // written. False otherwise, with the reason in `refusal` when the
    // encoder or the system gave one (the muxer's buffered writes fail only
    // here: a disk that filled); memory that runs out throws std::bad_alloc.
    virtual bool finish(QString& refusal) = 0;
};

// Still images through OpenImageIO, movies through FFmpeg's libraries
// (OpenImageIO's FFmpeg reader corrupts memory on frames whose width is no
// multiple of 16). Paths read name files that exist.
class Codecs
{
public:
    virtual ~Codecs() = default;

    // Whether the file is a movie (its name tells), its size (a still's
    // display window, a movie's as players show it, its frames those it
    // shows) and what else it states.
    virtual bool readHeader(const QString& path, FileHeader& header) = 0;
    // The gamma a still records; 1 when it records none.
    virtual float gamma(const QString& path) = 0;
    // Frame `frame` (a still's subimage or a movie's frame; movies decode
    // as RGB, or RGBA with alpha, of 8 or 16 bits a channel) decoded
    // straight into the buffer `place` gives for the layout it leaves, as
    // Dururev::readFrameInto describes. Of a multi-view file, the view that `view` (a project view's name and
    // abbreviation) names, else the file's default view. A decoder that
    // reports an error has read no frame, whatever it wrote: false, with its
    // reason in `refusal` when it gives one (empty when `place` gave no
    // buffer). `file` is the file as its name was found for this read: what
    // is kept of another state of it (a movie's decoders) is not used.
    // Memory that runs out throws std::bad_alloc.
    virtual bool readInto(const QString& path, int frame, const QStringList& view, const Place& place,
                          QString& refusal, const Bsc::FileState& file) = 0;
    // A still in the format the extension of `path` names, encoded in
    // memory (the file is not touched), and read back from there: at the
    // image's depth where the format holds it (16 bits or floats in TIFF,
    // uncompressed, half or full floats in EXR, 16 bits in PNG and DPX);
    // false when no format has that extension (`refusal` empty), or with
    // the reason in `refusal` when the format cannot take the image, its
    // writer fails (OpenImageIO's reason) or what it wrote does not read
    // back whole (a writer that missed its own failures). Memory that runs
    // out throws std::bad_alloc. No codec's failure ends the process: the
    // JPEG library's, which calls exit(), is handled.
    virtual bool encode(const QString& path, const Dururev::FrameImage& image, QByteArray& bytes,
                        QString& refusal) = 0;
    // The extensions of the still formats `encode` writes, in lower case
    // and in order ("bmp", "dpx", ...).
    virtual QStringList writtenExtensions() = 0;
    // Copies pixels of the layout `from` (rows `rowBytes`, pixels
    // `pixelBytes` apart) into the packed layout `to` of the same size and
    // at most as many channels, converting channel types as OpenImageIO does.
    virtual bool convert(const Dururev::FrameLayout& from, const void* pixels, std::size_t rowBytes,
                         std::size_t pixelBytes, const Dururev::FrameLayout& to, void* buffer) = 0;
    // Null when the movie cannot be made, with the encoder's reason in
    // `refusal`; memory that runs out throws std::bad_alloc. The encoder
    // writes the file at `path` itself, at the size given.
    virtual std::unique_ptr<MovieEncoder> openMovie(const QString& path, int width, int height, double frameRate,
                                                    QString& refusal) = 0;
    // What the codecs keep open for the footage at `path` between reads (a
    // movie's decoders) goes, as soon as no read uses it.
    virtual void release(const QString& path) = 0;
};

// Pixels the kernels read: 8-bit, 16-bit or float, 1, 3 or 4 channels, top
// row first, rows `rowBytes` apart.
struct Pixels
{
    Dururev::FrameLayout layout;
    const void* data = nullptr;
    std::size_t rowBytes = 0;
};

// Clip pixels, origin at the top-left corner, y down; a shape is a layer's
// closed contours, their insides united.
struct Point
{
    double x;
    double y;
};
using Polygon = std::vector<Point>;
using Shape = std::vector<Polygon>;

// Components from 0 to 1, in the frame's channel order.
struct Colour
{
    double red;
    double green;
    double blue;
};

// The image analysis of tracking and rendering (platform/core/imaging).
// Each render returns a new frame of the input's size and layout. What a
// kernel cannot take (a layout, a track that is not finite) throws
// std::invalid_argument; memory that runs out, std::bad_alloc.
class Kernels
{
public:
    struct TrackStep
    {
        Gan_Matrix33 track;
        bool measured;
        // false: the region was lost at `to` (`track` is the best guess)
        bool held;
    };
    struct MatteLayer
    {
        Shape shape;
        Gan_Matrix33 transform;
        Colour colour;
    };

    virtual ~Kernels() = default;

    // The track at `to` of `shape`, whose track at `from` is `trackFrom`,
    // measured against `reference`, where the track is `trackAtReference`:
    // errors do not add up from frame to frame. `guess` is where the track
    // is expected at `to` (the motion of the frames before carried on).
    virtual TrackStep trackShape(const Pixels& reference, const Gan_Matrix33& trackAtReference, const Pixels& from,
                                 const Pixels& to, const Shape& shape, const Gan_Matrix33& trackFrom,
                                 const Gan_Matrix33& guess) = 0;
    virtual Dururev::FrameImage insertPicture(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track,
                                              const Pixels& picture) = 0;
    virtual Dururev::FrameImage insertColour(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track,
                                             const Colour& colour) = 0;
    // `picture` pinned by its corners to `corners` (the surface's top-left,
    // top-right, bottom-right and bottom-left corners at the frame), filtered
    // where it shrinks, laid over `frame` through its alpha, within `shape`
    // carried by `track` (over the whole surface when the shape has no
    // contour). See Imaging::pinPicture.
    virtual Dururev::FrameImage pinPicture(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track,
                                           const Polygon& corners, const Pixels& picture) = 0;
    virtual Dururev::FrameImage stabilise(const Pixels& frame, const Gan_Matrix33& track) = 0;
    virtual Dururev::FrameImage fillShape(const Pixels& frame, const Shape& shape, const Gan_Matrix33& track) = 0;
    virtual Dururev::FrameImage rotateHorizon(const Pixels& frame, double degrees) = 0;
    // A matte of 1 or 3 channels of `type` (8 or 16 bits, or float): black
    // except where the layers are.
    virtual Dururev::FrameImage renderMatte(int width, int height, int channels, Dururev::FrameImage::ChannelType type,
                                            const std::vector<MatteLayer>& layers) = 0;
};

// What the library exports under EntryPoint: its codecs and kernels, which
// live as long as the process.
struct Entry
{
    Codecs* codecs;
    Kernels* kernels;
};
using EntryFunction = const Entry* (*)();
constexpr const char* LibraryFile = "libplatform_imagekit.so";
constexpr const char* EntryPoint = "platformImageKitEntry";

} // namespace ImageKit

namespace Dururev {

// The kit's parts, the library opened on first use (from any thread) and
// kept open, found beside the media library whatever the working folder.
// When it cannot be opened, the call throws the reason: through the
// registered throw function (Dururev.h) when there is one, else as
// std::runtime_error; the next call tries again.
ImageKit::Codecs& codecs();
ImageKit::Kernels& kernels();

// Codecs::release, when the kit is open: what it never opened, it keeps
// nothing of.
void releaseFootage(const QString& path);

// A clip's use of the footage at `path`, counted: what the codecs keep open
// for it goes (releaseFootage) when its last use is left, not with any
// clip of several.
void useFootage(const QString& path);
void leaveFootage(const QString& path);

} // namespace Dururev
