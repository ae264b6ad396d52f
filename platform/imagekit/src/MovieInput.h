#pragma once

// A movie's video stream as FFmpeg's libraries demux and decode it: opened
// with FFmpeg's reason when it cannot be, decoded picture after picture,
// and sought to the key frame before a frame the timeline places, or by the
// place in the file of an untimed stream's key frame. Memory that runs out
// on any of the decoder's threads is noted, whatever FFmpeg calls it.

#include "MovieLog.h"
#include "MovieOwned.h"
#include "MoviePictures.h"
#include "MovieTimeline.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace ImageKit {

// Quarter turns clockwise that players give the picture, read from the
// stream's display matrix as ffmpeg reads it; -1 for another angle.
int quarterTurns(const AVStream& stream);

// Whether FFmpeg's decoder met damage in the picture (and concealed it), or
// in a key picture before it that it may refer to: from a damaged key
// picture on, the pictures shown before the next one that decodes whole.
bool isDamaged(const AVFrame& picture);

// The video stream of a movie, decoded on the calling thread (and threads
// of the decoder's own, when asked for).
class MovieInput
{
public:
    // With threads of the decoder's own when `ownThreads` says so and it
    // can start them.
    bool open(const std::string& path, bool ownThreads = false);

    // Why open() failed, when it tells.
    const std::string& refusal() const { return m_refusal; }

    // The threads the decoder was opened with.
    int threads() const { return m_threads; }

    // Whether a picture found no memory on one of the decoder's threads,
    // since this input was first opened.
    bool starved() const { return m_watch && m_watch->starved.load(std::memory_order_relaxed); }

    // Whether the decoder logged an error (damage it concealed) on any of
    // its threads, since this input was first opened.
    bool erred() const { return m_watch && m_watch->erred.load(std::memory_order_relaxed); }

    const AVStream& stream() const { return *m_stream; }

    // Each picture decoded from now on is kept there too.
    void keepPicturesIn(KeptPictures* kept) { m_kept = kept; }

    // The times of the packets sent from now on are noted there (none
    // when null).
    void noteTimesIn(SentTimes* sent) { m_sent = sent; }

    // The next frame shown; false at the end or on an error.
    bool next(AVFrame* frame);

    // Whether the container's index lists every frame.
    bool indexed() const { return indexesEveryFrame(*m_stream); }

    // The frames shown: the container's index without the frames an edit
    // list cuts, when it indexes every frame; else the stream's packets.
    int shownFrames();

    // The frames shown, and where decoding each starts: read by a pass
    // over the stream's packets from where the container stands (see
    // MovieTimeline).
    Timeline timeline() { return readTimeline(*m_format, *m_stream, m_index, *m_packet); }

    // Times counted for the packets read from now on (none when null).
    void stampTimesFrom(const Timeline* timeline) { m_stamps = timeline && timeline->stamped ? timeline : nullptr; }

    // Reaches frame `frame` of `timeline` by seeking to the last key frame
    // decoded before it that is not shown after it, and decoding forward:
    // false when that does not land on it.
    bool seek(const Timeline& timeline, int frame, AVFrame* picture);

    // Reaches frame `frame` of an untimed stream by the time its rate gives
    // it, as seek() does. Packets go untimed in MPEG program streams, which
    // carry video of one rate.
    bool seekAtRate(const Timeline& timeline, int frame, AVFrame* picture);

    // The last key frame of an untimed stream shown at or before frame
    // `frame`, which decoding it starts from; NoKey when none is known.
    static constexpr std::size_t NoKey = std::size_t(-1);
    std::size_t keyAtRate(const Timeline& timeline, int frame) const;

    // Decodes on to frame `frame` of an untimed stream; false when it is
    // passed.
    bool decodeAtRateTo(int frame, AVFrame* picture);

    // Decodes on to the frame shown at `time`; false when it is passed.
    bool decodeOnTo(std::int64_t time, AVFrame* picture);

    // Back to the stream's first packet, the decoder emptied, where the
    // container's index lists every frame (its first entry is the first
    // packet); false elsewhere, where seeking to the start may land past it.
    bool rewind();

private:
    Rate rate() const { return rateOf(*m_stream); }

    // Seeks to the packet that starts at byte `position`, the decoder emptied.
    bool seekToPosition(std::int64_t position);

    // Seeks to the key frame at or before `time`, the decoder emptied.
    bool seekBefore(std::int64_t time);

    // Seeks to the key frame at or before `seekTime`, and decodes forward to
    // the frame shown at `time`. Frames that a key frame's group shows
    // before it come first.
    bool decodeTo(std::int64_t seekTime, std::int64_t time, AVFrame* picture);

    bool decodeAtRateTo(const Rate& rate, int frame, AVFrame* picture);

    // A decoder's failure while the process has no room left for a few of
    // its pictures is memory that ran out, whatever FFmpeg calls it: some
    // decoders call a picture whose tables they could not allocate damaged,
    // and conceal the pictures that refer to it.
    void judge(int code);

    // A damaged key picture's followers, up to the next key picture that
    // decodes whole, are marked as referring to a damaged picture.
    void noteDamage(AVFrame& picture);

    // Refused, saying why (also as the reason a read that opens it fails).
    bool refuse(const std::string& why);

    // FFmpeg's reason for a failure: what it logged, else the error's text.
    static std::string reasonFor(int error);

    static std::string errorText(int error);

    std::string containerName() const;

    // FFmpeg's word on opening the decoder with `threads` threads.
    int openDecoder(const AVCodec* decoder, int threads);

    Owned<AVFormatContext> m_format;
    std::unique_ptr<DecoderWatch> m_watch; // outlives the decoder's threads
    int m_threads = 0;
    Owned<AVCodecContext> m_codec;
    Owned<AVPacket> m_packet;
    AVStream* m_stream = nullptr;
    int m_index = -1;
    bool m_drained = false;
    bool m_damaged = false; // a key picture was, since the last that decoded whole
    KeptPictures* m_kept = nullptr;
    const Timeline* m_stamps = nullptr;
    SentTimes* m_sent = nullptr;
    std::int64_t m_keyTime = AV_NOPTS_VALUE; // of the key frame just sought
    std::string m_refusal;
};

} // namespace ImageKit
