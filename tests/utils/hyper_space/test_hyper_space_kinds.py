"""BooleanParameter, IntegerParameter and FloatParameter."""
import inspect

import numpy as np
import pytest

from quarn_libs.utils import hyper_space
from quarn_libs.utils.hyper_space import BooleanParameter, FloatParameter, IntegerParameter


@pytest.mark.parametrize("kind, value_type, defaults", [
    (BooleanParameter, bool, "(name=None, vmin=False, vmax=True, default=None)"),
    (IntegerParameter, int, "(name=None, vmin=0, vmax=1, default=None)"),
    (FloatParameter, float, "(name=None, vmin=0.0, vmax=1.0, default=None)"),
])
def test_constructors(kind, value_type, defaults):
    assert str(inspect.signature(kind)) == defaults
    p = kind("p")
    assert list(vars(p)) == ["type", "name", "vmin", "vmax", "default"]
    assert p.type is value_type and p.get_type() is value_type and p.name == "p"


def test_nothing_is_validated():
    p = IntegerParameter("n", 10, 1, "x")
    assert p.get_min_max_default_tuple() == (10, 1, "x")


@pytest.mark.parametrize("p, candidates", [
    (BooleanParameter("flag"), [False, True]),
    (BooleanParameter("flag", default=True), [False, True]),
    (BooleanParameter("flag", default=False), [True, False]),
    (BooleanParameter("mode", vmin="off", vmax="on", default="on"), ["off", "on"]),
    (BooleanParameter("odd", vmin="a", vmax="b", default="c"), ["a", "b", "c"]),
    (IntegerParameter("n"), [0, 1]),
    (IntegerParameter("n", 1, 10, 5), list(range(1, 11))),
])
def test_candidates(p, candidates):
    assert p.get_as_values_list(10) == candidates
    assert p.get_as_values_list(size=10) == candidates


def test_boolean_encoding():
    p = BooleanParameter("flag")
    assert p.get_min_max_default_tuple() == (False, True, None)
    assert [p.encode(v) for v in (True, 0, 1.0, "yes")] == [1, 0, 1, None]
    assert [p.decode(v) for v in (1.0, 0, 0.0, True, 2)] == [True, False, False, True, None]
    mode = BooleanParameter("mode", vmin="off", vmax="on", default="on")
    assert mode.encode("on") == 1 and mode.decode(0) == "off"
    same = BooleanParameter("same", vmin=1, vmax=1)
    assert same.encode(1) == 0  # vmin is tested first


def test_boolean_candidates_read_each_bound_for_its_insertion():
    class Rebinds:
        def __eq__(self, other):
            switch.vmin, switch.vmax = "off", "on"
            return False

        __hash__ = object.__hash__

    switch = BooleanParameter("b", False, True, Rebinds())
    assert switch.get_as_values_list()[:2] == ["off", "on"]


def test_integer_candidates_go_through_the_module_function(monkeypatch):
    seen = []
    monkeypatch.setattr(hyper_space, "uniform_integers", lambda *a: seen.append(a) or ["spaced"])
    assert IntegerParameter("n", 1, 10).get_as_values_list(size=4) == ["spaced"]
    assert seen == [(1, 10, 4)]


def test_integer_candidates_need_a_size():
    with pytest.raises(TypeError):
        IntegerParameter("n", 1, 10).get_as_values_list()


def test_float_draws(seeded):
    p = FloatParameter("lr", 0.01, 0.1, 0.05)
    first = p.get_as_values_list(10)
    assert isinstance(first, np.ndarray) and first.shape == (10,)
    assert ((first >= 0.01) & (first <= 0.1)).all()
    assert not np.array_equal(first, p.get_as_values_list(size=10))
    one = p.get_as_values_list()
    assert isinstance(one, float) and 0.01 <= one <= 0.1
    assert repr(p) == "(float(0.01), float(0.1), float(0.05))"


def test_float_draws_are_scipys(monkeypatch):
    seen = []

    class Fake:
        @staticmethod
        def rvs(**kw):
            seen.append(kw)
            return "drawn"

    monkeypatch.setattr(hyper_space, "uniform", Fake)
    assert FloatParameter("x", 2.0, 5.0).get_as_values_list(3) == "drawn"
    assert seen == [{"loc": 2.0, "scale": 3.0, "size": 3}]


@pytest.mark.parametrize("p, text", [
    (BooleanParameter("flag"), "(False, True, None)"),
    (BooleanParameter("flag", default=True), "(False, True, True)"),
    (IntegerParameter("n", 1, 10), "(int(1), int(10), None)"),
    (FloatParameter("x", 0.0, 1.0, 1), "(float(0.0), float(1.0), None)"),
])
def test_kind_texts(p, text):
    assert repr(p) == text


def test_inherited_operations():
    p = IntegerParameter("n", 1, 10, 5)
    p.add(12)
    p.set_default(7)
    assert p.get_range() == (1, 12) and p.default == 7
    assert p.encode("v") == "v" and p.decode(3) == 3
