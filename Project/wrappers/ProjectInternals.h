#pragma once

// What the sources of the Project wrapper share: the name the error detector
// knows them by, the registry of Projects that borrow a core project, and
// the hold that a long operation keeps on its project.

#include "Project.h"
#include "ProgressWatcher.h"
#include "PyHandle.h"

#include <Rirediro/ErrorHandling/VUVI_ErrorDetector.h>
#include <Rirediro/Project/VUVI_ProjectManager.h>

#include "Runtime/InUse.h"

#include <QPointer>

#include <memory>

#include <boost/shared_ptr.hpp>

namespace ProjectWrapper {

// One source for the error detector, whichever file of the wrapper checks.
inline const QString& source()
{
    static const QString name = QStringLiteral("../Project/wrappers/Project");
    return name;
}

inline VUVI_ErrorDetector& detector()
{
    return *VUVI_ErrorDetector::instance();
}

// Notes a Project that wraps a core project it does not own, so that the
// core's freeing of that project forgets it first (Project::freeCore).
void addBorrower(Project* borrower, const VUVI_ProjectManager* project);
// A Project that owns its core project is known by it too, never forgotten
// by the core (which it keeps alive).
void addOwner(Project* owner, const VUVI_ProjectManager* project);
// Forgets a Project of either kind.
void removeBorrower(Project* borrower);
// A Project of the core project, held in `hold` (one that Python has met
// already first); null for none. Under the interpreter lock.
Project* standingFor(const VUVI_ProjectManager* project, std::unique_ptr<Runtime::InUse>& hold);

} // namespace ProjectWrapper

// The core project by shared ownership, and the project's watcher as it was
// at the start, guarded; afterwards, whether this Project lived through the
// run. A script that deletes the project meanwhile ends the core project
// when the run ends.
class Project::LongOperation
{
public:
    explicit LongOperation(Project& project)
        : m_project(&project), m_core(project.core().shared_from_this()), m_watcher(project.m_progressWatcher)
    {
    }

    VUVI_ProjectManager& core() const { return *m_core; }
    // Null once a script has deleted it.
    ProgressWatcher* watcher() const { return m_watcher.data(); }
    // This Project, once the run is over: "Invalid object" when a script
    // deleted it meanwhile, for what the run made has nowhere to go.
    Project& project() const
    {
        if (!m_project)
            detail::throwInvalidObject();
        return *m_project;
    }
    // This Project, or null once a script has deleted it.
    Project* projectIfAlive() const { return m_project.data(); }

private:
    QPointer<Project> m_project;
    boost::shared_ptr<VUVI_ProjectManager> m_core;
    QPointer<ProgressWatcher> m_watcher;
};
