"""Every script in bench/ answers --help with its usage and its docstring,
and a wrong argument with argparse's usage error, before it times anything.
Each runs in a process of its own, with this interpreter and environment, so
that it imports the build under test."""
import ast
import functools
import pathlib
import subprocess
import sys

import pytest

BENCH = pathlib.Path(__file__).resolve().parent.parent / "bench"
# timed_builds.py is the module the scripts that time other builds import.
SCRIPTS = sorted(path.name for path in BENCH.glob("*.py") if path.name != "timed_builds.py")
# Modes that the word after the script's name chooses, each with a parser of its own.
MODES = [(name, ()) for name in SCRIPTS] + [("bench_dates.py", ("fit",)), ("bench_hash_tables.py", ("--seeds",))]
IDS = [" ".join([name, *mode]) for name, mode in MODES]


@functools.cache
def run(name, *args):
    return subprocess.run([sys.executable, str(BENCH / name), *args], capture_output=True, text=True, timeout=120)


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_help_prints_the_usage_and_exits(name, mode):
    out = run(name, *mode, "--help")
    assert (out.returncode, out.stderr) == (0, "")
    assert out.stdout.startswith(f"usage: {' '.join([name, *mode])} [-h]")


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_help_describes_the_script_with_its_docstring(name, mode):
    docstring = ast.get_docstring(ast.parse((BENCH / name).read_text()), clean=False)
    assert docstring.strip() in run(name, *mode, "--help").stdout


@pytest.mark.parametrize("name, mode", MODES, ids=IDS)
def test_a_wrong_argument_ends_with_the_usage_error(name, mode):
    out = run(name, *mode, "many")
    assert (out.returncode, out.stdout) == (2, "")
    prog = " ".join([name, *mode])
    assert out.stderr.startswith(f"usage: {prog} [-h]")
    error = out.stderr.splitlines()[-1]
    assert error.startswith(f"{prog}: error: ") and "many" in error
