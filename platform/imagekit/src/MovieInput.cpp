#include "MovieInput.h"

#include "MovieOrder.h"
#include "Movies.h"

extern "C" {
#include <libavutil/display.h>
}

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <thread>

namespace ImageKit {

namespace {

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

} // namespace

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

bool MovieInput::open(const std::string& path, bool ownThreads)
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

bool MovieInput::next(AVFrame* frame)
{
    for (;;) {
        const int received = avcodec_receive_frame(m_codec.get(), frame);
        if (received == 0) {
            noteDamage(*frame);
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
                m_packet->pts = m_stamps->stampOf(*m_packet);
            // A packet stamped as showing no picture is waited for by none.
            const bool showsNothing = m_stamps && m_packet->pts == ShownOrder::NotShown;
            if (m_sent && !(m_packet->flags & AV_PKT_FLAG_DISCARD) && !showsNothing) {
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

int MovieInput::shownFrames()
{
    const int entries = avformat_index_get_entries_count(m_stream);
    int shown = 0;
    // Where a packet may show no picture, the pictures tell which.
    const bool mayShowNothing = ShownOrder::mayShowNothing(*m_stream->codecpar);
    if (indexed()) {
        bool packetsTell = false;
        for (int e = 0; e < entries; ++e) {
            const AVIndexEntry* entry = avformat_index_get_entry(m_stream, e);
            if (!(entry->flags & AVINDEX_DISCARD_FRAME))
                ++shown;
            packetsTell = packetsTell || (mayShowNothing && entry->size <= ShownOrder::LargestShowingNothing);
        }
        if (!packetsTell)
            return shown;
        shown = 0;
    }
    std::optional<ShownOrder> order;
    std::vector<bool> discarded;
    if (mayShowNothing)
        order.emplace(*m_stream->codecpar);
    while (av_read_frame(m_format.get(), m_packet.get()) >= 0) {
        if (m_packet->stream_index == m_index) {
            const bool discard = (m_packet->flags & AV_PKT_FLAG_DISCARD) != 0;
            shown += discard ? 0 : 1;
            if (order) {
                order->add(*m_packet);
                discarded.push_back(discard);
            }
        }
        av_packet_unref(m_packet.get());
    }
    if (order) {
        const std::vector<std::int64_t> places = order->places();
        for (std::size_t p = 0; p < places.size(); ++p)
            shown -= places[p] == ShownOrder::NotShown && !discarded[p] ? 1 : 0;
    }
    return shown;
}

bool MovieInput::seek(const Timeline& timeline, int frame, AVFrame* picture)
{
    const std::int64_t time = timeline.timeOf(frame);
    // Containers seek by presentation time or by decode time: the key
    // frame's presentation time lands on it in most, or past it where
    // another key frame is decoded before that time; its decode time,
    // never later, lands on it or before it.
    const Timeline::Packet& from = timeline.decoded[timeline.keyBefore(frame)];
    // Stamped packets are found by the container's own times.
    if (timeline.stamped) {
        return (from.dts != AV_NOPTS_VALUE && decodeTo(from.dts, time, picture))
               || (from.stated != AV_NOPTS_VALUE && from.stated != from.dts && decodeTo(from.stated, time, picture));
    }
    return decodeTo(from.pts, time, picture)
           || (from.dts != AV_NOPTS_VALUE && from.dts != from.pts && decodeTo(from.dts, time, picture));
}

bool MovieInput::seekAtRate(const Timeline& timeline, int frame, AVFrame* picture)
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

std::size_t MovieInput::keyAtRate(const Timeline& timeline, int frame) const
{
    const Rate rate = this->rate();
    if (rate.step <= 0.0)
        return NoKey;
    const double time = double(rate.first) + (frame + 0.5) * rate.step;
    const auto after = std::upper_bound(timeline.keys.begin(), timeline.keys.end(), time,
                                        [](double t, const Timeline::Key& key) { return t < double(key.pts); });
    return after == timeline.keys.begin() ? NoKey : std::size_t(after - timeline.keys.begin()) - 1;
}

bool MovieInput::decodeAtRateTo(int frame, AVFrame* picture)
{
    const Rate rate = this->rate();
    return rate.step > 0.0 && decodeAtRateTo(rate, frame, picture);
}

bool MovieInput::decodeOnTo(std::int64_t time, AVFrame* picture)
{
    while (next(picture)) {
        if (picture->pts == time)
            return true;
        if (picture->pts != AV_NOPTS_VALUE && picture->pts > time)
            return false;
    }
    return false;
}

bool MovieInput::rewind()
{
    if (!indexed() || avformat_index_get_entries_count(m_stream) <= 0)
        return false;
    const std::int64_t first = avformat_index_get_entry(m_stream, 0)->timestamp;
    if (av_seek_frame(m_format.get(), m_index, first, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_drained = false;
    m_damaged = false;
    m_kept = nullptr;
    return true;
}

bool MovieInput::seekToPosition(std::int64_t position)
{
    if (av_seek_frame(m_format.get(), -1, position, AVSEEK_FLAG_BYTE) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_drained = false;
    m_damaged = false;
    return true;
}

bool MovieInput::seekBefore(std::int64_t time)
{
    if (av_seek_frame(m_format.get(), m_index, time, AVSEEK_FLAG_BACKWARD) < 0)
        return false;
    avcodec_flush_buffers(m_codec.get());
    m_drained = false;
    m_damaged = false;
    return true;
}

bool MovieInput::decodeTo(std::int64_t seekTime, std::int64_t time, AVFrame* picture)
{
    return seekBefore(seekTime) && decodeOnTo(time, picture);
}

bool MovieInput::decodeAtRateTo(const Rate& rate, int frame, AVFrame* picture)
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

bool isDamaged(const AVFrame& picture)
{
    return picture.decode_error_flags != 0 || (picture.flags & AV_FRAME_FLAG_CORRUPT) != 0;
}

void MovieInput::noteDamage(AVFrame& picture)
{
    // A key picture's damage is concealed from the pictures before it,
    // which a seek skips: the pictures that refer to it are not the same
    // whichever way they are reached.
    if (isDamaged(picture)) {
        m_damaged = m_damaged || picture.key_frame;
    } else if (picture.key_frame) {
        m_damaged = false;
    } else if (m_damaged) {
        picture.decode_error_flags |= FF_DECODE_ERROR_MISSING_REFERENCE;
    }
}

void MovieInput::judge(int code)
{
    if (code >= 0 || code == AVERROR_EOF || code == AVERROR(EAGAIN) || !m_watch)
        return;
    const std::size_t picture =
        std::size_t(std::max(m_codec->width, 1)) * std::size_t(std::max(m_codec->height, 1));
    if (isMemory(code) || roomIsShort(std::max(picture * 16, std::size_t(64) << 20)))
        m_watch->starved.store(true, std::memory_order_relaxed);
}

bool MovieInput::refuse(const std::string& why)
{
    m_refusal = why;
    callLog().reason = why;
    return false;
}

std::string MovieInput::reasonFor(int error)
{
    noteFailure(error);
    return callLog().reason.empty() ? errorText(error) : callLog().reason;
}

std::string MovieInput::errorText(int error)
{
    char text[AV_ERROR_MAX_STRING_SIZE] = {};
    av_strerror(error, text, sizeof text);
    return text;
}

std::string MovieInput::containerName() const
{
    const AVInputFormat* container = m_format ? m_format->iformat : nullptr;
    if (!container)
        return "movie";
    return container->long_name ? container->long_name : container->name;
}

int MovieInput::openDecoder(const AVCodec* decoder, int threads)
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
    // As ffmpeg opens it: MPEG-4 Part 2 times the B-pictures of a packed
    // stream by the rate, where a second begins.
    m_codec->framerate = m_stream->avg_frame_rate;
    return avcodec_open2(m_codec.get(), decoder, nullptr);
}

std::uint64_t moviePicturesDecoded()
{
    return picturesDecoded.load(std::memory_order_relaxed);
}

} // namespace ImageKit
