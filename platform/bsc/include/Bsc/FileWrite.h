#pragma once

#include <QByteArray>
#include <QString>

namespace Bsc {

class FolderTraits;

// Which file a name holds, by what its file system keeps for it. Where the
// file system keeps inode numbers (Bsc/FolderTraits.h): its device and inode,
// as the process saw them when it made the file. Elsewhere (FUSE, FAT), where
// a file's number may change and its second link have another: its device,
// its size and a digest of its contents, which the process's own file keeps
// until someone writes it. Null for none.
struct FileIdentity
{
    unsigned long long device = 0;
    unsigned long long inode = 0;
    bool byContents = false;
    long long size = 0;
    unsigned long long digest = 0;

    bool isNull() const { return device == 0 && inode == 0 && !byContents; }
    bool operator==(const FileIdentity& other) const
    {
        return device == other.device && byContents == other.byContents
               && (byContents ? size == other.size && digest == other.digest : inode == other.inode);
    }
    bool operator!=(const FileIdentity& other) const { return !(*this == other); }
};

// How a write takes its name.
// - Replace: whatever regular file the name holds (or the file its links
//   lead to) is replaced; a path the script names is written so.
// - Create: the name must be free: a file is created there exclusively, as
//   O_CREAT|O_EXCL creates it (local file systems and NFS v3 and later
//   honour it), and any entry already there (a file, a folder, a FIFO, a
//   link, dangling or not) makes the write fail with EEXIST. Nothing is
//   written through a link.
// - ReplaceOwn: the name may hold only the file `own`, one this process
//   made: that file is replaced (a file the name no longer holds is made
//   again, exclusively); any other entry makes the write fail, left as it is.
// Names the system picks (a render's frames) are written with Create, then
// ReplaceOwn.
struct Placement
{
    enum Kind { Replace, Create, ReplaceOwn };
    Kind kind = Replace;
    FileIdentity own;

    static Placement replace() { return {}; }
    static Placement create() { return {Create, {}}; }
    static Placement replaceOwn(FileIdentity own) { return {ReplaceOwn, own}; }
};

// The one way the application writes a file: whole or not at all.
//
// The new contents go to a file of their own in the target's folder (a file
// without a name where the folder's file system allows, else a hidden
// temporary) and take the target's place by a rename once every byte is
// written, flushed to the disk and the file closed without error. Whatever
// happens before (a failed write, a full disk, a file size limit, the
// process ending), the target keeps its old contents, and a file without a
// name leaves nothing behind. Every step after the target's folder is found
// is made relative to a descriptor of that folder, with names only: a path
// that can be written once can be replaced (a temporary's path, longer than
// the target's, is never spelled out).
//
// What the folder's file system lacks among the means used here (files
// without a name, hard links, renames that replace nothing, permission
// bits: FAT keeps none) is found out once per folder (Bsc::FolderTraits)
// and done without, as cp and rsync do without what a file system cannot
// keep: a replaced file keeps its permissions where the file system keeps
// any. A step by name that meets a stale handle (another client of a
// network file system replaced the file) looks the name up again.
//
// A target that exists must be a regular file, or a symbolic link to one:
// the link is kept and its file replaced. A folder, a FIFO, a device or a
// socket is refused and left as it is; so is a file the process may not
// write, and a path holding a NUL character. The Create and ReplaceOwn
// placements take the name as Placement says instead.
//
// A process that has not chosen what a file size limit does (SIGXFSZ at
// its default, which ends the process) ignores it from the first write on,
// as Python does: a write past the limit fails with EFBIG instead.
class FileWrite
{
public:
    // For writers that open the file by its name themselves (an encoder
    // given a path): the temporary then has a name, ending in the target's
    // suffix, and the writer writes it through temporaryPath().
    enum Kind { Contents, Named };

    explicit FileWrite(const QString& path, Kind kind = Contents, Placement placement = Placement());
    // Without commit(), the temporary goes and the target stays as it was.
    ~FileWrite();
    FileWrite(const FileWrite&) = delete;
    FileWrite& operator=(const FileWrite&) = delete;

    // False, with the reason in errorString(), once anything failed.
    bool isOpen() const;
    bool write(const char* data, qint64 size);
    bool write(const QByteArray& data) { return write(data.constData(), data.size()); }
    // The file a Named write is written through: in the target's folder, or,
    // when that path would be longer than a path may be, the same file
    // reached through the process's descriptor of the folder (/proc/self/fd).
    QString temporaryPath() const;
    // Flushes, closes and puts the file in the target's place.
    bool commit();
    // Gives the write up for a reason of the writer's (a Named file that
    // does not read back): the target stays as it was. Returns false.
    bool fail(const QString& reason);
    // "Cannot write '<path>': <reason>", naming the path as it was given.
    QString errorString() const;
    // Only the reason.
    QString reason() const;
    // The file now in the target's place, once committed.
    FileIdentity placed() const;

private:
    struct State;
    State* m_state;
};

// Writes `contents` at `path` with a FileWrite; false with the reason in
// `error` ("Cannot write '<path>': <reason>") when it could not. `placed`
// gets the file written.
bool writeFile(const QString& path, const QByteArray& contents, QString* error = nullptr,
               Placement placement = Placement(), FileIdentity* placed = nullptr);

// For writers that write a file by its name in place (an image writer
// module): takes the name as `placement` says (Create makes an empty file
// there exclusively; ReplaceOwn finds `own` there, or makes one as Create)
// and gives the file now there. Null, with the reason in `reason`, when the
// name cannot be taken so.
FileIdentity claimName(const QString& path, Placement placement, QString* reason);

// The file the name holds now, the name itself (a link is not followed);
// null when there is none.
FileIdentity identityAt(const QString& path);
// The same for the name `name` in the folder `folder` (a descriptor).
FileIdentity identityIn(int folder, const QByteArray& name);
// The file open as `file` (readable, where the file system does not keep
// inode numbers), as the name that holds it gives it.
FileIdentity identityOfOpen(int file);

// The identity of the open `file` of a folder whose traits are `traits`,
// that holds `contents` and nothing else, written by this process: told
// without reading the file back.
FileIdentity identityOfWritten(int file, const QByteArray& contents, const FolderTraits& traits);

// Removes the entry at `path` when it is the file `own`; anything else the
// name holds stays. True when it was removed, or was not there.
bool removeOwnFile(const QString& path, FileIdentity own);

// Removes the regular file at the name `name` of `folder` (a link is not
// followed) when no other open file description holds a lock on it: a
// file that only a process that is gone held. True when it was removed.
bool removeUnlockedFile(int folder, const QByteArray& name);

// Removes the temporaries that writes of `path` left beside it when their
// process was killed before the new file took its place: those of the
// name's own form that no live write holds locked. Where the file
// system's locks may not be seen by every writer (FUSE, SMB), nothing is
// removed. Errors are ignored: the caller's read or write goes on. One
// listing of the folder: for a project's saves and opens, not per frame.
void reclaimLeftTemporaries(const QString& path);

// Whole-file locks of an open file description (OFD's), which the kernel
// lets go when its last descriptor closes, however the process ends: a
// write's named temporary holds one while the write lives, a render's
// marker while the render does, so that one nobody holds was left by a
// process that is gone. Takes the lock on the open `file`; with `wait`,
// waits for whoever holds it (a signal does not end the wait). False, with
// errno set, when it is not taken.
bool lockWholeFile(int file, bool wait = false);
// Whether a lock is held on the open `file` by another open file
// description (so too when that cannot be told).
bool lockedByAnother(int file);

} // namespace Bsc
