"""Hostile inputs for every column check of col_checks: each call returns or
raises a Python exception, and a column answers as its contiguous native copy
(byte-swapped columns included)."""
import pandas as pd

from quarn_libs.utils import col_checks as cc
from hostile_inputs import Kernel, make_hostile_tests, pandas_ready

TABLE = {name: Kernel(getattr(cc, name), arguments=lambda X: (pd.Series(pandas_ready(X)),))
         for name in ("is_positive", "is_non_negative", "is_categorical",
                      "is_lt80pc_unique_int", "is_constant", "is_categorical_mult_cats", "is_not_categorical",
                      "is_string_in_datetime_format", "is_epoch", "is_longitude", "is_latitude", "is_distance")}
# It reads the truth of a one-column frame's comparison: a frame, then.
TABLE["is_not_all_non_negative"] = Kernel(cc.is_not_all_non_negative, arguments=lambda X: (pd.DataFrame(pandas_ready(X)),))

# The kinds of column a check is specified to refuse, the error it raises
# there, and why.
SORTS = (TypeError, "sorts the distinct values, and a text and a number have no order")
WITH_ZERO = (TypeError, "compares the least entry, a text, with 0, and a text and a number have no order")
LEAST = (TypeError, "takes the least entry, and a text and a number have no order")
REFUSES = {
    **{(name, "mixed"): SORTS for name in ("is_categorical", "is_categorical_mult_cats", "is_constant",
                                           "is_lt80pc_unique_int", "is_not_categorical")},
    **{(name, "texts"): WITH_ZERO for name in ("is_positive", "is_non_negative", "is_not_all_non_negative")},
    ("is_positive", "mixed"): LEAST,
    ("is_non_negative", "mixed"): LEAST,
    ("is_not_all_non_negative", "mixed"): (
        ValueError, "pandas leaves a column of texts and numbers out of the frame's least entries, and the empty"
                    " comparison with 0 that remains has no truth value"),
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(TABLE, refuses=REFUSES)


def test_every_check_is_covered():
    public = {n for n, v in vars(cc).items() if not n.startswith("_") and callable(v)
              and getattr(v, "__module__", None) == cc.__name__}
    assert public == set(TABLE)
