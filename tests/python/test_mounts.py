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
