"""Hostile inputs for every public kernel of prep_kernels: odd elements, odd
layouts, byte-swapped columns, elements that empty their column, wrong
argument types. Each call returns or raises a Python exception, and its
answer is the one on a contiguous native copy."""
import inspect

import numpy as np
import pandas as pd

import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import Kernel, make_hostile_tests


def markers():
    # A new list each call: the value-kind inference appends what it finds.
    return ["?", "", np.nan, 1]


def each(f):
    return lambda X: [f(x) for x in X]


TABLE = {
    "numpy_select_columns": Kernel(lambda X: pk.numpy_select_columns(X, [1]), matrix=True),
    "numpy_flatten_column": Kernel(lambda X: pk.numpy_flatten_column(X)),
    "numpy_replace_values": Kernel(lambda X: pk.numpy_replace_values(X, "F", markers())),
    "numpy_replace_values_per_column": Kernel(lambda X: pk.numpy_replace_values(X, 0, [["?"], [np.nan]], True),
                                              matrix=True),
    "numpy_permute_array": Kernel(lambda X: pk.numpy_permute_array(X, list(range(len(X)))[::-1], 0)),
    "numpy_floatstr2float": Kernel(lambda X: pk.numpy_floatstr2float(X, markers())),
    "setValueOrDefault": Kernel(lambda X: pk.setValueOrDefault(X, markers())),
    "numpy_boolean2float": Kernel(lambda X: pk.numpy_boolean2float(X, [True])),
    "compress_string": Kernel(each(pk.compress_string)),
    "compress_string_hash": Kernel(each(lambda x: pk.compress_string(x, "hash"))),
    "compress_str_column": Kernel(lambda X: pk.compress_str_column(X, markers()), writes=True),
    "compress_str_column_hash": Kernel(lambda X: pk.compress_str_column(X, markers(), "hash")),
    "convert_float32": Kernel(lambda X: pk.convert_float32(X)),
    "numpy_whatis": Kernel(lambda X: pk.numpy_whatis(X, markers(), return_stats_flag=True)),
    "numpy_whatis_matrix": Kernel(lambda X: pk.numpy_whatis(X, None, True, False, False), matrix=True),
    "numpy_get_categories": Kernel(lambda X: pk.numpy_get_categories(X, [0, 1], markers()), matrix=True),
    "numpy_remove_second_dim": Kernel(lambda X: pk.numpy_remove_second_dim(X.reshape(-1, 1))),
    "isint": Kernel(each(pk.isint)),
    "isfloat": Kernel(each(pk.isfloat)),
    "numpy_is_column_monotonic_increasing": Kernel(pk.numpy_is_column_monotonic_increasing),
    "numpy_is_column_monotonic_decreasing": Kernel(lambda X: pk.numpy_is_column_monotonic_decreasing(pd.Series(X))),
    "numpy_isintstr": Kernel(lambda X: pk.numpy_isintstr(X, markers())),
    "numpy_compute_missing_indicator": Kernel(lambda X: pk.numpy_compute_missing_indicator(X, markers())),
    "numpy_isin": Kernel(lambda X: pk.numpy_isin(X, markers())),
    "indicator_mask": Kernel(lambda X: pk.indicator_mask({"?", 1}, X)),
    "get_unique_values": Kernel(lambda X: pk.get_unique_values(X, markers(), True, True, True)),
    "get_unique_values_plain": Kernel(lambda X: pk.get_unique_values(X)),
    "numpy_column_float2str": Kernel(lambda X: pk.numpy_column_float2str(X, False), writes=True),
    "numpy_column_float2str_fast": Kernel(lambda X: pk.numpy_column_float2str(X)),
    "numpy_putmask": Kernel(lambda X: pk.numpy_putmask(X, np.arange(np.size(X)) % 2 == 1, "F")),
    "numpy_is_column_datetime": Kernel(lambda X: pk.numpy_is_column_datetime(pd.Series(X))),
    "get_constant_column_indices_missingvalues":
        Kernel(lambda X: pk.get_constant_column_indices_missingvalues(X, markers(), True), matrix=True),
    "transform_row": Kernel(lambda X: pk.transform_row(pk.FCplus(), X)),
    "DatasetS.GetTargetType": Kernel(lambda X: pk.DatasetS.GetTargetType(X)),
    "DatasetS.AddNewColumns": Kernel(lambda X: pk.DatasetS(pd.DataFrame(X)).AddNewColumns(lambda d: d.iloc[:, :1]),
                                     matrix=True),
}

# Every FCplus check: columns for the column checks (pandas Series where the
# check reads a frame column), the two-column matrix for the dataset checks.
for _name, _check in vars(pk.FCplus).items():
    if _name.startswith("_"):
        continue
    _params = list(inspect.signature(getattr(pk.FCplus, _name)).parameters)
    _first = _params[0]
    if _name == "check_statistics":
        TABLE["FCplus." + _name] = Kernel(lambda X: pk.FCplus.check_statistics(pd.Series(X), 0, 1, 0, 10, 3, [1]))
    elif _first == "X":
        TABLE["FCplus." + _name] = Kernel(lambda X, f=getattr(pk.FCplus, _name): f(X), matrix=True)
    elif _first in ("dfc", "series"):
        TABLE["FCplus." + _name] = Kernel(lambda X, f=getattr(pk.FCplus, _name): f(pd.Series(X)))
    else:
        TABLE["FCplus." + _name] = Kernel(lambda X, f=getattr(pk.FCplus, _name): f(X))

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it) = make_hostile_tests(TABLE)


def test_every_public_kernel_is_covered():
    public = {n for n, v in vars(pk).items()
              if not n.startswith("_") and callable(v) and getattr(v, "__module__", None) == pk.__name__}
    covered = {n.split(".")[0].replace("_per_column", "").replace("_hash", "").replace("_plain", "")
               .replace("_fast", "").replace("_matrix", "") for n in TABLE}
    assert public - covered - {"FCplus", "TRV_raise_exception"} == set()
