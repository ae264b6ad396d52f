#pragma once

#include <Prm/ClipIDParameter.h>
#include <Prm/Parameter.h>
#include <Rirediro/Clips/ClipID.h>

#include <boost/function.hpp>

#include <QString>
#include <QVariant>

#include <new>

namespace LC {

// The clips a render of one kind reads from and writes to, a clip id per
// view (0: none). A new layer renders from the clip it is drawn on; the
// output clip is made by the render.
class RenderClipParameters
{
public:
    RenderClipParameters();
    virtual ~RenderClipParameters();

    TQ::ClipIDParameter& inputClipID() { return m_inputClip; }
    const TQ::ClipIDParameter& inputClipID() const { return m_inputClip; }
    TQ::ClipIDParameter& outputClipID() { return m_outputClip; }
    const TQ::ClipIDParameter& outputClipID() const { return m_outputClip; }

private:
    TQ::ClipIDParameter m_inputClip;
    TQ::ClipIDParameter m_outputClip;
};

// The clip an insert places: set by id, or by the name of a clip of the
// project, which `clipNamed` finds (0 when none has it: the name is then
// refused, "No clip named 'poster' in the project").
class InsertClipParameter : public TQ::ClipIDParameter
{
public:
    InsertClipParameter();
    void setClipNames(boost::function<TQ::ClipID(const QString&)> clipNamed) { m_clipNamed = std::move(clipNamed); }

    void setVariantValue(const QVariant& value, const Prm::Context& context) override;
    void setVariantValue(const QVariant& value, const Prm::Context& context, const std::nothrow_t&) override;

private:
    // The id a text names, or the value as it is.
    QVariant clipOf(const QVariant& value, bool& unknown) const;

    boost::function<TQ::ClipID(const QString&)> m_clipNamed;
};

// What an insert puts into a layer's shape: the frames of the insert clip
// (pinned to the layer's surface), or the layer's matte colour without one.
class InsertParameterSet : public RenderClipParameters
{
public:
    InsertParameterSet();
    InsertClipParameter& insertClipID() { return m_insertClip; }
    const InsertClipParameter& insertClipID() const { return m_insertClip; }

private:
    InsertClipParameter m_insertClip;
};

// How a clip's horizon is levelled: each frame turned by `angle` degrees
// (positive counter-clockwise on screen), keyframed.
class ReorientParameterSet : public RenderClipParameters
{
public:
    ReorientParameterSet();
    Prm::Parameter<double>& angle() { return m_angle; }
    const Prm::Parameter<double>& angle() const { return m_angle; }

private:
    Prm::Parameter<double> m_angle;
};

} // namespace LC
