#include "Project.h"

#include "ProjectInternals.h"

#include "Runtime/CoreLock.h"
#include "Runtime/InUse.h"
#include "Runtime/Stores.h"
#include "Runtime/Wrappers.h"

#include <Rirediro/Project/VUVI_ProjectManager.h>

#include <QMutex>

namespace {

// The Projects that wrap a core project they do not own, by core project
// (and those that own theirs, apart).
// The core frees a project with each of them forgotten first, whatever Qt
// parent a script has given it meanwhile (found among the project's Qt
// children, one moved elsewhere would read the freed project).
class Borrowers
{
public:
    static Borrowers& instance()
    {
        static Borrowers* borrowers = new Borrowers; // outlives every Project
        return *borrowers;
    }

    void add(Project* borrower, const VUVI_ProjectManager* project)
    {
        QMutexLocker lock(&m_mutex);
        m_projects.insert(borrower, project);
    }
    void addOwner(Project* owner, const VUVI_ProjectManager* project)
    {
        QMutexLocker lock(&m_mutex);
        m_owners.insert(owner, project);
    }
    void remove(Project* borrower)
    {
        QMutexLocker lock(&m_mutex);
        m_projects.remove(borrower);
        m_owners.remove(borrower);
    }
    // A Project of the core project, held where none can be destroyed
    // unseen; one that `preferred` takes first.
    template <typename Preferred>
    Project* standingFor(const VUVI_ProjectManager* project, std::unique_ptr<Runtime::InUse>& hold,
                         Preferred&& preferred)
    {
        QMutexLocker lock(&m_mutex);
        Project* chosen = nullptr;
        for (const auto* table : {&m_owners, &m_projects}) {
            for (auto it = table->begin(); it != table->end(); ++it) {
                if (it.value() == project && (!chosen || (!preferred(chosen) && preferred(it.key()))))
                    chosen = it.key();
            }
        }
        if (!chosen)
            return nullptr;
        hold = std::make_unique<Runtime::InUse>(chosen);
        return hold->held() ? chosen : nullptr;
    }
    // Runs `forget` on each borrower of the project, and drops them. A
    // borrower being destroyed meanwhile waits in remove() until this ends.
    template <typename Forget>
    void release(const VUVI_ProjectManager* project, Forget&& forget)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_projects.begin(); it != m_projects.end();) {
            if (it.value() != project) {
                ++it;
                continue;
            }
            forget(*it.key());
            it = m_projects.erase(it);
        }
    }

private:
    Runtime::StoreLock<QMutex> m_mutex;
    QHash<Project*, const VUVI_ProjectManager*> m_projects;
    QHash<Project*, const VUVI_ProjectManager*> m_owners;
};

} // namespace

void ProjectWrapper::addBorrower(Project* borrower, const VUVI_ProjectManager* project)
{
    Borrowers::instance().add(borrower, project);
}

void ProjectWrapper::addOwner(Project* owner, const VUVI_ProjectManager* project)
{
    Borrowers::instance().addOwner(owner, project);
}

Project* ProjectWrapper::standingFor(const VUVI_ProjectManager* project, std::unique_ptr<Runtime::InUse>& hold)
{
    return Borrowers::instance().standingFor(project, hold, [](Project* candidate) {
        return Runtime::wrapperOf(candidate) != nullptr;
    });
}

QObject* Project::standingFor(const QObject& core, const QObject& child, std::unique_ptr<Runtime::InUse>& hold)
{
    const auto* project = qobject_cast<const VUVI_ProjectManager*>(&core);
    if (!project || qobject_cast<const Project*>(&child))
        return nullptr;
    return ProjectWrapper::standingFor(project, hold);
}

void ProjectWrapper::removeBorrower(Project* borrower)
{
    Borrowers::instance().remove(borrower);
}

void Project::freeCore(VUVI_ProjectManager* project)
{
    // A call that reaches the project through a Project does so inside the
    // core; one that lent the core meanwhile holds the project by shared
    // ownership, and the project would not be freed.
    const Runtime::CoreLock core;
    Borrowers::instance().release(project, [](Project& borrower) { borrower.m_project.reset(); });
    // Those still its Qt children (the borrowers it was given) go too.
    for (Project* wrapper : project->findChildren<Project*>(QString(), Qt::FindDirectChildrenOnly)) {
        wrapper->setParent(nullptr);
        // Once no call holds it, and out of the core.
        Runtime::deleteWhenUnused(wrapper);
    }
    delete project;
}

namespace {
// From the moment the library is loaded, the core frees its projects so.
const bool s_freesThroughProjects = (VUVI_ProjectManager::setFreeHook(&Project::freeCore), true);
} // namespace
