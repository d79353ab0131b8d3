"""A native function's defaults are fixed when it is made: assigning or
deleting `__defaults__` or `__kwdefaults__` fails with the interpreter's
AttributeError, as on a built-in, and the defaults it shows are the ones its
calls and its signature use."""
import inspect

import numpy as np
import pytest

from quarn_libs.transformers import exportable
from quarn_libs.utils import prep_kernels, row_pick
from quarn_libs.utils.frame_tools import FrameTools


def functions(layer_probe):
    return {
        "numpy_isin": prep_kernels.numpy_isin,
        "sample": row_pick.sample,
        "CatImputer.__init__": exportable.CatImputer.__init__,
        "get_basic_types": FrameTools.get_basic_types,
        "collect": layer_probe.collect,  # keyword-only defaults
        "halve": layer_probe.halve,
    }


NAMES = ["numpy_isin", "sample", "CatImputer.__init__", "get_basic_types", "collect", "halve"]
NEW = {"__defaults__": [(True,), None, (1, 2, 3)], "__kwdefaults__": [{"flag": True}, None, {}]}


@pytest.mark.parametrize("name", NAMES)
@pytest.mark.parametrize("attribute", ["__defaults__", "__kwdefaults__"])
def test_defaults_refuse_assignment_and_deletion(layer_probe, name, attribute):
    fn = functions(layer_probe)[name]
    before = getattr(fn, attribute)
    signature = str(inspect.signature(fn))
    message = r"^attribute '%s' of 'quarn_libs.native_function' objects is not writable$" % attribute
    for value in NEW[attribute]:
        with pytest.raises(AttributeError, match=message):
            setattr(fn, attribute, value)
    with pytest.raises(AttributeError, match=message):
        delattr(fn, attribute)
    assert getattr(fn, attribute) == before
    assert str(inspect.signature(fn)) == signature


def test_numpy_isin_keeps_its_default(capsys):
    with pytest.raises(AttributeError):
        prep_kernels.numpy_isin.__defaults__ = (True,)
    assert prep_kernels.numpy_isin.__defaults__ == (False,)
    assert str(inspect.signature(prep_kernels.numpy_isin)) == "(X, values_reference_list, debug=False)"
    mask = prep_kernels.numpy_isin(np.array([1, 2, 3]), [2])
    assert mask.tolist() == [False, True, False]
    assert capsys.readouterr().out == ""


def test_keyword_only_defaults_read_as_a_copy(layer_probe):
    f = layer_probe.collect
    shown = f.__kwdefaults__
    shown["flag"] = True
    shown["must"] = 0
    assert f.__kwdefaults__ == {"flag": False}
    assert f(1, must=4) == (1, (), False, 4, {})
    with pytest.raises(TypeError, match="missing 1 required keyword-only argument: 'must'"):
        f(1)


def test_defaults_are_not_instance_attributes(layer_probe):
    # What the function's __dict__ holds does not stand for its defaults.
    f = layer_probe.annotated
    assert "__defaults__" not in f.__dict__ and "__kwdefaults__" not in f.__dict__
    f.__dict__["__defaults__"] = (99,)
    try:
        assert f.__defaults__ == (None,) and f(3) == 3
    finally:
        del f.__dict__["__defaults__"]
