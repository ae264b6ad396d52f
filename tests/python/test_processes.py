"""The API among processes and at the process's end: children made by fork
(multiprocessing's fork start method; os.fork while another thread is inside
a long call), the interpreter ending while daemon threads are inside calls,
Ctrl-C during a long call. Each scenario runs in an interpreter of its own,
bounded in time: a hang fails the test instead of hanging it."""
import os
import signal
import subprocess
import sys
import textwrap
import time

import pytest
from PySide2 import QtGui

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import EMBED_HOST, PACKAGE_DIR, PROBE_DIR

EXAMPLES_DIR = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "examples")
FRAMES = 12
SIZE = (96, 48)

# A project over a textured square moving across the frame, saved, with a
# layer round the square; `work(kind)` runs one long call of each kind.
PRELUDE = """
import os, signal, sys, threading, time
sys.path.insert(0, {examples!r})
import numpy
from PySide2 import QtGui
import plinx._init
import plinx.exporters as e
import plinx.project as p
import toy_raw_format as toy

folder, FRAMES = {folder!r}, {frames}
WIDTH, HEIGHT = {size}


def write_footage(name, width=WIDTH, height=HEIGHT):
    noise = numpy.random.default_rng(7).integers(0, 256, (24, 24), dtype=numpy.uint8)
    os.makedirs(os.path.join(folder, name), exist_ok=True)
    for index in range(FRAMES):
        pixels = numpy.full((height, width, 3), 30, dtype=numpy.uint8)
        pixels[12:36, 4 + 4 * index:28 + 4 * index, 0] = noise
        image = QtGui.QImage(pixels.data, width, height, width * 3, QtGui.QImage.Format_RGB888)
        assert image.save(os.path.join(folder, name, "sq.%04d.png" % (index + 1)))
    return os.path.join(folder, name, "sq.0001.png")


plinx._init.set_setting_value("ResultClipFileFormat", "png", True)  # renders read back with Qt
FIRST = write_footage("footage")
project = p.Project(p.Clip(FIRST, "sq"))
project.set_output_dir(os.path.join(folder, "renders"))
layer = project.add_layer(project.clips["sq"], "square")
layer.add_xspline_contour(0.0, [p.XControlPointData(x=float(x), y=float(y))
                                for x, y in [(2, 10), (30, 10), (30, 38), (2, 38)]])
PROJECT_FILE = os.path.join(folder, "saved", "project.plinx")
os.makedirs(os.path.dirname(PROJECT_FILE))
project.save_as(PROJECT_FILE)
in_python = threading.Event()  # set by Python that the core calls back
calls_api = []  # whether that Python calls the API in turn (one round's)
on_call_back = []  # what the next Python that the core calls back runs first


def called_back():
    in_python.set()
    if on_call_back:
        on_call_back.pop()()


def heard(*args):
    called_back()
    if calls_api:
        assert [each.name for each in project.layers] == ["square"]


class TrackCsv(e.AbstractTrackingDataExporter):
    def __init__(self):
        super().__init__("Track CSV (tests)", ".csv")

    def do_export(self, project, layer, path, time_, view, options):
        heard()
        time.sleep(0.02)
        return {{os.path.basename(path): b"frame,x\\n0,1\\n"}}

    def error_string(self):
        return ""


class SlowToy(toy.ToyRawFormat):
    def load_image(self, image, path, frame_number, stream_name):
        called_back()
        time.sleep(0.01)
        super().load_image(image, path, frame_number, stream_name)

    def save_image(self, image, path):
        called_back()
        time.sleep(0.01)
        super().save_image(image, path)


toy_format = SlowToy()
tracks = TrackCsv()
tracks.register()
toy_first = toy.write_frames(os.path.join(folder, "toy_footage"), "t", FRAMES, (16, 8))
plate = project.clips["sq"]


# The first file of EXR frames large enough that several threads decode each.
def large_exr_footage():
    first = os.path.join(folder, "exr", "big.0000.exr")
    if not os.path.exists(first):
        large = p.Project(p.Clip(write_footage("large", 640, 480), "large"))
        large.clips["large"].export(None, os.path.dirname(first), ".exr", "big.", "", 0, FRAMES - 1, 4)
    return first


# A kind whose Python calls the API: "render heard by a slot that calls the API".
CALLING_THE_API = " that calls the API"


def work(kind, out):
    calls_api[:] = [True] if kind.endswith(CALLING_THE_API) else []
    kind = kind[:-len(CALLING_THE_API)] if calls_api else kind
    if kind == "render":
        project.render(p.RenderInsertOperation(), 0, FRAMES - 1, [layer])
    elif kind == "render heard by a slot":
        operation = p.RenderInsertOperation()
        operation.progress_watcher.progress_status.connect(heard)
        project.render(operation, 0, FRAMES - 1, [layer])
    elif kind in ("track_layers heard by a slot", "shape export heard by a slot"):
        project.progress_watcher.progress_status.connect(heard)
        try:
            work(kind[:-len(" heard by a slot")], out)
        finally:
            project.progress_watcher.progress_status.disconnect(heard)
    elif kind == "track_layers":
        project.track_layers(0, FRAMES - 1, [layer])
    elif kind == "save":
        project.save()
    elif kind == "export":
        plate.export(None, out, ".png", "f_", "", 0, FRAMES - 1)
    elif kind == "shape export":
        project.export_rendered_shapes([layer], p.ByMatteColor, out, ".png", "s_", "", 0, FRAMES - 1, 2)
    elif kind == "frame read":
        reading = p.Project(p.Clip(FIRST, "read"))
        for frame in range(FRAMES):
            assert reading.clips["read"].image(frame) is not None
    elif kind == "EXR frame read":
        reading = p.Project(p.Clip(large_exr_footage(), "read"))
        for frame in range(FRAMES):
            assert reading.clips["read"].image(frame).width == 640
    elif kind == "Python exporter":
        entry = e.AbstractTrackingDataExporter.registered_exporters()["Track CSV (tests)"]
        entry.do_export(project, layer, os.path.join(out, "track.csv"), 0.0, p.View(0), {{}})
    elif kind == "Python image reader":
        reading = p.Project(p.Clip(toy_first, "toy", True))
        for frame in range(FRAMES):
            assert reading.clips["toy"].image(frame) is not None
    elif kind == "Python image writer":
        plate.export(None, out, toy.EXTENSION, "w_", "", 0, FRAMES - 1)
    else:
        raise ValueError(kind)


# In a child made by fork: saves the project and renders three frames, then ends.
def child_saves_and_renders(out):
    status = 1
    try:
        os.makedirs(out)
        project.save_as(os.path.join(out, "child.plinx"))
        project.set_output_dir(os.path.join(out, "renders"))
        project.render(p.RenderInsertOperation(), 0, 2, [layer])
        if os.path.exists(os.path.join(folder, "exr", "big.%04d.exr" % (FRAMES - 1))):  # written last
            reading = p.Project(p.Clip(large_exr_footage(), "read"))
            assert reading.clips["read"].image(FRAMES - 1).width == 640
        status = 0
    except BaseException:
        import traceback
        traceback.print_exc()
    finally:
        os._exit(status)


def wait_for_child(child, expected=0):
    give_up = time.monotonic() + 60
    while True:
        ended, status = os.waitpid(child, os.WNOHANG)
        if ended:
            if os.waitstatus_to_exitcode(status) != expected:
                sys.exit("a child ended with status %d" % os.waitstatus_to_exitcode(status))
            return
        if time.monotonic() > give_up:
            os.kill(child, signal.SIGKILL)
            sys.exit("a child hangs")
        time.sleep(0.01)
"""

HOSTS = {"python": "/usr/bin/python3", "embedded": EMBED_HOST}
KINDS = ["render", "track_layers", "save", "export", "shape export", "frame read", "Python exporter",
         "Python image reader", "Python image writer"]


def run_script(tmp_path, body, host="python", timeout=120):
    """Runs the prelude and `body` in a fresh interpreter (or the embedding
    host); a hang fails the test."""
    code = PRELUDE.format(examples=EXAMPLES_DIR, folder=str(tmp_path), frames=FRAMES, size=SIZE)
    code += textwrap.dedent(body)
    script = tmp_path / "scenario.py"
    script.write_text(code)
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([PACKAGE_DIR, PROBE_DIR]))
    try:
        return subprocess.run([HOSTS[host], str(script)], env=env, capture_output=True, text=True, timeout=timeout)
    except subprocess.TimeoutExpired as hung:
        pytest.fail("the scenario hung:\n%s\n%s" % (hung.stdout, hung.stderr))


def assert_whole_files(folder):
    """Every file the calls wrote reads back whole; none is left half written."""
    import toy_raw_format as toy
    for root, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(root, name)
            if name.endswith(".png"):
                assert not QtGui.QImage(path).isNull(), path
            elif name.endswith(toy.EXTENSION):
                header = toy.read_header(path)
                assert header is not None, path
                assert os.path.getsize(path) == toy.HEADER + header[0] * header[1] * 3, path
            elif name.endswith(".plinx"):
                reopened = p.Project(path)
                assert [layer.name for layer in reopened.layers] == ["square"], path
            elif name.endswith(".csv"):
                with open(path, "rb") as written:
                    assert written.read() == b"frame,x\n0,1\n", path
            else:
                pytest.fail("a file no call writes was left: %s" % path)


sys.path.insert(0, EXAMPLES_DIR)


# --- The interpreter's end with daemon threads inside calls ---------------------------------------

# A thread runs the call over and over; the script ends while it is inside
# one (inside Python that the core calls, for the Python kinds).
ENDS_INSIDE = """
    kind = %r
    done_once = threading.Event()

    def again():
        for round_ in range(1000):
            work(kind, os.path.join(folder, "out", str(round_ %% 2)))
            done_once.set()

    threading.Thread(target=again, daemon=True).start()
    assert done_once.wait(60)
    in_python.clear()
    if kind.startswith("Python"):
        assert in_python.wait(60)
    print("leaving", flush=True)
"""


@pytest.mark.parametrize("host, kind", [("python", kind) for kind in KINDS]
                         + [("embedded", "render"), ("embedded", "Python exporter")])
def test_the_interpreter_ends_while_a_daemon_thread_is_inside_a_call(tmp_path, host, kind):
    result = run_script(tmp_path, ENDS_INSIDE % kind, host)
    assert (result.returncode, result.stdout) == (0, "leaving\n"), result.stderr
    assert "terminate" not in result.stderr and "Fatal" not in result.stderr, result.stderr
    assert_whole_files(tmp_path / "saved")
    assert_whole_files(tmp_path / "out")
    assert_whole_files(tmp_path / "renders")


# A daemon thread lets go of the last reference to a file's contents as the
# exporters hand them out (a QByteArray), large enough that their
# destruction, which PySide2 runs with the interpreter lock let go, spans
# the start of the script's end. The end then lets the lock go (a
# finalizer that sleeps), and the thread comes back for it after the end
# turned it away: Python unwinds it through PySide2's destructor that takes
# the lock back, which cannot be unwound.
@pytest.mark.parametrize("host", HOSTS)
def test_the_interpreter_ends_while_a_daemon_thread_destroys_what_it_let_go(tmp_path, host):
    result = run_script(tmp_path, """
        import gc
        from PySide2 import QtCore

        class SlowFinalizer:
            def __del__(self):
                time.sleep(0.5)

        letting_go = threading.Event()

        def let_go():
            contents = QtCore.QByteArray(256 * 2 ** 20, 120)
            letting_go.set()
            del contents

        gc.set_threshold(1000000)  # the cycle below waits for the end's collection
        threading.Thread(target=let_go, daemon=True).start()
        letting_go.wait()
        cycle = SlowFinalizer()
        cycle.itself = cycle
        del cycle
        print("leaving", flush=True)
    """, host)
    assert (result.returncode, result.stdout) == (0, "leaving\n"), result.stderr
    assert "terminate" not in result.stderr and "Fatal" not in result.stderr, result.stderr


# Threads asked Qt to delete their objects (deleteLater) and ended: Qt
# delivers those deletions as each thread exits, which may be while the
# script's end is under way. Qt posts events only where an application is,
# and Python would delete the objects itself as the thread's function
# returns: the script makes one, and keeps the objects. A first thread shows
# that Qt deletes them as it exits.
@pytest.mark.parametrize("host", HOSTS)
@pytest.mark.parametrize("made", ["p.Clip(FIRST, 'c')", "p.ColorParameters()", "QtCore.QObject()"])
def test_threads_that_end_with_deletions_asked_for_meet_the_interpreter_end(tmp_path, host, made):
    result = run_script(tmp_path, """
        import shiboken2
        from PySide2 import QtCore

        application = QtCore.QCoreApplication.instance() or QtCore.QCoreApplication([])
        kept = []

        def make_and_end():
            made = [%s for _ in range(100)]
            for each in made:
                each.deleteLater()
            kept.extend(made)

        first = threading.Thread(target=make_and_end)
        first.start()
        first.join()
        for _ in range(3000):
            if not any(map(shiboken2.isValid, kept)):
                break
            time.sleep(0.01)
        print("deleted as the thread exited:", not any(map(shiboken2.isValid, kept)), flush=True)
        threads = [threading.Thread(target=make_and_end) for _ in range(8)]
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
        print("leaving", flush=True)
    """ % made, host)
    assert (result.returncode, result.stdout) == (0, "deleted as the thread exited: True\nleaving\n"), result.stderr
    assert "terminate" not in result.stderr and "Fatal" not in result.stderr, result.stderr


@pytest.mark.parametrize("ending, status", [("sys.exit(3)", 3), ("raise RuntimeError('ended')", 1)])
def test_the_script_keeps_its_own_exit_status(tmp_path, ending, status):
    result = run_script(tmp_path, """
        started = threading.Event()

        def again():
            while True:
                started.set()
                work("render", None)

        threading.Thread(target=again, daemon=True).start()
        started.wait(60)
        time.sleep(0.2)
        %s
    """ % ending)
    assert result.returncode == status, result.stderr
    assert "terminate" not in result.stderr and "Fatal" not in result.stderr, result.stderr


# --- Children made by fork ----------------------------------------------------------------------

@pytest.mark.parametrize("host", HOSTS)
def test_a_pool_of_forked_children_renders_exports_and_saves_after_the_parent_rendered(tmp_path, host):
    result = run_script(tmp_path, """
        import multiprocessing

        project.render(p.RenderInsertOperation(), 0, FRAMES - 1, [layer])

        def shot(number):
            out = os.path.join(folder, "out", "shot%d" % number)
            project.set_output_dir(os.path.join(out, "renders"))
            rendered = project.render(p.RenderInsertOperation(), 0, 3, [layer])
            rendered.export(None, os.path.join(out, "export"), ".png", "f_", "", 0, 3)
            project.save_as(os.path.join(out, "shot.plinx"))
            return sorted(os.listdir(os.path.join(out, "export")))

        with multiprocessing.get_context("fork").Pool(3) as pool:
            print(pool.map_async(shot, range(3)).get(timeout=60))
    """, host)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() == str([["f_%d.png" % i for i in range(4)]] * 3)
    for number in range(3):
        shot = tmp_path / "out" / ("shot%d" % number)
        assert len(os.listdir(shot / "renders")) == 4
        assert_whole_files(shot)


# The parent names its renders from what it knows of the folder: the renders of children
# it forked after following the folder take their numbers too, whichever child writes.
@pytest.mark.parametrize("host", HOSTS)
def test_renders_of_forked_children_into_the_parents_folder_keep_their_names(tmp_path, host):
    result = run_script(tmp_path, """
        project.set_output_dir(os.path.join(folder, "out"))
        names = [project.render(p.RenderInsertOperation(), 0, 1, [layer]).name]
        for number in range(2):
            child = os.fork()
            if child == 0:
                project.render(p.RenderInsertOperation(), 0, 1, [layer])
                os._exit(0)
            wait_for_child(child)
        names.append(project.render(p.RenderInsertOperation(), 0, 1, [layer]).name)
        print(names)
    """, host)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip().splitlines()[-1] == str(["Insert 1", "Insert 4"])
    assert len(os.listdir(tmp_path / "out")) == 4 * 2


# Children forked from a Python thread while another thread is inside a call, from a
# thread that then ends, or from Python that a call runs: each saves and renders into
# child<N>, and the script fails when one fails, hangs or ends with another status.

# The other thread is gone in the child: the child finds the core free, and each fork
# waits for the call's current step to end.
WHILE_ANOTHER_THREAD_CALLS = """
    kind = %r
    started = threading.Event()
    if kind == "EXR frame read":
        large_exr_footage()  # the children read it too

    def again():
        round_ = 0
        while True:
            started.set()
            work(kind, os.path.join(folder, "out", str(round_ %% 2)))
            round_ += 1

    threading.Thread(target=again, daemon=True).start()
    started.wait(60)
    for number in range(3):
        time.sleep(0.05)
        child = os.fork()
        if child == 0:
            child_saves_and_renders(os.path.join(folder, "child%%d" %% number))
        wait_for_child(child)
"""

# The child lacks the threads of the libraries' pools that the parent started: its
# end, as a script's end, must not wait for them, nor join them, and keeps its status.
ENDING_AS_SCRIPTS_END = """
    project.render(p.RenderInsertOperation(), 0, 2, [layer])

    def fork_and_work(children):
        child = os.fork()
        if child == 0:
            out = os.path.join(folder, "child0")
            project.set_output_dir(os.path.join(out, "renders"))
            project.render(p.RenderInsertOperation(), 0, 2, [layer])
            project.save_as(os.path.join(out, "child.plinx"))
            if forking_thread == "main":
                sys.exit(5)
            return  # its only thread ends: the child ends with status 0
        children.append(child)

    forking_thread, children = %r, []
    if forking_thread == "worker":
        forking = threading.Thread(target=fork_and_work, args=(children,))
        forking.start()
        forking.join()
    else:
        fork_and_work(children)
    wait_for_child(children[0], 5 if forking_thread == "main" else 0)
"""

# The fork comes from a progress slot, with the core lent by the render that runs the
# slot; the child goes on from there.
FROM_A_SLOT = """
    children = []

    def fork_once(status):
        if not children:
            children.append(os.fork())
            if children[0] == 0:
                child_saves_and_renders(os.path.join(folder, "child0"))

    operation = p.RenderInsertOperation()
    operation.progress_watcher.progress_status.connect(fork_once)
    project.render(operation, 0, FRAMES - 1, [layer])
    wait_for_child(children[0])
"""

FORKS = [pytest.param(host, WHILE_ANOTHER_THREAD_CALLS % kind, 3, id="while another thread is in %s, %s" % (kind, host))
         for host, kind in [("python", kind) for kind in ["track_layers", "render", "save", "Python image writer",
                                                          "EXR frame read"]] + [("embedded", "track_layers")]]
FORKS += [pytest.param(host, ENDING_AS_SCRIPTS_END % thread, 1, id="ending as the %s thread ends, %s" % (thread, host))
          for host, thread in [("python", "main"), ("python", "worker"), ("embedded", "main")]]
FORKS += [pytest.param("python", FROM_A_SLOT, 1, id="from a progress slot, python")]


@pytest.mark.parametrize("host, scenario, children", FORKS)
def test_a_forked_child_saves_and_renders(tmp_path, host, scenario, children):
    result = run_script(tmp_path, scenario, host)
    assert result.returncode == 0, result.stdout + result.stderr
    assert sorted(name for name in os.listdir(tmp_path) if name.startswith("child")) \
        == ["child%d" % number for number in range(children)]
    for number in range(children):
        child = tmp_path / ("child%d" % number)
        assert len(os.listdir(child / "renders")) == 3
        assert_whole_files(child)


# --- Ctrl-C during a long call ------------------------------------------------------------------

@pytest.mark.parametrize("kind", ["render", "render heard by a slot", "save", "track_layers", "Python exporter",
                                  "Python image writer",
                                  "render heard by a slot that calls the API",
                                  "track_layers heard by a slot that calls the API",
                                  "shape export heard by a slot that calls the API",
                                  "Python exporter that calls the API"])
def test_ctrl_c_during_a_call_raises_keyboard_interrupt_once_it_returns(tmp_path, kind):
    # Python that the core runs meanwhile (a slot, an exporter, a writer)
    # would meet the interrupt first: it still reaches the script, also
    # when that Python calls the API in turn (the end of that nested call is
    # no return to the script).
    result = run_script(tmp_path, """
        kind = %r

        def interrupt():
            in_python.wait(60) if "Python" in kind or "slot" in kind else time.sleep(0.3)
            os.kill(os.getpid(), signal.SIGINT)

        threading.Thread(target=interrupt, daemon=True).start()
        failed = []
        try:
            for round_ in range(500):
                try:
                    work(kind, os.path.join(folder, "out", str(round_ %% 2)))
                except Exception as error:  # the call whose Python the interrupt ended may fail
                    failed.append("%%s: %%s" %% (type(error).__name__, error))
            print("never interrupted")
        except KeyboardInterrupt:
            print("interrupted")
        print(failed)
    """ % kind)
    # The interrupt comes once: it fails one call at most, whose next is interrupted.
    interrupted, failed = result.stdout.splitlines()
    assert (result.returncode, interrupted) == (0, "interrupted"), result.stderr
    assert len(eval(failed)) <= 1, failed
    assert "KeyboardInterrupt" not in result.stderr
    assert_whole_files(tmp_path / "saved")
    assert_whole_files(tmp_path / "out")


# --- An interrupt raised inside a callback -------------------------------------------------------

# Python that the core calls back meets an interrupt of its own: the script's
# signal handler raises it there (a handler set once the package is in use,
# which Python then runs in the callback), or the callback raises it. A
# SystemExit is one too: a farm stops a job with SIGTERM, whose handler calls
# sys.exit() wherever Python runs.
INTERRUPTIONS = {
    "the script's handler": "os.kill(os.getpid(), {signal}); time.sleep(5)",
    "the callback itself": "raise {exception}('the callback itself')",
}
SIGNALS = {"KeyboardInterrupt": "signal.SIGINT", "SystemExit": "signal.SIGTERM"}
CALLBACK_KINDS = ["Python exporter", "Python image writer", "Python image reader", "render heard by a slot"]


@pytest.mark.parametrize("kind", CALLBACK_KINDS)
@pytest.mark.parametrize("how", sorted(INTERRUPTIONS))
@pytest.mark.parametrize("exception", sorted(SIGNALS))
def test_an_interrupt_inside_a_callback_is_raised_where_the_call_returns(tmp_path, kind, how, exception):
    # The callback falls back as for any error, the call carries on (a render
    # to its next frame), and the script hears the interrupt from the call,
    # once, as itself.
    result = run_script(tmp_path, """
        kind, handled = %r, []

        def saving_then_interrupting(number, frame):
            handled.append(number)
            raise %s("the script's handler")

        def interrupt():
            %s

        work(kind, os.path.join(folder, "out", "0"))
        signal.signal(%s, saving_then_interrupting)
        on_call_back.append(interrupt)
        try:
            work(kind, os.path.join(folder, "out", "1"))
            print("returned")
        except BaseException as interrupted:
            print("%%s: %%s" %% (type(interrupted).__name__, interrupted))
        print(len(handled))
    """ % (kind, exception, INTERRUPTIONS[how].format(signal=SIGNALS[exception], exception=exception),
           SIGNALS[exception]))
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["%s: %s" % (exception, how), str(int(how == "the script's handler"))]
    assert exception not in result.stderr


@pytest.mark.parametrize("kind", CALLBACK_KINDS)
def test_a_sigterm_whose_handler_exits_during_a_long_call_ends_the_script_with_its_status(tmp_path, kind):
    # The farm's signal comes while the core runs Python; whether the handler
    # runs there, before the next callback or after the call, the script
    # sees the SystemExit it raised, never the callback's failure.
    result = run_script(tmp_path, """
        kind = %r

        def stop(number, frame):
            sys.exit(143)

        def farm():
            in_python.wait(60)
            os.kill(os.getpid(), signal.SIGTERM)

        signal.signal(signal.SIGTERM, stop)
        threading.Thread(target=farm, daemon=True).start()
        try:
            for round_ in range(500):
                work(kind, os.path.join(folder, "out", str(round_ %% 2)))
            print("never stopped")
        except BaseException as error:
            print(type(error).__name__, error)
            raise
    """ % kind)
    assert (result.returncode, result.stdout.splitlines()) == (143, ["SystemExit 143"]), result.stderr
    assert "Traceback" not in result.stderr


def test_a_keyboard_interrupt_inside_a_callback_on_another_thread_is_the_main_threads(tmp_path):
    result = run_script(tmp_path, """
        def interrupt():
            raise KeyboardInterrupt("the callback")

        on_call_back.append(interrupt)
        returned = []
        worker = threading.Thread(target=lambda: returned.append(work("Python exporter", os.path.join(folder, "out"))))
        try:
            worker.start()
            worker.join()
            time.sleep(5)
            print("never interrupted")
        except KeyboardInterrupt as interrupted:
            print("interrupted:", interrupted)
        worker.join()
        print(returned)
    """)
    assert result.returncode == 0, result.stderr
    assert result.stdout.splitlines() == ["interrupted: the callback", "[None]"]
