/*
 * Keeps a list of every OutputReservation the process makes, so that the process's end can give up
 * the renders still in flight and release the rest. Each reservation guards its number, its files
 * and its state with its own timed mutex. A write claims the name under that lock, runs the writer
 * without it, then records the file's identity under it again, so a reservation ended in between
 * removes what was written. The expected order of calls is make, then take, then any writes or
 * removes, then keep if the render finished, and at last release or abandon.
 */
#include "OutputReservations.h"

#include <Bsc/AtFork.h>
#include <Bsc/ProcessEnd.h>

#include <QCoreApplication>
#include <QFile>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <map>
#include <vector>

#include <unistd.h>

namespace Rirediro {

namespace {

// Every reservation of the process, for its end. Guarded by `mutex`; the
// child of a fork keeps the parent's list, whose entries are the parent's
// (each knows its process) and left alone.
struct Reservations
{
    // Timed, so that the process's end waits at most s_endWait for it instead of hanging on a
    // thread that holds it.
    std::timed_mutex mutex;
    // Weak pointers: the list never keeps a reservation alive, and an entry whose last owner let
    // it go expires and is skipped.
    std::vector<std::weak_ptr<OutputReservation>> all;
};

// Made once on first use and leaked on purpose; make and the process's end both reach the list
// only through here.
Reservations& reservations()
{
    // Never destroyed: the process's end reads it after the static destructors may have run.
    static Reservations* const list = new Reservations;
    return *list;
}

// The list's mutex is locked before a fork, so no thread is halfway through changing the list when
// the process is copied; the third handler gives the child a usable lock through Bsc::renewLock.
const bool s_reservationsFork = Bsc::onFork([] { reservations().mutex.lock(); },
                                            [] { reservations().mutex.unlock(); },
                                            [] { Bsc::renewLock(reservations().mutex); });

// How long the process's end waits for a write under way to end.
constexpr std::chrono::seconds s_endWait(2);

// Set once the process's end has begun: no number is taken from then on.
std::atomic<bool> s_ending{false};

} // namespace

// Gives up the renders in flight and releases the other reservations of
// this process.
void endReservationsAtProcessEnd()
{
    // Set before anything else, so a take that starts after this makes no marker; a take already
    // holding a reservation's lock finishes first, and its marker is then met below.
    s_ending.store(true);
    Reservations& list = reservations();
    // Gathered under the list's lock but ended outside it, so the list's mutex is never held while
    // waiting on a reservation's mutex.
    std::vector<std::shared_ptr<OutputReservation>> open;
    {
        std::unique_lock<std::timed_mutex> lock(list.mutex, s_endWait);
        // The list was held for longer than the wait: nothing is ended.
        if (!lock.owns_lock())
            return;
        for (const std::weak_ptr<OutputReservation>& entry : list.all)
            if (std::shared_ptr<OutputReservation> reservation = entry.lock())
                open.push_back(std::move(reservation));
    }
    for (const std::shared_ptr<OutputReservation>& reservation : open) {
        // A forked child skips the parent's reservations and never touches their markers or files.
        if (!reservation->ownedHere())
            continue;
        // A reservation still locked after the wait is left as it is.
        std::unique_lock<std::timed_mutex> lock(reservation->m_mutex, s_endWait);
        if (lock.owns_lock())
            reservation->end(reservation->m_scope == OutputReservation::Render && !reservation->m_kept);
    }
}

namespace {
const bool s_reservationsEnd = Bsc::atProcessEnd(&endReservationsAtProcessEnd);
} // namespace

std::shared_ptr<OutputReservation> OutputReservation::make(const QString& folder, const QByteArray& prefix,
                                                           const QString& namePrefix, Scope scope)
{
    // The constructor is private, so make uses new rather than std::make_shared.
    std::shared_ptr<OutputReservation> made(new OutputReservation(folder, prefix, namePrefix, scope));
    Reservations& list = reservations();
    const std::lock_guard<std::timed_mutex> lock(list.mutex);
    // Those gone are dropped as the list grows, so that it holds about the open ones.
    if (list.all.size() >= 64 && (list.all.size() & (list.all.size() - 1)) == 0) {
        std::vector<std::weak_ptr<OutputReservation>> kept;
        for (const std::weak_ptr<OutputReservation>& entry : list.all)
            if (!entry.expired())
                kept.push_back(entry);
        list.all.swap(kept);
    }
    list.all.push_back(made);
    return made;
}

OutputReservation::OutputReservation(const QString& folder, const QByteArray& prefix, const QString& namePrefix,
                                     Scope scope)
    : m_process(getpid()), m_folder(folder), m_prefix(prefix), m_namePrefix(namePrefix), m_scope(scope)
{
}

unsigned int OutputReservation::take(const std::set<unsigned int>& alsoTaken)
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    // Once the end has begun: the first free number is still worked out and returned, but no
    // marker is made and ECANCELED marks it as not reserved.
    if (s_ending.load()) {
        m_taken = TakenNumber();
        m_taken.number = firstFreeFileNumber(m_folder, m_prefix, alsoTaken);
        m_taken.error = ECANCELED;
    } else {
        m_taken = takeFileNumber(m_folder, m_prefix, alsoTaken);
    }
    return m_taken.number;
}

OutputReservation::~OutputReservation() = default;

bool OutputReservation::ownedHere() const
{
    // A forked child has another pid, so the parent's reservations are never its own.
    return m_process == getpid();
}

bool OutputReservation::isOpen() const
{
    if (!ownedHere())
        return false;
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    return m_state == Open;
}

bool OutputReservation::isGivenUp() const
{
    if (!ownedHere())
        return false;
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    return m_state == GivenUp;
}

bool OutputReservation::canMove() const
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    return ownedHere() && m_state == Open && m_files.empty() && m_writing.empty() && !m_namePrefix.isEmpty()
           && m_taken.number != 0;
}

unsigned int OutputReservation::number() const
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    return m_taken.number;
}

void OutputReservation::moveTo(TakenNumber next)
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    // The old marker goes before the new number is held. If the process's end began meanwhile, it
    // may already have passed this reservation, so the new marker is released at once rather than
    // left behind.
    releaseFileNumber(m_folder, m_prefix, m_taken);
    m_taken = std::move(next);
    if (s_ending.load())
        releaseFileNumber(m_folder, m_prefix, m_taken);
}

bool OutputReservation::write(const QString& file, const Writer& writer, QString* error)
{
    const auto refuse = [&] {
        if (error)
            *error = QCoreApplication::translate("OutputReservation", "Cannot write '%1': %2")
                         .arg(file, QCoreApplication::translate("OutputReservation",
                                                                "The render that wrote it was given up"));
        return false;
    };
    Bsc::Placement placement;
    {
        const std::lock_guard<std::timed_mutex> lock(m_mutex);
        // A second write of the same file while one is still under way is refused, as is any write
        // once the reservation has ended.
        if (!ownedHere() || m_state != Open || m_writing.count(file) != 0)
            return refuse();
        const auto made = m_files.find(file);
        // A file this reservation made before is replaced through its recorded identity; any other
        // name is created exclusively.
        placement = made != m_files.end() ? Bsc::Placement::replaceOwn(made->second) : Bsc::Placement::create();
        // A null identity marks a write under way that has put nothing at the name yet; end
        // removes only the entries that are not null.
        m_writing.emplace(file, Bsc::FileIdentity());
    }
    const Claimed claimed = [this, &file](const Bsc::FileIdentity& identity) {
        const std::lock_guard<std::timed_mutex> lock(m_mutex);
        const auto writing = m_writing.find(file);
        if (writing != m_writing.end())
            writing->second = identity;
    };
    Bsc::FileIdentity placed;
    bool written = false;
    try {
        written = writer(placement, &placed, error, claimed);
    } catch (...) {
        const std::lock_guard<std::timed_mutex> lock(m_mutex);
        m_writing.erase(file);
        throw;
    }
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    m_writing.erase(file);
    if (!written)
        return false;
    if (m_state != Open) {
        // Given up while it wrote: what it wrote goes too.
        Bsc::removeOwnFile(file, placed);
        return refuse();
    }
    // Recorded so that a later write replaces it and abandon removes it.
    m_files[file] = placed;
    return true;
}

bool OutputReservation::holds(const QString& file) const
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    const auto made = m_files.find(file);
    // True only when the file now at the path has the identity recorded; a file another process
    // put there in its place does not count.
    return made != m_files.end() && Bsc::identityAt(file) == made->second;
}

void OutputReservation::remove(const QString& file)
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    const auto made = m_files.find(file);
    // Files it did not make, and every call in a forked child, are left alone.
    if (made == m_files.end() || !ownedHere())
        return;
    Bsc::removeOwnFile(file, made->second);
    m_files.erase(made);
}

void OutputReservation::keep()
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    m_kept = true;
}

void OutputReservation::release()
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    end(false);
}

void OutputReservation::abandon()
{
    const std::lock_guard<std::timed_mutex> lock(m_mutex);
    end(true);
}

void OutputReservation::end(bool removeFiles)
{
    // Runs at most once: later calls, and calls in a forked child, do nothing.
    if (!ownedHere() || m_state != Open)
        return;
    if (removeFiles) {
        for (const auto& [file, identity] : m_files)
            Bsc::removeOwnFile(file, identity);
        for (const auto& [file, identity] : m_writing)
            if (!identity.isNull())
                Bsc::removeOwnFile(file, identity);
    }
    // The files are no longer its own to replace: the call that made them ended.
    m_files.clear();
    releaseFileNumber(m_folder, m_prefix, m_taken);
    m_state = removeFiles ? GivenUp : Released;
}

} // namespace Rirediro
