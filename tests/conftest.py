import random

import numpy as np
import pytest


@pytest.fixture
def seeded():
    """Seeds the interpreter's and NumPy's process-wide generators."""
    random.seed(1234)
    np.random.seed(1234)


@pytest.fixture(scope="session")
def layer_probe_path():
    """The test-only extension module built beside the library (build/*/testing)."""
    import pathlib

    root = pathlib.Path(__file__).resolve().parent.parent
    found = sorted(root.glob("build/*/testing/_layer_probe*.so"), key=lambda p: p.stat().st_mtime)
    assert found, "the layer probe was not built; run scripts/test or scripts/dev-build"
    return found[-1]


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
