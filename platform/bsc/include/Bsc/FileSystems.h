#pragma once

// What the file system of a file or folder keeps, told by its kind
// (fstatfs): a write takes a fallback wherever a kind is not known to keep
// it. These are what no call refuses when they are missing (an inode number
// given anew, a lock seen on one machine only); the features a call refuses
// where they are missing are learnt from its refusals (FolderTraits.h).

namespace Bsc {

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

} // namespace Bsc
