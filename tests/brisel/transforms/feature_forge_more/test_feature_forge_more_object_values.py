"""Frequency and the group-by aggregates fitted on object matrices: columns of
Python numbers (as keys or as values) beside texts, as the library's own
steps hand them on.

The frame library aggregates such a column object by object (sums in row
order as the interpreter adds, the first of two equal extremes, the mean of
the middle values from 0.0) and keys it by value (1 and 1.0 are one key),
which is the answer here too, to the last bit, with the same table type and
the same warnings.
"""
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from ffm_group_cases import GROUP_CLASSES, STAT_OF, pandas_aggs, pandas_counts


def object_matrix(keys, values):
    X = np.empty((len(keys), 2), dtype=object)
    X[:, 0] = keys
    for i, v in enumerate(values):  # one by one: each object as it is
        X[i, 1] = v
    return X


def outcome(fit):
    """The table (or the failure) and the warnings of one fit."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = fit()
        except Exception as e:  # noqa: BLE001 - compared below
            result = e
    return result, [(w.category, str(w.message)) for w in caught]


def assert_same_outcome(ffm, cls, X):
    if cls == "Frequency":
        got, got_warnings = outcome(lambda: ffm.Frequency().fit(X).hsh_)
        expected, expected_warnings = outcome(lambda: pandas_counts(X))
    else:
        got, got_warnings = outcome(lambda: getattr(ffm, cls)().fit(X).aggs)
        expected, expected_warnings = outcome(lambda: pandas_aggs(X, STAT_OF[cls]))
    assert got_warnings == expected_warnings
    if isinstance(expected, Exception):
        assert type(got) is type(expected) and str(got) == str(expected)
        return
    pd.testing.assert_series_equal(got, expected, check_exact=True)
    for g, e in ((got, expected), (got.index, expected.index)):  # the sign of zero too
        if e.dtype.kind == "f":
            np.testing.assert_array_equal(np.signbit(g.to_numpy()), np.signbit(e.to_numpy()))


NAN = float("nan")

# The columns that show the library's object arithmetic.
CASES = {
    "zero after missing": (["a", "a", "b", "b"], [-0.0, NAN, NAN, -0.0]),
    "negative zeros": (["a", "a", "b", "b", "b"], [-0.0, -0.0, 0.0, -0.0, None]),
    "a middle sum that halves to zero": (["a", "a", "b", "b"], [-5e-324, 0, 5e-324, -0.0]),
    "int then equal float": (["a", "a", "b", "b"], [1, 1.0, 2.0, 2]),
    "sum in row order": (["a"] * 4, [1e16, 1.0, -1e16, 1.0]),
    "ints summed exactly": (["a", "a", "a", "b"], [2**53, 1, 1, 3]),
    "int sum past int64": (["a", "a"], [2**62, 2**62]),
    "ints past int64": (["a", "a", "b"], [2**64, 1, 3]),
    "ints past 2^53 beside floats": (["a", "a", "b"], [2**53 + 1, 0.5, 3]),
    "ints past 2^53 beside missing": (["a", "a", "b"], [2**53 + 1, None, 3]),
    "flags": (["a", "a", "b"], [True, False, True]),
    "flags beside ints": (["a", "a", "b"], [True, 2, 3]),
    "a group without values": (["a", "a", "b"], [None, NAN, 1.5]),
    "infinities": (["a", "a", "b", "b", "c"], [np.inf, -np.inf, np.inf, 1, -np.inf]),
    "missing keys": ([None, "a", NAN, "a"], [1.0, 2, 3.0, 4]),
    "numpy scalars": (["a", "a"], [np.float64(1.5), np.int64(2)]),
    "texts": (["a", "a"], ["1.5", 2.0]),
}


@pytest.mark.parametrize("cls", GROUP_CLASSES)
@pytest.mark.parametrize("case", CASES)
def test_object_values_give_the_library_table(ffm, cls, case):
    assert_same_outcome(ffm, cls, object_matrix(*CASES[case]))


def test_object_values_are_aggregated_without_the_per_group_fallback(ffm, monkeypatch):
    X = object_matrix(["b", "a", "b", None], [1.5, 2, None, 4.0])
    expected = {cls: pandas_aggs(X, STAT_OF[cls]) for cls in GROUP_CLASSES}

    def refuse(*args, **kwargs):
        raise AssertionError("aggregated group by group")

    monkeypatch.setattr(pd.core.groupby.ops.BaseGrouper, "agg_series", refuse)
    for cls in GROUP_CLASSES:
        pd.testing.assert_series_equal(getattr(ffm, cls)().fit(X).aggs, expected[cls], check_exact=True)


@pytest.mark.parametrize("keys", [[3, 1, 3, 7], [0.5, 2.0, 0.5, np.nan], [1, 2.5, 1.0]])
def test_object_number_keys_are_keyed_without_the_library_route(ffm, keys, monkeypatch):
    X = object_matrix(keys, [1.0] * len(keys))
    expected = pandas_counts(X[:, :1]), pandas_aggs(X, "mean")
    seen = [k for k in expected[0].index]
    P = object_matrix(seen, seen)[:, :1]
    expected_lookup = expected[0][pd.Series(P[:, 0])]

    def refuse(*args, **kwargs):
        raise AssertionError("keyed by the frame library")

    monkeypatch.setattr(pd.DataFrame, "groupby", refuse)
    monkeypatch.setattr(pd.Index, "get_indexer", refuse)
    f = ffm.Frequency().fit(X[:, :1])
    pd.testing.assert_series_equal(f.hsh_, expected[0], check_exact=True)
    pd.testing.assert_series_equal(f.transform(P), expected_lookup, check_exact=True)
    pd.testing.assert_series_equal(ffm.GroupByMean().fit(X).aggs, expected[1], check_exact=True)


# Generated columns --------------------------------------------------------------

NUMBERS = {
    "int": st.integers(-50, 50),
    "float": st.floats(allow_nan=False, allow_infinity=False, min_value=-1e6, max_value=1e6)
    | st.sampled_from([0.0, -0.0, 0.5, 1.0]),
    "nan": st.just(NAN),
    "none": st.none(),
    "large int": st.integers(-(2**66), 2**66) | st.sampled_from([2**53 + 1, 2**63 - 1, -(2**63), 2**62]),
    "bool": st.booleans(),
    "extreme float": st.sampled_from([np.inf, -np.inf, 1e308, -1e308, 5e-324]),
}


@st.composite
def object_columns(draw):
    kinds = draw(st.lists(st.sampled_from(list(NUMBERS)), min_size=1, max_size=3, unique=True))
    n = draw(st.integers(0, 24))
    values = draw(st.lists(st.one_of(*[NUMBERS[k] for k in kinds]), min_size=n, max_size=n))
    pool = draw(st.lists(st.sampled_from(["a", "b", "c", "d", "é", ""]), min_size=1, max_size=4, unique=True))
    pool += draw(st.lists(st.sampled_from([None, NAN]), max_size=1))
    keys = draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n))
    return keys, values


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@example((["a", "b", "a"], [0.1, 0.2, 0.7]), "GroupByMean")
@given(object_columns(), st.sampled_from(GROUP_CLASSES))
def test_generated_object_values_against_the_library(ffm, column, cls):
    assert_same_outcome(ffm, cls, object_matrix(*column))


@st.composite
def object_keys(draw):
    """A column of numbers as group keys: values drawn from a small pool so
    that keys repeat, 1 and 1.0 (and 0.0 and -0.0) among them."""
    kinds = draw(st.lists(st.sampled_from(list(NUMBERS)), min_size=1, max_size=3, unique=True))
    pool = draw(st.lists(st.one_of(*[NUMBERS[k] for k in kinds]), min_size=1, max_size=5))
    pool += draw(st.lists(st.sampled_from([1, 1.0, 0, 0.0, -0.0, 2**53 + 1]), max_size=2))
    n = draw(st.integers(0, 24))
    return draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n))


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(object_keys(), st.sampled_from(["Frequency"] + GROUP_CLASSES), st.data())
def test_generated_object_keys_against_the_library(ffm, keys, cls, data):
    values = data.draw(st.lists(NUMBERS["float"] | NUMBERS["int"] | NUMBERS["none"], min_size=len(keys),
                                max_size=len(keys)))
    X = object_matrix(keys, values)
    assert_same_outcome(ffm, cls, X[:, :1] if cls == "Frequency" else X)


@pytest.mark.parametrize("keys", [
    [3, 1, 3, 2**40, -7],                 # ints
    [0.5, -0.0, 0.5, 1e300, 0.0, 2.0],    # floats, the two zeros one key
    [1, 2.5, 1.0, 2, None, np.nan, 2.5],  # ints and floats, missing keys
])
def test_lookup_of_object_number_keys(ffm, keys):
    X = object_matrix(keys, [0.0] * len(keys))[:, :1]
    f = ffm.Frequency().fit(X)
    seen = [k for k in f.hsh_.index for _ in range(2)]
    for probe in (seen, [float(k) for k in seen], [int(k) if float(k).is_integer() else k for k in seen]):
        P = object_matrix(probe, probe)[:, :1]
        pd.testing.assert_series_equal(f.transform(P), f.hsh_[pd.Series(P[:, 0])], check_exact=True)


@pytest.mark.parametrize("probe", [[1.5, None, 2.0], [1, np.nan, 2.5], [4, 9]])
def test_unseen_object_number_keys_keep_the_library_index_and_warning(ffm, probe):
    f = ffm.Frequency().fit(object_matrix([1.5, 2.0, 4, 2.5], [0.0] * 4)[:, :1].astype(object))
    P = object_matrix(probe, probe)[:, :1]
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        out = f.transform(P); line = __import__("inspect").currentframe().f_lineno  # noqa: E702
    with warnings.catch_warnings(record=True) as expected:
        warnings.simplefilter("always")
        index = pd.Index(pd.Series(P[:, 0]), name=0)
    pd.testing.assert_index_equal(out.index, index, exact=True)
    assert [(w.category, str(w.message)) for w in caught] == [(w.category, str(w.message)) for w in expected]
    assert [(w.filename, w.lineno) for w in caught] == [(__file__, line)]
