"""The group-by aggregates on values that are mostly zeros of both signs,
against the frame library on the same frame, to the last bit: the sign of a
zero (a median's middle values are picked as the library's own selection
picks them among equal zeros) and the bits of a NaN."""
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from ffm_group_cases import GROUP_CLASSES, STAT_OF, pandas_aggs, slow_median_order

NAN = float("nan")

VALUES = st.sampled_from([0.0, -0.0]) | st.sampled_from([0.0, -0.0, NAN, 1.0, -1.0, 2.0, -3.0, np.inf, -np.inf])


def bits(s):
    """Each value of a table as the bits of a float64 (NaN payload and the
    sign of zero included)."""
    return np.array([float(v) for v in s.to_numpy()], dtype=np.float64).view(np.uint64)


ROUTES = {
    "float64 matrix": lambda X: X,
    "object matrix": lambda X: X.astype(object),  # Python floats, object by object
}


def recorded(fn):
    """The result of fn() and the warnings it gave."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        result = fn()
    return result, [(w.category, str(w.message)) for w in caught]


def assert_bitwise_library_table(ffm, cls, X):
    got, got_warnings = recorded(lambda: getattr(ffm, cls)().fit(X).aggs)
    expected, expected_warnings = recorded(lambda: pandas_aggs(X, STAT_OF[cls]))
    assert got_warnings == expected_warnings
    pd.testing.assert_series_equal(got, expected, check_exact=True)
    np.testing.assert_array_equal(bits(got), bits(expected))


@st.composite
def columns(draw):
    n = draw(st.integers(1, 40))
    keys = draw(st.lists(st.integers(0, 3), min_size=n, max_size=n))
    values = draw(st.lists(VALUES, min_size=n, max_size=n))
    return np.column_stack([np.array(keys, dtype=np.float64), np.array(values, dtype=np.float64)])


@settings(max_examples=1000, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@example(np.array([[1.0, -0.0], [1.0, 0.0]]), "GroupByMedian", "float64 matrix")
@example(np.array([[1.0, 0.0], [1.0, -0.0], [1.0, -0.0], [1.0, 0.0]]), "GroupByMedian", "float64 matrix")
@given(columns(), st.sampled_from(GROUP_CLASSES), st.sampled_from(sorted(ROUTES)))
def test_generated_signed_zeros_against_the_library(ffm, X, cls, route):
    assert_bitwise_library_table(ffm, cls, ROUTES[route](X))


# Odd and even counts whose middle values are zeros of both signs, in orders
# where the library's selection keeps one or the other.
@pytest.mark.parametrize("values", [
    [-0.0, 0.0],
    [0.0, -0.0],
    [0.0, -0.0, 0.0],
    [-0.0, 0.0, -0.0, 0.0],
    [1.0, -0.0, NAN, 0.0, -1.0],
    [0.0, -0.0, -0.0, 0.0, 0.0, -0.0, 2.0],
])
@pytest.mark.parametrize("route", sorted(ROUTES))
def test_median_of_signed_zeros(ffm, values, route):
    X = np.column_stack([np.ones(len(values)), values])
    assert_bitwise_library_table(ffm, "GroupByMedian", ROUTES[route](X))


# Orders on which the library's selection sets aside one value per partition,
# holding zeros of both signs: every middle value is a zero, one of the two
# is, or none is.
@pytest.mark.parametrize("n, negatives", [
    (41, 20), (41, 21), (40, 19), (40, 20), (40, 21), (1001, 500), (1001, 501), (1000, 499), (1000, 500),
])
@pytest.mark.parametrize("zeros", [(-0.0, 0.0), (0.0, -0.0)])
@pytest.mark.parametrize("route", sorted(ROUTES))
def test_median_of_slow_orders(ffm, n, negatives, zeros, route):
    X = np.column_stack([np.ones(n), slow_median_order(n, negatives, zeros)])
    assert_bitwise_library_table(ffm, "GroupByMedian", ROUTES[route](X))
