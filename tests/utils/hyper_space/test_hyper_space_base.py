"""The hyper_space module body, Parameter, NullParameter and the factory."""
import copy
import inspect
import pickle

import numpy as np
import pytest
import scipy.stats

from quarn_libs.utils import hyper_space
from quarn_libs.utils import int_spans
from quarn_libs.utils.hyper_space import (BooleanParameter, CategoricalParameter, FloatParameter,
                                          IntegerParameter, NullParameter, Parameter)


def test_module_body():
    assert hyper_space.uniform_integers is int_spans.uniform_integers
    assert hyper_space.uniform is scipy.stats.uniform
    public = [n for n in vars(hyper_space) if not n.startswith("__")]
    assert public == ["uniform_integers", "uniform", "Parameter", "NullParameter", "BooleanParameter",
                      "IntegerParameter", "FloatParameter", "CategoricalParameter",
                      "get_param_dist_from_objects", "get_param_ranges_from_objects"]
    for kind in (NullParameter, BooleanParameter, IntegerParameter, FloatParameter, CategoricalParameter):
        assert kind.__bases__ == (Parameter,)
        assert kind.__doc__ is None
    assert Parameter.__bases__ == (object,)
    assert str(inspect.signature(hyper_space.get_param_dist_from_objects)) == "(param_objects=None, size=10)"
    assert str(inspect.signature(Parameter.construct_from_range)) == "(name=None, min_max_default=None, categories=None)"


def test_fresh_parameter():
    p = Parameter()
    assert vars(p) == {"type": None, "name": None, "vmin": None, "vmax": None, "default": None}
    assert Parameter("a").name == "a"
    assert p.get_range() == (None, None)
    assert p.get_min_max_default_tuple() == (None, None, None)
    assert p.get_as_values_list(10) == [] and p.get_as_values_list() == []
    assert p.get_type() is None and p.keep_sorted() is None and p.surround(3) is None
    v = object()
    assert p.encode(v) is v and p.decode(v) is v


def test_add_widens_one_bound_at_a_time():
    p = Parameter()
    steps = [(5, (5, 5)), (3, (3, 5)), (7, (3, 7)), (4, (3, 7))]
    for value, bounds in steps:
        assert p.add(value) is None
        assert p.get_range() == bounds


def test_add_with_one_bound_missing_fails_and_keeps_state():
    p = Parameter()
    p.vmin = 1
    with pytest.raises(TypeError, match="^'<' not supported between instances of 'NoneType' and 'int'$"):
        p.add(2)
    assert p.get_range() == (1, None)


def test_set_default_runs_the_objects_keep_sorted():
    calls = []

    class Tracked(Parameter):
        def keep_sorted(self):
            calls.append(self.default)

    p = Parameter()
    assert p.set_default(4) is None and p.default == 4
    Tracked().set_default("x")
    assert calls == ["x"]


@pytest.mark.parametrize("make, text", [
    (lambda: Parameter(), "(None, None, None)"),
    (lambda: NullParameter("n"), "(None, None, None)"),
    (lambda: IntegerParameter("n", 1, 10, 5), "(int(1), int(10), int(5))"),
    (lambda: IntegerParameter("n", 1, 10, 5.0), "(int(1), int(10), None)"),
    (lambda: IntegerParameter("n", 1, 10, True), "(int(1), int(10), True)"),  # a bool is an int instance
    (lambda: FloatParameter("x", 0.0, 1.0, 0.5), "(float(0.0), float(1.0), float(0.5))"),
    (lambda: FloatParameter("x", 0.0, 1.0, 1), "(float(0.0), float(1.0), None)"),
    (lambda: BooleanParameter("flag", default=True), "(False, True, True)"),
    (lambda: IntegerParameter("n", np.int64(1), 3, np.int64(2)), "(1, 3, 2)"),  # NumPy bounds shown bare
])
def test_short_text_form(make, text):
    p = make()
    assert repr(p) == text and str(p) == text


def test_short_text_reads_the_bounds_after_the_default():
    class Moves:
        def __eq__(self, other):
            p.vmin = p.vmax = 5
            return False

        __hash__ = object.__hash__

    p = CategoricalParameter("k", ["a"], "a")
    p.list = [Moves(), "a"]
    assert repr(p).startswith("(int(5), int(5), int(1)) # ")


def test_subclass_of_categorical_uses_the_general_default_rule():
    class Sub(CategoricalParameter):
        pass

    # The default shows only when it is an instance of the type of vmin (int).
    assert repr(Sub("s", ["a", "b"], "a")) == "(int(0), int(1), None) # ['b', 'a']"


@pytest.mark.parametrize("make, text", [
    (lambda: Parameter(), "Parameter(vmin=None,vmax=None,default=None)"),
    (lambda: NullParameter("a"), "NullParameter(vmin=None,vmax=None,default=None)"),
    (lambda: IntegerParameter("n", 1, 10, 5), "IntegerParameter(vmin=1,vmax=10,default=5)"),
    (lambda: BooleanParameter("f", "off", "on", "on"), "BooleanParameter(vmin=off,vmax=on,default='on')"),
    (lambda: CategoricalParameter("k", ["a", "b"]), "CategoricalParameter(values=['a', 'b'],vmin=0,vmax=1,default=None)"),
    (lambda: CategoricalParameter("k", ["b", "a"], "a"),
     "CategoricalParameter(values=['b', 'a'],vmin=0,vmax=1,default='a')"),
])
def test_constructor_call_text(make, text):
    assert make().get_invocation() == text


def test_constructor_call_text_names_the_runtime_class_and_skips_missing_attributes():
    class Mine(IntegerParameter):
        pass

    p = Mine("n", 1, 2)
    assert p.get_invocation() == "Mine(vmin=1,vmax=2,default=None)"
    del p.vmax
    assert p.get_invocation() == "Mine(vmin=1,default=None)"


@pytest.mark.parametrize("args, kind, fields", [
    (("a", (1, 10, 5)), IntegerParameter, ("a", 1, 10, 5)),
    (("a", (0.0, 1.0, 0.5)), FloatParameter, ("a", 0.0, 1.0, 0.5)),
    (("a", (False, True, False)), BooleanParameter, ("a", False, True, False)),
    (("a", [1, 10, 5]), NullParameter, ("a", None, None, None)),
    (("a", None, ["x", "y"]), NullParameter, ("a", None, None, None)),
])
def test_factory_picks_the_kind(args, kind, fields):
    p = Parameter.construct_from_range(*args)
    assert type(p) is kind
    assert (p.name, p.vmin, p.vmax, p.default) == fields


def test_factory_categories_and_keywords():
    p = IntegerParameter.construct_from_range(name="c", min_max_default=(None, None, "x"), categories=["x", "y"])
    assert type(p) is CategoricalParameter
    assert p.list == ["y", "x"] and p.default == "x" and (p.vmin, p.vmax) == (0, 1)
    assert type(Parameter.construct_from_range()) is NullParameter


@pytest.mark.parametrize("rng, error, message", [
    ((1, 10), ValueError, "not enough values to unpack (expected 3, got 2)"),
    ((1, 10, 5, 6), ValueError, "too many values to unpack (expected 3)"),
    (("x", "y", "x"), TypeError, "No parameter_type for type <class 'str'>"),
    ((np.int64(1), 10, 5), TypeError, "No parameter_type for type <class 'numpy.int64'>"),
])
def test_factory_refusals(rng, error, message):
    with pytest.raises(error) as err:
        Parameter.construct_from_range("a", rng)
    assert str(err.value) == message


@pytest.mark.parametrize("make", [
    lambda: IntegerParameter("n", 1, 10, 5),
    lambda: CategoricalParameter("k", ["b", "a", "c"], "a"),
    lambda: BooleanParameter("f"),
])
def test_descriptors_copy_and_pickle(make):
    p = make()
    for twin in (pickle.loads(pickle.dumps(p)), copy.deepcopy(p)):
        assert type(twin) is type(p) and vars(twin) == vars(p)
