"""The Gini metrics against their NumPy formulation on many generated inputs:
equal values, and the same warnings and errors NumPy gives."""
import math
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from sklearn.metrics import mean_squared_error, mean_squared_log_error

import quarn_libs.sklearn.extra_metrics as em

EM = em.ExtraMetrics


def ref_gini(actual, pred):
    assert len(actual) == len(pred)
    n = len(actual)
    a_s_p = np.asarray(np.c_[actual, pred, np.arange(n)], dtype=np.float64)
    a_s_p = a_s_p[np.lexsort((a_s_p[:, 2], -1 * a_s_p[:, 1]))]
    total_losses = a_s_p[:, 0].sum()
    gini_sum = a_s_p[:, 0].cumsum().sum() / total_losses
    gini_sum -= (n + 1) / 2.0
    return gini_sum / n


def ref_normalized(a, p):
    return ref_gini(a, p) / ref_gini(a, a)


def outcome(fn, *args):
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            result = ("ok", fn(*args))
        except Exception as error:  # noqa: BLE001 - the outcome is compared
            result = ("error", type(error))
    return result, sorted({(w.category, str(w.message)) for w in caught})


def same_value(a, b):
    return type(a) is type(b) and ((math.isnan(a) and math.isnan(b)) or a == b)


def assert_same_outcome(native, reference):
    (n_result, n_warnings), (r_result, r_warnings) = native, reference
    assert n_result[0] == r_result[0], (native, reference)
    if n_result[0] == "ok":
        assert same_value(n_result[1], r_result[1]), (n_result, r_result)
    else:
        assert n_result[1] is r_result[1]
    assert n_warnings == r_warnings


COLUMN_KINDS = ["<f8", ">f8", "<f4", "<i8", ">i4", "<u8", "?", "<f2", "object"]


def column(rng, n, kind, special):
    values = rng.normal(size=n) * 10 ** rng.integers(0, 12)
    if special == "ties":
        values = np.round(values / values.std() if n > 1 and values.std() else values)
    elif special == "zeros":
        values = np.zeros(n)
    elif special == "signs" and n:
        values = values - values.mean()
    elif special == "nonfinite" and n:
        values[rng.integers(0, n, max(1, n // 7))] = rng.choice([np.nan, np.inf, -np.inf, 1e308])
    elif special == "huge":
        with np.errstate(over="ignore"):  # infinities wanted
            values = values * 1e300
    if kind == "object":
        return values.astype(object)
    with np.errstate(all="ignore"):
        return values.astype(np.dtype(kind))


@settings(max_examples=300, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(seed=st.integers(0, 2**32 - 1), n=st.sampled_from([0, 1, 2, 3, 7, 100, 8191, 8192, 8193, 20000]),
       a_kind=st.sampled_from(COLUMN_KINDS), p_kind=st.sampled_from(COLUMN_KINDS),
       a_special=st.sampled_from(["plain", "ties", "zeros", "signs", "nonfinite", "huge"]),
       p_special=st.sampled_from(["plain", "ties", "zeros", "nonfinite"]),
       layout=st.sampled_from(["contiguous", "strided", "reversed", "list"]))
def test_gini_matches_the_numpy_formulation(seed, n, a_kind, p_kind, a_special, p_special, layout):
    rng = np.random.default_rng(seed)
    actual, pred = column(rng, 2 * n, a_kind, a_special), column(rng, 2 * n, p_kind, p_special)
    if layout == "strided":
        actual, pred = actual[::2], pred[1::2]
    elif layout == "reversed":
        actual, pred = actual[::-2], pred[:n]
    else:
        actual, pred = actual[:n], pred[n:]
    if layout == "list":
        actual, pred = actual.tolist(), pred.tolist()
    assert_same_outcome(outcome(EM.gini, actual, pred), outcome(ref_gini, actual, pred))
    assert_same_outcome(outcome(EM.normalized_gini_coefficient, actual, pred),
                        outcome(ref_normalized, actual, pred))


@pytest.mark.parametrize("actual, pred", [([0, 0, 0], [1, 2, 3]), ([], []), ([1e308, 1e308], [1, 2]),
                                          ([1.0, -1.0], [2, 1]), ([np.inf, 1], [1, 2])])
def test_gini_floating_point_errors_follow_numpy_settings(actual, pred):
    # A caller that asks NumPy to raise on floating-point errors gets the error.
    with np.errstate(all="raise"):
        assert outcome(EM.gini, actual, pred)[0] == outcome(ref_gini, actual, pred)[0]
    assert_same_outcome(outcome(EM.gini, actual, pred), outcome(ref_gini, actual, pred))


@settings(max_examples=100, deadline=None)
@given(values=st.lists(st.tuples(st.floats(0, 1e6), st.floats(0, 1e6)), min_size=1, max_size=20),
       raw=st.booleans())
def test_error_metrics_match_scikit_learn(values, raw):
    y_true = np.array([v[0] for v in values])
    y_pred = np.array([v[1] for v in values])
    multioutput = "raw_values" if raw else "uniform_average"
    for native, library in ((EM.root_mean_squared_error, mean_squared_error),
                            (EM.root_mean_squared_log_error, mean_squared_log_error)):
        got = native(y_true, y_pred, multioutput=multioutput)
        expected = library(y_true, y_pred, sample_weight=None, multioutput=multioutput) ** 0.5
        assert type(got) is type(expected)
        np.testing.assert_array_equal(got, expected)


def test_gini_passes_an_interrupt_on_at_once():
    class Interrupting:
        calls = 0

        def __len__(self):
            return 2

        def __array__(self, dtype=None):
            Interrupting.calls += 1
            raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        EM.gini(Interrupting(), [1.0, 2.0])
    assert Interrupting.calls == 1
