"""The steps on read-only and byte-swapped arrays, and an encoder left
unfitted by a switched-off fit."""
import tracemalloc
import warnings

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

import quarn_libs.transformers.exportable as ex
from hostile_inputs import byte_swapped, outcome, read_only
from nat_columns import LAYOUTS

OBJ = np.array([["a b", "1.5"], ["?", "2"], ["b", "?"]], dtype=object)
TEXT_STEPS = ("NumpyReplaceMissingValues", "NumpyReplaceUnknownValues", "FloatStr2Float", "CompressStrings",
              "CompressStrings_hash")
NUM = np.array([[1.0, 2.5], [np.nan, 2.0], [3.0, 1.0]])

STEPS = {
    "NumpyReplaceMissingValues": lambda: ex.NumpyReplaceMissingValues(["?"]),
    "NumpyReplaceUnknownValues": lambda: ex.NumpyReplaceUnknownValues(),
    "FloatStr2Float": lambda: ex.FloatStr2Float(["float_str", "float_str"], ["?"]),
    "CompressStrings": lambda: ex.CompressStrings("string", ["char_str", "char_str"], [["?"], ["?"]]),
    "CompressStrings_hash": lambda: ex.CompressStrings("hash", ["char_str", "char_str"], [["?"], ["?"]]),
    "boolean2float": lambda: ex.boolean2float(),
    "float32_transform": lambda: ex.float32_transform(),
    "NumpyPermuteArray": lambda: ex.NumpyPermuteArray([1, 0], axis=1),
    "ColumnSelector": lambda: ex.ColumnSelector([1]),
    "NumImputer": lambda: ex.NumImputer("mean", np.nan),
    "OptStandardScaler": lambda: ex.OptStandardScaler(),
}


def fit_transform(make, X):
    return make().fit(X).transform(X)


@pytest.mark.parametrize("name", sorted(STEPS))
def test_step_reads_read_only_input(name):
    X = OBJ if name in TEXT_STEPS else NUM
    got = outcome(fit_transform, STEPS[name], read_only(X))
    assert got[0] == "ok"
    assert got == outcome(fit_transform, STEPS[name], X.copy())


# The scaler's figures are scikit-learn's own, which computes a byte-swapped
# float32 input at another precision.
@pytest.mark.parametrize("name", sorted(set(STEPS) - {"OptStandardScaler"}))
def test_step_answers_byte_swapped_input_as_native(name):
    if name in TEXT_STEPS:
        X = np.array([["a b", "1.5"], ["?", "2"]], dtype="U3")
    else:
        X = NUM.astype("f4")
    assert outcome(fit_transform, STEPS[name], byte_swapped(X)) == outcome(fit_transform, STEPS[name], X)


def test_float32_transform_converts_byte_swapped_float64():
    assert ex.float32_transform().fit(NUM).transform(byte_swapped(NUM)).dtype == np.float32


def test_is_all_missing_reads_read_only_and_byte_swapped():
    x = np.array([np.nan, np.nan, 1.0])
    assert ex.is_all_missing(read_only(x), [np.nan]) == ex.is_all_missing(x, [np.nan])
    assert ex.is_all_missing(byte_swapped(x[:2]), [np.nan]) == ex.is_all_missing(x[:2], [np.nan])


# The dtypes is_all_missing scans itself that have a byte order to swap.
SWAPPABLE = ["float64", "int64", "int32", "int16", "uint32", "uint16"]


def spelling_one(dtype):
    """The entry whose bytes, read in the other byte order, are 1's."""
    return np.array([1], dtype).byteswap()[0]


# case -> (bad values, the column's entries for a dtype, the answer). A
# reader that ignores a swapped column's byte order finds no 1 where 1 is,
# no NaN where NaN is, and 1 where `spelling_one` is.
SWAPPED_CASES = {
    "all bad": ([1], lambda dtype: [1] * 5, True),
    "spelling one": ([1], lambda dtype: [spelling_one(dtype)] * 5, False),
    "NaN and bad": ([np.nan, 1], lambda dtype: [np.nan, 1, np.nan] if dtype == "float64" else [1] * 3, True),
    "last differs": ([1], lambda dtype: [1] * 4 + [2], False),
}


@pytest.mark.parametrize("layout", ["byte-swapped", "byte-swapped strided", "byte-swapped unaligned"])
@pytest.mark.parametrize("case", SWAPPED_CASES)
@pytest.mark.parametrize("dtype", SWAPPABLE)
def test_is_all_missing_answers_a_byte_swapped_column_as_its_twin(dtype, case, layout):
    bad, entries, expected = SWAPPED_CASES[case]
    native = np.array(entries(dtype), dtype)
    swapped = LAYOUTS[layout](native)
    assert swapped.dtype == native.dtype.newbyteorder() and not swapped.dtype.isnative
    assert outcome(ex.is_all_missing, native, bad) == ("ok", expected)
    assert outcome(ex.is_all_missing, swapped, bad) == ("ok", expected)


@pytest.mark.parametrize("read", ["first entry", "every entry"])
@pytest.mark.parametrize("dtype", SWAPPABLE)
def test_is_all_missing_copies_no_byte_swapped_column(dtype, read):
    """A byte-swapped column is read where it lies, as its twin is: NumPy's
    allocations, as tracemalloc sees them, stay far below the column's size,
    whether the answer is known at the first entry or only at the last."""
    native = np.ones(100_000, dtype)
    if read == "first entry":
        native[0] = 2
    swapped = byte_swapped(native)
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        answer = ex.is_all_missing(swapped, [np.nan, 1])
        peak = tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()
    assert answer == (read == "every entry")
    assert peak < swapped.nbytes // 10, peak


@pytest.mark.parametrize("encoding", ["ordinal", "onehot", "onehot-dense"])
def test_encoder_switched_on_after_a_switched_off_fit_is_not_fitted(encoding):
    step = ex.CatEncoder(encoding, "auto", np.float64, "ignore", activate_flag=False)
    X = np.array([["a"], ["b"]], dtype=object)
    step.fit(X)
    step.activate_flag = True
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(NotFittedError, match="is not fitted yet"):
            step.transform(X)


def test_fitted_encoder_still_transforms():
    step = ex.CatEncoder("ordinal", "auto", np.float64, "ignore")
    X = np.array([["a"], ["b"]], dtype=object)
    assert step.fit(X).transform(X).tolist() == [[0.0], [1.0]]
