"""The package's shape: empty package markers, every module a compiled extension; and where
the tests find the build's test-only probe."""
import importlib
import importlib.machinery
import pathlib

import pytest

ROOT = pathlib.Path(__file__).resolve().parent.parent

# Every folder under native/ holding a module.cpp is a module, as the build reads the tree.
MODULES = sorted(
    ".".join(("quarn_libs",) + p.parent.relative_to(ROOT / "native").parts)
    for p in (ROOT / "native").rglob("module.cpp")
)


@pytest.mark.parametrize("name", MODULES)
def test_module_is_a_compiled_extension(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)


def test_package_markers_are_empty():
    import quarn_libs

    root = pathlib.Path(quarn_libs.__file__).parent
    inits = list(root.rglob("__init__.py"))
    # One marker per package folder of the source tree, and each module's package has one.
    assert len(inits) == len(list((ROOT / "src" / "quarn_libs").rglob("__init__.py")))
    assert {".".join(m.split(".")[:-1]) for m in MODULES} <= {
        ".".join(("quarn_libs",) + p.parent.relative_to(root).parts).rstrip(".") for p in inits}
    assert all(p.read_text() == "" for p in inits)
    assert not [p for p in root.rglob("*.py") if p.name != "__init__.py"]


# Where the package is imported from, whether QL_BUILD_DIR is set, and how a
# test on the layer probe ends when the build holds no probe.
@pytest.mark.parametrize("package_in, build_dir_set, outcome", [
    ("site-packages", False, {"skipped": 1}),  # as after `pip install .`
    ("build/python", False, {"errors": 1}),  # a build tree whose probe is missing
    ("site-packages", True, {"errors": 1}),  # QL_BUILD_DIR naming such a build
])
def test_layer_probe_tests_skip_only_without_a_build(pytester, tmp_path_factory, monkeypatch, package_in,
                                                     build_dir_set, outcome):
    root = tmp_path_factory.mktemp("trees")
    (root / package_in / "quarn_libs").mkdir(parents=True)
    (root / package_in / "quarn_libs" / "__init__.py").write_text("")
    (root / "build").mkdir(exist_ok=True)  # holds no probe
    monkeypatch.setenv("PYTHONPATH", str(root / package_in))
    if build_dir_set:
        monkeypatch.setenv("QL_BUILD_DIR", str(root / "build"))
    else:
        monkeypatch.delenv("QL_BUILD_DIR", raising=False)
    pytester.makeconftest((ROOT / "tests" / "conftest.py").read_text())
    pytester.makepyfile(test_probe_user="def test_probe(layer_probe):\n    pass\n")
    result = pytester.runpytest_subprocess("-p", "no:xdist", "-p", "no:cacheprovider", "-rs")
    result.assert_outcomes(**outcome)
    if "skipped" in outcome:
        result.stdout.fnmatch_lines(["*quarn_libs is not imported from a build tree; set QL_BUILD_DIR*"])
    else:
        result.stdout.fnmatch_lines(["*layer_probe_path.txt is missing*"])
