"""Output folders shared with other processes, threads and programs (DESIGN.md
section 12): a render's name is taken atomically before any frame is written,
a render writes only under the name it took, never through a link it did not
make nor over a file it did not create, and a render that fails leaves none of
its files. Paths near PATH_MAX are written and replaced alike."""
import os
import pwd
import shutil
import stat
import subprocess
import sys
import tempfile
import textwrap

import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import PACKAGE_DIR, package_copy, raises
import shared_folder_renders as shared

# The renders of many processes at once share the machine: one test at a time.
pytestmark = pytest.mark.xdist_group("shared output folders")

PATH_MAX = os.pathconf("/", "PC_PATH_MAX")


def verdict_of(result):
    verdict = shared.judge(result)
    details = verdict.pop("details")
    return verdict, details[:12]


# --- Many renderers, one folder -----------------------------------------------------------------

@pytest.mark.parametrize("default_folder", [False, True], ids=["explicit folder", "default folder"])
def test_processes_rendering_into_one_folder_each_get_a_name_and_frames_of_their_own(tmp_path, default_folder):
    """8 processes started apart, 5 renders each, into one folder (the project's
    default one lives in the home folder they share), while another program makes,
    renames and deletes files of the renders' prefix."""
    result = shared.run(str(tmp_path), processes=8, renders=5, default_folder=default_folder, disturb=True,
                        package_path=PACKAGE_DIR)
    verdict, details = verdict_of(result)
    assert verdict == {"renders": 40, "failed": 0, "collisions": 0, "wrong frames": 0, "leftovers": 0}, details


def test_threads_of_one_process_each_get_a_name_and_frames_of_their_own(tmp_path):
    """6 threads, a project each, rendering into one folder; each render's progress
    slot takes a while, so the core goes to the other threads between a render's
    name and its first frame."""
    result = shared.run(str(tmp_path), processes=1, threads=6, renders=5, pause=0.002, package_path=PACKAGE_DIR)
    verdict, details = verdict_of(result)
    assert verdict == {"renders": 30, "failed": 0, "collisions": 0, "wrong frames": 0, "leftovers": 0}, details


# --- What the folder holds ------------------------------------------------------------------------

def snapshot(folder):
    """{name: what it is} for every entry below `folder`, links not followed."""
    seen = {}
    for root, folders, files in os.walk(folder):
        for name in folders + files:
            path = os.path.join(root, name)
            status = os.lstat(path)
            relative = os.path.relpath(path, folder)
            if stat.S_ISLNK(status.st_mode):
                seen[relative] = ("link", os.readlink(path))
            elif stat.S_ISREG(status.st_mode):
                with open(path, "rb") as contents:
                    seen[relative] = ("file", status.st_ino, contents.read())
            else:
                seen[relative] = (stat.S_IFMT(status.st_mode), status.st_ino)
    return seen


def plate_project(tmp_path, out):
    project = p.Project(p.Clip(shared.write_plate(str(tmp_path / "plate")), "plate"))
    project.set_output_dir(str(out))
    layer = project.add_layer(project.clips["plate"], "patch")
    layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in shared.SHAPE])
    layer.matte_color = (1.0, 0.0, 0.0)
    return project, layer


def assert_rendered(clip, out):
    """The clip's frames are regular files of the folder, and read back."""
    prefix = shared.file_prefix(clip.name)
    for frame in range(shared.FRAMES):
        path = os.path.join(str(out), prefix + "%04d.TIF" % frame)
        assert stat.S_ISREG(os.lstat(path).st_mode), path
        assert clip.image(frame) is not None, path


def dangling_link(out, elsewhere):
    os.symlink(os.path.join(elsewhere, "old_render.TIF"), os.path.join(out, "Insert_1_0000.TIF"))


def link_to_a_folder(out, elsewhere):
    os.mkdir(os.path.join(elsewhere, "shots"))
    os.symlink(os.path.join(elsewhere, "shots"), os.path.join(out, "Insert_1_0000.TIF"))


def link_to_a_file(out, elsewhere):
    with open(os.path.join(elsewhere, "plate.TIF"), "wb") as target:
        target.write(b"someone's plate")
    os.symlink(os.path.join(elsewhere, "plate.TIF"), os.path.join(out, "Insert_1_0001.TIF"))


def folder_named_like_a_frame(out, elsewhere):
    os.mkdir(os.path.join(out, "Insert_1_0000.TIF"))


def fifo_named_like_a_frame(out, elsewhere):
    os.mkfifo(os.path.join(out, "Insert_1_0000.TIF"))


def another_render_of_other_frames(out, elsewhere):
    with open(os.path.join(out, "Insert_1_0007.TIF"), "wb") as frame:
        frame.write(b"another render's frame")


def a_reserved_name(out, elsewhere):
    # A render of another process under way: its name's marker is there.
    open(os.path.join(out, ".Insert_1_.reserved"), "wb").close()


@pytest.mark.parametrize("make", [dangling_link, link_to_a_folder, link_to_a_file, folder_named_like_a_frame,
                                  fifo_named_like_a_frame, another_render_of_other_frames, a_reserved_name],
                         ids=lambda make: make.__name__.replace("_", " "))
def test_what_the_folder_holds_is_never_written_through_nor_replaced(tmp_path, make):
    out, elsewhere = tmp_path / "out", tmp_path / "elsewhere"
    out.mkdir()
    elsewhere.mkdir()
    make(str(out), str(elsewhere))
    before_out, before_elsewhere = snapshot(str(out)), snapshot(str(elsewhere))
    project, layer = plate_project(tmp_path, out)
    clip = project.render(p.RenderInsertOperation(), 0, shared.FRAMES - 1, [layer])
    assert clip.name == "Insert 2"
    assert snapshot(str(elsewhere)) == before_elsewhere
    after = snapshot(str(out))
    assert {name: after.get(name) for name in before_out} == before_out
    assert_rendered(clip, out)
    assert sorted(set(after) - set(before_out)) == ["Insert_2_%04d.TIF" % frame for frame in range(shared.FRAMES)]


def test_a_folder_that_cannot_be_listed_is_never_taken_as_empty():
    """A drop box (mode 0733): a renderer that may write it but not list it finds
    the names there by taking them, and replaces none."""
    if os.geteuid() == 0:
        nobody = pwd.getpwnam("nobody")
        as_user = (nobody.pw_uid, nobody.pw_gid)
    else:
        as_user = None  # permissions apply to this user already
    # Somewhere the renderer can reach: tmp_path's folders are this user's alone.
    scratch = tempfile.mkdtemp(prefix="plinx-dropbox-", dir="/tmp")
    try:
        os.chmod(scratch, 0o755)
        plate = shared.write_plate(os.path.join(scratch, "plate"))
        home = os.path.join(scratch, "home")
        os.mkdir(home)
        drop = os.path.join(scratch, "drop")
        os.mkdir(drop)
        earlier = {}
        for frame in range(shared.FRAMES):  # an earlier render of the renderer's own
            path = os.path.join(drop, "Insert_1_%04d.TIF" % frame)
            with open(path, "wb") as written:
                written.write(b"earlier render %d" % frame)
            earlier[path] = b"earlier render %d" % frame
        if as_user:
            for path in [home] + list(earlier):
                os.chown(path, *as_user)
        os.chmod(drop, 0o733)
        if as_user is None and os.access(drop, os.R_OK):
            pytest.skip("this user may list any folder")
        code = textwrap.dedent("""
            import sys
            import plinx._init
            import plinx.project as p
            plate, drop = sys.argv[1], sys.argv[2]
            project = p.Project(p.Clip(plate, "plate"))
            project.set_output_dir(drop)
            layer = project.add_layer(project.clips["plate"], "patch")
            layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                            for x, y in [(1, 1), (15, 1), (15, 11), (1, 11)]])
            for _ in range(2):
                print(project.render(p.RenderInsertOperation(), 0, 2, [layer]).name, flush=True)
        """)
        # The renderer may not reach the build (a checkout in a home of mode 700): it
        # imports a copy that it may read.
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=home, XDG_CACHE_HOME=home, TMPDIR=home)
        env.update(package_copy(os.path.join(scratch, "package")))

        def become():
            os.setgroups([])
            os.setgid(as_user[1])
            os.setuid(as_user[0])
        child = subprocess.run(["/usr/bin/python3", "-c", code, plate, drop], env=env, capture_output=True,
                               text=True, timeout=120, cwd=home, preexec_fn=become if as_user else None)
        os.chmod(drop, 0o755)
        assert child.returncode == 0, child.stderr
        assert child.stdout.split("\n")[:2] == ["Insert 2", "Insert 3"]
        for path, contents in earlier.items():
            with open(path, "rb") as kept:
                assert kept.read() == contents, path
        expected = set(os.path.basename(path) for path in earlier)
        expected |= {"Insert_%d_%04d.TIF" % (n, frame) for n in (2, 3) for frame in range(shared.FRAMES)}
        assert set(os.listdir(drop)) == expected
    finally:
        if os.path.isdir(os.path.join(scratch, "drop")):
            os.chmod(os.path.join(scratch, "drop"), 0o755)
        shutil.rmtree(scratch, ignore_errors=True)


# --- A render that fails ------------------------------------------------------------------------------

def test_a_render_that_fails_leaves_none_of_its_files(tmp_path):
    out = tmp_path / "out"
    project, layer = plate_project(tmp_path, out)
    gone = project.add_layer(project.clips["plate"], "gone")
    gone.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in shared.SHAPE])
    operation = p.RenderInsertOperation()
    messages = []

    def on_message(text):
        messages.append(text)
        if len(messages) == 2:  # frame 0 is written: the second layer goes before frame 1
            gone.remove()
    operation.progress_watcher.progress_message.connect(on_message)
    with raises(RuntimeError, "Invalid object"):
        project.render(operation, 0, shared.FRAMES - 1, [layer, gone])
    assert len(messages) == 2
    assert os.listdir(str(out)) == []
    # The clip stays in the project (a render changes the project whatever
    # happens later), and keeps its name; its files do not stay.
    assert project.render(p.RenderInsertOperation(), 0, shared.FRAMES - 1, [layer]).name == "Insert 2"
    assert sorted(os.listdir(str(out))) == ["Insert_2_%04d.TIF" % frame for frame in range(shared.FRAMES)]


@pytest.mark.parametrize("drive", ["ext4", "sshfs", "exfat"], indirect=True)
def test_a_render_that_fails_removes_its_frames_and_not_a_strangers_of_the_same_size(drive, tmp_path):
    """Where the file system keeps no inode numbers, a render knows its frames by
    the bytes it wrote: another program's file put at one of its names, as long
    as the frame but other bytes, stays when the render fails."""
    out = os.path.join(drive, "out")
    project, layer = plate_project(tmp_path, out)
    gone = project.add_layer(project.clips["plate"], "gone")
    gone.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y)) for x, y in shared.SHAPE])
    operation = p.RenderInsertOperation()
    messages, stranger, theirs = [], os.path.join(out, "Insert_1_0000.TIF"), []

    def on_message(text):
        messages.append(text)
        if len(messages) == shared.FRAMES:  # every frame but the last written
            with open(stranger, "rb") as frame:
                theirs.append(bytes(byte ^ 0xFF for byte in frame.read()))
            with open(stranger + ".new", "wb") as replacement:
                replacement.write(theirs[0])
            os.rename(stranger + ".new", stranger)
            gone.remove()
    operation.progress_watcher.progress_message.connect(on_message)
    with raises(RuntimeError, "Invalid object"):
        project.render(operation, 0, shared.FRAMES - 1, [layer, gone])
    assert len(messages) == shared.FRAMES
    assert [name for name in os.listdir(out) if not name.startswith(".fuse_hidden")] == ["Insert_1_0000.TIF"]
    with open(stranger, "rb") as kept:
        assert kept.read() == theirs[0]


# --- Paths near PATH_MAX -----------------------------------------------------------------------------

def folder_of_length(base, length):
    """A folder below `base` whose path is `length` bytes long."""
    path = str(base)
    while len(path) < length:
        room = length - len(path) - 1
        path = os.path.join(path, "d" * min(200, room if room <= 200 or room - 200 > 1 else room - 2))
    assert len(path) == length
    os.makedirs(path)
    return path


def test_a_project_near_path_max_saves_again(tmp_path):
    """A 4,090-byte project path: saved, saved again, and saved as itself."""
    folder = folder_of_length(tmp_path, PATH_MAX - 6 - len("/p.plinx"))
    path = os.path.join(folder, "p.plinx")
    assert len(path) == PATH_MAX - 6
    project, _ = plate_project(tmp_path, tmp_path / "out")
    project.save_as(path)
    project.notes = "second"
    project.save()
    project.notes = "third"
    project.save_as(path)
    assert os.listdir(folder) == ["p.plinx"]
    assert p.Project(path).notes == "third"


def test_a_render_near_path_max_writes_and_replaces_its_frames(tmp_path):
    """Frame paths of 4,093 bytes: an insert writes each frame twice (the surface,
    then the shape)."""
    out = folder_of_length(tmp_path, PATH_MAX - 3 - len("/Insert_1_0000.TIF"))
    project, layer = plate_project(tmp_path, out)
    clip = project.render(p.RenderInsertOperation(), 0, shared.FRAMES - 1, [layer])
    frames = ["Insert_1_%04d.TIF" % frame for frame in range(shared.FRAMES)]
    assert len(os.path.join(out, frames[0])) == PATH_MAX - 3
    assert sorted(os.listdir(out)) == frames
    assert_rendered(clip, out)


# --- A forked child ---------------------------------------------------------------------------------

def test_a_forked_child_names_renders_of_its_own_and_leaves_the_parents_alone(tmp_path):
    """A child forked while a thread of the parent renders: the parent's render in
    flight is the parent's (the child's end leaves its files and name alone), and the
    child's renders take names of their own."""
    plate = shared.write_plate(str(tmp_path / "plate"))
    out = tmp_path / "out"
    code = textwrap.dedent("""
        import os, sys, threading, time
        import plinx._init
        import plinx.project as p
        plate, out = sys.argv[1], sys.argv[2]

        def project():
            made = p.Project(p.Clip(plate, "plate"))
            made.set_output_dir(out)
            layer = made.add_layer(made.clips["plate"], "patch")
            layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                            for x, y in [(1, 1), (15, 1), (15, 11), (1, 11)]])
            return made, layer
        parent, layer = project()
        # The codecs loaded and settled first: a fork in the moments their
        # libraries start up is another matter than naming.
        warm, warm_layer = project()
        warm.render(p.RenderInsertOperation(), 0, 2, [warm_layer])
        started, forked, names = threading.Event(), threading.Event(), []

        def slow(text):
            started.set()
            forked.wait(60)  # the parent's render is in flight while the child lives
        def render():
            operation = p.RenderInsertOperation()
            operation.progress_watcher.progress_message.connect(slow)
            names.append(parent.render(operation, 0, 2, [layer]).name)
        thread = threading.Thread(target=render)
        thread.start()
        assert started.wait(60)
        child = os.fork()
        if child == 0:
            made, own = project()
            print("child", made.render(p.RenderInsertOperation(), 0, 2, [own]).name, flush=True)
            sys.exit(0)
        _, status = os.waitpid(child, 0)
        forked.set()
        thread.join()
        print("parent", names[0], os.waitstatus_to_exitcode(status), flush=True)
    """)
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR)
    result = subprocess.run(["/usr/bin/python3", "-c", code, plate, str(out)], env=env, capture_output=True,
                            text=True, timeout=120)
    assert result.returncode == 0, result.stderr
    said = dict(line.split(" ", 1) for line in result.stdout.splitlines())
    assert said["parent"] == "Insert 2 0" and said["child"] == "Insert 3", result.stdout
    expected = {"Insert_%d_%04d.TIF" % (n, frame) for n in (1, 2, 3) for frame in range(shared.FRAMES)}
    assert set(os.listdir(str(out))) == expected
