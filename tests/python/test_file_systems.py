"""Footage, projects, renders and exports on the file systems users keep
them on, mounted through FUSE (conftest, mounts.py): exFAT and FAT32
drives, a folder over sshfs, a read-only bindfs view and a full drive, each
beside the test's own ext4 folder. Saves, renders and exports work on each
of them; what a file system cannot keep (modes, links) is skipped; names
are found as the file system finds them; and every failure carries the
system's own reason."""
import json
import os
import subprocess
import sys
import textwrap

import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import PACKAGE_DIR, PROBE_DIR, raises, rgb_frame, write_frames
import shared_folder_renders as shared

# The drives a user writes on, with the test's own folder to compare with.
WRITABLE = ["ext4", "exfat", "fat32", "sshfs"]
CASE_BLIND = ["exfat", "fat32"]
SHAPE = [(5, 5), (30, 5), (30, 25), (5, 25)]


def shot_project(footage_folder, count=3):
    project = p.Project(p.Clip(write_frames(footage_folder, count=count), "shot"))
    layer = project.add_layer(project.clips["shot"], "square")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in SHAPE])
    return project, layer


def files_in(folder):
    return sorted(name for name in os.listdir(folder) if not name.startswith("."))


def frames_of(path, count):
    """The frames a project over the footage at `path` reads, as rows of RGB."""
    project = p.Project(p.Clip(path, "footage"))
    return [rgb_frame(project.clips["footage"], frame).tolist() for frame in range(count)]


def read_tiff(path):
    """The size of a rendered frame as another reader (Pillow) reads it."""
    from PIL import Image
    with Image.open(path) as image:
        image.load()
        return image.size


def pixels(path):
    """An image's RGB pixels as another reader (Pillow) reads them."""
    from PIL import Image
    with Image.open(path) as image:
        return list(image.convert("RGB").getdata())


# --- Saves, renders and exports work on every drive ----------------------------------------

@pytest.mark.parametrize("drive", WRITABLE, indirect=True)
def test_projects_save_again_and_again_and_exports_write_there(drive):
    project, _ = shot_project(os.path.join(drive, "footage"))
    path = os.path.join(drive, "shot.plinx")
    for _ in range(3):  # each save replaces the file the last one made
        project.save_as(path)
    reopened = p.Project(path)
    assert reopened.clips["shot"].get_info(p.View()).end_frame == 3
    assert files_in(drive) == ["footage", "shot.plinx"]

    exported = os.path.join(drive, "export")
    project.clips["shot"].export(None, exported, ".png", "f", "", 0, 2)
    project.clips["shot"].export(None, exported, ".png", "f", "", 0, 2)  # over its own files
    assert files_in(exported) == ["f0.png", "f1.png", "f2.png"]
    # As Qt wrote the footage, read by another reader.
    for frame in range(3):
        footage = os.path.join(drive, "footage", "shot.%04d.png" % (frame + 1))
        assert pixels(os.path.join(exported, "f%d.png" % frame)) == pixels(footage)


# FAT32 by one process: with several rendering, its FUSE driver now and then
# gives a reader of the plate wrong bytes ("Not a PNG file" for a plate that
# is whole on the drive).
@pytest.mark.parametrize("drive, processes", [("ext4", 4), ("exfat", 4), ("fat32", 1)], indirect=["drive"])
def test_renders_by_one_process_and_by_several_write_there(drive, processes):
    project, layer = shot_project(os.path.join(drive, "footage"))
    project.set_output_dir(os.path.join(drive, "renders"))
    first = project.render(p.RenderInsertOperation(), 0, 2, [layer])
    second = project.render(p.RenderInsertOperation(), 0, 2, [layer])
    assert first.name != second.name
    rendered = files_in(os.path.join(drive, "renders"))
    assert len(rendered) == 6
    assert {read_tiff(os.path.join(drive, "renders", name)) for name in rendered} == {(40, 30)}

    result = shared.run(os.path.join(drive, "shared"), processes=processes, renders=2, package_path=PACKAGE_DIR)
    verdict = shared.judge(result)
    details = verdict.pop("details")
    assert verdict == {"renders": 2 * processes, "failed": 0, "collisions": 0, "wrong frames": 0,
                       "leftovers": 0}, details[:8]


# Processes saving one project at once: each save raises nothing, and the
# file is always a whole project.
SAVER = textwrap.dedent("""
    import json, sys
    import plinx._init
    import plinx.project as p
    footage, path, saves = sys.argv[1], sys.argv[2], int(sys.argv[3])
    project = p.Project(p.Clip(footage, "shot"))
    failures = []
    for n in range(saves):
        project.notes = "save %d" % n
        try:
            project.save_as(path)
        except Exception as error:
            failures.append(str(error))
    print(json.dumps(failures))
""")


@pytest.mark.parametrize("drive", ["sshfs", "exfat"], indirect=True)
def test_processes_saving_one_project_at_once_all_save(drive):
    footage = write_frames(os.path.join(drive, "footage"), count=2)
    path = os.path.join(drive, "shared.plinx")
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGE_DIR, PROBE_DIR]))
    savers = [subprocess.Popen([sys.executable, "-c", SAVER, footage, path, "40"], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True) for _ in range(4)]
    outcomes = [saver.communicate(timeout=300) for saver in savers]
    assert [saver.returncode for saver in savers] == [0] * 4, [err for _, err in outcomes]
    failures = [failure for out, _ in outcomes for failure in json.loads(out)]
    assert failures == []
    assert p.Project(path).notes.startswith("save ")
    assert files_in(drive) == ["footage", "shared.plinx"]


# --- Names found as the file system finds them ----------------------------------------------

@pytest.mark.parametrize("drive", CASE_BLIND, indirect=True)
@pytest.mark.parametrize("typed", ["PLATE.0001.png", "plate.0001.PNG", "Plate.0004.Png"])
def test_a_sequence_named_in_another_case_is_the_whole_sequence(drive, typed):
    write_frames(drive, "plate", count=6)
    info = p.Clip(os.path.join(drive, typed)).get_info(p.View())
    # Named as the folder names them, which any file system finds.
    assert (info.prefix, info.suffix, info.start_frame, info.end_frame) == ("plate.", ".png", 1, 6)
    assert frames_of(os.path.join(drive, typed), 6) == frames_of(os.path.join(drive, "plate.0001.png"), 6)


@pytest.mark.parametrize("drive", CASE_BLIND, indirect=True)
def test_views_whose_tags_differ_only_in_case_export_files_of_their_own(drive):
    project, layer = shot_project(os.path.join(drive, "footage"))
    project.views = [p.ViewInfo("main", "M"), p.ViewInfo("left", "L"), p.ViewInfo("low", "l")]
    views = [p.View(i) for i in range(3)]
    shapes = os.path.join(drive, "shapes")
    project.export_rendered_shapes([layer], p.Grayscale, shapes, ".png", "m", "", 0, 2, views=views,
                                   separate_streams=True)
    names = files_in(shapes)
    assert len(names) == 9 and len({name.lower() for name in names}) == 9


# --- Failures say the system's reason -------------------------------------------------------

def render_into(project, layer, folder):
    project.set_output_dir(folder)
    project.render(p.RenderInsertOperation(), 0, 2, [layer])


def export_into(project, layer, folder):
    project.clips["shot"].export(None, folder, ".png", "f", "", 0, 2)


def export_shapes_into(project, layer, folder):
    project.export_rendered_shapes([layer], p.Grayscale, folder, ".png", "m", "", 0, 2)


WRITES_INTO_NEW_FOLDERS = [render_into, export_into, export_shapes_into]


@pytest.mark.parametrize("write", WRITES_INTO_NEW_FOLDERS)
def test_a_full_drive_fails_renders_and_exports_saying_so(full_drive, tmp_path, write):
    project, layer = shot_project(tmp_path / "footage")
    folder = os.path.join(full_drive.path, "out")
    with pytest.raises(Exception, match="No space left on device") as failed:
        write(project, layer, folder)
    assert folder in str(failed.value)
    assert files_in(full_drive.path) == []


def test_a_save_on_a_full_drive_says_so_and_keeps_the_old_file(full_drive, tmp_path):
    project, _ = shot_project(tmp_path / "footage")
    path = os.path.join(full_drive.path, "shot.plinx")
    with full_drive.room():
        project.save_as(path)
    with open(path, "rb") as saved:
        kept = saved.read()
    project.notes = "x" * (1 << 20)  # more than any cluster left
    with pytest.raises(OSError, match="No space left on device"):
        project.save_as(path)
    with open(path, "rb") as saved:
        assert saved.read() == kept
    assert files_in(full_drive.path) == ["shot.plinx"]


@pytest.mark.parametrize("write", WRITES_INTO_NEW_FOLDERS)
def test_a_read_only_view_reads_footage_and_refuses_writes_saying_why(bindfs_view, tmp_path, write):
    source, view = bindfs_view
    write_frames(source, "plate", count=3)
    assert frames_of(os.path.join(view, "plate.0001.png"), 3) == frames_of(os.path.join(source, "plate.0001.png"), 3)
    project, layer = shot_project(tmp_path / "footage")
    with pytest.raises(Exception, match="Read-only file system"):
        write(project, layer, os.path.join(view, "out"))
    assert files_in(source) == ["plate.0001.png", "plate.0002.png", "plate.0003.png"]


def test_a_read_only_view_is_refused_as_output_folder_saying_why(bindfs_view, tmp_path):
    _, view = bindfs_view
    project, _ = shot_project(tmp_path / "footage")
    before = project.get_output_dir()
    with raises(AssertionError, "Could not set output directory to '%s': Read-only file system" % view):
        project.set_output_dir(view, True)
    assert project.get_output_dir() == before


# --- One folder mounted twice ----------------------------------------------------------------

def test_renders_through_two_mounts_of_one_folder_each_keep_their_name_and_frames(tmp_path):
    """8 processes render into one folder, half through each of two mounts of
    it; a lock taken through one mount is not seen through the other, so a
    live render's marker must not be taken for one a killed render left."""
    from conftest import mounted
    import mounts
    with mounts.fresh_folder(mounted("twice"), "two-mounts") as folder:
        again = mounts.other_mount(folder)
        assert os.path.isdir(again)
        result = shared.run(str(tmp_path), processes=8, renders=3, out=folder, also_through=again,
                            package_path=PACKAGE_DIR)
        # One folder: a name taken through both mounts is a collision.
        for render in result["renders"]:
            if os.path.normpath(render.get("folder", "")) == os.path.normpath(again):
                render["folder"] = folder
        verdict = shared.judge(result)
        details = verdict.pop("details")
        assert verdict == {"renders": 24, "failed": 0, "collisions": 0, "wrong frames": 0, "leftovers": 0}, \
            details[:8]
        # No empty file either: every frame is a whole TIFF.
        assert all(os.path.getsize(os.path.join(folder, name)) > 0 for name in os.listdir(folder))
