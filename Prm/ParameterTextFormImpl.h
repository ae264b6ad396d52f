/*
 * Turns a parameter into script-like text lines and reads them back one line at a time. bStreamOut
 * chooses between the one-line form and the view-list form, and writes keyframe lines through
 * TypedSerialisedKeyframe::toString. streamInValue dispatches each incoming line by its keyword.
 * Keyframe lines go through TypedSerialisedKeyframe::setFromString and then importKeyframe. A
 * view-list line must come before the lines of the views it names, because reading it clears all
 * view data.
 */
#pragma once

// Prm::Parameter<T>: the text form, one fact a line. Included by
// Prm/Parameter.h.
//
// A parameter writes either a single value line ("clip.value=3") or a view
// list followed by, per view, its static value or its keyframe lines, then
// the static values of keyed views, the hidden flag, the extrapolations and
// the master's name:
//   clip.views=[0]
//   clip.keyframes.append( Key( 10, 5, constant ) )
//   clip.keyframes.append( Key( 20, 7, constant ) )
//   clip.view[0].value=3
//   clip.before=constant
//   clip.after=constant
// Times and bezier handles are written so that they read back exactly.

#include <Bsc/ScopedSignalBlocker.h>

#include <QCoreApplication>
#include <QStringList>

#include <boost/make_shared.hpp>

#include <algorithm>
#include <cmath>
#include <exception>

namespace Prm {

// ---- one keyframe ----

template <typename T>
Parameter<T>::TypedSerialisedKeyframe::TypedSerialisedKeyframe()
    : m_context(Time::fromDouble(Time::INVALID_TIME_VALUE), View(View::defaultViewId()), 3)
{
}

// When a filter is set, setFromString uses it to rewrite the value text before parsing; toString
// never uses it.
template <typename T>
Parameter<T>::TypedSerialisedKeyframe::TypedSerialisedKeyframe(const Context& context, const T& value,
                                                               const IType& itype,
                                                               boost::function<QString(const QString&)> valueFilter)
    : m_context(context), m_value(value), m_itype(itype), m_valueFilter(std::move(valueFilter))
{
}

template <typename T>
void Parameter<T>::TypedSerialisedKeyframe::adjustTime(float offset)
{
    // Moves the keyframe along the time axis by offset and keeps its view; for example, a key at
    // 10 shifted by -2.5 lands at 7.5.
    m_context = Context(Time::fromDouble(m_context.time.toDouble() + double(offset)), m_context.view, 3);
}

template <typename T>
QString Parameter<T>::TypedSerialisedKeyframe::toString() const
{
    // Bezier keys write their handle numbers, joined with ", ", in place of an interpolation name.
    // They also use the bezier key keyword, so a reader knows which form the third field holds.
    const bool bezier = m_itype.interpolation == InterpolationBezier;
    QString shape;
    if (bezier) {
        QStringList handles;
        for (const double handle : m_itype.data)
            handles.append(detail::formatNumber(handle));
        shape = handles.join(QStringLiteral(", "));
    } else {
        shape = qstrInterpolationTypeString(m_itype.interpolation);
    }
    const QString declaration = QStringLiteral("%1.append( %2( %3, %4, %5 ) )")
                                    .arg(ParameterStrings::keyframes,
                                         bezier ? ParameterStrings::bezierKey : ParameterStrings::key,
                                         detail::formatNumber(m_context.time.toDouble()),
                                         detail::ValueText<T>::write(m_value), shape);
    // Only a non-default view gets a prefix, so a single-view parameter's keyframe lines look like
    // the example at the top of the file.
    if (m_context.view.id() == View::defaultViewId())
        return declaration;
    return View::toString(m_context.view) + declaration;
}

template <typename T>
void Parameter<T>::TypedSerialisedKeyframe::setFromString(const QString& text)
{
    QString rest = text;
    // A view prefix on the text takes precedence. Without one, the keyframe keeps its own view, or
    // the default view when its own id is negative.
    View view = m_context.view.id() >= 0 ? m_context.view : View(View::defaultViewId());
    View::extractStringPrefix(rest, view);
    if (!rest.startsWith(ParameterStrings::keyframes, Qt::CaseInsensitive))
        detail::refuse(QCoreApplication::translate("Parameter", "Cannot parse keyframe string '%1'").arg(rest));

    QString timeText;
    QString valueText;
    IType itype;
    bool timeOk = false;
    double time = 0.0;
    // timeOk stays false when the declaration does not parse, so a malformed block and a
    // non-finite time are both refused.
    if (detail::parseKeyframeDeclaration(rest, timeText, valueText, itype))
        time = timeText.toDouble(&timeOk);
    if (!timeOk || !std::isfinite(time))
        detail::refuse(QCoreApplication::translate("Parameter", "Failed to parse Key() block: '%1'").arg(rest));

    // The filter runs on the raw value text, before ValueText<T> parses it.
    if (m_valueFilter)
        valueText = m_valueFilter(valueText);
    T value{};
    detail::ValueText<T>::read(valueText, value);

    // Members change only here, after the view, time and value have all been parsed.
    m_context = Context(Time::fromDouble(time), view, 3);
    m_itype = itype;
    m_value = value;
}

// ---- writing ----

template <typename T>
typename Parameter<T>::KeyframeVector Parameter<T>::keyframesOf(const View& view) const
{
    // When the parameter is not keyframed, every view reports no keys, so writers fall back to
    // static values.
    if (!isKeyframed())
        return KeyframeVector();
    // The keys are copied out under the view data's lock, so writers work on a snapshot.
    const LockedKeyframes keys(&m_views.viewData(view));
    return keys.keyframes();
}

template <typename T>
void Parameter<T>::writeKeyframeLines(QTextStream& out, const QString& prefix, const View& view,
                                      const KeyframeVector& keys) const
{
    // Each key is wrapped in a temporary serialised keyframe, so text output shares one format
    // with getSerialisedKeyframe.
    for (const KeyframeData<T>& key : keys)
        out << prefix << TypedSerialisedKeyframe(Context(key.time, view, 3), key.value, key.itype).toString() << Qt::endl;
}

template <typename T>
void Parameter<T>::writeStaticValue(QTextStream& out, const QString& prefix, const View& view) const
{
    out << prefix << View::toString(view) << ParameterStrings::value << '='
        << detail::ValueText<T>::write(m_views.viewData(view).staticValue) << Qt::endl;
}

template <typename T>
void Parameter<T>::writeSingleViewValues(QTextStream& out, const QString& prefix, const View& view,
                                         bool forceViewPart) const
{
    // There are three cases. Keys give keyframe lines. A forced or non-default view gives a
    // view-prefixed value line. Anything else gives the bare "value=" line of the one-line form.
    const KeyframeVector keys = keyframesOf(view);
    if (!keys.isEmpty()) {
        writeKeyframeLines(out, prefix, view, keys);
    } else if (forceViewPart || view.id() != View::defaultViewId()) {
        writeStaticValue(out, prefix, view);
    } else {
        out << prefix << ParameterStrings::value << '=' << detail::ValueText<T>::write(m_views.viewData(view).staticValue)
            << Qt::endl;
    }
}

template <typename T>
bool Parameter<T>::bStreamOut(QTextStream& out, const QString& prefix, bool useName) const
{
    // With useName, the script name and a dot follow the caller's prefix. An empty script name
    // leaves the prefix bare, so lines start straight at the keyword.
    const QString linePrefix =
        useName && !scriptName().isEmpty() ? prefix + scriptName() + QLatin1Char('.') : prefix;
    const std::vector<View>& views = viewList();
    const bool animated = isKeyframed();

    // The one-line form is used only when view 0 is the sole view and has no keys. Anything else
    // needs the view list first, because reading that list back is what creates the views.
    if (views.size() == 1 && views.front() == View(0) && keyframesOf(View(0)).isEmpty()) {
        writeSingleViewValues(out, linePrefix, View(0), false);
    } else {
        QStringList ids;
        for (const View& view : views)
            ids.append(QString::number(view.id()));
        out << linePrefix << ParameterStrings::views << "=[" << ids.join(QStringLiteral(", ")) << ']' << Qt::endl;
        // In view-list order, unkeyed views write their static value here and keyed views write
        // their keyframe lines.
        for (const View& view : views) {
            const KeyframeVector keys = keyframesOf(view);
            if (keys.isEmpty())
                writeStaticValue(out, linePrefix, view);
            else
                writeKeyframeLines(out, linePrefix, view, keys);
        }
    }
    if (animated) {
        // Keyed views keep a static value too (it shows when keys are removed).
        for (const View& view : views) {
            if (!keyframesOf(view).isEmpty())
                writeStaticValue(out, linePrefix, view);
        }
    }
    if (isHidden())
        out << linePrefix << ParameterStrings::hidden << "=1" << Qt::endl;
    // Extrapolations are written only for animated parameters, which matches the getters ignoring
    // the stored modes otherwise.
    if (animated) {
        out << linePrefix << ParameterStrings::before << '=' << qstrExtrapolationTypeString(m_extrapolationBefore) << Qt::endl;
        out << linePrefix << ParameterStrings::after << '=' << qstrExtrapolationTypeString(m_extrapolationAfter) << Qt::endl;
    }
    if (const ParameterWithoutType* master = masterParameter())
        out << linePrefix << ParameterStrings::masterParameterId << '=' << master->extendedName() << Qt::endl;
    // Always reports success.
    return true;
}

// ---- reading ----

template <typename T>
bool Parameter<T>::streamInValue(const QString& line, const ProjectFileVersion& version,
                                 boost::function<QString(const QString&)> valueFilter)
{
    // Loading is one change for observers: announcements stay blocked (all
    // but removed views), and appended keyframes keep the segment records
    // their lines carry. All three are undone on every way out, in reverse.
    struct StreamingFlag
    {
        // Saves the previous flag and restores it in the destructor, so nested or failing loads
        // leave m_streamingIn as it was.
        explicit StreamingFlag(bool& flag) : m_flag(flag), m_saved(flag) { flag = true; }
        ~StreamingFlag() { m_flag = m_saved; }
        bool& m_flag;
        bool m_saved;
    } streaming(m_streamingIn);
    const Bsc::ScopedSignalBlocker blocker(this);
    const ScopedSignalPermit permit(*this, ParameterChange::ViewRemoved);

    // Reading a view list starts over: all view data is cleared, then one data block is created
    // per listed view.
    if (line.startsWith(ParameterStrings::views)) {
        // Streams older than the view-list version ignore the line and keep their data.
        if (version < StreamVersion::anyViewList)
            return true;
        clearViewData();
        const std::vector<View> views = detail::parseViewList(line);
        for (const View& view : views)
            targetData(view);
        // In the view map, creating data for a non-zero view first creates view 0's data. View 0
        // is therefore deleted again when the list does not name it; for example, "views=[1, 2]"
        // ends with only views 1 and 2.
        if (std::find(views.begin(), views.end(), View(0)) == views.end())
            deleteView(View(0));
        return true;
    }

    QString rest = line;
    View view(View::defaultViewId());
    const bool hasViewPrefix = View::extractStringPrefix(rest, view);
    const auto is = [&rest](const QString& keyword) { return rest.startsWith(keyword, Qt::CaseInsensitive); };
    const QString field = rest.section(QLatin1Char('='), 1, 1);

    // A fresh keyframe with the line's view is filled from the text and imported. Any
    // std::exception from parsing or importing becomes false.
    if (is(ParameterStrings::keyframes)) {
        try {
            TypedSerialisedKeyframe keyframe(Context(Time::fromDouble(0.0), view, 3), T(), IType(), valueFilter);
            keyframe.setFromString(rest);
            importKeyframe(keyframe);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
    if (is(ParameterStrings::value)) {
        QString text = rest.section(QLatin1Char('='), 1, -1);
        if (valueFilter)
            text = valueFilter(text);
        // An unprefixed value line in a stream that has view lists is the one-line form. Views
        // read earlier are dropped before the value is stored for the default view.
        if (!hasViewPrefix && version >= StreamVersion::anyViewList)
            clearViewData();
        try {
            detail::ValueText<T>::read(text, targetData(view).staticValue);
        } catch (const std::exception&) {
            return false; // no value of T: the line is not this parameter's
        }
        return true;
    }
    if (is(ParameterStrings::hidden)) {
        // Any non-zero integer hides the parameter; text that is not a number reads as 0 and shows
        // it.
        hide(field.toInt() != 0);
        return true;
    }
    // Accepted and ignored, so the line is not reported as unrecognised.
    if (is(ParameterStrings::isKeyframed))
        return true;
    if (is(ParameterStrings::after)) {
        bStringToExtrapolationType(field, m_extrapolationAfter);
        return true;
    }
    if (is(ParameterStrings::before)) {
        bStringToExtrapolationType(field, m_extrapolationBefore);
        return true;
    }
    if (is(ParameterStrings::masterParameterId)) {
        setMasterParameterId(field);
        return true;
    }
    // False tells the caller that no keyword of this parameter matched the line.
    return false;
}

template <typename T>
boost::shared_ptr<SerialisedKeyframe> Parameter<T>::getSerialisedKeyframe(Context context) const
{
    // The default-constructed context acts as a sentinel. It asks for an empty keyframe, ready for
    // setFromString, rather than a lookup.
    if (context == Context(Time::fromDouble(Time::INVALID_TIME_VALUE), View(View::defaultViewId()), 3))
        return boost::make_shared<TypedSerialisedKeyframe>();
    const LockedKeyframes keys(&m_views.viewData(context.view));
    const unsigned int index = keyframeIndexForTime(context.time, keys);
    // When no keyframe sits at exactly that time, the result is a null pointer.
    if (index == NO_KEYFRAME)
        return boost::shared_ptr<SerialisedKeyframe>();
    const KeyframeData<T>& key = keys.keyframes()[int(index)];
    return boost::make_shared<TypedSerialisedKeyframe>(Context(key.time, context.view, 3), key.value, key.itype);
}

template <typename T>
void Parameter<T>::importKeyframe(const SerialisedKeyframe& keyframe)
{
    // A keyframe of another value type makes this reference cast throw std::bad_cast, which
    // streamInValue turns into false.
    const auto& typed = dynamic_cast<const TypedSerialisedKeyframe&>(keyframe);
    const Context context = typed.context();
    // The value is set first because that call returns the keyframe's index, which the
    // interpolation data then needs.
    const unsigned int index = vSetValue(typed.value(), context);
    vSetInterpolation(typed.itype().interpolation, context);
    vSetInterpolationData(typed.itype(), index, context.view);
}

} // namespace Prm
