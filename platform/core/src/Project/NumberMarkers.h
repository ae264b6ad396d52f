#pragma once

// The marker of a number a render took in an output folder
// (OutputFolderNumbers.h): a small hidden file that names the machine and
// process that made it, and holds a lock (an open file description's, OFD)
// for as long as the render lives. A process killed outright cannot remove
// its markers, but the kernel lets their locks go: a marker that nobody
// holds was left by a render that is gone, and the next render in the
// folder reclaims it, with the temporaries that render left. A lock taken
// through one mount of a folder is not seen through another mount of it:
// a marker that names this machine and a process still alive (its start
// time tells a pid given again) is never reclaimed, whatever its lock says.
//
// Where the folder's file system allows, the marker is made without a name,
// locked and written (beforehand, when the process's last marker in the
// folder went), and only then linked at its name; elsewhere made
// exclusively at its name, then locked and written. A reclaimer leaves an
// empty marker alone, and removes a marker only while it holds its lock and
// the name still holds it (its owner removes it before letting its lock
// go): a marker being made or held is never taken for a stale one.

#include <Bsc/FileWrite.h>
#include <Bsc/FolderTraits.h>

#include <QByteArray>
#include <QString>

#include <vector>

namespace Rirediro {

class NumberMarker
{
public:
    NumberMarker() = default;
    ~NumberMarker();
    NumberMarker(NumberMarker&& other) noexcept;
    NumberMarker& operator=(NumberMarker&& other) noexcept;
    NumberMarker(const NumberMarker&) = delete;
    NumberMarker& operator=(const NumberMarker&) = delete;

    // Makes the marker `name` in the folder `folder` (a descriptor), whose
    // traits are `features`, exclusively, locked. Null, with errno set, when
    // it could not be made (EEXIST: the name is taken).
    static NumberMarker make(int folder, const QByteArray& name, Bsc::FolderTraits& features);

    bool isNull() const { return m_lock < 0; }
    // Removes the marker at `path` when the name still holds it, then lets
    // its lock go.
    void release(const QString& path);

private:
    int m_lock = -1; // the marker, open and locked
    Bsc::FileIdentity m_identity;
    bool m_withoutName = false; // made without a name, then linked
};

// Removes the marker `name` of the folder `folder` (a descriptor) when it
// is stale: a marker this system made, that no render holds, made on this
// machine by a process now gone or on a file system whose locks every
// machine sees, and still at its name. Removes then those of `leftovers` (hidden entries of its
// number) that are temporaries of a write nobody holds. True when it was
// removed.
bool reclaimStaleMarker(int folder, const QByteArray& name, const std::vector<QByteArray>& leftovers);

} // namespace Rirediro
