/*
 * Keeps each parameter's per-view data and the operations that add, copy, reset and delete it.
 * FastViewMap owns one data block per own view, in ascending view order beside the list of own
 * views. It also keeps a lookup table indexed by view id, in which every id without own data
 * points at the lowest own view's data. Parameter<T> reaches the map through targetData, which
 * creates data on demand and announces new views; deleteView and clearViewData announce removals.
 * The extrapolation getters and effectiveMaster follow the master chain.
 */
#pragma once

// Prm::Parameter<T>: construction, the per-view data map, and the
// operations that create, copy, reset and delete the data of views.
// Included by Prm/Parameter.h.

#include <algorithm>

namespace Prm {

// ---- FastViewMap ----

template <typename T>
Parameter<T>::FastViewMap::FastViewMap() = default;

// Copies the defaults whole, then deep-copies the data blocks, so the two maps share none.
template <typename T>
Parameter<T>::FastViewMap::FastViewMap(const FastViewMap& other) : m_defaults(other.m_defaults)
{
    copyDataFrom(other);
}

template <typename T>
typename Parameter<T>::FastViewMap& Parameter<T>::FastViewMap::operator=(const FastViewMap& other)
{
    if (this != &other) {
        // Only the static value and keyframes of the defaults are copied.
        m_defaults.staticValue = other.m_defaults.staticValue;
        m_defaults.keyframes = other.m_defaults.keyframes;
        copyDataFrom(other);
    }
    return *this;
}

template <typename T>
Parameter<T>::FastViewMap::~FastViewMap()
{
    dropAllData();
}

template <typename T>
typename Parameter<T>::PVData* Parameter<T>::FastViewMap::makeData(const PVData& from)
{
    // The first data block lives in the map's inline storage and later ones go on the heap;
    // dropData undoes either.
    if (m_inlineData)
        return new PVData(from);
    m_inlineData.emplace(from);
    return &*m_inlineData;
}

template <typename T>
void Parameter<T>::FastViewMap::dropData(PVData* data)
{
    if (m_inlineData && data == &*m_inlineData)
        m_inlineData.reset();
    else
        delete data;
}

template <typename T>
void Parameter<T>::FastViewMap::dropAllData()
{
    for (PVData* data : m_ownData)
        dropData(data);
    m_ownData.clear();
}

template <typename T>
void Parameter<T>::FastViewMap::insertOwnView(std::size_t index, const View& view)
{
    // A map that holds only view 0 keeps a flag instead of a one-entry vector.
    if (!m_viewZeroAlone && m_ownViews.empty() && view.id() == 0) {
        m_viewZeroAlone = true;
        return;
    }
    // Leaving the view-0-only state puts view 0 into the vector, then inserts the new view at its
    // index.
    if (m_viewZeroAlone) {
        std::vector<View> views{View(0)};
        views.insert(views.begin() + std::ptrdiff_t(index), view);
        m_ownViews.swap(views);
        m_viewZeroAlone = false;
        return;
    }
    m_ownViews.insert(m_ownViews.begin() + std::ptrdiff_t(index), view);
}

template <typename T>
void Parameter<T>::FastViewMap::eraseOwnView(std::size_t index)
{
    if (m_viewZeroAlone) {
        m_viewZeroAlone = false;
        return;
    }
    m_ownViews.erase(m_ownViews.begin() + std::ptrdiff_t(index));
    // When only view 0 is left, the vector's memory is released and the flag is set again.
    if (m_ownViews.size() == 1 && m_ownViews.front().id() == 0) {
        std::vector<View>().swap(m_ownViews);
        m_viewZeroAlone = true;
    }
}

template <typename T>
void Parameter<T>::FastViewMap::copyDataFrom(const FastViewMap& other)
{
    dropAllData();
    m_lookup.clear();
    try {
        // m_ownData stays in step with m_ownViews: one block per own view, in the same order.
        m_ownViews = other.m_ownViews;
        m_viewZeroAlone = other.m_viewZeroAlone;
        m_ownData.reserve(other.m_ownData.size());
        for (const PVData* data : other.m_ownData)
            m_ownData.push_back(makeData(*data));
        initSourceData(other);
    } catch (...) {
        // Out of memory: no own data rather than some.
        dropAllData();
        m_lookup.clear();
        m_ownViews.clear();
        m_viewZeroAlone = false;
        throw;
    }
}

template <typename T>
void Parameter<T>::FastViewMap::initSourceData(const FastViewMap& source)
{
    m_lookup.clear();
    if (m_ownData.empty())
        return;
    // Every id starts at the first own data block, then each own view's id is pointed at its own
    // block. The table keeps the source's size.
    m_lookup.assign(source.m_lookup.size(), m_ownData.front());
    const std::vector<View>& views = ownViews();
    for (std::size_t i = 0; i < views.size(); ++i)
        m_lookup.at(std::size_t(views[i].id())) = m_ownData[i];
}

template <typename T>
typename Parameter<T>::PVData* Parameter<T>::FastViewMap::findRealViewData(const View& view) const
{
    const int32_t id = view.id();
    // Ids outside the table have no data of their own.
    if (id < 0 || std::size_t(id) >= m_lookup.size())
        return nullptr;
    // The lowest own view's data is also the shared entry, so it is recognised by view rather than
    // by pointer.
    if (view == ownViews().front())
        return m_lookup.front();
    PVData* data = m_lookup[std::size_t(id)];
    // An entry equal to the shared block belongs to a view without data of its own.
    return data == m_lookup.front() ? nullptr : data;
}

template <typename T>
typename Parameter<T>::PVData& Parameter<T>::FastViewMap::operator[](const View& view)
{
    // A negative id reads the lowest own data, creating view 0's data first when the map is empty.
    if (view.id() < 0)
        return m_ownData.empty() ? (*this)[View(0)] : *m_ownData.front();
    if (PVData* own = findRealViewData(view))
        return *own;
    // In an empty map, view 0's data is created before any other view's, so a fresh map's first
    // data is view 0's.
    if (view.id() != 0 && m_lookup.empty())
        (*this)[View(0)];

    const std::vector<View>& views = ownViews();
    // upper_bound keeps own views sorted; for example, own views [0, 2] and a new view 1 give
    // index 1.
    const auto index = std::size_t(std::upper_bound(views.begin(), views.end(), view) - views.begin());
    const auto id = std::size_t(view.id());
    // Whatever may fail is done before the map changes.
    PVData* data = makeData(m_defaults);
    try {
        // Reserving here means the insert and resize below need no new memory.
        m_ownData.reserve(m_ownData.size() + 1);
        m_lookup.reserve(std::max(m_lookup.size(), id + 1));
        insertOwnView(index, view);
    } catch (...) {
        dropData(data);
        throw;
    }
    m_ownData.insert(m_ownData.begin() + std::ptrdiff_t(index), data);

    // An id past the end grows the table, and the ids in the gap share the first data. Example:
    // own views [0, 2] with table [d0, d0, d2]; adding view 5 gives [d0, d0, d2, d0, d0, d5].
    if (id >= m_lookup.size()) {
        m_lookup.resize(id + 1, m_ownData.front());
        m_lookup[id] = data;
        return *data;
    }
    m_lookup[id] = data;
    if (index == 0 && m_ownData.size() >= 2) {
        // The new view is the lowest: its data is now what views without
        // data of their own share.
        std::fill(m_lookup.begin(), m_lookup.end(), data);
        const std::vector<View>& own = ownViews();
        for (std::size_t i = 0; i < own.size(); ++i)
            m_lookup[std::size_t(own[i].id())] = m_ownData[i];
    }
    return *data;
}

template <typename T>
bool Parameter<T>::FastViewMap::removeOwnView(const View& view)
{
    const std::vector<View>& views = ownViews();
    const auto found = std::find(views.begin(), views.end(), view);
    // Views without own data cannot be removed, and neither can the last own view.
    if (found == views.end() || views.size() < 2)
        return false;
    const auto index = std::size_t(found - views.begin());
    PVData* removed = m_ownData[index];
    // When the lowest view is removed, the next one becomes the first data.
    PVData* firstData = index == 0 ? m_ownData[1] : m_ownData.front();
    // Every entry that read the removed data (its own, and when it was the
    // first data, every shared one) reads the new first data.
    std::replace(m_lookup.begin(), m_lookup.end(), removed, firstData);
    eraseOwnView(index);
    m_ownData.erase(m_ownData.begin() + std::ptrdiff_t(index));
    dropData(removed);
    // Entries above the highest own view only share the first data.
    m_lookup.resize(std::size_t(ownViews().back().id()) + 1);
    return true;
}

template <typename T>
std::vector<View> Parameter<T>::FastViewMap::clear()
{
    const std::vector<View>& views = ownViews();
    // The views are returned highest first, which is the order in which clearViewData announces
    // removals.
    std::vector<View> removed(views.rbegin(), views.rend());
    m_lookup.clear();
    m_ownViews.clear();
    m_viewZeroAlone = false;
    dropAllData();
    return removed;
}

// ---- construction ----

template <typename T>
Parameter<T>::Parameter() : ParameterWithoutType(false, false, nullptr)
{
    setDisplayName(QStringLiteral("Not Set"));
}

template <typename T>
Parameter<T>::Parameter(const Parameter& other)
    : ParameterWithoutType(other),
      m_keyframed(other.m_keyframed),
      m_views(other.m_views),
      m_split(other.m_split),
      m_splittable(other.m_splittable),
      m_extrapolationBefore(other.m_extrapolationBefore),
      m_extrapolationAfter(other.m_extrapolationAfter),
      m_defaultInterpolation(other.m_defaultInterpolation)
{
    hide(other.isHidden());
}

template <typename T>
Parameter<T>::~Parameter() = default;

// ---- per-view data ----

template <typename T>
typename Parameter<T>::PVData& Parameter<T>::targetData(const View& view)
{
    const std::size_t viewCountBefore = viewList().size();
    const PVData* ownBefore = m_views.findRealViewData(view);

    // Non-splittable parameters store every view's data under view 0.
    PVData& data = m_views[m_splittable ? view : View(0)];
    // Split means at least two own views; deleteView refuses to act without it.
    m_split = m_views.ownViews().size() >= 2;

    // A changed own-data pointer means this call created the view's data.
    if (m_views.findRealViewData(view) != ownBefore) {
        // The very first data of a parameter, view 0's, is no news.
        const bool firstData = viewList().size() == viewCountBefore && view.id() == 0;
        if (!firstData)
            ParameterChange::viewAdded(*this, view);
    }
    return data;
}

template <typename T>
void Parameter<T>::setValue(const T& value, const View& view)
{
    PVData& data = targetData(view);
    // Equal values are neither written nor announced.
    if (data.staticValue == value)
        return;
    data.staticValue = value;
    ParameterChange::valueChanged(*this, view);
}

template <typename T>
void Parameter<T>::copyViewData(const View& target, const View& source, const ParameterWithoutType* sourceParameter)
{
    if (!m_splittable)
        return;
    // Without a source parameter, the copy happens within this parameter; a source of another
    // value type does nothing.
    const auto* from = dynamic_cast<const Parameter<T>*>(sourceParameter ? sourceParameter : this);
    if (!from)
        return;
    const PVData& sourceData = from->m_views.viewData(source);
    PVData& targetViewData = targetData(target);
    // Views that share one block need no copy.
    if (&targetViewData == &sourceData)
        return;
    KeyframeVector keys;
    {
        // The keys are copied out under the source lock before the target lock is taken, so the
        // two locks are never held together.
        const typename PVData::Lock lock(sourceData.mutex);
        keys = sourceData.keyframes;
    }
    targetViewData.staticValue = sourceData.staticValue;
    const typename PVData::Lock lock(targetViewData.mutex);
    targetViewData.keyframes = keys;
}

template <typename T>
void Parameter<T>::uniquifyView(const View& view)
{
    const T defaultValue = this->defaultValue();
    // Gives the view data of its own, reset to the default value, and announces only when the
    // value actually changed.
    PVData& data = targetData(view);
    if (data.staticValue == defaultValue)
        return;
    data.staticValue = defaultValue;
    ParameterChange::valueChanged(*this, view);
}

template <typename T>
bool Parameter<T>::initialiseHeroView(const View& view, const View& source)
{
    const auto* splitSwitch = dynamic_cast<const Parameter<bool>*>(viewSplitSwitch());
    if (!m_splittable || !splitSwitch || m_views.ownViews().empty())
        return false;
    // Only views whose split switch is off and which have no data yet are initialised. The copy
    // takes the static value, not the keyframes.
    if (splitSwitch->value(view) || hasViewData(view))
        return false;
    PVData& data = targetData(view);
    const View from = hasViewData(source) ? source : viewList().front();
    const PVData& sourceData = m_views.viewData(from);
    if (!(data.staticValue == sourceData.staticValue)) {
        data.staticValue = sourceData.staticValue;
        ParameterChange::valueChanged(*this, view);
    }
    return true;
}

template <typename T>
bool Parameter<T>::deleteView(const View& view)
{
    // Only a split parameter deletes a view, and never its last own view.
    if (!m_split || !m_views.removeOwnView(view))
        return false;
    m_split = m_views.ownViews().size() >= 2;
    ParameterChange::viewRemoved(*this, view);
    return true;
}

template <typename T>
void Parameter<T>::clearViewData()
{
    const std::vector<View> removed = m_views.clear();
    m_split = false;
    for (const View& view : removed)
        ParameterChange::viewRemoved(*this, view);
}

template <typename T>
void Parameter<T>::vReset(const Context& context)
{
    // On a keyed view that has keys, reset removes only a keyframe at exactly the context time;
    // when none is there, nothing changes and no notice goes out. Otherwise the static value goes
    // back to the default.
    if (isKeyframed() && (!splittable() || hasViewData(context.view)) && keyframeCount(context.view) != 0) {
        const Context::Explicit at(context.time, context.view, context.mode);
        if (bKeyframeAt(at))
            vDeleteKeyframe(at);
        return;
    }
    targetData(context.view).staticValue = defaultValue();
    ParameterChange::viewReset(*this, context.view);
}

// ---- extrapolation ----

template <typename T>
Extrapolation Parameter<T>::extrapolationBefore() const
{
    const Parameter* master = effectiveMaster();
    if (master != this)
        return master->extrapolationBefore();
    // A parameter that is not keyframed reports the fixed Extrapolation(1), whatever is stored.
    return m_keyframed ? m_extrapolationBefore : Extrapolation(1);
}

template <typename T>
Extrapolation Parameter<T>::extrapolationAfter() const
{
    const Parameter* master = effectiveMaster();
    if (master != this)
        return master->extrapolationAfter();
    return m_keyframed ? m_extrapolationAfter : Extrapolation(1);
}

template <typename T>
void Parameter<T>::vSetExtrapolationBefore(Extrapolation extrapolation)
{
    // While the parameter is not keyframed, the call is ignored without a notice.
    if (!m_keyframed)
        return;
    m_extrapolationBefore = extrapolation;
    ParameterChange::changedExtrapolationBefore(*this);
}

template <typename T>
void Parameter<T>::vSetExtrapolationAfter(Extrapolation extrapolation)
{
    if (!m_keyframed)
        return;
    m_extrapolationAfter = extrapolation;
    ParameterChange::changedExtrapolationAfter(*this);
}

// ---- masters ----

template <typename T>
const Parameter<T>* Parameter<T>::effectiveMaster() const
{
    // Walks the masters while they are Parameter<T>, stops at the first master of another type or
    // at none, and returns the last typed one. A cycle back to a visited parameter returns this
    // parameter itself. For example, A→B→A returns A, and A→B→C, with C of another type, returns
    // B.
    std::vector<const ParameterWithoutType*> visited{this};
    const Parameter* current = this;
    for (;;) {
        const ParameterWithoutType* master = current->masterParameter();
        const auto* typed = dynamic_cast<const Parameter*>(master);
        if (!typed)
            return current;
        if (std::find(visited.begin(), visited.end(), master) != visited.end())
            return this;
        visited.push_back(master);
        current = typed;
    }
}

} // namespace Prm
