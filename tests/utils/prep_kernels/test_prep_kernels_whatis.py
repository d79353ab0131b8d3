import datetime
import decimal

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import col_checks
from quarn_libs.utils import prep_kernels as pk
from prep_kernels_literal import same, whatis as literal_whatis

MARKERS = pk.global_missing_values_reference_list


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def kind(X, refs=None, **kw):
    return pk.numpy_whatis(X, refs, **kw)


@pytest.mark.parametrize("X, refs, expected", [
    (np.array([3, 1, 3]), None, ([], "int_num")),
    (np.array([1.0, 2.0]), None, ([], "float_int_num")),
    (np.array([1.0, 2.5]), None, ([], "float_num")),
    (np.array([1.0, 2.5], dtype=np.float32), None, ([], "float_num")),
    (obj("1", "2", "2"), None, ([], "int_str")),
    (obj("1.5", "2"), None, ([], "float_str")),
    (obj("-", "1", "2"), None, (["-"], "int_str")),
    (obj("", "-", "1", "2"), None, ([], "char_str")),
    (obj("1", "2", "?"), None, (["?"], "int_str")),
    (obj("1", "2", "?"), MARKERS, (["?"], "int_str")),
    (obj("1", "2", "abc"), None, (["abc"], "int_str")),
    (obj("a", "b", "c"), None, ([], "char_str")),
    (obj("1e3", "2e3"), None, ([], "char_str")),
    (obj("nan", "inf"), None, ([], "char_str")),
    (np.array([True, False]), None, ([], "boolean")),
    (obj(True, False), None, ([], "boolean")),
    (obj(1, 2.5), None, ([], "float_num")),
    (obj(1, 2.0), None, ([], "Unknown")),
    (np.array(["2020-01-01"], dtype="datetime64[ns]"), None, ([], "date_datetime")),
    (obj(datetime.date(2020, 1, 1), datetime.date(2021, 1, 1)), None, ([], "date_datetime")),
])
def test_kind_words(X, refs, expected):
    assert kind(X, refs) == expected


def test_integer_statistics():
    missing, word, stats = kind(np.array([3, 1, 3]), return_stats_flag=True)
    assert list(stats) == ["dtype_str", "missing_values", "unique_values", "unique_values_counts", "missing_mask",
                           "dtypes_cnt", "dtypes_weighted_cnt_dict", "weird_new_missing_values_list",
                           "unique_values_column_flag", "constant_column_flag", "datetime_column_flag",
                           "monotonic_column_flag", "contiguous_column_flag"]
    assert stats["dtype_str"] is word and stats["missing_values"] is missing
    assert stats["unique_values"].tolist() == [1, 3] and stats["unique_values_counts"].tolist() == [1, 2]
    assert stats["dtypes_cnt"]["int_num"] == 2
    weighted = stats["dtypes_weighted_cnt_dict"]
    assert weighted["int_num"] == 3 and type(weighted["int_num"]) is np.int64
    assert type(weighted["missing"]) is int and type(stats["dtypes_cnt"]["int_num"]) is int
    assert not stats["unique_values_column_flag"] and not stats["constant_column_flag"]
    assert stats["datetime_column_flag"] is False


def test_nan_with_and_without_markers():
    X = np.array([1.5, np.nan, 2.5])
    missing, word, stats = kind(X, MARKERS, return_stats_flag=True)
    assert word == "float_num" and len(missing) == 1 and missing[0] is MARKERS[3]
    assert stats["dtypes_cnt"]["missing"] == 1 and stats["dtypes_weighted_cnt_dict"]["missing"] == 1
    assert stats["missing_mask"].tolist() == [False, True, False]
    missing, word, stats = kind(X, return_stats_flag=True)
    assert (missing, word) == ([], "float_num")
    assert stats["unique_values"].tolist() == [1.5, 2.5] and not stats["unique_values_column_flag"]
    assert stats["dtypes_cnt"]["missing"] == 0


def test_discovered_marker_grows_the_callers_list():
    refs = ["?"]
    assert kind(obj("1", "2", "_"), refs) == (["_"], "int_str")
    assert refs == ["?", "_"]
    # Found as a reference marker on the next call with the same list.
    missing, word, stats = kind(obj("1", "2", "_"), refs, return_stats_flag=True)
    assert (missing, word) == (["_"], "int_str") and stats["weird_new_missing_values_list"] == []


@pytest.mark.parametrize("refs", [MARKERS, ("?", np.nan), np.array(["?"], dtype=object)])
def test_discovered_marker_with_a_container_without_append(refs):
    before = list(refs)
    missing, word, stats = kind(obj("1", "2", "~", "2"), refs, return_stats_flag=True)
    assert (missing, word) == (["~"], "int_str")
    assert stats["weird_new_missing_values_list"] == ["~"]
    assert len(refs) == len(before)
    assert MARKERS[:3] == ("?", "", "-") and len(MARKERS) == 4


def test_scan_kind_and_second_decision():
    assert kind(obj("1", "2", "abc"), use_dtype_str1_flag=False) == (["abc"], "char_str")
    # Start strings are returned whenever the scan kind is asked for.
    assert kind(obj("", "-", "1", "2"), use_dtype_str1_flag=False) == (["", "-"], "int_str")


def test_all_markers_column():
    missing, word, stats = kind(obj("?", np.nan, "?"), MARKERS, return_stats_flag=True)
    assert word == "missing" and missing[0] == "?" and missing[1] is MARKERS[3]
    assert stats["unique_values"].shape == (0,)
    assert stats["unique_values_column_flag"] and stats["constant_column_flag"]


def test_nan_only_float_column():
    assert kind(np.array([np.nan, np.nan])) == ([], "Unknown")
    missing, word = kind(np.array([np.nan, np.nan]), MARKERS)
    assert word == "missing" and missing[0] is MARKERS[3]


def test_values_of_no_kind_count_as_missing():
    X = obj(decimal.Decimal("1.5"), decimal.Decimal("2.5"))
    missing, word = kind(X)
    assert word == "missing" and missing == [decimal.Decimal("1.5"), decimal.Decimal("2.5")]
    assert kind(X, use_dtype_str1_flag=False)[1] == "Unknown"


def test_stop_at_first_marker():
    missing, word, stats = kind(obj("?", "-", "1", "?"), ["?", "-"], stop_at_one_missing_value_flag=True,
                                return_stats_flag=True)
    assert (missing, word) == (["?", "-"], "int_str")
    assert stats["missing_mask"].tolist() == [True, False, False, True] and stats["dtypes_cnt"]["missing"] == 2


def test_dates():
    texts = obj("2020-01-01", "2020-02-03")
    assert kind(texts, return_stats_flag=True)[2]["datetime_column_flag"] is True
    assert kind(np.array(["2020-01-01", "2020-02-03"]), return_stats_flag=True)[2]["datetime_column_flag"] is False
    dates = obj(datetime.date(2020, 1, 1), datetime.date(2021, 1, 1))
    assert kind(dates, return_stats_flag=True)[2]["datetime_column_flag"] is True


def test_two_dimensional_single_column_and_empty():
    assert kind(np.array([[1], [2], [2]])) == ([], "int_num")
    with pytest.raises(IndexError):
        kind(np.array([], dtype=object))
    with pytest.raises(AttributeError):
        kind([1, 2])


def test_matrix_of_several_columns_is_read_as_one_column():
    missing, word, stats = kind(np.array([["1", "?"], ["2", "1"]], dtype=object), MARKERS, return_stats_flag=True)
    assert (missing, word) == (["?"], "int_str")
    assert stats["missing_mask"].tolist() == [False, True, False, False]


def test_text_mixed_with_numbers_is_classified_as_text(caplog):
    assert kind(obj("a", 1.5, "b")) == ([], "char_str")
    assert "Converting to string column" in caplog.text


def test_debug_lines(capsys):
    kind(obj("1", "?", "2"), ["?"], debug=True)
    out = capsys.readouterr().out
    assert out.startswith("numpy_whatis(): Starting. Column: ['1' '?' '2']\n\n\n")
    for line in ["numpy_compute_missing_indicator(): Column: ", "numpy_whatis():Start finding dtype on2 rows",
                 "numpy_whatis():Ending finding dtype on2 rows\nelapsed_time: numpy_isin_elapsed_end(s): ",
                 "numpy_whatis():Starting checking datetime property  on2 rows",
                 "numpy_whatis():Starting checking monotonic property  on 2 rows",
                 "numpy_whatis():Ending checking contiguous property on 2 rows\nelapsed_time(s): ",
                 "numpy_whatis():Ending_\nelapsed_time(s): "]:
        assert line in out


def test_signature():
    import inspect
    sig = inspect.signature(pk.numpy_whatis)
    assert [(p.name, p.default) for p in sig.parameters.values()][1:] == [
        ("missing_values_reference_list", None), ("stop_at_one_missing_value_flag", False), ("debug", False),
        ("use_dtype_str1_flag", True), ("return_stats_flag", False)]
    assert sig.parameters["X"].annotation is np.ndarray
    with pytest.raises(TypeError):
        pk.numpy_whatis(np.array([1]), None, False, False, True, False, 1)


texts = st.sampled_from(["?", "", "-", " ", "_", "*", "1", "2", "10", "-3", "2.5", "0.5", "1e3", "nan", "abc",
                         "a b", "Z", "2020-01-01"])
values = st.one_of(texts, st.integers(-3, 3), st.sampled_from([1.0, 2.5, -0.5, 3.0, np.nan]), st.booleans())
marker_lists = st.sampled_from([None, MARKERS, ["?", np.nan], ["-", "?"], [np.nan], ["?"], [None, "x"], [0, "?"]])


@settings(max_examples=400, deadline=None)
@given(st.lists(values, min_size=1, max_size=30), marker_lists, st.booleans(), st.booleans())
def test_object_columns_match_the_literal_reading(items, refs, stop, use1):
    X = obj(*items)
    refs_a = list(refs) if isinstance(refs, list) else refs
    refs_b = list(refs) if isinstance(refs, list) else refs
    expected = literal_whatis(X, refs_a, stop, use1, col_checks.is_string_in_datetime_format)
    got = pk.numpy_whatis(X, refs_b, stop, False, use1, True)
    same(got, expected)
    same(refs_b, refs_a, "reference list")


@settings(max_examples=150, deadline=None)
@given(st.lists(st.one_of(st.integers(-5, 5), st.sampled_from([np.nan, 0.5, -0.0, 2.0])), min_size=1, max_size=40),
       st.sampled_from(["float64", "float32", "int64", "int8", "bool", "U3"]), marker_lists)
def test_typed_columns_match_the_literal_reading(items, dtype, refs):
    if dtype in ("int64", "int8", "bool"):
        items = [0 if isinstance(x, float) and np.isnan(x) else int(x) for x in items]
    X = np.array(items).astype(dtype)
    expected = literal_whatis(X, refs, False, True, col_checks.is_string_in_datetime_format)
    same(pk.numpy_whatis(X, refs, return_stats_flag=True), expected)


@pytest.mark.parametrize("values", [
    obj("2020-01-01", "?", "2021-05-06"), obj("1", "2.5", None), np.array([1.0, np.nan, 3.0]),
    np.array(["a", "b"]), np.array([[1, 2], [3, 4]]),
])
def test_read_only_arrays_answer_as_writeable_ones(values):
    ro = values.copy()
    ro.setflags(write=False)
    expected = kind(values.copy(), [], return_stats_flag=True)
    got = kind(ro, [], return_stats_flag=True)
    assert got[:2] == expected[:2] and got[2]["datetime_column_flag"] == expected[2]["datetime_column_flag"]
