// Movies through FFmpeg's own libraries. OpenCV's reader decodes every
// stream with the BT.601 matrix, turns rotated movies the wrong way, gives
// up on streams that do not seek and counts the frames an edit list cuts;
// its writer rounds sizes down to even ones.
//
// The entry points of the kit's movie calls: a movie's header, a frame read
// by a kept decoder, and memory that ran out as a MemoryError naming the
// movie. Each job has a file of its own: the calls' records and FFmpeg's log
// (MovieLog), the timeline (MovieTimeline), the kept pictures
// (MoviePictures) and the memory pictures are decoded into (MovieBuffers),
// the input (MovieInput), RGB conversion (MovieColour), the
// kept decoder's way to a frame (MovieReader) and the output (MovieOutput).
#include "Movies.h"

#include "KeptDecoders.h"
#include "MovieBuffers.h"
#include "MovieColour.h"
#include "MovieInput.h"
#include "MovieLog.h"
#include "MoviePictures.h"
#include "MovieReader.h"
#include "MovieTimeline.h"
#include "Parts.h"

#include <Bsc/AtFork.h>
#include <Bsc/Warnings.h>
#include <Dururev/OutOfMemory.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <vector>

namespace ImageKit {

namespace {

using Dururev::FrameImage;
using Dururev::FrameLayout;

// The decoders kept: a few, as the timelines are.
KeptDecoders<MovieReader>* keptDecoders = nullptr;

// Made on first use and never destroyed: at the process's end, a thread
// the interpreter left running may be reading.
KeptDecoders<MovieReader>& movieDecoders()
{
    static KeptDecoders<MovieReader>* const made = [] {
        keptDecoders = new KeptDecoders<MovieReader>(4);
        Bsc::onFork([] { keptDecoders->beforeFork(); }, [] { keptDecoders->afterForkInParent(); },
                    [] {
                        keptDecoders->afterForkInChild();
                        KeptPictures::abandonAll();
                    });
        return keptDecoders;
    }();
    return *made;
}

// Packed pixels of `pixel` bytes, `width` x `height`, turned `turns`
// quarter turns clockwise.
void turn(const unsigned char* from, int width, int height, int turns, std::size_t pixel, unsigned char* to)
{
    const int turnedWidth = turns % 2 ? height : width;
    const int turnedHeight = turns % 2 ? width : height;
    for (int y = 0; y < turnedHeight; ++y) {
        for (int x = 0; x < turnedWidth; ++x) {
            int fromX = x, fromY = y;
            if (turns == 1) {
                fromX = y;
                fromY = height - 1 - x;
            } else if (turns == 2) {
                fromX = width - 1 - x;
                fromY = height - 1 - y;
            } else if (turns == 3) {
                fromX = width - 1 - y;
                fromY = x;
            }
            std::memcpy(to + (std::size_t(y) * std::size_t(turnedWidth) + std::size_t(x)) * pixel,
                        from + (std::size_t(fromY) * std::size_t(width) + std::size_t(fromX)) * pixel, pixel);
        }
    }
}

bool readHeader(const std::string& path, FileHeader& header)
{
    MovieInput movie;
    callLog().reason.clear();
    if (!movie.open(path)) {
        header.refusal = QString::fromStdString(movie.refusal());
        return false;
    }
    const AVStream& stream = movie.stream();
    const int turns = quarterTurns(stream);
    if (turns < 0) {
        header.refusal = QStringLiteral("it is turned by an angle other than a quarter turn");
        return false;
    }
    FileHeader found;
    found.movie = true;
    found.width = turns % 2 ? stream.codecpar->height : stream.codecpar->width;
    found.height = turns % 2 ? stream.codecpar->width : stream.codecpar->height;
    const AVRational rate = frameRateOf(stream);
    found.frameRate = rate.num > 0 && rate.den > 0 ? float(av_q2d(rate)) : 0.0f;
    found.frames = movie.shownFrames();
    // The sample aspect the stream states, as the picture is shown: a
    // quarter turn makes a wide sample a tall one. Square samples are what
    // writers record when told nothing, as with stills.
    AVRational sample = stream.sample_aspect_ratio;
    if (sample.num <= 0 || sample.den <= 0)
        sample = stream.codecpar->sample_aspect_ratio;
    if (sample.num > 0 && sample.den > 0 && sample.num != sample.den)
        found.pixelAspect = float(turns % 2 ? av_q2d(av_inv_q(sample)) : av_q2d(sample));
    header = found;
    return true;
}

// File states of the process noted for a reason, a bounded number of them
// (the oldest go).
class NotedFiles
{
public:
    bool has(const FileState& file)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        return std::find(m_files.begin(), m_files.end(), file) != m_files.end();
    }

    // False when it was noted already.
    bool note(const FileState& file)
    {
        const std::lock_guard<std::mutex> locked(m_lock);
        if (std::find(m_files.begin(), m_files.end(), file) != m_files.end())
            return false;
        if (m_files.size() == Kept)
            m_files.erase(m_files.begin());
        m_files.push_back(file);
        return true;
    }

private:
    static constexpr std::size_t Kept = 64;
    std::mutex m_lock;
    std::vector<FileState> m_files;
};

// Made on first use and never destroyed, as the decoders are.
NotedFiles& damagedFiles() // decoded on one thread: FFmpeg marks what it conceals then
{
    static auto* const files = new NotedFiles;
    return *files;
}

NotedFiles& filesSaidDamaged()
{
    static auto* const files = new NotedFiles;
    return *files;
}

// A damaged frame reads as None, saying why; the first met of a file says
// so once, as a warning naming the file and the frame.
void sayDamaged(const FileState& file, int frame, const AVFrame& picture)
{
    const bool own = (picture.decode_error_flags & ~FF_DECODE_ERROR_MISSING_REFERENCE) != 0
                     || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0;
    callLog().reason = own ? "the movie is damaged there: FFmpeg could not decode its picture whole"
                           : "the movie is damaged before it: its picture refers to one FFmpeg could not decode whole";
    if (filesSaidDamaged().note(file))
        Bsc::Warnings::warn(QStringLiteral("The movie '%1' is damaged: frame %2 is the first read that FFmpeg cannot "
                                           "decode whole; such frames read as None")
                                .arg(QString::fromStdString(file.path))
                                .arg(frame));
}

// What a read does with the picture it decoded, while its decoder is lent:
// the picture, the quarter turns its stream states, and the decoder's
// converter and threads.
using PictureUse = std::function<bool(const AVFrame& picture, int turns, RgbConverter& converter, int threads)>;

enum class Decoded { Yes, No, Again };

// Frame `frame` into `picture`, by a decoder of the file kept for it, and
// then used; Again when the decoder met damage on threads of its own.
Decoded decodeByKept(const FileState& file, int frame, AVFrame* picture, const PictureUse& use)
{
    auto lease =
        movieDecoders().take(file, [frame](const MovieReader& reader) { return reader.goesOnTo(frame); });
    std::unique_ptr<MovieReader>& reader = lease.decoder();
    const bool damaged = damagedFiles().has(file);
    if (reader && damaged && reader->threads() > 1)
        reader.reset();
    try {
        if (!reader) {
            reader = std::make_unique<MovieReader>();
            if (!reader->open(file, damaged)) {
                lease.discard();
                return Decoded::No;
            }
        }
        const bool read = reader->read(frame, picture);
        // A decoder that ran out of memory may give pictures that refer to
        // one never made: it serves no read again.
        if (reader->starved()) {
            starve();
            lease.discard();
            return Decoded::No;
        }
        // Damage that a decoder of several threads met is concealed its own
        // way, its pictures unmarked: the file is decoded on one thread
        // from now on, this frame again.
        if (reader->threads() > 1 && reader->erred()) {
            damagedFiles().note(file);
            lease.discard();
            return Decoded::Again;
        }
        if (!read) {
            lease.discard();
            return Decoded::No;
        }
        if (isDamaged(*picture)) {
            sayDamaged(file, frame, *picture);
            return Decoded::No;
        }
        return use(*picture, quarterTurns(reader->stream()), reader->converter(), reader->threads()) ? Decoded::Yes
                                                                                                     : Decoded::No;
    } catch (...) {
        // Where it stands is unknown.
        lease.discard();
        throw;
    }
}

bool decodeFrame(const FileState& file, int frame, AVFrame* picture, const PictureUse& use)
{
    if (!file.found) {
        // Gone: its decoders would keep its bytes.
        movieDecoders().release(file.path);
        return false;
    }
    Decoded decoded = decodeByKept(file, frame, picture, use);
    if (decoded == Decoded::Again)
        decoded = decodeByKept(file, frame, picture, use);
    return decoded == Decoded::Yes;
}

bool readFrame(const FileState& movie, int frame, const Place& place)
{
    const Owned<AVFrame> picture(av_frame_alloc());
    if (!picture || frame < 0)
        return false;
    return decodeFrame(movie, frame, picture.get(), [&place](const AVFrame& decoded, int turns,
                                                           RgbConverter& converter, int threads) {
        const AVPixelFormat format = rgbFormatOf(decoded);
        if (turns < 0 || decoded.width <= 0 || decoded.height <= 0 || format == AV_PIX_FMT_NONE)
            return false;
        const bool alpha = format == AV_PIX_FMT_RGBA || format == AV_PIX_FMT_RGBA64;
        const bool deep = format == AV_PIX_FMT_RGB48 || format == AV_PIX_FMT_RGBA64;
        const FrameLayout file{turns % 2 ? decoded.height : decoded.width, turns % 2 ? decoded.width : decoded.height,
                               alpha ? 4 : 3, deep ? FrameImage::UInt16 : FrameImage::UInt8};
        const std::size_t pixel = std::size_t(file.channels) * FrameImage::bytesOf(file.channelType);
        FrameLayout asked = file;
        void* buffer = place(asked);
        if (!buffer) {
            starve(); // the frame's own memory could not be had
            return false;
        }
        if (!file.canBeReadAs(asked))
            return false;
        // Decoded, then turned, straight into the buffer where nothing else
        // is left to do.
        const bool straight = asked.channels == file.channels && asked.channelType == file.channelType;
        std::vector<unsigned char> converted(straight && turns == 0 ? 0 : file.bytes());
        std::vector<unsigned char> turned(straight || turns == 0 ? 0 : file.bytes());
        unsigned char* rgb = converted.empty() ? static_cast<unsigned char*>(buffer) : converted.data();
        if (!converter.convert(decoded, format, threads, rgb))
            return false;
        if (turns != 0) {
            unsigned char* to = turned.empty() ? static_cast<unsigned char*>(buffer) : turned.data();
            turn(rgb, decoded.width, decoded.height, turns, pixel, to);
            rgb = to;
        }
        if (straight)
            return true;
        return fileCodecs().convert(file, rgb, std::size_t(file.width) * pixel, pixel, asked, buffer);
    });
}

} // namespace

bool isMovieName(const std::string& path)
{
    static const char* const extensions[] = {"avi", "mov", "qt", "mp4", "m4v", "3gp", "3g2", "mj2", "mpg", "mpeg",
                                             "vob", "m2p", "ts", "m2ts", "mts", "m2t", "mkv", "webm", "mxf"};
    const std::size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos)
        return false;
    std::string extension = path.substr(dot + 1);
    for (char& c : extension)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return std::any_of(std::begin(extensions), std::end(extensions),
                       [&extension](const char* movie) { return extension == movie; });
}

// FFmpeg reports memory that runs out as an error; the buffers here, as
// std::bad_alloc. Either is a MemoryError naming the movie.
bool readMovieHeader(const std::string& path, FileHeader& header)
{
    bool starved = false;
    try {
        CallLog& log = callLog();
        log.starved = false;
        if (readHeader(path, header))
            return true;
        starved = log.starved;
    } catch (const std::bad_alloc&) {
        starved = true;
    }
    if (starved)
        throw Dururev::OutOfMemory("No memory left to open the movie '" + path + "'");
    return false;
}

bool readMovieFrame(const FileState& file, int frame, const Place& place, std::string& why)
{
    // Memory that ran out may be had again from the decoders kept: they go,
    // and the read is tried once more by a decoder made anew, on this
    // thread alone.
    for (int tries = 2; tries-- > 0;) {
        bool read = false;
        bool starved = false;
        try {
            CallLog& log = callLog();
            log.reason.clear();
            log.starved = false;
            log.lean = tries == 0;
            read = readFrame(file, frame, place);
            starved = log.starved;
            if (!read && !starved)
                why = log.reason.empty() ? std::string("FFmpeg gives no picture at its time") : log.reason;
        } catch (const std::bad_alloc&) {
            starved = true;
        }
        if (!starved)
            return read;
        try {
            movieDecoders().releaseAll();
        } catch (const std::bad_alloc&) {
            // Those it could not count go with the least recently used.
        }
        releaseWaitingPictureMemory();
        // A picture read while memory ran out may refer to one never made.
        if (read || tries == 0)
            break;
    }
    throw Dururev::OutOfMemory("No memory left to read frame " + std::to_string(frame) + " of the movie '" + file.path
                           + "'");
}

void releaseMovieDecoders(const std::string& path)
{
    movieDecoders().release(path);
}

std::size_t movieDecodersKept(const std::string& path)
{
    return movieDecoders().kept(path);
}
} // namespace ImageKit
