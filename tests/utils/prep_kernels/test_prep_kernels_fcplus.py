import datetime
import inspect
import types

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st
from hypothesis.extra import numpy as hnp

from quarn_libs.utils import prep_kernels as pk
from quarn_libs.utils.prep_kernels import FCplus

MEMBERS = [
    "is_column_datetime", "is_num_column_categorical", "is_column_categorical", "find_categorical_columns",
    "is_numerical", "find_numerical_columns", "is_dataset_for_classification", "is_dataset_preprocessed",
    "is_dataset_missing", "get_dataset_missing_columns", "is_dataset_numeric", "get_dataset_non_numeric_columns",
    "check_statistics", "is_column_missing", "is_column_sex", "is_column_height", "is_column_weight",
    "is_column_age", "is_column_timestamp", "is_column_positive", "is_column_non_negative",
    "is_column_not_all_non_negative", "is_column_lt80pc_unique_int", "is_column_constant",
    "is_column_categorical_mult_cats", "is_column_not_categorical", "is_column_string",
    "is_column_string_in_datetime_format", "is_column_epoch", "is_column_longitude", "is_column_latitude",
    "is_column_distance", "getClasses",
]


def frame(values):
    return pd.DataFrame({"c": values})


# --- the class ---------------------------------------------------------------

def test_class_holds_33_static_methods_in_order():
    assert FCplus.__bases__ == (object,)
    assert FCplus.__doc__ is None
    members = [name for name, value in vars(FCplus).items() if isinstance(value, staticmethod)]
    assert members == MEMBERS
    assert FCplus.__module__ == "quarn_libs.utils.prep_kernels"


@pytest.mark.parametrize("name, params", [
    ("is_num_column_categorical", [("dfc", None), ("uni_max", 100), ("uni_ratio", 0.1)]),
    ("is_dataset_for_classification", [("y", None), ("X", None), ("missing_values_reference_list", None)]),
    ("check_statistics", [(p, None) for p in ("dfc", "mean_value", "std_value", "min_value", "max_value",
                                               "num_stds", "unit_factors_list")]),
    ("is_column_latitude", [("column", None), ("name", None)]),
    ("getClasses", [("y", None), ("exclude_missing_class_flag", True), ("missing_values_reference_list", None)]),
])
def test_signatures(name, params):
    sig = inspect.signature(getattr(FCplus, name))
    got = [(p.name, None if p.default is inspect.Parameter.empty else p.default) for p in sig.parameters.values()]
    assert got == params


def test_declared_annotations():
    assert FCplus.is_column_categorical.__annotations__ == {"y": np.ndarray, "return": bool}
    assert inspect.signature(FCplus.is_dataset_for_classification).return_annotation is bool
    assert inspect.signature(FCplus.find_categorical_columns).parameters["X"].annotation is np.ndarray
    assert FCplus.is_column_positive.__annotations__ == {"return": bool}


def test_wrong_arguments_raise_type_error():
    with pytest.raises(TypeError):
        FCplus.check_statistics(pd.Series([1]), 1, 1, 0, 2, 1)
    with pytest.raises(TypeError):
        FCplus.is_column_missing(np.array([1]), None, None)
    with pytest.raises(TypeError):
        FCplus.is_column_string(np.array([1]), markers=None)


# --- first-value guard and delegations --------------------------------------

GUARDED = ["is_column_positive", "is_column_non_negative", "is_column_not_all_non_negative",
           "is_column_lt80pc_unique_int", "is_column_timestamp"]


@pytest.fixture
def silent_fc(monkeypatch):
    """Replaces the predicate module seen by prep_kernels with one that records calls."""
    calls = []

    def recorder(name):
        def predicate(*args):
            calls.append((name, args))
            return True
        return predicate

    stub = types.SimpleNamespace(**{n: recorder(n) for n in (
        "is_positive", "is_non_negative", "is_not_all_non_negative", "is_lt80pc_unique_int", "is_constant",
        "is_string_in_datetime_format", "is_epoch", "is_longitude", "is_latitude", "is_distance",
        "is_not_categorical")})
    monkeypatch.setattr(pk, "FC", stub)
    return calls


@pytest.mark.parametrize("check", GUARDED)
def test_guard_answers_false_for_text_first_value(check, silent_fc):
    dfc = pd.DataFrame({"c": np.array(["12", 5, 7], dtype=object)})
    assert getattr(FCplus, check)(dfc) is False
    assert silent_fc == []


@pytest.mark.parametrize("check", GUARDED[:4])
def test_guard_needs_two_dimensional_values(check):
    with pytest.raises(IndexError):
        getattr(FCplus, check)(pd.Series([1, 2]))
    with pytest.raises(IndexError):
        getattr(FCplus, check)(pd.DataFrame({"c": []}))
    with pytest.raises(AttributeError):
        getattr(FCplus, check)(np.array([[1]]))


def test_sign_checks_on_minimum_zero():
    dfc = frame([0, 3, 5])
    assert FCplus.is_column_positive(dfc) is False
    assert FCplus.is_column_non_negative(dfc) is True
    assert FCplus.is_column_not_all_non_negative(dfc) is False
    assert FCplus.is_column_not_all_non_negative(frame([-1, 3])) is True
    assert FCplus.is_column_positive(frame([1.5, 2.0])) is True


def test_sign_check_of_several_columns_refuses_bool():
    with pytest.raises(ValueError):
        FCplus.is_column_positive(pd.DataFrame({"a": [1, 2], "b": [3, 4]}))


def test_lt80pc_unique_int_after_guard():
    assert FCplus.is_column_lt80pc_unique_int(frame([1, 1, 2, 3])) is True
    assert FCplus.is_column_lt80pc_unique_int(frame([1, 2, 3, 4])) is False


def test_timestamp_reaches_the_dtype_tests(monkeypatch):
    seen = []
    common = pd.core.dtypes.common
    monkeypatch.setattr(common, "is_datetime64_ns_dtype", lambda s: seen.append("dt") or False)
    monkeypatch.setattr(common, "is_timedelta64_ns_dtype", lambda s: seen.append("td") or True)
    assert FCplus.is_column_timestamp(frame([1, 2])) is True
    assert seen == ["dt", "td"]


def test_plain_delegations_pass_arguments_through(silent_fc):
    col = pd.Series([1.0, 2.0], name="x")
    assert FCplus.is_column_latitude(col) is True
    assert FCplus.is_column_latitude(col, "lat") is True
    assert FCplus.is_column_longitude(col, name="long") is True
    assert FCplus.is_column_constant(col) is True
    assert [c[0] for c in silent_fc] == ["is_latitude", "is_latitude", "is_longitude", "is_constant"]
    assert silent_fc[0][1][1] is None and silent_fc[1][1][1] == "lat" and silent_fc[2][1][1] == "long"
    assert silent_fc[3][1][0] is col


def test_constant_has_no_guard():
    assert FCplus.is_column_constant(frame(["a", "a", "a"])) is True
    assert FCplus.is_column_constant(frame(["a", "b"])) is False


def test_datetime_checks_can_disagree():
    col = pd.Series(np.array([20200101, 20200102], dtype=np.int64))
    assert FCplus.is_column_string_in_datetime_format(col) is False
    texts = pd.Series(["2020-01-01", "2021-02-03"], dtype=object)
    assert FCplus.is_column_string_in_datetime_format(texts) is True
    assert FCplus.is_column_datetime(texts) is True


def test_name_predicates():
    assert FCplus.is_column_epoch(pd.Series([1, 2], name="created__dt")) is True
    assert FCplus.is_column_distance(pd.Series([1.0, 2.0], name="distance_km")) is True
    assert FCplus.is_column_distance(pd.Series([1.0, 2.0], name="Distance")) is False


# --- value-kind checks ------------------------------------------------------

def test_is_column_missing():
    assert FCplus.is_column_missing(np.array(["a", "?", "b", "a"], dtype=object)) is True
    assert FCplus.is_column_missing(np.array([1.0, 2.0, 3.0])) is False
    assert FCplus.is_column_missing(np.array([1.0, np.nan, 3.0])) is True
    # An explicit empty list is no markers, not the default ones.
    assert FCplus.is_column_missing(np.array(["a", "?", "b"], dtype=object), []) is False


def test_is_column_string():
    assert FCplus.is_column_string(np.array(["1", "2", "3"], dtype=object)) is False
    assert FCplus.is_column_string(np.array(["ab", "cd"], dtype=object)) is True
    assert FCplus.is_column_string(np.array([1.5, 2.5])) is False


@pytest.mark.parametrize("column", [
    np.array(["1", "2", "*", "3", "2"], dtype=object),
    np.array([1, 2, "*", 3, 2], dtype=object),
    np.array(["1", "2", "_", "3", "2"], dtype=object),
    np.array(["10", "20", "|", "30"], dtype=object),
])
def test_default_markers_with_a_marker_the_column_betrays(column):
    """The shared tuple goes to numpy_whatis as it is, and stays as it is."""
    shared = pk.global_missing_values_reference_list
    assert FCplus.is_column_missing(column) is True
    assert FCplus.is_column_string(column) is False
    assert FCplus.is_column_categorical(column) is True
    assert FCplus.is_dataset_missing(column.reshape(-1, 1)) is False
    assert FCplus.get_dataset_non_numeric_columns(np.stack([column, column], axis=1)) == [0, 1]
    assert FCplus.is_dataset_preprocessed(column) is False
    labels = dict(FCplus.getClasses(column))
    assert not set(labels) & {"*", "_", "|"}
    assert pk.global_missing_values_reference_list is shared
    assert len(shared) == 4 and shared[:3] == ("?", "", "-") and shared[3] is np.nan


def test_caller_list_grows_with_a_betrayed_marker():
    markers = ["?"]
    assert FCplus.is_column_missing(np.array(["1", "2", "_"], dtype=object), markers) is True
    assert markers == ["?", "_"]


# --- categorical --------------------------------------------------------------

def cycle(distinct, rows, dtype=np.int64):
    return (np.arange(rows) % distinct).astype(dtype)


@pytest.mark.parametrize("column, expected", [
    (np.array(["a", "b", "c", "d"], dtype=object), True),        # char_str, every value distinct
    (np.array(["1", "2", "3", "4"], dtype=object), True),        # int_str
    (np.array([1.5, 2.5] * 10), False),                          # float_num
    (np.array(["1.5", "2.5"] * 10, dtype=object), False),        # float_str
    (np.array([True, False] * 10), False),                       # boolean
    (np.array([datetime.date(2020, 1, d) for d in (1, 2)] * 5, dtype=object), False),
    (cycle(99, 1000), True), (cycle(100, 1000), False), (cycle(2, 1000), True),
    (cycle(3, 29), True), (cycle(3, 30), False), (cycle(5, 10), False),
    (cycle(3, 29, np.float64), True), (cycle(5, 10, np.float64), False),
])
def test_is_column_categorical(column, expected):
    assert FCplus.is_column_categorical(column) is expected
    assert FCplus.is_column_not_categorical(column) is (not expected)


def test_categorical_leaves_missing_markers_out():
    column = np.array([1, 2, 3] * 6 + [1, 2] + ["?"] * 20, dtype=object)
    assert len(column) == 40
    # 20 values with three distinct ones: rule 3 (n <= 29).
    assert FCplus.is_column_categorical(column) is True


def test_categorical_drops_nulls_when_a_null_marker_is_in_force():
    column = np.array([0.0, 1.0, 2.0, 3.0, np.nan] * 6)    # 30 rows, 24 values, 4 distinct
    assert FCplus.is_column_categorical(column) is True
    assert FCplus.is_column_categorical(column, [np.nan]) is True
    assert FCplus.is_column_categorical(column.reshape(-1, 1)) is True
    objects = np.array([0, 1, 2, 3, None, float("nan")] * 5, dtype=object)
    assert FCplus.is_column_categorical(objects) is True


@pytest.mark.filterwarnings("ignore:elementwise comparison failed")
@pytest.mark.parametrize("markers", [None, [np.nan], [None], [pd.NaT], [np.datetime64("NaT")],
                                     ["?", np.float32("nan")]])
def test_categorical_drops_nulls_alike_in_one_and_two_dimensions(markers):
    """Ten rows, four distinct numbers and two NaN: without the NaN rows rule 3 holds."""
    column = np.array([0.0, 1.0, 2.0, 3.0, np.nan] * 2)
    given = (lambda: None) if markers is None else (lambda: list(markers))
    assert FCplus.is_column_categorical(column, given()) is True
    assert FCplus.is_column_categorical(column.reshape(-1, 1), given()) is True
    assert FCplus.find_categorical_columns(column, given()) == [0]
    assert FCplus.find_numerical_columns(column, given()) == []


def test_categorical_hands_the_numeric_rule_the_kept_values(monkeypatch):
    seen = []
    original = FCplus.is_num_column_categorical

    def spy(dfc, uni_max=100, uni_ratio=0.1):
        seen.append((np.asarray(dfc).copy(), uni_max, uni_ratio))
        return original(dfc, uni_max, uni_ratio)

    monkeypatch.setattr(FCplus, "is_num_column_categorical", staticmethod(spy))
    FCplus.is_column_categorical(np.array([5, 6, -1, 5], dtype=np.int64), [-1])
    FCplus.is_column_categorical(np.array([5.0, np.nan, 6.0]))
    FCplus.is_column_categorical(np.array([7, 8, 7]))
    assert seen[0][0].tolist() == [5, 6, 5] and seen[0][1:] == (100, 0.1)
    assert seen[1][0].tolist() == [5.0, 6.0]
    assert seen[2][0].tolist() == [7, 8, 7]


def _is_null(value):
    return np.ndim(value) == 0 and bool(pd.isna(value))


def reference_categorical(y, markers):
    found, kind = pk.numpy_whatis(y, markers)
    if kind in ("int_str", "char_str"):
        return True
    if kind not in ("int_num", "float_int_num"):
        return False
    if not found:
        return reference_num_categorical(y)
    nulls_out = any(_is_null(m) for m in list(found) + list(markers))
    kept = [y[i] for i in range(y.shape[0]) if not (y[i] in found or (nulls_out and _is_null(y[i])))]
    return reference_num_categorical(np.asarray(kept))


@settings(max_examples=200, deadline=None)
@given(values=st.lists(st.sampled_from([0, 1, 2, 3, 4, 5, 6, 2 ** 40, 1.0, 2.0, 7.0, None, float("nan"), "?", "-", ""]),
                       min_size=1, max_size=45),
       markers=st.sampled_from([None, ["?"], ["?", np.nan], [None, "-"], [2]]))
def test_categorical_matches_the_written_rule(values, markers):
    y = np.array(values, dtype=object)
    reference_markers = pk.global_missing_values_reference_list if markers is None else list(markers)
    try:
        expected = reference_categorical(y, reference_markers)
    except Exception as e:            # the inference or the numeric rule refuses the column
        with pytest.raises(type(e)):
            FCplus.is_column_categorical(y, None if markers is None else list(markers))
        return
    assert FCplus.is_column_categorical(y, None if markers is None else list(markers)) is expected


@pytest.mark.parametrize("distinct, rows, expected", [(2, 40, False), (3, 40, True)])
def test_mult_cats(distinct, rows, expected):
    assert FCplus.is_column_categorical_mult_cats(cycle(distinct, rows)) is expected


def test_mult_cats_returns_the_false_answer_itself(monkeypatch):
    answer = np.bool_(False)
    monkeypatch.setattr(FCplus, "is_column_categorical",
                        staticmethod(lambda y, missing_values_reference_list=None: answer))
    assert FCplus.is_column_categorical_mult_cats(cycle(3, 40)) is answer


def test_mult_cats_counts_markers_but_not_nulls():
    texts = np.array(["a", "b", "?"] * 10, dtype=object)
    assert FCplus.is_column_categorical_mult_cats(texts) is True      # "?" counts among the values
    two_and_nan = np.array([0.0, 1.0, np.nan] * 10)
    assert FCplus.is_column_categorical(two_and_nan) is True
    assert FCplus.is_column_categorical_mult_cats(two_and_nan) is False


def test_not_categorical_passes_none_on(monkeypatch):
    seen = []
    monkeypatch.setattr(FCplus, "is_column_categorical",
                        staticmethod(lambda y, missing_values_reference_list=None:
                                     seen.append(missing_values_reference_list) or 0))
    assert FCplus.is_column_not_categorical(np.array([1])) is True
    assert seen == [None]


# --- is_num_column_categorical -----------------------------------------------

@pytest.mark.parametrize("distinct, rows, expected", [
    (99, 1000, True), (100, 1000, False), (99, 10000, True), (100, 10000, False),
    (10, 100, False), (10, 101, True), (2, 3, True), (4, 29, True), (4, 30, False),
    (5, 20, False), (1, 5, True), (1, 30, True),
])
def test_num_column_categorical_rules(distinct, rows, expected):
    assert FCplus.is_num_column_categorical(cycle(distinct, rows)) is expected
    assert FCplus.is_num_column_categorical(pd.Series(cycle(distinct, rows))) is expected


def test_num_column_categorical_keeps_the_ratio_comparison():
    res = FCplus.is_num_column_categorical(cycle(10, 1000), uni_ratio=np.float64(0.1))
    assert isinstance(res, np.bool_) and res


def test_num_column_categorical_empty(capsys):
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        FCplus.is_num_column_categorical(np.array([]))
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("dfc", [pd.Series(["a", None, 1], dtype=object), np.array(["a", None, 1], dtype=object)])
def test_num_column_categorical_prints_and_reraises(dfc, capsys):
    with pytest.raises(TypeError, match="not supported between"):
        FCplus.is_num_column_categorical(dfc)
    out = capsys.readouterr().out.splitlines()
    assert out[0].startswith("exception ") and "not supported between" in out[0]
    assert "True" in out[-1]


def reference_num_categorical(dfc, uni_max=100, uni_ratio=0.1):
    u = np.unique(dfc)
    r = len(u) / len(dfc)
    if len(u) < uni_max and r < uni_ratio:
        return True
    if len(u) == 2:
        return True
    return len(u) <= 4 and len(dfc) <= 29


def assert_same_distinct_count(arr):
    # uni_ratio above 1 makes rule 1 turn on len(unique) < uni_max alone.
    count = len(np.unique(arr))
    for uni_max in (count - 1, count, count + 1):
        assert FCplus.is_num_column_categorical(arr, uni_max, 1.5) == reference_num_categorical(arr, uni_max, 1.5)


numeric_dtypes = st.sampled_from([np.int8, np.int16, np.int32, np.int64, np.uint8, np.uint16, np.uint32,
                                  np.uint64, np.float16, np.float32, np.float64, np.bool_])


@settings(max_examples=200, deadline=None)
@given(hnp.arrays(numeric_dtypes, st.integers(1, 60), elements=None))
def test_distinct_count_matches_numpy_on_typed_columns(arr):
    assert_same_distinct_count(arr)


@settings(max_examples=100, deadline=None)
@given(st.lists(st.one_of(st.integers(-5, 5), st.floats(-3, 3, allow_nan=False).map(lambda x: round(x, 1)),
                          st.booleans(), st.sampled_from([2 ** 60, -(2 ** 70), 0.0, -0.0])), min_size=1, max_size=40))
def test_distinct_count_matches_numpy_on_object_numbers(values):
    assert_same_distinct_count(np.array(values, dtype=object))


@settings(max_examples=60, deadline=None)
@given(st.lists(st.text(max_size=3), min_size=1, max_size=40))
def test_distinct_count_matches_numpy_on_texts(values):
    assert_same_distinct_count(np.array(values, dtype=object))


def test_distinct_count_of_dates_and_frames():
    dates = np.array(["2020-01-01", "NaT", "2020-01-02", "NaT", "2020-01-01"], dtype="datetime64[ns]")
    assert_same_distinct_count(dates)
    assert_same_distinct_count(pd.DataFrame({"a": [1, 2, 2], "b": [2, 3, np.nan]}))
    assert_same_distinct_count(np.array([np.nan, -0.0, 0.0, np.nan, 1.0]))
    assert_same_distinct_count(np.arange(24).reshape(2, 3, 4) % 5)


# --- check_statistics --------------------------------------------------------

def reference_check_statistics(dfc, mean_value, std_value, min_value, max_value, num_stds, unit_factors_list):
    X = dfc.values
    for f in unit_factors_list:
        ok = True
        cells = ([(i,) for i in range(X.shape[0])] if X.ndim == 1 else
                 [(i, j) for i in range(X.shape[0]) for j in range(X.shape[1])])
        for cell in cells:
            v = f * X[cell]
            if abs(v - mean_value) > num_stds * std_value or v > max_value or v < min_value:
                ok = False
                break
        if ok:
            return True
    return False


@pytest.mark.parametrize("values, factors, expected", [
    ([1, 2], [], False),
    ([], [1], True),
    ([10, 0, 20], [1], True),                  # ends included
    ([10, 21], [1], False),
    ([10, np.nan, 5], [1], True),              # NaN fails no comparison
    ([4, 6], [1, 2.54], True),
    ([8], [1, 2.54], True),
])
def test_check_statistics_cases(values, factors, expected):
    # mean 10, band 2 * 5 = 10, range [0, 20]
    dfc = pd.Series(values, dtype=float)
    assert FCplus.check_statistics(dfc, 10, 5, 0, 20, 2, factors) is expected


def test_check_statistics_tries_factors_in_order():
    seen = []

    class Factor(float):
        def __rmul__(self, other):
            seen.append(float(self))
            return float(self) * other

        __mul__ = __rmul__

    dfc = pd.Series([8.0])
    assert FCplus.check_statistics(dfc, 10, 5, 0, 20, 2, [Factor(1.0), Factor(2.54)]) is True
    assert seen == [1.0]


def test_check_statistics_errors():
    with pytest.raises(TypeError):
        FCplus.check_statistics(pd.Series([1, "a"], dtype=object), 10, 5, 0, 20, 2, [1])
    with pytest.raises(AttributeError):
        FCplus.check_statistics(np.array([1.0]), 10, 5, 0, 20, 2, [1])


def test_check_statistics_walks_frames_row_by_row():
    seen = []

    class Cell:
        def __init__(self, tag, value):
            self.tag, self.value = tag, value

        def __rmul__(self, f):
            seen.append(self.tag)
            return f * self.value

    dfc = pd.DataFrame({"a": [Cell("a0", 1), Cell("a1", 1)], "b": [Cell("b0", 1), Cell("b1", 99)]})
    assert FCplus.check_statistics(dfc, 1, 1, 0, 5, 1, [1]) is False
    assert seen == ["a0", "b0", "a1", "b1"]


stat_numbers = st.one_of(st.integers(-300, 300), st.floats(-300, 300, allow_nan=False, allow_infinity=False))


@settings(max_examples=300, deadline=None)
@given(
    arr=st.one_of(
        hnp.arrays(st.sampled_from([np.int8, np.int32, np.int64, np.uint8, np.uint64, np.float16, np.float32,
                                    np.float64]),
                   hnp.array_shapes(min_dims=1, max_dims=2, max_side=6), elements=st.integers(0, 120)),
        hnp.arrays(st.sampled_from([np.int64, np.uint64, np.float32, np.float64, np.bool_]),
                   hnp.array_shapes(min_dims=1, max_dims=2, max_side=6))),
    mean=stat_numbers, std=st.integers(0, 100) | st.floats(0, 100), lo=stat_numbers, hi=stat_numbers,
    k=st.integers(0, 4) | st.floats(0, 4),
    factors=st.lists(st.integers(-3, 3) | st.floats(-3, 3, allow_nan=False) | st.sampled_from([1 / 2.54, 0.453592]),
                     max_size=3),
)
# Scaling extreme values overflows or meets 0 times infinity, and centring them overflows, with NumPy's warning,
# in the check as in its reference.
@pytest.mark.filterwarnings("ignore:(overflow|invalid value) encountered in (scalar )?(multiply|subtract):RuntimeWarning")
def test_check_statistics_matches_the_interpreter(arr, mean, std, lo, hi, k, factors):
    dfc = pd.Series(arr) if arr.ndim == 1 else pd.DataFrame(arr)
    expected = reference_check_statistics(dfc, mean, std, lo, hi, k, factors)
    assert FCplus.check_statistics(dfc, mean, std, lo, hi, k, factors) is expected


@settings(max_examples=150, deadline=None)
@given(values=st.lists(st.integers(-200, 200) | st.floats(-200, 200) | st.just(float("nan")) | st.booleans()
                       | st.sampled_from([2 ** 53 + 1, -(2 ** 62), 2 ** 80]), min_size=1, max_size=8),
       mean=stat_numbers, lo=stat_numbers, hi=stat_numbers,
       factors=st.lists(st.integers(-3, 3) | st.floats(-3, 3, allow_nan=False), min_size=1, max_size=3))
def test_check_statistics_on_python_numbers_matches_the_interpreter(values, mean, lo, hi, factors):
    dfc = pd.Series(np.array(values, dtype=object))
    expected = reference_check_statistics(dfc, mean, 7.5, lo, hi, 3, factors)
    assert FCplus.check_statistics(dfc, mean, 7.5, lo, hi, 3, factors) is expected


@pytest.mark.parametrize("values, dtype, expected", [
    ([1, 1], np.bool_, TypeError),      # NumPy refuses a bool minus a bool
    ([0, 5], np.uint8, False),          # 0 - True stays uint8 and wraps to 255
    ([0, 5], np.uint64, False),
    ([0, 5], np.int64, True),
    ([0.0, 5.0], object, True),         # Python numbers: 0.0 - True is -1.0
])
def test_check_statistics_bool_factor_and_bool_mean(values, dtype, expected):
    # mean True, band 3 * 5 = 15, range [-10, 20], the factor True keeps each value's own type
    dfc = pd.Series(np.array(values, dtype=dtype))
    args = (True, 5, -10, 20, 3, [True])
    with np.errstate(over="ignore"):
        if expected is TypeError:
            with pytest.raises(TypeError, match="boolean subtract"):
                reference_check_statistics(dfc, *args)
            with pytest.raises(TypeError, match="boolean subtract"):
                FCplus.check_statistics(dfc, *args)
        else:
            assert reference_check_statistics(dfc, *args) is expected
            assert FCplus.check_statistics(dfc, *args) is expected


def test_check_statistics_large_integers_follow_numpy():
    big = np.array([2 ** 62, 2 ** 62 + 1], dtype=np.int64)
    for factors in ([3], [1], [0.5]):
        dfc = pd.Series(big)
        args = (2 ** 62, 1, -(2 ** 63), 2 ** 63 - 1, 1, factors)
        with np.errstate(over="ignore"):
            assert FCplus.check_statistics(dfc, *args) is reference_check_statistics(dfc, *args)


# --- weight, height, age, sex ---------------------------------------------

@pytest.mark.parametrize("values, expected", [
    ([102, 300], True), ([150, 661], False),
    ([60, 80], True), ([55.5, 120.0], True), ([101], True),     # kilograms
    ([301], False), ([40], False), ([45, 200], False),
])
def test_is_column_weight(values, expected):
    assert FCplus.is_column_weight(frame(values)) is expected


@pytest.mark.parametrize("values, expected", [
    ([60, 70], True), ([170], True), ([155.0, 190.5], True),    # inches, then centimetres
    ([25], False), ([300], False), ([60, 170], False),
])
def test_is_column_height(values, expected):
    assert FCplus.is_column_height(frame(values)) is expected


@pytest.mark.parametrize("check", ["is_column_weight", "is_column_height", "is_column_age"])
def test_measurement_checks_refuse_text_first(check, monkeypatch):
    monkeypatch.setattr(FCplus, "check_statistics", staticmethod(lambda *a: pytest.fail("statistics computed")))
    assert getattr(FCplus, check)(frame(np.array(["70", 70], dtype=object))) is False


def test_measurement_checks_fail_on_text_further_down():
    with pytest.raises(TypeError):
        FCplus.is_column_weight(frame(np.array([150, "x"], dtype=object)))


@pytest.mark.parametrize("values, expected", [
    ([0, 80], True), ([81], False), ([-1], False), ([30, 45, 60], True),
    ([30.0, 40.0], False),                          # first row is not "int_num"
])
def test_is_column_age(values, expected):
    assert FCplus.is_column_age(frame(values)) is expected


def test_age_kind_comes_from_the_first_row_only():
    assert FCplus.is_column_age(frame(np.array([30, 40.5, 50], dtype=object))) is True
    assert FCplus.is_column_age(frame(np.array([30.0, 40, 50], dtype=object))) is False


def test_age_of_empty_frame():
    with pytest.raises(IndexError):
        FCplus.is_column_age(frame([]))


@pytest.mark.parametrize("values, expected", [
    (["M", "F", "M"], True), (["f", "m"], True), (["Male", "FEMALE"], True),
    (["male", "f"], False), (["Male", "male", "Female"], False), (["M"], False),
    ([1, 0], False), (["man", "woman"], False),
])
def test_is_column_sex(values, expected):
    assert FCplus.is_column_sex(pd.DataFrame({0: values})) is expected


def test_is_column_sex_reads_the_first_column_whatever_its_label():
    assert FCplus.is_column_sex(pd.DataFrame({"sex": ["M", "F"], "age": [3, 4]})) is True
    assert FCplus.is_column_sex(pd.DataFrame({"sex": ["M", "F", "X"]})) is False


def test_is_column_sex_second_label_not_text():
    with pytest.raises(AttributeError):
        FCplus.is_column_sex(pd.DataFrame({"s": np.array(["m", 1], dtype=object)}))


# --- wide tables ---------------------------------------------------------------

def test_wide_table_column_checks(seeded):
    rows, cols = 200, 300
    X = np.empty((rows, cols), dtype=object)
    kinds = []
    for j in range(cols):
        if j % 3 == 0:
            X[:, j] = np.random.choice(["a", "b", "c"], rows)
            kinds.append("cat")
        elif j % 3 == 1:
            X[:, j] = np.random.rand(rows)
            kinds.append("num")
        else:
            X[:, j] = np.random.randint(0, 5, rows)
            kinds.append("cat")
    X[7, 1] = "?"
    categorical = FCplus.find_categorical_columns(X)
    assert categorical == [j for j, k in enumerate(kinds) if k == "cat"]
    assert FCplus.find_numerical_columns(X) == [j for j, k in enumerate(kinds) if k == "num"]
    assert FCplus.get_dataset_missing_columns(X) == [1]
    assert FCplus.get_dataset_non_numeric_columns(X) == list(range(0, cols, 3))
    assert FCplus.is_dataset_numeric(X[:, 1::3]) is True
