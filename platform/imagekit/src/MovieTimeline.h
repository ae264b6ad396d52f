#pragma once

// The timeline of a movie: the frames it shows, in the order of their
// presentation times, and where decoding each of them starts. It is read
// by a pass over the stream's packets (or from the container's index),
// only when a read goes elsewhere than the next frame: read in order, a
// picture's place follows from the times of the packets sent before it.
// The timelines of the movies a thread read last stay with the thread.

#include <Bsc/FileState.h>

extern "C" {
#include <libavformat/avformat.h>
}

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace ImageKit {

// The frames a movie shows: its video packets in the order they are
// decoded, and the order their presentation times show them in. Untimed
// when a packet has no time to order it by.
struct Timeline
{
    bool timed = false;
    // Times counted here, for a container that gives none (AVI) or times
    // that contradict the order the pictures are shown in: the frames in
    // the order the decoder gives them, as ffmpeg counts them. Packets read
    // are stamped with them (by their decode time) before decoding, and
    // sought by their decode times.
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
        // Of a stamped packet, the presentation time its container gives.
        std::int64_t stated = AV_NOPTS_VALUE;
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
    // The time counted for `packet`, found by its decode time, or by its
    // place in the file where decode times are missing or repeat.
    std::int64_t stampOf(const AVPacket& packet) const
    {
        const std::int64_t mark = stampsByPosition ? packet.pos : packet.dts;
        const auto found = std::lower_bound(byDts.begin(), byDts.end(), std::make_pair(mark, std::int64_t(0)),
                                            [](const std::pair<std::int64_t, std::int64_t>& a,
                                               const std::pair<std::int64_t, std::int64_t>& b) {
                                                return a.first < b.first;
                                            });
        return found != byDts.end() && found->first == mark ? found->second : AV_NOPTS_VALUE;
    }
    // Stamped: the decode time (or place) of each packet, and its time counted.
    std::vector<std::pair<std::int64_t, std::int64_t>> byDts;
    bool stampsByPosition = false;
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

// The frame rate the stream states: its average, else its base rate (either
// may be unset, 0/0).
AVRational frameRateOf(const AVStream& stream);

// The times of an untimed stream's frames: `first` and a frame every
// `step` (none when the stream states no rate).
struct Rate
{
    std::int64_t first = 0;
    double step = 0.0;
};
Rate rateOf(const AVStream& stream);

// Whether the container's index lists every frame.
bool indexesEveryFrame(const AVStream& stream);

// The timeline of the video stream `index` of `format`, read by a pass over
// its packets (through `packet`) from where the container stands.
Timeline readTimeline(AVFormatContext& format, AVStream& stream, int index, AVPacket& packet);

// The timelines of the movies this thread read last: finding one reads the
// whole stream. A thread's own, so that nothing is locked (a forked child
// keeps the forking thread's).
// Null when `read` finds none.
std::shared_ptr<const Timeline> timelineOf(const Bsc::FileState& file,
                                           const std::function<std::shared_ptr<const Timeline>()>& read);

} // namespace ImageKit
