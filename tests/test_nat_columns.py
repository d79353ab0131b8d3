"""The NaT table's own checks (tests/nat_columns.py), each run on a toy kernel
carrying the fault it is meant to catch, and its columns, layouts and markers
checked for being what they say."""
import numpy as np
import pandas as pd
import pytest

from nat_columns import (DTYPES, LAYOUTS, MARKERS, NAT, NAT_ROWS, WITH_DECOY, WITHOUT_DECOY, assert_nat_answer,
                         comparable, nat_byte_order_test, nat_column)

SWAPPED = sorted(name for name in LAYOUTS if name.startswith("byte-swapped"))


def nat_rows(result):
    return result.tolist() == NAT_ROWS


def read_as_native(X):
    """The buffer of X read as native 64-bit integers, whatever the byte order
    of its dtype says: what pandas 1.5 does with a datetime64 array."""
    return X.view(X.dtype.newbyteorder("=")).view(np.int64)


# name -> (toy kernel(X, markers), the layouts on which the table must fail it)
TOYS = {
    # Right in every layout.
    "NumPy's isnat": (lambda X, m: np.isnat(X), []),
    # The column itself: byte order is no part of an answer.
    "the column itself": (lambda X, m: X, []),
    # Finds no NaT where NaT is, and finds it at the decoy.
    "pandas 1.5's reading": (lambda X, m: read_as_native(X) == NAT, SWAPPED),
    # Finds NaT where it is, and also at the decoy.
    "NaT, and the decoy too": (lambda X, m: np.isnat(X) | (read_as_native(X) == NAT), SWAPPED),
    # The right rows, as integers when the column is swapped.
    "another element type": (lambda X, m: np.isnat(X).astype(np.int8) if not X.dtype.isnative else np.isnat(X),
                             SWAPPED),
    # The same answer in every layout, but NaT is never found.
    "no NaT anywhere": (lambda X, m: np.zeros(len(X), dtype=bool), sorted(LAYOUTS)),
}


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("toy", sorted(TOYS))
def test_the_table_fails_a_kernel_that_misses_nat_or_answers_by_byte_order(toy, dtype, layout):
    call, fails_on = TOYS[toy]
    check = (lambda r: np.isnat(r).tolist() == NAT_ROWS) if toy == "the column itself" else nat_rows
    if layout in fails_on:
        with pytest.raises(AssertionError):
            assert_nat_answer(call, check, nat_column(dtype), layout, [None])
    else:
        assert_nat_answer(call, check, nat_column(dtype), layout, [None])


@pytest.mark.parametrize("layout", SWAPPED)
@pytest.mark.parametrize("dtype", DTYPES)
def test_a_count_that_drops_nulls_as_pandas_read_them_fails_without_the_decoy(dtype, layout):
    def distinct_non_null(X, markers):
        return len(np.unique(X[read_as_native(X) != NAT]))

    # With the decoy such a reader drops the decoy's rows and counts NaT in
    # their place: the count comes out right.
    assert_nat_answer(distinct_non_null, lambda count: count == 2, nat_column(dtype, WITH_DECOY), layout, [None])
    with pytest.raises(AssertionError):
        assert_nat_answer(distinct_non_null, lambda count: count == 2, nat_column(dtype, WITHOUT_DECOY), layout,
                          [None])


@pytest.mark.parametrize("dtype", DTYPES)
def test_values_that_differ_by_one_unit_fail(dtype):
    def shifted_when_swapped(X, markers):
        return X + np.array(0 if X.dtype.isnative else 1, dtype="m8[%s]" % np.datetime_data(X.dtype)[0])

    with pytest.raises(AssertionError):
        assert_nat_answer(shifted_when_swapped, lambda r: np.isnat(r).tolist() == NAT_ROWS, nat_column(dtype),
                          "byte-swapped", [None])


def test_a_kernel_that_refuses_every_column_fails():
    def refuses(X, markers):
        return float("no column")

    with pytest.raises(ValueError, match="could not convert string to float"):
        assert_nat_answer(refuses, nat_rows, nat_column("M8[D]"), "native", [None])


def test_an_error_of_the_tests_own_code_fails():
    def broken(X, markers):
        return X[:, 7]

    with pytest.raises(AssertionError, match="the test's own code raised IndexError"):
        assert_nat_answer(broken, nat_rows, nat_column("M8[D]"), "native", [None])


@pytest.mark.parametrize("units", [WITH_DECOY, WITHOUT_DECOY], ids=["with decoy", "without decoy"])
@pytest.mark.parametrize("dtype", DTYPES)
def test_columns_hold_nat_at_the_nat_rows_and_the_decoy_reads_as_nat_swapped(dtype, units):
    column = nat_column(dtype, units)
    assert column.dtype == np.dtype(dtype) and column.dtype.isnative
    assert np.isnat(column).tolist() == NAT_ROWS
    misread = read_as_native(LAYOUTS["byte-swapped"](column)) == NAT
    assert misread.tolist() == [u == 128 for u in units]


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
def test_each_layout_holds_the_same_values_laid_out_as_it_says(dtype, layout):
    column = nat_column(dtype)
    laid = LAYOUTS[layout](column)
    assert comparable(laid) == comparable(column)
    assert laid.dtype.isnative == (layout not in SWAPPED)
    assert laid.flags.c_contiguous == ("strided" not in layout)
    assert laid.flags.aligned == ("unaligned" not in layout)


def test_the_layouts_are_each_plain_layout_in_both_byte_orders():
    plain = ["native", "strided", "unaligned"]
    assert sorted(LAYOUTS) == sorted(plain + ["byte-swapped"] + ["byte-swapped " + p for p in plain[1:]])


def test_the_table_takes_dates_in_days_and_nanoseconds_and_a_timedelta():
    assert sorted(DTYPES) == ["M8[D]", "M8[ns]", "m8[s]"]


def test_the_markers_are_none_nan_both_and_nat_each_null():
    assert [comparable(m) for m in MARKERS.values()] == [comparable(m) for m in [
        [None], [np.nan], [None, np.nan], [np.datetime64("NaT")]]]
    for markers in MARKERS.values():
        assert pd.isnull(markers).all()


@pytest.mark.parametrize("first, second", [
    (np.array([1], "M8[D]"), np.array([1], "M8[s]")),
    (np.array([1], "i4"), np.array([1], "i8")),
    (np.array([1], "m8[s]"), np.array([2], "m8[s]")),
    (np.array([1], "M8[D]"), np.array([1], "i8")),
    ([np.float64("nan")], [None]),
])
def test_comparable_tells_apart_element_types_and_values(first, second):
    assert comparable(first) != comparable(second)


@pytest.mark.parametrize("markers", [True, False], ids=["with markers", "column alone"])
def test_the_table_hands_the_call_each_marker_it_draws(markers):
    # A toy that takes the markers as given and records them: the table's
    # test must draw every marker and hand each to the call, or none at all
    # when the call takes the column alone.
    handed = []

    def toy(X, *given):
        handed.append(given)
        return np.isnat(X)

    test = nat_byte_order_test({"toy": (toy, nat_rows)}, markers=markers)
    drawn = {mark.args[0]: list(mark.args[1]) for mark in test.pytestmark}
    assert drawn["marker"] == (sorted(MARKERS) if markers else [None])
    for marker in drawn["marker"]:
        handed.clear()
        test("toy", "M8[ns]", marker, "byte-swapped")
        # Once for the native column, once for the one laid out.
        assert handed == [(MARKERS[marker],) if markers else ()] * 2, marker
