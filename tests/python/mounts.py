"""The file systems users keep footage and renders on, mounted through FUSE
for the tests: an exFAT drive, a FAT32 drive, a folder over sshfs from this
machine's own ssh server, a read-only bindfs view, a full exFAT drive, and
one folder mounted twice through bindfs, whose locks each mount keeps to
itself (as two clients of a network share that keeps no locks).

One test run mounts each file system once, the first time a test asks for
it, and every worker process of the run shares that mount: the run's
controller makes a folder of its own for the mounts (its path in
PLINX_TEST_MOUNTS, which the workers inherit), a worker mounts under a file
lock, and a mount that could not be made is recorded with its reason, so
that the other workers skip at once saying the same. The controller
unmounts everything when the run ends; a run that was killed leaves its
folder with its process number, and the next run unmounts what it finds
there once that process is gone.

Nothing here needs the package: plain files, commands and flock."""
import contextlib
import errno
import fcntl
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

ENVIRONMENT = "PLINX_TEST_MOUNTS"
# The system's own temporary folder, as it was before the tests gave each
# process one of its own (conftest imports this module first).
_BASE = tempfile.gettempdir()
_PREFIX = "plinx-mounts-"
_OWNER = "owner"

KINDS = ("exfat", "fat32", "sshfs", "bindfs", "full", "twice")
# The second mount point of a kind mounted twice ("twice"): the first's, and this.
AGAIN = "-again"
# Size of the drive images: sparse files, only what is written takes room.
DRIVE_SIZE = 256 << 20
FULL_DRIVE_SIZE = 8 << 20
# The full drive's filler, filling it to the last cluster.
FILLER = ".filler"


class Unavailable(Exception):
    """The file system cannot be mounted here; the message says why."""


def unavailable_reason(kind):
    """Why FUSE mounts of `kind` cannot be made on this machine; None when they can."""
    if not os.path.exists("/dev/fuse"):
        return "FUSE is not available here: there is no /dev/fuse"
    if os.geteuid() != 0:
        return "the FUSE mounts need root (loop devices, an ssh server of their own): the tests run as uid %d" % (
            os.geteuid())
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "FUSE is not available here: /dev/fuse cannot be opened"
    for tool in TOOLS[kind]:
        if not shutil.which(tool) and not os.path.exists(tool):
            return "%s is not installed (tools/install-deps installs it)" % tool
    return None


TOOLS = {
    "exfat": ["mkfs.exfat", "mount.exfat-fuse", "losetup"],
    "full": ["mkfs.exfat", "mount.exfat-fuse", "losetup"],
    "fat32": ["mkfs.fat", "fusefat"],
    "sshfs": ["sshfs", "ssh-keygen", "/usr/sbin/sshd"],
    "bindfs": ["bindfs"],
    "twice": ["bindfs"],
}


# --- The run's folder ----------------------------------------------------------------

def start_run():
    """Makes the run's folder for its mounts (in the controller, before any
    worker starts) and reclaims what killed runs left. Returns the folder."""
    reclaim_abandoned()
    root = tempfile.mkdtemp(prefix=_PREFIX, dir=_BASE)
    with open(os.path.join(root, _OWNER), "w") as owner:
        owner.write(str(os.getpid()))
    os.environ[ENVIRONMENT] = root
    return root


def end_run(root):
    """Unmounts every mount of the run, stops its ssh server, removes its folder."""
    points = [os.path.join(root, kind + again) for kind in KINDS for again in ("", AGAIN)]
    for point in points:
        _unmount(point)
    _stop_ssh_server(root)
    if not any(os.path.ismount(point) for point in points):
        shutil.rmtree(root, ignore_errors=True)


def reclaim_abandoned():
    """Ends the mounts of runs whose controller is gone (killed, say)."""
    for name in os.listdir(_BASE):
        root = os.path.join(_BASE, name)
        if not name.startswith(_PREFIX) or not os.path.isdir(root):
            continue
        try:
            with open(os.path.join(root, _OWNER)) as owner:
                pid = int(owner.read())
        except (OSError, ValueError):
            continue
        if not _alive(pid):
            end_run(root)


def _alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    except PermissionError:
        return True
    return True


def run_root():
    root = os.environ.get(ENVIRONMENT)
    if not root or not os.path.isdir(root):
        raise Unavailable("the test run made no folder for its mounts (%s is not set)" % ENVIRONMENT)
    return root


# --- Mounting once per run -----------------------------------------------------------

def mounted(kind):
    """The mount point of `kind` in this run, mounted by the first worker
    that asks; raises Unavailable, with the reason, where it cannot be."""
    reason = unavailable_reason(kind)
    if reason:
        raise Unavailable(reason)
    root = run_root()
    point = os.path.join(root, kind)
    failed = os.path.join(root, kind + ".failed")
    with _locked(os.path.join(root, kind + ".lock")):
        if os.path.ismount(point):
            return point
        if os.path.exists(failed):
            with open(failed) as why:
                raise Unavailable(why.read())
        try:
            os.makedirs(point, exist_ok=True)
            MOUNTERS[kind](root, point)
            if not os.path.ismount(point):
                raise Unavailable("%s did not mount at %s" % (kind, point))
        except (Unavailable, OSError, subprocess.SubprocessError) as error:
            with open(failed, "w") as why:
                why.write("%s cannot be mounted here: %s" % (kind, error))
            raise Unavailable("%s cannot be mounted here: %s" % (kind, error))
        return point


@contextlib.contextmanager
def _locked(path):
    with open(path, "a") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        try:
            yield
        finally:
            fcntl.flock(lock, fcntl.LOCK_UN)


def _tool_environment():
    """The environment of the tools that mount, without the sanitizer runtime
    that make test-asan preloads into the tests (the drivers would carry it
    for as long as they run)."""
    return {name: value for name, value in os.environ.items() if name != "LD_PRELOAD"}


def _run(command, timeout=60, **options):
    result = subprocess.run(command, capture_output=True, text=True, timeout=timeout, env=_tool_environment(),
                            **options)
    if result.returncode != 0:
        raise Unavailable("%s failed: %s" % (" ".join(command), (result.stderr or result.stdout).strip()))
    return result.stdout


def _image(root, name, size):
    path = os.path.join(root, name)
    with open(path, "wb") as image:
        image.truncate(size)
    return path


def _mount_exfat(root, point, size=DRIVE_SIZE, image_name="exfat.img"):
    image = _image(root, image_name, size)
    _run(["mkfs.exfat", image])
    # Run by root, the exFAT driver mounts block devices only: a loop device
    # over the image, let go at once so that it goes when the mount does.
    device = _run(["losetup", "--find", "--show", image]).strip()
    try:
        _run(["mount.exfat-fuse", device, point])
    finally:
        subprocess.run(["losetup", "--detach", device], capture_output=True, timeout=60, env=_tool_environment())


def _mount_fat32(root, point):
    image = _image(root, "fat32.img", DRIVE_SIZE)
    _run(["mkfs.fat", "-F", "32", image])
    # One thread: the driver's own state is not shared safely between threads.
    _run(["fusefat", "-s", "-o", "rw+", image, point])


def _mount_bindfs(root, point):
    source = os.path.join(root, "bindfs-source")
    os.makedirs(source, exist_ok=True)
    _run(["bindfs", "--no-allow-other", "-r", source, point])


def _mount_twice(root, point):
    # Locks are not forwarded to the folder underneath (bindfs's default):
    # each mount keeps its own, as each client of a share without locks does.
    source = os.path.join(root, "twice-source")
    os.makedirs(source, exist_ok=True)
    os.makedirs(point + AGAIN, exist_ok=True)
    for mount in (point, point + AGAIN):
        _run(["bindfs", "--no-allow-other", source, mount])


def _mount_full(root, point):
    _mount_exfat(root, point, FULL_DRIVE_SIZE, "full.img")
    fill(point)


def fill(point):
    """Fills the drive at `point` to its last byte with its filler file."""
    filler = os.open(os.path.join(point, FILLER), os.O_WRONLY | os.O_CREAT | os.O_APPEND)
    try:
        for chunk in (1 << 20, 4096, 512, 1):
            block = bytes(chunk)
            try:
                while os.write(filler, block) > 0:
                    pass
            except OSError as error:
                if error.errno != errno.ENOSPC:
                    raise
    finally:
        os.close(filler)


# sshfs to this machine: an ssh server of the run's own on a free port of the
# loopback address, with its own host key, accepting a key the run makes.
def _mount_sshfs(root, point):
    keys = os.path.join(root, "ssh")
    os.makedirs(keys, mode=0o700, exist_ok=True)
    client_key = os.path.join(keys, "client_key")
    host_key = os.path.join(keys, "host_key")
    for key in (client_key, host_key):
        if not os.path.exists(key):
            _run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", key])
    shutil.copyfile(client_key + ".pub", os.path.join(keys, "authorized_keys"))
    remote = os.path.join(root, "sshfs-remote")
    os.makedirs(remote, exist_ok=True)
    port = _start_ssh_server(root, keys, host_key)
    _run(["sshfs", "root@127.0.0.1:" + remote, point, "-p", str(port), "-F", "/dev/null",
          "-o", "IdentityFile=" + client_key, "-o", "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null",
          "-o", "BatchMode=yes", "-o", "LogLevel=ERROR"])


def _start_ssh_server(root, keys, host_key):
    # The server's separation of privileges needs its folder.
    os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
    for attempt in range(5):
        with socket.socket() as probe:
            probe.bind(("127.0.0.1", 0))
            port = probe.getsockname()[1]
        config = os.path.join(keys, "sshd_config")
        with open(config, "w") as settings:
            settings.write("\n".join([
                "Port %d" % port, "ListenAddress 127.0.0.1", "HostKey " + host_key,
                "AuthorizedKeysFile " + os.path.join(keys, "authorized_keys"),
                "PidFile " + os.path.join(keys, "sshd.pid"), "PermitRootLogin prohibit-password",
                "PasswordAuthentication no", "KbdInteractiveAuthentication no", "UsePAM no", "StrictModes no",
                "Subsystem sftp internal-sftp", ""]))
        result = subprocess.run(["/usr/sbin/sshd", "-f", config, "-E", os.path.join(keys, "sshd.log")],
                                capture_output=True, text=True, timeout=60, env=_tool_environment())
        if result.returncode == 0 and _wait_for_port(port):
            return port
    raise Unavailable("the ssh server did not start: %s" % _tail(os.path.join(keys, "sshd.log")))


def _wait_for_port(port, seconds=10):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        with socket.socket() as client:
            if client.connect_ex(("127.0.0.1", port)) == 0:
                return True
        time.sleep(0.05)
    return False


def _tail(path):
    try:
        with open(path) as log:
            return log.read()[-500:].strip()
    except OSError as error:
        return str(error)


def _stop_ssh_server(root):
    keys = os.path.join(root, "ssh")
    try:
        with open(os.path.join(keys, "sshd.pid")) as pid_file:
            pid = int(pid_file.read())
        with open("/proc/%d/cmdline" % pid, "rb") as command:
            ours = os.path.join(keys, "sshd_config").encode() in command.read()
    except (OSError, ValueError):
        return
    if ours:
        with contextlib.suppress(ProcessLookupError):
            os.kill(pid, signal.SIGTERM)


def _unmount(point):
    if os.path.ismount(point):
        # Lazily: a process still in the folder does not keep the mount.
        subprocess.run(["umount", "--lazy", point], capture_output=True, timeout=60, env=_tool_environment())


MOUNTERS = {"exfat": _mount_exfat, "fat32": _mount_fat32, "sshfs": _mount_sshfs, "bindfs": _mount_bindfs,
            "full": _mount_full, "twice": _mount_twice}


# --- What the tests use ----------------------------------------------------------------

def bindfs_source():
    """The folder the read-only bindfs view shows, writable."""
    return os.path.join(run_root(), "bindfs-source")


@contextlib.contextmanager
def fresh_folder(point, name):
    """A folder of the test's own on the mount, removed afterwards."""
    folder = tempfile.mkdtemp(prefix=name + "-", dir=point)
    try:
        yield folder
    finally:
        shutil.rmtree(folder, ignore_errors=True)


def other_mount(path):
    """The same folder as `path`, below the mount of kind "twice", seen
    through its second mount."""
    point = os.path.join(run_root(), "twice")
    return os.path.join(point + AGAIN, os.path.relpath(path, point))


@contextlib.contextmanager
def full_drive_alone():
    """The full drive for one test alone: tests that use it take turns, as
    each may free room for a while."""
    point = mounted("full")
    with _locked(os.path.join(run_root(), "full.turn")):
        try:
            yield FullDrive(point)
        finally:
            # Full again for the next test, whatever this one left or removed.
            for name in os.listdir(point):
                if name != FILLER:
                    path = os.path.join(point, name)
                    shutil.rmtree(path) if os.path.isdir(path) else os.remove(path)
            fill(point)


class FullDrive:
    """A small exFAT drive filled to its last byte."""

    def __init__(self, point):
        self.path = point

    @contextlib.contextmanager
    def room(self, size=1 << 20):
        """Frees `size` bytes for a while (to put files there before the
        test), then fills the drive again."""
        filler = os.path.join(self.path, FILLER)
        with open(filler, "r+b") as file:
            file.truncate(max(0, os.fstat(file.fileno()).st_size - size))
        try:
            yield
        finally:
            fill(self.path)

    def free_bytes(self):
        status = os.statvfs(self.path)
        return status.f_bavail * status.f_frsize


# --- A mount that counts requests ----------------------------------------------------

COUNTING_SERVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "counting_fs.py")
# How long a counting mount lets the kernel keep names and attributes: as an
# NFS mount does (its shortest), or not at all.
NFS_CACHING = 3.0
NO_CACHING = 0.0


def counting_unavailable_reason():
    """Why a counting mount cannot be made here; None when it can."""
    if not os.path.exists("/dev/fuse") or not os.access("/dev/fuse", os.R_OK | os.W_OK):
        return "FUSE is not available here: there is no /dev/fuse to open"
    if not shutil.which("fusermount3"):
        return "fusermount3 is not installed (tools/install-deps installs fuse3)"
    try:
        import pyfuse3  # noqa: F401
    except ImportError:
        return "python3-pyfuse3 is not installed (tools/install-deps installs it)"
    return None


class CountingMount:
    """A folder seen through a file system that counts every request that
    reaches it, by kind: lookup, getattr, open, read (and read_bytes),
    opendir, readdir, statfs, create, write, fsync, rename, link, flush,
    release and the rest. `source` is the folder behind it, where a test may
    put files without being counted."""

    def __init__(self, source, point, caching):
        self.source = source
        self.path = point
        self.caching = caching
        self._server = subprocess.Popen(
            [_python(), COUNTING_SERVER, source, point, "--cache", str(caching)], stdin=subprocess.PIPE,
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=_tool_environment())
        line = self._server.stdout.readline().strip()
        if line != "ready":
            self._server.kill()
            raise Unavailable("the counting file system did not mount: %s" % (
                line or self._server.stderr.read().strip()[-500:]))

    def _ask(self, command):
        self._server.stdin.write(command + "\n")
        self._server.stdin.flush()
        return self._server.stdout.readline()

    def counts(self):
        """The requests since the last reset, by kind (kinds never asked are absent)."""
        import json
        return json.loads(self._ask("counts"))

    def reset(self):
        self._ask("reset")

    def count(self, job, *arguments):
        """The requests that running job(*arguments) makes, with its result:
        (counts, result). The kernel's caches are as the last job left them:
        a fresh mount starts with nothing cached."""
        self.reset()
        result = job(*arguments)
        return Requests(self.counts()), result

    def count_command(self, command, **options):
        """The requests a command (a list, as subprocess.run takes) makes, with its completed process."""
        return self.count(lambda: subprocess.run(command, capture_output=True, timeout=300, **options))

    def close(self):
        if self._server.poll() is None:
            try:
                self._ask("quit")
                self._server.wait(timeout=30)
            except (OSError, subprocess.TimeoutExpired):
                self._server.kill()
        if os.path.ismount(self.path):
            subprocess.run(["fusermount3", "-u", "-z", self.path], capture_output=True, timeout=60)


class Requests(dict):
    """Counts of requests by kind, with the totals tests compare."""

    # A close's release is the kernel's own housekeeping, as is forgetting an
    # inode: a file server sees neither as a request of the job's.
    NOT_REQUESTS = ("read_bytes", "write_bytes", "forget")

    def __missing__(self, kind):
        return 0

    @property
    def total(self):
        return sum(value for kind, value in self.items() if kind not in self.NOT_REQUESTS)

    def per(self, items):
        return Requests({kind: value / items for kind, value in self.items()})

    def __str__(self):
        return "%d requests (%s)" % (self.total, ", ".join("%s %s" % item for item in sorted(self.items())))


def _python():
    return "/usr/bin/python3"


@contextlib.contextmanager
def counted_mount(source, caching=NFS_CACHING, point=None):
    """A counting mount of the folder `source` for the caller alone, with
    names and attributes cached for `caching` seconds (NO_CACHING: none),
    at the empty folder `point` (where paths saved in files must stay the
    same from mount to mount) or one of its own; raises Unavailable, with
    the reason, where it cannot be made."""
    reason = counting_unavailable_reason()
    if reason:
        raise Unavailable(reason)
    made = point is None
    if made:
        point = tempfile.mkdtemp(prefix="plinx-counted-", dir=_BASE)
    mount = CountingMount(source, point, caching)
    try:
        yield mount
    finally:
        mount.close()
        if made:
            with contextlib.suppress(OSError):
                os.rmdir(point)
