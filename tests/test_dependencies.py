"""What the package declares it needs: ranges that hold the lock CI installs,
and XGBoost as the optional part it is."""
import json
import os
import pathlib
import re
import subprocess
import sys
import textwrap
import tomllib

import pytest
from packaging.requirements import Requirement
from packaging.specifiers import SpecifierSet
from packaging.utils import canonicalize_name

from test_package import MODULES

ROOT = pathlib.Path(__file__).resolve().parent.parent
PROJECT = tomllib.loads((ROOT / "pyproject.toml").read_text())["project"]


def pins(path):
    """The name==version lines of a requirements or constraints file."""
    found = {}
    for line in (ROOT / path).read_text().splitlines():
        line = line.split("#")[0].strip()
        if line:
            requirement = Requirement(line)
            [bound] = requirement.specifier
            assert bound.operator == "==" and not requirement.extras and requirement.marker is None, line
            found[canonicalize_name(requirement.name)] = bound.version
    return found


# constraints.txt: the exact versions CI and the scripts install, the whole
# tree beneath what they name (requirements-dev.txt, examples/requirements.txt).
LOCK = pins("constraints.txt")
NAMED = {path: pins(path) for path in ("requirements-dev.txt", "examples/requirements.txt")}
EXTRA = "xgboost-wrapper"
DECLARED = [Requirement(r) for r in PROJECT["dependencies"] + PROJECT["optional-dependencies"].get(EXTRA, [])]


@pytest.mark.parametrize("requirement", DECLARED, ids=str)
def test_a_dependency_is_a_range_that_holds_the_lock(requirement):
    operators = {bound.operator for bound in requirement.specifier}
    # A range, so that the package installs beside other versions; bounded
    # above, since only the versions tried are promised.
    assert operators == {">=", "<"}, requirement
    assert requirement.specifier.contains(LOCK[canonicalize_name(requirement.name)]), requirement


@pytest.mark.parametrize("path", sorted(NAMED))
def test_what_the_scripts_name_is_pinned_as_the_lock_pins_it(path):
    assert NAMED[path] and {name: LOCK.get(name) for name in NAMED[path]} == NAMED[path]


def test_the_lock_holds_every_dependency_of_what_it_locks():
    # Read from the installed packages' metadata, where the installed version
    # is the locked one: a dependency that floats is missing from the lock.
    from importlib import metadata

    checked, floating = 0, []
    for name, version in LOCK.items():
        try:
            dist = metadata.distribution(name)
        except metadata.PackageNotFoundError:
            continue
        if dist.version != version:
            continue
        checked += 1
        for line in dist.requires or []:
            requirement = Requirement(line)
            if requirement.marker is None or requirement.marker.evaluate({"extra": ""}):
                if canonicalize_name(requirement.name) not in LOCK:
                    floating.append(f"{name} needs {requirement}")
    if not checked:
        pytest.skip("no package is installed at its locked version")
    assert floating == []


def test_xgboost_is_optional_and_in_the_lock():
    runtime = {canonicalize_name(Requirement(r).name) for r in PROJECT["dependencies"]}
    assert "xgboost" not in runtime and "xgboost" in LOCK
    assert [Requirement(r).name for r in PROJECT["optional-dependencies"][EXTRA]] == ["xgboost"]


def test_without_xgboost_every_module_loads_and_the_warning_names_the_extra():
    # XGBoost hidden as if it were not installed: its import fails the way a
    # missing package's does.
    script = textwrap.dedent("""
        import importlib, json, logging, sys

        class NotInstalled:
            def find_spec(self, name, path=None, target=None):
                if name.split(".")[0] == "xgboost":
                    raise ModuleNotFoundError(f"No module named {name!r}", name=name)

        sys.meta_path.insert(0, NotInstalled())
        messages = []
        class Keep(logging.Handler):
            def emit(self, record):
                messages.append((record.name, record.levelname, record.getMessage()))
        logging.getLogger().addHandler(Keep())
        for name in sys.argv[1:]:
            importlib.import_module(name)
        xgb = importlib.import_module("quarn_libs.estimators.xgboost")
        print(json.dumps({"messages": messages, "classifier": hasattr(xgb, "XGBClassifier"),
                          "xgboost": [m for m in sys.modules if m.split(".")[0] == "xgboost"]}))
    """)
    done = subprocess.run([sys.executable, "-c", script, *MODULES], capture_output=True, text=True,
                          env=os.environ.copy(), timeout=300)
    assert done.returncode == 0, done.stderr[-3000:]
    seen = json.loads(done.stdout.splitlines()[-1])
    assert seen["classifier"] is False and seen["xgboost"] == []
    [(logger, level, message)] = [m for m in seen["messages"] if "XGBClassifier" in m[2]]
    assert (logger, level) == ("root", "WARNING")
    first, command = message.split("\n")
    assert first == "No module named 'xgboost': quarn_libs.estimators.XGBClassifier will be unavailable. To install, run:"
    # The command it gives installs this package with an extra that exists
    # and brings XGBoost.
    dist, extra = re.fullmatch(r"pip install '([\w.-]+)\[([\w.-]+)\]'", command).groups()
    assert canonicalize_name(dist) == canonicalize_name(PROJECT["name"])
    assert [Requirement(r).name for r in PROJECT["optional-dependencies"][extra]] == ["xgboost"]


def test_the_readme_table_shows_the_declared_ranges_and_the_lock():
    text = (ROOT / "README.md").read_text()
    rows = re.findall(r"^\| ([\w-]+)[^|]* \| `([^`]+)` \| ([\w.]+) \| [\w.]+ \|$", text, re.M)
    shown = {canonicalize_name(name): (SpecifierSet(rng), lower) for name, rng, lower in rows}
    assert shown == {canonicalize_name(r.name): (r.specifier, LOCK[canonicalize_name(r.name)]) for r in DECLARED}
