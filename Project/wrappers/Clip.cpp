/*
 * Wraps one core clip for Python scripts: either a clip of a project, held weakly through its base
 * clip, its clip id and its project, or a detached clip that this object builds from a footage
 * path and owns itself. Every accessor resolves the core clip again through internalClip, and
 * project-bound calls also resolve the project through PM, so a clip or project that has died
 * fails its check instead of being used. Edits copy the clip info, change the copy and hand the
 * whole info back through vReplaceInfo, vReplaceInfoAndFootage or vSetClipInfo. A ColorParameters
 * child mirrors the clip's colour settings: they are read into it when it is handed out, and
 * written back when it tells this clip, as one of its followers, that it changed. Export fills one
 * set of export parameters and drives the core's clip saver through ClipRenderer.
 */
#include "Clip.h"

#include "ColorParameters.h"
#include "DetachedClipMaker.h"
#include "ExportFileNames.h"
#include "ImageData.h"
#include "ImageLocation.h"
#include "Parameter.h"
#include "ParameterPath.h"
#include "ParameterSet.h"
#include "ProgressWatcher.h"
#include "PyHandle.h"

#include "Python/Bootstrap.h"
#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"

#include <Bsc/FileState.h>
#include <Bsc/Warnings.h>
#include <Dururev/Dururev.h>
#include <Dururev/MovieInfo.h>
#include <LC/FileClip.h>
#include <Prm/Frame.h>
#include <Prm/Views.h>
#include <Rirediro/Clips/VUVI_BaseClip.h>
#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>
#include <Rirediro/Export/ClipSaveHelper.h>
#include <Rirediro/FileSystem/FileSystem.h>
#include <Rirediro/Project/ProjectProperties.h>
#include <Rirediro/Project/VUVI_FrameManager.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>
#include <TQ/BaseClipInfo.h>
#include <TQ/ClipInfo.h>
#include <TQI/ImageSequenceIdentifier.h>

#include <QCoreApplication>
#include <QFileInfo>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

namespace {

// The source name that every detector check below reports with its failure.
const QString s_source = QStringLiteral("../Project/wrappers/Clip");
// The largest unsigned int, used as "no frame given": relink replaces it with the footage's first
// or last index, and add_stream passes it on to importStreams.
constexpr unsigned int NoFrame = 4294967295u;

// The process-wide error detector whose check and checkRange calls guard the preconditions of the
// calls below.
VUVI_ErrorDetector& detector()
{
    return *VUVI_ErrorDetector::instance();
}

// Settings in a clip info are stored per clip view, so a project view is first mapped to the clip
// view it is assigned to.
Prm::View atView(const TQ_ClipInfo& info, const Prm::View& view)
{
    return info.remapViewIfRequired(view, TQ_ClipInfo::ProjectToClipView);
}

// A frame asked for outside the clip reads as None; the warning says which
// frames the clip has, since numbers from the files' names (1001...) are the
// usual mistake.
void warnFrameOutside(const VUVI_Clip& clip, unsigned int frame, const View& view)
{
    // The length in the clip view that `view` maps to. With 0 the first message is given;
    // otherwise the range is 0 to length - 1, so a clip of 100 frames gives "0 to 99".
    const unsigned int length = clip.clipInfo().length().value(atView(clip.clipInfo(), view.getView()));
    const QString text =
        length == 0 ? QCoreApplication::translate("Clip", "Frame %1 of clip '%2' is outside the clip: it has no frames "
                                                          "in this view")
                          .arg(frame)
                          .arg(clip.name())
                    : QCoreApplication::translate("Clip", "Frame %1 of clip '%2' is outside the clip: its frames are "
                                                          "0 to %3, counted from 0 at its first file")
                          .arg(frame)
                          .arg(clip.name())
                          .arg(length - 1);
    Bsc::Warnings::warn(text);
}

// Plain text as the file-system string type that the clip info stores its prefixes and suffixes
// in.
Bsc::FSPercentEscapedString fsString(const QString& text)
{
    return Bsc::FSPercentEscapedString(text, 0);
}

// Whether `view` is one of `views`, compared as whole views.
bool contains(const std::vector<Prm::View>& views, const Prm::View& view)
{
    return std::find(views.begin(), views.end(), view) != views.end();
}

// Splits the name of a sequence file into the stream settings of `view`.
// The buffers are as long as the path, so a folder of any length keeps its
// whole path.
void fillClipInfoFromSequencePath(TQ_ClipInfo& info, const QString& path, const Prm::View& view)
{
    // The identifier takes a file URL. The buffers are at least 256 chars, or the URL's length
    // plus its terminator when that is more: a path of 300 chars gives a URL of 307 chars and
    // buffers of 308.
    const std::string url = "file://" + path.toStdString();
    TQI_ImageSequenceIdentifier identifier(url, false);
    const std::size_t size = std::max<std::size_t>(256, url.size() + 1);
    std::vector<char> directory(size), prefix(size), suffix(size);
    // What the clip keeps when the identifier fills in nothing: first index 0 and width 1.
    unsigned int first = 0, second = 1, width = 1;
    identifier.vFillIn(false, directory.data(), size, prefix.data(), size, suffix.data(), size, &first, &second,
                       &width);

    // The stream fields are set at the clip view that `view` maps to. A width of 0 from the
    // identifier marks the path as a single file, not a sequence.
    const Prm::View clipView = atView(info, view);
    info.streamPath().setValue(QString::fromUtf8(directory.data()), clipView);
    info.prefix().setValue(fsString(QString::fromUtf8(prefix.data())), clipView);
    info.suffix().setValue(fsString(QString::fromUtf8(suffix.data())), clipView);
    info.indexWidth().setValue(width, clipView);
    info.firstIndex().setValue(first, clipView);
    info.isSequence().setValue(width != 0, view);
}

// The three checks of a footage file asked for with `validate`; `stop` is
// the full stop that add_stream's messages end with.
// A message of a file that is no footage, with the reason the file gave,
// if any.
QString withRefusal(const QString& message, const QString& refusal)
{
    // For example "Can not get info from file 'a.mov'" with the refusal "codec unknown" becomes
    // "Can not get info from file 'a.mov': codec unknown"; with an empty refusal the message
    // stands alone.
    return refusal.isEmpty() ? message : message + QStringLiteral(": ") + refusal;
}

// The checks go from broad to narrow (exists, is a file, is readable), so the first that fails
// gives the message, and a missing path never reads as an unreadable one.
void validateFile(const QString& path, const QString& stop)
{
    const QFileInfo file(path);
    // The text is translated first and `stop` is appended after, so the translations hold no full
    // stop; the path is filled in by the caller's arg.
    auto message = [&](const char* text) { return QCoreApplication::translate("Clip", text) + stop; };
    if (!file.exists())
        Rirediro::throwException<VUVI_BadFile>(message("File '%1' does not exist").arg(path));
    if (!file.isFile())
        Rirediro::throwException<VUVI_BadFile>(message("'%1' is not a file").arg(path));
    if (!file.isReadable())
        Rirediro::throwException<VUVI_BadFile>(message("File '%1' is not readable").arg(path));
}

// A clip made without validation on a path that gives no footage stands
// in for footage to come; one made so by mistake would read as nothing
// without a word, so it is said, with the reason and the way out.
void warnOfNoFootage(const QString& name, const QString& path, const QString& refusal, const TQ_BaseClipInfo& base,
                     unsigned int length)
{
    // With no reason from the reader, the file is read once more to tell which case it is: a file
    // that reads is readable but no footage, and one that does not gives the system's text for its
    // error number.
    QString reason = refusal;
    if (reason.isEmpty()) {
        Bsc::FileState file;
        reason = file.read(path.toUtf8().toStdString())
                     ? QCoreApplication::translate("Clip", "not footage the application reads")
                     : QString::fromLocal8Bit(std::strerror(file.error));
    }
    Bsc::Warnings::warn(QCoreApplication::translate("Clip", "Clip '%1' has no footage at '%2' (%3): it stands as a "
                                                            "clip of %4 x %5 pixels and %6 frame(s) that read as "
                                                            "None until Clip.relink points it at footage; "
                                                            "Clip(path, name, True) refuses such a path")
                            .arg(name, path, reason, QString::number(base.frameWidth()),
                                 QString::number(base.frameHeight()), QString::number(length)));
}

// The number of decimal digits of a number, as the export names its files.
unsigned int decimalDigits(unsigned int number)
{
    // Zero has one digit. Otherwise it is floor(log10(n + 0.5)) + 1, where the half keeps exact
    // powers of ten from falling just below: 999 gives log10(999.5) ≈ 2.9998, so 3 digits, and
    // 1000 gives log10(1000.5) ≈ 3.0002, so 4.
    if (number == 0)
        return 1;
    return unsigned(std::log(static_cast<long double>(number) + 0.5L) / std::log(10.0L)) + 1;
}

// Writes a project clip's frames through the core's clip saver; it owns the
// export parameters of one export.
class ClipRenderer : private Rirediro::ClipSaveHelper
{
public:
    using Rirediro::ClipSaveHelper::doSaveClip;
    using Rirediro::ClipSaveHelper::populateClipIndices;
    using Rirediro::ClipSaveHelper::prepareToSaveClip;
    using Rirediro::ClipSaveHelper::setupChannelsAndFormat;

    // Made by exportClip for each export and freed with the renderer. m_firstFileName is set only
    // after doSaveClip has run, so an empty name afterwards means nothing was written.
    std::unique_ptr<Rirediro::ExportClipParams> m_params;
    QString m_firstFileName;
};

} // namespace

// ---- construction ---------------------------------------------------------------

Clip::Clip(const Bsc::detail::QPointerEx<TQ::IClip, QPointer>& clip, boost::shared_ptr<VUVI_ProjectManager> project,
           QObject* parent)
    : QObject(nullptr), SbkCleaner(this)
{
    // The base clip is looked up in the project's frame manager by the clip's base clip id. When
    // it is not found, m_baseClip stays empty and the colour settings are not read, but the
    // project and clip id are kept all the same.
    if (TQ::IClip* coreClip = clip.data(); coreClip && project) {
        const auto& baseClips = project->frameManager().baseClips();
        const auto found = baseClips.find(coreClip->baseClipID());
        if (found != baseClips.end())
            m_baseClip = boost::shared_ptr<TQ::IBaseClip>(found->second);
        m_project = project;
        m_clipId = coreClip->clipID();
    }
    // Defaults that the object holds until a core clip's settings are read into it.
    m_colorParameters = new ColorParameters(LinearColorspace, NoneConversion, 0.0f, 0.0f, 685.0f, 0.0f, 1.0f);
    Runtime::giveParent(*m_colorParameters, this);
    m_progressWatcher = new ProgressWatcher(true, this);
    // Only a clip that was found has settings to read and to follow.
    if (!m_baseClip.expired())
        setUpColorParameters();
    // The Qt parent is given last, once the object is complete.
    detail::giveParentOrFail(*this, parent);
}

Clip::Clip(const QString& clip_path, const QString& clip_name, bool validate, unsigned int width, unsigned int height,
           unsigned int length, QObject* parent)
    : QObject(nullptr), SbkCleaner(this)
{
    m_colorParameters = new ColorParameters(LinearColorspace, NoneConversion, 0.0f, 0.0f, 685.0f, 0.0f, 1.0f);
    Runtime::giveParent(*m_colorParameters, this);
    m_progressWatcher = new ProgressWatcher(true, this);
    // Reading the footage's description runs Python image readers.
    const detail::QtParentToGive qtParent(parent);

    TQ_BaseClipInfo baseInfo;
    TQ_ClipInfo clipInfo;
    // Its clip names the footage's folder in full.
    Rirediro::FileSystem::absolutePath(clip_path);
    if (validate)
        validateFile(clip_path, QString());

    QString refusal;
    // The refusal text, if any, is filled by the reader and ends up in the error or the warning.
    if (!Dururev::getInfoFromMovieFile(clip_path, baseInfo, clipInfo, true, &refusal)) {
        if (validate)
            Rirediro::throwException<VUVI_BadFile>(
                withRefusal(tr("Can not get info from file '%1'").arg(clip_path), refusal));
        baseInfo.setFrameWidth(std::max(width, 1u));
        baseInfo.setFrameHeight(std::max(height, 1u));
        const unsigned int frames = std::max(length, 1u);
        clipInfo.setLength(frames, Prm::View::INVALID);
        const Prm::View defaultView(Prm::View::defaultViewId());
        fillClipInfoFromSequencePath(clipInfo, clip_path, defaultView);
        // The last of `frames` frames numbered from the first index.
        const unsigned int first = clipInfo.minIndex(defaultView);
        clipInfo.lastIndex().setValue(first + frames - 1, atView(clipInfo, defaultView));
        warnOfNoFootage(clip_name, clip_path, refusal, baseInfo, frames);
    }

    // The base clip is made outside any project by DetachedClipMaker.
    auto baseClip = boost::make_shared<VUVI_BaseClip>(DetachedClipMaker(), 1, clip_name, nullptr, true);
    baseClip->setBaseClipInfoInternal(baseInfo);
    // For a detached clip the base clip's one clip is looked up under the base clip's own id,
    // which is what m_clipId holds from here on.
    m_clipId = baseClip->baseClipID();
    baseClip->clip(m_clipId)->vSetClipInfo(clipInfo);
    // m_ownedBaseClip keeps the detached base clip alive, and m_baseClip is a weak reference to
    // it, so internalClip resolves both kinds of clip the same way.
    m_ownedBaseClip = baseClip;
    m_baseClip = m_ownedBaseClip;

    setUpColorParameters();
    // The gamma the image suite gives for the path is set after the colour parameters were read
    // from the clip info, so it replaces the gamma read there.
    m_colorParameters->set_gamma(Dururev::imageSuite(true)->getGamma(clip_path));
    qtParent.giveTo(*this);
}

// The colour parameters are deleted only once no other thread is still using them.
Clip::~Clip()
{
    // Its colour parameters, which a call on another thread may be reading.
    Runtime::deleteChildrenWhenUnused<ColorParameters>(*this);
}

boost::shared_ptr<VUVI_Clip> Clip::internalClip() const
{
    // The core clip is looked up by id in its base clip on every call, and a null result fails the
    // check. Every property and edit below goes through here.
    const boost::shared_ptr<TQ::IBaseClip> baseClip = PyHandle<void>::fromWeakToShared(m_baseClip);
    boost::shared_ptr<VUVI_Clip> clipPtr = baseClip->clip(m_clipId);
    detector().check(bool(clipPtr), s_source, 265, QStringLiteral("clipPtr"), tr("Invalid object"));
    return clipPtr;
}

// The clip must be the very object that the project's frame manager finds under its id, not just a
// clip with the same id; exportClip uses this for its revert clip.
boost::shared_ptr<VUVI_Clip> Clip::internalClipIn(const VUVI_ProjectManager& project) const
{
    boost::shared_ptr<VUVI_Clip> clip = internalClip();
    if (project.frameManager().findClip(clip->clipID()) != clip.get())
        Rirediro::throwException<VUVI_BadState>(tr("Clip is not attached to this project"));
    return clip;
}

// Runs no check and gives null once the base clip is gone, for callers that must stay silent about
// a dead clip.
boost::shared_ptr<VUVI_Clip> Clip::internalClipIfAlive() const
{
    const boost::shared_ptr<TQ::IBaseClip> baseClip = m_baseClip.lock();
    return baseClip ? baseClip->clip(m_clipId) : nullptr;
}

// A detached clip has no project, so this check fails for it; only project-bound calls use it.
boost::shared_ptr<VUVI_ProjectManager> Clip::PM() const
{
    boost::shared_ptr<VUVI_ProjectManager> projectManager = m_project.lock();
    detector().check(bool(projectManager), s_source, 272, QStringLiteral("projectManager"),
                     tr("Detected an attempt to use a detached clip with a project"));
    return projectManager;
}

// ---- properties -----------------------------------------------------------------

QString Clip::get_name() const
{
    return internalClip()->name();
}

unsigned int Clip::get_id() const
{
    return internalClip()->clipID();
}

QPair<unsigned int, unsigned int> Clip::get_frame_size() const
{
    const TQ_BaseClipInfo& baseInfo = internalClip()->baseClip().baseInfo();
    return qMakePair(baseInfo.frameWidth(), baseInfo.frameHeight());
}

// A size change replaces the footage as well, where the frame rate and offset setters below
// replace only the info.
void Clip::set_frame_size(const QPair<unsigned int, unsigned int>& size)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    TQ_BaseClipInfo baseInfo = clip->baseClip().baseInfo();
    baseInfo.setFrameWidth(size.first);
    baseInfo.setFrameHeight(size.second);
    clip->vReplaceInfoAndFootage(baseInfo, clip->clipInfo());
}

float Clip::get_frame_rate() const
{
    return internalClip()->baseClip().baseInfo().frameRate();
}

void Clip::set_frame_rate(float rate)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    TQ_BaseClipInfo baseInfo = clip->baseClip().baseInfo();
    baseInfo.setFrameRate(rate);
    clip->vReplaceInfo(baseInfo, clip->clipInfo());
}

int Clip::get_first_frame_offset() const
{
    return internalClip()->baseClip().baseInfo().firstFrameOffset();
}

void Clip::set_first_frame_offset(int offset)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    TQ_BaseClipInfo baseInfo = clip->baseClip().baseInfo();
    baseInfo.setFirstFrameOffset(offset);
    clip->vReplaceInfo(baseInfo, clip->clipInfo());
}

ProgressWatcher* Clip::get_progress_watcher() const
{
    return m_progressWatcher.data();
}

// Compares the core clip objects, so two wrappers of one core clip are equal. A wrapper whose clip
// has gone fails in internalClip instead of comparing.
bool Clip::operator==(const Clip& other) const
{
    return internalClip() == other.internalClip();
}

// ---- colour -----------------------------------------------------------------------

ColorParameters* Clip::get_color_parameters()
{
    // Other Clips of the same core clip may have changed its settings since
    // this one last looked: the object handed out reads what the clip holds.
    if (m_colorParameters)
        readColorSettings(*m_colorParameters);
    return m_colorParameters.data();
}

// Runs inside the core lock. Float conversion wins over eight-bit when both flags are set, and
// neither flag gives NoneConversion.
void Clip::readColorSettings(ColorParameters& colour) const
{
    const Runtime::CoreLock core;
    const boost::shared_ptr<VUVI_Clip> clip = internalClipIfAlive();
    if (!clip)
        return; // a clip that is gone keeps the settings it last had
    const TQ_ColorSpaceSettings& settings = clip->clipInfo().colorSpaceSettings();
    const ColorConversion conversion = settings.floatConversion       ? FloatConversion
                                       : settings.eightBitConversion ? _8BitConversion
                                                                     : NoneConversion;
    colour.takeQuietly(static_cast<Colorspace>(settings.colorSpace), conversion, settings.offset, settings.softClip,
                       settings.logReferenceWhite, settings.logReferenceBlack, settings.gamma);
}

// The settings are read into the object before this clip starts following it.
void Clip::setUpColorParameters()
{
    readColorSettings(*m_colorParameters);
    followColorParameters(m_colorParameters.data());
}

void Clip::followColorParameters(ColorParameters* parameters)
{
    parameters->addFollower(this);
}

// When the object can be adopted as it is, it is returned as it is. Otherwise a copy made on this
// thread takes its values and is adopted; if even that fails, the throw frees the copy. Either way
// the object returned is a child of this clip.
ColorParameters* Clip::takeColorParameters(ColorParameters* parameters)
{
    if (Runtime::giveParent(*parameters, this))
        return parameters;
    // Made here, the copy moves to the clip's thread.
    auto copy = std::make_unique<ColorParameters>();
    *copy = *parameters;
    if (!Runtime::giveParent(*copy, this))
        Rirediro::throwException<VUVI_BadState>(tr("The colour parameters cannot reach the clip's thread"));
    return copy.release();
}

void Clip::onColorParametersChanged()
{
    // Any change from the object writes every setting back, not only the one that changed.
    writeColorSettings(ColorParameters::AllSettings);
}

// Only the settings flagged in `changed` are copied into the clip info, and the whole info is then
// written back with vSetClipInfo. With no colour parameters nothing is written.
void Clip::writeColorSettings(unsigned changed)
{
    const ColorParameters* colour = m_colorParameters.data();
    if (!colour)
        return;
    // A setter's signal from any thread: the clip is written inside the core.
    const Runtime::CoreLock core;
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    TQ_ClipInfo info = clip->clipInfo();
    TQ_ColorSpaceSettings& settings = info.colorSpaceSettings();
    if (changed & ColorParameters::ColorspaceSetting)
        settings.colorSpace = colour->get_colorspace();
    // One conversion at a time: switching one on switches the other off,
    // and NoneConversion switches both off.
    if (changed & ColorParameters::ConversionSetting) {
        // For example FloatConversion sets float to 1 and eight-bit to 0, and NoneConversion sets
        // both to 0.
        settings.floatConversion = colour->get_conversion() == FloatConversion ? 1 : 0;
        settings.eightBitConversion = colour->get_conversion() == _8BitConversion ? 1 : 0;
    }
    if (changed & ColorParameters::OffsetSetting)
        settings.offset = colour->get_offset();
    if (changed & ColorParameters::LogReferenceBlackSetting)
        settings.logReferenceBlack = colour->get_log_reference_black();
    if (changed & ColorParameters::LogReferenceWhiteSetting)
        settings.logReferenceWhite = colour->get_log_reference_white();
    if (changed & ColorParameters::SoftclipSetting)
        settings.softClip = colour->get_softclip();
    if (changed & ColorParameters::GammaSetting)
        settings.gamma = colour->get_gamma();
    clip->vSetClipInfo(info);
}

// Giving the object that is already held just writes its settings to the clip. Another object is
// adopted (or copied), the old one stops being followed and the new one is followed and written to
// the clip. Null drops the object and leaves the clip's settings as they were.
void Clip::set_color_parameters(ColorParameters* parameters)
{
    // The result is dropped: the call is made only for its check.
    internalClip(); // a clip that is gone takes nothing
    if (parameters && parameters == m_colorParameters.data()) {
        onColorParametersChanged();
        return;
    }
    if (parameters)
        parameters = takeColorParameters(parameters);
    if (m_colorParameters)
        m_colorParameters->removeFollower(this);
    m_colorParameters = parameters;
    if (!parameters)
        return;
    followColorParameters(parameters);
    onColorParametersChanged();
}

// ---- streams and views ------------------------------------------------------------

StreamInfo Clip::get_info(const View& view) const
{
    // Clean plate clips have no streams to describe, so they are refused.
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const TQ_ClipInfo& info = clip->clipInfo();
    if (info.isCleanplate())
        Rirediro::throwException<VUVI_BadState>(
            tr("Cannot retrieve clip info for cleanplate clip '%1'").arg(clip->name()));
    // Path, prefix, suffix and width are read at the mapped clip view, while minIndex and maxIndex
    // take the project view as given.
    const Prm::View clipView = atView(info, view.getView());
    return StreamInfo(info.streamPath().value(clipView), info.prefix().value(clipView).text(),
                      info.suffix().value(clipView).text(), info.minIndex(view.getView()),
                      info.maxIndex(view.getView()), info.indexWidth().value(clipView));
}

QVector<View> Clip::get_views() const
{
    QVector<View> views;
    for (const Prm::View& view : internalClip()->clipInfo().views())
        views.append(View(view));
    return views;
}

void Clip::add_stream(const QString& first_clip_file, View view, unsigned int start_frame, unsigned int stop_frame,
                      bool validate)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    // The view must exist in the project and must not be one of the clip's views yet; the clip
    // check uses the view as given, without mapping it.
    const std::vector<Prm::View> projViews = PM()->projectProperties().views()->viewList();
    detector().checkRange(contains(projViews, view.getView()), s_source, 733,
                          QStringLiteral("projViews.end() != std::find( projViews.begin(), projViews.end(), "
                                         "view.getView() )"),
                          tr("No such project view: '%1'.").arg(view.__repr__()));
    const Prm::View clipView = view.getView();
    detector().checkRange(!clip->clipInfo().hasView(clipView), s_source, 743,
                          QStringLiteral("clipViews.end() == std::find( clipViews.begin(), clipViews.end(), "
                                         "clipView )"),
                          tr("Clip '%1' already has view '%2'").arg(clip->name(), view.__repr__()));
    Rirediro::FileSystem::absolutePath(first_clip_file);
    if (validate)
        validateFile(first_clip_file, QStringLiteral("."));

    // `info` is the clip's own info, which takes the new stream. The temporary infos describe only
    // the new file, read from it or, without validation, split from its name.
    TQ_ClipInfo info = clip->clipInfo();
    TQ_BaseClipInfo tmpBaseInfo;
    TQ_ClipInfo tmpClipInfo;
    QString refusal;
    if (!Dururev::getInfoFromMovieFile(first_clip_file, tmpBaseInfo, tmpClipInfo, true, &refusal)) {
        if (validate)
            Rirediro::throwException<VUVI_BadFile>(
                withRefusal(tr("Can not get info from file '%1'").arg(first_clip_file), refusal));
        fillClipInfoFromSequencePath(tmpClipInfo, first_clip_file, view.getView());
    }
    // The frame range is checked against the file only with `validate`; without it, any start and
    // stop are taken as they are.
    if (validate) {
        const unsigned int first = tmpClipInfo.minIndex();
        const unsigned int last = tmpClipInfo.maxIndex();
        detector().checkRange(start_frame >= first && start_frame <= last, s_source, 777,
                              QStringLiteral("start_frame >= tmpClipInfo.minIndex() && start_frame <= "
                                             "tmpClipInfo.maxIndex()"),
                              tr("start_frame '%1' out of range (must be between '%2' and '%3')")
                                  .arg(start_frame)
                                  .arg(first)
                                  .arg(last));
        detector().checkRange(stop_frame >= first && stop_frame <= last, s_source, 781,
                              QStringLiteral("stop_frame >= tmpClipInfo.minIndex() && stop_frame <= "
                                             "tmpClipInfo.maxIndex()"),
                              tr("stop_frame '%1' out of range (must be between '%2' and '%3')")
                                  .arg(stop_frame)
                                  .arg(first)
                                  .arg(last));
        detector().checkRange(start_frame <= stop_frame, s_source, 783, QStringLiteral("start_frame <= stop_frame"),
                              tr("Wrong frame range. Start index is greater than stop one."));
    }
    // The new stream keeps the file's other settings, but its first and last index become
    // start_frame and stop_frame.
    const Prm::View tmpView = atView(tmpClipInfo, Prm::View());
    tmpClipInfo.firstIndex().setValue(start_frame, tmpView);
    tmpClipInfo.lastIndex().setValue(stop_frame, tmpView);
    info.importStreams(tmpClipInfo, view.getView(), NoFrame);
    clip->vReplaceInfoAndFootage(clip->baseClip().baseInfo(), info);
}

void Clip::delete_stream(View view)
{
    // The view must be one of the clip's views, compared without mapping.
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const Prm::View clipView = view.getView();
    detector().checkRange(clip->clipInfo().hasView(clipView), s_source, 798,
                          QStringLiteral("clipViews.end() != std::find( clipViews.begin(), clipViews.end(), "
                                         "clipView )"),
                          tr("Clip '%1' does not have the view '%2'").arg(clip->name(), view.__repr__()));
    TQ_ClipInfo info = clip->clipInfo();
    // A clip keeps at least one view: the info refuses to drop its last.
    if (!info.deleteClipView(clipView))
        Rirediro::throwException<VUVI_OperationFailed>(
            s_source.toUtf8().constData(), __LINE__,
            tr("Cannot delete view '%1': it is the only view of clip '%2'").arg(view.__repr__(), clip->name()), {});
    clip->vReplaceInfoAndFootage(clip->baseClip().baseInfo(), info);
}

void Clip::apply(const StreamInfo& stream_info, const View& view)
{
    // The width every file name of the stream is built with: one that no
    // name can hold would make the project unreadable once saved.
    Python::checkIndexWidth(stream_info.get_index_width());
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    TQ_ClipInfo info = clip->clipInfo();
    // Every field of the stream is set at the clip view that `view` maps to, and footage is
    // replaced in a single write-back.
    const Prm::View clipView = atView(info, view.getView());
    info.streamPath().setValue(stream_info.get_path(), clipView);
    info.prefix().setValue(fsString(stream_info.get_prefix()), clipView);
    info.suffix().setValue(fsString(stream_info.get_suffix()), clipView);
    info.firstIndex().setValue(stream_info.get_start_frame(), clipView);
    info.lastIndex().setValue(stream_info.get_end_frame(), clipView);
    info.indexWidth().setValue(stream_info.get_index_width(), clipView);
    clip->vReplaceInfoAndFootage(clip->baseClip().baseInfo(), info);
}

void Clip::assign_project_view(View view, View proj_view)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const std::vector<Prm::View> projViews = PM()->projectProperties().views()->viewList();
    const Prm::View projView = proj_view.getView();
    // The project view must exist and the clip view must be one of the clip's views; the project
    // view is then assigned to that clip view.
    detector().checkRange(contains(projViews, projView), s_source, 814,
                          QStringLiteral("projViews.end() != std::find( projViews.begin(), projViews.end(), "
                                         "projView )"),
                          tr("No such project view: '%1'.").arg(proj_view.__repr__()));
    const Prm::View clipView = view.getView();
    detector().checkRange(clip->clipInfo().hasView(clipView), s_source, 822,
                          QStringLiteral("clipViews.end() != std::find( clipViews.begin(), clipViews.end(), "
                                         "clipView )"),
                          tr("Clip '%1' does not have the view '%2'").arg(clip->name(), view.__repr__()));
    TQ_ClipInfo info = clip->clipInfo();
    info.setClipViewForProjectView(projView, clipView);
    clip->vReplaceInfoAndFootage(clip->baseClip().baseInfo(), info);
}

QMap<View, View> Clip::get_view_mapping() const
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const std::vector<Prm::View> projViews = PM()->projectProperties().views()->viewList();
    const TQ_ClipInfo info = clip->clipInfo();
    QMap<View, View> mapping;
    // One entry for every project view, mapped to the clip view that it reads.
    for (const Prm::View& projView : projViews)
        mapping.insert(View(projView), View(info.clipViewForProjectView(projView)));
    return mapping;
}

// ---- export and relink ------------------------------------------------------------

void Clip::exportClip(Clip* revertToClip, const QString& directory, const QString& extension, const QString& prefix,
                      const QString& suffix, unsigned int index_start, unsigned int index_finish,
                      unsigned int index_width, const QVector<View>& views, bool separate_streams,
                      unsigned int offset, unsigned int step)
{
    // Nothing is made, not even the folder, for a call that cannot export.
    TQ::ClipID revertClipID = 0;
    {
        // Every check of the clip, the project and the revert clip runs before the folder is made,
        // so a call that cannot export leaves nothing behind.
        internalClip();
        const boost::shared_ptr<VUVI_ProjectManager> project = PM();
        if (revertToClip)
            revertClipID = revertToClip->internalClipIn(*project)->clipID();
    }
    // The checked numbers are the file numbers after the offset, summed as 64-bit so that they
    // cannot wrap: an index of 4294967295 with an offset of 1 is checked as 4294967296.
    Python::checkExportFileNames(prefix, suffix, extension, index_width, quint64(index_start) + offset,
                                 quint64(index_finish) + offset);
    Rirediro::FileSystem::createFolder(directory, tr("output"));
    // Reports the export's progress through this clip's watcher while the connector lives, which
    // is for the rest of the call.
    ScopedProgressConnector connector(m_progressWatcher.data());
    ClipRenderer renderer;

    {
        const boost::shared_ptr<VUVI_ProjectManager> project = PM();
        const ProjectProperties& properties = project->projectProperties();
        // With a project of length 100, index_start may be 0 to 99 and index_finish index_start to
        // 99.
        const unsigned int length = properties.length();
        detector().checkRange(0 < length && length <= Prm::Frame::MAX.value(), s_source, 594,
                              QStringLiteral("0 < length && length <= Prm::Frame::MAX.value()"),
                              tr("length '%1' out of range (must be between 1 and '%2')")
                                  .arg(length)
                                  .arg(Prm::Frame::MAX.value()));
        if (index_start >= length)
            Rirediro::throwException<VUVI_OutOfRange>(
                QCoreApplication::translate("ClipSaveHelper",
                                            "index_start '%1' out of range (must be between 0 and '%2')")
                    .arg(index_start)
                    .arg(length - 1));
        if (index_finish < index_start || index_finish >= length)
            Rirediro::throwException<VUVI_OutOfRange>(
                QCoreApplication::translate("ClipSaveHelper",
                                            "index_finish '%1' out of range (must be between '%2' and '%3')")
                    .arg(index_finish)
                    .arg(index_start)
                    .arg(length - 1));

        const boost::shared_ptr<VUVI_Clip> clip = internalClip();
        renderer.m_params = std::make_unique<Rirediro::ExportClipParams>();
        Rirediro::ExportClipParams& params = *renderer.m_params;
        params.setExportOptions(1);
        params.setClipPrefix(fsString(prefix));
        params.setClipSuffix(fsString(suffix));
        params.setFirstFileNumber(index_start + offset);
        params.setStep(step);
        // The width is at least the digits of index_finish, without the offset: a width of 2 with
        // index_finish 150 gives 3.
        params.setClipIndexWidth(std::max(index_width, decimalDigits(index_finish)));
        params.setClipPath(directory);
        params.setClipExtension(extension);
        params.setSourceClipID(clip->clipID());
        params.setRevertClipID(revertClipID);
        renderer.setupChannelsAndFormat(params, clip->clipInfo(), false, true, false, false, false);

        VUVI_FrameManager& frames = project->frameManager();
        const TQ_ClipInfo* frameInfo = frames.clipInfo(clip->clipID(), 0);
        const TQ_BaseClipInfo* baseInfo = frames.baseInfo(clip->baseClipID());
        // Pulldown is removed only when both infos exist, the footage's interlace mode is a
        // pulldown and its removal is switched on.
        const bool pulldown =
            baseInfo && frameInfo && TQ::isPulldown(baseInfo->interlaceMode()) && frameInfo->pulldownRemoval() == 1;
        const int firstFrameOffset = properties.firstFrameOffset();
        // The indices are shifted by the project's first frame offset: with an offset of 1000,
        // indices 0 to 9 export frames 1000 to 1009.
        renderer.populateClipIndices(params, *project, firstFrameOffset + index_start,
                                     firstFrameOffset + index_finish, pulldown);

        QVector<Prm::View> exported;
        // With no views given, the view of the project's current frame is exported. Two or more
        // views share one stream unless separate_streams asks for one stream each.
        if (views.isEmpty())
            exported.append(project->currentFrame().view);
        for (const View& view : views)
            exported.append(view.getView());
        params.setViewsToExport(exported, properties.views(), !separate_streams && exported.size() >= 2);
        // The extension decides the footage kind, without regard to case: ".mov" or ".MOV" gives a
        // movie, any other extension an image sequence.
        params.setFootageKind(extension.toLower() == QLatin1String(".mov") ? Rirediro::ExportClipParams::Movie
                                                                           : Rirediro::ExportClipParams::ImageSequence);

        // True when there is no frame info or its colour settings need no conversion.
        const bool noConversion = !(frameInfo && frameInfo->colorSpaceSettings().bConversionRequired());
        if (renderer.prepareToSaveClip(*project, params, noConversion, 3)) {
            // Outside an embedded run, the frame manager drops every frame from memory but the
            // current one and switches its cache strategy before saving.
            if (!isEmbedded()) {
                frames.vClearOutMemoryExceptForFrame(project->currentFrame(), 0);
                frames.vSetCacheStrategyRecycle(true);
                frames.vSetCacheStrategy(0, false);
            }
            renderer.doSaveClip(*project, params, 3);
            // Set only when the save was prepared and run, and named after the first file number
            // in the default view.
            renderer.m_firstFileName = params.fileNameForFrame(
                Prm::Context(Prm::Time::fromDouble(params.firstFileNumber()), Prm::View(Prm::View::defaultViewId()), 3));
        }
    }
    // Checked after the block has released the project, and fails when the save was never run.
    detector().check(!renderer.m_firstFileName.isEmpty(), s_source, 715,
                     QStringLiteral("! renderer.m_firstFileName.isEmpty()"), tr("Exporting failed"));
}

void Clip::relink(const QString& path, const QString& prefix, const QString& suffix, unsigned int start_frame,
                  unsigned int end_frame, const View& view)
{
    // The view must be one of the clip's views, and the path must be absolute.
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const Prm::View clipView = view.getView();
    detector().check(clip->clipInfo().hasView(clipView), s_source, 309,
                     QStringLiteral("clipViews.end() != std::find( clipViews.begin(), clipViews.end(), clipView )"),
                     tr("Clip '%1' does not have the view '%2'").arg(clip->name(), view.__repr__()));
    const QFileInfo dirOrFileInfo(path);
    detector().check(dirOrFileInfo.isAbsolute(), s_source, 311, QStringLiteral("dirOrFileInfo.isAbsolute()"),
                     tr("Path to clip must be absolute"));

    const TQ_BaseClipInfo baseInfo = clip->baseClip().baseInfo();
    TQ_ClipInfo info = clip->clipInfo();
    const Prm::View target = atView(info, clipView);

    // A folder: the clip's own file names, looked for in it, for the view
    // being relinked.
    QString fileName = path;
    // For a folder, the stream path is set to it first, so that the clip's first file name is
    // looked for inside it.
    if (dirOrFileInfo.isDir()) {
        info.streamPath().setValue(path, target);
        fileName = info.firstFileName(clipView);
    }
    detector().check(QFileInfo(fileName).exists(), s_source, 323, QStringLiteral("QFileInfo( fileName ).exists()"),
                     tr("File '%1' not found").arg(fileName));

    TQ_BaseClipInfo footageBase;
    TQ_ClipInfo footage;
    QString refusal;
    // The footage must be read, whether or not a clip was validated when made.
    if (!Dururev::getInfoFromMovieFile(fileName, footageBase, footage, true, &refusal))
        Rirediro::throwException<VUVI_BadFile>(withRefusal(tr("Can't get info from file '%1'").arg(fileName), refusal));

    const Prm::View found = atView(footage, Prm::View());
    const unsigned int first = footage.minIndex();
    const unsigned int last = footage.maxIndex();
    // NoFrame means "not given": footage indexed 1001 to 1100 then relinks over the whole range.
    if (start_frame == NoFrame)
        start_frame = first;
    if (end_frame == NoFrame)
        end_frame = last;
    // An end_frame below `first` is caught as well, since start_frame must then be at least
    // `first` and no higher than end_frame.
    if (start_frame < first)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("start_frame '%1' out of range (must be '%2' or higher)").arg(start_frame).arg(first));
    if (start_frame > last)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("start_frame '%1' out of range (must be '%2' or lower)").arg(start_frame).arg(last));
    if (end_frame > last)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("end_frame '%1' out of range (must be '%2' or lower)").arg(end_frame).arg(last));
    if (start_frame > end_frame)
        Rirediro::throwException<VUVI_OutOfRange>(
            tr("start_frame '%1' must be lower that or equal to end_frame '%2'").arg(start_frame).arg(end_frame));

    info.streamPath().setValue(footage.streamPath().value(found), target);
    // An empty prefix or suffix keeps the one that the footage itself gives.
    info.prefix().setValue(prefix.isEmpty() ? footage.prefix().value(found) : fsString(prefix), target);
    info.suffix().setValue(suffix.isEmpty() ? footage.suffix().value(found) : fsString(suffix), target);
    info.firstIndex().setValue(start_frame, target);
    info.lastIndex().setValue(end_frame, target);
    info.indexWidth().setValue(footage.indexWidth().value(found), target);
    info.isSequence().setValue(footage.isSequence().value(Prm::View()), clipView);
    // The length follows from the range: 1001 to 1100 gives 100 frames.
    info.setLength(end_frame - start_frame + 1, clipView);
    clip->vReplaceInfoAndFootage(baseInfo, info);
}

void Clip::relink(const StreamInfo& stream_info, const View& view)
{
    // The stream's fields are passed on as they stand, so its start and end frames take the other
    // overload's checks.
    relink(stream_info.get_path(), stream_info.get_prefix(), stream_info.get_suffix(), stream_info.get_start_frame(),
           stream_info.get_end_frame(), view);
}

// ---- image and parameters -------------------------------------------------------

ImageData Clip::image(unsigned int frame, View view, bool allocate)
{
    const boost::shared_ptr<VUVI_Clip> clip = internalClip();
    const boost::shared_ptr<VUVI_ProjectManager> project = PM();
    // The frame is counted from 0 at the clip's first file, as the warning below tells.
    const Prm::Context context = ParameterPath::context(double(frame), view);
    const TQ::ClipID clipId = clip->clipID();
    Bsc::detail::GanImage_Ptr<Gan_Image> image =
        project->frameManager().spgiGetDerivedImage(clipId, context, allocate, false);
    // No image gives an empty ImageData; the warning is given only when the frame lies outside the
    // clip, not for other failures.
    if (!image) {
        if (!clip->hasFrame(context))
            warnFrameOutside(*clip, frame, view);
        return ImageData();
    }
    // The location names the project, clip and frame that the pixels came from, the form in which
    // CacheInvalidator takes a change of them.
    return ImageData(std::move(image), ImageLocation(project.get(), clipId, context));
}

Parameter Clip::parameter(const QStringList& name_components)
{
    // The name components are resolved against the core clip's own parameter set.
    return Parameter(clipParameterSet(), name_components);
}

ParameterSet Clip::parameter_set(const QStringList& name_components)
{
    return ParameterSet(clipParameterSet(), name_components);
}

ParameterSet Clip::base_parameter_set(const QStringList& name_components)
{
    // The base clip is cast to a parameter set, and the cast gives null for a base clip that is no
    // parameter set.
    const boost::shared_ptr<TQ::IBaseClip> baseClip = PyHandle<void>::fromWeakToShared(m_baseClip);
    return ParameterSet(boost::dynamic_pointer_cast<Prm::ParameterSet>(baseClip), name_components);
}

boost::shared_ptr<Prm::ParameterSet> Clip::clipParameterSet() const
{
    // The core clip's own weak reference to itself: a clip being destroyed
    // throws boost::bad_weak_ptr.
    const boost::shared_ptr<TQ::IClip> clip = internalClip()->shared_from_this();
    return boost::dynamic_pointer_cast<Prm::ParameterSet>(clip);
}
