// Movies through FFmpeg's own libraries. OpenCV's reader decodes every
// stream with the BT.601 matrix, turns rotated movies the wrong way, gives
// up on streams that do not seek and counts the frames an edit list cuts;
// its writer rounds sizes down to even ones.
#include "Movies.h"

#include "KeptDecoders.h"
#include "Parts.h"

#include <Bsc/AtFork.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/display.h>
#include <libavutil/pixdesc.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <memory>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>

namespace ImageKit {

namespace {

using Dururev::FrameImage;
using Dururev::FrameLayout;

// An object of each thread's own, made on the thread's first use of it. Not
// a thread_local: this library is opened at run time, and the first use of
// its thread-locals on a thread (one of FFmpeg's, say) allocates them, ending
// the process when no memory is left; this one's making throws
// std::bad_alloc instead, and looking for it allocates nothing.
template <typename T>
class ThreadOwn
{
public:
    ThreadOwn() = default;
    ThreadOwn(const ThreadOwn&) = delete;
    ThreadOwn& operator=(const ThreadOwn&) = delete;

    // The thread's, when it has made it.
    T* find() const
    {
        return m_made.load(std::memory_order_acquire) ? static_cast<T*>(pthread_getspecific(m_key)) : nullptr;
    }

    T& get()
    {
        if (T* own = find())
            return *own;
        makeKey();
        auto made = std::make_unique<T>();
        if (pthread_setspecific(m_key, made.get()) != 0)
            throw std::bad_alloc();
        return *made.release();
    }

private:
    static void free(void* own) { delete static_cast<T*>(own); }

    // Made on first use; a failure is tried again by the next.
    void makeKey()
    {
        const std::lock_guard<std::mutex> lock(m_making);
        if (m_made.load(std::memory_order_relaxed))
            return;
        if (pthread_key_create(&m_key, &ThreadOwn::free) != 0)
            throw std::bad_alloc();
        m_made.store(true, std::memory_order_release);
    }

    std::mutex m_making;
    pthread_key_t m_key{};
    std::atomic<bool> m_made{false};
};

// What the calls of a thread met: the last error FFmpeg logged (an
// encoder's reason for refusing a picture, a demuxer's or decoder's for
// giving none; nothing is printed), and whether memory ran out.
struct CallLog
{
    CallLog() { reason.reserve(Longest); }
    static constexpr std::size_t Longest = 512;
    std::string reason;
    bool starved = false;
    // Decoders made now have no threads of their own: memory ran out.
    bool lean = false;
};

ThreadOwn<CallLog>& callLogs()
{
    static ThreadOwn<CallLog>* const logs = new ThreadOwn<CallLog>;
    return *logs;
}

// The calling thread's; made by the entry points of the kit's movie calls,
// which catch std::bad_alloc.
CallLog& callLog()
{
    return callLogs().get();
}

// Memory ran out for the call on this thread.
void starve()
{
    callLog().starved = true;
}

// FFmpeg's own failure codes for memory.
bool isMemory(int code)
{
    return code == AVERROR(ENOMEM);
}

// Whether an address-space limit leaves no room for `bytes` more.
bool roomIsShort(std::size_t bytes)
{
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
        return false;
    void* room = mmap(nullptr, bytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (room == MAP_FAILED)
        return true;
    munmap(room, bytes);
    return false;
}

// What watches a decoder's threads, through its context's opaque pointer:
// whether a picture found no memory on any of them. FFmpeg hides such a
// failure from some decoders' callers as damage, and conceals the pictures
// that refer to it: none of them is the frame it claims to be.
struct DecoderWatch
{
    std::atomic<bool> starved{false};
};

DecoderWatch* watchOf(const AVCodecContext* codec)
{
    return codec ? static_cast<DecoderWatch*>(codec->opaque) : nullptr;
}

int watchedBuffer(AVCodecContext* codec, AVFrame* picture, int flags)
{
    const int got = avcodec_default_get_buffer2(codec, picture, flags);
    if (isMemory(got)) {
        if (DecoderWatch* watch = watchOf(codec))
            watch->starved.store(true, std::memory_order_relaxed);
    }
    return got;
}

// Runs on any thread, FFmpeg's own among them: it allocates nothing there.
void keepErrors(void* context, int level, const char* format, va_list arguments)
{
    if (level > AV_LOG_ERROR)
        return;
    char line[CallLog::Longest];
    std::vsnprintf(line, sizeof line, format, arguments);
    std::size_t length = std::strlen(line);
    while (length > 0 && (line[length - 1] == '\n' || line[length - 1] == ' '))
        --length;
    if (length == 0)
        return;
    // A decoder's thread that found no memory says so only here.
    const AVClass* kind = context ? *static_cast<const AVClass* const*>(context) : nullptr;
    if (kind == avcodec_get_class()) {
        const std::string_view text(line, length);
        DecoderWatch* watch = watchOf(static_cast<const AVCodecContext*>(context));
        if (watch && (text.find("alloc") != std::string_view::npos || text.find("memory") != std::string_view::npos))
            watch->starved.store(true, std::memory_order_relaxed);
    }
    if (CallLog* log = callLogs().find())
        log->reason.assign(line, length); // within the room reserved
}

void takeLog()
{
    static std::once_flag once;
    std::call_once(once, [] { av_log_set_callback(keepErrors); });
}

// A call's failure as the reason, when nothing more telling was logged.
void noteFailure(int code)
{
    if (isMemory(code))
        starve();
    if (code >= 0 || code == AVERROR_EOF || !callLog().reason.empty())
        return;
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(code, text, sizeof text);
    callLog().reason = text;
}

struct Free
{
    void operator()(AVFormatContext* format) const { avformat_close_input(&format); }
    void operator()(AVCodecContext* codec) const { avcodec_free_context(&codec); }
    void operator()(AVFrame* frame) const { av_frame_free(&frame); }
    void operator()(AVPacket* packet) const { av_packet_free(&packet); }
    void operator()(SwsContext* scale) const { sws_freeContext(scale); }
    void operator()(AVCodecParserContext* parser) const { av_parser_close(parser); }
};
template <typename T>
using Owned = std::unique_ptr<T, Free>;

// Quarter turns clockwise that players give the picture, read from the
// stream's display matrix as ffmpeg reads it; -1 for another angle.
int quarterTurns(const AVStream& stream)
{
    std::size_t size = 0;
    const std::uint8_t* matrix = av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, &size);
    if (!matrix || size < 9 * sizeof(std::int32_t))
        return 0;
    double degrees = -std::round(av_display_rotation_get(reinterpret_cast<const std::int32_t*>(matrix)));
    if (!std::isfinite(degrees))
        return 0;
    degrees -= 360.0 * std::floor(degrees / 360.0 + 0.9 / 360.0);
    for (int turns = 0; turns <= 4; ++turns) {
        if (std::fabs(degrees - 90.0 * turns) < 1.0)
            return turns % 4;
    }
    return -1;
}

// The frames a movie shows: its video packets in the order they are
// decoded, and the order their presentation times show them in. Untimed
// when a packet has no time to order it by.
struct Timeline
{
    bool timed = false;
    // Times counted here, for a container that gives none (AVI): the frames
    // in the order the decoder gives them, as ffmpeg counts them. Packets
    // read are stamped with them (by their decode time) before decoding.
    bool stamped = false;
    // Untimed, and in an order that only decoding from the start tells.
    bool counted = false;
    // Where the packets stopped before the stream's end (a cut file), and
    // why: frames shown after `cutAt` may lie in the missing part.
    bool cut = false;
    std::int64_t cutAt = 0;
    std::string cutReason;
    struct Packet
    {
        std::int64_t pts;
        std::int64_t dts;
        bool key;
    };
    std::vector<Packet> decoded;
    std::vector<std::size_t> shown; // into decoded
    // Of an untimed stream: the key frames whose presentation time and
    // place in the file are known, in the order they are shown.
    struct Key
    {
        std::int64_t pts;
        std::int64_t position;
    };
    std::vector<Key> keys;

    std::int64_t timeOf(int frame) const { return decoded[shown[std::size_t(frame)]].pts; }
    // Whether the packets read tell frame `frame` for sure.
    bool knows(int frame) const
    {
        return frame >= 0 && std::size_t(frame) < shown.size() && !(cut && timeOf(frame) > cutAt);
    }
    // The time counted for the packet decoded at `dts`.
    std::int64_t stampOf(std::int64_t dts) const
    {
        const auto found = std::lower_bound(byDts.begin(), byDts.end(), std::make_pair(dts, std::int64_t(0)),
                                            [](const std::pair<std::int64_t, std::int64_t>& a,
                                               const std::pair<std::int64_t, std::int64_t>& b) {
                                                return a.first < b.first;
                                            });
        return found != byDts.end() && found->first == dts ? found->second : AV_NOPTS_VALUE;
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> byDts; // stamped: decode time, time counted
    // The key frame that decoding frame `frame` starts from: the last one
    // decoded before it that is not shown after it.
    std::size_t keyBefore(int frame) const
    {
        const std::int64_t time = timeOf(frame);
        std::size_t key = shown[std::size_t(frame)];
        while (key > 0 && !(decoded[key].key && decoded[key].pts <= time))
            --key;
        return key;
    }
};

// Pictures the decoders of this process gave, for tests and benches.
std::atomic<std::uint64_t> picturesDecoded{0};

// Threads of a decoder's own for pictures of its size: pictures of HD and
// more decode several at a time, smaller ones as fast alone.
int decoderThreads(const AVCodecParameters& codec)
{
    if (std::int64_t(codec.width) * codec.height < 640 * 360)
        return 1;
    return int(std::min(4u, std::max(1u, std::thread::hardware_concurrency())));
}

// The pictures of the group a movie's decoder is in, by presentation time:
// frames of the group read at random decode once each, not each from the
// group's key frame again. The pictures of every decoder share a budget;
// when it is spent, a decoder's pictures farthest from the frame it reads
// make room for nearer ones, so that a group read backwards finds the
// frames it reads next.
class KeptPictures
{
public:
    KeptPictures() = default;
    KeptPictures(const KeptPictures&) = delete;
    KeptPictures& operator=(const KeptPictures&) = delete;
    ~KeptPictures() { clear(); }

    // The picture shown at `time` into `picture`, when kept.
    bool find(std::int64_t time, AVFrame* picture) const
    {
        for (const Owned<AVFrame>& kept : m_pictures) {
            if (kept->pts == time) {
                av_frame_unref(picture);
                return av_frame_ref(picture, kept.get()) >= 0;
            }
        }
        return false;
    }

    // Pictures decoded from now on are on the way to the one shown at `time`.
    void aimAt(std::int64_t time) { m_aim = time; }

    // A reference to the decoder's picture, while the budget lasts or
    // pictures of its own farther from the aim give up their room.
    void keep(const AVFrame& picture)
    {
        if (picture.pts == AV_NOPTS_VALUE || find(picture.pts))
            return;
        const std::size_t bytes = bytesOf(picture);
        while (held.fetch_add(bytes) + bytes > budget()) {
            held.fetch_sub(bytes);
            if (!dropFartherThan(distance(picture.pts)))
                return;
        }
        Owned<AVFrame> kept(av_frame_alloc());
        if (!kept || av_frame_ref(kept.get(), &picture) < 0) {
            held.fetch_sub(bytes);
            return;
        }
        m_pictures.push_back(std::move(kept));
        m_bytes += bytes;
    }

    // In a forked child, whose decoders and their pictures are abandoned:
    // the budget is whole again.
    static void abandonAll() { held.store(0); }

    // Another group's pictures come.
    void clear()
    {
        m_pictures.clear();
        held.fetch_sub(m_bytes);
        m_bytes = 0;
    }

private:
    // 256 MiB, or the MiB that PLINX_MOVIE_PICTURES_MIB says (for tests).
    static std::size_t budget()
    {
        static const std::size_t bytes = [] {
            const char* mib = std::getenv("PLINX_MOVIE_PICTURES_MIB");
            char* end = nullptr;
            const unsigned long long asked = mib ? std::strtoull(mib, &end, 10) : 0;
            return std::size_t(mib && *mib && !*end && asked < (1ull << 30) ? asked : 256) << 20;
        }();
        return bytes;
    }
    static std::atomic<std::size_t> held; // by every decoder's pictures

    std::uint64_t distance(std::int64_t time) const
    {
        return time >= m_aim ? std::uint64_t(time) - std::uint64_t(m_aim) : std::uint64_t(m_aim) - std::uint64_t(time);
    }

    // Drops the kept picture farthest from the aim, when it is farther
    // than `near`.
    bool dropFartherThan(std::uint64_t near)
    {
        const auto farthest = std::max_element(m_pictures.begin(), m_pictures.end(),
                                               [this](const Owned<AVFrame>& a, const Owned<AVFrame>& b) {
                                                   return distance(a->pts) < distance(b->pts);
                                               });
        if (farthest == m_pictures.end() || distance((*farthest)->pts) <= near)
            return false;
        const std::size_t bytes = bytesOf(**farthest);
        m_pictures.erase(farthest);
        m_bytes -= bytes;
        held.fetch_sub(bytes);
        return true;
    }

    bool find(std::int64_t time) const
    {
        return std::any_of(m_pictures.begin(), m_pictures.end(),
                           [time](const Owned<AVFrame>& kept) { return kept->pts == time; });
    }
    static std::size_t bytesOf(const AVFrame& picture)
    {
        std::size_t bytes = 0;
        for (const AVBufferRef* buffer : picture.buf)
            bytes += buffer ? buffer->size : 0;
        return bytes;
    }

    std::vector<Owned<AVFrame>> m_pictures;
    std::size_t m_bytes = 0;
    std::int64_t m_aim = 0;
};

std::atomic<std::size_t> KeptPictures::held{0};

// The times of the packets sent to a decoder whose pictures it has not
// given yet. Read in order, a picture is the frame after the one before
// when it is the earliest of them: the frames a timeline would place are
// told without reading the file twice. Doubtful when a packet had no time
// or the stream ended on a failure (a cut file): only the timeline tells
// then.
struct SentTimes
{
    std::multiset<std::int64_t> waiting;
    bool doubtful = false;

    // Whether `picture` is the frame shown next; it is waited for no more.
    bool takes(const AVFrame& picture)
    {
        if (doubtful || picture.pts == AV_NOPTS_VALUE || waiting.empty() || *waiting.begin() != picture.pts)
            return false;
        waiting.erase(waiting.begin());
        return true;
    }
};

// The video stream of a movie, decoded on the calling thread (and threads
// of the decoder's own, when asked for).
class MovieInput
{
public:
    // With threads of the decoder's own when `ownThreads` says so and it
    // can start them.
    bool open(const std::string& path, bool ownThreads = false)
    {
        takeLog();
        // The decoder's threads end before what watches them goes; the
        // watch stays, so that memory that ran out is not forgotten.
        m_codec.reset();
        std::unique_ptr<DecoderWatch> watch = std::move(m_watch);
        *this = MovieInput();
        m_watch = watch ? std::move(watch) : std::make_unique<DecoderWatch>();
        AVFormatContext* format = nullptr;
        const int opened = avformat_open_input(&format, path.c_str(), nullptr, nullptr);
        if (opened < 0)
            return refuse(reasonFor(opened));
        m_format.reset(format);
        // Probing decodes with one thread of its own.
        const int probed = avformat_find_stream_info(format, nullptr);
        if (probed < 0)
            return refuse("its " + containerName() + " container could not be read: " + reasonFor(probed));
        const AVCodec* decoder = nullptr;
        m_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &decoder, 0);
        if (m_index == AVERROR_DECODER_NOT_FOUND) {
            m_index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
            const AVCodecDescriptor* codec =
                m_index >= 0 ? avcodec_descriptor_get(format->streams[m_index]->codecpar->codec_id) : nullptr;
            return refuse("its " + containerName() + " container holds " + (codec ? codec->long_name : "video")
                          + ", which has no decoder here");
        }
        if (m_index < 0 || !decoder)
            return refuse("its " + containerName() + " container holds no video");
        for (unsigned int s = 0; s < format->nb_streams; ++s) {
            if (int(s) != m_index)
                format->streams[s]->discard = AVDISCARD_ALL;
        }
        m_stream = format->streams[m_index];
        m_packet.reset(av_packet_alloc());
        const int threads = ownThreads && !callLog().lean ? decoderThreads(*m_stream->codecpar) : 1;
        callLog().reason.clear();
        // Threads that cannot start leave the decoder one thread; only its
        // last word counts.
        int made = m_packet ? openDecoder(decoder, threads) : AVERROR(ENOMEM);
        if (made < 0 && m_packet && threads != 1)
            made = openDecoder(decoder, 1);
        if (isMemory(made))
            starve();
        m_threads = made < 0 ? 0 : m_codec->thread_count;
        if (made < 0)
            return refuse("its " + std::string(decoder->long_name ? decoder->long_name : decoder->name)
                          + " decoder refused it"
                          + (callLog().reason.empty() ? std::string() : ": " + callLog().reason));
        if (m_codec->width <= 0 || m_codec->height <= 0)
            return refuse("its " + containerName() + " container states no picture size");
        return true;
    }

    // Why open() failed, when it tells.
    const std::string& refusal() const { return m_refusal; }

    // The threads the decoder was opened with.
    int threads() const { return m_threads; }

    // Whether a picture found no memory on one of the decoder's threads,
    // since this input was first opened.
    bool starved() const { return m_watch && m_watch->starved.load(std::memory_order_relaxed); }

    const AVStream& stream() const { return *m_stream; }

    // Each picture decoded from now on is kept there too.
    void keepPicturesIn(KeptPictures* kept) { m_kept = kept; }

    // The times of the packets sent from now on are noted there (none
    // when null).
    void noteTimesIn(SentTimes* sent) { m_sent = sent; }

    // The next frame shown; false at the end or on an error.
    bool next(AVFrame* frame)
    {
        for (;;) {
            const int received = avcodec_receive_frame(m_codec.get(), frame);
            if (received == 0) {
                picturesDecoded.fetch_add(1, std::memory_order_relaxed);
                if (m_kept)
                    m_kept->keep(*frame);
                return true;
            }
            if (received != AVERROR(EAGAIN) || m_drained) {
                noteFailure(received);
                judge(received);
                return false;
            }
            const int read = av_read_frame(m_format.get(), m_packet.get());
            if (read < 0) {
                if (m_sent && (read != AVERROR_EOF || !callLog().reason.empty()))
                    m_sent->doubtful = true;
                noteFailure(read);
                m_drained = true;
                avcodec_send_packet(m_codec.get(), nullptr);
                continue;
            }
            int sent = 0;
            if (m_packet->stream_index == m_index) {
                if (m_stamps)
                    m_packet->pts = m_stamps->stampOf(m_packet->dts);
                if (m_sent && !(m_packet->flags & AV_PKT_FLAG_DISCARD)) {
                    if (m_packet->pts == AV_NOPTS_VALUE)
                        m_sent->doubtful = true;
                    else
                        m_sent->waiting.insert(m_packet->pts);
                }
                sent = avcodec_send_packet(m_codec.get(), m_packet.get());
            }
            av_packet_unref(m_packet.get());
            judge(sent);
            // A damaged packet is skipped, as ffmpeg skips it.
            if (sent < 0 && sent != AVERROR_INVALIDDATA) {
                noteFailure(sent);
                return false;
            }
        }
    }

    // Whether the container's index lists every frame.
    bool indexed() const
    {
        return m_stream->nb_frames > 0 && avformat_index_get_entries_count(m_stream) >= m_stream->nb_frames;
    }

    // The frames shown: the container's index without the frames an edit
    // list cuts, when it indexes every frame; else the stream's packets.
    int shownFrames()
    {
        const int entries = avformat_index_get_entries_count(m_stream);
        int shown = 0;
        if (indexed()) {
            for (int e = 0; e < entries; ++e) {
                if (!(avformat_index_get_entry(m_stream, e)->flags & AVINDEX_DISCARD_FRAME))
                    ++shown;
            }
            return shown;
        }
        while (av_read_frame(m_format.get(), m_packet.get()) >= 0) {
            if (m_packet->stream_index == m_index && !(m_packet->flags & AV_PKT_FLAG_DISCARD))
                ++shown;
            av_packet_unref(m_packet.get());
        }
        return shown;
    }

    // The frames shown: from the container's index where it lists every
    // frame of a stream whose frames each decode alone (shown in the order
    // they are decoded, at the times they are indexed by), as the large
    // files of post-production are; else from a pass over the stream's
    // packets.
    Timeline timeline()
    {
        Timeline found;
        found.timed = true;
        // Of the MPEG video codecs, whose times may stop partway: each
        // packet, for its key frames to be placed by counting.
        std::vector<Placed> placed;
        const AVCodecDescriptor* codec = avcodec_descriptor_get(m_stream->codecpar->codec_id);
        if (codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY) && indexed()) {
            for (int e = 0; e < avformat_index_get_entries_count(m_stream); ++e) {
                const AVIndexEntry* entry = avformat_index_get_entry(m_stream, e);
                if (!(entry->flags & AVINDEX_DISCARD_FRAME))
                    found.decoded.push_back({entry->timestamp, entry->timestamp, true});
            }
        } else {
            // A container that gives the first packet no time gives none
            // (AVI): the order of the pictures is counted instead, from
            // their types.
            bool givesTimes = true;
            std::vector<int> types;
            std::int64_t lastPosition = -1;
            Owned<AVCodecParserContext> parser;
            Owned<AVCodecContext> parsed;
            // A demuxer that meets the end of a cut file logs why, and may
            // then end as at the stream's end.
            const std::string before = callLog().reason;
            callLog().reason.clear();
            int read = 0;
            while ((read = av_read_frame(m_format.get(), m_packet.get())) >= 0) {
                if (m_packet->stream_index == m_index && !(m_packet->flags & AV_PKT_FLAG_DISCARD)) {
                    const bool key = (m_packet->flags & AV_PKT_FLAG_KEY) != 0;
                    if (found.decoded.empty() && found.timed) {
                        givesTimes = m_packet->pts != AV_NOPTS_VALUE;
                        if (!givesTimes || isAnchored(m_stream->codecpar->codec_id))
                            startParsing(parser, parsed);
                    }
                    const int type = typeOf(parser.get(), parsed.get());
                    // Times that stop partway (MPEG program streams): the
                    // stream goes untimed, its key frames kept by place.
                    if (givesTimes && m_packet->pts == AV_NOPTS_VALUE)
                        found.timed = false;
                    if (found.timed) {
                        found.decoded.push_back({m_packet->pts, m_packet->dts, key});
                        if (!givesTimes)
                            types.push_back(type);
                    }
                    if (key && m_packet->pts != AV_NOPTS_VALUE && m_packet->pos >= 0)
                        found.keys.push_back({m_packet->pts, m_packet->pos});
                    // A picture that starts within a packet of the
                    // container is reached from where that packet starts.
                    if (m_packet->pos >= 0)
                        lastPosition = m_packet->pos;
                    if (parser && givesTimes)
                        placed.push_back({type, key, lastPosition, m_packet->pts});
                }
                av_packet_unref(m_packet.get());
            }
            noteFailure(read);
            if (read < 0 && !callLog().reason.empty() && !found.decoded.empty()) {
                found.cut = true;
                found.cutReason = callLog().reason;
                const Timeline::Packet& last = found.decoded.back();
                found.cutAt = last.dts != AV_NOPTS_VALUE ? last.dts : last.pts;
            }
            if (callLog().reason.empty())
                callLog().reason = before;
            if (!givesTimes && !countTimes(found, types)) {
                Timeline untimed;
                untimed.counted = true;
                return untimed;
            }
        }
        if (!found.timed) {
            // Seeking by time in an untimed stream lands anywhere: its key
            // frames are reached by their place in the file.
            Timeline untimed;
            untimed.keys = std::move(found.keys);
            std::stable_sort(untimed.keys.begin(), untimed.keys.end(),
                             [](const Timeline::Key& a, const Timeline::Key& b) { return a.pts < b.pts; });
            // Key frames whose packets carry no time are placed too, where
            // counting agrees with every time given.
            std::vector<Timeline::Key> counted = keysByCount(placed);
            if (counted.size() > untimed.keys.size())
                untimed.keys = std::move(counted);
            return untimed;
        }
        found.keys.clear();
        found.shown.resize(found.decoded.size());
        for (std::size_t p = 0; p < found.shown.size(); ++p)
            found.shown[p] = p;
        std::stable_sort(found.shown.begin(), found.shown.end(), [&found](std::size_t a, std::size_t b) {
            return found.decoded[a].pts < found.decoded[b].pts;
        });
        return found;
    }

    // A packet of the timeline's pass: its picture type, whether it is a
    // key frame, where it starts, and its time if it has one.
    struct Placed
    {
        int type;
        bool key;
        std::int64_t position;
        std::int64_t pts;
    };

    // The MPEG video codecs: the order their pictures are shown in follows
    // from their types alone.
    static bool isAnchored(AVCodecID codec)
    {
        return codec == AV_CODEC_ID_MPEG4 || codec == AV_CODEC_ID_MPEG1VIDEO || codec == AV_CODEC_ID_MPEG2VIDEO;
    }

    // The key frames of a stream of one rate, each at the time its place in
    // the order of pictures shown gives it (each B-picture shown at once,
    // each other picture when the next that is not one is decoded); none
    // when a type is unknown or a time given disagrees.
    std::vector<Timeline::Key> keysByCount(const std::vector<Placed>& placed) const
    {
        const Rate rate = this->rate();
        if (rate.step <= 0.0 || placed.empty())
            return {};
        std::vector<std::int64_t> shownAt(placed.size());
        std::int64_t given = 0;
        std::size_t waiting = NoPacket;
        for (std::size_t p = 0; p < placed.size(); ++p) {
            if (placed[p].type == AV_PICTURE_TYPE_NONE)
                return {};
            if (placed[p].type == AV_PICTURE_TYPE_B) {
                shownAt[p] = given++;
                continue;
            }
            if (waiting != NoPacket)
                shownAt[waiting] = given++;
            waiting = p;
        }
        if (waiting != NoPacket)
            shownAt[waiting] = given++;
        std::vector<Timeline::Key> keys;
        for (std::size_t p = 0; p < placed.size(); ++p) {
            const std::int64_t time = rate.first + std::llround(double(shownAt[p]) * rate.step);
            if (placed[p].pts != AV_NOPTS_VALUE && placed[p].pts != time)
                return {};
            if (placed[p].key && placed[p].position >= 0)
                keys.push_back({time, placed[p].position});
        }
        std::stable_sort(keys.begin(), keys.end(),
                         [](const Timeline::Key& a, const Timeline::Key& b) { return a.pts < b.pts; });
        return keys;
    }

    // A parser of the stream's codec, which tells each packet's picture
    // type; none for a codec whose decoder reorders nothing.
    void startParsing(Owned<AVCodecParserContext>& parser, Owned<AVCodecContext>& parsed) const
    {
        const AVCodecDescriptor* codec = avcodec_descriptor_get(m_stream->codecpar->codec_id);
        if (!codec || !(codec->props & AV_CODEC_PROP_REORDER))
            return;
        parser.reset(av_parser_init(m_stream->codecpar->codec_id));
        parsed.reset(avcodec_alloc_context3(nullptr));
        if (!parser || !parsed || avcodec_parameters_to_context(parsed.get(), m_stream->codecpar) < 0) {
            parser.reset();
            return;
        }
        parser->flags |= PARSER_FLAG_COMPLETE_FRAMES;
    }

    // The picture type of the packet read; 0 when unknown.
    int typeOf(AVCodecParserContext* parser, AVCodecContext* parsed) const
    {
        if (!parser)
            return 0;
        std::uint8_t* out = nullptr;
        int outSize = 0;
        parser->pict_type = AV_PICTURE_TYPE_NONE;
        av_parser_parse2(parser, parsed, &out, &outSize, m_packet->data, m_packet->size, AV_NOPTS_VALUE,
                         AV_NOPTS_VALUE, -1);
        return parser->pict_type;
    }

    // Times for the packets of a stream whose container gives none: the
    // decode times, in the order the decoder gives the pictures. That order
    // is the decode order where the codec reorders nothing; for the MPEG
    // video codecs, each B-picture comes at once and each other picture
    // when the next picture that is not a B-picture is decoded. False when
    // neither tells (the frames are counted from the start then).
    bool countTimes(Timeline& found, const std::vector<int>& types) const
    {
        const AVCodecParameters& codecpar = *m_stream->codecpar;
        const AVCodecDescriptor* codec = avcodec_descriptor_get(codecpar.codec_id);
        const bool reorders = !codec || (codec->props & AV_CODEC_PROP_REORDER);
        const bool anchored = isAnchored(codecpar.codec_id);
        if (found.decoded.empty() || (reorders && !anchored))
            return false;
        std::vector<std::int64_t> times;
        for (const Timeline::Packet& packet : found.decoded) {
            if (packet.dts == AV_NOPTS_VALUE)
                return false;
            times.push_back(packet.dts);
        }
        std::sort(times.begin(), times.end());
        if (std::adjacent_find(times.begin(), times.end()) != times.end())
            return false;
        std::size_t given = 0;
        std::size_t waiting = NoPacket;
        for (std::size_t p = 0; p < found.decoded.size(); ++p) {
            if (!reorders) {
                found.decoded[p].pts = times[given++];
                continue;
            }
            if (types[p] == AV_PICTURE_TYPE_NONE)
                return false;
            if (types[p] == AV_PICTURE_TYPE_B) {
                found.decoded[p].pts = times[given++];
                continue;
            }
            if (waiting != NoPacket)
                found.decoded[waiting].pts = times[given++];
            waiting = p;
        }
        if (waiting != NoPacket)
            found.decoded[waiting].pts = times[given++];
        found.stamped = true;
        for (const Timeline::Packet& packet : found.decoded)
            found.byDts.emplace_back(packet.dts, packet.pts);
        std::sort(found.byDts.begin(), found.byDts.end());
        // The picture decoded last before a cut may wait for pictures in
        // the part missing.
        if (found.cut)
            found.cutAt = reorders ? times.back() - 1 : times.back();
        return true;
    }

    // Times counted for the packets read from now on (none when null).
    void stampTimesFrom(const Timeline* timeline) { m_stamps = timeline && timeline->stamped ? timeline : nullptr; }

    // Reaches frame `frame` of `timeline` by seeking to the last key frame
    // decoded before it that is not shown after it, and decoding forward:
    // false when that does not land on it.
    bool seek(const Timeline& timeline, int frame, AVFrame* picture)
    {
        const std::int64_t time = timeline.timeOf(frame);
        // Containers seek by presentation time or by decode time: the key
        // frame's presentation time lands on it in most, or past it where
        // another key frame is decoded before that time; its decode time,
        // never later, lands on it or before it.
        const Timeline::Packet& from = timeline.decoded[timeline.keyBefore(frame)];
        return decodeTo(from.pts, time, picture)
               || (from.dts != AV_NOPTS_VALUE && from.dts != from.pts && decodeTo(from.dts, time, picture));
    }

    // Reaches frame `frame` of an untimed stream by the time its rate gives
    // it, as seek() does. Packets go untimed in MPEG program streams, which
    // carry video of one rate.
    bool seekAtRate(const Timeline& timeline, int frame, AVFrame* picture)
    {
        const Rate rate = this->rate();
        if (rate.step <= 0.0)
            return false;
        // From the key frame before it, else the one before that (a key
        // frame that starts within a packet of the container may be reached
        // with no time to tell it by).
        std::size_t key = keyAtRate(timeline, frame);
        for (int tries = 2; key != NoKey && tries-- > 0; key = key > 0 ? key - 1 : NoKey) {
            if (!seekToPosition(timeline.keys[key].position))
                continue;
            // Unless another key frame starts within the same packet.
            const bool alone = key == 0 || timeline.keys[key - 1].position != timeline.keys[key].position;
            m_keyTime = alone ? timeline.keys[key].pts : AV_NOPTS_VALUE;
            const bool reached = decodeAtRateTo(rate, frame, picture);
            m_keyTime = AV_NOPTS_VALUE;
            if (reached)
                return true;
        }
        return seekBefore(rate.first + std::llround(frame * rate.step)) && decodeAtRateTo(rate, frame, picture);
    }

    // The last key frame of an untimed stream shown at or before frame
    // `frame`, which decoding it starts from; NoKey when none is known.
    static constexpr std::size_t NoKey = std::size_t(-1);
    std::size_t keyAtRate(const Timeline& timeline, int frame) const
    {
        const Rate rate = this->rate();
        if (rate.step <= 0.0)
            return NoKey;
        const double time = double(rate.first) + (frame + 0.5) * rate.step;
        const auto after = std::upper_bound(timeline.keys.begin(), timeline.keys.end(), time,
                                            [](double t, const Timeline::Key& key) { return t < double(key.pts); });
        return after == timeline.keys.begin() ? NoKey : std::size_t(after - timeline.keys.begin()) - 1;
    }

    // Decodes on to frame `frame` of an untimed stream; false when it is
    // passed.
    bool decodeAtRateTo(int frame, AVFrame* picture)
    {
        const Rate rate = this->rate();
        return rate.step > 0.0 && decodeAtRateTo(rate, frame, picture);
    }

    // Decodes on to the frame shown at `time`; false when it is passed.
    bool decodeOnTo(std::int64_t time, AVFrame* picture)
    {
        while (next(picture)) {
            if (picture->pts == time)
                return true;
            if (picture->pts != AV_NOPTS_VALUE && picture->pts > time)
                return false;
        }
        return false;
    }

    // Back to the stream's first packet, the decoder emptied, where the
    // container's index lists every frame (its first entry is the first
    // packet); false elsewhere, where seeking to the start may land past it.
    bool rewind()
    {
        if (!indexed() || avformat_index_get_entries_count(m_stream) <= 0)
            return false;
        const std::int64_t first = avformat_index_get_entry(m_stream, 0)->timestamp;
        if (av_seek_frame(m_format.get(), m_index, first, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
            return false;
        avcodec_flush_buffers(m_codec.get());
        m_drained = false;
        m_kept = nullptr;
        return true;
    }

private:
    // Seeks to the packet that starts at byte `position`, the decoder emptied.
    bool seekToPosition(std::int64_t position)
    {
        if (av_seek_frame(m_format.get(), -1, position, AVSEEK_FLAG_BYTE) < 0)
            return false;
        avcodec_flush_buffers(m_codec.get());
        m_drained = false;
        return true;
    }

    // Seeks to the key frame at or before `time`, the decoder emptied.
    bool seekBefore(std::int64_t time)
    {
        if (av_seek_frame(m_format.get(), m_index, time, AVSEEK_FLAG_BACKWARD) < 0)
            return false;
        avcodec_flush_buffers(m_codec.get());
        m_drained = false;
        return true;
    }

    // Seeks to the key frame at or before `seekTime`, and decodes forward to
    // the frame shown at `time`. Frames that a key frame's group shows
    // before it come first.
    bool decodeTo(std::int64_t seekTime, std::int64_t time, AVFrame* picture)
    {
        return seekBefore(seekTime) && decodeOnTo(time, picture);
    }

    // The times of an untimed stream's frames: `first` and a frame every
    // `step` (none when the stream states no rate).
    struct Rate
    {
        std::int64_t first = 0;
        double step = 0.0;
    };
    Rate rate() const
    {
        AVRational rate = m_stream->avg_frame_rate;
        if (rate.num <= 0 || rate.den <= 0)
            rate = m_stream->r_frame_rate;
        if (rate.num <= 0 || rate.den <= 0 || m_stream->time_base.num <= 0)
            return Rate();
        return Rate{m_stream->start_time != AV_NOPTS_VALUE ? m_stream->start_time : 0,
                    av_q2d(av_inv_q(rate)) / av_q2d(m_stream->time_base)};
    }

    bool decodeAtRateTo(const Rate& rate, int frame, AVFrame* picture)
    {
        while (next(picture)) {
            // The first key picture after seeking to a key frame is that
            // frame, whose time counting gave when its packet gives none.
            if (picture->pict_type == AV_PICTURE_TYPE_I && m_keyTime != AV_NOPTS_VALUE) {
                if (picture->best_effort_timestamp == AV_NOPTS_VALUE)
                    picture->best_effort_timestamp = m_keyTime;
                m_keyTime = AV_NOPTS_VALUE;
            }
            if (picture->best_effort_timestamp == AV_NOPTS_VALUE)
                return false;
            const long long shown = std::llround(double(picture->best_effort_timestamp - rate.first) / rate.step);
            if (shown == frame)
                return true;
            if (shown > frame)
                return false;
        }
        return false;
    }

    // A decoder's failure while the process has no room left for a few of
    // its pictures is memory that ran out, whatever FFmpeg calls it: some
    // decoders call a picture whose tables they could not allocate damaged,
    // and conceal the pictures that refer to it.
    void judge(int code)
    {
        if (code >= 0 || code == AVERROR_EOF || code == AVERROR(EAGAIN) || !m_watch)
            return;
        const std::size_t picture =
            std::size_t(std::max(m_codec->width, 1)) * std::size_t(std::max(m_codec->height, 1));
        if (isMemory(code) || roomIsShort(std::max(picture * 16, std::size_t(64) << 20)))
            m_watch->starved.store(true, std::memory_order_relaxed);
    }

    // Refused, saying why (also as the reason a read that opens it fails).
    bool refuse(const std::string& why)
    {
        m_refusal = why;
        callLog().reason = why;
        return false;
    }

    // FFmpeg's reason for a failure: what it logged, else the error's text.
    static std::string reasonFor(int error)
    {
        noteFailure(error);
        return callLog().reason.empty() ? errorText(error) : callLog().reason;
    }

    static std::string errorText(int error)
    {
        char text[AV_ERROR_MAX_STRING_SIZE] = {};
        av_strerror(error, text, sizeof text);
        return text;
    }

    std::string containerName() const
    {
        const AVInputFormat* container = m_format ? m_format->iformat : nullptr;
        if (!container)
            return "movie";
        return container->long_name ? container->long_name : container->name;
    }

    // FFmpeg's word on opening the decoder with `threads` threads.
    int openDecoder(const AVCodec* decoder, int threads)
    {
        m_codec.reset(avcodec_alloc_context3(decoder));
        if (!m_codec)
            return AVERROR(ENOMEM);
        const int given = avcodec_parameters_to_context(m_codec.get(), m_stream->codecpar);
        if (given < 0)
            return given;
        m_codec->opaque = m_watch.get();
        m_codec->get_buffer2 = watchedBuffer;
        // Whole pictures on threads of their own, and slices: both give
        // the pictures one thread gives.
        m_codec->thread_count = threads;
        m_codec->thread_type = FF_THREAD_FRAME | FF_THREAD_SLICE;
        m_codec->pkt_timebase = m_stream->time_base;
        return avcodec_open2(m_codec.get(), decoder, nullptr);
    }

    Owned<AVFormatContext> m_format;
    std::unique_ptr<DecoderWatch> m_watch; // outlives the decoder's threads
    int m_threads = 0;
    Owned<AVCodecContext> m_codec;
    Owned<AVPacket> m_packet;
    AVStream* m_stream = nullptr;
    int m_index = -1;
    bool m_drained = false;
    KeptPictures* m_kept = nullptr;
    const Timeline* m_stamps = nullptr;
    SentTimes* m_sent = nullptr;
    std::int64_t m_keyTime = AV_NOPTS_VALUE; // of the key frame just sought
    static constexpr std::size_t NoPacket = std::size_t(-1);
    std::string m_refusal;
};

// The timelines of the movies this thread read last: finding one reads the
// whole stream. A thread's own, so that nothing is locked (a forked child
// keeps the forking thread's).
// Null when `read` finds none.
std::shared_ptr<const Timeline> timelineOf(const FileState& file,
                                           const std::function<std::shared_ptr<const Timeline>()>& read)
{
    struct Known
    {
        FileState file;
        std::shared_ptr<const Timeline> timeline;
    };
    constexpr std::size_t Kept = 4;
    static ThreadOwn<std::vector<Known>>* const timelines = new ThreadOwn<std::vector<Known>>;
    std::vector<Known>& known = timelines->get();
    for (std::size_t k = 0; k < known.size(); ++k) {
        if (known[k].file == file) {
            std::rotate(known.begin(), known.begin() + std::ptrdiff_t(k), known.begin() + std::ptrdiff_t(k) + 1);
            return known.front().timeline;
        }
    }
    Known found{file, read()};
    if (!found.timeline)
        return nullptr;
    if (known.size() == Kept)
        known.pop_back();
    known.insert(known.begin(), std::move(found));
    return known.front().timeline;
}

// Frames an untimed stream decodes on through rather than seek: its key
// frames are not known, and its groups of pictures short.
constexpr int UntimedReach = 32;

// The packed RGB a picture reads as: 16 bits a channel when it holds more
// than 8, with alpha when it has alpha (a palette's is not counted).
AVPixelFormat rgbFormatOf(const AVFrame& picture)
{
    const AVPixFmtDescriptor* format = av_pix_fmt_desc_get(AVPixelFormat(picture.format));
    if (!format)
        return AV_PIX_FMT_NONE;
    bool deep = false;
    for (int c = 0; c < format->nb_components; ++c)
        deep = deep || format->comp[c].depth > 8;
    const bool alpha = (format->flags & AV_PIX_FMT_FLAG_ALPHA) && !(format->flags & AV_PIX_FMT_FLAG_PAL);
    if (deep)
        return alpha ? AV_PIX_FMT_RGBA64 : AV_PIX_FMT_RGB48;
    return alpha ? AV_PIX_FMT_RGBA : AV_PIX_FMT_RGB24;
}

// Converts pictures to packed RGB with the matrix and range they are tagged
// with (BT.601 when tagged with none), as ffmpeg converts them: in
// horizontal bands, a converter each, on threads made for the picture (as
// many as the decoder has), so that conversion keeps up with decoding.
class RgbConverter
{
public:
    // `picture` as rows of `format`, packed, into `rgb`.
    bool convert(const AVFrame& picture, AVPixelFormat format, int threads, unsigned char* rgb)
    {
        if (!prepare(picture, format, std::max(threads, 1)))
            return false;
        const int bands = int(m_bands.size());
        std::vector<char> done(std::size_t(bands), 0);
        const auto convertBand = [&](int band) {
            done[std::size_t(band)] = convertRows(picture, band, rgb) ? 1 : 0;
        };
        std::vector<std::thread> helpers;
        for (int band = 1; band < bands; ++band) {
            try {
                helpers.emplace_back(convertBand, band);
            } catch (const std::exception&) {
                convertBand(band); // no thread to be had: on this one
            }
        }
        convertBand(0);
        for (std::thread& helper : helpers)
            helper.join();
        return std::all_of(done.begin(), done.end(), [](char whole) { return whole != 0; });
    }

private:
    struct Band
    {
        Owned<SwsContext> scale;
        int first = 0;
        int rows = 0;
    };

    static bool isFullRange(const AVFrame& picture)
    {
        switch (picture.format) {
        case AV_PIX_FMT_YUVJ420P:
        case AV_PIX_FMT_YUVJ422P:
        case AV_PIX_FMT_YUVJ444P:
        case AV_PIX_FMT_YUVJ440P:
        case AV_PIX_FMT_YUVJ411P:
            return true;
        default:
            return picture.color_range == AVCOL_RANGE_JPEG;
        }
    }

    // Converters for pictures like `picture`, made again when they change.
    bool prepare(const AVFrame& picture, AVPixelFormat format, int threads)
    {
        const Kind kind{picture.width, picture.height, picture.format, format, picture.colorspace,
                        isFullRange(picture), threads};
        if (!m_bands.empty() && kind == m_kind && m_rgb)
            return true;
        m_bands.clear(); // until all are made
        m_rgb.reset(av_frame_alloc());
        if (!m_rgb) {
            starve();
            return false;
        }
        // The converter writes whole blocks past the end of a row: into
        // rows of FFmpeg's padding, then copied.
        m_rgb->format = format;
        m_rgb->width = picture.width;
        m_rgb->height = picture.height;
        const int got = av_frame_get_buffer(m_rgb.get(), 0);
        if (got < 0) {
            if (isMemory(got))
                starve();
            return false;
        }
        std::vector<Band> bands;
        for (int band = 0; band < threads; ++band) {
            Owned<SwsContext> scale(sws_getContext(picture.width, picture.height, AVPixelFormat(picture.format),
                                                   picture.width, picture.height, format, SWS_BICUBIC, nullptr,
                                                   nullptr, nullptr));
            if (!scale)
                return false;
            int* inverse = nullptr;
            int* table = nullptr;
            int sourceRange = 0, rgbRange = 0, brightness = 0, contrast = 0, saturation = 0;
            if (sws_getColorspaceDetails(scale.get(), &inverse, &sourceRange, &table, &rgbRange, &brightness,
                                         &contrast, &saturation)
                >= 0)
                sws_setColorspaceDetails(scale.get(), sws_getCoefficients(picture.colorspace), kind.fullRange ? 1 : 0,
                                         table, rgbRange, brightness, contrast, saturation);
            bands.push_back(Band{std::move(scale), 0, 0});
        }
        // Bands start on rows the converter can start an output slice on.
        const int align = std::max(1, int(sws_receive_slice_alignment(bands.front().scale.get())));
        const int rows = (picture.height + threads - 1) / threads;
        const int step = std::max(align, (rows + align - 1) / align * align);
        int first = 0;
        for (Band& band : bands) {
            band.first = std::min(first, picture.height);
            band.rows = std::min(step, picture.height - band.first);
            first += step;
        }
        bands.erase(std::remove_if(bands.begin(), bands.end(), [](const Band& band) { return band.rows <= 0; }),
                    bands.end());
        m_bands = std::move(bands);
        m_kind = kind;
        return true;
    }

    bool convertRows(const AVFrame& picture, int index, unsigned char* rgb)
    {
        Band& band = m_bands[std::size_t(index)];
        SwsContext* scale = band.scale.get();
        const bool converted = sws_frame_start(scale, m_rgb.get(), &picture) >= 0
                               && sws_send_slice(scale, 0, unsigned(picture.height)) >= 0
                               && sws_receive_slice(scale, unsigned(band.first), unsigned(band.rows)) >= 0;
        sws_frame_end(scale);
        if (!converted)
            return false;
        const std::size_t row = std::size_t(picture.width) * std::size_t(av_get_padded_bits_per_pixel(
                                    av_pix_fmt_desc_get(AVPixelFormat(m_rgb->format))) / 8);
        for (int y = band.first; y < band.first + band.rows; ++y)
            std::memcpy(rgb + std::size_t(y) * row, m_rgb->data[0] + std::ptrdiff_t(y) * m_rgb->linesize[0], row);
        return true;
    }

    struct Kind
    {
        int width = 0;
        int height = 0;
        int from = AV_PIX_FMT_NONE;
        AVPixelFormat to = AV_PIX_FMT_NONE;
        AVColorSpace colorspace = AVCOL_SPC_UNSPECIFIED;
        bool fullRange = false;
        int threads = 0;
        bool operator==(const Kind& other) const
        {
            return width == other.width && height == other.height && from == other.from && to == other.to
                   && colorspace == other.colorspace && fullRange == other.fullRange && threads == other.threads;
        }
    };
    Kind m_kind;
    std::vector<Band> m_bands;
    Owned<AVFrame> m_rgb;
};

// A movie's decoder kept between reads. Where it stands (the frame it gave
// last) decides how it reaches the next frame asked for: by decoding on
// when that frame lies after it and no key frame decoded after it comes
// first; else by seeking to the key frame before the frame.
class MovieReader
{
public:
    bool open(const FileState& file)
    {
        m_file = file;
        m_shown = AtStart;
        m_way = Way::Unknown;
        return reopen();
    }

    const AVStream& stream() const { return m_input.stream(); }
    RgbConverter& converter() { return m_converter; }
    // Whether memory ran out on one of its threads: what it decodes since
    // may refer to a picture that was never made.
    bool starved() const { return m_input.starved(); }
    // Threads its pictures are decoded, and converted, on.
    int threads() const { return m_input.threads(); }

    bool goesOnTo(int frame) const
    {
        if (m_shown == Lost || frame <= m_shown)
            return false;
        switch (m_way) {
        case Way::Unknown:
            // Read in order, the pictures tell their own places.
            return (m_shown == AtStart && frame == 0) || (m_shown >= 0 && frame == m_shown + 1 && !m_sent.doubtful);
        case Way::Counted:
            return true;
        case Way::Timed:
            return m_shown >= 0 && m_timeline->knows(frame)
                   && m_timeline->keyBefore(frame) <= m_timeline->shown[std::size_t(m_shown)];
        case Way::AtRate:
            if (m_shown < 0)
                return false;
            // On within the group; past a key frame, from it.
            if (m_timeline && !m_timeline->keys.empty()) {
                const std::size_t key = m_input.keyAtRate(*m_timeline, frame);
                return key == m_input.keyAtRate(*m_timeline, m_shown) && key != MovieInput::NoKey;
            }
            return frame - m_shown <= UntimedReach;
        }
        return false;
    }

    // Frame `frame` of the frames shown, into `picture`: the frame whose
    // presentation time is the frame-th, as players order them.
    bool read(int frame, AVFrame* picture)
    {
        if (m_way == Way::Unknown && m_shown >= 0 && !m_sent.doubtful && !goesOnTo(frame))
            goOnTimed();
        if (m_way == Way::Timed && m_timeline->knows(frame)) {
            if (m_timeline->keyBefore(frame) == m_picturesFrom && m_pictures.find(m_timeline->timeOf(frame), picture))
                return true;
            m_pictures.aimAt(m_timeline->timeOf(frame));
        }
        if (goesOnTo(frame)) {
            if (decodeOnTo(frame, picture)) {
                m_shown = frame;
                return true;
            }
            m_shown = Lost;
        }
        if (!seekTo(frame, picture))
            return false;
        m_shown = frame;
        return true;
    }

private:
    // How frames are found: by the times of the timeline, by the times
    // an untimed stream's rate gives, or by counting the frames decoded
    // from the start in a stream that does not seek.
    enum class Way { Unknown, Timed, AtRate, Counted };
    // Where the reader stands when it gave no frame yet.
    static constexpr int AtStart = -1;
    static constexpr int Lost = -2;

    // Read in order so far, and now elsewhere: on as a timed stream whose
    // decoder stays where it is, the pictures kept those a seek to the
    // first key frame decodes. Its timeline is read by a second look at
    // the file; the decoder's would go back to the start.
    void goOnTimed()
    {
        m_timeline = timelineOf(m_file, [this]() -> std::shared_ptr<const Timeline> {
            MovieInput aside;
            return aside.open(m_file.path) ? std::make_shared<const Timeline>(aside.timeline()) : nullptr;
        });
        if (!m_timeline || !m_timeline->timed || m_timeline->stamped || !m_timeline->knows(m_shown))
            return;
        m_way = Way::Timed;
        m_picturesFrom = 0;
        m_input.noteTimesIn(nullptr);
    }

    bool decodeOnTo(int frame, AVFrame* picture)
    {
        switch (m_way) {
        case Way::Unknown:
            if (!m_input.next(picture))
                return false;
            if (m_sent.takes(*picture)) {
                m_pictures.aimAt(picture->pts);
                return true;
            }
            // The first picture of a stream without times is its first frame.
            return frame == 0 && m_sent.doubtful;
        case Way::Counted:
            for (int shown = m_shown; shown < frame; ++shown) {
                if (!m_input.next(picture))
                    return false;
            }
            return true;
        case Way::Timed:
            return m_input.decodeOnTo(m_timeline->timeOf(frame), picture);
        case Way::AtRate:
            return m_input.decodeAtRateTo(frame, picture);
        }
        return false;
    }

    bool seekTo(int frame, AVFrame* picture)
    {
        if (m_way != Way::Counted) {
            // The timeline is read from the start of the stream.
            if (!m_timeline && !(m_shown == AtStart || restart()))
                return false;
            m_input.noteTimesIn(nullptr);
            if (!m_timeline)
                m_timeline = timelineOf(m_file, [this] { return std::make_shared<const Timeline>(m_input.timeline()); });
            if (m_timeline->timed) {
                if (!m_timeline->knows(frame)) {
                    if (callLog().reason.empty())
                        callLog().reason = m_timeline->cut ? m_timeline->cutReason : "the movie has no such frame";
                    return false;
                }
                m_way = Way::Timed;
                if (m_timeline->keyBefore(frame) != m_picturesFrom) {
                    m_pictures.clear();
                    m_picturesFrom = m_timeline->keyBefore(frame);
                }
                m_pictures.aimAt(m_timeline->timeOf(frame));
                m_input.keepPicturesIn(&m_pictures);
                m_input.stampTimesFrom(m_timeline.get());
                if (m_input.seek(*m_timeline, frame, picture))
                    return true;
                // Decoded from the start, it is still found by its time: a
                // frame the decoder gives no picture at is none, never the
                // picture of the frame after it.
                return reopen() && m_input.decodeOnTo(m_timeline->timeOf(frame), picture);
            } else if (!m_timeline->counted) {
                m_way = Way::AtRate;
                if (m_input.seekAtRate(*m_timeline, frame, picture))
                    return true;
            }
        }
        // A stream that does not seek, or whose order only decoding tells.
        m_way = Way::Counted;
        return reopen() && decodeOnTo(frame, picture);
    }

    // Back at the start of the file: by seeking where the file's index
    // allows, else by opening it again.
    bool restart()
    {
        if (!m_input.rewind())
            return reopen();
        m_shown = AtStart;
        m_pictures.clear();
        m_picturesFrom = NoGroup;
        m_input.stampTimesFrom(m_timeline.get());
        return true;
    }

    // The file opened again, its decoder with threads of its own.
    bool reopen()
    {
        m_shown = AtStart;
        m_pictures.clear();
        m_picturesFrom = NoGroup;
        m_sent = SentTimes();
        if (!m_input.open(m_file.path, true))
            return false;
        m_input.stampTimesFrom(m_timeline.get());
        if (m_way == Way::Unknown) {
            m_input.noteTimesIn(&m_sent);
            m_input.keepPicturesIn(&m_pictures);
        }
        return true;
    }

    FileState m_file;
    MovieInput m_input;
    SentTimes m_sent; // while read in order, before any seek
    std::shared_ptr<const Timeline> m_timeline; // once needed
    Way m_way = Way::Unknown;
    int m_shown = AtStart;
    // Pictures of a timed stream, kept since a seek to the key frame
    // m_picturesFrom (in the timeline's decoded order); they serve only the
    // frames a seek decodes from there, as they would decode again (the
    // pictures a group shows before its key frame decode whole only from
    // the key frame before).
    static constexpr std::size_t NoGroup = std::size_t(-1);
    KeptPictures m_pictures;
    std::size_t m_picturesFrom = NoGroup;
    RgbConverter m_converter;
};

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

// Whether an FFmpeg call succeeded; its failure is the call's reason
// (noteFailure) otherwise.
bool succeeded(int code)
{
    if (code >= 0)
        return true;
    noteFailure(code);
    return false;
}

// Whether FFmpeg made what it was asked for; memory ran out otherwise.
template<typename Made>
bool made(const Made& thing)
{
    if (thing)
        return true;
    starve();
    return false;
}

// Encodes MPEG-4 video into a QuickTime file, on the calling thread. Its
// calls give FFmpeg's reason for a failure, and throw std::bad_alloc when
// memory ran out.
class MovieOutput : public MovieEncoder
{
public:
    ~MovieOutput() override { closeFile(); }

    bool open(const std::string& path, int width, int height, double frameRate, QString& refusal)
    {
        takeLog();
        return logged([&] { return openFile(path, width, height, frameRate); }, refusal,
                      "FFmpeg cannot make the movie, and gives no reason");
    }

    bool write(const FrameImage& frame, QString& refusal) override
    {
        return logged([&] { return writeFrame(frame); }, refusal, "FFmpeg refuses the frame, and gives no reason");
    }

    bool finish(QString& refusal) override
    {
        // The muxer's buffered writes fail only here: the trailer's write
        // gives their error.
        const bool written = logged(
            [&] {
                const bool whole = encode(nullptr) && succeeded(av_write_trailer(m_format));
                return succeeded(closeFile()) && whole;
            },
            refusal, nullptr);
        FileHeader header;
        return written && readMovieHeader(m_path, header) && header.frames == m_frames && header.width == m_width
               && header.height == m_height;
    }

private:
    // Runs a step with this thread's log: false with the reason FFmpeg gave
    // in `refusal`, else `fallback`; memory that ran out is thrown.
    template<typename Step>
    static bool logged(const Step& step, QString& refusal, const char* fallback)
    {
        CallLog& log = callLog();
        log.reason.clear();
        log.starved = false;
        const bool done = step();
        if (log.starved)
            throw std::bad_alloc();
        if (!done)
            refusal = !log.reason.empty() ? QString::fromStdString(log.reason) : QString::fromLatin1(fallback);
        return done;
    }

    bool openFile(const std::string& path, int width, int height, double frameRate)
    {
        m_path = path;
        m_width = width;
        m_height = height;
        const AVRational rate = av_d2q(frameRate, 65535);
        const AVCodec* encoder = avcodec_find_encoder(AV_CODEC_ID_MPEG4);
        if (rate.num <= 0 || rate.den <= 0) {
            callLog().reason = "no frame rate of " + std::to_string(frameRate) + " frames a second";
            return false;
        }
        if (!encoder) {
            callLog().reason = "FFmpeg has no MPEG-4 encoder";
            return false;
        }
        if (!succeeded(avformat_alloc_output_context2(&m_format, nullptr, "mov", path.c_str())))
            return false;
        m_stream = avformat_new_stream(m_format, nullptr);
        m_codec.reset(avcodec_alloc_context3(encoder));
        m_packet.reset(av_packet_alloc());
        m_picture.reset(av_frame_alloc());
        if (!made(m_stream) || !made(m_codec) || !made(m_packet) || !made(m_picture))
            return false;
        m_codec->width = width;
        m_codec->height = height;
        m_codec->pix_fmt = AV_PIX_FMT_YUV420P;
        m_codec->time_base = av_inv_q(rate);
        m_codec->framerate = rate;
        m_codec->thread_count = 1;
        // Tagged as it is converted below, so that readers agree.
        m_codec->colorspace = AVCOL_SPC_SMPTE170M;
        m_codec->color_range = AVCOL_RANGE_MPEG;
        m_codec->flags |= AV_CODEC_FLAG_QSCALE;
        m_codec->global_quality = FF_QP2LAMBDA * 2;
        if (m_format->oformat->flags & AVFMT_GLOBALHEADER)
            m_codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
        if (!succeeded(avcodec_open2(m_codec.get(), encoder, nullptr)))
            return false;
        m_picture->format = m_codec->pix_fmt;
        m_picture->width = width;
        m_picture->height = height;
        m_rgb.reset(av_frame_alloc());
        if (!made(m_rgb))
            return false;
        m_rgb->format = AV_PIX_FMT_RGB24;
        m_rgb->width = width;
        m_rgb->height = height;
        // Colour at half resolution is each block's average: a filter that
        // reaches further carries colours across edges.
        m_scale.reset(sws_getContext(width, height, AV_PIX_FMT_RGB24, width, height, AV_PIX_FMT_YUV420P,
                                     SWS_AREA | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
        if (!made(m_scale) || !succeeded(av_frame_get_buffer(m_picture.get(), 0))
            || !succeeded(av_frame_get_buffer(m_rgb.get(), 0))
            || !succeeded(avcodec_parameters_from_context(m_stream->codecpar, m_codec.get())))
            return false;
        m_stream->time_base = m_codec->time_base;
        return succeeded(avio_open(&m_format->pb, path.c_str(), AVIO_FLAG_WRITE))
               && succeeded(avformat_write_header(m_format, nullptr));
    }

    bool writeFrame(const FrameImage& frame)
    {
        if (!succeeded(av_frame_make_writable(m_picture.get())))
            return false;
        // The converter reads whole blocks past the end of a row: from rows
        // of FFmpeg's padding, which repeats the row's last pixel, so that
        // the colour of an odd width's last column is its own and the
        // movie does not depend on what the padding held before.
        const std::size_t row = std::size_t(frame.width) * 3;
        const std::size_t padded = std::size_t(m_rgb->linesize[0]);
        for (int y = 0; y < frame.height; ++y) {
            unsigned char* to = m_rgb->data[0] + std::ptrdiff_t(y) * m_rgb->linesize[0];
            std::memcpy(to, frame.pixels.data() + y * row, row);
            for (std::size_t x = row; x + 3 <= padded; x += 3)
                std::memcpy(to + x, to + row - 3, 3);
            std::memset(to + padded - padded % 3, 0, padded % 3);
        }
        const int converted = sws_scale(m_scale.get(), m_rgb->data, m_rgb->linesize, 0, frame.height, m_picture->data,
                                        m_picture->linesize);
        if (converted != frame.height)
            return succeeded(converted < 0 ? converted : AVERROR_BUG);
        m_picture->pts = m_frames;
        if (!encode(m_picture.get()))
            return false;
        ++m_frames;
        return true;
    }

    // Encodes a frame (null: the frames the encoder holds) and writes what
    // comes out.
    bool encode(AVFrame* frame)
    {
        if (!succeeded(avcodec_send_frame(m_codec.get(), frame)))
            return false;
        for (;;) {
            const int received = avcodec_receive_packet(m_codec.get(), m_packet.get());
            if (received == AVERROR(EAGAIN) || received == AVERROR_EOF)
                return true;
            if (!succeeded(received))
                return false;
            // Each frame lasts a frame: the muxer's edit list ends with the
            // last one's end.
            m_packet->duration = 1;
            av_packet_rescale_ts(m_packet.get(), m_codec->time_base, m_stream->time_base);
            m_packet->stream_index = m_stream->index;
            if (!succeeded(av_interleaved_write_frame(m_format, m_packet.get())))
                return false;
        }
    }

    // FFmpeg's code for the close.
    int closeFile()
    {
        if (!m_format)
            return AVERROR(EINVAL);
        const int closed = m_format->pb ? avio_closep(&m_format->pb) : 0;
        avformat_free_context(m_format);
        m_format = nullptr;
        return closed;
    }

    std::string m_path;
    int m_width = 0;
    int m_height = 0;
    AVFormatContext* m_format = nullptr;
    AVStream* m_stream = nullptr;
    Owned<AVCodecContext> m_codec;
    Owned<AVPacket> m_packet;
    Owned<AVFrame> m_picture;
    Owned<AVFrame> m_rgb;
    Owned<SwsContext> m_scale;
    std::int64_t m_frames = 0;
};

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
    AVRational rate = stream.avg_frame_rate;
    if (rate.num <= 0 || rate.den <= 0)
        rate = stream.r_frame_rate;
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

// What a read does with the picture it decoded, while its decoder is lent:
// the picture, the quarter turns its stream states, and the decoder's
// converter and threads.
using PictureUse = std::function<bool(const AVFrame& picture, int turns, RgbConverter& converter, int threads)>;

// Frame `frame` into `picture`, by a decoder of the file kept for it, and
// then used.
bool decodeFrame(const FileState& file, int frame, AVFrame* picture, const PictureUse& use)
{
    if (!file.found) {
        // Gone: its decoders would keep its bytes.
        movieDecoders().release(file.path);
        return false;
    }
    auto lease =
        movieDecoders().take(file, [frame](const MovieReader& reader) { return reader.goesOnTo(frame); });
    std::unique_ptr<MovieReader>& reader = lease.decoder();
    try {
        if (!reader) {
            reader = std::make_unique<MovieReader>();
            if (!reader->open(file)) {
                lease.discard();
                return false;
            }
        }
        const bool read = reader->read(frame, picture);
        // A decoder that ran out of memory may give pictures that refer to
        // one never made: it serves no read again.
        if (reader->starved()) {
            starve();
            lease.discard();
            return false;
        }
        if (!read) {
            lease.discard();
            return false;
        }
        return use(*picture, quarterTurns(reader->stream()), reader->converter(), reader->threads());
    } catch (...) {
        // Where it stands is unknown.
        lease.discard();
        throw;
    }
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

// No memory to read a movie: a MemoryError that names it.
class MovieOutOfMemory : public std::bad_alloc
{
public:
    explicit MovieOutOfMemory(const std::string& text) : m_text(text) {}
    const char* what() const noexcept override { return m_text.c_str(); }

private:
    std::string m_text;
};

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
        throw MovieOutOfMemory("No memory left to open the movie '" + path + "'");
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
        // A picture read while memory ran out may refer to one never made.
        if (read || tries == 0)
            break;
    }
    throw MovieOutOfMemory("No memory left to read frame " + std::to_string(frame) + " of the movie '" + file.path
                           + "'");
}

void releaseMovieDecoders(const std::string& path)
{
    movieDecoders().release(path);
}

std::uint64_t moviePicturesDecoded()
{
    return picturesDecoded.load(std::memory_order_relaxed);
}

std::size_t movieDecodersKept(const std::string& path)
{
    return movieDecoders().kept(path);
}

std::unique_ptr<MovieEncoder> openMovieFile(const std::string& path, int width, int height, double frameRate,
                                            QString& refusal)
{
    // Memory that ran out (std::bad_alloc) goes to the caller, which names
    // the movie.
    auto movie = std::make_unique<MovieOutput>();
    if (!movie->open(path, width, height, frameRate, refusal))
        return nullptr;
    return movie;
}

} // namespace ImageKit
