"""Shared set-up of the Python tests: they drive the built package plinx.

make test runs them in parallel worker processes (pytest-xdist, --dist
loadgroup), each worker a test at a time; then the tests marked `serial`,
alone. Each process has its own home, settings, cache and temporary folders
(below), so tests that write there never meet; everything else a test writes
goes below tmp_path. Tests that read the results of one expensive
module-scoped fixture share a `pytest.mark.xdist_group` so that the fixture
runs once."""
import atexit
import contextlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import textwrap

import pytest

import mounts  # before the temporary folder below is set: the mounts live in the system's own

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
BUILD_DIR = os.environ.get("PLINX_BUILD_DIR", os.path.join(ROOT, "build"))
PACKAGE_DIR = os.path.join(BUILD_DIR, "python")

PROBE_DIR = os.path.join(BUILD_DIR, "tests", "probe")

for path in (PACKAGE_DIR, PROBE_DIR):
    if path not in sys.path:
        sys.path.insert(0, path)
os.environ.setdefault("QT_QPA_PLATFORM", "offscreen")
# Under the sanitizer (make test-asan), whose allocator has its memory mapped
# up front: an address-space limit makes no allocation fail.
SANITIZED = "asan" in os.environ.get("LD_PRELOAD", "")
# Tests never touch the user's own settings, caches and documents (a
# project's default output folder), nor another test process's; the
# processes they start make their temporary files here too.
_SCRATCH = tempfile.mkdtemp(prefix="plinx-tests-")
atexit.register(shutil.rmtree, _SCRATCH, ignore_errors=True)
for variable, folder in [("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_CACHE_HOME", "cache"),
                         ("TMPDIR", "tmp")]:
    os.environ[variable] = os.path.join(_SCRATCH, folder)
    os.makedirs(os.environ[variable])


def pytest_configure(config):
    config.addinivalue_line("markers", "serial: runs alone, after the tests that run in parallel")
    # The controller of the run (or the one process of a run without workers)
    # keeps the run's mounts; its workers inherit where.
    if not hasattr(config, "workerinput"):
        config.plinx_mounts = mounts.start_run()


def pytest_unconfigure(config):
    if getattr(config, "plinx_mounts", None):
        mounts.end_run(config.plinx_mounts)


def run_python(code, env=None, timeout=60):
    """Runs code in a fresh /usr/bin/python3 with the package on its path."""
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = os.pathsep.join([PACKAGE_DIR, PROBE_DIR])
    full_env.update(env or {})
    return subprocess.run(["/usr/bin/python3", "-c", textwrap.dedent(code)], env=full_env,
                          capture_output=True, text=True, timeout=timeout)


def package_copy(folder):
    """The package and the build's libraries in `folder`, linked where the file
    system allows, else copied, for processes of another user who may not reach
    the build (a checkout in a home of mode 700): the environment that has a
    process import this copy."""
    libraries = os.path.join(folder, "lib")
    package = os.path.join(folder, "python", "plinx")
    os.makedirs(libraries)
    os.makedirs(package)

    def place(source, target):
        try:
            os.link(source, target)
        except OSError:
            shutil.copy2(source, target)
    for root, folders, files in os.walk(BUILD_DIR):
        folders[:] = [name for name in folders if name not in ("CMakeFiles", "python")]
        for name in files:
            if re.fullmatch(r"lib\w+\.so", name):
                place(os.path.join(root, name), os.path.join(libraries, name))
    source_package = os.path.join(PACKAGE_DIR, "plinx")
    for name in os.listdir(source_package):
        source = os.path.join(source_package, name)
        if os.path.islink(source):  # a module: a link to a library of the build
            os.symlink(os.path.join(libraries, os.path.basename(os.path.realpath(source))),
                       os.path.join(package, name))
        elif os.path.isfile(source):
            place(source, os.path.join(package, name))
    return {"PYTHONPATH": os.path.dirname(package), "LD_LIBRARY_PATH": libraries}


@pytest.fixture
def python_process():
    return run_python


EMBED_HOST = os.path.join(BUILD_DIR, "tests", "embed", "plinx_embed_host")


def run_embedded(code, tmp_path, env=None, report_progress=False, timeout=60):
    """Runs code inside the embedding host, as the GUI application runs scripts."""
    script = tmp_path / "embedded_script.py"
    script.write_text(textwrap.dedent(code))
    full_env = dict(os.environ)
    full_env["PYTHONPATH"] = PACKAGE_DIR
    if report_progress:
        full_env["PLINX_HOST_REPORT_PROGRESS"] = "1"
    full_env.update(env or {})
    return subprocess.run([EMBED_HOST, str(script)], env=full_env, capture_output=True, text=True,
                          timeout=timeout)


@pytest.fixture
def isolated_env(tmp_path):
    """An environment with its own settings folder and log file."""
    config = tmp_path / "config"
    config.mkdir()
    return {
        "XDG_CONFIG_HOME": str(config),
        "XDG_CACHE_HOME": str(tmp_path / "cache"),
        "PLINX_LOG_FILE": str(tmp_path / "plinx.log"),
    }


@pytest.fixture
def own_display():
    """An X server of the test's own, with GLX (Xvfb on a display number it
    picks itself): the server and the DISPLAY that names it."""
    read, write = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1280x1024x24", "+extension", "GLX",
                               "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    os.close(write)
    try:
        with os.fdopen(read, "rb") as numbers:
            number = numbers.readline().strip()  # written once the server takes connections
        assert number, "Xvfb did not start"
        display = ":" + number.decode()
        glx = subprocess.run(["glxinfo", "-B"], env=dict(os.environ, DISPLAY=display), capture_output=True,
                             text=True, timeout=60)
        assert glx.returncode == 0 and "direct rendering" in glx.stdout, glx.stderr
        yield server, display
    finally:
        server.kill()
        server.wait()


def log_lines(env):
    path = env["PLINX_LOG_FILE"]
    if not os.path.exists(path):
        return []
    with open(path, encoding="utf-8") as log:
        return log.read().splitlines()


# --- Footage ------------------------------------------------------------------------

def write_frames(folder, name="shot", count=5, first=1, size=(40, 30)):
    """Writes a numbered PNG sequence (name.0001.png...); returns its first file."""
    from PySide2 import QtGui
    os.makedirs(folder, exist_ok=True)
    paths = []
    for index in range(first, first + count):
        image = QtGui.QImage(size[0], size[1], QtGui.QImage.Format_RGB32)
        image.fill(QtGui.QColor((index * 40) % 256, 90, 160))
        paths.append(os.path.join(str(folder), "%s.%04d.png" % (name, index)))
        assert image.save(paths[-1])
    return paths[0]


@pytest.fixture
def footage(tmp_path):
    """Five 40x30 frames, shot.0001.png to shot.0005.png."""
    return write_frames(tmp_path / "footage")


def movie_clip(path):
    """A new project on the footage at `path` (refused where it is none),
    and its clip, named "m"."""
    import plinx.project as p
    project = p.Project(p.Clip(str(path), "m", True))
    return project, project.clips["m"]


def clip_length(clip):
    """The number of frames of `clip`'s first stream."""
    info = clip.get_info(0)
    return info.end_frame - info.start_frame + 1


def rgb_frame(clip, frame):
    """Frame `frame` of a project clip as a numpy array of rows of RGB; None
    where the clip reads none."""
    import numpy
    image = clip.image(frame)
    if image is None:
        return None
    return numpy.frombuffer(bytes(image.pixels()), numpy.uint8).reshape(image.height, image.width, 3)


def frames_differing_in_threads(clip_of, expected, order_of, threads=6):
    """Reads frames in `threads` threads at once, thread n reading
    `order_of(n)` from `clip_of(n)`; the frames that differ from `expected`
    (rows of RGB, as ffmpeg decodes them) or read none."""
    import numpy
    failures = []

    def read(n):
        clip = clip_of(n)
        for frame in order_of(n):
            image = rgb_frame(clip, frame)
            if image is None or not numpy.array_equal(image, expected[frame]):
                failures.append(frame)

    readers = [threading.Thread(target=read, args=(n,)) for n in range(threads)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    return failures


FFMPEG = ["ffmpeg", "-hide_banner", "-loglevel", "error", "-nostdin", "-y"]


def ffmpeg(*args):
    subprocess.run(FFMPEG + [str(a) for a in args], check=True)


def ffmpeg_frames(path):
    """Every frame ffmpeg shows of a movie, as arrays of rows of RGB: ffmpeg's
    own decoding, never the system's."""
    import numpy
    out = subprocess.run(FFMPEG + ["-i", str(path), "-fps_mode", "passthrough", "-f", "image2pipe", "-c:v", "ppm",
                                   "-"], check=True, capture_output=True).stdout
    frames = []
    while out:
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", out)
        width, height = int(header.group(1)), int(header.group(2))
        start = header.end()
        frames.append(numpy.frombuffer(out[start:start + width * height * 3], numpy.uint8)
                      .reshape(height, width, 3))
        out = out[start + width * height * 3:]
    return frames


@pytest.fixture
def project(footage):
    """A project over the footage, its clip named "shot"."""
    import plinx.project as p  # the test module has started the core
    return p.Project(p.Clip(footage, "shot"))


def raises(error, text):
    """pytest.raises for an exact message."""
    return pytest.raises(error, match="^" + re.escape(text) + "$")


def refused(function, argument, given):
    """pytest.raises for the TypeError of an argument that the only form of
    a call taking that many refused: it names the function, the argument
    and the type given."""
    return pytest.raises(TypeError, match="^%s\\(\\): argument '%s' must be .+, not %s$"
                         % (re.escape(function), re.escape(argument), re.escape(given)))


# --- File systems users keep footage and renders on ---------------------------------------
# Mounted through FUSE once per test run and shared by its workers (mounts.py);
# a test skips, saying why, where they cannot be mounted.

def mounted(kind):
    try:
        return mounts.mounted(kind)
    except mounts.Unavailable as error:
        pytest.skip(str(error))


@pytest.fixture
def drive(request):
    """A fresh folder on the file system the test's parameter names (used as
    indirect=True): "exfat", "fat32", "sshfs", or "ext4" (the test's own
    temporary folder, to compare with)."""
    if request.param == "ext4":
        folder = request.getfixturevalue("tmp_path") / "drive"
        folder.mkdir()
        yield str(folder)
        return
    with mounts.fresh_folder(mounted(request.param), request.node.name[:40].replace("/", "_")) as folder:
        yield folder


@pytest.fixture
def bindfs_view():
    """A read-only bindfs view: (the folder it shows, writable; the same
    folder seen through the view)."""
    view = mounted("bindfs")
    with mounts.fresh_folder(mounts.bindfs_source(), "view") as source:
        yield source, os.path.join(view, os.path.basename(source))


@pytest.fixture
def full_drive():
    """A small exFAT drive filled to its last byte (a mounts.FullDrive), the
    test's alone while it runs."""
    mounted("full")
    with mounts.full_drive_alone() as drive:
        yield drive


@pytest.fixture
def counting_mount(tmp_path):
    """Opens counting mounts of folders for the test (mounts.CountingMount):
    counting_mount(source, caching=mounts.NFS_CACHING, point=None); the test
    skips, saying why, where they cannot be made. Each is unmounted when the
    test ends, or earlier by its close()."""
    with contextlib.ExitStack() as stack:
        def mount(source, caching=mounts.NFS_CACHING, point=None):
            try:
                return stack.enter_context(mounts.counted_mount(str(source), caching,
                                                                None if point is None else str(point)))
            except mounts.Unavailable as error:
                pytest.skip(str(error))
        yield mount
