"""The interpreter helpers of the class layer, through the modules that use them."""
import logging
import subprocess
import sys

import pytest

from quarn_libs.utils import prep_kernels


def test_errors_go_to_the_root_logger(caplog):
    with caplog.at_level(logging.ERROR):
        with pytest.raises(ValueError, match="bad input"):
            prep_kernels.TRV_raise_exception("bad input", "ValueError")
    assert [(r.name, r.getMessage()) for r in caplog.records] == [("root", "bad input")]


def test_logging_leaves_the_root_logger_unconfigured():
    code = (
        "import logging, quarn_libs.utils.prep_kernels as pk\n"
        "try:\n    pk.TRV_raise_exception('x')\nexcept Exception:\n    pass\n"
        "print(len(logging.getLogger().handlers))\n"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    assert out.stdout == "0\n"


# A fresh interpreter: the submodule is imported by nobody before the call.
FROM_IMPORT = """
import importlib.util, sys
probe_found = importlib.util.spec_from_file_location("_layer_probe", sys.argv[1])
probe = importlib.util.module_from_spec(probe_found)
probe_found.loader.exec_module(probe)
assert "json.tool" not in sys.modules
tool = probe.from_import("json", "tool")
print(tool is sys.modules["json.tool"], tool.__name__)
try:
    probe.from_import("json", "no_such_name")
except ImportError as e:
    native = str(e)
try:
    from json import no_such_name
except ImportError as e:
    print(native == str(e), type(e).__name__)
"""


def test_from_import_loads_a_submodule_nobody_imported(layer_probe_path):
    out = subprocess.run([sys.executable, "-c", FROM_IMPORT, str(layer_probe_path)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "True json.tool\nTrue ImportError\n"
