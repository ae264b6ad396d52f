#pragma once

// The files of an output clip that this process makes: the name the clip
// took (its number's marker, OutputFolderNumbers.h) and every file written
// under it, with the file's identity. A write under the name replaces only
// a file this reservation made (Bsc::Placement::ReplaceOwn), and creates
// any other exclusively (Create): nothing is written through a link it did
// not make, nothing replaces a file it did not create. When the render
// that made it ends, its files stay (release) or, when the render failed,
// was cancelled or was cut off by the process's end, go with its name
// (abandon).

#include "OutputFolderNumbers.h"

#include <Bsc/FileWrite.h>

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>

#include <sys/types.h>

namespace Rirediro {

class OutputReservation
{
public:
    // A render's is given up when the process ends with the render in
    // flight; a loose one (an output clip made outside a render) is released.
    enum Scope { Render, Loose };

    // Made and listed for the process's end, before it takes a number (take):
    // a number of the file prefix `prefix` in `folder`, for a clip named after
    // `namePrefix` and the number. Without a number taken, and the rest
    // empty, it records the files of a clip whose name this process did not
    // take so too.
    static std::shared_ptr<OutputReservation> make(const QString& folder, const QByteArray& prefix,
                                                   const QString& namePrefix, Scope scope);
    // Takes the number (takeFileNumber), under the reservation's lock, so
    // that the process's end meets either no marker yet or one it removes.
    // Once the process's end has begun, no marker is made. Returns the number.
    unsigned int take(const std::set<unsigned int>& alsoTaken);
    ~OutputReservation();
    OutputReservation(const OutputReservation&) = delete;
    OutputReservation& operator=(const OutputReservation&) = delete;

    Scope scope() const { return m_scope; }
    // Whether it is this process's (not the parent's, in a forked child)
    // and takes writes.
    bool isOpen() const;
    // Whether it was given up: writes under it are refused.
    bool isGivenUp() const;

    // Whether nothing was written under it yet, and its name was taken here:
    // a name that turns out to be taken (another render's file there, in a
    // folder that could not be listed) may then be left for the next one.
    bool canMove() const;
    const QString& folder() const { return m_folder; }
    const QByteArray& prefix() const { return m_prefix; }
    const QString& namePrefix() const { return m_namePrefix; }
    unsigned int number() const;
    // Holds `next` instead of the number it held, whose marker goes.
    void moveTo(TakenNumber next);

    // What writes a file, taking its name as the placement says; false,
    // with the reason in `error`, when it could not. It tells `claimed` of a
    // file it put at the name before its write ends, if any.
    using Claimed = std::function<void(const Bsc::FileIdentity&)>;
    using Writer = std::function<bool(const Bsc::Placement& placement, Bsc::FileIdentity* placed, QString* error,
                                      const Claimed& claimed)>;
    // Writes `file` through `writer`: over the file it made there, else as
    // a new file. False with the reason in `error`. The lock is not held
    // while the writer runs (it may run Python, and never return when the
    // process ends meanwhile): a reservation ended meanwhile takes away the
    // file written, and what the writer claimed goes with the reservation.
    bool write(const QString& file, const Writer& writer, QString* error);
    // Whether `file` is one it made and still there.
    bool holds(const QString& file) const;
    // Removes `file` if it is one it made.
    void remove(const QString& file);

    // The render finished: the files stay when it ends, whatever ends it.
    void keep();
    // Ends it: the files stay, the marker goes.
    void release();
    // Ends it: the files it made and the marker go.
    void abandon();

private:
    OutputReservation(const QString& folder, const QByteArray& prefix, const QString& namePrefix, Scope scope);
    enum State { Open, Released, GivenUp };
    bool ownedHere() const;
    // Ends it, under its lock.
    void end(bool removeFiles);
    friend void endReservationsAtProcessEnd();

    mutable std::timed_mutex m_mutex;
    const pid_t m_process;
    const QString m_folder;
    const QByteArray m_prefix;
    const QString m_namePrefix;
    TakenNumber m_taken;
    const Scope m_scope;
    State m_state = Open;
    bool m_kept = false;
    std::map<QString, Bsc::FileIdentity> m_files;
    // The files being written: what their writers put at the names so far.
    std::map<QString, Bsc::FileIdentity> m_writing;
};

} // namespace Rirediro
