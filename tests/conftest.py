import random

import numpy as np
import pytest

# The fixtures below are tested in runs of their own (tests/test_package.py).
pytest_plugins = ["pytester"]


def pytest_configure(config):
    # A budget of hostile examples that is no number stops the run with one
    # line that names it, before any module that draws them is collected.
    # Only the budget is read here: an error raised while the harness
    # imports its libraries is theirs, and shows as it is.
    import importlib.util

    if importlib.util.find_spec("hostile_budget") is None:  # tests run without the harness beside them
        return
    from hostile_budget import BudgetError, examples_budget

    try:
        examples_budget()
    except BudgetError as e:
        raise pytest.UsageError(str(e)) from None


@pytest.fixture
def seeded():
    """Seeds the interpreter's and NumPy's process-wide generators."""
    random.seed(1234)
    np.random.seed(1234)


@pytest.fixture(scope="session")
def layer_probe_path():
    """The test-only extension module of the build under test, as that build names it.

    The build writes the probe's path to testing/layer_probe_path.txt in its
    folder. That folder is QL_BUILD_DIR when set (scripts/test sets it to the
    build it installed), otherwise the build tree the package is imported from
    (PYTHONPATH=<build>/python). A package imported from anywhere else, as
    after `pip install .`, has no build beside it: the tests that need the
    probe skip.
    """
    import os
    import pathlib

    import quarn_libs

    build = os.environ.get("QL_BUILD_DIR")
    if build is None:
        tree = pathlib.Path(quarn_libs.__file__).resolve().parent.parent
        if tree.name != "python":
            pytest.skip("quarn_libs is not imported from a build tree; set QL_BUILD_DIR to the build folder"
                        " or put <build folder>/python on PYTHONPATH")
        build = tree.parent
    record = pathlib.Path(build) / "testing" / "layer_probe_path.txt"
    assert record.is_file(), f"{record} is missing: the layer probe was not built"
    return pathlib.Path(record.read_text().strip())


@pytest.fixture(scope="session")
def layer_probe(layer_probe_path):
    """The probe module, loaded once."""
    import importlib.util

    probe_spec = importlib.util.spec_from_file_location("_layer_probe", layer_probe_path)
    module = importlib.util.module_from_spec(probe_spec)
    probe_spec.loader.exec_module(module)
    # Registered so that pickling finds its classes by module name.
    import sys
    sys.modules["_layer_probe"] = module
    return module
