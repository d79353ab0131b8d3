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
