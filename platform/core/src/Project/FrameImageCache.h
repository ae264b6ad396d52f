#pragma once

#include "../Clips/ClipFrames.h"

#include <Rirediro/Clips/ClipID.h>

#include <Bsc/FileState.h>
#include <Bsc/GanImage.h>

#include <QMutex>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <tuple>
#include <vector>

namespace Rirediro {

// The images of the frames a project's clips have read, one per frame of a
// clip view, kept by the project's frame manager and let go with it.
//
// Images are shared: the cache holds one count of each, and whoever it hands
// an image to holds further counts, so an image lives on while a script
// holds it, whatever the cache does. Once the unchanged images held pass the
// budget, the least recently used frames are forgotten; frames whose image
// was changed in memory are kept.
//
// Scripts may ask for frames on any thread: every operation takes the
// cache's mutex, but no read from the footage runs under it, since a reader
// written in Python may ask for other frames meanwhile. Two threads that
// miss the same frame both read it; the first image kept serves both.
class FrameImageCache
{
public:
    using ImagePtr = Bsc::detail::GanImage_Ptr<Gan_Image>;

    // How pixels are converted on reading.
    enum Conversion { AsStored, ToFloat, To8Bit };

    struct Frame
    {
        TQ::ClipID clip;
        int32_t clipView;
        uint32_t frame;
        bool operator<(const Frame& o) const
        {
            return std::tie(clip, clipView, frame) < std::tie(o.clip, o.clipView, o.frame);
        }
    };

    // What a frame's image was read from, and how: a cached image serves
    // only a request with the same origin, its file as it was then (a file
    // renamed over it or rewritten in place is another).
    struct Origin
    {
        ClipFrameSource source;
        Conversion conversion = AsStored;
        Bsc::FileState file;
        bool operator==(const Origin& o) const
        {
            return source == o.source && conversion == o.conversion && file == o.file;
        }
    };

    static constexpr std::size_t DefaultBudget = std::size_t(1) << 30;

    // The frame's image when it was read from `origin`; otherwise `read`
    // gives a new one, which replaces the frame's entry (a null image is
    // returned and not kept). A read that asks for the very frame it reads
    // (on its own thread) throws VUVI_OperationFailed, naming the frame as
    // `name` does: it could never end.
    ImagePtr image(const Frame& frame, const Origin& origin, const std::function<ImagePtr(const Origin&)>& read,
                   const std::function<QString()>& name);
    // The frame's image, if any, is kept from now on.
    void markChanged(const Frame& frame);
    // The frame's image, if any, is let go (its footage was rewritten).
    void forget(const Frame& frame);
    void setBudget(std::size_t bytes);

private:
    struct Entry;
    using Entries = std::map<Frame, Entry>;
    // The unchanged entries, least recently used first.
    using UseOrder = std::list<Entries::iterator>;
    struct Entry
    {
        Origin origin;
        ImagePtr image;
        bool changed = false;
        std::size_t bytes = 0; // counted in m_held while unchanged
        // Its place in m_unchanged; unchanged entries only.
        UseOrder::iterator use;
        // Read as the frame after the one read before it, of the same movie,
        // and not read again since.
        bool readOnceInOrder = false;
    };

    // The frames of a movie read in order that stay kept behind the one
    // read last, unless read again: a read in order does not come back
    // for the others.
    static constexpr uint32_t InOrderWindow = 4;
    struct LastRead
    {
        Frame frame{};
        ClipFrameSource source;
    };

    // Puts an unchanged entry last in the order of use.
    void touch(Entries::iterator entry);
    // Takes an entry out of the order of use and the bytes held (a changed
    // entry is in neither).
    void release(Entries::iterator entry);
    void erase(Entries::iterator entry, std::vector<ImagePtr>& dropped);
    // Forgets least recently used unchanged frames, never `keep`, until the
    // unchanged images fit the budget; their images go into `dropped`.
    void trim(const Frame& keep, std::vector<ImagePtr>& dropped);
    // Notes the entry just read; when it continues a movie read in order,
    // the frame InOrderWindow behind it, read once in that order, is let
    // go: its memory serves the frames that follow rather than the budget
    // making every frame fresh pages.
    void passOver(Entries::iterator newest, std::vector<ImagePtr>& dropped);

    QMutex m_lock;
    Entries m_entries;
    // Kept with the entries, so that a trim costs what it lets go.
    UseOrder m_unchanged;
    std::size_t m_held = 0; // bytes of the unchanged images
    std::size_t m_budget = DefaultBudget;
    LastRead m_lastRead; // the frame read last, and from where
};

} // namespace Rirediro
