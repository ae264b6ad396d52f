"""The end of a process on a real display (an X server with GLX of the
test's own): what hangs on the application (the offscreen GL context that
rendering made on its display connection) goes before the application, and
plinxapp whose X server goes away ends as Qt ends it."""
import os
import signal
import subprocess
import time

import pytest

from conftest import BUILD_DIR, PACKAGE_DIR

PLINXAPP = os.path.join(BUILD_DIR, "app", "plinxapp")

# How a script lets its application go, after importing the package under it.
ENDINGS = {
    "shiboken2.delete": "shiboken2.delete(app)",
    "deleted at the end": "",
    "del, then the collector": "del app; gc.collect()",
    "shiboken2.delete after its event loop": "QtCore.QTimer.singleShot(0, app.quit); app.exec_(); shiboken2.delete(app)",
}


@pytest.mark.parametrize("platform", ["xcb", "offscreen"])
@pytest.mark.parametrize("ending", ENDINGS)
def test_a_script_whose_application_goes_ends_normally(own_display, tmp_path, platform, ending):
    script = "\n".join([
        "import gc, shiboken2",
        "from PySide2 import QtCore, QtWidgets",
        "app = QtWidgets.QApplication([])",
        "import plinx._init",
        ENDINGS[ending],
        "print('done')",
    ])
    ran = subprocess.run(["/usr/bin/python3", "-c", script], capture_output=True, text=True, timeout=120,
                         env=dict(os.environ, PYTHONPATH=PACKAGE_DIR, DISPLAY=own_display[1], QT_QPA_PLATFORM=platform,
                                  PLINX_LOG_FILE=str(tmp_path / "plinx.log")))
    assert (ran.returncode, ran.stdout) == (0, "done\n"), ran.stderr[-3000:]
    # The GL context was made: the end had something to let go.
    with open(tmp_path / "plinx.log", encoding="utf-8") as log:
        assert "TQ::RenderSuite::setOffscreenContext surface context" in log.read()


# Qt ends a GUI whose X server goes with exit(1), inside the event loop.
@pytest.mark.parametrize("ending", [signal.SIGTERM, signal.SIGKILL])
def test_plinxapp_whose_x_server_goes_ends_with_qts_status(own_display, tmp_path, ending):
    server, display = own_display
    log = tmp_path / "plinx.log"
    (tmp_path / "config").mkdir()
    app = subprocess.Popen([PLINXAPP], cwd=tmp_path, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True,
                           env=dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", PLINX_LOG_FILE=str(log),
                                    XDG_CONFIG_HOME=str(tmp_path / "config")))
    try:
        # Up once its first modal dialog runs (a guard against a hang, not a timing).
        give_up = time.monotonic() + 60
        while not (log.exists() and "exec()" in log.read_text(encoding="utf-8")):
            assert app.poll() is None and time.monotonic() < give_up, "plinxapp did not come up"
            time.sleep(0.05)
        server.send_signal(ending)
        server.wait()
        _, errors = app.communicate(timeout=60)
    finally:
        app.kill()
    assert app.returncode == 1, errors[-3000:]
