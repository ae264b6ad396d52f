// The clips renders write: image sequences in the project's output folder.

#include "Rirediro/Project/VUVI_FrameManager.h"

#include "../Clips/ClipFrames.h"
#include "FrameImageCache.h"
#include "OutputFolderNumbers.h"
#include "OutputReservations.h"

#include "Rirediro/Clips/IClip.h"
#include "Rirediro/Clips/VUVI_BaseClip.h"
#include "Rirediro/Clips/VUVI_Clip.h"
#include "Rirediro/FileSystem/FileSystem.h"
#include "Rirediro/Layers/VUVI_Layer.h"
#include "Rirediro/Project/ProjectProperties.h"
#include "Rirediro/Project/VUVI_ProjectManager.h"

#include <Rirediro/ErrorHandling/VUVI_Error.h>

#include <Bsc/Logger.h>
#include <Dururev/FrameImage.h>
#include <Dururev/ImageKit.h>
#include <Prm/Views.h>
#include <TQ/ClipInfo.h>
#include <TQ/Strings.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <set>

namespace {

// Writes a debug log line "call " followed by `call`; the frame manager's entry points below use
// it to trace their arguments.
void record(const QString& call)
{
    Bsc::Logger::writeToLog(QStringLiteral("call ") + call, Bsc::Logger::Debug);
}

// Output files carry this many digits: the file index is the project frame.
constexpr unsigned int OutputIndexWidth = 4;

// A clip name as a file-name prefix: letters, digits, '-' and '_' kept, the
// rest turned into '_'.
QString filePrefixOf(const QString& name)
{
    // Static, so the pattern is compiled once; it matches any single character outside the ASCII
    // set, so a non-ASCII letter also becomes '_'. For example, "Stabilise 2" gives
    // "Stabilise_2_".
    static const QRegularExpression others(QStringLiteral("[^A-Za-z0-9_-]"));
    QString prefix = name;
    prefix.replace(others, QStringLiteral("_"));
    return prefix + QLatin1Char('_');
}

// Points the view's stream at the output sequence `folder`/`prefix`NNNN`suffix`
// of `length` frames, one rendered frame in each file.
void pointStreamAt(TQ_ClipInfo& info, const Prm::View& view, const QString& folder, const QString& prefix,
                   const QString& suffix, unsigned int length)
{
    // The prefix and suffix are stored escaped, and indices run from 0 to length-1, so the file
    // for project frame 12 is prefix + "0012" + suffix. A length of zero still gives a last index
    // of 0 rather than wrapping around.
    info.streamPath().setValue(folder, view);
    info.prefix().setValue(Bsc::FSPercentEscapedString(prefix, 0), view);
    info.suffix().setValue(Bsc::FSPercentEscapedString(suffix, 0), view);
    info.firstIndex().setValue(0, view);
    info.lastIndex().setValue(length > 0 ? length - 1 : 0, view);
    info.indexWidth().setValue(OutputIndexWidth, view);
    info.isSequence().setValue(true, view);
    info.setLength(length, view);
    info.setRenderOutput(true);
}

// The end of the file names of a view's stream other than the first: "_"
// and the view's file tag.
QString viewSuffix(const Prm::Views* views, const Prm::View& view)
{
    // Without a views object, the view's id number stands in for its tag: view 3 gives "_3".
    return QStringLiteral("_") + (views ? views->fileTag(view) : QString::number(view.id()));
}

[[noreturn]] void fail(const QString& message)
{
    // Uses `message` as both texts of the thrown VUVI_OperationFailed; control never returns to
    // the caller.
    Rirediro::throwException<VUVI_OperationFailed>(__FILE__, __LINE__, message, message);
}

// The innermost render's files on this thread, of any project.
thread_local VUVI_FrameManager::RenderFiles* t_renderFiles = nullptr;

} // namespace

// ---- the files of the renders on this thread -----------------------------------------------

VUVI_FrameManager::RenderFiles::RenderFiles(VUVI_FrameManager& frames) : m_frames(frames), m_outer(t_renderFiles)
{
    // Pushes this render onto the thread's stack of renders; `m_outer` keeps the one it hides.
    // RenderFiles objects must therefore be destroyed on the same thread, in reverse order of
    // construction.
    t_renderFiles = this;
}

VUVI_FrameManager::RenderFiles::~RenderFiles()
{
    // Pops this render first, then settles every reservation it collected: each is released if
    // keep() was called, otherwise abandoned.
    t_renderFiles = m_outer;
    for (const std::shared_ptr<Rirediro::OutputReservation>& reservation : m_reservations) {
        if (m_kept)
            reservation->release();
        else
            reservation->abandon();
    }
}

void VUVI_FrameManager::RenderFiles::keep()
{
    // Marks the render as kept so the destructor releases rather than abandons, and tells each
    // reservation taken so far to keep its files now.
    m_kept = true;
    for (const std::shared_ptr<Rirediro::OutputReservation>& reservation : m_reservations)
        reservation->keep();
}

std::shared_ptr<Rirediro::OutputReservation> VUVI_FrameManager::outputFilesFor(TQ::ClipID id)
{
    // operator[] inserts an empty entry for an unknown id. Such an entry, or one neither open nor
    // given up, is replaced by a Loose reservation with no folder or prefix, so the caller always
    // gets a reservation.
    std::shared_ptr<Rirediro::OutputReservation>& files = m_outputFiles[id];
    if (!files || !(files->isOpen() || files->isGivenUp()))
        files = Rirediro::OutputReservation::make(QString(), QByteArray(), QString(), Rirediro::OutputReservation::Loose);
    return files;
}

Rirediro::OutputReservation* VUVI_FrameManager::openOutputFiles(TQ::ClipID id) const
{
    // Unlike outputFilesFor, this never inserts: it returns null unless the clip has a reservation
    // that is open.
    const auto files = m_outputFiles.find(id);
    return files != m_outputFiles.end() && files->second->isOpen() ? files->second.get() : nullptr;
}

const Rirediro::IClipMaker& VUVI_FrameManager::clipMaker(VUVI_ProjectManager& project)
{
    return project.frameManager().clipMaker();
}

TQ::ClipID VUVI_FrameManager::registerDerivedClip(const Rirediro::IClipMaker& maker, unsigned int baseClipID,
                                                  const TQ_ClipInfo& info, const QString& name, bool keepStreams,
                                                  unsigned int)
{
    record(QStringLiteral("VUVI_FrameManager::registerDerivedClip %1 '%2' %3").arg(baseClipID).arg(name).arg(keepStreams));
    // An unknown base clip yields 0 and nothing is registered. The trailing unnamed parameter is
    // ignored.
    const auto base = m_baseClips.find(baseClipID);
    if (base == m_baseClips.end())
        return 0;
    TQ_ClipInfo derived(info);
    // Unless the streams are kept, each view is pointed at the project's output folder. The first
    // view's files end in the extension alone; every other view's files end in "_" + tag +
    // extension.
    if (!keepStreams) {
        const ProjectProperties& properties = m_project.projectProperties();
        const QString folder = properties.absoluteOutputDir();
        const QString prefix = filePrefixOf(name);
        const QString extension = m_project.defaultFileExtension();
        for (const Prm::View& view : derived.views()) {
            const QString suffix =
                view == derived.views().front() ? extension : viewSuffix(properties.views().get(), view) + extension;
            pointStreamAt(derived, view, folder, prefix, suffix, properties.length());
        }
    }
    // restoreClip may give null, which is reported as id 0, the same value as an unknown base.
    const TQ::ClipID id = freeClipID(baseClipID);
    VUVI_Clip* clip = restoreClip(maker, baseClipID, id, name, base->second->baseInfo(), derived);
    return clip ? clip->clipID() : 0;
}

VUVI_Clip* VUVI_FrameManager::createOutputClip(const TQ::IClip& input, Prm::Parameter<unsigned int>& outputClip,
                                               const QString& namePrefix)
{
    record(QStringLiteral("VUVI_FrameManager::createOutputClip %1 '%2'").arg(input.clipID()).arg(namePrefix));
    // The first number whose clip name and files are both free.
    const QString clipPrefix = namePrefix + QLatin1Char(' ');
    // Collects the numbers already used by clip names of the form "namePrefix N", so that take()
    // skips them as well as numbers taken in the folder.
    std::set<unsigned int> clipNumbers;
    for (const VUVI_Clip* clip : qAsConst(m_clips)) {
        const QString& clipName = clip->name();
        if (clipName.startsWith(clipPrefix))
            clipNumbers.insert(Rirediro::decimalNumber(clipName, clipPrefix.size(), clipName.size()));
    }
    // The name is the render's on this thread, if one of this project runs.
    RenderFiles* render = t_renderFiles;
    // Walks outward to the innermost render belonging to this frame manager, so a render of
    // another project on the same thread does not collect this clip's reservation.
    while (render && &render->m_frames != this)
        render = render->m_outer;
    // Taken atomically: its marker is made exclusively (OutputFolderNumbers.h),
    // the reservation listed first for the process's end.
    const std::shared_ptr<Rirediro::OutputReservation> files = Rirediro::OutputReservation::make(
        m_project.projectProperties().absoluteOutputDir(), QFile::encodeName(filePrefixOf(namePrefix)), namePrefix,
        render ? Rirediro::OutputReservation::Render : Rirediro::OutputReservation::Loose);
    // The clip's name is the prefix, a space and the number taken; for example, number 3 gives
    // "Stabilise 3".
    const QString name = clipPrefix + QString::number(files->take(clipNumbers));
    TQ::ClipID id = 0;
    // If registration throws or returns 0, the number is abandoned before rethrowing or returning
    // null. Only a registered clip keeps its reservation.
    try {
        id = registerDerivedClip(clipMaker(), input.baseClipID(), input.clipInfo().copyInfoForDerivedClip(), name,
                                 false, 0);
    } catch (...) {
        files->abandon();
        throw;
    }
    if (id == 0) {
        files->abandon();
        return nullptr;
    }
    // The reservation is filed under the new id for later writes. Within a render, it is also
    // added to the render's list so that the render's end releases or abandons it.
    m_outputFiles[id] = files;
    m_outputSources[id] = input.clipID();
    if (render)
        render->m_reservations.push_back(files);
    // Only the default view is set here; createStabiliseOutputClip sets the remaining views.
    outputClip.setValue(id, Prm::View(Prm::View::defaultViewId()));
    return findClip(id);
}

VUVI_Clip* VUVI_FrameManager::createStabiliseOutputClip(VUVI_Layer& layer, const boost::shared_ptr<Prm::Views>& views)
{
    LC::RenderClipParameters& parameters = layer.stabiliseClipParameters();
    // The input falls back from the parameters' input clip, to the layer's clip, to the default
    // trackable clip. If none of these exists, no output clip is made.
    const TQ::IClip* input = clip(parameters.inputClipID().value(Prm::View(Prm::View::defaultViewId())));
    if (!input)
        input = clip(layer.clipID());
    if (!input)
        input = clip(m_defaultTrackableClip);
    if (!input)
        return nullptr;
    VUVI_Clip* output =
        createOutputClip(*input, parameters.outputClipID(), TQ::Strings::tr(TQ::Strings::StabiliseClipPrefix));
    if (output && views) {
        for (const Prm::View& view : views->viewList())
            parameters.outputClipID().setValue(output->clipID(), view);
    }
    return output;
}

void VUVI_FrameManager::createClipViews(TQ::ClipID id, const boost::shared_ptr<Prm::Views>& views)
{
    record(QStringLiteral("VUVI_FrameManager::createClipViews %1").arg(id));
    VUVI_Clip* clip = findClip(id);
    if (!clip || !views)
        return;
    // Every added view copies the first view's folder, prefix and length. Its suffix is "_" + tag
    // put in front of the first view's suffix.
    TQ_ClipInfo info = clip->clipInfo();
    const Prm::View first = info.views().front();
    const QString folder = info.streamPath().value(first);
    const QString prefix = info.prefix().value(first).text();
    const QString suffix = info.suffix().value(first).text();
    const unsigned int length = info.length().value(first);
    std::vector<Prm::View> clipViews = info.views();
    bool added = false;
    for (const Prm::View& view : views->viewList()) {
        if (info.hasView(view))
            continue;
        clipViews.push_back(view);
        // The view list is updated before pointStreamAt, so the new view exists in `info` when its
        // values are set.
        info.setViews(clipViews);
        pointStreamAt(info, view, folder, prefix, viewSuffix(views.get(), view) + suffix, length);
        added = true;
    }
    // The clip info is written back only when at least one view was added.
    if (added)
        clip->setClipInfoInternal(info);
}

QString VUVI_FrameManager::outputFileForFrame(TQ::ClipID id, const Prm::Context& context) const
{
    const VUVI_Clip* clip = findClip(id);
    const double time = context.time.toDouble();
    // A negative or NaN time (the negated comparison catches NaN) gives an empty path. Otherwise
    // the time is truncated to a whole frame index.
    if (!clip || !(time >= 0))
        return QString();
    return Rirediro::clipFrameSource(*clip, context.view, unsigned(time)).file;
}

void VUVI_FrameManager::moveOutputClip(TQ::ClipID id, const Prm::Context& context, Rirediro::OutputReservation& files)
{
    VUVI_Clip* clip = findClip(id);
    if (!clip)
        return;
    const QString clipPrefix = files.namePrefix() + QLatin1Char(' ');
    // Seeds the set with the reservation's current number and every number used in a clip name, so
    // the loop only tries new numbers.
    std::set<unsigned int> taken{files.number()};
    for (const VUVI_Clip* other : qAsConst(m_clips)) {
        const QString& clipName = other->name();
        if (clipName.startsWith(clipPrefix))
            taken.insert(Rirediro::decimalNumber(clipName, clipPrefix.size(), clipName.size()));
    }
    const TQ_ClipInfo before = clip->clipInfo();
    for (;;) {
        Rirediro::TakenNumber next = Rirediro::takeFileNumber(files.folder(), files.prefix(), taken);
        // If no number can be taken, the clip gets back its original info, keeping its old name
        // and files.
        if (next.error != 0) {
            clip->setClipInfoInternal(before);
            return;
        }
        const QString name = clipPrefix + QString::number(next.number);
        TQ_ClipInfo info = before;
        for (const Prm::View& view : info.views())
            info.prefix().setValue(Bsc::FSPercentEscapedString(filePrefixOf(name), 0), view);
        clip->setClipInfoInternal(info);
        if (!Bsc::identityAt(outputFileForFrame(id, context)).isNull()) {
            // The candidate is also occupied: its marker goes, the number is excluded, and the
            // next one is tried.
            Rirediro::releaseFileNumber(files.folder(), files.prefix(), next);
            taken.insert(next.number);
            continue;
        }
        // The reservation takes over the new number's marker before the clip is renamed and the
        // change is announced.
        files.moveTo(std::move(next));
        clip->setName(name);
        noteClipChange(id);
        return;
    }
}

namespace {

// `image` in half floats, else as it is when it cannot be converted.
Dururev::FrameImage inHalfFloats(const Dururev::FrameImage& image)
{
    // The source layout uses a row stride of channels × bytes per channel × width and a pixel
    // stride of one pixel. The output buffer is sized by the half-float layout.
    const Dururev::FrameLayout from{image.width, image.height, image.channels, image.channelType};
    Dururev::FrameImage half;
    half.width = image.width;
    half.height = image.height;
    half.channels = image.channels;
    half.channelType = Dururev::FrameImage::Half;
    const Dururev::FrameLayout to{half.width, half.height, half.channels, half.channelType};
    half.pixels.resize(to.bytes());
    const std::size_t pixelBytes = std::size_t(image.channels) * image.bytesPerChannel();
    if (!Dururev::codecs().convert(from, image.pixels.data(), pixelBytes * std::size_t(image.width), pixelBytes, to,
                                   half.pixels.data()))
        return image;
    return half;
}

} // namespace

void VUVI_FrameManager::writeOutputFrame(TQ::ClipID id, const Prm::Context& context, const Dururev::FrameImage& image)
{
    const auto source = m_outputSources.find(id);
    // A float image for a source that stores half floats is converted and then written through
    // this same method.
    if (image.channelType == Dururev::FrameImage::Float && source != m_outputSources.end()
        && storesHalfFloats(source->second)) {
        writeOutputFrame(id, context, inHalfFloats(image));
        return;
    }
    QString file = outputFileForFrame(id, context);
    // An empty path means there is no such clip, or the time is negative; this raises an error.
    if (file.isEmpty())
        fail(QCoreApplication::translate("VUVI_FrameManager", "No output clip %1 to render into").arg(id));
    const std::shared_ptr<Rirediro::OutputReservation> files = outputFilesFor(id);
    // The name turns out to be taken before anything was written under it
    // (a folder that cannot be listed hid another render's files): the
    // clip moves to the next free one, as if it had been taken in the first place.
    if (files->canMove() && !Bsc::identityAt(file).isNull()) {
        moveOutputClip(id, context, *files);
        file = outputFileForFrame(id, context);
    }
    // The file's folder is created before the write, since the sequence may sit in a subfolder
    // that does not exist yet.
    Rirediro::FileSystem::createFolder(QFileInfo(file).absolutePath(),
                                       QCoreApplication::translate("VUVI_FrameManager", "output"));
    // Created exclusively, or over the file this clip's writes made there.
    QString fileError;
    // The reservation runs the callback with the placement it chooses and records the file's
    // identity, so later calls to holds() and remove() recognise files this clip wrote.
    const bool written = files->write(
        file,
        [&](const Bsc::Placement& placement, Bsc::FileIdentity* placed, QString* error,
            const Rirediro::OutputReservation::Claimed& claimed) {
            return Dururev::writeImage(file, image, error, placement, placed, claimed);
        },
        &fileError);
    if (!written)
        Rirediro::FileSystem::failedWrite(file, fileError);
    // Drops the cached image for this clip, view and frame, so the next read sees the new file.
    const Prm::Context clipContext = getClipContext(findClip(id), context);
    m_frameImages->forget({id, clipContext.view.id(), Prm::Frame::fromTime(clipContext.time).value()});
}

bool VUVI_FrameManager::hasOutputFrame(TQ::ClipID id, const Prm::Context& context) const
{
    const QString file = outputFileForFrame(id, context);
    if (file.isEmpty())
        return false;
    // A clip this process writes has only the frames its writes made.
    if (const Rirediro::OutputReservation* files = openOutputFiles(id))
        return files->holds(file);
    return QFileInfo(file).isFile();
}

void VUVI_FrameManager::removeOutputFrame(TQ::ClipID id, const Prm::Context& context)
{
    const QString file = outputFileForFrame(id, context);
    if (file.isEmpty())
        return;
    // Only a file this clip's writes made goes.
    if (Rirediro::OutputReservation* files = openOutputFiles(id))
        files->remove(file);
    const Prm::Context clipContext = getClipContext(findClip(id), context);
    m_frameImages->forget({id, clipContext.view.id(), Prm::Frame::fromTime(clipContext.time).value()});
}
