#pragma once

// A movie's decoder kept between reads, and the way it reaches the frame
// asked for: on from where it stands when that frame comes next, else by
// seeking (by the timeline's times, by an untimed stream's rate) or, in a
// stream that does not seek, by counting the frames decoded from the start.

#include "MovieColour.h"
#include "MovieInput.h"
#include "MoviePictures.h"
#include "MovieTimeline.h"

#include <Bsc/FileState.h>

#include <cstddef>
#include <memory>

namespace ImageKit {

// A movie's decoder kept between reads. Where it stands (the frame it gave
// last) decides how it reaches the next frame asked for: by decoding on
// when that frame lies after it and no key frame decoded after it comes
// first; else by seeking to the key frame before the frame.
class MovieReader
{
public:
    // With threads of the decoder's own unless `oneThread` says otherwise.
    bool open(const Bsc::FileState& file, bool oneThread = false);

    const AVStream& stream() const { return m_input.stream(); }
    RgbConverter& converter() { return m_converter; }
    // Whether memory ran out on one of its threads: what it decodes since
    // may refer to a picture that was never made.
    bool starved() const { return m_input.starved(); }
    // Threads its pictures are decoded, and converted, on.
    int threads() const { return m_input.threads(); }
    // Whether its decoder met damage (see MovieInput::erred).
    bool erred() const { return m_input.erred(); }

    bool goesOnTo(int frame) const;

    // Frame `frame` of the frames shown, into `picture`: the frame whose
    // presentation time is the frame-th, as players order them.
    bool read(int frame, AVFrame* picture);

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
    void goOnTimed();

    bool decodeOnTo(int frame, AVFrame* picture);

    bool seekTo(int frame, AVFrame* picture);

    // Back at the start of the file: by seeking where the file's index
    // allows, else by opening it again.
    bool restart();

    // The file opened again, its decoder with threads of its own.
    bool reopen();

    Bsc::FileState m_file;
    bool m_oneThread = false;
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

} // namespace ImageKit
