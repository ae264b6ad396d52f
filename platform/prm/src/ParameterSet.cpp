/*
 * Keeps a tree of named parameter sets. Each set is a QObject child of its parent set and is also
 * listed in the parent's m_subsets. Parameters enter and leave m_parameters only through
 * ParameterWithoutType::setParameterSet, which updates both sides. The set supports lookup by
 * script name and recursive visits. finder builds a callable that finds this set again by walking
 * script names down from the root.
 */
#include "Prm/ParameterSet.h"

#include "Prm/ParameterWithoutType.h"

#include <QPointer>

#include <utility>

namespace Prm {

ParameterSet::ParameterSet(const QString& scriptName, ParameterSet* parentSet)
    : QObject(parentSet), m_scriptName(scriptName), m_displayName(scriptName)
{
    // Besides the QObject ownership, the parent keeps its own list, which subsets() and lookups
    // walk.
    if (parentSet)
        parentSet->m_subsets.append(this);
}

ParameterSet::~ParameterSet()
{
    // Subsets go first. The lists are taken whole, not copied: what leaves
    // them then finds them empty, and nothing here allocates (a destructor
    // that runs out of memory ends the process).
    const QVector<ParameterSet*> subsets = std::exchange(m_subsets, {});
    // Each subset's destructor calls removeAll on this set's m_subsets, which by then is empty.
    qDeleteAll(subsets);
    const QVector<ParameterWithoutType*> parameters = std::exchange(m_parameters, {});
    // Parameters are detached, not deleted; the removeAll inside setParameterSet finds an empty
    // list.
    for (ParameterWithoutType* parameter : parameters)
        parameter->setParameterSet(nullptr);
    // A set that is deleted directly leaves its parent's list; qobject_cast gives null when the
    // parent is not a ParameterSet.
    if (auto* parentSet = qobject_cast<ParameterSet*>(parent()))
        parentSet->m_subsets.removeAll(this);
}

void ParameterSet::addParameter(ParameterWithoutType* parameter)
{
    if (parameter)
        parameter->setParameterSet(this);
}

QVector<ParameterSet*> ParameterSet::subsets() const
{
    const QVector<ParameterSet*> shown = shownSubsets();
    // Own subsets come first, then shownSubsets.
    return shown.isEmpty() ? m_subsets : m_subsets + shown;
}

ParameterSet* ParameterSet::subsetWithName(const QString& name) const
{
    for (ParameterSet* subset : subsets()) {
        // The first subset with a matching script name wins.
        if (subset->scriptName() == name)
            return subset;
    }
    return nullptr;
}

BasicParameter* ParameterSet::parameterWithName(const QString& name) const
{
    for (ParameterWithoutType* parameter : m_parameters) {
        if (parameter->scriptName() == name)
            return parameter;
    }
    return nullptr;
}

void ParameterSet::forEachParameter(const boost::function<void(ParameterWithoutType*)>& visit, bool recursive) const
{
    // With recursive false, nothing is visited, not even this set's own parameters.
    if (!recursive)
        return;
    // A copy is iterated, so visit may add or remove this set's parameters.
    for (ParameterWithoutType* parameter : QVector<ParameterWithoutType*>(m_parameters))
        visit(parameter);
    for (ParameterSet* subset : subsets())
        subset->forEachParameter(visit, true);
}

ParameterSet::Finder ParameterSet::finder() const
{
    if (auto* parentSet = qobject_cast<ParameterSet*>(parent())) {
        const Finder findParent = parentSet->finder();
        const QString name = m_scriptName;
        // The name is looked up again on each call, so a subset replaced under the same name is
        // still found.
        return [findParent, name]() -> boost::shared_ptr<ParameterSet> {
            const boost::shared_ptr<ParameterSet> found = findParent();
            ParameterSet* subset = found ? found->subsetWithName(name) : nullptr;
            // A subset lives as long as its parent.
            return subset ? boost::shared_ptr<ParameterSet>(found, subset) : nullptr;
        };
    }
    const QPointer<ParameterSet> self(const_cast<ParameterSet*>(this));
    return [self]() -> boost::shared_ptr<ParameterSet> {
        if (!self)
            return nullptr;
        // The no-op deleter means callers never delete a root set; the QPointer yields null once
        // the set is destroyed.
        return boost::shared_ptr<ParameterSet>(self.data(), [](ParameterSet*) {});
    };
}

} // namespace Prm
