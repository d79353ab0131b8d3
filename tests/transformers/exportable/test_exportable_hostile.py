"""Hostile inputs for every step of exportable and for is_all_missing: odd
elements, odd layouts, byte-swapped columns, elements that empty their
column, wrong argument types. Each call returns or raises a Python exception,
and its answer is the one on a contiguous native copy."""
import numpy as np

import quarn_libs.transformers.exportable as ex
from hostile_inputs import STORM_FILLS, Kernel, make_hostile_tests


def markers():
    # The storm's fills are markers, so that a freed entry read as one is a
    # marker found where there was none.
    return ["?", "", np.nan, *STORM_FILLS]


def text_markers():
    return ["?", *STORM_FILLS]


STEPS = {
    "AllPassPreprocessingTransformer": lambda: ex.AllPassPreprocessingTransformer(),
    "CatEncoder": lambda: ex.CatEncoder("ordinal", "auto", np.float64, "ignore"),
    "CatEncoder_onehot": lambda: ex.CatEncoder("onehot-dense", "auto", np.float64, "ignore"),
    "CatImputer": lambda: ex.CatImputer("most_frequent", np.nan),
    "ColumnSelector": lambda: ex.ColumnSelector([1]),
    "CompressStrings": lambda: ex.CompressStrings("string", ["char_str"] * 2, [text_markers(), text_markers()]),
    "CompressStrings_hash": lambda: ex.CompressStrings("hash", ["char_str"] * 2, [text_markers(), text_markers()]),
    "FloatStr2Float": lambda: ex.FloatStr2Float(["float_str", "int_str"], markers()),
    "NumImputer": lambda: ex.NumImputer("mean", np.nan),
    "NumpyApplyAlongAxis": lambda: ex.NumpyApplyAlongAxis(np.ravel, 0),
    "NumpyColumnSelector": lambda: ex.NumpyColumnSelector([0]),
    "NumpyPermuteArray": lambda: ex.NumpyPermuteArray([1, 0], axis=1),
    "NumpyReplaceMissingValues": lambda: ex.NumpyReplaceMissingValues(markers()),
    "NumpyReplaceUnknownValues": lambda: ex.NumpyReplaceUnknownValues(None, np.nan, markers()),
    "OptStandardScaler": lambda: ex.OptStandardScaler(),
    "boolean2float": lambda: ex.boolean2float(),
    "float32_transform": lambda: ex.float32_transform(),
}


def fit_transform(make):
    return lambda X: make().fit(X).transform(X)


# The scaler's and the imputer's figures are scikit-learn's, computed at the
# input's own precision in native byte order (for half and single floats: the
# imputer's mean of a single-float column that misses a value is a single
# float) and in float64 byte-swapped; the scaler's sums are taken in the
# memory's order, and which bad entry its conversion meets first is the
# memory's order too.
OWN_PRECISION = {"OptStandardScaler": ("f2", "f4"), "NumImputer": ("f2", "f4")}
# Where every read of the matrix's entries is scikit-learn's and its
# conversion to floats fails: NumPy's conversion of an object array touches
# an entry again after the conversion failed (an allocation, so a
# collection), which no hold taken by the step covers once the entry was
# written in after the call began. That is the scaler on a column that holds
# a text; every other step and kind meets the full storm.
LIBRARY_READS = {"OptStandardScaler": ("mixed", "texts")}
TABLE = {name: Kernel(fit_transform(make), matrix=True, library_figures=name == "OptStandardScaler",
                      own_precision=OWN_PRECISION.get(name, ()), library_reads=LIBRARY_READS.get(name, ()))
         for name, make in STEPS.items()}
# The bad values are numbers, as NumImputer hands them on: NaN, and the
# storm's float fill, so that a freed entry read as the fill is one found.
TABLE["is_all_missing"] = Kernel(ex.is_all_missing, arguments=lambda X: (X, [np.nan, 0.0, STORM_FILLS[2]]))
# Without NaN among them, plain numbers are looked up as numbers, and with a
# NumPy scalar beside them the column's entries are looked up by NumPy's isin.
TABLE["is_all_missing_numbers"] = Kernel(ex.is_all_missing, arguments=lambda X: (X, [0.0, 3, STORM_FILLS[2]]))
TABLE["is_all_missing_isin"] = Kernel(ex.is_all_missing,
                                      arguments=lambda X: (X, [np.float32(0.0), 3, STORM_FILLS[2]]))

# The kinds of column a step is specified to refuse, the error it raises
# there, and why.
FLOATS = (ValueError, "converts the column to floats, which a text refuses")
MIXED_CATEGORIES = (TypeError, "scikit-learn's encoder refuses a column of texts and numbers together")
REFUSES = {
    **{(name, kind): FLOATS for name in ("OptStandardScaler", "NumImputer", "is_all_missing")
       for kind in ("texts", "mixed")},
    ("CatEncoder", "mixed"): MIXED_CATEGORIES,
    ("CatEncoder_onehot", "mixed"): MIXED_CATEGORIES,
    ("CatImputer", "mixed"): (TypeError,
                              "scikit-learn's imputer sorts the values, and a text and a number have no order"),
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(TABLE, refuses=REFUSES)


def test_every_step_is_covered():
    public = {n for n, v in vars(ex).items() if isinstance(v, type) and v.__module__ == ex.__name__}
    assert public <= {n.split("_onehot")[0].split("_hash")[0] for n in STEPS}
