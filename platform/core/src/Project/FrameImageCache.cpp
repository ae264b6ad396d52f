/*
 * Caches one decoded image per clip frame and view, serving a cached image only when the request's
 * origin matches. `image` looks up the frame under the mutex, then reads the footage with the
 * mutex released. A per-thread `ReadScope` stack refuses a nested read of the very frame this
 * thread is already reading. Each new image is stored under the mutex, and its bytes are added to
 * `m_held`. Unchanged entries sit in `m_unchanged`, least recently used first, and `trim` frees
 * from there. Changed entries are left out of that list and are never trimmed. Replaced images are
 * collected in `dropped` and released after the lock goes.
 */
#include "FrameImageCache.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <QCoreApplication>
#include <QMutexLocker>

#include <memory>

namespace Rirediro {

std::shared_ptr<FrameImageCache> makeFrameImageCache()
{
    return std::make_shared<FrameImageCache>();
}

namespace {

// The frames this thread is reading, innermost last.
struct FrameRead
{
    const FrameImageCache* cache;
    FrameImageCache::Frame frame;
};
// Each thread has its own stack. Scopes nest strictly, so the destructor's `pop_back` always
// removes that scope's own push.
thread_local std::vector<FrameRead> t_reading;

// Marks a frame read by this thread for the length of a scope; refuses a
// frame that this thread is reading already.
class ReadScope
{
public:
    ReadScope(const FrameImageCache* cache, const FrameImageCache::Frame& frame, const std::function<QString()>& name)
    {
        for (const FrameRead& read : t_reading) {
            // `Frame` has only `operator<`, so equality is tested both ways. The same frame in
            // another cache is not refused.
            if (read.cache == cache && !(read.frame < frame) && !(frame < read.frame)) {
                const QString message =
                    QCoreApplication::translate("FrameImageCache", "Cannot read %1 while it is read").arg(name());
                // Throwing from the constructor means nothing was pushed and the destructor does
                // not run, so the stack stays balanced.
                Rirediro::throwException<VUVI_OperationFailed>(__FILE__, __LINE__, message, message);
            }
        }
        t_reading.push_back({cache, frame});
    }
    ~ReadScope() { t_reading.pop_back(); }
    ReadScope(const ReadScope&) = delete;
    ReadScope& operator=(const ReadScope&) = delete;
};

} // namespace

FrameImageCache::ImagePtr FrameImageCache::image(const Frame& frame, const Origin& origin,
                                                 const std::function<ImagePtr(const Origin&)>& read,
                                                 const std::function<QString()>& name)
{
    {
        QMutexLocker locker(&m_lock);
        const auto found = m_entries.find(frame);
        // A cached image with a different origin is not returned; the frame is read again and the
        // entry replaced.
        if (found != m_entries.end() && found->second.origin == origin) {
            touch(found);
            return found->second.image;
        }
    }
    ImagePtr image;
    {
        const ReadScope reading(this, frame, name);
        image = read(origin);
    }
    // A null image is returned without creating or changing any entry.
    if (!image)
        return image;

    // Images let go here may be the last count of an image a script linked
    // to an array; their release must not run under the mutex. Declared
    // first, they go after the locker has unlocked.
    std::vector<ImagePtr> dropped;
    QMutexLocker locker(&m_lock);
    const auto [entry, made] = m_entries.try_emplace(frame);
    // Another thread stored this frame with the same origin while the lock was free. Its image
    // wins, and ours is released after the lock.
    if (!made && entry->second.origin == origin) {
        // Another thread read the frame meanwhile: one image per frame.
        dropped.push_back(std::move(image));
        touch(entry);
        return entry->second.image;
    }
    // An existing entry with another origin gives up its bytes and its list place first. A changed
    // entry had neither, and becomes unchanged again below.
    if (!made)
        release(entry);
    dropped.push_back(std::move(entry->second.image));
    entry->second.origin = origin;
    entry->second.image = image;
    entry->second.changed = false;
    entry->second.bytes = image->pix_data_size;
    // Appended at the end, so the entry counts as the most recently used.
    entry->second.use = m_unchanged.insert(m_unchanged.end(), entry);
    m_held += entry->second.bytes;
    passOver(entry, dropped);
    // The new frame is never trimmed. With a budget of 100 and a 150-byte image, `m_held` stays at
    // 150 and the image is kept.
    trim(frame, dropped);
    return image;
}

void FrameImageCache::markChanged(const Frame& frame)
{
    QMutexLocker locker(&m_lock);
    const auto found = m_entries.find(frame);
    // Only the first mark acts: `release` takes the entry out of `m_unchanged` and `m_held`, so
    // `trim` never sees it again.
    if (found != m_entries.end() && !found->second.changed) {
        release(found);
        found->second.changed = true;
    }
}

void FrameImageCache::forget(const Frame& frame)
{
    std::vector<ImagePtr> dropped; // let go outside the lock
    QMutexLocker locker(&m_lock);
    const auto found = m_entries.find(frame);
    if (found != m_entries.end())
        erase(found, dropped);
}

void FrameImageCache::setBudget(std::size_t bytes)
{
    QMutexLocker locker(&m_lock);
    m_budget = bytes;
}

void FrameImageCache::touch(Entries::iterator entry)
{
    entry->second.readOnceInOrder = false;
    // A changed entry has no valid `use` iterator, so it is not spliced.
    if (!entry->second.changed)
        m_unchanged.splice(m_unchanged.end(), m_unchanged, entry->second.use);
}

void FrameImageCache::release(Entries::iterator entry)
{
    if (entry->second.changed)
        return;
    m_unchanged.erase(entry->second.use);
    m_held -= entry->second.bytes;
}

void FrameImageCache::erase(Entries::iterator entry, std::vector<ImagePtr>& dropped)
{
    release(entry);
    dropped.push_back(std::move(entry->second.image));
    m_entries.erase(entry);
}

void FrameImageCache::passOver(Entries::iterator newest, std::vector<ImagePtr>& dropped)
{
    const Frame& frame = newest->first;
    const ClipFrameSource& source = newest->second.origin.source;
    const Frame& last = m_lastRead.frame;
    // A still has one picture in its file: only a movie's frames follow
    // one another in one file.
    const bool inOrder = last.clip == frame.clip && last.clipView == frame.clipView && last.frame + 1 == frame.frame
                         && m_lastRead.source.file == source.file
                         && m_lastRead.source.frameInFile + 1 == source.frameInFile
                         && m_lastRead.source.field == source.field && m_lastRead.source.view == source.view;
    newest->second.readOnceInOrder = inOrder;
    m_lastRead = {frame, source};
    // This check also keeps the unsigned subtraction below from wrapping; for example, frame 2
    // minus 4.
    if (!inOrder || frame.frame < InOrderWindow)
        return;
    // Reading frame 10 in order looks at frame 6 of the same clip view.
    const auto behind = m_entries.find({frame.clip, frame.clipView, frame.frame - InOrderWindow});
    if (behind != m_entries.end() && behind->second.readOnceInOrder && !behind->second.changed
        && behind->second.origin.source.file == source.file)
        erase(behind, dropped);
}

void FrameImageCache::trim(const Frame& keep, std::vector<ImagePtr>& dropped)
{
    auto oldest = m_unchanged.begin();
    while (m_held > m_budget && oldest != m_unchanged.end()) {
        // The iterator is advanced before `erase`, which destroys the list node it pointed at. The
        // loop ends at the list's end when only `keep` is left over budget.
        const Entries::iterator entry = *oldest++;
        const bool kept = !(entry->first < keep) && !(keep < entry->first);
        if (!kept)
            erase(entry, dropped);
    }
}

} // namespace Rirediro
