/*
 * Tells, from the kind of file system that holds an open descriptor, whether it keeps inode
 * numbers, whether it notices every change, and whether its locks are shared between machines.
 */
#include "Bsc/FileSystems.h"

#include <linux/magic.h>
#include <sys/vfs.h>

namespace Bsc {

namespace {

constexpr unsigned long ZfsMagic = 0x2fc12fc1;

// The kind of file system holding `descriptor`; 0 when unknown.
unsigned long kindOf(int descriptor)
{
    struct statfs system;
    // A failed fstatfs gives 0, which matches no kind, so each question then answers false.
    return fstatfs(descriptor, &system) == 0 ? static_cast<unsigned long>(system.f_type) : 0;
}

bool isLocalDisk(unsigned long kind)
{
    switch (kind) {
    case EXT4_SUPER_MAGIC: // ext2 and ext3 too
    case XFS_SUPER_MAGIC:
    case BTRFS_SUPER_MAGIC:
    case TMPFS_MAGIC:
    case F2FS_SUPER_MAGIC:
    case ZfsMagic:
        return true;
    default:
        return false;
    }
}

} // namespace

bool keepsInodeNumbers(int descriptor)
{
    const unsigned long kind = kindOf(descriptor);
    // NFS and overlayfs keep inode numbers, yet they are not counted as local disks, so
    // noticesEveryChange answers false for them.
    return isLocalDisk(kind) || kind == NFS_SUPER_MAGIC || kind == OVERLAYFS_SUPER_MAGIC;
}

bool noticesEveryChange(int descriptor)
{
    return isLocalDisk(kindOf(descriptor));
}

bool sharesLocksBetweenMachines(int descriptor)
{
    return kindOf(descriptor) == NFS_SUPER_MAGIC;
}

} // namespace Bsc
