/*
 * Names the render parameters for scripts and lets an insert clip be set by name as well as by ID.
 * A string value is looked up through m_clipNamed. A found clip is stored as its ID. An unknown
 * name makes the throwing setter throw, while the nothrow setter leaves the value unchanged. Any
 * other value passes through to the clip-ID parameter as it is.
 */
#include "LC/RenderParameters.h"

#include <QCoreApplication>

#include <stdexcept>

namespace LC {

RenderClipParameters::RenderClipParameters()
{
    m_inputClip.setScriptName(QStringLiteral("inputClipID"));
    m_outputClip.setScriptName(QStringLiteral("outputClipID"));
}

RenderClipParameters::~RenderClipParameters() = default;

InsertClipParameter::InsertClipParameter() : Prm::ParameterWithoutType(false, false, nullptr) {}

QVariant InsertClipParameter::clipOf(const QVariant& value, bool& unknown) const
{
    unknown = false;
    // Non-string values, or no lookup installed, pass through untouched, with unknown left false.
    if (value.userType() != QMetaType::QString || !m_clipNamed)
        return value;
    const TQ::ClipID clip = m_clipNamed(value.toString());
    // A lookup result of 0 means no clip has that name, and the string is returned as it came.
    unknown = clip == 0;
    return clip != 0 ? QVariant(clip) : value;
}

void InsertClipParameter::setVariantValue(const QVariant& value, const Prm::Context& context)
{
    bool unknown = false;
    const QVariant clip = clipOf(value, unknown);
    if (unknown)
        throw std::runtime_error(QCoreApplication::translate("Parameter", "No clip named '%1' in the project")
                                     .arg(value.toString())
                                     .toUtf8()
                                     .toStdString());
    TQ::ClipIDParameter::setVariantValue(clip, context);
}

void InsertClipParameter::setVariantValue(const QVariant& value, const Prm::Context& context,
                                          const std::nothrow_t& nothrow)
{
    bool unknown = false;
    const QVariant clip = clipOf(value, unknown);
    // An unknown name is dropped silently here, and the parameter keeps its previous value.
    if (!unknown)
        TQ::ClipIDParameter::setVariantValue(clip, context, nothrow);
}

InsertParameterSet::InsertParameterSet()
{
    m_insertClip.setScriptName(QStringLiteral("insertClipID"));
}

ReorientParameterSet::ReorientParameterSet()
{
    m_angle.setScriptName(QStringLiteral("angle"));
}

} // namespace LC
