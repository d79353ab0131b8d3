"""The package's shape: empty package markers, every module a compiled extension."""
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
