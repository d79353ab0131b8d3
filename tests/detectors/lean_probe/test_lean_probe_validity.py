"""LeanProbe: a detector is valid on its data when detect runs on them."""
import logging

import pytest

from quarn_libs.detectors import lean_probe
from quarn_libs.detectors.lean_probe import LeanProbe
from quarn_libs.detectors.probe_base import QuarnDetector


class Answering(LeanProbe):
    def __init__(self, answer=False, fail=None):
        self.answer = answer
        self.fail = fail
        self.seen = []

    def detect(self, *args, **kwargs):
        self.seen.append((args, kwargs))
        if self.fail is not None:
            raise self.fail
        return self.answer


def test_module_and_class():
    assert lean_probe.logging is logging and lean_probe.QuarnDetector is QuarnDetector
    assert [n for n in vars(lean_probe) if not n.startswith("__")] == ["logging", "QuarnDetector", "LeanProbe"]
    assert LeanProbe.__bases__ == (QuarnDetector,) and LeanProbe.__doc__ is None
    with pytest.raises(TypeError, match="^Can't instantiate abstract class LeanProbe with abstract method detect$"):
        LeanProbe()

    class Plain(LeanProbe):
        def detect(self):
            return True

    assert Plain().is_valid() is True


@pytest.mark.parametrize("answer", [False, True, None])
def test_valid_whatever_detect_answers(answer, caplog):
    probe = Answering(answer)
    assert probe.is_valid(1, key=2) is True
    assert probe.seen == [((1,), {"key": 2})]
    assert caplog.records == []


def test_arguments_detect_refuses(caplog):
    class Strict(LeanProbe):
        def detect(self):
            return True

    assert Strict().is_valid(5) is False
    [record] = caplog.records
    assert record.levelno == logging.ERROR and record.name == "root"
    assert record.getMessage() == "The detector is invalid."
    assert record.exc_info[0] is TypeError and "takes 1 positional argument but 2 were given" in caplog.text


def test_failure_logged_and_side_effects_stay(caplog):
    probe = Answering(fail=ValueError("broken"))
    assert probe.is_valid("data") is False
    assert probe.seen == [(("data",), {})]
    assert "ValueError: broken" in caplog.text


@pytest.mark.parametrize("interrupt", [KeyboardInterrupt(), SystemExit(2)])
def test_interrupts_and_exits_propagate(interrupt, caplog):
    # Mended: only ordinary failures make a detector invalid.
    with pytest.raises(type(interrupt)):
        Answering(fail=interrupt).is_valid()
    assert caplog.records == []
