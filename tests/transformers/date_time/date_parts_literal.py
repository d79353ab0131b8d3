"""The date parts written out with pandas, stage by stage, and the stage chain
stacked column by column: what the native paths must equal."""
import datetime
import warnings

import numpy as np
import pandas as pd

FIELDS = {
    "DayExtractTransformer": "day",
    "HourExtractTransformer": "hour",
    "DayOfWeekExtractTransformer": "dayofweek",
    "DayOfYearExtractTransformer": "dayofyear",
    "WeekExtractTransformer": "week",
    "MonthExtractTransformer": "month",
    "YearExtractTransformer": "year",
    "SecondExtractTransformer": "second",
    "MinuteExtractTransformer": "minute",
}
STAGES = list(FIELDS) + [
    "DateToSecondsTransformer",
    "DateToFloatTimestampTransformer",
    "DateToTimestampTransformer",
    "TimestampExtractTransformer",
    "FloatTimestampExtractTransformer",
    "DatetimeExtractTransformer",
    "FloatTimestampExtractTransformer32",
]
OPTION_STAGES = [
    ("Datetime", "DatetimeExtractTransformer"),
    ("DateToFloatTimestamp", "DateToFloatTimestampTransformer"),
    ("DateToTimestamp", "DateToTimestampTransformer"),
    ("Timestamp", "TimestampExtractTransformer"),
    ("FloatTimestamp", None),
    ("Year", "YearExtractTransformer"),
    ("Month", "MonthExtractTransformer"),
    ("Week", "WeekExtractTransformer"),
    ("DayOfYear", "DayOfYearExtractTransformer"),
    ("DayOfMonth", "DayExtractTransformer"),
    ("DayOfWeek", "DayOfWeekExtractTransformer"),
    ("Hour", "HourExtractTransformer"),
    ("Minute", "MinuteExtractTransformer"),
    ("Second", "SecondExtractTransformer"),
]


def stage_value(name, x, markers=()):
    """The stage's function of one column, in pandas; float timestamps of
    missing dates are NaN, and listed marker texts are missing dates."""
    if markers:
        x = np.array([None if isinstance(v, str) and v in markers else v for v in x], dtype=object)
    conv = pd.to_datetime(x)
    if name in FIELDS:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", FutureWarning)
            return np.asarray(getattr(conv, FIELDS[name]))
    if name == "DateToSecondsTransformer":
        return np.asarray((conv - datetime.datetime(1970, 1, 1)).total_seconds())
    if name == "DateToFloatTimestampTransformer":
        return np.where(np.asarray(conv.isna()), np.nan, conv.values.astype(float))
    if name == "DateToTimestampTransformer":
        return conv.values.astype(np.int64)
    if name == "TimestampExtractTransformer":
        return conv.asi8
    if name == "FloatTimestampExtractTransformer":
        return np.where(np.asarray(conv.isna()), np.nan, conv.asi8.astype(float))
    if name == "DatetimeExtractTransformer":
        return conv
    return np.asarray((conv - datetime.datetime.utcfromtimestamp(0)).total_seconds()).astype(np.float32)


def chain(X, date_column_indices, stage_names, delete_last, markers=()):
    """Stage after stage, each stacking one column per date column."""
    for k, name in enumerate(stage_names):
        for c in date_column_indices:
            X = np.column_stack((X, stage_value(name, X[:, c], markers)))
        if delete_last and k == len(stage_names) - 1:
            X = np.delete(X, date_column_indices, 1)
    return X


def assert_same(got, expected):
    """Same type, shape, dtype and entries (NaN equal to NaN, entry types alike)."""
    got = np.asarray(got)
    expected = np.asarray(expected)
    assert got.dtype == expected.dtype
    assert got.shape == expected.shape
    if got.dtype == object:
        for a, b in zip(got.ravel(), expected.ravel()):
            assert type(a) is type(b), (a, b)
            assert a == b or (a != a and b != b), (a, b)
    else:
        np.testing.assert_array_equal(got, expected)
