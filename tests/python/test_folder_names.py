"""Folders whose names are bytes that are not UTF-8, as the system gives them: a relative
path resolves against the real working folder or is refused naming it, the home and the
user's folders likewise, nothing is written under a name that was not given, and a script's
path with the surrogate escapes of such bytes is refused naming the argument and the path."""
import json
import os
import shutil
import subprocess
import textwrap

import pytest

import plinx._init  # noqa: F401 (starts the core)
import plinx.project as p
from conftest import BUILD_DIR, PACKAGE_DIR, PROBE_DIR, write_frames

# What Qt makes of b"\xe9" when it decodes a name as UTF-8.
REPLACEMENT = "\ufffd".encode()

# A child process runs one statement a case and prints, a line each, "ok" or the
# exception's class and text.
CASES = r'''
import json, os, sys
import plinx._init as i
import plinx.project as p

footage, real = sys.argv[1], os.fsdecode(sys.argv[2])
project = p.Project(p.Clip(footage, "plate"))
layer = project.add_layer(project.clips["plate"], "layer")
for case in json.loads(sys.stdin.read()):
    try:
        exec(case, globals())
        print(json.dumps(["ok", ""]))
    except Exception as error:
        print(json.dumps([type(error).__name__, str(error)]))
'''

RENDER = "project.render(p.RenderInsertOperation(), 0, 1, [layer])"


def run_cases(cases, footage, cwd, env, real):
    environment = {key: value for key, value in os.environ.items() if not key.startswith("XDG_")}
    environment["PYTHONPATH"] = os.pathsep.join([PACKAGE_DIR, PROBE_DIR])
    environment.update(env)
    done = subprocess.run(["/usr/bin/python3", "-c", CASES, footage, real], input=json.dumps(cases).encode(),
                          cwd=cwd, env=environment, capture_output=True, timeout=120)
    assert done.returncode == 0, done.stderr.decode(errors="replace")
    return [tuple(json.loads(line)) for line in done.stdout.decode().splitlines()]


def invented(top):
    """The paths below `top` whose names carry a replacement character."""
    found = []
    for folder, folders, files in os.walk(os.fsencode(top)):
        found += [os.path.join(folder, name) for name in folders + files if REPLACEMENT in name]
    return found


@pytest.fixture
def world(tmp_path):
    """Footage at a path that is text, and a folder whose name is not, with a copy of the
    footage in its folder plates."""
    footage = write_frames(tmp_path / "footage")
    odd = os.path.join(os.fsencode(str(tmp_path)), b"shot caf\xe9")
    os.makedirs(os.path.join(odd, b"plates"))
    for name in os.listdir(os.path.dirname(footage)):
        shutil.copy(os.path.join(os.path.dirname(footage), name), os.path.join(odd, b"plates", os.fsencode(name)))
    return footage, odd


# --- A working folder whose name is not UTF-8 --------------------------------------------------

@pytest.mark.parametrize("case", [
    "project.set_output_dir('renders')",
    "project.set_output_dir('renders', True)",
    "p.Clip('plates/shot.0001.png')",
    "p.Clip('plates/shot.0001.png', 'x', True)",
    "project.views = [p.ViewInfo('left', 'L'), p.ViewInfo('right', 'R')]; "
    "project.clips['plate'].add_stream('plates/shot.0001.png', p.View(1), 1, 5)",
    # Its files would be written, but the clip it returns names their folder in full.
    "project.export_rendered_shapes([layer], p.Grayscale, 'shapes', '.png', 'm', '', 0, 1)",
    # Set where the working folder was text, used after it moved.
    "os.chdir('..'); project.set_output_dir('renders'); os.chdir(real); " + RENDER,
    "os.chdir('..'); project.set_output_dir('renders'); os.chdir(real); project.get_output_dir()",
])
def test_a_relative_path_in_a_working_folder_that_is_not_text_is_refused_naming_it(world, tmp_path, case):
    footage, odd = world
    out = str(tmp_path / "out")
    refused, absolute = run_cases([case, "os.chdir(real); project.set_output_dir(%r); %s" % (out, RENDER)],
                                  footage, odd, {}, odd)
    assert refused[0] == "OSError" and "shot caf\\xe9" in refused[1], refused
    assert absolute == ("ok", "") and len(os.listdir(out)) >= 2
    assert os.listdir(odd) == [b"plates"] and "renders" not in os.listdir(str(tmp_path))
    assert invented(tmp_path) == []


# --- A home, or a folder of the user's, whose name is not UTF-8 --------------------------------

@pytest.mark.parametrize("variables", [["HOME"], ["XDG_CONFIG_HOME", "XDG_CACHE_HOME"]])
def test_user_folders_whose_names_are_not_text_are_never_written(world, tmp_path, variables):
    footage, odd = world
    env = {"HOME": str(tmp_path / "home")}
    env.update({variable: odd for variable in variables})
    cases = ["i.set_setting_value('Test/Kept', 1, False)", "assert i.get_setting_value('Test/Kept', 0, False) == 0",
             "i.set_setting_value('Test/Only now', 1, True)"]
    if "HOME" in variables:  # the project's default output folder is in the home's documents
        cases += ["project.get_output_dir()", RENDER]
    cases.append("project.set_output_dir(%r); %s" % (str(tmp_path / "out"), RENDER))
    outcomes = run_cases(cases, footage, str(tmp_path), env, odd)
    assert [kind for kind, _ in outcomes] == ["OSError", "ok", "ok"] + ["OSError"] * (len(cases) - 4) + ["ok"]
    for kind, text in outcomes:
        assert kind == "ok" or ("shot caf\\xe9" in text and variables[0] in text), text
    assert os.listdir(odd) == [b"plates"] and invented(tmp_path) == []


def test_the_log_is_written_where_the_environment_names_it(world, tmp_path):
    footage, odd = world
    log = os.path.join(odd, b"plinx.log")
    assert run_cases(["i.set_setting_value('Test/Logged', 1, True)"], footage, str(tmp_path),
                     {"PLINX_LOG_FILE": log}, odd) == [("ok", "")]
    with open(log, "rb") as lines:
        assert b"setValue(Test/Logged, 1, true)" in lines.read()
    assert invented(tmp_path) == []


# --- Libraries in a folder whose name is not UTF-8 -----------------------------------------------

def test_the_codecs_open_beside_a_media_library_whose_folder_is_not_text(world, tmp_path):
    footage, odd = world
    for library in ["libplatform_media.so", "libplatform_imagekit.so"]:
        os.symlink(os.path.join(BUILD_DIR, "platform", "media", library), os.path.join(odd, os.fsencode(library)))
    outcomes = run_cases(["assert project.clips['plate'].image(0).width == 40"], footage, str(tmp_path),
                         {"LD_LIBRARY_PATH": odd}, odd)
    assert outcomes == [("ok", "")]


# --- Paths a script gives with the escapes of bytes that are not UTF-8 -------------------------

ESCAPED = os.fsdecode(b"/tmp/shot caf\xe9/shot.0001.png")


@pytest.mark.parametrize("call, argument", [
    (lambda project: p.Clip(ESCAPED), "clip_path"),
    (lambda project: project.set_output_dir(os.path.dirname(ESCAPED)), "path"),
    (lambda project: project.save_as(ESCAPED), "file"),
    (lambda project: project.clips["plate"].add_stream(ESCAPED, p.View(1), 1, 5), "first_clip_file"),
])
def test_an_escaped_path_is_refused_naming_the_argument_and_the_path(footage, call, argument):
    project = p.Project(p.Clip(footage, "plate"))
    project.views = [p.ViewInfo("left", "L"), p.ViewInfo("right", "R")]
    with pytest.raises(UnicodeEncodeError) as refused:
        call(project)
    text = str(refused.value)
    assert "argument '%s'" % argument in text and "shot caf\\udce9" in text, text
