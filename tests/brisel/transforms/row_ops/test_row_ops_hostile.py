"""Hostile inputs for every row function of row_ops: each call returns or
raises a Python exception, and a column answers as its contiguous native copy
(byte-swapped columns included)."""
import pandas as pd

from quarn_libs.brisel.transforms import row_ops as ro
from hostile_inputs import Kernel, make_hostile_tests


def series(X):
    return pd.Series(X)


TABLE = {
    "cube": Kernel(lambda X: ro.cube(series(X))),
    "sigmoid": Kernel(lambda X: ro.sigmoid(series(X))),
    "dummyret2": Kernel(lambda X: ro.dummyret2(series(X))),
    "date_extract": Kernel(lambda X: ro.date_extract(series(X))),
    "hash_pair": Kernel(lambda X: ro.hash_pair(series(X), series(X[::-1]))),
    "distance": Kernel(lambda X: ro.distance(series(X), series(X), 0.5, series(X[::-1]))),
    "m_distance": Kernel(lambda X: ro.m_distance(series(X), series(X), 0.5, series(X[::-1]))),
    "speed": Kernel(lambda X: ro.speed(series(X), series(X[::-1]), 0)),
}

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it) = make_hostile_tests(TABLE)


def test_every_row_function_is_covered():
    public = {n for n, v in vars(ro).items() if not n.startswith("_") and callable(v)
              and getattr(v, "__module__", None) == ro.__name__}
    assert public == set(TABLE)
