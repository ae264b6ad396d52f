/*
 * Implements the parts common to all parameters: set membership, the master link, observers and
 * change permits. emitChange delivers each change to the observers and the changed signal, unless
 * signals are blocked and no permit of that change type is counted. ScopedSignalPermit holds one
 * permit for its lifetime. The master is held in a QPointer, so a destroyed master reads as null.
 * UnconstrainEdit records the master before unlinking so that undo can relink it.
 */
#include "Prm/ParameterWithoutType.h"

#include "Prm/ParameterEdit.h"
#include "Prm/ParameterSet.h"

#include <Bsc/Command.h>

#include <QSet>

#include <exception>

namespace Prm {

namespace {

// Undoably stops a parameter following its master.
class UnconstrainEdit : public ParameterEdit
{
public:
    using ParameterEdit::ParameterEdit;

protected:
    // The master's address is taken before apply so that revert knows what to relink.
    void capture() override { m_master = ParameterAddress(parameter()->masterParameter()); }
    void apply() override { parameter()->bUnconstrain(); }
    void revert() override
    {
        boost::shared_ptr<ParameterSet> hold;
        // hold keeps the found set alive during relinking; if the master can no longer be found,
        // the parameter stays unlinked.
        if (ParameterWithoutType* master = m_master.find(hold))
            master->bAddConstrainedParameter(parameter());
    }

private:
    ParameterAddress m_master;
};

} // namespace

BasicParameter::BasicParameter(QObject* parent) : QObject(parent) {}

BasicParameter::~BasicParameter() = default;

ParameterWithoutType::ParameterWithoutType(bool hidden, bool locked, ParameterSet* set)
    : m_locked(locked), m_hidden(hidden)
{
    setParameterSet(set);
}

ParameterWithoutType::ParameterWithoutType(const ParameterWithoutType& other)
    : Bsc::MementoUndoable(),
      BasicParameter(nullptr),
      m_displayName(other.m_displayName),
      m_scriptName(other.m_scriptName),
      m_namePrefix(other.m_namePrefix),
      m_locked(other.m_locked),
      m_hidden(false),
      m_viewSplitSwitch(other.m_viewSplitSwitch),
      m_mvInterpolationParams(other.m_mvInterpolationParams)
{
}

ParameterWithoutType::~ParameterWithoutType()
{
    // Leaving the set keeps its list from holding a destroyed parameter.
    setParameterSet(nullptr);
}

ParameterSet* ParameterWithoutType::parameterSet() const
{
    return m_set.data();
}

void ParameterWithoutType::setParameterSet(ParameterSet* set)
{
    // The same-set check keeps a parameter from being listed twice.
    if (m_set == set)
        return;
    if (m_set)
        m_set->m_parameters.removeAll(this);
    m_set = set;
    if (set)
        set->m_parameters.append(this);
}

ParameterWithoutType* ParameterWithoutType::masterParameter() const
{
    // Yields null once the master is destroyed, or when the stored object is not a parameter.
    return qobject_cast<ParameterWithoutType*>(m_master.data());
}

bool ParameterWithoutType::bAddConstrainedParameter(ParameterWithoutType* slave)
{
    if (!slave || slave == this)
        return false;
    QSet<const ParameterWithoutType*> visited;
    // Walks up this parameter's masters; visited stops the walk on a cycle. If A follows B and B
    // follows C, A.bAddConstrainedParameter(C) meets C and refuses.
    for (const ParameterWithoutType* master = masterParameter(); master && !visited.contains(master);
         master = master->masterParameter()) {
        if (master == slave)
            return false;
        visited.insert(master);
    }
    // Replaces any earlier master of the slave; the change is announced on the slave.
    slave->setMasterParameter(this);
    ParameterChange change(ParameterChange::ConstraintChanged, slave, 0);
    slave->emitChange(change);
    return true;
}

bool ParameterWithoutType::bUnconstrain()
{
    if (!masterParameter())
        return false;
    setMasterParameter(nullptr);
    ParameterChange change(ParameterChange::ConstraintChanged, this, 0);
    emitChange(change);
    return true;
}

void ParameterWithoutType::setMasterParameter(ParameterWithoutType* master)
{
    // Neither checks nor announces anything.
    m_master = master;
}

void ParameterWithoutType::emitChange(ParameterChange& change)
{
    const int* const permits = permitsOf(change.type);
    // While signals are not blocked, changes go through whatever the permits say.
    if (signalsBlocked() && (!permits || *permits == 0))
        return;
    // Observers are iterated from a copy; the contains check skips any observer detached during
    // delivery.
    const QVector<ParameterObserver*> observers = m_observers;
    for (ParameterObserver* observer : observers) {
        if (m_observers.contains(observer)) // an observer may detach another
            observer->parameterChanged(change);
    }
    emit changed(change.type);
}

int* ParameterWithoutType::permitsOf(ParameterChange::ChangeType type)
{
    const auto slot = std::size_t(type);
    // Change types past ViewRemoved get no slot, so they cannot be permitted and are dropped while
    // signals are blocked.
    return slot < m_permits.size() ? &m_permits[slot] : nullptr;
}

void ParameterWithoutType::permitChange(ParameterChange::ChangeType type)
{
    if (int* const permits = permitsOf(type))
        ++*permits;
}

void ParameterWithoutType::revokeChangePermit(ParameterChange::ChangeType type)
{
    // Counts never drop below zero: revoking a permit that was never given does nothing.
    if (int* const permits = permitsOf(type); permits && *permits > 0)
        --*permits;
}

bool ParameterWithoutType::setFromScriptString(const QString& text)
{
    try {
        // Only std::exception is turned into false; anything else thrown propagates.
        setVariantValue(QVariant(text), Context(Frame::NONE.time(), View(View::defaultViewId()), 3));
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

void ParameterWithoutType::assignFrom(const ParameterWithoutType& other)
{
    // Assigning a parameter to itself is skipped.
    if (&other != this)
        copyNamesAndFlagsFrom(other);
}

void ParameterWithoutType::copyNamesAndFlagsFrom(const ParameterWithoutType& other)
{
    // The name prefix, master, observers and set are left as they are.
    m_locked = other.m_locked;
    m_hidden = other.m_hidden;
    m_displayName = other.m_displayName;
    m_scriptName = other.m_scriptName;
}

void ParameterWithoutType::attachObserver(ParameterObserver* observer)
{
    // Null and duplicate observers are ignored, so each observer is told of a change once.
    if (observer && !m_observers.contains(observer))
        m_observers.append(observer);
}

void ParameterWithoutType::detachObserver(ParameterObserver* observer)
{
    m_observers.removeAll(observer);
}

void ParameterWithoutType::detachAllObservers()
{
    m_observers.clear();
}

bool ParameterWithoutType::bUnconstrainCommand(Bsc::CompositeCommand& command)
{
    // With no master, nothing is queued and false is returned.
    if (!masterParameter())
        return false;
    command.push_back(new UnconstrainEdit(this));
    return true;
}

bool ParameterWithoutType::bRemoveConstrainedParameterCommand(ParameterWithoutType* slave,
                                                              Bsc::CompositeCommand& command)
{
    // Only parameters that follow this one can be removed this way.
    if (!slave || slave->masterParameter() != this)
        return false;
    command.push_back(new UnconstrainEdit(slave));
    return true;
}

ScopedSignalPermit::ScopedSignalPermit(ParameterWithoutType& parameter, ParameterChange::ChangeType type)
    : m_parameter(&parameter), m_type(type)
{
    parameter.permitChange(type);
}

ScopedSignalPermit::~ScopedSignalPermit()
{
    // The QPointer keeps a destroyed parameter from being touched.
    if (m_parameter)
        m_parameter->revokeChangePermit(m_type);
}

} // namespace Prm
