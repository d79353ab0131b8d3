"""Hostile inputs for every public kernel of prep_kernels: odd elements, odd
layouts, byte-swapped columns, elements that empty their column, wrong
argument types. Each call returns or raises a Python exception, and its
answer is the one on a contiguous native copy."""
import inspect

import numpy as np
import pandas as pd

import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import STORM_FILLS, Kernel, make_hostile_tests, pandas_ready
from test_prep_kernels_datasets import WideningFrame


def markers():
    # A new list each call: the value-kind inference appends what it finds.
    # The storm's fills are markers, so that a freed entry read as one is a
    # marker found where there was none.
    return ["?", "", np.nan, 1, *STORM_FILLS]


def series(X):
    return (pd.Series(pandas_ready(X)),)


def frame(X):
    """A one-column frame: what the checks that read a frame's values at
    row 0 and column 0 are handed."""
    return (pd.DataFrame(pandas_ready(X)),)


def widened(frame):
    """The columns of a WideningFrame after DatasetS.AddNewColumns."""
    data = pk.DatasetS(frame)
    data.AddNewColumns(pk.numpy_flatten_column)
    return data.df.data


TABLE = {
    "numpy_select_columns": Kernel(lambda X: pk.numpy_select_columns(X, [1]), matrix=True),
    "numpy_flatten_column": Kernel(lambda X: pk.numpy_flatten_column(X)),
    "numpy_replace_values": Kernel(lambda X: pk.numpy_replace_values(X, "F", markers())),
    "numpy_replace_values_per_column":
        Kernel(lambda X: pk.numpy_replace_values(X, 0, [["?", *STORM_FILLS], [np.nan, *STORM_FILLS]], True),
               matrix=True),
    "numpy_permute_array": Kernel(pk.numpy_permute_array, matrix=True, arguments=lambda X: (X, [1, 0], 0)),
    "numpy_floatstr2float": Kernel(lambda X: pk.numpy_floatstr2float(X, markers())),
    "setValueOrDefault": Kernel(pk.setValueOrDefault, arguments=lambda X: (X, markers())),
    "numpy_boolean2float": Kernel(pk.numpy_boolean2float, arguments=lambda X: (X, [True])),
    "compress_string": Kernel(pk.compress_string, each=True),
    "compress_string_hash": Kernel(lambda x: pk.compress_string(x, "hash"), each=True),
    "compress_str_column": Kernel(lambda X: pk.compress_str_column(X, markers()), writes=True),
    "compress_str_column_hash": Kernel(lambda X: pk.compress_str_column(X, markers(), "hash")),
    "convert_float32": Kernel(lambda X: pk.convert_float32(X)),
    "numpy_whatis": Kernel(lambda X: pk.numpy_whatis(X, markers(), return_stats_flag=True)),
    "numpy_whatis_matrix": Kernel(lambda X: pk.numpy_whatis(X, None, True, False, False), matrix=True),
    "numpy_get_categories": Kernel(lambda X: pk.numpy_get_categories(X, [0, 1], markers()), matrix=True),
    "numpy_remove_second_dim": Kernel(pk.numpy_remove_second_dim, arguments=lambda X: (X.reshape(-1, 1),)),
    "isint": Kernel(pk.isint, each=True),
    "isfloat": Kernel(pk.isfloat, each=True),
    "numpy_is_column_monotonic_increasing": Kernel(pk.numpy_is_column_monotonic_increasing),
    "numpy_is_column_monotonic_decreasing": Kernel(pk.numpy_is_column_monotonic_decreasing, arguments=series),
    "numpy_isintstr": Kernel(pk.numpy_isintstr, arguments=lambda X: (X, markers())),
    "numpy_compute_missing_indicator": Kernel(lambda X: pk.numpy_compute_missing_indicator(X, markers())),
    "numpy_isin": Kernel(pk.numpy_isin, arguments=lambda X: (X, markers())),
    # None matches every null, a NaT of either byte order among them.
    "numpy_isin_none": Kernel(pk.numpy_isin, arguments=lambda X: (X, [None])),
    "numpy_compute_missing_indicator_none": Kernel(lambda X: pk.numpy_compute_missing_indicator(X, [None])),
    "get_unique_values_none": Kernel(lambda X: pk.get_unique_values(X, [None], True, True, True)),
    "numpy_replace_values_none": Kernel(lambda X: pk.numpy_replace_values(X, "F", [None])),
    "indicator_mask": Kernel(lambda X: pk.indicator_mask({"?", 1, *STORM_FILLS}, X)),
    "get_unique_values": Kernel(lambda X: pk.get_unique_values(X, markers(), True, True, True)),
    "get_unique_values_plain": Kernel(lambda X: pk.get_unique_values(X)),
    "numpy_column_float2str": Kernel(lambda X: pk.numpy_column_float2str(X, False), writes=True),
    "numpy_column_float2str_fast": Kernel(lambda X: pk.numpy_column_float2str(X)),
    "numpy_putmask": Kernel(pk.numpy_putmask, arguments=lambda X: (X, np.arange(np.size(X)) % 2 == 1, "F")),
    "numpy_is_column_datetime": Kernel(pk.numpy_is_column_datetime, arguments=series),
    "get_constant_column_indices_missingvalues":
        Kernel(lambda X: pk.get_constant_column_indices_missingvalues(X, markers(), True), matrix=True),
    "transform_row": Kernel(pk.transform_row, arguments=lambda X: (ex.ColumnSelector([0, 2]), X)),
    "DatasetS.GetTargetType": Kernel(pk.DatasetS.GetTargetType, arguments=series),
    "DatasetS.AddNewColumns": Kernel(widened, matrix=True,
                                     arguments=lambda X: (WideningFrame({"a": X[:, 0], "b": X[:, 1]}),)),
}

# The checks that read their argument's values at row 0 and column 0: a
# one-column frame. Those that read a column's name: a Series so named.
FRAME_CHECKS = {"is_column_age", "is_column_height", "is_column_lt80pc_unique_int", "is_column_non_negative",
                "is_column_not_all_non_negative", "is_column_positive", "is_column_sex", "is_column_timestamp",
                "is_column_weight"}
NAMED_CHECKS = {"is_column_latitude": "latitude", "is_column_longitude": "longitude", "is_column_epoch": "epoch",
                "is_column_distance": "distance"}

# Every FCplus check: columns for the column checks (pandas Series where the
# check reads a frame column), the two-column matrix for the dataset checks.
for _name, _check in vars(pk.FCplus).items():
    if _name.startswith("_"):
        continue
    _params = list(inspect.signature(getattr(pk.FCplus, _name)).parameters)
    _first = _params[0]
    if _name == "check_statistics":
        TABLE["FCplus." + _name] = Kernel(lambda S: pk.FCplus.check_statistics(S, 0, 1, 0, 10, 3, [1]),
                                          arguments=series)
    elif _name in FRAME_CHECKS:
        TABLE["FCplus." + _name] = Kernel(getattr(pk.FCplus, _name), arguments=frame)
    elif _name in NAMED_CHECKS:
        TABLE["FCplus." + _name] = Kernel(getattr(pk.FCplus, _name),
                                          arguments=lambda X, _called=NAMED_CHECKS[_name]: (pd.Series(pandas_ready(X), name=_called),))
    elif _first == "X":
        TABLE["FCplus." + _name] = Kernel(getattr(pk.FCplus, _name), matrix=True)
    elif _first in ("dfc", "series"):
        TABLE["FCplus." + _name] = Kernel(getattr(pk.FCplus, _name), arguments=series)
    else:
        TABLE["FCplus." + _name] = Kernel(getattr(pk.FCplus, _name))

# The kernels that make no object the collector tracks from the storm's
# columns (a name: from any kind of them), so that no collection can start
# inside them; the storm test checks that none does.
ANSWERS_UNTRACKED = "decides each entry by its type and text, and answers a bool"
RAISES_UNSPLIT = "raises at once: only a text is compressed, and a number has no split()"
UNTRACKED = {
    "convert_float32": "returns an object column as it is",
    "numpy_boolean2float": "returns a column that is not boolean as it is",
    "numpy_flatten_column": "returns the column as it is, since its first entry is no array",
    "setValueOrDefault": "returns the column itself, which is not None",
    "numpy_column_float2str": "writes the text of each entry into the column, and texts are not tracked",
    ("compress_string", "texts"): "makes a new text of each text",
    ("compress_string_hash", "texts"): "hashes each text into an int",
    **{("compress_string", kind): RAISES_UNSPLIT for kind in ("big ints", "floats", "mixed")},
    **{(name, kind): ANSWERS_UNTRACKED for name in ("isint", "isfloat") for kind in ("texts", "floats", "big ints")},
    ("get_unique_values_plain", "texts"): "numbers the texts in its own key table and answers arrays",
    ("get_unique_values_plain", "floats"): "numbers the floats in its own key table and answers arrays",
    **{("numpy_isin", kind): "decides each entry by its key tables alone and answers a bool array"
       for kind in ("texts", "floats")},
    "numpy_isin_none": "tests each entry for a null by its type and value alone and answers a bool array",
}

# The kinds of column a kernel is specified to refuse (a pair of a name and
# a kind), the error it raises there, and why: its cases there compare that
# refusal with itself.
SORTS = (TypeError, "sorts the distinct values, and a text and a number have no order")
SUBTRACTS = (TypeError, "subtracts the mean from each entry, which a text refuses")
NONE_TO_INT = (TypeError, "int() refuses the None among the entries")
REFUSES = {
    **{("compress_string", kind): (AttributeError, RAISES_UNSPLIT) for kind in ("big ints", "floats", "mixed")},
    **{("compress_string_hash", kind): (AttributeError, "only a text is hashed, and a number has no encode()")
       for kind in ("big ints", "floats", "mixed")},
    ("isint", "mixed"): NONE_TO_INT,
    ("numpy_isintstr", "mixed"): NONE_TO_INT,
    **{("FCplus.check_statistics", kind): SUBTRACTS for kind in ("texts", "mixed")},
    **{(name, "mixed"): SORTS for name in ("DatasetS.GetTargetType", "FCplus.is_column_categorical_mult_cats",
                                           "FCplus.is_column_constant", "FCplus.is_num_column_categorical")},
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(TABLE, UNTRACKED, REFUSES)


def test_every_public_kernel_is_covered():
    public = {n for n, v in vars(pk).items()
              if not n.startswith("_") and callable(v) and getattr(v, "__module__", None) == pk.__name__}
    covered = {n.split(".")[0].replace("_per_column", "").replace("_hash", "").replace("_plain", "")
               .replace("_fast", "").replace("_matrix", "").replace("_none", "") for n in TABLE}
    assert public - covered - {"FCplus", "TRV_raise_exception"} == set()
