"""DateTransformer: detect at fit, expand at every transform, keep informative columns."""

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from date_parts_literal import assert_same
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer
from quarn_libs.utils.prep_kernels import global_missing_values_reference_list

SHORT = ["FloatTimestamp", "Year", "Month", "Week", "DayOfYear", "DayOfMonth", "DayOfWeek", "Hour", "Minute", "Second"]


def names(option_list, source="d"):
    return ["NewDateFeature_%d_%s(%s)" % (i, o, source) for i, o in enumerate(option_list)]


@pytest.fixture
def X():
    # Dates without times, all in 2020: Year, Hour, Minute and Second are constant.
    return np.array([
        ["2020-01-05", 1, "a"],
        ["2020-03-01", 2, "b"],
        ["2020-07-14", 3, "c"],
        ["2020-12-31", 4, "d"],
    ], dtype=object)


def test_defaults():
    a, b = DateTransformer(), DateTransformer()
    assert a.options == ["all"] and a.delete_source_columns is False and a.column_headers_list == []
    assert a.missing_values_reference_list is global_missing_values_reference_list
    assert a.activate_flag is True and a.float32_processing_flag is True
    assert a.date_column_indices == [] and a.new_column_headers_list == [] and a.columns_added_flag is False
    assert a.options is not b.options and a.column_headers_list is not b.column_headers_list


def test_unfitted_transformer_passes_data_through(X):
    t = DateTransformer()
    assert t.transform(X) is X and t.columns_added_flag is False


def test_without_headers_everything_is_kept(X):
    t = DateTransformer().fit(X)
    Y = t.transform(X)
    assert t.date_column_indices == [0] and Y.shape == (4, 13)
    assert t.new_column_headers_list == [] and t.columns_added_flag is False


def test_with_headers_constant_parts_are_dropped(X):
    t = DateTransformer().fit(X, column_headers_list=["d", "v", "s"])
    Y = t.transform(X)
    kept = [o for o in SHORT if o not in ("Year", "Hour", "Minute", "Second")]
    assert t.new_column_headers_list == ["d", "v", "s"] + [n for n, o in zip(names(SHORT), SHORT) if o in kept]
    assert Y.shape == (4, 3 + len(kept)) and t.columns_added_flag is True
    assert Y[:, 4].tolist() == [1, 3, 7, 12]  # Month
    # Positions stay those of the fit, whatever the new data hold.
    Z = np.array([["2021-05-05 10:11:12", 9, "z"], ["2021-05-05 10:11:12", 9, "z"]], dtype=object)
    assert t.transform(Z).shape == (2, Y.shape[1]) and t.new_column_headers_list[3:] == t.new_column_headers_list[3:]


def test_returned_header_list_names_the_returned_columns_when_deleting(X):
    t = DateTransformer(delete_source_columns=True).fit(X, column_headers_list=["d", "v", "s"])
    Y = t.transform(X)
    kept = [n for n, o in zip(names(SHORT), SHORT) if o not in ("Year", "Hour", "Minute", "Second")]
    assert t.new_column_headers_list == ["v", "s"] + kept and Y.shape[1] == 2 + len(kept)
    assert t.columns_added_flag is True


def test_single_option_with_deletion(X):
    t = DateTransformer(options=["Month"], delete_source_columns=True).fit(X, column_headers_list=["d", "v", "s"])
    Y = t.transform(X)
    assert Y.tolist() == [[1, "a", 1], [2, "b", 3], [3, "c", 7], [4, "d", 12]]
    assert t.new_column_headers_list == ["v", "s", "NewDateFeature_0_Month(d)"]
    assert t.columns_added_flag is False  # as many names as before


def test_constant_single_option_with_deletion_is_pruned(X):
    t = DateTransformer(options=["Year"], delete_source_columns=True).fit(X, column_headers_list=["d", "v", "s"])
    assert t.transform(X).tolist() == [[1, "a"], [2, "b"], [3, "c"], [4, "d"]]
    assert t.new_column_headers_list == ["v", "s"] and t.columns_added_flag is True


def test_missing_markers_are_missing_dates_at_fit_and_transform(X):
    X[1, 0] = "?"
    t = DateTransformer(options=["Month", "FloatTimestamp"]).fit(X, column_headers_list=["d", "v", "s"])
    assert t.date_column_indices == [0]
    Z = np.array([["-", 1, "a"], ["", 2, "b"], ["2020-02-02", 3, "c"]], dtype=object)
    Y = t.transform(Z)
    assert np.isnan(Y[0, 3]) and np.isnan(Y[1, 3]) and Y[2, 4] == 2.0
    assert np.isnan(Y[0, 4])  # a missing date is NaN, in the float timestamps too


def test_no_date_column(X):
    t = DateTransformer().fit(X[:, 1:], column_headers_list=["v", "s"])
    Z = X[:, 1:]
    assert t.transform(Z) is Z and t.new_column_headers_list is t.column_headers_list
    assert t.columns_added_flag is False


def test_switched_off(X):
    t = DateTransformer(activate_flag=False).fit(X, column_headers_list=["d", "v", "s"])
    assert t.num_rows == 4 and t.num_columns == 3 and t.date_column_indices == []
    assert t.transform(X) is X and t.new_column_headers_list == []


def test_dimension_checks(X):
    t = DateTransformer()
    with pytest.raises(AssertionError, match="^X should be 2 dimentional but given: 1 dimentions.$"):
        t.transform(X[:, 0])
    with pytest.raises(IndexError):
        t.fit(X[:, 0])


@pytest.mark.parametrize("kw, bad", [
    ({"column_headers_list": ("d", "v", "s")}, "column_headers_list"),
    ({"missing_values_reference_list": ("?",)}, "missing_values_reference_list"),
    ({"column_headers_list": type("L", (list,), {})(["d", "v", "s"])}, "column_headers_list"),
])
def test_list_arguments_must_be_lists(X, kw, bad):
    t = DateTransformer()
    given = type(next(iter(kw.values()))).__name__
    with pytest.raises(TypeError, match=r"^Argument '%s' has incorrect type \(expected list, got %s\)$" % (bad, given)):
        t.fit(X, **kw)
    assert t.column_headers_list == []


def test_fit_lists_are_kept(X):
    markers = ["?"]
    t = DateTransformer().fit(X, missing_values_reference_list=markers)
    assert t.missing_values_reference_list is markers
    t.fit(X)
    assert t.missing_values_reference_list is markers


def test_fit_transform_equals_fit_then_transform(X):
    a = DateTransformer().fit_transform(X, None, column_headers_list=["d", "v", "s"])
    b = DateTransformer().fit(X, column_headers_list=["d", "v", "s"]).transform(X)
    assert_same(a, b)


def test_read_only_matrix(X):
    ro = X.copy()
    ro.setflags(write=False)
    t = DateTransformer().fit(ro, column_headers_list=["d", "v", "s"])
    expected = DateTransformer().fit(X, column_headers_list=["d", "v", "s"]).transform(X)
    assert t.date_column_indices == [0]
    assert_same(t.transform(ro), expected)


def test_odd_entry_changing_the_matrix_during_comparison():
    import datetime

    X = np.array([["2020-01-01", 1], ["?", 2], [None, 3]], dtype=object)

    class Moody(datetime.datetime):
        def __eq__(self, other):
            X[1, 1] = "changed"
            return False

        __hash__ = datetime.datetime.__hash__

    t = DateTransformer(options=["Month"]).fit(X)
    X[2, 0] = Moody(2021, 5, 6)  # a date-time object: pandas reads the column, markers compared one by one
    Y = t.transform(X)
    assert Y[:, 2].tolist()[0] == 1.0 and np.isnan(Y[1, 2]) and Y[2, 2] == 5.0
    assert X[1, 1] == "changed"  # the comparison ran, on an array held alive


@settings(max_examples=30, deadline=None)
@given(st.lists(st.tuples(st.integers(0, 10**18 * 4), st.sampled_from(["", "?", "-", None, "x", "x", "x"])),
                min_size=2, max_size=25))
def test_expansion_with_markers_equals_pandas_on_random_dates(rows):
    import pandas as pd

    from date_parts_literal import chain

    texts = [pd.Timestamp(ns).strftime("%Y-%m-%d %H:%M:%S") if m == "x" else m for ns, m in rows]
    X = np.array([[t, i] for i, t in enumerate(texts)], dtype=object)
    t = DateTransformer(delete_source_columns=True)
    t.date_column_indices = [0]  # as a fit that found the column would leave it
    expected = chain(X, [0], ["FloatTimestampExtractTransformer32", "YearExtractTransformer",
                              "MonthExtractTransformer", "WeekExtractTransformer", "DayOfYearExtractTransformer",
                              "DayExtractTransformer", "DayOfWeekExtractTransformer", "HourExtractTransformer",
                              "MinuteExtractTransformer", "SecondExtractTransformer"], True, markers=("?", "-"))
    assert_same(t.transform(X), expected)


def test_generated_name_already_among_the_headers_counts_as_a_column_of_X(X):
    # Named like a column of X, the Month column lies past X's columns and is dropped
    # although it varies; the day of the month, also varying, stays.
    headers = ["d", "NewDateFeature_0_Month(d)", "s"]
    t = DateTransformer(options=["Month", "DayOfMonth"]).fit(X, column_headers_list=headers)
    assert t.column_selector.columns_indices_list == [0, 1, 2, 4]
    Y = t.transform(X)
    assert Y[:, 3].tolist() == [5, 1, 14, 31]
    assert t.new_column_headers_list == headers + ["NewDateFeature_1_DayOfMonth(d)"]
    assert t.columns_added_flag is True
