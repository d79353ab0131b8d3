"""Hostile inputs for every row function of row_ops: each call returns or
raises a Python exception, and a column answers as its contiguous native copy
(byte-swapped columns included)."""
import pandas as pd
from dateutil.parser import ParserError

from quarn_libs.brisel.transforms import row_ops as ro
from hostile_inputs import Kernel, make_hostile_tests, pandas_ready


def series(X):
    return pd.Series(pandas_ready(X))


def one(X):
    return (series(X),)


def pair(X):
    return series(X), series(X[::-1])


def two_points(X):
    return series(X), series(X), 0.5, series(X[::-1])


TABLE = {
    "cube": Kernel(ro.cube, arguments=one),
    "sigmoid": Kernel(ro.sigmoid, arguments=one),
    "dummyret2": Kernel(ro.dummyret2, arguments=one),
    "date_extract": Kernel(ro.date_extract, arguments=one),
    "hash_pair": Kernel(ro.hash_pair, arguments=pair),
    # The two that take a bare column as well, which they hand to pandas.
    "date_extract_array": Kernel(ro.date_extract),
    "hash_pair_array": Kernel(ro.hash_pair, arguments=lambda X: (X, X[::-1])),
    "distance": Kernel(ro.distance, arguments=two_points),
    "m_distance": Kernel(ro.m_distance, arguments=two_points),
    "speed": Kernel(lambda a, b: ro.speed(a, b, 0), arguments=pair),
}

# The kinds of column a row function is specified to refuse, the error it
# raises there, and why.
NO_TEXTS = (TypeError, "computes with the entries, which a text refuses")
OBJECTS = (TypeError, "SciPy's expit has no loop for a column of objects")
NO_DATE = (ParserError, "pandas reads no date in these texts")
REFUSES = {
    **{(name, kind): NO_TEXTS for name in ("cube", "distance", "m_distance", "speed") for kind in ("texts", "mixed")},
    **{("sigmoid", kind): OBJECTS for kind in ("texts", "big ints", "floats", "mixed", "odd elements")},
    **{(name, kind): NO_DATE for name in ("date_extract", "date_extract_array") for kind in ("texts", "mixed")},
    **{(name, "big ints"): (pd.errors.OutOfBoundsDatetime,
                            "pandas takes ints as nanoseconds, and these lie past the last instant it holds")
       for name in ("date_extract", "date_extract_array")},
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(TABLE, refuses=REFUSES)


def test_every_row_function_is_covered():
    public = {n for n, v in vars(ro).items() if not n.startswith("_") and callable(v)
              and getattr(v, "__module__", None) == ro.__name__}
    assert public == {name.replace("_array", "") for name in TABLE}
