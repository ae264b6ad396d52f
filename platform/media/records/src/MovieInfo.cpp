/*
 * Fills a clip's records from one footage file. describeFootage reads the file's frame size, rate,
 * pixel aspect and sequence numbering. getInfoFromMovieFile copies the frame geometry and film
 * type into the base clip info, and the folder, escaped prefix and suffix, index range and length
 * into the clip info under one view.
 */
#include "Dururev/MovieInfo.h"

#include "TQ/ClipInfo.h"

#include <Dururev/FootageDescription.h>
#include <TQ/BaseClipInfo.h>
#include <TQ/FilmType.h>

namespace Dururev {

bool getInfoFromMovieFile(const QString& path, TQ_BaseClipInfo& baseInfo, TQ_ClipInfo& clipInfo, bool,
                          QString* refusal)
{
    FootageDescription footage;
    // On failure neither info is touched, and the refusal, when asked for, holds describeFootage's
    // reason.
    if (!describeFootage(path, footage, refusal))
        return false;

    baseInfo.setFrameWidth(footage.width);
    baseInfo.setFrameHeight(footage.height);
    baseInfo.setFrameRate(footage.frameRate);
    // Every clip made here is marked not interlaced, whatever the file holds.
    baseInfo.setInterlaceMode(TQ_NOT_INTERLACED);
    // The pixel aspect the file states makes the clip's film type; the
    // table of frame sizes serves files that state none.
    if (footage.pixelAspect > 0.0f) {
        const QSize size(int(footage.width), int(footage.height));
        const TQ::FilmType stated = TQ_FilmTypeFactory::customTypeForParAndDims(footage.pixelAspect, size, false);
        baseInfo.setFilmType(stated);
        baseInfo.setFilmBackAspect(stated.getFilmBackAspectRatio());
        baseInfo.setPixelAspect(stated.pixelAspectRatio(size, false));
    }

    // The clip fields are written under the view that the project's default view maps to in this
    // clip.
    const Prm::View view = clipInfo.remapViewIfRequired(Prm::View(), TQ_ClipInfo::ProjectToClipView);
    clipInfo.streamPath().setValue(footage.folder, view);
    clipInfo.prefix().setValue(Bsc::FSPercentEscapedString(footage.prefix, 0), view);
    clipInfo.suffix().setValue(Bsc::FSPercentEscapedString(footage.suffix, 0), view);
    clipInfo.indexWidth().setValue(footage.indexWidth, view);
    // An index width of zero means a single file or a movie, so the clip is not a sequence.
    clipInfo.isSequence().setValue(footage.indexWidth != 0, view);
    clipInfo.firstIndex().setValue(footage.firstIndex, view);
    clipInfo.lastIndex().setValue(footage.lastIndex, view);
    clipInfo.setLength(footage.frameCount(), view);
    return true;
}

} // namespace Dururev
