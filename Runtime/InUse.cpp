#include "InUse.h"

#include "CoreLock.h"
#include "InterpreterLock.h"
#include "Stores.h"

#include <QThread>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace Runtime {

namespace {

// An object that calls hold or that is being deleted; a few at a time.
struct Use
{
    const void* key;
    int holds;
    bool dying;                        // deleted right now: not to be held
    std::thread::id dyingOn{};         // by this thread
    detail::Deleter deleter = nullptr; // a deletion put off until the last hold ends
    void* object = nullptr;
    bool guarded = false;              // a QObject, deleted only while `guard` sees it
    QPointer<QObject> guard;
    bool askedByItsThread = false;     // by the delivery of its deferred deletion
};

struct Table
{
    StoreLock<std::mutex> mutex;
    std::vector<Use> uses;
    // uses.size(), read without the mutex: mostly nothing is held at all.
    std::atomic<std::size_t> count{0};

    void noteCount() { count.store(uses.size(), std::memory_order_release); }

    std::vector<Use>::iterator find(const void* key)
    {
        return std::find_if(uses.begin(), uses.end(), [key](const Use& use) { return use.key == key; });
    }
};

std::atomic<std::uint64_t> s_deletionsEnded{0};

// Marked hot, as the functions below that every deallocation of a value
// runs through (see DEVELOPING.md).
[[gnu::hot]] Table& table()
{
    // Never destroyed: deletions may run at exit. Holds that other threads
    // had stay in the child of a fork: what they hold is never deleted there.
    static Table* const uses = new Table;
    return *uses;
}

// Calls `visit` with each Qt child of `owner` while it holds it. A child may
// be dying on another thread meanwhile (its own thread delivering its
// deferred deletion), so each is held before it is read: one whose deletion
// is underway elsewhere is awaited and skipped, one whose deletion runs
// further up this thread leaves the owner (Qt must not delete it a second
// time), and one that left the owner before the hold is not read at all.
template <typename Visit>
void forEachHeldChild(QObject& owner, Visit&& visit)
{
    // The tree changes under its lock, as children that die on other
    // threads leave it.
    const QObjectList children = childrenOf(owner);
    int place = 0; // where the next child is, mostly: each visit may take one out
    for (QObject* child : children) {
        if (!child)
            continue;
        std::optional<InUse> hold;
        bool settled = false;
        while (!settled && !hold) {
            switch (awaitDeletionElsewhere(identityOf(child))) {
            case DeletionUnderway::Ended:
                settled = true; // it left the owner as it died
                break;
            case DeletionUnderway::Running:
                leaveParent(*child);
                settled = true;
                break;
            case DeletionUnderway::None:
                hold.emplace(child);
                if (!hold->held())
                    hold.reset();
                break;
            }
        }
        if (settled)
            continue;
        const int found = placeAmongChildren(owner, child, place);
        if (found < 0)
            continue;
        place = found;
        visit(*child);
    }
}

// A QObject deleted on another thread than its own takes its Qt children
// with it, and their thread may be delivering the deferred deletion of one
// of them this very moment: those are left to that deletion.
void leaveChildrenToTheirThread(QObject& dying)
{
    forEachHeldChild(dying, [](QObject& child) {
        if (deletedOnlyByItsThread(child))
            leaveParent(child);
        else
            leaveChildrenToTheirThread(child); // it dies here, with what it owns
    });
}

// Ends a hold; the last runs the deletion requested meanwhile. Inside the
// core the last hold passes to the core's section, which ends it once the
// thread has left the core: a deletion may run Python, which may wait for
// another thread's API call.
void release(const void* key)
{
    detail::Deleter deleter = nullptr;
    void* object = nullptr;
    QObject* qobject = nullptr;
    {
        Table& uses = table();
        std::lock_guard<std::mutex> lock(uses.mutex);
        const auto use = uses.find(key);
        if (use->holds > 1) {
            --use->holds;
            return;
        }
        // Its Qt parent may have deleted it meanwhile.
        if (!use->deleter || (use->guarded && use->guard.isNull())) {
            uses.uses.erase(use);
            uses.noteCount();
            return;
        }
        if (isInCore()) {
            afterCore([key] { release(key); });
            return;
        }
        if (use->guarded && !use->askedByItsThread && deletedOnlyByItsThread(*use->guard)) {
            uses.uses.erase(use);
            uses.noteCount();
            return;
        }
        use->holds = 0;
        use->dying = true;
        use->dyingOn = std::this_thread::get_id();
        deleter = use->deleter;
        object = use->object;
        if (use->guarded)
            qobject = use->guard.data();
    }
    // As the runtime deletes: without the interpreter lock.
    const InterpreterLetGo unlocked;
    if (qobject && qobject->thread() != QThread::currentThread())
        leaveChildrenToTheirThread(*qobject);
    void* const block = deleter(object);
    {
        Table& uses = table();
        std::lock_guard<std::mutex> lock(uses.mutex);
        uses.uses.erase(uses.find(key));
        uses.noteCount();
    }
    s_deletionsEnded.fetch_add(1, std::memory_order_acq_rel);
    detail::freeDestroyed(block);
}

} // namespace

[[gnu::hot]] void detail::freeDestroyed(void* block) noexcept
{
    ::operator delete(block);
}

std::uint64_t deletionsEnded()
{
    return s_deletionsEnded.load(std::memory_order_acquire);
}

InUse::InUse(const void* key, std::nullptr_t) : m_key(key)
{
    if (!key)
        return;
    Table& uses = table();
    std::lock_guard<std::mutex> lock(uses.mutex);
    const auto use = uses.find(key);
    if (use == uses.uses.end()) {
        uses.uses.push_back(Use{key, 1, false});
        uses.noteCount();
        m_held = true;
    } else if (!use->dying) {
        ++use->holds;
        m_held = true;
    }
}

InUse::~InUse()
{
    if (m_held)
        release(m_key);
}

bool InUse::deletionRequested() const
{
    if (!m_held)
        return false;
    Table& uses = table();
    std::lock_guard<std::mutex> lock(uses.mutex);
    return uses.find(m_key)->deleter != nullptr;
}

bool detail::deleteWhenUnused(const void* key, void* object, Deleter deleter, QObject* guarded, Asker asker)
{
    if (!object)
        return false;
    {
        Table& uses = table();
        std::lock_guard<std::mutex> lock(uses.mutex);
        auto use = uses.find(key);
        if (use == uses.uses.end()) {
            uses.uses.push_back(Use{key, 0, false});
            uses.noteCount();
            use = std::prev(uses.uses.end());
        }
        // Dying: deleted already. Asked before: that deletion stands, and
        // runs wherever it is due once its thread has delivered it.
        if (asker == Asker::ItsThreadsDelivery)
            use->askedByItsThread = true;
        if (use->dying || use->deleter)
            return false;
        use->deleter = deleter;
        use->object = object;
        use->guarded = guarded != nullptr;
        use->guard = guarded;
        // Held: deleted by the last hold. Asked inside the core: held by the
        // core's section until the thread leaves the core.
        ++use->holds;
    }
    release(key);
    return true;
}

void deleteAsDelivered(QObject* object)
{
    detail::deleteWhenUnused(
        identityOf(object), object, [](void* doomed) { return detail::destroyInPlace(static_cast<QObject*>(doomed)); },
        object, detail::Asker::ItsThreadsDelivery);
}

detail::DyingScope::DyingScope(const void* key) : m_key(key)
{
    Table& uses = table();
    std::lock_guard<std::mutex> lock(uses.mutex);
    const auto use = uses.find(key);
    if (use != uses.uses.end()) {
        m_state = use->dying ? Deletion::Dying : Deletion::Held;
        return;
    }
    uses.uses.push_back(Use{key, 0, true, std::this_thread::get_id()});
    uses.noteCount();
}

DeletionUnderway awaitDeletionElsewhere(const void* key)
{
    // A destructor runs to its end: a short wait, never an endless one.
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    bool waited = false;
    for (;;) {
        {
            Table& uses = table();
            std::lock_guard<std::mutex> lock(uses.mutex);
            const auto use = uses.find(key);
            if (use == uses.uses.end() || !use->dying)
                return waited ? DeletionUnderway::Ended : DeletionUnderway::None;
            if (use->dyingOn == std::this_thread::get_id() || std::chrono::steady_clock::now() > giveUp)
                return DeletionUnderway::Running;
        }
        waited = true;
        // The other thread's deletion may need the interpreter lock to end.
        const InterpreterLetGo unlocked;
        std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
}

detail::DyingScope::~DyingScope()
{
    if (m_state != Deletion::Ran)
        return;
    s_deletionsEnded.fetch_add(1, std::memory_order_acq_rel);
    Table& uses = table();
    std::lock_guard<std::mutex> lock(uses.mutex);
    uses.uses.erase(uses.find(m_key));
    uses.noteCount();
}

void deleteChildrenWhenUnused(QObject& owner, bool (*chosen)(const QObject& child))
{
    forEachHeldChild(owner, [chosen](QObject& child) {
        if (!chosen(child))
            return;
        leaveParent(child);
        deleteWhenUnused(&child); // once this hold, and any other, ends
    });
}

[[gnu::hot]] void detail::deleteValueWhenUnused(const void* key, void* object, Deleter deleter)
{
    // Nothing held anywhere: no call uses the copy, and none can start on
    // it, since only its Python object, which is going, reaches it.
    if (table().count.load(std::memory_order_acquire) == 0 && !isInCore()) {
        freeDestroyed(deleter(object));
        return;
    }
    detail::deleteWhenUnused(key, object, deleter, nullptr);
}

} // namespace Runtime
