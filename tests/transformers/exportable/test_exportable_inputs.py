"""The steps on read-only and byte-swapped arrays, and an encoder left
unfitted by a switched-off fit."""
import warnings

import numpy as np
import pytest
from sklearn.exceptions import NotFittedError

import quarn_libs.transformers.exportable as ex
from hostile_inputs import big_endian, outcome, read_only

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
    assert outcome(fit_transform, STEPS[name], big_endian(X)) == outcome(fit_transform, STEPS[name], X)


def test_float32_transform_converts_byte_swapped_float64():
    assert ex.float32_transform().fit(NUM).transform(big_endian(NUM)).dtype == np.float32


def test_is_all_missing_reads_read_only_and_byte_swapped():
    x = np.array([np.nan, np.nan, 1.0])
    assert ex.is_all_missing(read_only(x), [np.nan]) == ex.is_all_missing(x, [np.nan])
    assert ex.is_all_missing(big_endian(x[:2]), [np.nan]) == ex.is_all_missing(x[:2], [np.nan])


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
