"""Hostile inputs for the FrameTools routines: each call returns or raises a
Python exception, and a column answers as its contiguous native copy
(byte-swapped columns included)."""
import numpy as np
import pandas as pd

from quarn_libs.utils.frame_tools import FrameTools
from hostile_inputs import Kernel, byte_swapped, make_hostile_tests, pandas_ready

TABLE = {
    "replace_nan_and_inf": Kernel(FrameTools.replace_nan_and_inf, arguments=lambda X: (pd.Series(pandas_ready(X)),)),
    "all_feats_numeric": Kernel(FrameTools.all_feats_numeric, matrix=True, arguments=lambda X: (pd.DataFrame(pandas_ready(X)),)),
    "get_basic_types": Kernel(FrameTools.get_basic_types, each=True),
    "get_unique_column_name": Kernel(lambda X: FrameTools.get_unique_column_name("a", X)),
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(TABLE, refuses={
    ("replace_nan_and_inf", kind): (TypeError, "NumPy's isnan has no loop for a column of objects")
    for kind in ("texts", "big ints", "floats", "mixed", "odd elements")})


def test_byte_swapped_numeric_columns_are_numeric():
    frame = pd.DataFrame({"a": byte_swapped(np.array([1.0, 2.0])), "b": byte_swapped(np.array([1, 2]))})
    assert frame.dtypes.tolist() != [np.float64, np.int64]  # pandas keeps the byte order
    assert FrameTools.all_feats_numeric(frame)
