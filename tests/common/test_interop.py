"""The interpreter helpers of the class layer, through the modules that use them."""
import logging

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels


def test_errors_go_to_the_root_logger_without_configuring_it(caplog):
    root = logging.getLogger()
    handlers = list(root.handlers)
    with caplog.at_level(logging.ERROR):
        with pytest.raises(ValueError, match="bad input"):
            prep_kernels.TRV_raise_exception("bad input", "ValueError")
    assert [r.getMessage() for r in caplog.records] == ["bad input"]
    assert caplog.records[0].name == "root"
    assert root.handlers == handlers
