"""OptimizationParametersMixin: the points at which a tunable stage plugs in."""
import inspect
import typing

import pytest

from quarn_libs.mixins import optimization
from quarn_libs.mixins.optimization import OptimizationParametersMixin
from quarn_libs.utils import hyper_space
from quarn_libs.utils.hyper_space import IntegerParameter


def tunable(objects):
    class Tunable(OptimizationParametersMixin):
        def get_param_objects(self):
            return objects

    return Tunable()


def test_module_and_class():
    assert optimization.Iterable is typing.Iterable and optimization.Tuple is typing.Tuple
    assert optimization.get_param_dist_from_objects is hyper_space.get_param_dist_from_objects
    assert optimization.get_param_ranges_from_objects is hyper_space.get_param_ranges_from_objects
    assert OptimizationParametersMixin.__bases__ == (object,)
    assert OptimizationParametersMixin.__doc__ == (
        "Detailed description of the hyperparameters that are available to optimize, and the ability to set them")
    own = [n for n in vars(OptimizationParametersMixin) if not n.startswith("__")]
    assert own == ["get_param_objects", "get_param_ranges", "get_param_dist", "set_params", "get_tags"]
    assert str(inspect.signature(OptimizationParametersMixin.set_params)) == "(self, params: dict) -> None"
    assert str(inspect.signature(OptimizationParametersMixin.get_param_ranges)) == "(self) -> Tuple[dict, dict]"
    assert str(inspect.signature(OptimizationParametersMixin.get_tags)) == "(self) -> Iterable[str]"


@pytest.mark.parametrize("call", ["get_param_objects", "get_param_ranges", "get_param_dist"])
def test_nothing_supplied(call):
    with pytest.raises(NotImplementedError) as err:
        getattr(OptimizationParametersMixin(), call)()
    assert err.value.args == ()


@pytest.mark.parametrize("objects", [None, {}])
def test_nothing_to_tune(objects):
    stage = tunable(objects)
    ranges = stage.get_param_ranges()
    assert type(ranges) is tuple and ranges == ({}, {})
    assert stage.get_param_dist() == {}


def test_descriptors_converted():
    stage = tunable({"depth": IntegerParameter("depth", 1, 10, 5)})
    assert stage.get_param_ranges() == ({"depth": (1, 10, 5)}, {})
    assert stage.get_param_dist() == {"depth": list(range(1, 11))}


def test_conversions_are_the_modules(monkeypatch):
    monkeypatch.setattr(optimization, "get_param_dist_from_objects", lambda objects: ("dist", objects))
    monkeypatch.setattr(optimization, "get_param_ranges_from_objects", lambda objects: ("ranges", objects))
    stage = tunable({"a": 1})
    assert stage.get_param_dist() == ("dist", {"a": 1})
    assert stage.get_param_ranges() == ("ranges", {"a": 1})


def test_a_result_that_is_not_a_mapping():
    with pytest.raises(AttributeError):
        tunable([1]).get_param_ranges()


class SubDict(dict):
    pass


@pytest.mark.parametrize("params", [{"depth": 3}, None, {}])
def test_set_params_accepts_a_dict_and_refuses(params):
    with pytest.raises(NotImplementedError) as err:
        OptimizationParametersMixin().set_params(params)
    assert err.value.args == ()
    with pytest.raises(NotImplementedError):
        OptimizationParametersMixin().set_params(params=params)


@pytest.mark.parametrize("params, given", [([("depth", 3)], "list"), (SubDict(), "SubDict"), ((), "tuple")])
def test_set_params_type_check(params, given):
    with pytest.raises(TypeError) as err:
        OptimizationParametersMixin().set_params(params)
    assert str(err.value) == f"Argument 'params' has incorrect type (expected dict, got {given})"


def test_set_params_arity():
    with pytest.raises(TypeError):
        OptimizationParametersMixin().set_params()
    with pytest.raises(TypeError):
        OptimizationParametersMixin().set_params({}, {})


def test_tags():
    obj = OptimizationParametersMixin()
    with pytest.raises(AttributeError, match="quarn_tags"):
        obj.get_tags()
    tags = ["numeric"]
    obj.quarn_tags = tags
    assert obj.get_tags() is tags
