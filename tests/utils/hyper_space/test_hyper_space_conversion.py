"""get_param_ranges_from_objects and get_param_dist_from_objects."""
import itertools

import numpy as np
import pytest

from quarn_libs.utils.hyper_space import (BooleanParameter, CategoricalParameter, FloatParameter,
                                          IntegerParameter, NullParameter, get_param_dist_from_objects,
                                          get_param_ranges_from_objects)


@pytest.mark.parametrize("objects", [{}, {"a": NullParameter("a"), "b": NullParameter()}])
def test_nothing_to_tune(objects):
    assert get_param_dist_from_objects(objects) == {}
    assert get_param_ranges_from_objects(objects) == ({}, {})


def test_mixed_set_keeps_input_order():
    kind = CategoricalParameter("kind", ["a", "b", "c"], "b")
    objects = {"flag": BooleanParameter("flag"), "kind": kind, "skip": NullParameter("skip"),
               "depth": IntegerParameter("depth", 1, 10, 5)}
    ranges, indices = get_param_ranges_from_objects(objects)
    assert list(ranges) == ["flag", "kind", "depth"] and list(indices) == ["kind"]
    assert ranges == {"flag": (False, True, None), "kind": ["a", "c", "b"], "depth": (1, 10, 5)}
    assert indices == {"kind": (0, 2, 2)}
    assert ranges["kind"] is kind.list
    dist = get_param_dist_from_objects(objects)
    assert dist == {"flag": [False, True], "kind": ["a", "c", "b"], "depth": list(range(1, 11))}
    assert dist["kind"] is not kind.list


def test_float_draws_with_a_size(seeded):
    dist = get_param_dist_from_objects({"rate": FloatParameter("rate", 0.0, 1.0)}, size=3)
    assert isinstance(dist["rate"], np.ndarray) and dist["rate"].shape == (3,)
    assert get_param_ranges_from_objects({"rate": FloatParameter("rate", 0.0, 1.0)}) == ({"rate": (0.0, 1.0, None)}, {})


def test_kinds_by_exact_class():
    class SubCat(CategoricalParameter):
        pass

    class SubNull(NullParameter):
        pass

    objects = {"c": SubCat("c", ["x", "y"], "x"), "n": SubNull("n")}
    assert get_param_ranges_from_objects(objects) == ({"c": (0, 1, 1), "n": (None, None, None)}, {})
    assert get_param_dist_from_objects(objects) == {"c": ["y", "x"], "n": []}


class Pairs:
    """A mapping that yields one name twice."""

    def __init__(self, *pairs):
        self.pairs = pairs

    def items(self):
        return iter(self.pairs)


def test_repeated_names():
    first = IntegerParameter("d", 1, 3)
    pairs = Pairs(("d", first), ("d", NullParameter("d")))
    assert get_param_dist_from_objects(pairs, size=10) == {}
    assert get_param_ranges_from_objects(pairs) == ({"d": (1, 3, None)}, {})


def test_size_passed_as_keyword():
    seen = []

    class Probe(IntegerParameter):
        def get_as_values_list(self, size=None):
            seen.append(size)
            return [size]

    assert get_param_dist_from_objects({"p": Probe("p")}) == {"p": [10]}
    assert get_param_dist_from_objects({"p": Probe("p")}, 4) == {"p": [4]}


@pytest.mark.parametrize("call", [get_param_dist_from_objects, get_param_ranges_from_objects])
def test_without_a_mapping(call):
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'items'"):
        call()
    with pytest.raises(ValueError, match=r"^not enough values to unpack \(expected 2, got 1\)$"):
        call(Pairs(("d",)))
    with pytest.raises(TypeError, match="^cannot unpack non-iterable int object$"):
        call(Pairs(5))


def test_descriptor_errors_pass_on():
    with pytest.raises(TypeError):
        get_param_dist_from_objects({"n": IntegerParameter("n", 1, 10)}, size=None)


class RefusesIteration:
    def __iter__(self):
        raise TypeError("refused by the element itself")


@pytest.mark.parametrize("call", [get_param_dist_from_objects, get_param_ranges_from_objects])
@pytest.mark.parametrize("item, error, text", [
    # Unpacking stops after the third value, so an endless item fails at once.
    (itertools.count(), ValueError, r"^too many values to unpack \(expected 2\)$"),
    # A failure of the item's own iteration is its own, not a non-iterable one.
    (RefusesIteration(), TypeError, "^refused by the element itself$"),
    # A built-in type is named by its full type name, as the interpreter names it.
    (np.int64(3), TypeError, r"^cannot unpack non-iterable numpy\.int64 object$"),
])
def test_item_unpacking_as_the_interpreter_does(call, item, error, text):
    with pytest.raises(error, match=text):
        call(Pairs(item))
