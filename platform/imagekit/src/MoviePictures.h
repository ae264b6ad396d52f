#pragma once

// The pictures a movie's decoder gave since it last sought, kept so that
// frames of a group of pictures read at random, or backwards, decode once
// each; every decoder's pictures share one budget.

#include "MovieOwned.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace ImageKit {

// The pictures of the group a movie's decoder is in, by presentation time:
// frames of the group read at random decode once each, not each from the
// group's key frame again. The pictures of every decoder share a budget;
// when it is spent, a decoder's pictures farthest from the frame it reads
// make room for nearer ones, so that a group read backwards finds the
// frames it reads next.
//
// Pictures past the group, from the next key frame on, are not kept: no
// read looks for them there, and they are found again from that key frame.
// Pictures let go give their memory to the next ones decoded (MovieBuffers):
// a movie of short groups, or of key frames alone, read in order decodes
// into memory already mapped rather than into fresh pages.
class KeptPictures
{
public:
    KeptPictures() = default;
    KeptPictures(const KeptPictures&) = delete;
    KeptPictures& operator=(const KeptPictures&) = delete;
    ~KeptPictures() { clear(); }

    // The picture shown at `time` into `picture`, when kept.
    bool find(std::int64_t time, AVFrame* picture) const;

    // Pictures decoded from now on are on the way to the one shown at `time`.
    void aimAt(std::int64_t time) { m_aim = time; }

    // A reference to the decoder's picture, while the budget lasts or
    // pictures of its own farther from the aim give up their room; none
    // to a picture past the group.
    void keep(const AVFrame& picture);

    // In a forked child, whose decoders and their pictures are abandoned:
    // the budget is whole again.
    static void abandonAll() { held.store(0); }

    // Another group's pictures come.
    void clear();

private:
    // 256 MiB, or the MiB that PLINX_MOVIE_PICTURES_MIB says (for tests).
    static std::size_t budget();
    static std::atomic<std::size_t> held; // by every decoder's pictures

    std::uint64_t distance(std::int64_t time) const;

    // Drops the kept picture farthest from the aim, when it is farther
    // than `near`.
    bool dropFartherThan(std::uint64_t near);

    bool find(std::int64_t time) const;
    static std::size_t bytesOf(const AVFrame& picture);

    // Whether `picture` is past the group: a key frame's picture other than
    // the group's first, and all that follow it. A pass from the group's
    // key frame again is in the group again.
    bool leavesGroup(const AVFrame& picture);

    std::vector<Owned<AVFrame>> m_pictures;
    std::size_t m_bytes = 0;
    std::int64_t m_aim = 0;
    std::int64_t m_groupKey = AV_NOPTS_VALUE; // its key frame's time, once decoded
    bool m_pastGroup = false;
};

} // namespace ImageKit
