#pragma once

#include <QString>
#include <QStringList>

#include <utility>

struct stat;

namespace Bsc {

// What a folder's file system does, known two ways.
//
// Told by its kind (fstatfs), for what no call refuses when it is missing
// (an inode number given anew, a lock seen on one machine only): a write
// takes a fallback wherever a kind is not known to keep it. Each takes a
// descriptor of a file or folder on the file system.

// Whether a file's inode number stays its own while it lives, for every
// name of it: so on local disks' file systems and NFS. FUSE file systems
// (sshfs, exFAT and FAT drivers, bindfs) and the kernel's FAT drivers may
// give a file another number later, and a second link another number
// than the first.
bool keepsInodeNumbers(int descriptor);

// Whether the kernel notices every change to a folder, whoever makes it
// (inotify): so on local disks' file systems only. A network file system's
// changes made on another machine are not noticed.
bool noticesEveryChange(int descriptor);

// Whether the file system's locks are held for every machine that shares
// it (NFS's): elsewhere a lock is seen on this machine only.
bool sharesLocksBetweenMachines(int descriptor);

// Whether every process that may write the folder sees the locks of the
// others: so on a local disk's file system (an overlay's too) and NFS.
bool locksSeenByEveryWriter(int descriptor);

// Learnt from the calls that meet it (FolderTraits), for the features a
// call refuses where they are missing, and whether it ignores case.
//
// What the file system of a folder does, found out once per folder (known
// by its device and inode, for the last folders asked about) by the calls
// that meet it: the writes learn which features it lacks, the readers of
// sequences whether it finds names whatever their case. What is found out
// only spares calls: a folder forgotten, or another mounted where one was,
// is simply found out again, and a feature wrongly taken as there fails
// its call, which then teaches the truth.
class FolderTraits
{
public:
    // Features of a file system that the writes use where it has them,
    // each with a fallback where it has not.
    enum Feature : unsigned {
        UnnamedFiles = 1u,    // O_TMPFILE
        HardLinks = 2u,       // linkat
        ExclusiveRename = 4u, // renameat2 with RENAME_NOREPLACE
        Modes = 8u,           // fchmod: FAT keeps none
    };

    // The folder open as `descriptor` (O_PATH will do), or at `path`.
    explicit FolderTraits(int descriptor);
    explicit FolderTraits(const QString& path);
    // The folder open as `descriptor`, whose status is `status` already.
    FolderTraits(int descriptor, const struct stat& status);

    // The traits told by the folder's kind, as the free functions above
    // tell them, its kind asked once per folder.
    bool keepsInodeNumbers() const;
    bool noticesEveryChange() const;
    bool sharesLocksBetweenMachines() const;

    // Whether a call of the folder's has found `feature` missing.
    bool lacks(Feature feature) const;
    // True, and remembered, when `error` from a call using `feature` says
    // the folder's file system lacks it rather than that the call failed.
    bool lacksAfter(Feature feature, int error);

    // Whether the folder finds a name whatever its case (exFAT, FAT, a
    // folder that folds case on ext4): one of `listed`, the folder's
    // names, is looked up in another case. False when none of them has a
    // letter with another case to try (then none is remembered).
    bool ignoresCase(const QStringList& listed);

private:
    // The kind of the folder's file system (statfs's f_type); 0 when unknown.
    unsigned long kind() const;

    QString m_path; // for the look-ups by name; empty for a descriptor
    int m_descriptor = -1;
    std::pair<unsigned long long, unsigned long long> m_folder{0, 0};
};

} // namespace Bsc
