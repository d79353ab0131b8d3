"""Elements whose own methods change the array they sit in: a kernel holds
each element (and each marker) while Python code can run, as the
interpreter's own loops do, and never reads one that was freed."""
import numpy as np
import pytest

import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import column_and_emptying_marker, self_removing_column, survives_debug_allocator

FC = pk.FCplus

ELEMENT_CASES = {
    "numpy_isin": lambda X: pk.numpy_isin(X, ["a", 1]),
    "numpy_isin_many": lambda X: pk.numpy_isin(X, ["a%d" % i for i in range(12)]),
    "numpy_replace_values": lambda X: pk.numpy_replace_values(X, "F", ["a", 1]),
    "numpy_compute_missing_indicator": lambda X: pk.numpy_compute_missing_indicator(X, ["a", np.nan]),
    "numpy_whatis": lambda X: pk.numpy_whatis(X, ["?"], return_stats_flag=True),
    "numpy_get_categories": lambda X: pk.numpy_get_categories(X, [0], ["?"]),
    "numpy_floatstr2float": lambda X: pk.numpy_floatstr2float(X, ["?"]),
    "get_unique_values": lambda X: pk.get_unique_values(X),
    "get_unique_values_excluding": lambda X: pk.get_unique_values(X, ["?"], return_counts=True),
    "numpy_isintstr": lambda X: pk.numpy_isintstr(X, ["?"]),
    "compress_str_column": lambda X: pk.compress_str_column(X, ["?"]),
    "compress_str_column_hash": lambda X: pk.compress_str_column(X, ["?"], "hash"),
    "numpy_column_float2str": lambda X: pk.numpy_column_float2str(X, False),
    "indicator_mask": lambda X: pk.indicator_mask({"a"}, X),
    "get_constant_column_indices_missingvalues":
        lambda X: pk.get_constant_column_indices_missingvalues(X.reshape(-1, 1), ["?"]),
    "getClasses": lambda X: FC.getClasses(X),
    "is_numerical": lambda X: FC.is_numerical(X),
    "is_column_string": lambda X: FC.is_column_string(X),
    "get_dataset_missing_columns": lambda X: FC.get_dataset_missing_columns(X.reshape(-1, 1)),
}

MARKER_CASES = {
    "numpy_isin": lambda X, m: pk.numpy_isin(X, [m]),
    "numpy_compute_missing_indicator": lambda X, m: pk.numpy_compute_missing_indicator(X, ["?", m]),
    "numpy_whatis": lambda X, m: pk.numpy_whatis(X, [m]),
    "numpy_floatstr2float": lambda X, m: pk.numpy_floatstr2float(X, [m]),
    "numpy_isintstr": lambda X, m: pk.numpy_isintstr(X, [m]),
    "get_unique_values": lambda X, m: pk.get_unique_values(X, [m]),
    "compress_str_column": lambda X, m: pk.compress_str_column(X, [m], "hash"),
    "getClasses": lambda X, m: FC.getClasses(X, True, [m]),
}


def run_element_case(name):
    for _ in range(3):
        X = self_removing_column()
        try:
            ELEMENT_CASES[name](X)
        except Exception:  # noqa: BLE001 - raising is an answer; crashing is not
            pass


def run_marker_case(name):
    for _ in range(3):
        X, marker = column_and_emptying_marker()
        try:
            MARKER_CASES[name](X, marker)
        except Exception:  # noqa: BLE001
            pass


@pytest.mark.parametrize("name", sorted(ELEMENT_CASES))
def test_element_that_empties_the_array(name):
    run_element_case(name)


@pytest.mark.parametrize("name", sorted(MARKER_CASES))
def test_marker_that_empties_the_array(name):
    run_marker_case(name)


def test_self_removing_elements_answer_as_the_interpreter():
    # The first element empties the column when hashed: the entries after it
    # are read as they are then, as a Python loop over the array reads them.
    X = self_removing_column()
    expected = [x in {"v1", 1} for x in self_removing_column()]
    assert pk.numpy_isin(X, ["v1", 1]).tolist() == expected == [False] * 6


def test_freed_elements_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_prep_kernels_reentrant as t\n"
        "for n in sorted(t.ELEMENT_CASES): t.run_element_case(n)\n"
        "for n in sorted(t.MARKER_CASES): t.run_marker_case(n)"))
    assert survived, errors
