"""is_all_missing on its NaN path asks NumPy only what it cannot decide
itself, and only until the answer is known; results and errors stay those of
the value-by-value definition."""
import decimal
import random
import warnings

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex


def defined(x, bad_vals):
    """The test as defined: float(v) of every value in order, NaN passes,
    NumPy's membership test for the others."""
    try:
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    except TypeError:
        bad_vals = [bad_vals]
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    assert len(bad_vals) <= len(std_bad) + 1
    if len(std_bad) == len(bad_vals):
        return np.all(np.isin(x, std_bad))
    return np.all(np.fromiter((np.isnan(float(v)) or np.isin(v, std_bad) for v in x), float))


def outcome(call, *args):
    try:
        return ("ok", bool(call(*args)))
    except Exception as e:  # noqa: BLE001
        return ("raised", type(e))


class CountingNumpy:
    """The module's `np` with its membership test counted."""

    def __init__(self):
        self.isin_calls = 0

    def __getattr__(self, name):
        return getattr(np, name)

    def isin(self, *args, **kwargs):
        self.isin_calls += 1
        return np.isin(*args, **kwargs)


@pytest.fixture
def counting(monkeypatch):
    counter = CountingNumpy()
    monkeypatch.setattr(ex, "np", counter)
    return counter


def column(values):
    X = np.empty(len(values), dtype=object)
    X[:] = values
    return X


def test_number_texts_against_numbers_are_decided_without_numpy(counting):
    X = column([" %d " % i for i in range(1000)] + [np.nan])
    assert not ex.is_all_missing(X, [np.nan, -1])
    assert counting.isin_calls == 0


def test_numpy_is_asked_only_until_the_answer_is_known(counting):
    X = column([decimal.Decimal(i) for i in range(1, 100)])
    assert not ex.is_all_missing(X, [np.nan])
    assert counting.isin_calls == 1


def test_every_value_is_still_converted_after_the_answer_is_known():
    with pytest.raises(ValueError, match="could not convert string to float: 'x'"):
        ex.is_all_missing(column(["1", np.nan, "x"]), [np.nan])
    with pytest.raises(TypeError):
        ex.is_all_missing(column([2.0, None]), [np.nan])


def test_same_answers_and_errors_as_the_definition():
    values = [np.nan, "nan", " 1.5 ", "2", "-1", -1, -1.0, 2.0, True, 0, "x", None, decimal.Decimal("2"),
              np.float32(2), np.int64(-1), 10 ** 30, "1e400", "inf"]
    bads = [[np.nan], [np.nan, -1], [np.nan, 2.0], np.nan, [np.nan, True], [-1, 2]]
    rng = random.Random(7)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(120):
            items = [rng.choice(values) for _ in range(rng.randint(0, 5))]
            for bad in bads:
                for x in (column(items), items):
                    assert outcome(ex.is_all_missing, x, bad) == outcome(defined, x, bad), (items, bad)
