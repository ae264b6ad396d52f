/*
 * Keeps references to one decoder's pictures of a group, with a byte total that all decoders share
 * through the atomic held; keep charges it before taking a reference, evicting this decoder's
 * pictures farthest from the aim, and clear and dropFartherThan give bytes back.
 */
#include "MoviePictures.h"

#include <algorithm>
#include <cstdlib>

namespace ImageKit {

std::atomic<std::size_t> KeptPictures::held{0};

bool KeptPictures::find(std::int64_t time, AVFrame* picture) const
{
    for (const Owned<AVFrame>& kept : m_pictures) {
        if (kept->pts == time) {
            av_frame_unref(picture);
            return av_frame_ref(picture, kept.get()) >= 0;
        }
    }
    return false;
}

void KeptPictures::keep(const AVFrame& picture)
{
    if (leavesGroup(picture) || picture.pts == AV_NOPTS_VALUE || find(picture.pts))
        return;
    const std::size_t bytes = bytesOf(picture);
    // The charge comes before the check so that racing decoders cannot both pass it; an overflow
    // is undone, then a farther picture is dropped and the charge tried again, or, with none
    // farther, the picture is not kept.
    while (held.fetch_add(bytes) + bytes > budget()) {
        held.fetch_sub(bytes);
        if (!dropFartherThan(distance(picture.pts)))
            return;
    }
    Owned<AVFrame> kept(av_frame_alloc());
    // A failed allocation or reference gives back the bytes charged.
    if (!kept || av_frame_ref(kept.get(), &picture) < 0) {
        held.fetch_sub(bytes);
        return;
    }
    m_pictures.push_back(std::move(kept));
    m_bytes += bytes;
}

void KeptPictures::clear()
{
    m_pictures.clear();
    held.fetch_sub(m_bytes);
    m_bytes = 0;
    m_groupKey = AV_NOPTS_VALUE;
    m_pastGroup = false;
}

bool KeptPictures::leavesGroup(const AVFrame& picture)
{
    // The first timed key frame fixes the group; another key frame marks every later picture past
    // it, and the group's own key frame again brings it back.
    if (picture.key_frame && picture.pts != AV_NOPTS_VALUE) {
        if (m_groupKey == AV_NOPTS_VALUE)
            m_groupKey = picture.pts;
        m_pastGroup = picture.pts != m_groupKey;
    }
    return m_pastGroup;
}

std::size_t KeptPictures::budget()
{
    static const std::size_t bytes = [] {
        const char* mib = std::getenv("PLINX_MOVIE_PICTURES_MIB");
        char* end = nullptr;
        const unsigned long long asked = mib ? std::strtoull(mib, &end, 10) : 0;
        // Only a value strtoull reads whole and below 2^30 counts: "64" gives 64 << 20 bytes;
        // unset or "64x" gives 256 MiB.
        return std::size_t(mib && *mib && !*end && asked < (1ull << 30) ? asked : 256) << 20;
    }();
    return bytes;
}

std::uint64_t KeptPictures::distance(std::int64_t time) const
{
    // Unsigned, so far-apart times do not overflow: aim 100, time 40 gives 60.
    return time >= m_aim ? std::uint64_t(time) - std::uint64_t(m_aim) : std::uint64_t(m_aim) - std::uint64_t(time);
}

bool KeptPictures::dropFartherThan(std::uint64_t near)
{
    const auto farthest = std::max_element(m_pictures.begin(), m_pictures.end(),
                                           [this](const Owned<AVFrame>& a, const Owned<AVFrame>& b) {
                                               return distance(a->pts) < distance(b->pts);
                                           });
    // A tie keeps the picture already held.
    if (farthest == m_pictures.end() || distance((*farthest)->pts) <= near)
        return false;
    const std::size_t bytes = bytesOf(**farthest);
    m_pictures.erase(farthest);
    m_bytes -= bytes;
    held.fetch_sub(bytes);
    return true;
}

bool KeptPictures::find(std::int64_t time) const
{
    return std::any_of(m_pictures.begin(), m_pictures.end(),
                       [time](const Owned<AVFrame>& kept) { return kept->pts == time; });
}

std::size_t KeptPictures::bytesOf(const AVFrame& picture)
{
    std::size_t bytes = 0;
    for (const AVBufferRef* buffer : picture.buf)
        bytes += buffer ? buffer->size : 0;
    return bytes;
}

} // namespace ImageKit
