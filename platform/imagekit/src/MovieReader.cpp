#include "MovieReader.h"

#include "MovieLog.h"

namespace ImageKit {

namespace {

// Frames an untimed stream decodes on through rather than seek: its key
// frames are not known, and its groups of pictures short.
constexpr int UntimedReach = 32;

} // namespace

bool MovieReader::open(const Bsc::FileState& file, bool oneThread)
{
    m_file = file;
    m_oneThread = oneThread;
    m_shown = AtStart;
    m_way = Way::Unknown;
    return reopen();
}

bool MovieReader::goesOnTo(int frame) const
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

bool MovieReader::read(int frame, AVFrame* picture)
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

void MovieReader::goOnTimed()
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

bool MovieReader::decodeOnTo(int frame, AVFrame* picture)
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

bool MovieReader::seekTo(int frame, AVFrame* picture)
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

bool MovieReader::restart()
{
    if (!m_input.rewind())
        return reopen();
    m_shown = AtStart;
    m_pictures.clear();
    m_picturesFrom = NoGroup;
    m_input.stampTimesFrom(m_timeline.get());
    return true;
}

bool MovieReader::reopen()
{
    m_shown = AtStart;
    m_pictures.clear();
    m_picturesFrom = NoGroup;
    m_sent = SentTimes();
    if (!m_input.open(m_file.path, !m_oneThread))
        return false;
    m_input.stampTimesFrom(m_timeline.get());
    if (m_way == Way::Unknown) {
        m_input.noteTimesIn(&m_sent);
        m_input.keepPicturesIn(&m_pictures);
    }
    return true;
}

} // namespace ImageKit
