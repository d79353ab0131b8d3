import copy
import random

import numpy as np
import pytest
from sklearn.linear_model import LinearRegression

from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer

SHIM = "quarn_libs.brisel.transforms.estimator_shim"


class Pair(BriselTransformer):
    def __init__(self, a, b=2):
        super().__init__()
        self.a = a
        self.b = b


class Forgetful(BriselTransformer):
    def __init__(self, a, b=2):
        self.a = a


class Holder(BriselTransformer):
    def __init__(self, value):
        self.value = value


class Descriptor:
    """A search-space descriptor that counts what the reduction asks of it."""

    def __init__(self, size):
        self.size, self.size_calls, self.asked = size, 0, []

    def get_size(self):
        self.size_calls += 1
        return self.size

    def get_candidate(self, index):
        self.asked.append(index)
        return (index, index + 1)


def test_class_statement():
    assert BriselTransformer.__mro__[1].__name__ == "TransformerMixin"
    assert BriselTransformer.__doc__ is None
    assert BriselTransformer().get_params() == {}
    assert repr(BriselTransformer()) == SHIM + ".BriselTransformer()"


@pytest.mark.parametrize("deep", [True, False])
def test_get_params_in_declaration_order(deep):
    params = Pair(1).get_params(deep)
    assert list(params.items()) == [("a", 1), ("b", 2)]


def test_missing_parameter_raises_key_error():
    with pytest.raises(KeyError, match="b"):
        Forgetful(1).get_params()
    with pytest.raises(KeyError):
        repr(Forgetful(1))


@pytest.mark.parametrize("value, shown", [
    ("abc", "value = 'abc'"),
    ("", "value = ''"),
    (np.str_("abc"), "value = abc"),
    (None, "value = None"),
    (["x", "y"], "value = ['x', 'y']"),
    (np.absolute, "value = numpy.absolute"),
    (Pair(1), "value=" + __name__ + ".Pair(a = 1, b = 2)"),
    (LinearRegression, "value = <class 'sklearn.linear_model._base.LinearRegression'>"),
    ("x\udc80", "value = 'x\udc80'"),
    (Holder("\udc81"), "value=" + __name__ + ".Holder(value = '\udc81')"),
])
def test_text_form(value, shown):
    assert repr(Holder(value)) == f"{__name__}.Holder({shown})"
    assert str(Holder(value)) == repr(Holder(value))


def test_text_form_of_a_nested_scikit_learn_estimator():
    text = repr(Holder(LinearRegression()))
    assert text.startswith(__name__ + ".Holder(value=sklearn.linear_model._base.LinearRegression(")
    assert "copy_X = True" in text


class Lookup:
    """A value whose attribute lookup raises the given exception."""

    def __init__(self, error):
        self.error = error

    def __getattr__(self, name):
        raise self.error

    def __str__(self):
        return "lookup"


@pytest.mark.parametrize("error", [ValueError("x"), RuntimeError("x"), AttributeError("x")])
def test_failed_get_params_lookup_counts_as_absent(error):
    assert repr(Holder(Lookup(error))) == f"{__name__}.Holder(value = lookup)"


@pytest.mark.parametrize("error", [KeyboardInterrupt, SystemExit])
def test_interrupt_during_get_params_lookup_goes_through(error):
    with pytest.raises(error):
        repr(Holder(Lookup(error())))


class Unquoted(type):
    def __str__(cls):
        return "no quotes"


class Broken(BriselTransformer, metaclass=Unquoted):
    def get_params(self, deep=True):
        raise KeyError("get_params")


def test_class_path_is_read_before_the_parameters():
    with pytest.raises(IndexError):
        repr(Broken())


def test_set_params_is_refused():
    with pytest.raises(NotImplementedError, match="^set_params not implemented yet$"):
        Pair(1).set_params()
    with pytest.raises(TypeError):
        Pair(1).set_params(3)


@pytest.mark.parametrize("cap", [None, True, 5.0, np.int64(5)])
def test_no_cap(cap):
    candidates = list(range(10))
    assert Pair(1).reduce_count_of_candidates(candidates, cap) is candidates
    assert Pair(1).reduce_count_of_candidates_from_search_space_descriptor(Descriptor(10), cap) is None


def test_cap_reduction_keeps_order(seeded):
    t = Pair(1)
    five = list(range(5))
    assert t.reduce_count_of_candidates(five, 5) is five
    assert t.reduce_count_of_candidates_from_search_space_descriptor(Descriptor(5), 5) is None
    kept = t.reduce_count_of_candidates(list("abcdef"), 5)
    assert len(kept) == 5 and kept == sorted(kept)
    desc = Descriptor(1000)
    picked = t.reduce_count_of_candidates_from_search_space_descriptor(desc, 4)
    assert desc.size_calls == 2 and desc.asked == sorted(desc.asked) and len(desc.asked) == 4
    assert picked == [(i, i + 1) for i in desc.asked]
    assert t.reduce_count_of_candidates([1, 2], 0) == []
    assert t.reduce_count_of_candidates_from_search_space_descriptor(Descriptor(0), 0) is None


def test_cap_reduction_is_reproducible_under_a_seed():
    random.seed(5)
    a = Pair(1).reduce_count_of_candidates(list(range(100)), 7)
    random.seed(5)
    b = Pair(1).reduce_count_of_candidates(list(range(100)), 7)
    assert a == b


@pytest.mark.parametrize("size", [2 ** 63, 2 ** 64 + 5, 10 ** 30])
def test_cap_over_spaces_beyond_a_range_length(size):
    desc = Descriptor(size)
    picked = Pair(1).reduce_count_of_candidates_from_search_space_descriptor(desc, 50)
    assert len(picked) == 50 and len(set(desc.asked)) == 50 and desc.asked == sorted(desc.asked)
    assert all(0 <= i < size for i in desc.asked)
    with pytest.raises(ValueError):
        Pair(1).reduce_count_of_candidates_from_search_space_descriptor(Descriptor(size), -1)


def test_cap_draws_unchanged_up_to_the_largest_range():
    size = 2 ** 63 - 1
    random.seed(11)
    expected = sorted(random.sample(range(size), 3))
    random.seed(11)
    desc = Descriptor(size)
    Pair(1).reduce_count_of_candidates_from_search_space_descriptor(desc, 3)
    assert desc.asked == expected


@pytest.mark.parametrize("candidates", [[], [1, 2]])
def test_negative_cap(candidates):
    with pytest.raises(ValueError):
        Pair(1).reduce_count_of_candidates(candidates, -1)


def test_clone_or_new():
    t = Pair(1)
    fresh = t.get_obj_clone_or_new_class_obj(LinearRegression)
    assert isinstance(fresh, LinearRegression) and not hasattr(fresh, "coef_")
    fitted = LinearRegression().fit(np.array([[0.0], [1.0]]), np.array([0.0, 2.0]))
    copied = t.get_obj_clone_or_new_class_obj(fitted)
    assert copied is not fitted and np.allclose(copied.coef_, fitted.coef_)
    copied.coef_[0] = 99
    assert fitted.coef_[0] != 99


def test_safe_computed_columns():
    X = np.zeros((3, 2), dtype=object)
    assert BriselTransformer.safe_computed_columns([], X, False) is X
    empty = BriselTransformer.safe_computed_columns([], X, True)
    assert empty.shape == (3, 0) and empty.dtype == np.float32
    cols = [np.ones((3, 1)), np.full((3, 1), 2.0)]
    only = BriselTransformer.safe_computed_columns(cols, X, True)
    assert only.tolist() == [[1.0, 2.0]] * 3
    both = Pair(1).safe_computed_columns(cols, X, False)
    assert both.shape == (3, 4) and both.dtype == object and both[0, 3] == 2.0
    with pytest.raises(ValueError):
        BriselTransformer.safe_computed_columns([np.ones((2, 1))], X, False)


class Untestable:
    def __bool__(self):
        raise RuntimeError("truth of the flag")


@pytest.mark.parametrize("new_cols, error", [
    ([np.ones(3)], np.AxisError),           # concatenation fails before the flag is looked at
    ([np.ones((2, 1))], RuntimeError),      # the row mismatch only shows when joining to X
    ([], RuntimeError),
])
def test_safe_computed_columns_tests_the_flag_after_concatenating(new_cols, error):
    with pytest.raises(error):
        BriselTransformer.safe_computed_columns(new_cols, np.zeros((3, 1)), Untestable())


def test_safe_concat_columns():
    X = np.zeros((2, 1))
    assert BriselTransformer.safe_concat_columns([], X).shape == (2, 0)
    out = BriselTransformer.safe_concat_columns((np.ones((2, 1)), np.ones((2, 2))), X)
    assert out.shape == (2, 3)


def test_deepcopy_of_a_transform():
    t = Pair([1, 2])
    c = copy.deepcopy(t)
    c.a.append(3)
    assert t.a == [1, 2]
