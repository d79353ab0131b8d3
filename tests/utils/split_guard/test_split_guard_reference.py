"""split_guard against a plain Python rendering of each function, on many
generated inputs: same results, same exception types and messages."""
import inspect
import sys
import types
from typing import List, Optional, Union

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from sklearn.model_selection import train_test_split

import quarn_libs.utils.split_guard as sg
from quarn_libs.utils.prep_kernels import global_missing_values_reference_list, numpy_compute_missing_indicator

CLASSES_MESSAGE = (
    "The number of classes is greater than the number of rows reserved as holdout data. To resolve this, either "
    "increase the proportion of the holdout data, or increase the size of the data set."
)


def ref_make_holdout_split(*, x, y, learning_type, test_size, random_state=33, fairness_info=None,
                           return_only_holdout=True):
    if not (learning_type is None or type(learning_type) is str):
        raise TypeError("learning_type")
    t = float(test_size)
    if not t > 0 or t >= len(x):
        raise ValueError("test_size")
    if learning_type in ("classification", "binary", "multiclass"):
        while True:
            try:
                if fairness_info is not None:
                    from zeph.lib.trunix.util import fair_stratified_train_test_split
                    parts = fair_stratified_train_test_split(
                        x, y, range(len(x)), favorable_labels=fairness_info["favorable_labels"],
                        protected_attributes=fairness_info["protected_attributes"], test_size=t,
                        random_state=random_state)
                else:
                    parts = train_test_split(x, y, range(len(x)), test_size=t, random_state=random_state,
                                             stratify=y, shuffle=True)
                x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices = parts
            except ValueError as e:
                if "test_size" in str(e) and "should be greater or equal to the number of classes" in str(e):
                    raise ValueError(CLASSES_MESSAGE) from e
                elif "The least populated class in y has only" in str(e):
                    parts = train_test_split(x, y, range(len(x)), test_size=t, random_state=random_state,
                                             stratify=None, shuffle=True)
                    x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices = parts
                else:
                    raise
            if len(np.unique(y_train)) > 1 and len(np.unique(y_holdout)) > 1:
                break
            if t >= 0.5:
                raise ValueError("Label distribution is too imbalanced to generate a holdout set")
            t = 2 * t
    else:
        parts = train_test_split(x, y, range(len(x)), test_size=t, random_state=random_state, shuffle=True)
        x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices = parts
    if return_only_holdout:
        return x_holdout, y_holdout, holdout_indices
    return x_train, x_holdout, y_train, y_holdout, train_indices, holdout_indices


def ref_missing_values_indicator(y, missing_values_reference_list=None, output_non_missing_indicator_flag=False,
                                 output_type="list"):
    if missing_values_reference_list is None:
        missing_values_reference_list = global_missing_values_reference_list
    if isinstance(y, pd.DataFrame):
        y = y.values
    elif isinstance(y, pd.Series):
        y = y.to_numpy()  # read by position
    mask, _, _ = numpy_compute_missing_indicator(y, missing_values_reference_list,
                                                 stop_at_one_missing_value_flag=False)
    indicator = np.invert(mask) if output_non_missing_indicator_flag else mask
    if output_type == "bool":
        return indicator
    if output_type == "int":
        return indicator.astype(np.int64)
    return np.where(indicator)[0].tolist()


def ref_ref_values_indicator(y, ref_values=None, output_non_reference_indicator_flag=False, output_type="list"):
    if not (output_type is None or type(output_type) is str):
        raise TypeError("output_type")
    if not (isinstance(y, pd.DataFrame) or isinstance(y, np.ndarray) or isinstance(y, pd.Series)):
        raise ValueError("y is not of type: pd.DataFrame or np.array. y type: " + str(type(y)))
    if ref_values is None or len(list(ref_values)) == 0:
        return []
    mask = np.isin(y, list(ref_values), invert=output_non_reference_indicator_flag)
    if output_type == "int":
        out = np.zeros(y.shape[0], dtype=int)
        out[mask] = 1
    elif output_type == "bool":
        out = mask
    else:
        out = np.where(mask)[0]
    return out.tolist()


def ref_filter_list(full_list, exclude_list):
    for value, name in ((full_list, "full_list"), (exclude_list, "exclude_list")):
        if not (value is None or type(value) is list):
            raise TypeError(name)
    excluded = set(exclude_list)
    return [item for item in full_list if item not in excluded]


def ref_rows(y, positions):
    return y.iloc[positions] if isinstance(y, pd.Series) else y[positions]


def ref_remove_missing(y, X=None, missing_values_reference_list=None):
    missing = ref_missing_values_indicator(y, missing_values_reference_list)
    if missing:
        kept = ref_filter_list(list(range(y.shape[0])), missing)
        y_kept, y_missing = ref_rows(y, kept), ref_rows(y, missing)
        if X is not None:
            X_kept, X_missing = X[kept, :], X[missing, :]
    else:
        kept, y_kept, y_missing = list(range(y.shape[0])), y, None
        X_kept, X_missing = X, None
    if X is not None:
        return X_kept, y_kept, kept, X_missing, y_missing, missing
    return y_kept, kept, y_missing, missing


def ref_split_on_target_values(y, X=None, ref_values=None, return_indices=False):
    if ref_values is None or not ref_values:
        return X if X is not None else y
    ref = ref_ref_values_indicator(y, ref_values)
    X_ref = X_other = None
    if ref:
        other = ref_filter_list(list(range(y.shape[0])), ref)
        y_other, y_ref = ref_rows(y, other), ref_rows(y, ref)
        if X is not None:
            if isinstance(X, pd.DataFrame):
                X_other, X_ref = X.iloc[other].values, X.iloc[ref].values
            else:
                X_other, X_ref = X[other, :], X[ref, :]
    else:
        other, y_other, y_ref, X_other = list(range(y.shape[0])), y, None, X
    if X is None:
        return (y_ref, y_other, ref, other) if return_indices else (y_ref, y_other)
    if return_indices:
        return X_ref, y_ref, X_other, y_other, ref, other
    return X_ref, y_ref, X_other, y_other


def outcome(fn, *args, **kwargs):
    try:
        return "ok", fn(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the outcome is compared
        return "error", error


def same_item(a, b):
    return a is b or type(a) is type(b) and (a == b or (a != a and b != b))


def assert_same(got, expected):
    """Equal results, element by element, with the same container types."""
    assert type(got) is type(expected), (got, expected)
    if isinstance(expected, tuple):
        assert len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_same(g, e)
    elif isinstance(expected, np.ndarray):
        assert got.dtype == expected.dtype and got.shape == expected.shape
        assert all(same_item(g, e) for g, e in zip(got.ravel().tolist(), expected.ravel().tolist()))
    elif isinstance(expected, (pd.Series, pd.DataFrame)):
        assert got.equals(expected) and list(got.index) == list(expected.index)
        assert_same(got.to_numpy(), expected.to_numpy())
    elif isinstance(expected, list):
        assert got == expected and [type(v) for v in got] == [type(v) for v in expected]
    else:
        assert got is expected or got == expected


def assert_same_outcome(native, reference, exact_messages=True):
    assert native[0] == reference[0], (native, reference)
    if native[0] == "ok":
        assert_same(native[1], reference[1])
    else:
        assert type(native[1]) is type(reference[1])
        if exact_messages:
            assert str(native[1]) == str(reference[1])


LABELS = st.lists(st.sampled_from(["a", "b", "c", 1, 2]), min_size=0, max_size=30)
FAST = settings(max_examples=150, deadline=None,
                suppress_health_check=[HealthCheck.too_slow, HealthCheck.function_scoped_fixture])


@FAST
@given(counts=st.lists(st.integers(1, 9), min_size=1, max_size=4), learning_type=st.sampled_from(
    ["classification", "binary", "multiclass", "regression", None, "Binary"]),
    test_size=st.floats(0.01, 0.95), seed=st.integers(0, 50), only=st.booleans())
def test_holdout_matches_the_rendering(counts, learning_type, test_size, seed, only):
    y = np.repeat(np.array(["l%d" % i for i in range(len(counts))]), counts)
    x = np.arange(2 * len(y)).reshape(len(y), 2)
    kwargs = dict(x=x, y=y, learning_type=learning_type, test_size=test_size, random_state=seed,
                  return_only_holdout=only)
    native, reference = outcome(sg.make_holdout_split, **kwargs), outcome(ref_make_holdout_split, **kwargs)
    assert_same_outcome(native, reference, exact_messages=native[0] == "error" and str(reference[1]) != "test_size")
    if native[0] == "error" and str(native[1]) == CLASSES_MESSAGE:
        assert type(native[1].__cause__) is type(reference[1].__cause__)
        assert str(native[1].__cause__) == str(reference[1].__cause__)


def test_holdout_cause_is_also_the_context():
    # `raise ... from e` inside the handler: e is both the cause and the context.
    y = np.array([0, 0, 0, 1, 1, 1, 2, 2, 2, 2])
    for fn in (sg.make_holdout_split, ref_make_holdout_split):
        try:
            raise KeyError("the caller's own handled error")
        except KeyError:
            with pytest.raises(ValueError) as info:
                fn(x=np.zeros((10, 1)), y=y, learning_type="classification", test_size=0.1)
        assert info.value.__cause__ is info.value.__context__
        assert info.value.__suppress_context__ is True
        assert "sklearn" in info.value.__cause__.__traceback__.tb_next.tb_frame.f_code.co_filename


@pytest.mark.parametrize("learning_type", ["classification\ud800", "re\x00gression", "\udcff"])
def test_holdout_texts_that_are_not_utf8_pick_the_random_split(learning_type):
    y = np.zeros(10)
    x_ho, y_ho, ho = sg.make_holdout_split(x=np.zeros((10, 1)), y=y, learning_type=learning_type, test_size=0.3)
    assert len(ho) == 3


@pytest.fixture
def fair_stand_in(monkeypatch):
    def fair_stratified_train_test_split(x, y, rows, **kwargs):
        return train_test_split(x, y, rows, test_size=kwargs["test_size"], random_state=kwargs["random_state"],
                                stratify=y)

    for name in ["zeph", "zeph.lib", "zeph.lib.trunix", "zeph.lib.trunix.util"]:
        monkeypatch.setitem(sys.modules, name, types.ModuleType(name))
    sys.modules["zeph.lib.trunix.util"].fair_stratified_train_test_split = fair_stratified_train_test_split


@FAST
@given(counts=st.lists(st.integers(1, 9), min_size=1, max_size=4), test_size=st.floats(0.01, 0.95),
       seed=st.integers(0, 50))
def test_fair_holdout_matches_the_rendering(fair_stand_in, counts, test_size, seed):
    y = np.repeat(np.arange(len(counts)), counts)
    kwargs = dict(x=np.zeros((len(y), 1)), y=y, learning_type="binary", test_size=test_size, random_state=seed,
                  fairness_info={"favorable_labels": [0], "protected_attributes": []})
    native, reference = outcome(sg.make_holdout_split, **kwargs), outcome(ref_make_holdout_split, **kwargs)
    assert_same_outcome(native, reference, exact_messages=native[0] == "error" and str(reference[1]) != "test_size")


# Targets with missing markers, reference values, odd elements.
TARGET_VALUES = st.sampled_from(["a", "?", "", "-", "b", np.nan, None, 1, 2.5, 0, float("inf")])


def target(values, kind):
    arr = np.array(values, dtype=object)
    if kind == "object":
        return arr
    if kind == "series":
        return pd.Series(arr, index=np.arange(len(values))[::-1] + 7)
    if kind == "strings":
        return np.array([str(v) for v in values])
    if kind == "floats":
        return np.array([float(v) if isinstance(v, (int, float)) else np.nan for v in values])
    if kind == "bigendian":
        return np.array([float(v) if isinstance(v, (int, float)) else np.nan for v in values], dtype=">f8")
    if kind == "strided":
        doubled = np.array([v for v in values for _ in (0, 1)], dtype=object)
        return doubled[::2]
    raise AssertionError(kind)


KINDS = st.sampled_from(["object", "series", "strings", "floats", "bigendian", "strided"])
OUTPUT_TYPES = st.sampled_from(["list", "int", "bool", None, "other", "\ud800"])


@FAST
@given(values=st.lists(TARGET_VALUES, max_size=12), kind=KINDS, flag=st.sampled_from([False, True, 0, 1, None]),
       output_type=OUTPUT_TYPES, markers=st.sampled_from([None, ["b"], ("?", np.nan), [], ["a", 2.5]]))
def test_missing_indicator_matches_the_rendering(values, kind, flag, output_type, markers):
    y = target(values, kind)
    args = (y, markers, flag, output_type)
    assert_same_outcome(outcome(sg.missing_values_indicator, *args), outcome(ref_missing_values_indicator, *args))


@FAST
@given(values=st.lists(TARGET_VALUES, max_size=12), kind=KINDS, flag=st.sampled_from([False, True, 0, 1]),
       output_type=OUTPUT_TYPES, ref_values=st.sampled_from(
           [None, [], ["a"], {"a", "b"}, ("?", 1), [2.5, "b", np.nan], frozenset({0}), "ab", 5]))
def test_ref_values_indicator_matches_the_rendering(values, kind, flag, output_type, ref_values):
    y = target(values, kind)
    args = (y, ref_values, flag, output_type)
    assert_same_outcome(outcome(sg.ref_values_indicator, *args), outcome(ref_ref_values_indicator, *args),
                        exact_messages=False)


HASHABLE = st.one_of(st.integers(-3, 3), st.sampled_from(["a", "b", None, 1.0, True, (1, 2), frozenset({1})]))


@FAST
@given(full=st.lists(st.one_of(HASHABLE, st.just({1}), st.just([1]))), exclude=st.lists(HASHABLE))
def test_filter_list_matches_the_rendering(full, exclude):
    assert_same_outcome(outcome(sg.filter_list, full, exclude), outcome(ref_filter_list, full, exclude),
                        exact_messages=False)


def test_filter_list_tests_sets_as_the_in_operator_does():
    # `{1} in {frozenset({1})}` holds: the operator retries an unhashable set as a frozenset.
    assert sg.filter_list([{1}, 2, {3}], [frozenset({1})]) == [2, {3}]


@FAST
@given(values=st.lists(TARGET_VALUES, min_size=1, max_size=12), kind=KINDS, with_X=st.booleans(),
       markers=st.sampled_from([None, ["b"], [], ["a", 2.5]]))
def test_remove_missing_rows_matches_the_rendering(values, kind, with_X, markers):
    y = target(values, kind)
    X = np.arange(3 * len(values)).reshape(len(values), 3) if with_X else None
    native = outcome(sg.numpy_remove_missing_target_rows, y, X, markers)
    reference = outcome(ref_remove_missing, y, X, markers)
    assert_same_outcome(native, reference)
    if native[0] == "ok" and native[1][-1] == []:
        assert native[1][0] is (X if with_X else y)


@FAST
@given(values=st.lists(TARGET_VALUES, min_size=1, max_size=12), kind=KINDS,
       X_kind=st.sampled_from([None, "array", "frame"]), return_indices=st.sampled_from([False, True, 0, None]),
       ref_values=st.sampled_from([None, [], ["a"], {"a", "b"}, ("?", 1), [2.5, "b"], set()]))
def test_split_on_target_values_matches_the_rendering(values, kind, X_kind, return_indices, ref_values):
    y = target(values, kind)
    X = None if X_kind is None else np.arange(2 * len(values)).reshape(len(values), 2)
    if X_kind == "frame":
        X = pd.DataFrame(X, index=np.arange(len(values)) + 100)
    native = outcome(sg.numpy_split_on_target_values, y, X, ref_values, return_indices)
    reference = outcome(ref_split_on_target_values, y, X, ref_values, return_indices)
    assert_same_outcome(native, reference)


def test_ref_values_indicator_output_type_not_utf8():
    assert sg.ref_values_indicator(np.array([1, 2]), [2], output_type="\ud800") == [1]


def test_ref_values_indicator_type_names_are_read_as_python_writes_them():
    odd = type("odd", (), {"__module__": "place\udcff"})
    with pytest.raises(ValueError) as info:
        sg.ref_values_indicator(odd(), [1])
    assert str(info.value) == "y is not of type: pd.DataFrame or np.array. y type: " + str(odd)


def test_target_row_functions_declare_their_types():
    frame_or_array = Union[pd.DataFrame, np.array]
    expected = {
        "missing_values_indicator": {"y": frame_or_array, "missing_values_reference_list": Optional[List[str]],
                                     "output_non_missing_indicator_flag": Optional[bool],
                                     "output_type": Optional[str], "return": np.array},
        "ref_values_indicator": {"y": frame_or_array, "ref_values": Union[list, set],
                                 "output_non_reference_indicator_flag": bool, "output_type": str,
                                 "return": np.array},
        "filter_list": {"full_list": list, "exclude_list": list, "return": list},
        "numpy_remove_missing_target_rows": {"y": frame_or_array, "X": frame_or_array,
                                             "missing_values_reference_list": Optional[List[str]]},
        "numpy_split_on_target_values": {"y": frame_or_array, "X": frame_or_array, "ref_values": Union[list, set],
                                         "return_indices": bool},
    }
    for name, annotations in expected.items():
        fn = getattr(sg, name)
        assert fn.__annotations__ == annotations
        signature = inspect.signature(fn)
        assert {p.name: p.annotation for p in signature.parameters.values()} == {
            k: v for k, v in annotations.items() if k != "return"}
