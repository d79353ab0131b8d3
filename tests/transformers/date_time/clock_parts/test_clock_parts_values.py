"""clock_parts: every stage's values equal pandas' on the same column."""
import datetime

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from date_parts_literal import STAGES, assert_same, stage_value
from quarn_libs.transformers.date_time import clock_parts

LAYOUTS = [
    "%Y-%m-%d",
    "%Y-%m-%d %H:%M:%S",
    "%Y-%m-%dT%H:%M:%S",
    "%Y-%m-%d %H:%M",
    "%Y/%m/%d %H:%M:%S",
    "%Y-%m-%d %H:%M:%S.%f",
    "%m/%d/%Y",
    "%m/%d/%Y %H:%M:%S",
    "%m-%d-%Y %H:%M",
    "%d %b %Y",  # read by pandas alone
]
MISSING = [None, "", np.nan, "NaT", pd.NaT]

instants = st.integers(
    min_value=int(pd.Timestamp("1677-09-22").value), max_value=int(pd.Timestamp("2262-04-10").value)
)


def texts(rows, layouts):
    out = []
    for ns, gap, k in rows:
        missing = gap <= len(MISSING) and gap > 0
        out.append(MISSING[gap - 1] if missing else pd.Timestamp(ns).strftime(layouts[k % len(layouts)]))
    return np.array(out, dtype=object)


@settings(max_examples=80, deadline=None)
@given(
    st.lists(st.tuples(instants, st.integers(0, 12), st.integers(0, 30)), min_size=1, max_size=30),
    st.sampled_from(LAYOUTS + [None]),
)
def test_every_stage_equals_pandas_on_random_dates(rows, layout):
    # One layout per column, or (None) each text in a layout of its own.
    x = texts(rows, LAYOUTS if layout is None else [layout])
    for name in STAGES:
        got = getattr(clock_parts, name)(0).func(x)
        assert_same(got, stage_value(name, x))


@pytest.mark.parametrize("name, expected", [
    ("DayExtractTransformer", 31), ("HourExtractTransformer", 23), ("DayOfWeekExtractTransformer", 3),
    ("DayOfYearExtractTransformer", 366), ("WeekExtractTransformer", 53), ("MonthExtractTransformer", 12),
    ("YearExtractTransformer", 2020), ("SecondExtractTransformer", 58), ("MinuteExtractTransformer", 59),
])
def test_parts_of_one_instant(name, expected):
    out = getattr(clock_parts, name)(0).fit_transform(np.array([["2020-12-31 23:59:58"]], dtype=object))
    assert out.shape == (1, 2) and out[0, 1] == expected and type(out[0, 1]) is int


@pytest.mark.parametrize("text, week, dow", [("2021-01-01", 53, 4), ("2021-01-04", 1, 0)])
def test_iso_week(text, week, dow):
    x = np.array([text], dtype=object)
    assert clock_parts.WeekExtractTransformer(0).func(x)[0] == week
    assert clock_parts.DayOfWeekExtractTransformer(0).func(x)[0] == dow


def test_timestamps_of_one_instant():
    x = np.array(["2020-01-01 00:00:00", "2020-01-01 00:00:01"], dtype=object)
    ns = 1577836800 * 10**9
    assert list(clock_parts.TimestampExtractTransformer(0).func(x)) == [ns, ns + 10**9]
    assert list(clock_parts.DateToTimestampTransformer(0).func(x)) == [ns, ns + 10**9]
    assert clock_parts.FloatTimestampExtractTransformer(0).func(x)[0] == float(ns)
    assert list(clock_parts.DateToSecondsTransformer(0).func(x)) == [1577836800.0, 1577836801.0]
    f32 = clock_parts.FloatTimestampExtractTransformer32(0).func(x)
    assert f32.dtype == np.float32 and f32[0] == f32[1] == np.float32(1577836800)


def test_missing_dates():
    x = np.array(["2020-01-01", None], dtype=object)
    assert np.isnan(clock_parts.YearExtractTransformer(0).func(x)[1])
    assert clock_parts.TimestampExtractTransformer(0).func(x)[1] == np.iinfo(np.int64).min
    # Float timestamps of a missing date are NaN, never the integer view's marker.
    for name in ["DateToFloatTimestampTransformer", "FloatTimestampExtractTransformer",
                 "DateToSecondsTransformer", "FloatTimestampExtractTransformer32"]:
        assert np.isnan(getattr(clock_parts, name)(0).func(x)[1])


def test_numbers_are_nanoseconds():
    X = np.array([[0], [86400 * 10**9]])
    assert list(clock_parts.YearExtractTransformer(0).fit_transform(X)[:, 1]) == [1970, 1970]
    assert list(clock_parts.TimestampExtractTransformer(0).fit_transform(X)[:, 1]) == [0, 86400 * 10**9]


def test_datetime_stage_on_object_matrix_gives_integers():
    X = np.array([["2020-01-01", "a"], [None, "b"]], dtype=object)
    out = clock_parts.DatetimeExtractTransformer(0).fit_transform(X)
    assert out[0, 2] == 1577836800 * 10**9 and type(out[0, 2]) is int and out[1, 2] is None


@pytest.mark.parametrize("bad", ["?", "-", "not a date", "2020-13-01", "1500-01-01"])
def test_unreadable_texts_raise_pandas_error(bad):
    x = np.array(["2020-01-01", bad], dtype=object)
    with pytest.raises(ValueError):
        pd.to_datetime(x)
    with pytest.raises(ValueError):
        clock_parts.YearExtractTransformer(0).func(x)


def test_time_zone_offsets():
    x = np.array(["2020-01-01 10:00:00+02:00", "2020-06-01 10:00:00+02:00"], dtype=object)
    for name in STAGES:
        stage = getattr(clock_parts, name)(0)
        if name in ("DateToSecondsTransformer", "FloatTimestampExtractTransformer32"):
            with pytest.raises(TypeError):
                stage.func(x)
        else:
            assert_same(stage.func(x), stage_value(name, x))


def column_variants():
    base = np.array(["2020-01-05", "1999-12-31 23:00:00", "", "2001-02-03T04:05:06"], dtype=object)
    wide = np.empty((4, 3), dtype=object)
    wide[:, 1] = base
    ro = base.copy()
    ro.setflags(write=False)
    raw = np.zeros(4 * 19 * 4 + 1, dtype=np.uint8)
    unaligned = np.ndarray((4,), dtype="<U19", buffer=raw, offset=1)
    unaligned[:] = base.astype("<U19")
    return {
        "unaligned unicode": unaligned,
        "object": base,
        "strided": wide[:, 1],
        "read-only": ro,
        "unicode": base.astype("U"),
        "big-endian unicode": base.astype(">U19"),
        "empty": np.array([], dtype=object),
    }


@pytest.mark.parametrize("kind", list(column_variants()))
def test_memory_layouts_give_pandas_answers(kind):
    x = column_variants()[kind]
    for name in STAGES:
        assert_same(getattr(clock_parts, name)(0).func(x), stage_value(name, x))


def test_empty_matrix_gains_one_column_per_reference():
    X = np.empty((0, 2), dtype=object)
    assert clock_parts.MonthExtractTransformer([0, 1]).fit_transform(X).shape == (0, 4)


def test_one_column_function_refuses_several_columns():
    X = np.array([["2020-01-01", "2020-01-02"]], dtype=object)
    with pytest.raises(TypeError):
        clock_parts.YearExtractTransformer([(0, 1)]).fit_transform(X)
    with pytest.raises(TypeError):
        clock_parts.YearExtractTransformer([0], pass_x_and_col_ref_only=True).fit_transform(X)
    out = clock_parts.YearExtractTransformer([(1,)]).fit_transform(X)
    assert out[0, 2] == 2020


@pytest.mark.parametrize("texts_", [
    ["13/02/2020", "01/02/2020"],          # day first where the month cannot be 13
    ["2020-01-02", "now-ish", None],       # a text pandas refuses
    ["2020-1-2", "2020-01-02 7:05"],       # short fields
    ["nan", "NaT", "2262-04-11", "1677-09-22"],
])
def test_texts_outside_the_common_layouts_follow_pandas(texts_):
    x = np.array(texts_, dtype=object)
    try:
        expected = stage_value("TimestampExtractTransformer", x)
    except ValueError:
        with pytest.raises(ValueError):
            clock_parts.TimestampExtractTransformer(0).func(x)
        return
    assert_same(clock_parts.TimestampExtractTransformer(0).func(x), expected)
