#include "MovieTimeline.h"

#include "MovieLog.h"
#include "MovieOrder.h"
#include "MovieOwned.h"

#include <cmath>

namespace ImageKit {

namespace {

// A pass over a movie's video packets, from where its container stands,
// that finds its timeline.
class TimelineReading
{
public:
    TimelineReading(AVFormatContext& format, AVStream& stream, int index, AVPacket& packet)
        : m_format(&format), m_stream(&stream), m_index(index), m_packet(&packet)
    {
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
        if (codec && (codec->props & AV_CODEC_PROP_INTRA_ONLY) && indexesEveryFrame(*m_stream)) {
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
            // Every packet, the order its pictures are shown in checked
            // against the container's times.
            ShownOrder order(*m_stream->codecpar);
            std::vector<Seen> seen;
            int read = 0;
            while ((read = av_read_frame(m_format, m_packet)) >= 0) {
                if (m_packet->stream_index == m_index) {
                    order.add(*m_packet);
                    seen.push_back({m_packet->pts, m_packet->dts, m_packet->pos,
                                    (m_packet->flags & AV_PKT_FLAG_KEY) != 0,
                                    (m_packet->flags & AV_PKT_FLAG_DISCARD) != 0});
                }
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
                av_packet_unref(m_packet);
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
            Timeline shown;
            if (found.timed && inShownOrder(seen, order.places(), found, shown))
                return shown;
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

private:
    // A packet of the stream as the container gives it.
    struct Seen
    {
        std::int64_t pts;
        std::int64_t dts;
        std::int64_t position;
        bool key;
        bool discarded; // by an edit list: its picture is not shown
    };

    // Where the container's times contradict the order the pictures are
    // shown in (`places`, for each packet seen), or give none, the frames
    // of `shown` are the pictures in that order, each packet stamped by its
    // decode time with its picture's place. False where the times agree,
    // or the order or the decode times do not tell.
    static bool inShownOrder(const std::vector<Seen>& seen, const std::vector<std::int64_t>& places,
                             const Timeline& read, Timeline& shown)
    {
        if (places.empty() || places.size() != seen.size())
            return false;
        // A packet whose picture is not shown is no frame, whatever its time.
        std::vector<std::size_t> order;
        bool showsEach = true;
        for (std::size_t p = 0; p < seen.size(); ++p) {
            showsEach = showsEach && places[p] != ShownOrder::NotShown;
            if (!seen[p].discarded && places[p] != ShownOrder::NotShown)
                order.push_back(p);
        }
        std::sort(order.begin(), order.end(), [&places](std::size_t a, std::size_t b) { return places[a] < places[b]; });
        bool rising = showsEach;
        for (std::size_t s = 0; s < order.size() && rising; ++s) {
            const std::int64_t pts = seen[order[s]].pts;
            rising = pts != AV_NOPTS_VALUE && (s == 0 || pts > seen[order[s - 1]].pts);
        }
        if (rising)
            return false;
        Timeline stamped;
        for (std::size_t p = 0; p < seen.size(); ++p) {
            if (seen[p].dts == AV_NOPTS_VALUE && seen[p].pts == AV_NOPTS_VALUE)
                return false;
            // Decoding never starts from a picture not shown.
            const bool key = seen[p].key && places[p] != ShownOrder::NotShown;
            stamped.decoded.push_back({places[p], seen[p].dts, key, seen[p].pts});
        }
        // Packets are known again by their decode times; where those are
        // missing or repeat (Matroska states presentation times only), by
        // their places in the file.
        for (bool byPosition : {false, true}) {
            stamped.stampsByPosition = byPosition;
            stamped.byDts.clear();
            for (std::size_t p = 0; p < seen.size(); ++p)
                stamped.byDts.emplace_back(byPosition ? seen[p].position : seen[p].dts, places[p]);
            std::sort(stamped.byDts.begin(), stamped.byDts.end());
            const auto twice = std::adjacent_find(
                stamped.byDts.begin(), stamped.byDts.end(),
                [](const std::pair<std::int64_t, std::int64_t>& a, const std::pair<std::int64_t, std::int64_t>& b) {
                    return a.first == b.first;
                });
            const std::int64_t unknown = byPosition ? -1 : AV_NOPTS_VALUE;
            const bool told = std::none_of(
                stamped.byDts.begin(), stamped.byDts.end(),
                [unknown](const std::pair<std::int64_t, std::int64_t>& mark) { return mark.first == unknown; });
            if (twice == stamped.byDts.end() && told)
                break;
            if (byPosition)
                return false;
        }
        stamped.timed = true;
        stamped.stamped = true;
        stamped.shown = std::move(order);
        // The pictures decoded last before a cut may wait for pictures in
        // the part missing.
        stamped.cut = read.cut;
        stamped.cutReason = read.cutReason;
        const auto showingNothing = std::count(places.begin(), places.end(), ShownOrder::NotShown);
        stamped.cutAt = std::int64_t(seen.size()) - std::int64_t(showingNothing) - 2;
        shown = std::move(stamped);
        return true;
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
        const Rate rate = rateOf(*m_stream);
        if (rate.step <= 0.0 || placed.empty())
            return {};
        std::vector<ShownOrder::Kind> kinds;
        kinds.reserve(placed.size());
        for (const Placed& packet : placed) {
            if (packet.type == AV_PICTURE_TYPE_NONE)
                return {};
            kinds.push_back(packet.type == AV_PICTURE_TYPE_B ? ShownOrder::Kind::Bipredicted : ShownOrder::Kind::Anchor);
        }
        const std::vector<std::int64_t> shownAt = ShownOrder::placesByAnchors(kinds);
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
        std::vector<ShownOrder::Kind> kinds(found.decoded.size(), ShownOrder::Kind::Anchor);
        for (std::size_t p = 0; reorders && p < kinds.size(); ++p) {
            if (types[p] == AV_PICTURE_TYPE_NONE)
                return false;
            if (types[p] == AV_PICTURE_TYPE_B)
                kinds[p] = ShownOrder::Kind::Bipredicted;
        }
        // A stream that reorders nothing shows each picture as it is decoded:
        // all anchors, each shown when the next is decoded, in order.
        const std::vector<std::int64_t> places = ShownOrder::placesByAnchors(kinds);
        for (std::size_t p = 0; p < found.decoded.size(); ++p)
            found.decoded[p].pts = times[std::size_t(places[p])];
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

    AVFormatContext* const m_format;
    AVStream* const m_stream;
    const int m_index;
    AVPacket* const m_packet;
};

} // namespace

AVRational frameRateOf(const AVStream& stream)
{
    const AVRational average = stream.avg_frame_rate;
    return average.num > 0 && average.den > 0 ? average : stream.r_frame_rate;
}

Rate rateOf(const AVStream& stream)
{
    const AVRational rate = frameRateOf(stream);
    if (rate.num <= 0 || rate.den <= 0 || stream.time_base.num <= 0)
        return Rate();
    return Rate{stream.start_time != AV_NOPTS_VALUE ? stream.start_time : 0,
                av_q2d(av_inv_q(rate)) / av_q2d(stream.time_base)};
}

bool indexesEveryFrame(const AVStream& stream)
{
    return stream.nb_frames > 0 && avformat_index_get_entries_count(&stream) >= stream.nb_frames;
}

Timeline readTimeline(AVFormatContext& format, AVStream& stream, int index, AVPacket& packet)
{
    return TimelineReading(format, stream, index, packet).timeline();
}

std::shared_ptr<const Timeline> timelineOf(const Bsc::FileState& file,
                                           const std::function<std::shared_ptr<const Timeline>()>& read)
{
    struct Known
    {
        Bsc::FileState file;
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

} // namespace ImageKit
