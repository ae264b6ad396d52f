"""The mounts the file-system tests run on are the file systems they claim
to be, with the traits those tests rely on: otherwise a test that passes on
one of them says nothing about the drives users have."""
import errno
import os

import pytest

import mounts
from conftest import mounted


def mount_type(path):
    """The type /proc/mounts gives the mount holding `path`."""
    path = os.path.realpath(path)
    best = ("", "")
    with open("/proc/mounts") as table:
        for line in table:
            point, kind = line.split()[1:3]
            point = point.replace("\\040", " ")
            if (path == point or path.startswith(point.rstrip("/") + "/")) and len(point) > len(best[0]):
                best = (point, kind)
    return best[1]


@pytest.mark.parametrize("drive, kind, case_blind", [
    ("exfat", "fuseblk", True),   # the exFAT driver mounts a block device
    ("fat32", "fuse.fusefat", True),
    ("sshfs", "fuse.sshfs", False),
], indirect=["drive"])
def test_each_drive_is_the_file_system_it_claims(drive, kind, case_blind):
    assert mount_type(drive) == kind
    with open(os.path.join(drive, "plate.0001.png"), "wb") as frame:
        frame.write(b"x")
    assert os.path.exists(os.path.join(drive, "PLATE.0001.PNG")) == case_blind


def test_fat32_refuses_modes_and_links():
    with mounts.fresh_folder(mounted("fat32"), "traits") as folder:
        path = os.path.join(folder, "file")
        open(path, "wb").close()
        with pytest.raises(OSError) as refused:
            os.chmod(path, 0o600)
        assert refused.value.errno == errno.ENOSYS
        with pytest.raises(OSError) as refused:
            os.link(path, path + ".link")
        assert refused.value.errno == errno.EPERM


def test_the_bindfs_view_shows_its_folder_read_only(bindfs_view):
    source, view = bindfs_view
    with open(os.path.join(source, "frame"), "wb") as frame:
        frame.write(b"seen")
    with open(os.path.join(view, "frame"), "rb") as frame:
        assert frame.read() == b"seen"
    assert mount_type(view) == "fuse"
    with pytest.raises(OSError) as refused:
        open(os.path.join(view, "new"), "wb")
    assert refused.value.errno == errno.EROFS


def test_the_full_drive_has_no_room_until_some_is_freed(full_drive):
    assert mount_type(full_drive.path) == "fuseblk"
    with pytest.raises(OSError) as refused:
        os.mkdir(os.path.join(full_drive.path, "renders"))
    assert refused.value.errno == errno.ENOSPC
    with full_drive.room():
        os.mkdir(os.path.join(full_drive.path, "renders"))
        os.rmdir(os.path.join(full_drive.path, "renders"))
    assert full_drive.free_bytes() == 0


# The counting mount counts each request the kernel sends once: what `cat`
# and `ls` ask of a server, with and without attribute caching.
@pytest.mark.parametrize("caching", [mounts.NFS_CACHING, mounts.NO_CACHING], ids=["cached", "uncached"])
def test_the_counting_mount_counts_each_request(counting_mount, tmp_path, caching):
    source = tmp_path / "source"
    source.mkdir()
    data = os.urandom(700_000)
    (source / "plate.0001.dpx").write_bytes(data)
    mount = counting_mount(source, caching)
    path = os.path.join(mount.path, "plate.0001.dpx")

    counts, cat = mount.count_command(["cat", path])
    assert cat.returncode == 0 and len(cat.stdout) == len(data)
    assert (counts["open"], counts["read_bytes"], counts["lookup"]) == (1, len(data), 1)
    assert counts["release"] == 1 and counts["read"] >= 1

    # Contents are read again on each open; names stay known only while cached.
    counts, _ = mount.count_command(["cat", path])
    assert (counts["open"], counts["read_bytes"]) == (1, len(data))
    assert counts["lookup"] == (0 if caching else 1)

    counts, listing = mount.count_command(["ls", mount.path])
    assert listing.stdout.split() == [b"plate.0001.dpx"]
    assert counts["opendir"] == 1 and counts["readdir"] >= 1 and counts["open"] == 0

    def write_then_rename():
        with open(os.path.join(mount.path, "new"), "wb") as file:
            file.write(b"x" * 5000)
            os.fsync(file.fileno())
        os.rename(os.path.join(mount.path, "new"), os.path.join(mount.path, "renamed"))
        os.link(os.path.join(mount.path, "renamed"), os.path.join(mount.path, "linked"))
        os.statvfs(mount.path)
    counts, _ = mount.count(write_then_rename)
    assert {kind: counts[kind] for kind in ("create", "fsync", "rename", "link", "statfs", "write_bytes")} == {
        "create": 1, "fsync": 1, "rename": 1, "link": 1, "statfs": 1, "write_bytes": 5000}
    assert (source / "linked").read_bytes() == b"x" * 5000
