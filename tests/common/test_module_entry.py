"""A module body that fails reaches the importer as a Python module body's failure would."""
import os
import subprocess
import sys
import textwrap

import pytest


def run(source, **env):
    """Runs `source` in a fresh interpreter; returns its standard output."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(source)], capture_output=True, text=True,
                          env={**os.environ, **env}, timeout=120)
    assert done.returncode == 0, done.stderr
    return done.stdout.strip()


LOAD_PROBE = """
    import importlib.util
    probe_found = importlib.util.spec_from_file_location("_layer_probe", {path!r})
    try:
        module = importlib.util.module_from_spec(probe_found)
        probe_found.loader.exec_module(module)
        print("loaded")
    except BaseException as e:
        print(type(e).__name__, e, sep=": ")
"""


@pytest.mark.parametrize("fault, expected", [
    ("", "loaded"),
    ("body", "IndexError: list index out of range"),
    # A binding's own fault is a C++ fault as any other.
    ("arity", "SystemError: C++ exception std::logic_error: binding of _layer_probe.miswired: "
              "the C++ function takes 1 parameters but 2 are declared"),
])
def test_probe_body_failures(layer_probe_path, fault, expected):
    assert run(LOAD_PROBE.format(path=str(layer_probe_path)), QL_PROBE_FAULT=fault) == expected


def test_exportable_with_a_version_text_without_a_dot_raises_index_error():
    out = run("""
        import sklearn
        sklearn.__version__ = "1"
        try:
            import quarn_libs.transformers.exportable
            print("loaded")
        except BaseException as e:
            print(type(e).__name__, e, sep=": ")
        import sklearn, importlib
        sklearn.__version__ = "1.2"
        print(importlib.import_module("quarn_libs.transformers.exportable").global_sklearn_version_family)
    """)
    assert out.splitlines() == ["IndexError: list index out of range", "1"]
