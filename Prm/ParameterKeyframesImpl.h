/*
 * Finds, reads and edits the keyframes of a Parameter<T>, which keeps for each view a PVData
 * holding a static value and a time-sorted keyframe list behind a mutex. Reads take that mutex
 * through LockedKeyframes and search with the detail helpers: exactIndex for a key at exactly a
 * time, lowerBound and upperBound for positions, and nearestIndex for the closest key. Edits lock
 * the PVData returned by targetData, change the list through insertKeyframe or the list's setters,
 * release the lock, and only then notify through ParameterChange. NO_KEYFRAME is the answer
 * whenever no key fits.
 */
#pragma once

// Prm::Parameter<T>: keyframe search, reading and editing.
// Included by Prm/Parameter.h.

#include <QCoreApplication>

#include <boost/function.hpp>

#include <algorithm>
#include <cmath>
#include <stdexcept>

namespace Prm {

namespace detail {
// Keyframes stand at finite times: a time that is not a number, or is
// infinite, has no place among them (nor in the text a project file
// keeps them in, which refuses it).
inline bool keyframesHoldTime(Time time)
{
    // NaN and infinities fail here: vSetValue then writes the static value, iAddKeyframe adds
    // nothing, and adjustKeyframesTime throws.
    return std::isfinite(time.toDouble());
}
} // namespace detail

template <typename T>
const typename Parameter<T>::PVData* Parameter<T>::keyedData(const View& view) const
{
    // Null means there are no keys to read: the parameter is unkeyed, or it is splittable and the
    // view lacks data of its own.
    if (!isKeyframed())
        return nullptr;
    if (splittable() && !hasViewData(view))
        return nullptr;
    return &m_views.viewData(view);
}

template <typename T>
unsigned int Parameter<T>::keyframeIndexForTime(Time time, const LockedKeyframes& keys) const
{
    // Only an exact time match counts; e.g. keys at 0, 10 and 20 give 1 for time 10 and
    // NO_KEYFRAME for time 15.
    const int index = detail::exactIndex(keys.keyframes(), time);
    return index < 0 ? NO_KEYFRAME : unsigned(index);
}

template <typename T>
unsigned int Parameter<T>::keyframeIndexForTime(const Context& context) const
{
    // Unlike the readers below, this goes straight to the view's data without keyedData's checks.
    const LockedKeyframes keys(&m_views.viewData(context.view));
    return keyframeIndexForTime(context.time, keys);
}

template <typename T>
unsigned int Parameter<T>::insertionIndex(Time time, const LockedKeyframes& keys) const
{
    // The first index whose key is not before the time; with keys at 0, 10 and 20, time 15 gives 2
    // and time 10 gives 1.
    return unsigned(detail::lowerBound(keys.keyframes(), time));
}

// ---- reading ----

template <typename T>
unsigned int Parameter<T>::keyframeCount(const View& view) const
{
    const LockedKeyframes keys(keyedData(view));
    return unsigned(keys.keyframes().size());
}

template <typename T>
bool Parameter<T>::bKeyframeAt(const Context::Explicit& context) const
{
    const PVData* data = keyedData(context.view);
    if (!data)
        return false;
    const LockedKeyframes keys(data);
    return detail::findKeyframeAtTime(keys.keyframes(), context.time);
}

template <typename T>
Context Parameter<T>::keyframeTime(unsigned int index, const View& view) const
{
    if (isKeyframed()) {
        const LockedKeyframes keys(&m_views.viewData(view));
        // An index out of range, or an unkeyed parameter, yields time 0 rather than NO_KEYFRAME.
        if (index < unsigned(keys.keyframes().size()))
            return Context(keys.keyframes().timeAt(int(index)), view, 3);
    }
    return Context(Time::fromDouble(0.0), view, 3);
}

template <typename T>
KeyframeData<T> Parameter<T>::keyframe(unsigned int index, const View& view) const
{
    const PVData& data = m_views.viewData(view);
    if (isKeyframed()) {
        const LockedKeyframes keys(&data);
        const KeyframeVector& keyframes = keys.keyframes();
        // The index is clamped to the last key: with three keys, index 7 returns key 2.
        if (!keyframes.isEmpty())
            return keyframes[int(std::min(index, unsigned(keyframes.size() - 1)))];
    }
    // With no keys, the result is built from the view's static value, the default interpolation
    // and an invalid time, which callers can test.
    KeyframeData<T> none;
    none.time = Time::fromDouble(Time::INVALID_TIME_VALUE);
    none.value = data.staticValue;
    none.itype.interpolation = m_defaultInterpolation;
    return none;
}

template <typename T>
T Parameter<T>::keyframeValue(unsigned int index, const View& view) const
{
    return keyframe(index, view).value;
}

template <typename T>
QVector<Context> Parameter<T>::allKeyframes() const
{
    QVector<Context> contexts;
    if (!isKeyframed())
        return contexts;
    // Lists the keys view by view in viewList order, and each view's keys in time order.
    const std::vector<View> views = viewList();
    for (const View& view : views) {
        const unsigned int count = keyframeCount(view);
        for (unsigned int i = 0; i < count; ++i)
            contexts.append(keyframeTime(i, view));
    }
    return contexts;
}

template <typename T>
bool Parameter<T>::bNextKeyframe(const Context& context, Context& next) const
{
    const LockedKeyframes keys(keyedData(context.view));
    const KeyframeVector& keyframes = keys.keyframes();
    // Strictly after: with keys at 0, 10 and 20, time 10 gives 20 and time 20 gives false.
    const int index = detail::upperBound(keyframes, context.time);
    if (index >= keyframes.size())
        return false;
    next = Context(keyframes.timeAt(index), context.view, 3);
    return true;
}

template <typename T>
bool Parameter<T>::bPreviousKeyframe(const Context& context, Context& previous) const
{
    const LockedKeyframes keys(keyedData(context.view));
    // Strictly before, since lowerBound lands on a key at the time itself: time 10 gives 0, and
    // time 0 gives false.
    const int index = int(insertionIndex(context.time, keys));
    if (index == 0)
        return false;
    previous = Context(keys.keyframes().timeAt(index - 1), context.view, 3);
    return true;
}

template <typename T>
bool Parameter<T>::bNearestKeyframeIndex(const Context& context, unsigned int& index) const
{
    const LockedKeyframes keys(keyedData(context.view));
    const int nearest = detail::nearestIndex(keys.keyframes(), context.time);
    // A negative index means no key was found.
    if (nearest < 0)
        return false;
    index = unsigned(nearest);
    return true;
}

template <typename T>
bool Parameter<T>::bNearestKeyframeTime(const Context& context, Time& time) const
{
    const LockedKeyframes keys(keyedData(context.view));
    const int nearest = detail::nearestIndex(keys.keyframes(), context.time);
    if (nearest < 0)
        return false;
    time = keys.keyframes().timeAt(nearest);
    return true;
}

template <typename T>
Interpolation Parameter<T>::interpolation(const Context& context) const
{
    // A parameter with an effective master reports the master's interpolation.
    const Parameter* master = effectiveMaster();
    if (master != this)
        return master->interpolation(context);
    if (!isKeyframed())
        return Interpolation(1);
    const LockedKeyframes keys(&m_views.viewData(context.view));
    const KeyframeVector& keyframes = keys.keyframes();
    if (keyframes.isEmpty())
        return m_defaultInterpolation;
    // Keys at 0, 10, 20: time 25 takes key 20's, time 10 takes key 10's, time -5 takes key 0's,
    // and time 15 takes key 10's, the key that starts that segment.
    const int index = detail::lowerBound(keyframes, context.time);
    if (index == keyframes.size())
        return keyframes.shapeAt(index - 1).interpolation;
    if (keyframes.timeAt(index) == context.time || index == 0)
        return keyframes.shapeAt(index).interpolation;
    return keyframes.shapeAt(index - 1).interpolation;
}

template <typename T>
Interpolation Parameter<T>::interpolation(const KeyframeIndex& index) const
{
    // Unlike interpolationData, this neither follows the master nor uses the default interpolation
    // for an index out of range.
    if (!isKeyframed())
        return Interpolation(1);
    const LockedKeyframes keys(&m_views.viewData(index.view));
    if (index.index >= unsigned(keys.keyframes().size()))
        return Interpolation(1);
    return keys.keyframes().shapeAt(int(index.index)).interpolation;
}

template <typename T>
IType Parameter<T>::interpolationData(const KeyframeIndex& index) const
{
    const Parameter* master = effectiveMaster();
    if (master != this)
        return master->interpolationData(index);
    IType itype;
    if (!isKeyframed()) {
        itype.interpolation = Interpolation(1);
        return itype;
    }
    const LockedKeyframes keys(&m_views.viewData(index.view));
    // Out of range gives an itype with the default interpolation and all other fields
    // default-constructed.
    if (index.index >= unsigned(keys.keyframes().size())) {
        itype.interpolation = m_defaultInterpolation;
        return itype;
    }
    return keys.keyframes().shapeAt(int(index.index));
}

// ---- editing ----

template <typename T>
unsigned int Parameter<T>::insertKeyframe(KeyframeVector& keys, Time time, const T& value)
{
    // The caller holds the lock and has made sure no key sits at this time. The new key takes the
    // previous key's interpolation, or the default when it goes first.
    const int index = detail::lowerBound(keys, time);
    KeyframeData<T> key;
    key.time = time;
    key.value = value;
    key.itype.interpolation = index > 0 ? keys.shapeAt(index - 1).interpolation : m_defaultInterpolation;
    // Inserted before an existing key, the new key's itype is initialised towards that key.
    // Appended at the end, the former last key is reshaped towards it instead, except while
    // streaming in, which keeps stored shapes. E.g. with keys 0 and 10, adding 5 shapes key 5, and
    // adding 20 reshapes key 10.
    if (index < keys.size()) {
        key.itype = initialiseInterpolation(key, keys.at(index), key.itype.interpolation);
    } else if (!keys.isEmpty() && !m_streamingIn) {
        const KeyframeData<T> formerLast = keys.last();
        keys.setShape(index - 1, initialiseInterpolation(formerLast, key, formerLast.itype.interpolation));
    }
    keys.insert(index, key);
    return unsigned(index);
}

template <typename T>
unsigned int Parameter<T>::vSetValue(const T& value, const Context& context)
{
    PVData& data = targetData(context.view);
    // An unkeyed parameter or a non-finite time writes the static value and returns NO_KEYFRAME;
    // nothing is sent when the value is unchanged.
    if (!isKeyframed() || !detail::keyframesHoldTime(context.time)) {
        if (data.staticValue == value)
            return NO_KEYFRAME;
        data.staticValue = value;
        ParameterChange::keyframeChangedValue(*this, NO_KEYFRAME, context.view);
        return NO_KEYFRAME;
    }

    unsigned int index = NO_KEYFRAME;
    bool added = false;
    bool changed = false;
    {
        const typename PVData::Lock lock(data.mutex);
        const int existing = detail::exactIndex(data.keyframes, context.time);
        // An existing key at the time takes the value; otherwise a key is inserted there.
        if (existing >= 0) {
            index = unsigned(existing);
            if (!(data.keyframes.valueAt(existing) == value)) {
                data.keyframes.setValue(existing, value);
                changed = true;
            }
        } else {
            index = insertKeyframe(data.keyframes, context.time, value);
            added = true;
        }
    }
    // Both notifications are sent after the lock is released, added before changed, and the index
    // is returned even when nothing changed.
    if (added)
        ParameterChange::keyframeAdded(*this, index, context.view);
    if (added || changed)
        ParameterChange::keyframeChangedValue(*this, index, context.view);
    return index;
}

template <typename T>
unsigned int Parameter<T>::iAddKeyframe(const Context& context)
{
    if (!isKeyframed() || !detail::keyframesHoldTime(context.time))
        return NO_KEYFRAME;
    // The value is taken before the view may get data of its own.
    const T current = value(context, nullptr);
    PVData& data = targetData(context.view);
    unsigned int index = NO_KEYFRAME;
    {
        const typename PVData::Lock lock(data.mutex);
        // A key already at that time is left alone and NO_KEYFRAME is returned, just as for an
        // unkeyed parameter.
        if (detail::exactIndex(data.keyframes, context.time) >= 0)
            return NO_KEYFRAME;
        index = insertKeyframe(data.keyframes, context.time, current);
    }
    ParameterChange::keyframeAdded(*this, index, context.view);
    return index;
}

template <typename T>
void Parameter<T>::iAddKeyframe(const Frame& frame, const AnimationState& state)
{
    if (!isKeyframed())
        return;
    for (const View& view : state.viewsToKey())
        iAddKeyframe(Context(frame.time(), view, 3));
}

template <typename T>
void Parameter<T>::vSetInterpolation(Interpolation interpolation, const Context& context)
{
    if (!isKeyframed())
        return;
    PVData& data = targetData(context.view);
    int index = -1;
    {
        const typename PVData::Lock lock(data.mutex);
        // Only a key exactly at the context's time is changed.
        index = detail::exactIndex(data.keyframes, context.time);
        if (index < 0)
            return;
        KeyframeData<T> key = data.keyframes.at(index);
        key.itype.interpolation = interpolation;
        // With a following key, the itype is rebuilt for the new interpolation; the last key keeps
        // its other itype fields.
        if (index + 1 < data.keyframes.size())
            key.itype = initialiseInterpolation(key, data.keyframes.at(index + 1), interpolation);
        data.keyframes.setShape(index, key.itype);
    }
    ParameterChange::keyframeChangedInterpolation(*this, unsigned(index), context.view);
}

template <typename T>
void Parameter<T>::vSetInterpolationData(IType itype, unsigned int index, const View& view)
{
    if (!isKeyframed())
        return;
    PVData& data = targetData(view);
    {
        const typename PVData::Lock lock(data.mutex);
        // The itype is stored as given without being rebuilt, and an index out of range is
        // ignored.
        if (index >= unsigned(data.keyframes.size()))
            return;
        data.keyframes.setShape(int(index), itype);
    }
    ParameterChange::keyframeChangedInterpolation(*this, index, view);
}

template <typename T>
void Parameter<T>::vDeleteKeyframe(const Context::Explicit& context)
{
    // Same guard as vDeleteAllKeyframes: no change for an unkeyed parameter, or for a splittable
    // view without data of its own.
    if (!isKeyframed() || (splittable() && !hasViewData(context.view)))
        return;
    PVData& data = targetData(context.view);
    int index = -1;
    {
        const typename PVData::Lock lock(data.mutex);
        index = detail::exactIndex(data.keyframes, context.time);
        if (index < 0)
            return;
        // A view keeps the value of its last keyframe.
        if (data.keyframes.size() == 1)
            data.staticValue = data.keyframes.valueAt(0);
        data.keyframes.remove(index);
    }
    // The notification carries the removed key's old index.
    ParameterChange::keyframeRemoved(*this, unsigned(index), Context(context.time, context.view, context.mode));
}

template <typename T>
void Parameter<T>::adjustKeyframesTime(const boost::function<Time(Time)>& retime)
{
    if (!isKeyframed())
        return;
    // All new times are computed first, so that a failure moves nothing.
    struct Retimed
    {
        View view;
        KeyframeVector keys;
    };
    std::vector<Retimed> retimed;
    for (const View& view : std::vector<View>(viewList())) {
        std::vector<KeyframeData<T>> keys;
        {
            // Each view's keys are copied under its lock and retimed outside it.
            const LockedKeyframes locked(&m_views.viewData(view));
            keys.assign(locked.keyframes().begin(), locked.keyframes().end());
        }
        if (keys.empty())
            continue;
        for (KeyframeData<T>& key : keys) {
            // E.g. retiming t to 30 − t on keys 0, 10 and 20 gives 30, 20 and 10, which the sort
            // below turns into 10, 20 and 30 with their values in reverse; itypes move with their
            // keys and are not rebuilt.
            const Time time = retime(key.time);
            if (!detail::keyframesHoldTime(time)) {
                // The message names the key's old time, and no view has been written yet.
                throw std::runtime_error(
                    QCoreApplication::translate("Parameter", "Re-timing gives the keyframe at %1 no valid time")
                        .arg(detail::formatNumber(key.time.toDouble()))
                        .toStdString());
            }
            key.time = time;
        }
        // Keys stay sorted; of keys that land on one time the earlier one stays.
        std::stable_sort(keys.begin(), keys.end(),
                         [](const KeyframeData<T>& a, const KeyframeData<T>& b) { return a.time < b.time; });
        keys.erase(std::unique(keys.begin(), keys.end(),
                               [](const KeyframeData<T>& a, const KeyframeData<T>& b) { return a.time == b.time; }),
                   keys.end());
        retimed.push_back({view, KeyframeVector(keys)});
    }
    // Only views that had keys are written, and no ParameterChange is sent here.
    for (const Retimed& entry : retimed) {
        PVData& data = m_views[entry.view];
        const typename PVData::Lock lock(data.mutex);
        data.keyframes = entry.keys;
    }
}

} // namespace Prm
