/*
 * Works out a parameter's value at a time and view. value() hands off to the end of the master
 * chain. ownValue() returns a static value or an exact keyframe; otherwise it gathers the
 * keyframes around the time in one or more source views and folds them into one before/after pair.
 * valueFromBounds then chooses between the static value, extrapolation, a keyframe's value and
 * interpolation, and the last two go through the value-type hooks at the end.
 */
#pragma once

// Prm::Parameter<T>: the value at a context, across masters, views and
// keyframes, and the value-type hooks. Included by Prm/Parameter.h.

#include <Prm/MultiViewInterpolation.h>

#include <array>
#include <type_traits>

namespace Prm {

template <typename T>
T Parameter<T>::value(const Context& context, Cache* cache) const
{
    const Parameter* master = effectiveMaster();
    if (master != this)
        return master->value(context, cache);
    return ownValue(context, cache);
}

template <typename T>
T Parameter<T>::ownValue(const Context& context, Cache* cache) const
{
    const View view = valueView(context);
    if (!isKeyframed())
        return m_views.viewData(view).staticValue;

    const PVData* own = m_views.findRealViewData(view);
    if (own) {
        KeyframeData<T> exact;
        const LockedKeyframes keys(own);
        // A keyframe at exactly the requested time takes precedence over every interpolation path.
        if (detail::findKeyframeAtTime(keys.keyframes(), context.time, &exact))
            return exact.value;
    }

    // A view without data of its own borrows the keys of the first listed view.
    const View fallback = own ? view : viewList().front();
    std::vector<View> sources;
    // Only splittable parameters blend across views; an empty source list falls back to one view.
    if (m_splittable)
        sources = detail::interpolationSourceViews(mvInterpolationParams(), context.view, viewList());
    if (sources.empty())
        sources.assign(1, fallback);

    // Up to three sources use a fixed-size array of bounds; more sources use a growable vector.
    switch (sources.size()) {
    case 1:
        return computedValue<1>(context, sources, cache);
    case 2:
        return computedValue<2>(context, sources, cache);
    case 3:
        return computedValue<3>(context, sources, cache);
    default:
        return computedValue<std::numeric_limits<std::size_t>::max()>(context, sources, cache);
    }
}

template <typename T>
BoundingKeyframes Parameter<T>::boundsInView(const View& view, Time time) const
{
    const LockedKeyframes keys(&m_views.viewData(view));
    if (keys.keyframes().isEmpty())
        return BoundingKeyframes();
    return detail::findClosestKeyframes(keys.keyframes(), time, view, const_cast<Parameter*>(this));
}

template <typename T>
template <std::size_t N>
T Parameter<T>::computedValue(const Context& context, const std::vector<View>& sourceViews, Cache* cache) const
{
    // N equal to the size_t maximum marks the any-count case, which ownValue's default branch
    // picks.
    constexpr bool anyNumber = N == std::numeric_limits<std::size_t>::max();
    using Bounds = std::conditional_t<anyNumber, QVector<BoundingKeyframes>, std::array<BoundingKeyframes, anyNumber ? 1 : N>>;

    const Context evaluation(context.time, valueView(context), context.mode);
    Bounds bounds{};
    if constexpr (anyNumber)
        bounds.resize(int(sourceViews.size()));
    const std::size_t count = std::min(sourceViews.size(), std::size_t(bounds.size()));
    for (std::size_t i = 0; i < count; ++i)
        bounds[int(i)] = boundsInView(sourceViews[i], context.time);

    BoundingKeyframes folded;
    // With one source the bounds are used as they are. With more sources, squashBounds folds them
    // into a single before/after pair for the evaluation view.
    if constexpr (N == 1)
        folded = bounds[0];
    else
        folded = detail::squashBounds(bounds, evaluation);
    return valueFromBounds(folded, evaluation, cache);
}

template <typename T>
T Parameter<T>::valueFromBounds(const BoundingKeyframes& bounds, const Context& evaluation, Cache* cache) const
{
    const bool noBefore = bounds.before.isEmpty();
    const bool noAfter = bounds.after.isEmpty();
    // With no keys on either side, the result is the static value, unless the type can extrapolate
    // from nothing.
    if (noBefore && noAfter) {
        if (!supportsExtrapolationFromNoKeys())
            return m_views.viewData(evaluation.view).staticValue;
        return extrapolateValue(bounds, evaluation, cache);
    }
    if (noBefore || noAfter)
        return extrapolateValue(bounds, evaluation, cache);
    // When both sides name the same key in the evaluation view, the time sits on that key, so its
    // value is returned without blending.
    if (bounds.before.view == bounds.after.view && bounds.before.index == bounds.after.index
        && bounds.before.view == evaluation.view)
        return keyframeValue(bounds.before.index, bounds.before.view);
    return interpolateValue(bounds, evaluation, cache);
}

// ---- value-type hooks ----

template <typename T>
T Parameter<T>::interpolateValue(const BoundingKeyframes& bounds, const Context& context, Cache*) const
{
    const KeyframeData<T> from = keyframe(bounds.before.index, bounds.before.view);
    if constexpr (detail::isInterpolable<T>) {
        const KeyframeData<T> to = keyframe(bounds.after.index, bounds.after.view);
        const double span = to.time.toDouble() - from.time.toDouble();
        // A zero or negative span, or a NaN, gives the earlier key's value; the negated test is
        // what catches NaN.
        if (!(span > 0.0))
            return from.value;
        // Example: keys at 10 (value 5) and 20 (value 7), evaluated at 15, give s = 0.5 and a
        // result of 5 + 2 × easedFraction(itype, 0.5).
        const double s = (context.time.toDouble() - from.time.toDouble()) / span;
        return T(from.value + (to.value - from.value) * easedFraction(from.itype, s));
    } else {
        (void)context;
        // Types that cannot be blended hold the earlier key's value until the next key.
        return from.value;
    }
}

template <typename T>
T Parameter<T>::extrapolateValue(const BoundingKeyframes& bounds, const Context& context, Cache*) const
{
    // Before the first keyframe the value continues from it, after the last
    // from that one; linear extrapolation of reals follows the slope of the
    // outermost segment of the same view.
    const bool beforeFirst = bounds.before.isEmpty();
    const KeyframeIndex& outer = beforeFirst ? bounds.after : bounds.before;
    const KeyframeData<T> edge = keyframe(outer.index, outer.view);
    if constexpr (detail::isInterpolable<T>) {
        const Extrapolation mode = beforeFirst ? extrapolationBefore() : extrapolationAfter();
        const unsigned int count = keyframeCount(outer.view);
        // Before the first key, the neighbour is the second key; after the last key, it is the key
        // before the edge.
        const bool hasNeighbour = beforeFirst ? outer.index + 1 < count : outer.index >= 1 && outer.index < count;
        if (mode == ExtrapolationLinear && hasNeighbour) {
            const KeyframeData<T> neighbour = keyframe(beforeFirst ? outer.index + 1 : outer.index - 1, outer.view);
            const double span = neighbour.time.toDouble() - edge.time.toDouble();
            if (span != 0.0) {
                // Example: keys at 10 (value 5) and 20 (value 7), with linear extrapolation
                // before, evaluated at time 0: slope 0.2, value 5 + 0.2 × (0 − 10) = 3.
                const double slope = double(neighbour.value - edge.value) / span;
                return T(edge.value + slope * (context.time.toDouble() - edge.time.toDouble()));
            }
        }
    } else {
        (void)context;
    }
    return edge.value;
}

template <typename T>
IType Parameter<T>::initialiseInterpolation(const KeyframeData<T>&, const KeyframeData<T>&,
                                            Interpolation interpolation) const
{
    IType itype;
    itype.interpolation = interpolation;
    if constexpr (detail::isInterpolable<T>) {
        // Bezier interpolation on blendable types starts with the linear handles; the two
        // surrounding keyframes are not consulted.
        if (interpolation == InterpolationBezier)
            itype.data = LINEAR_BEZIER_HANDLES;
    }
    return itype;
}

} // namespace Prm
