import collections
import hashlib
import inspect
import logging
import numbers
import sys
import time
import traceback

import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks
from quarn_libs.utils import prep_kernels as pk

FUNCTIONS = [
    "numpy_select_columns", "numpy_flatten_column", "numpy_replace_values", "numpy_permute_array",
    "numpy_floatstr2float", "setValueOrDefault", "numpy_boolean2float", "compress_string", "compress_str_column",
    "convert_float32", "numpy_whatis", "numpy_get_categories", "numpy_remove_second_dim", "isint",
    "numpy_is_column_monotonic_increasing", "numpy_is_column_monotonic_decreasing", "numpy_isintstr",
    "numpy_compute_missing_indicator", "numpy_isin", "indicator_mask", "get_unique_values", "isfloat",
    "numpy_column_float2str", "TRV_raise_exception", "numpy_putmask", "FCplus", "numpy_is_column_datetime",
    "DatasetS", "get_constant_column_indices_missingvalues", "transform_row",
]


def test_names_bound_at_load():
    assert pk.datetime.__name__ == "datetime" and pk.FC is col_checks and pk.numbers is numbers
    assert pk.time is time and pk.traceback is traceback and pk.Counter is collections.Counter
    assert pk.np is np and pk.pd is pd and pk.six.__name__ == "six" and pk.logging is logging
    assert pk.hashlib is hashlib and pk.logger is logging.getLogger()
    names = [n for n in vars(pk) if not n.startswith("__")]
    assert names[:13] == ["datetime", "FC", "numbers", "time", "traceback", "Counter", "np", "pd", "six",
                          "logging", "hashlib", "global_missing_values_reference_list", "logger"]
    assert names[13:] == FUNCTIONS


def test_shared_markers():
    markers = pk.global_missing_values_reference_list
    assert type(markers) is tuple and markers[:3] == ("?", "", "-") and markers[3] is np.nan
    assert np.nan in markers and float("nan") not in markers
    with pytest.raises(AttributeError):
        markers.append("x")


@pytest.mark.parametrize("name, params", [
    ("numpy_select_columns", [("X", None), ("columns_indices_list", None)]),
    ("numpy_permute_array", [("X", None), ("permutation_indices", None), ("axis", None)]),
    ("compress_str_column", [("X", None), ("misslist", None), ("compress_type", "string")]),
    ("get_unique_values", [("y", None), ("exclusion_list", None), ("return_index", False),
                           ("return_inverse", False), ("return_counts", False), ("fast_str_conversion_flag", True)]),
    ("TRV_raise_exception", [("error_message", None), ("exception_type", "Exception"), ("exception_obj", None),
                             ("exception_trace_flag", False), ("logger_error_flag", True)]),
    ("get_constant_column_indices_missingvalues", [("X", None), ("missing_values_reference_list", None),
                                                   ("reverse_flag", False)]),
])
def test_signatures(name, params):
    sig = inspect.signature(getattr(pk, name))
    assert [(p.name, None if p.default is inspect.Parameter.empty else p.default)
            for p in sig.parameters.values()] == params


def test_documentation():
    assert pk.numpy_flatten_column.__doc__ == "Returns flattened numpy array (doesnt work with Pandas objects)."
    assert pk.numpy_isin.__doc__.splitlines() == [
        "Returns a boolean mask indicating where X values match the values of the reference list",
        ":param X:", ":param values_reference_list:", ":return:"]
    assert pk.compress_string.__doc__.splitlines()[0] == \
        "Compresses a string to either a string without spaces or a int hash"
    assert pk.get_unique_values.__doc__ is None


def test_set_value_or_default():
    empty = []
    assert pk.setValueOrDefault(None, 5) == 5
    assert pk.setValueOrDefault(0, 5) == 0
    assert pk.setValueOrDefault(empty, 5) is empty
    markers = pk.global_missing_values_reference_list
    assert pk.setValueOrDefault(None, markers) is markers
    with pytest.raises(TypeError):
        pk.setValueOrDefault(None)


@pytest.mark.parametrize("value", [
    "12", " 7 ", "-3", "+0", "1_000", "007", "\t5\n", "١٢", " \x1c9\x1f", 2.5, True, b"12", 10**30, "9" * 5000,
    "", "2.5", "abc", "1e3", "1__0", "_1", "1_", "+ 1", "0x10", float("nan"), "１２", "1 2", "nan",
])
def test_isint_is_the_interpreters_int(value):
    try:
        int(value)
        expected = True
    except ValueError:
        expected = False
    assert pk.isint(value) is expected


@pytest.mark.parametrize("digits", [641, 1000, 4300, 4301])
@pytest.mark.parametrize("limit", [640, 4300, 0])
def test_isint_follows_the_interpreters_digit_limit(digits, limit):
    old = sys.get_int_max_str_digits()
    sys.set_int_max_str_digits(limit)
    try:
        text = "7" * digits
        expected = limit == 0 or digits <= limit
        assert pk.isint(text) is expected
        assert pk.isint(np.str_(" " + text)) is expected
        column = np.array([text, "1"], dtype=object)
        assert pk.numpy_isintstr(column) is expected
        assert pk.numpy_whatis(column, use_dtype_str1_flag=False)[1] == ("int_str" if expected else "char_str")
    finally:
        sys.set_int_max_str_digits(old)


NOT_A_NUMBER = "int() argument must be a string, a bytes-like object or a real number, not '%s'"


# The interpreter's int() refuses these with errors other than ValueError:
# isint raises the very same.
@pytest.mark.parametrize("value, error, message", [
    (None, TypeError, NOT_A_NUMBER % "NoneType"),
    ([1], TypeError, NOT_A_NUMBER % "list"),
    (float("inf"), OverflowError, "cannot convert float infinity to integer"),
])
def test_isint_lets_other_errors_through(value, error, message):
    for call in (int, pk.isint):
        with pytest.raises(Exception) as info:
            call(value)
        assert (type(info.value), str(info.value)) == (error, message)


@pytest.mark.parametrize("value", [
    "3.5", " 2 ", "nan", "-Infinity", "+inf", "iNfInItY", "1e5", "1.e5", ".5", "5.", "1_0.5", "1e1_0", "-0",
    "1e400", "1e-400", "٣.٥", 7, True, 2.5, b"1.5",
    "", "3,5", None, [1.5], 1j, ".", "e5", "1e", "1_", "1._5", "1_.5", "infinit", "nan(1)", "0x1p3", "1.5.2", "- 1",
])
def test_isfloat_is_the_interpreters_float(value):
    try:
        float(value)
        expected = True
    except (ValueError, TypeError):
        expected = False
    assert pk.isfloat(value) is expected


def test_isfloat_overflow():
    with pytest.raises(OverflowError):
        pk.isfloat(10**400)


def test_raiser_defaults(caplog):
    with caplog.at_level(logging.ERROR), pytest.raises(Exception) as info:
        pk.TRV_raise_exception()
    assert type(info.value) is Exception and info.value.args == ("Exception raised!\n",)
    assert [r.getMessage() for r in caplog.records] == ["Exception raised!\n"]


@pytest.mark.parametrize("name, raised", [
    ("ValueError", ValueError), ("TypeError", TypeError), ("FileNotFoundError", FileNotFoundError),
    ("KeyError", Exception), (ValueError, Exception), (None, Exception), ("".join(["Value", "Error"]), ValueError),
])
def test_raiser_class_by_name(name, raised, caplog):
    with pytest.raises(Exception) as info:
        pk.TRV_raise_exception("boom", name, logger_error_flag=False)
    assert type(info.value) is raised and info.value.args == ("boom",)
    assert caplog.records == []


def test_raiser_trace():
    err = ValueError("bad")
    with pytest.raises(Exception) as info:
        pk.TRV_raise_exception("msg:", exception_obj=err, exception_trace_flag=True, logger_error_flag=False)
    assert info.value.args == ("msg:ValueError: bad\n\nExiting ...",)
    try:
        raise KeyError("k")
    except KeyError as handled:
        raised = handled
        with pytest.raises(Exception) as info:
            pk.TRV_raise_exception(None, "TypeError", raised, True, False)
    text = info.value.args[0]
    assert type(info.value) is TypeError and info.value.__context__ is raised
    assert text.startswith("Exception raised!\nTraceback (most recent call last):\n")
    assert text.endswith("KeyError: 'k'\n\nExiting ...")
    for flag, obj in [(False, err), (True, None)]:
        with pytest.raises(Exception) as info:
            pk.TRV_raise_exception("m", exception_obj=obj, exception_trace_flag=flag, logger_error_flag=False)
        assert info.value.args == ("m",)


def test_raiser_failures_before_logging(caplog):
    with pytest.raises(TypeError):
        pk.TRV_raise_exception(5, exception_obj=ValueError(), exception_trace_flag=True)
    with pytest.raises(AttributeError):
        pk.TRV_raise_exception("m", exception_obj=object(), exception_trace_flag=True)
    assert caplog.records == []
