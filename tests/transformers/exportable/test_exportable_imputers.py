"""is_all_missing, NumImputer and CatImputer."""
import subprocess
import sys
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import quarn_libs.transformers.exportable as ex

NAN = np.nan


def reference_is_all_missing(x, bad_vals):
    """The all-missing test written out in Python, NumPy doing the work."""
    try:
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    except Exception:
        bad_vals = [bad_vals]
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    assert len(bad_vals) <= len(std_bad) + 1
    if len(std_bad) == len(bad_vals):
        return np.all(np.isin(x, std_bad))
    it = (np.isnan(float(v)) or np.isin(v, std_bad) for v in x)
    return np.all(np.fromiter(it, float))


def outcome(fn, *args):
    try:
        return ("ok", bool(fn(*args)))
    except Exception as e:  # the kind of failure is part of the contract
        return ("error", type(e))


# is_all_missing ------------------------------------------------------------

@pytest.mark.parametrize("x,bad,expected", [
    ([NAN, NAN], NAN, True),
    ([NAN, 1.0], NAN, False),
    ([-1, -1], -1, True),
    ([-1, NAN], -1, False),
    ([NAN, -1.0, NAN], [NAN, -1], True),
    ([], NAN, True),
    ([], [], True),
    ([1.0], [], False),
    (np.array(["nan", NAN], dtype=object), NAN, True),
    (np.array([1, 2, 1]), [1, 2], True),
    (np.array([True, True]), 1, True),
    (np.array([2.0, 3.0]), [2, 3], True),
    (np.array([2, 3], dtype=np.int8), [2.0, 3.0], True),
    (np.array([0.5, NAN]), [NAN, 0.5], True),
    (np.array(["a", None], dtype=object), [-1], False),
    (np.array([-1, -1.0, True], dtype=object), [-1, 1], True),
    (np.arange(10.0)[::2], [0, 2, 4, 6, 8], True),
])
def test_is_all_missing_cases(x, bad, expected):
    result = ex.is_all_missing(np.asarray(x) if isinstance(x, list) else x, bad)
    assert isinstance(result, np.bool_) and bool(result) is expected
    assert bool(reference_is_all_missing(np.asarray(x) if isinstance(x, list) else x, bad)) is expected


@pytest.mark.parametrize("x,bad,error", [
    ([NAN, -1.0], [NAN, NAN], AssertionError),
    (np.array(["abc"], dtype=object), NAN, ValueError),
    (np.array([None], dtype=object), NAN, TypeError),
    ([1.0], "a", TypeError),
    ([1.0], None, TypeError),
    ([1.0], [1, "a"], TypeError),
    ([1.0], (v for v in [1.0]), TypeError),
])
def test_is_all_missing_failures(x, bad, error):
    with pytest.raises(error):
        ex.is_all_missing(np.asarray(x) if isinstance(x, list) else x, bad)


def test_is_all_missing_keyword_call_and_arity():
    assert ex.is_all_missing(x=np.array([NAN]), bad_vals=NAN)
    with pytest.raises(TypeError):
        ex.is_all_missing(np.array([NAN]))


def test_is_all_missing_odd_columns_follow_numpy():
    cases = [
        (np.array([1.5, NAN], dtype=np.float32), [NAN, 1.5]),
        (np.array([0.1], dtype=np.float32), [0.1]),
        (np.array([3], dtype=np.uint64), [3]),
        (np.array([[NAN, 1.0]]), [1.0]),
        (np.array(["a", "b"]), ["a"]),
        ([NAN, 2.0], [2, NAN]),
        (np.array([np.float64(2.0), np.int32(3)], dtype=object), [2, 3]),
        (np.array([2 ** 70], dtype=object), [NAN, 1]),
        (np.array(["1.5", NAN], dtype=object), [NAN, 1.5]),
        # The interpreter compares an int with a float exactly; a double cannot.
        (np.array([2 ** 53 + 1], dtype=object), [float(2 ** 53)]),
        (np.array([float(2 ** 53), -(2 ** 53) - 1], dtype=object), [float(2 ** 53), -float(2 ** 53)]),
    ]
    for x, bad in cases:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            assert outcome(ex.is_all_missing, x, bad) == outcome(reference_is_all_missing, x, bad), (x, bad)


numbers = st.one_of(st.sampled_from([NAN, -1, 0, 1, 1.0, True, False, 2.5, -1.0]),
                    st.integers(-3, 3), st.floats(-3, 3))
bad_values = st.one_of(numbers, st.lists(st.sampled_from([NAN, -1, 0, 1, 2.5, True]), max_size=3))


@settings(max_examples=300, deadline=None)
@given(values=st.lists(numbers, max_size=8), bad=bad_values,
       kind=st.sampled_from(["object", "float64", "int64", "bool", "list"]))
def test_is_all_missing_matches_numpy(values, bad, kind):
    if kind == "list":
        x = values
    elif kind == "object":
        x = np.array(values, dtype=object)
    else:
        try:
            x = np.array(values, dtype=kind)
        except (ValueError, OverflowError):
            return
        if kind != "float64" and any(v != v for v in values):
            return
    assert outcome(ex.is_all_missing, x, bad) == outcome(reference_is_all_missing, x, bad)


# NumImputer ----------------------------------------------------------------

WITH_EMPTY = np.array([[1.0, NAN, NAN, 4.0], [3.0, NAN, NAN, NAN], [5.0, NAN, NAN, 8.0]])


def quiet(fn, *args):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return fn(*args)


def test_num_imputer_puts_empty_columns_back_as_zeros():
    step = ex.NumImputer("mean", NAN)
    quiet(step.fit, WITH_EMPTY)
    assert step.bad_columns == [1, 2] and all(type(c) is int for c in step.bad_columns)
    Y = quiet(step.transform, WITH_EMPTY)
    assert Y.dtype == np.float64 and Y.shape == (3, 4)
    assert Y.tolist() == [[1.0, 0.0, 0.0, 4.0], [3.0, 0.0, 0.0, 6.0], [5.0, 0.0, 0.0, 8.0]]


def test_num_imputer_empty_last_column_and_later_values():
    X = np.array([[1.0, NAN], [2.0, NAN]])
    step = quiet(ex.NumImputer("median", NAN).fit, X)
    assert quiet(step.transform, X).tolist() == [[1.0, 0.0], [2.0, 0.0]]
    assert quiet(step.transform, np.array([[1.0, 5.0]])).tolist() == [[1.0, 0.0]]


def test_num_imputer_integer_input_gives_floats():
    X = np.array([[1, -1], [3, 4]])
    Y = ex.NumImputer("mean", -1).fit(X).transform(X)
    assert Y.dtype == np.float64 and Y.tolist() == [[1.0, 4.0], [3.0, 4.0]]


def test_num_imputer_constant():
    step = ex.NumImputer("constant", NAN).fit(WITH_EMPTY)
    assert not hasattr(step, "bad_columns")
    assert step.transform(WITH_EMPTY)[:, 1].tolist() == [0.0, 0.0, 0.0]


def test_num_imputer_switched_off():
    step = ex.NumImputer("mean", NAN, activate_flag=False).fit(WITH_EMPTY)
    assert not hasattr(step, "bad_columns") and not hasattr(step.imputer, "statistics_")
    assert step.transform(WITH_EMPTY) is WITH_EMPTY


def test_num_imputer_set_params_reaches_the_imputer():
    step = ex.NumImputer("mean", NAN)
    step.set_params(strategy="constant")
    step.fit(WITH_EMPTY)
    assert step.imputer.strategy == "constant"
    assert step.transform(WITH_EMPTY).shape == (3, 4)
    step.set_params(strategy="median", missing_values=-1.0)
    X = np.array([[1.0, -1.0], [3.0, 2.0], [5.0, 4.0]])
    assert step.fit(X).transform(X)[:, 1].tolist() == [3.0, 2.0, 4.0]


def test_num_imputer_text_marker_fails_in_fit():
    with pytest.raises(TypeError):
        ex.NumImputer("mean", "?").fit(WITH_EMPTY)


def test_num_imputer_reinsertion_failure_is_raised():
    step = quiet(ex.NumImputer("mean", NAN).fit, WITH_EMPTY)
    step.bad_columns = [7]
    with pytest.raises(IndexError):
        quiet(step.transform, WITH_EMPTY)
    del step.bad_columns
    with pytest.raises(AttributeError):
        quiet(step.transform, WITH_EMPTY)


def test_num_imputer_shape_check_is_a_value_error(monkeypatch):
    monkeypatch.setattr(ex, "is_all_missing", lambda x, bad_vals: False)
    step = quiet(ex.NumImputer("mean", NAN).fit, WITH_EMPTY)
    assert step.bad_columns == []
    with pytest.raises(ValueError, match="shape"):
        quiet(step.transform, WITH_EMPTY)


def test_num_imputer_shape_check_survives_disabled_assertions():
    code = ("import warnings, numpy as np, quarn_libs.transformers.exportable as ex\n"
            "warnings.simplefilter('ignore')\n"
            "ex.is_all_missing = lambda x, bad_vals: False\n"
            "X = np.array([[1.0, np.nan], [2.0, np.nan]])\n"
            "step = ex.NumImputer('mean', np.nan).fit(X)\n"
            "try:\n    step.transform(X)\nexcept ValueError:\n    print('ValueError')\n")
    out = subprocess.run([sys.executable, "-O", "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "ValueError", out.stderr


def imputer_reference(strategy, X, fitted_on):
    """The step's answer written out with scikit-learn and NumPy: the imputer
    given a float64 copy of X, the wholly missing columns put back as zeros."""
    from sklearn.impute import SimpleImputer
    Y = SimpleImputer(strategy=strategy, missing_values=NAN).fit(fitted_on).transform(X.astype(np.float64))
    if strategy == "constant":
        return Y
    bad = [i for i in range(fitted_on.shape[1]) if np.isnan(fitted_on[:, i].astype(float)).all()]
    return np.insert(Y, [b - k for k, b in enumerate(bad)], 0, axis=1)


def layouts_of(X):
    """X in the layouts a caller may hand over, each with its name."""
    swapped = X.astype(X.dtype.newbyteorder())
    read_only = X.copy()
    read_only.flags.writeable = False
    wide = np.zeros((X.shape[0], 2 * X.shape[1]))
    wide[:, ::2] = X
    return {"plain": X.copy(), "fortran": np.asfortranarray(X), "strided": wide[:, ::2],
            "byte-swapped": swapped, "read-only": read_only, "objects": X.astype(object),
            "int64": np.nan_to_num(X, nan=-1).astype(np.int64)}


FILLED = np.array([[1.0, 2.0, NAN], [NAN, 4.0, 6.5], [3.0, NAN, 7.0], [-0.0, 8.0, 2.0]])


@pytest.mark.parametrize("layout", ["plain", "fortran", "strided", "byte-swapped", "read-only", "objects", "int64"])
@pytest.mark.parametrize("strategy", ["mean", "median", "most_frequent", "constant"])
@pytest.mark.parametrize("fitted_on", ["filled", "with empty"])
def test_num_imputer_answer_and_caller_x_stay_as_they_were(layout, strategy, fitted_on):
    fit_X = FILLED if fitted_on == "filled" else np.array([[1.0, NAN, 5.0], [NAN, NAN, 6.0], [3.0, NAN, NAN],
                                                           [2.0, NAN, 1.0]])
    X = layouts_of(FILLED)[layout]
    before = X.copy()
    step = quiet(ex.NumImputer(strategy, NAN).fit, fit_X)
    Y = quiet(step.transform, X)
    expected = quiet(imputer_reference, strategy, X, fit_X)
    assert type(Y) is np.ndarray and Y.dtype == expected.dtype and Y.shape == expected.shape
    assert Y.tobytes() == expected.tobytes()
    assert Y.flags.c_contiguous == expected.flags.c_contiguous and Y.flags.f_contiguous == expected.flags.f_contiguous
    assert not np.shares_memory(Y, X) and X.dtype == before.dtype
    assert np.array_equal(X, before, equal_nan=True) if layout != "objects" else X.tolist() == before.tolist()


class Counted:
    """NumPy as the step's module sees it, its insert counted."""

    def __init__(self):
        self.inserts = 0

    def __getattr__(self, name):
        return getattr(np, name)

    def insert(self, *args, **kwargs):
        self.inserts += 1
        return np.insert(*args, **kwargs)


def test_num_imputer_hands_a_float64_x_itself_to_an_imputer_that_copies(monkeypatch):
    from sklearn.impute import SimpleImputer
    # Seen where the imputer's own transform validates what it was given.
    given, validate = [], SimpleImputer._validate_data
    monkeypatch.setattr(SimpleImputer, "_validate_data", lambda imp, X, **kw: given.append(X) or validate(imp, X, **kw))
    counted = Counted()
    monkeypatch.setattr(ex, "np", counted)
    X = FILLED.copy()
    step = quiet(ex.NumImputer("mean", NAN).fit, X)
    Y = step.transform(X)
    assert given[-1] is X and counted.inserts == 0 and not np.shares_memory(Y, X)
    # A column to put back is put back by NumPy's insert.
    with_empty = quiet(ex.NumImputer("mean", NAN).fit, np.array([[1.0, NAN, 2.0], [3.0, NAN, 4.0]]))
    assert quiet(with_empty.transform, X)[:, 1].tolist() == [0.0] * 4 and counted.inserts == 1
    # A float64 X of the other byte order, or an imputer that may write into
    # what it is given, gets the float64 copy.
    swapped = X.astype(">f8")
    step.transform(swapped)
    assert given[-1] is not swapped and given[-1].dtype == np.float64
    step.imputer.set_params(copy=False)
    step.transform(X)
    assert given[-1] is not X
    # Its class's transform replaced, then put back.
    step.imputer.set_params(copy=True)
    with monkeypatch.context() as patch:
        transform = SimpleImputer.transform
        patch.setattr(SimpleImputer, "transform", lambda imp, X: transform(imp, X))
        step.transform(X)
        assert given[-1] is not X
    step.transform(X)
    assert given[-1] is X


@pytest.mark.parametrize("change", ["no copy", "no copy as a flag", "pandas output", "subclass"])
def test_num_imputer_leaves_the_caller_x_to_an_imputer_that_may_write(change):
    from sklearn.impute import SimpleImputer

    class Own(SimpleImputer):
        def transform(self, X):
            X[:] = 0.0  # writes into what it is given
            return X

    X = FILLED.copy()
    step = quiet(ex.NumImputer("mean", NAN).fit, X)
    if change == "no copy":
        step.imputer.set_params(copy=False)
    elif change == "no copy as a flag":
        step.imputer.copy = 0
    elif change == "pandas output":
        step.imputer.set_output(transform="pandas")
    else:
        step.imputer = Own(strategy="mean").fit(X)
    Y = quiet(step.transform, X)
    assert np.array_equal(X, FILLED, equal_nan=True)
    if change == "subclass":
        assert Y.tolist() == np.zeros((4, 3)).tolist()
        return
    # NumPy's insert wraps its answer as the imputer's was: a frame stays one.
    assert type(Y) is (pd.DataFrame if change == "pandas output" else np.ndarray)
    assert not np.shares_memory(np.asarray(Y), X)
    assert np.asarray(Y).tobytes() == imputer_reference("mean", FILLED, FILLED).tobytes()


def writing_first(method, bound):
    """`method` (bound, or a class's, taking the instance first) behind a
    wrapper that writes into the X it receives before handing it on."""
    def wrapper(*args, **kwargs):
        args[0 if bound else 1][0, 0] = 99.0
        return method(*args, **kwargs)
    return wrapper


@pytest.mark.parametrize("change", ["instance transform", "instance _validate_input", "class transform",
                                    "class _validate_input", "class __getattribute__", "subclass"])
@pytest.mark.parametrize("fitted_on", ["filled", "with empty"])
def test_num_imputer_never_hands_the_caller_x_to_code_other_than_scikit_learns(monkeypatch, change, fitted_on):
    from sklearn.impute import SimpleImputer

    class Sub(SimpleImputer):
        pass

    fit_X = FILLED if fitted_on == "filled" else np.array([[1.0, NAN, 5.0], [NAN, NAN, 6.0], [3.0, NAN, NAN],
                                                           [2.0, NAN, 1.0]])
    step = quiet(ex.NumImputer("mean", NAN).fit, fit_X)
    where, name = change.split(" ") if change != "subclass" else ("class", "transform")
    if change == "subclass":
        step.imputer = Sub(strategy="mean", missing_values=NAN).fit(fit_X)
        owner = Sub
    else:
        owner = SimpleImputer
    if name == "__getattribute__":
        def lookup(imputer, attribute):
            found = object.__getattribute__(imputer, attribute)
            return writing_first(found, bound=True) if attribute == "transform" else found
        monkeypatch.setattr(owner, name, lookup)
    elif where == "instance":
        setattr(step.imputer, name, writing_first(getattr(step.imputer, name), bound=True))
    else:
        monkeypatch.setattr(owner, name, writing_first(getattr(owner, name), bound=False))
    X = FILLED.copy()
    Y = quiet(step.transform, X)
    assert np.array_equal(X, FILLED, equal_nan=True)
    # The step's answer written out: its imputer given a float64 copy of X,
    # the wholly missing columns put back as zeros.
    expected = quiet(step.imputer.transform, X.astype(np.float64))
    expected = np.insert(expected, [b - k for k, b in enumerate(step.bad_columns)], 0, axis=1)
    assert Y.tobytes() == expected.tobytes() and Y[0, 0] == 99.0


# CatImputer ----------------------------------------------------------------

def test_cat_imputer_most_frequent():
    X = np.array([["a"], ["b"], ["b"], [NAN]], dtype=object)
    step = ex.CatImputer("most_frequent", NAN)
    assert step.sklearn_version_family == ex.global_sklearn_version_family
    assert step.fit(X, y=[0, 1, 0, 1]) is step
    assert step.transform(X)[:, 0].tolist() == ["a", "b", "b", "b"]


def test_cat_imputer_switched_off():
    X = np.array([["a"], [NAN]], dtype=object)
    step = ex.CatImputer("most_frequent", NAN, activate_flag=False).fit(X)
    assert step.n_features_in_ == 1 and not hasattr(step.imputer, "statistics_")
    assert step.transform(X) is X


def test_cat_imputer_set_params_reaches_the_imputer():
    X = np.array([["a"], ["b"], ["b"], [NAN]], dtype=object)
    step = ex.CatImputer("most_frequent", NAN)
    step.set_params(strategy="constant")
    assert step.fit(X).transform(X)[3, 0] == "missing_value"


def test_cat_imputer_drops_empty_columns_and_checks_dimensions():
    X = np.array([["a", NAN], ["b", NAN]], dtype=object)
    assert quiet(lambda: ex.CatImputer("most_frequent", NAN).fit(X).transform(X)).shape == (2, 1)
    with pytest.raises(AssertionError):
        ex.CatImputer("most_frequent", NAN).fit(np.array(["a"], dtype=object))
    with pytest.raises(ValueError):
        ex.CatImputer("most_frequent", NAN).transform(np.array(["a"], dtype=object))
    family = ex.CatImputer("mean", NAN, "020dev")
    assert family.sklearn_version_family == "020dev"


@pytest.mark.parametrize("dtype, missing, first, empty", [
    ("i8", -1, -1, True), ("i8", -2**63, -2**63, True), ("i8", 2**63 - 1, 2**63 - 1, True), ("i8", -1, 5, False),
    ("u8", 2**63, 2**63, True), ("u8", 2**64 - 1, 2**64 - 1, True), ("u8", 2**63, 2**64 - 1, False)])
def test_num_imputer_int_missing_values_at_the_64_bit_edges(dtype, missing, first, empty):
    """A plain int as the missing value, on the edges of int64 and uint64: a
    column is wholly missing where NumPy's membership test finds its every
    value equal to it, and comes back as zeros."""
    from sklearn.impute import SimpleImputer

    X = np.array([[first, 1], [first, 2], [first, 3]], dtype)
    step = quiet(ex.NumImputer("mean", missing).fit, X)
    assert step.bad_columns == ([0] if empty else [])
    assert bool(np.all(np.isin(X[:, 0], [missing]))) == empty
    expected = quiet(SimpleImputer(strategy="mean", missing_values=missing).fit(X).transform, X.astype(np.float64))
    if empty:
        expected = np.insert(expected, [0], 0, axis=1)
    Y = quiet(step.transform, X)
    assert Y.dtype == np.float64 and Y.tolist() == expected.tolist()
