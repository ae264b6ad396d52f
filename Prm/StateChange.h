#pragma once

#include <Bsc/Memento.h>

#include <boost/shared_ptr.hpp>

#include <memory>

namespace Prm {

class ParameterWithoutType;

// What an edit changed in one parameter, both ways. Where the edit only
// touched keys, it holds those keys alone (on either side), so that the undo
// of a small edit stays small however many keys the parameter has.
class StateChange
{
public:
    virtual ~StateChange();

    // Puts the parameter in its state from before the change, or after it.
    virtual void restore(ParameterWithoutType& parameter, bool after) const = 0;
    // True when the two states are the same.
    virtual bool changesNothing() const { return false; }
    // How many keys the change holds, both sides together; -1 when it holds
    // both whole states.
    virtual int keysHeld() const = 0;

    // The change between two snapshots that one parameter exported (its
    // exportState), before and after an edit; null when they are the same.
    static std::unique_ptr<StateChange> between(const boost::shared_ptr<Bsc::MementoBase>& before,
                                                const boost::shared_ptr<Bsc::MementoBase>& after);
};

// A snapshot of a parameter's whole state that can tell what changed until a
// later snapshot of the same parameter.
class ParameterSnapshot : public Bsc::MementoBase
{
public:
    // Null when the change is more than keys (names, flags, settings, static
    // values, views): then whole snapshots are kept.
    virtual std::unique_ptr<StateChange> keyChangeTo(const ParameterSnapshot& later) const = 0;
};

} // namespace Prm
