"""A passthrough file system that counts the requests reaching it, as a file
server would see them: run as a program, it mounts a folder at a mount
point through FUSE's low-level interface (one callback a kernel request)
and answers, on its standard input and output, the commands

    counts   the counts so far, by kind of request, as one line of JSON,
             once the mount has been quiet for a moment (a close's release
             reaches the file system after close() has returned)
    reset    zeroes them
    quit     unmounts and ends

Its first line of output is "ready" once mounted. `--cache SECONDS` is how
long the kernel may keep names and attributes (NFS keeps them 3 to 60
seconds; 0 is a mount with caching off, every look asked again). File
contents are not kept between opens, as over NFS: each open reads again.

Mounted with `python3 counting_fs.py SOURCE POINT [--cache S]`; tests use it
through mounts.counted_mount()."""
import argparse
import errno
import json
import os
import stat
import subprocess
import sys
import threading
import time

import pyfuse3
import trio

# How long the mount must have been quiet before counts are read.
QUIET = 0.15
QUIET_LIMIT = 5.0


class Counts:
    def __init__(self):
        self._lock = threading.Lock()
        self._counts = {}
        self._last = time.monotonic()

    def add(self, kind, amount=1):
        with self._lock:
            self._counts[kind] = self._counts.get(kind, 0) + amount
            self._last = time.monotonic()

    def snapshot(self):
        deadline = time.monotonic() + QUIET_LIMIT
        while time.monotonic() < deadline:
            with self._lock:
                idle = time.monotonic() - self._last
            if idle >= QUIET:
                break
            time.sleep(QUIET - idle)
        with self._lock:
            return dict(self._counts)

    def reset(self):
        self.snapshot()
        with self._lock:
            self._counts.clear()


def counted(kind):
    def wrap(method):
        async def run(self, *arguments):
            self.counts.add(kind)
            return await method(self, *arguments)
        run.__name__ = method.__name__
        return run
    return wrap


def _os_errors(method):
    async def run(self, *arguments):
        try:
            return await method(self, *arguments)
        except OSError as error:
            raise pyfuse3.FUSEError(error.errno or errno.EIO)
    run.__name__ = method.__name__
    return run


class Passthrough(pyfuse3.Operations):
    """Inodes are the source's own; each is known by one of its paths."""

    def __init__(self, source, cache):
        super().__init__()
        self.counts = Counts()
        self._cache = cache
        self._paths = {pyfuse3.ROOT_INODE: source}
        self._root_ino = os.lstat(source).st_ino
        self._files = {}
        self._next_handle = 1

    # --- inodes and paths --------------------------------------------------

    def _path(self, inode):
        try:
            return self._paths[inode]
        except KeyError:
            raise pyfuse3.FUSEError(errno.ENOENT)

    def _inode_of(self, status):
        return pyfuse3.ROOT_INODE if status.st_ino == self._root_ino else status.st_ino

    def _entry(self, path):
        status = os.lstat(path)
        inode = self._inode_of(status)
        self._paths.setdefault(inode, path)
        entry = pyfuse3.EntryAttributes()
        for name in ("st_mode", "st_nlink", "st_uid", "st_gid", "st_rdev", "st_size", "st_blksize", "st_blocks",
                     "st_atime_ns", "st_mtime_ns", "st_ctime_ns"):
            setattr(entry, name, getattr(status, name))
        entry.st_ino = inode
        entry.generation = 0
        entry.attr_timeout = self._cache
        entry.entry_timeout = self._cache
        return entry

    def _child(self, parent, name):
        return os.path.join(self._path(parent), os.fsdecode(name))

    def _handle(self, value):
        handle = self._next_handle
        self._next_handle += 1
        self._files[handle] = value
        return handle

    def _file(self, descriptor):
        # What the kernel keeps of a file's contents goes when it is opened
        # again, as NFS checks a file again when it is opened.
        return pyfuse3.FileInfo(fh=self._handle(descriptor), keep_cache=False)

    # --- names and attributes ---------------------------------------------

    @counted("lookup")
    @_os_errors
    async def lookup(self, parent, name, ctx):
        if name == b".":
            return self._entry(self._path(parent))
        if name == b"..":
            return self._entry(os.path.dirname(self._path(parent)))
        entry = self._entry(self._child(parent, name))
        self._paths[entry.st_ino] = self._child(parent, name)
        return entry

    async def forget(self, inode_list):
        self.counts.add("forget")

    @counted("getattr")
    @_os_errors
    async def getattr(self, inode, ctx):
        return self._entry(self._path(inode))

    @counted("setattr")
    @_os_errors
    async def setattr(self, inode, attr, fields, fh, ctx):
        path = self._path(inode)
        if fields.update_size:
            if fh is not None and fh in self._files:
                os.ftruncate(self._files[fh], attr.st_size)
            else:
                os.truncate(path, attr.st_size)
        if fields.update_mode:
            os.chmod(path, stat.S_IMODE(attr.st_mode))
        if fields.update_uid or fields.update_gid:
            os.chown(path, attr.st_uid if fields.update_uid else -1, attr.st_gid if fields.update_gid else -1,
                     follow_symlinks=False)
        if fields.update_atime or fields.update_mtime:
            status = os.lstat(path)
            os.utime(path, ns=(attr.st_atime_ns if fields.update_atime else status.st_atime_ns,
                               attr.st_mtime_ns if fields.update_mtime else status.st_mtime_ns),
                     follow_symlinks=False)
        return self._entry(path)

    @counted("readlink")
    @_os_errors
    async def readlink(self, inode, ctx):
        return os.fsencode(os.readlink(self._path(inode)))

    @counted("access")
    async def access(self, inode, mode, ctx):
        return True

    @counted("statfs")
    @_os_errors
    async def statfs(self, ctx):
        status = os.statvfs(self._paths[pyfuse3.ROOT_INODE])
        result = pyfuse3.StatvfsData()
        for name in ("f_bsize", "f_frsize", "f_blocks", "f_bfree", "f_bavail", "f_files", "f_ffree", "f_favail",
                     "f_namemax"):
            setattr(result, name, getattr(status, name))
        return result

    # --- folders -----------------------------------------------------------

    @counted("opendir")
    @_os_errors
    async def opendir(self, inode, ctx):
        return self._handle(self._path(inode))

    @counted("readdir")
    @_os_errors
    async def readdir(self, fh, offset, token):
        path = self._files[fh]
        names = sorted(os.listdir(path))
        for index in range(offset, len(names)):
            try:
                entry = self._entry(os.path.join(path, names[index]))
            except OSError:
                continue
            if not pyfuse3.readdir_reply(token, os.fsencode(names[index]), entry, index + 1):
                break
            # The kernel keeps what a listing told of each name (readdirplus).
            self._paths.setdefault(entry.st_ino, os.path.join(path, names[index]))

    @counted("releasedir")
    async def releasedir(self, fh):
        self._files.pop(fh, None)

    @counted("fsyncdir")
    async def fsyncdir(self, fh, datasync):
        pass

    @counted("mkdir")
    @_os_errors
    async def mkdir(self, parent, name, mode, ctx):
        path = self._child(parent, name)
        os.mkdir(path, mode)
        return self._entry(path)

    @counted("rmdir")
    @_os_errors
    async def rmdir(self, parent, name, ctx):
        os.rmdir(self._child(parent, name))

    @counted("unlink")
    @_os_errors
    async def unlink(self, parent, name, ctx):
        os.unlink(self._child(parent, name))

    @counted("symlink")
    @_os_errors
    async def symlink(self, parent, name, target, ctx):
        path = self._child(parent, name)
        os.symlink(os.fsdecode(target), path)
        return self._entry(path)

    @counted("link")
    @_os_errors
    async def link(self, inode, new_parent, new_name, ctx):
        path = self._child(new_parent, new_name)
        os.link(self._path(inode), path)
        return self._entry(path)

    @counted("rename")
    @_os_errors
    async def rename(self, parent_old, name_old, parent_new, name_new, flags, ctx):
        old = self._child(parent_old, name_old)
        new = self._child(parent_new, name_new)
        if flags & pyfuse3.RENAME_NOREPLACE:
            if os.path.lexists(new):
                raise pyfuse3.FUSEError(errno.EEXIST)
        elif flags:
            raise pyfuse3.FUSEError(errno.EINVAL)
        os.rename(old, new)
        # Names below a renamed folder move with it.
        for inode, path in list(self._paths.items()):
            if path == old or path.startswith(old + os.sep):
                self._paths[inode] = new + path[len(old):]

    # --- files -------------------------------------------------------------

    @counted("open")
    @_os_errors
    async def open(self, inode, flags, ctx):
        return self._file(os.open(self._path(inode), flags & ~(os.O_CREAT | os.O_EXCL)))

    @counted("create")
    @_os_errors
    async def create(self, parent, name, mode, flags, ctx):
        path = self._child(parent, name)
        descriptor = os.open(path, flags | os.O_CREAT, mode)
        return self._file(descriptor), self._entry(path)

    @_os_errors
    async def read(self, fh, offset, length):
        data = os.pread(self._files[fh], length, offset)
        self.counts.add("read")
        self.counts.add("read_bytes", len(data))
        return data

    @_os_errors
    async def write(self, fh, offset, buffer):
        written = os.pwrite(self._files[fh], buffer, offset)
        self.counts.add("write")
        self.counts.add("write_bytes", written)
        return written

    @counted("flush")
    async def flush(self, fh):
        pass

    @counted("fsync")
    @_os_errors
    async def fsync(self, fh, datasync):
        (os.fdatasync if datasync else os.fsync)(self._files[fh])

    @counted("release")
    async def release(self, fh):
        descriptor = self._files.pop(fh, None)
        if descriptor is not None:
            os.close(descriptor)

    # --- extended attributes: none kept -------------------------------------

    @counted("getxattr")
    async def getxattr(self, inode, name, ctx):
        raise pyfuse3.FUSEError(pyfuse3.ENOATTR)

    @counted("listxattr")
    async def listxattr(self, inode, ctx):
        return []

    @counted("setxattr")
    async def setxattr(self, inode, name, value, ctx):
        raise pyfuse3.FUSEError(errno.ENOTSUP)

    @counted("removexattr")
    async def removexattr(self, inode, name, ctx):
        raise pyfuse3.FUSEError(pyfuse3.ENOATTR)


def _commands(operations):
    for line in sys.stdin:
        command = line.strip()
        if command == "counts":
            print(json.dumps(operations.counts.snapshot()), flush=True)
        elif command == "reset":
            operations.counts.reset()
            print("ok", flush=True)
        elif command == "quit":
            break
        else:
            print(json.dumps({"error": "unknown command %r" % command}), flush=True)
    # End of input (the test process gone) ends the mount too: unmounting
    # ends the main loop.
    subprocess.run(["fusermount3", "-u", "-z", POINT], capture_output=True)


POINT = None


def main():
    global POINT
    parser = argparse.ArgumentParser()
    parser.add_argument("source")
    parser.add_argument("point")
    parser.add_argument("--cache", type=float, default=3.0)
    arguments = parser.parse_args()
    POINT = arguments.point
    operations = Passthrough(os.path.abspath(arguments.source), arguments.cache)
    options = {"fsname=counting", "subtype=counting", "default_permissions"}
    pyfuse3.init(operations, arguments.point, options)
    print("ready", flush=True)
    threading.Thread(target=_commands, args=(operations,), daemon=True).start()
    try:
        trio.run(pyfuse3.main)
    finally:
        pyfuse3.close(unmount=False)


if __name__ == "__main__":
    main()
