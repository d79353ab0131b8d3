"""Every call that hands a caller's column to pandas answers on a
byte-swapped datetime64 or timedelta64 column, of every unit, as on its
native twin: the same answer, or the same error class where the twin
refuses. pandas 1.5 builds no Series, Index or frame of a byte-swapped
array in nanoseconds, and past 50 rows converts one to dates through a
table of its distinct values, so nanoseconds and 60 rows are among the
cases."""
import numpy as np
import pandas as pd
import pytest

import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import answer, byte_swapped
from quarn_libs.brisel.transforms import feature_forge as ff
from quarn_libs.brisel.transforms import feature_forge_more as ffm
from quarn_libs.brisel.transforms import row_ops as ro
from quarn_libs.detectors.date_time.calendar_probe import DateDatasetDetector
from quarn_libs.transformers.date_time import clock_parts
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer
from quarn_libs.utils import col_checks as cc

UNITS = ["D", "h", "m", "s", "ms", "us", "ns"]
MARKERS = ["?", "-"]


def column(dtype, rows):
    """Instants (or durations) with NaT among them, in native byte order.
    The instants' swapped bytes read as no instant of pandas' own."""
    if dtype.startswith("m8"):
        return np.array([[3, "NaT", -2, 7, "NaT"][i % 5] for i in range(rows)], dtype=dtype)
    days = [18000, "NaT", 10000, 18000, "NaT"]
    return np.array([days[i % 5] for i in range(rows)], dtype="M8[D]").astype(dtype)


def pair(X):
    """Two columns of X's entries, laid out as X is."""
    return np.stack([X, X[::-1]], axis=1).astype(X.dtype)


def detected(X):
    d = DateDatasetDetector(X, None, missing_values_reference_list=MARKERS)
    return d.detect(), d.get_date_columns_indices()


def transformed(X):
    return DateTransformer(missing_values_reference_list=MARKERS).fit(X).transform(X)


# name -> call(X) on one column
CALLS = {
    "row_ops.date_extract": ro.date_extract,
    "row_ops.hash_pair": lambda X: ro.hash_pair(X, X[::-1]),
    "DateDatasetDetector.detect": lambda X: detected(pair(X)),
    "DateDatasetDetector.detect of one column": lambda X: detected(X.reshape(-1, 1)),
    "DateTransformer": lambda X: transformed(pair(X)),
    "YearExtractTransformer.func": lambda X: clock_parts.YearExtractTransformer(0).func(X),
    "MonthExtractTransformer.func": lambda X: clock_parts.MonthExtractTransformer(0).func(X),
    "numpy_is_column_datetime": pk.numpy_is_column_datetime,
    "FCplus.is_column_string_in_datetime_format": pk.FCplus.is_column_string_in_datetime_format,
    "col_checks.is_string_in_datetime_format": cc.is_string_in_datetime_format,
    "StringLabeler.get_epochs_from_datetime": lambda X: ffm.StringLabeler().get_epochs_from_datetime(X),
    "PreprocessDF.transform": lambda X: ff.PreprocessDF().transform(pair(X)),
    "MakeDFReady.fit": lambda X: ff.MakeDFReady().fit(pair(X), None).numeric_colids_,
}


@pytest.mark.parametrize("rows", [5, 60])
@pytest.mark.parametrize("dtype", ["M8[%s]" % u for u in UNITS] + ["m8[%s]" % u for u in UNITS])
@pytest.mark.parametrize("name", sorted(CALLS))
def test_a_swapped_date_column_answers_as_its_native_twin(name, dtype, rows):
    native = column(dtype, rows)
    assert answer(CALLS[name], byte_swapped(native)) == answer(CALLS[name], native)


# The calls that answer on nanosecond instants, and what they answer on 60
# rows: where the twin answers, the swapped column is no refusal either.
ANSWERS = {
    "row_ops.date_extract": lambda r: r["year"].take([0, 2, 3]).tolist() == [2019, 1997, 2019]
    and r["year"].isna().sum() == 24,
    "DateDatasetDetector.detect": lambda r: r == (True, [0, 1]),
    "numpy_is_column_datetime": lambda r: r is True,
    "col_checks.is_string_in_datetime_format": lambda r: r is True,
}


@pytest.mark.parametrize("name", sorted(ANSWERS))
def test_swapped_nanosecond_instants_are_dates(name):
    got = CALLS[name](byte_swapped(column("M8[ns]", 60)))
    assert ANSWERS[name](got)


# pandas keeps a byte-swapped array of numbers as it comes, in a Series too,
# and its conversion to dates of 60 such rows refuses the swapped buffer.
EPOCHS = np.array([1577836800 * 10**9, 10**18, 1577836800 * 10**9, 5, 7] * 12, dtype=np.int64)
SERIES_CALLS = {
    "row_ops.date_extract": ro.date_extract,
    "row_ops.hash_pair": lambda S: ro.hash_pair(S, S),
    "numpy_is_column_datetime": pk.numpy_is_column_datetime,
}


@pytest.mark.parametrize("name", sorted(SERIES_CALLS))
def test_a_swapped_series_of_numbers_answers_as_its_native_twin(name):
    got = answer(SERIES_CALLS[name], pd.Series(byte_swapped(EPOCHS)))
    assert got == answer(SERIES_CALLS[name], pd.Series(EPOCHS))
    assert got[0][0] == "ok"
