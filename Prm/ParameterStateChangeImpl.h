#pragma once

// What an edit changed in a parameter, kept as the keys that differ: the
// keys of each view between the run that both states share at the front and
// the one they share at the back.

#include <boost/container/small_vector.hpp>

namespace Prm {

template <typename T>
class Parameter<T>::KeyChange : public StateChange
{
public:
    // Null when more than keys differ.
    static std::unique_ptr<KeyChange> between(const Parameter& before, const Parameter& after)
    {
        if (!sameButKeys(before, after))
            return nullptr;
        auto change = std::unique_ptr<KeyChange>(new KeyChange);
        for (const View& view : before.m_views.ownViews()) {
            const KeyframeVector& from = before.m_views.findRealViewData(view)->keyframes;
            const KeyframeVector& to = after.m_views.findRealViewData(view)->keyframes;
            const auto [front, back] = from.sameEnds(to);
            if (front + back == from.size() && from.size() == to.size())
                continue;
            change->m_views.push_back(ViewKeys{view, front, from.size() - back - front, to.size() - back - front});
            for (int i = front; i < from.size() - back; ++i)
                change->m_keys.push_back(from.at(i));
            for (int i = front; i < to.size() - back; ++i)
                change->m_keys.push_back(to.at(i));
        }
        change->m_keys.shrink_to_fit();
        return change;
    }

    bool changesNothing() const override { return m_views.empty(); }
    int keysHeld() const override { return int(m_keys.size()); }

    // Swaps one side's keys for the other's in a snapshot of the parameter,
    // then imports it: the whole state is put back as a snapshot would.
    void restore(ParameterWithoutType& parameter, bool after) const override
    {
        auto* typed = dynamic_cast<Parameter*>(&parameter);
        if (!typed)
            return;
        const auto snapshot = boost::make_shared<ParameterMemento>(*typed);
        FastViewMap& views = snapshot->parameter.m_views;
        auto keys = m_keys.begin();
        for (const ViewKeys& view : m_views) {
            const auto before = keys;
            const auto afterwards = keys + view.before;
            keys = afterwards + view.after;
            // A parameter without data of its own reads its defaults, as view
            // 0's data made from them would: the same state held another way
            // (a snapshot from before the first write holds no data, a
            // rebuild from the text form holds view 0's). The keys go there.
            if (views.ownViews().empty() && view.view == View(0))
                views[view.view];
            PVData* data = views.findRealViewData(view.view);
            const int gone = after ? view.before : view.after;
            if (!data || view.front + gone > data->keyframes.size())
                continue; // not the state the change left
            for (int i = 0; i < gone; ++i)
                data->keyframes.remove(view.front);
            int at = view.front;
            for (auto key = after ? afterwards : before; key != (after ? keys : afterwards); ++key)
                data->keyframes.insert(at++, *key);
        }
        typed->importState(snapshot);
    }

private:
    KeyChange() = default;

    // The keys of one view that differ: those after the first `front` keys,
    // `before` of them before the change and `after` of them after it.
    struct ViewKeys
    {
        View view;
        int front;
        int before;
        int after;
    };

    boost::container::small_vector<ViewKeys, 1> m_views;
    std::vector<KeyframeData<T>> m_keys; // of each view in turn, the keys before, then those after
};

template <typename T>
bool Parameter<T>::sameButKeys(const Parameter& a, const Parameter& b)
{
    if (a.isLocked() != b.isLocked() || a.isHidden() != b.isHidden() || a.displayName() != b.displayName()
        || a.scriptName() != b.scriptName() || a.m_keyframed != b.m_keyframed || a.m_split != b.m_split
        || a.m_splittable != b.m_splittable || a.m_extrapolationBefore != b.m_extrapolationBefore
        || a.m_extrapolationAfter != b.m_extrapolationAfter || a.m_defaultInterpolation != b.m_defaultInterpolation
        || a.m_views.ownViews() != b.m_views.ownViews())
        return false;
    const PVData& aDefaults = a.m_views.defaults();
    const PVData& bDefaults = b.m_views.defaults();
    const std::pair<int, int> defaultKeys = aDefaults.keyframes.sameEnds(bDefaults.keyframes);
    if (!detail::sameValue(aDefaults.staticValue, bDefaults.staticValue)
        || aDefaults.keyframes.size() != bDefaults.keyframes.size()
        || defaultKeys.first + defaultKeys.second != aDefaults.keyframes.size())
        return false;
    for (const View& view : a.m_views.ownViews()) {
        if (!detail::sameValue(a.m_views.findRealViewData(view)->staticValue,
                               b.m_views.findRealViewData(view)->staticValue))
            return false;
    }
    return true;
}

template <typename T>
std::unique_ptr<StateChange> Parameter<T>::ParameterMemento::keyChangeTo(const ParameterSnapshot& later) const
{
    const auto* next = dynamic_cast<const ParameterMemento*>(&later);
    if (!next)
        return nullptr;
    return KeyChange::between(parameter, next->parameter);
}

} // namespace Prm
