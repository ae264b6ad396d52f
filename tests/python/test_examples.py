"""The README's guide stays true: every script of examples/ runs as written,
and every Python example the README shows is the text of one of them."""
import os
import re
import subprocess
import sys

import pytest

from conftest import PACKAGE_DIR, run_embedded

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
EXAMPLES = os.path.join(ROOT, "examples")
# Modules the examples import, not scripts of their own.
HELPERS = {"sample_footage.py", "toy_raw_format.py"}
SCRIPTS = sorted(name for name in os.listdir(EXAMPLES) if name.endswith(".py") and name not in HELPERS)


@pytest.mark.parametrize("name", SCRIPTS)
def test_an_example_runs_as_written(name, tmp_path, isolated_env):
    scratch = tmp_path / "scratch"
    scratch.mkdir()
    env = dict(os.environ, PYTHONPATH=PACKAGE_DIR, TMPDIR=str(scratch), **isolated_env)
    ran = subprocess.run([sys.executable, os.path.join(EXAMPLES, name)], cwd=str(scratch), env=env,
                         capture_output=True, text=True, timeout=300)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert ran.stdout.strip(), name
    # Each makes its footage in a temporary folder and leaves nothing behind.
    assert os.listdir(str(scratch)) == []


def test_the_tool_example_registers_its_tool_inside_the_application(tmp_path):
    with open(os.path.join(EXAMPLES, "tools.py")) as script:
        ran = run_embedded(script.read(), tmp_path)
    assert ran.returncode == 0, ran.stdout + ran.stderr
    assert "registered tools: ['PointerTool']" in ran.stdout
    assert "instance before the application asks for one: None" in ran.stdout


def readme_examples():
    with open(os.path.join(ROOT, "README.md")) as readme:
        return re.findall(r"```python\n(.*?)```", readme.read(), re.S)


def test_every_example_of_the_readme_is_the_text_of_an_example_script():
    scripts = {}
    for name in os.listdir(EXAMPLES):
        if name.endswith(".py"):
            with open(os.path.join(EXAMPLES, name)) as script:
                scripts[name] = script.read()
    shown = readme_examples()
    assert len(shown) >= 10
    for block in shown:
        assert any(block in text for text in scripts.values()), block
