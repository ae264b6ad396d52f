#pragma once

#include "Rirediro/Layers/ControlPoint.h"

#include <QList>

#include <boost/optional.hpp>
#include <boost/shared_ptr.hpp>

#include <memory>
#include <utility>
#include <vector>

namespace Bsc {
class MementoBase;
}

namespace Prm {
class StateChange;
}

class VUVI_ProjectManager;

namespace Rirediro {

// The whole state of some points, as undo puts it back: every parameter's
// (keyframes, interpolations, static values, extrapolations; not only the
// values at one time) and the master point. Points are found by address
// when the states are taken and when they are put back; a point gone by
// then is left out.
class PointStates
{
public:
    PointStates() = default;
    PointStates(const VUVI_ProjectManager& project, const QList<PointDescriptor>& points);

    void restore(VUVI_ProjectManager& project) const;

private:
    friend class PointChanges;

    struct State
    {
        PointDescriptor point;
        std::vector<boost::shared_ptr<Bsc::MementoBase>> parameters;
        boost::optional<PointDescriptor> master;
    };

    std::vector<State> m_states;
};

// What an edit changed in some points, between their states before and
// after it: of each parameter that changed, the keys that changed (its whole
// state only when more than keys changed), and the master on either side.
// A history of many small edits of a point with many keys stays small.
class PointChanges
{
public:
    PointChanges();
    PointChanges(const PointStates& before, const PointStates& after);
    PointChanges(PointChanges&&) noexcept;
    PointChanges& operator=(PointChanges&&) noexcept;
    ~PointChanges();

    // Puts the points in their states from before the edit, or after it.
    void restore(VUVI_ProjectManager& project, bool after) const;

private:
    struct Change
    {
        PointDescriptor point;
        std::vector<std::pair<int, std::unique_ptr<Prm::StateChange>>> parameters; // by parameter number
        boost::optional<PointDescriptor> masterBefore;
        boost::optional<PointDescriptor> masterAfter;
    };

    std::vector<Change> m_changes;
};

} // namespace Rirediro
