"""QuarnDetector: the abstract root of every detector."""
import abc
import inspect

import pytest

from quarn_libs.detectors import probe_base
from quarn_libs.detectors.probe_base import QuarnDetector


def test_module_and_class():
    assert probe_base.abc is abc
    assert [n for n in vars(probe_base) if not n.startswith("__")] == ["abc", "QuarnDetector"]
    assert QuarnDetector.__bases__ == (abc.ABC,) and type(QuarnDetector) is abc.ABCMeta
    assert QuarnDetector.__doc__ == \
        "A detector determines if the data has some particular feature, such as if it is sparse or dense"
    assert QuarnDetector.detect.__doc__ == "Do detection."
    assert str(inspect.signature(QuarnDetector.detect)) == "(self) -> bool"


def test_abstract():
    assert QuarnDetector.__abstractmethods__ == frozenset({"detect"})
    with pytest.raises(TypeError, match="^Can't instantiate abstract class QuarnDetector with abstract method detect$"):
        QuarnDetector()


def test_base_detect_raises_without_text():
    class Delegating(QuarnDetector):
        def detect(self):
            return super().detect()

    with pytest.raises(NotImplementedError) as err:
        Delegating().detect()
    assert err.value.args == ()
