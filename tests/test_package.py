"""The package's shape: empty package markers, every module a compiled extension."""
import importlib
import importlib.machinery
import pathlib

import pytest

MODULES = [
    "quarn_libs.utils.frame_tools",
    "quarn_libs.utils.col_checks",
    "quarn_libs.brisel.transforms.estimator_shim",
    "quarn_libs.brisel.transforms.row_ops",
    "quarn_libs.utils.prep_kernels",
    "quarn_libs.transformers.exportable",
    "quarn_libs.brisel.transforms.feature_forge",
    "quarn_libs.brisel.transforms.feature_forge_more",
]


@pytest.mark.parametrize("name", MODULES)
def test_module_is_a_compiled_extension(name):
    module = importlib.import_module(name)
    assert isinstance(module.__loader__, importlib.machinery.ExtensionFileLoader)


def test_package_markers_are_empty():
    import quarn_libs

    root = pathlib.Path(quarn_libs.__file__).parent
    inits = list(root.rglob("__init__.py"))
    assert len(inits) == 11
    assert all(p.read_text() == "" for p in inits)
    assert not [p for p in root.rglob("*.py") if p.name != "__init__.py"]
