"""LeanStage: valid on data when fit_transform runs on them."""
import logging

import numpy as np
import pytest

from quarn_libs.transformers import lean_stage
from quarn_libs.transformers.lean_stage import LeanStage
from quarn_libs.transformers.stage_base import QuarnTransformer


class ExampleStage(LeanStage):
    def __init__(self, fail=None, fit_returns_self=True):
        super().__init__()
        self.fail = fail
        self.fit_returns_self = fit_returns_self

    def fit(self, X, y=None):
        if isinstance(self.fail, BaseException) and not isinstance(self.fail, Exception):
            raise self.fail
        self.fitted_on_ = X
        return self if self.fit_returns_self else None

    def transform(self, X):
        if self.fail is not None:
            raise self.fail
        return X


def test_module_and_class():
    assert lean_stage.np is np and lean_stage.logging is logging
    assert lean_stage.QuarnTransformer is QuarnTransformer
    assert LeanStage.__bases__ == (QuarnTransformer,) and LeanStage.__doc__ is None
    with pytest.raises(TypeError, match="abstract class LeanStage"):
        LeanStage()
    assert LeanStage.__init__(ExampleStage()) is None


def test_valid_without_a_record(caplog):
    X = np.ones((2, 2))
    stage = ExampleStage()
    with caplog.at_level(logging.DEBUG):
        assert stage.is_valid(X) is True
    assert caplog.records == []
    assert stage.fitted_on_ is X


def test_failure_logged_with_trace(caplog):
    with caplog.at_level(logging.DEBUG):
        assert ExampleStage(fail=ValueError("bad")).is_valid(np.ones(2)) is False
    [record] = caplog.records
    assert record.levelno == logging.ERROR and record.name == "root"
    assert record.getMessage() == \
        "Transfomer ExampleStage, error in fit_transform, type(X): <class 'numpy.ndarray'>, error=bad"
    assert record.exc_info[0] is ValueError and record.exc_info[2] is not None
    assert "ValueError: bad" in caplog.text


def test_fit_returning_none(caplog):
    assert ExampleStage(fit_returns_self=False).is_valid([1]) is False
    [record] = caplog.records
    assert record.exc_info[0] is AttributeError
    assert record.getMessage().startswith("Transfomer ExampleStage, error in fit_transform, type(X): <class 'list'>, error=")


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt(), SystemExit(3)])
def test_interrupts_pass(caplog, interrupt):
    with pytest.raises(type(interrupt)):
        ExampleStage(fail=interrupt).is_valid(np.ones(2))
    assert caplog.records == []
