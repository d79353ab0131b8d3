"""row_pick against a plain Python rendering of its two functions, on many
generated inputs: same samples, same exception types and messages."""
import fractions
import inspect
import numbers

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st
from sklearn.model_selection import train_test_split

import quarn_libs.utils.row_pick as rp


def ref_sample(X, y=None, test_size=None, random_state=33, shuffle=True, stratify_flag=True):
    num_rows = X.shape[0]
    indices = np.arange(num_rows)
    if test_size is not None:
        if isinstance(test_size, float):
            if not 0 < test_size < 1:
                raise ValueError("Parameter 'test_size' is of type: " + str(type(test_size))
                                 + ".It should be between 0 and 1. Its current value is: " + str(test_size))
        if isinstance(test_size, int) or isinstance(test_size, np.integer) or isinstance(test_size, numbers.Integral):
            if not 0 < test_size < num_rows:
                raise ValueError("Parameter 'test_size' is of type: " + str(type(test_size))
                                 + ".It should be between 0 and maximum number of 'X' rows. Its current value is: "
                                 + str(test_size) + ". Maximum number of rows is: " + str(num_rows))
        if y is None:
            _, X, _, indices = train_test_split(X, indices, test_size=test_size, random_state=random_state,
                                                shuffle=shuffle)
        else:
            try:
                _, X, _, y, _, indices = train_test_split(X, y, indices, test_size=test_size,
                                                          random_state=random_state, shuffle=True,
                                                          stratify=y if stratify_flag else None)
            except Exception:
                if not stratify_flag:
                    raise
                _, X, _, y, _, indices = train_test_split(X, y, indices, test_size=test_size,
                                                          random_state=random_state, shuffle=True, stratify=None)
    if y is not None:
        return X, y, indices
    return X, indices


def ref_numpy_sample_rows(X, y, train_sample_rows_test_size, learning_type, random_state=33,
                          return_sampled_indices=True):
    if not (learning_type is None or type(learning_type) is str):
        raise TypeError("learning_type")
    size = train_sample_rows_test_size
    if size is not None and size > 0:
        got = ref_sample(X=X, y=y, test_size=size, random_state=random_state,
                         stratify_flag=learning_type == "classification")
        X, y, sampled_indices = (got[0], None, got[1]) if y is None else got
    else:
        sampled_indices = list(range(X.shape[0]))
    if return_sampled_indices:
        return X, y, sampled_indices
    return X, y


def outcome(fn, *args, **kwargs):
    try:
        return "ok", fn(*args, **kwargs)
    except Exception as error:  # noqa: BLE001 - the outcome is compared
        return "error", error


def assert_same(got, expected):
    assert type(got) is type(expected), (got, expected)
    if isinstance(expected, tuple):
        assert len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_same(g, e)
    elif isinstance(expected, np.ndarray):
        assert got.dtype == expected.dtype
        np.testing.assert_array_equal(got, expected)
    elif isinstance(expected, (pd.Series, pd.DataFrame)):
        assert got.equals(expected) and list(got.index) == list(expected.index)
    else:
        assert got == expected


def assert_same_outcome(native, reference, messages=True):
    assert native[0] == reference[0], (native, reference)
    if native[0] == "ok":
        assert_same(native[1], reference[1])
    else:
        assert type(native[1]) is type(reference[1])
        if messages:
            assert str(native[1]) == str(reference[1])


SIZES = st.one_of(
    st.none(), st.floats(-0.5, 1.5), st.integers(-3, 40), st.booleans(),
    st.sampled_from([np.float64(0.5), np.float64(1.0), np.float32(0.3), np.float32(1.5), np.int64(3), np.int8(0),
                     np.uint8(4), fractions.Fraction(1, 3), float("nan"), float("inf"), "0.5"]))
FAST = settings(max_examples=200, deadline=None, suppress_health_check=[HealthCheck.too_slow])


def data(counts, x_kind, y_kind):
    y = np.repeat(np.arange(len(counts)), counts)
    X = np.arange(2 * len(y)).reshape(len(y), 2)
    if x_kind == "frame":
        X = pd.DataFrame(X, index=np.arange(len(y)) * 3 + 5)
    elif x_kind == "readonly":
        X.setflags(write=False)
    if y_kind == "none":
        y = None
    elif y_kind == "series":
        y = pd.Series(y, index=np.arange(len(y))[::-1])
    elif y_kind == "nan":
        y = np.where(y == 0, np.nan, y.astype(float))
    elif y_kind == "text":
        y = np.array(["c%d" % v for v in y], dtype=">U3")
    return X, y


@FAST
@given(counts=st.lists(st.integers(1, 7), min_size=1, max_size=4), size=SIZES, seed=st.integers(0, 20),
       shuffle=st.sampled_from([True, False, None, 0]), flag=st.sampled_from([True, False, 1, None]),
       x_kind=st.sampled_from(["array", "frame", "readonly"]),
       y_kind=st.sampled_from(["array", "none", "series", "nan", "text"]))
def test_sample_matches_the_rendering(counts, size, seed, shuffle, flag, x_kind, y_kind):
    X, y = data(counts, x_kind, y_kind)
    args = (X, y, size, seed, shuffle, flag)
    native, reference = outcome(rp.sample, *args), outcome(ref_sample, *args)
    assert_same_outcome(native, reference)
    if native[0] == "ok" and size is None:
        assert native[1][0] is X and (y is None or native[1][1] is y)


@FAST
@given(counts=st.lists(st.integers(1, 7), min_size=1, max_size=4), size=SIZES, seed=st.integers(0, 20),
       learning_type=st.sampled_from(["classification", "regression", None, "Classification", "\ud800"]),
       indices=st.sampled_from([True, False, None, 1]), y_kind=st.sampled_from(["array", "none", "series"]))
def test_numpy_sample_rows_matches_the_rendering(counts, size, seed, learning_type, indices, y_kind):
    X, y = data(counts, "array", y_kind)
    args = (X, y, size, learning_type, seed, indices)
    native, reference = outcome(rp.numpy_sample_rows, *args), outcome(ref_numpy_sample_rows, *args)
    assert_same_outcome(native, reference)


def test_declared_types():
    data_type = rp.Union[pd.DataFrame, np.array]
    params = inspect.signature(rp.numpy_sample_rows).parameters
    assert params["y"].annotation == rp.Optional[data_type]
    assert params["X"].annotation == data_type
    assert inspect.signature(rp.sample).return_annotation is inspect.Signature.empty


@pytest.mark.parametrize("size", [7, 12])
def test_size_messages_with_texts_python_can_write(size):
    class Odd(int):
        def __str__(self):
            return "odd\udcff"

    with pytest.raises(ValueError) as info:
        rp.sample(np.zeros((5, 1)), test_size=Odd(size))
    assert str(info.value).endswith("odd\udcff. Maximum number of rows is: 5")
