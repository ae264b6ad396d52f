/*
 * Records a parameter change for undo and redo. between prefers the compact key-level change that
 * a pair of parameter snapshots can produce, and returns null when that change does nothing.
 * Otherwise it keeps both whole snapshots, and restore imports the chosen one back into the
 * parameter.
 */
#include "Prm/StateChange.h"

#include <Prm/ParameterWithoutType.h>

namespace Prm {

namespace {

// Both whole snapshots, for a change that keys alone do not tell.
class WholeStateChange : public StateChange
{
public:
    WholeStateChange(boost::shared_ptr<Bsc::MementoBase> before, boost::shared_ptr<Bsc::MementoBase> after)
        : m_before(std::move(before)), m_after(std::move(after))
    {
    }

    void restore(ParameterWithoutType& parameter, bool after) const override
    {
        parameter.importState(after ? m_after : m_before);
    }

    // -1 marks a change that holds whole states instead of keys.
    int keysHeld() const override { return -1; }

private:
    boost::shared_ptr<Bsc::MementoBase> m_before;
    boost::shared_ptr<Bsc::MementoBase> m_after;
};

} // namespace

StateChange::~StateChange() = default;

std::unique_ptr<StateChange> StateChange::between(const boost::shared_ptr<Bsc::MementoBase>& before,
                                                  const boost::shared_ptr<Bsc::MementoBase>& after)
{
    const auto* from = dynamic_cast<const ParameterSnapshot*>(before.get());
    const auto* to = dynamic_cast<const ParameterSnapshot*>(after.get());
    // Mementos that are not parameter snapshots, or snapshot pairs without a key change, fall back
    // to the whole-state form.
    if (from && to) {
        if (std::unique_ptr<StateChange> keys = from->keyChangeTo(*to))
            return keys->changesNothing() ? nullptr : std::move(keys);
    }
    return std::make_unique<WholeStateChange>(before, after);
}

} // namespace Prm
