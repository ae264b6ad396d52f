#include "ColorParameters.h"

#include "Clip.h"
#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"

#include <QMetaMethod>

#include <exception>

ColorParameters::ColorParameters(Colorspace colorspace, ColorConversion conversion, float offset, float softclip,
                                 float log_reference_white, float log_reference_black, float gamma)
    : QObject(nullptr)
    , SbkCleaner(this)
    , m_colorspace(colorspace)
    , m_conversion(conversion)
    , m_offset(offset)
    , m_softclip(softclip)
    , m_logReferenceWhite(log_reference_white)
    , m_logReferenceBlack(log_reference_black)
    , m_gamma(gamma)
{
}

ColorParameters::~ColorParameters() = default;

ColorParameters& ColorParameters::operator=(const ColorParameters& other)
{
    if (this == &other)
        return *this;
    m_colorspace = other.m_colorspace;
    m_conversion = other.m_conversion;
    m_offset = other.m_offset;
    m_softclip = other.m_softclip;
    m_logReferenceWhite = other.m_logReferenceWhite;
    m_logReferenceBlack = other.m_logReferenceBlack;
    m_gamma = other.m_gamma;
    announceChange(AllSettings);
    return *this;
}

bool ColorParameters::operator==(const ColorParameters& other) const
{
    return this == &other
           || (m_colorspace == other.m_colorspace && m_conversion == other.m_conversion && m_offset == other.m_offset
               && m_softclip == other.m_softclip && m_logReferenceWhite == other.m_logReferenceWhite
               && m_logReferenceBlack == other.m_logReferenceBlack && m_gamma == other.m_gamma);
}

void ColorParameters::set_colorspace(Colorspace colorspace)
{
    m_colorspace = colorspace;
    announceChange(ColorspaceSetting);
}

void ColorParameters::set_conversion(ColorConversion conversion)
{
    m_conversion = conversion;
    announceChange(ConversionSetting);
}

void ColorParameters::set_offset(float offset)
{
    m_offset = offset;
    announceChange(OffsetSetting);
}

void ColorParameters::set_softclip(float softclip)
{
    m_softclip = softclip;
    announceChange(SoftclipSetting);
}

void ColorParameters::set_log_reference_white(float white)
{
    m_logReferenceWhite = white;
    announceChange(LogReferenceWhiteSetting);
}

void ColorParameters::set_log_reference_black(float black)
{
    m_logReferenceBlack = black;
    announceChange(LogReferenceBlackSetting);
}

void ColorParameters::set_gamma(float gamma)
{
    m_gamma = gamma;
    announceChange(GammaSetting);
}

void ColorParameters::takeQuietly(Colorspace colorspace, ColorConversion conversion, float offset, float softclip,
                                  float log_reference_white, float log_reference_black, float gamma)
{
    m_colorspace = colorspace;
    m_conversion = conversion;
    m_offset = offset;
    m_softclip = softclip;
    m_logReferenceWhite = log_reference_white;
    m_logReferenceBlack = log_reference_black;
    m_gamma = gamma;
}

void ColorParameters::addFollower(Clip* clip)
{
    const std::lock_guard<std::mutex> lock(m_followersMutex);
    m_followers.removeAll(QPointer<QObject>()); // clips gone since
    if (!m_followers.contains(clip))
        m_followers.append(clip);
}

void ColorParameters::removeFollower(Clip* clip)
{
    const std::lock_guard<std::mutex> lock(m_followersMutex);
    m_followers.removeAll(QPointer<QObject>(clip));
}

QVector<QPointer<QObject>> ColorParameters::followers() const
{
    const std::lock_guard<std::mutex> lock(m_followersMutex);
    return m_followers;
}

void ColorParameters::announceChange(unsigned settings)
{
    // The clips are called directly, not through the signal: each is held
    // while it writes, so that another thread's deletion of it waits, and
    // one that is going already (a Qt connection would still reach it) is
    // left out. Each writes only the settings changed: the others may have
    // changed in its clip since (through another Clip of it), and this
    // object's copy of them is no reason to undo that. A clip that cannot
    // take the settings in (its project is gone) keeps no other from them:
    // its error is thrown once all have been told.
    std::exception_ptr failure;
    for (const QPointer<QObject>& follower : followers()) {
        const Runtime::GuardedUse use(follower);
        try {
            if (QObject* clip = use.get())
                static_cast<Clip*>(clip)->writeColorSettings(settings);
        } catch (...) {
            if (!failure)
                failure = std::current_exception();
        }
    }
    // Python slots may hear it and wait for threads that use the core: the
    // core is lent meanwhile, and only when someone listens (a clip being
    // set up announces with no one to hear, amid work on the core).
    static const QMetaMethod changed = QMetaMethod::fromSignal(&ColorParameters::propertyChanged);
    if (isSignalConnected(changed)) {
        const Runtime::CoreLent lent;
        Q_EMIT propertyChanged();
    }
    if (failure)
        std::rethrow_exception(failure);
}
