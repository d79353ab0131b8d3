"""clock_parts: date texts, well formed or not, read exactly as pandas reads them."""
import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings, strategies as st

from quarn_libs.transformers.date_time import clock_parts


def pandas_reading(x):
    """The integer view pandas gives the column, or the type of its error."""
    try:
        conv = pd.to_datetime(x)
    except Exception as e:  # noqa: BLE001 - the error type is what is compared
        return type(e)
    # An index of objects (several zones) has no integer view.
    return conv.asi8 if isinstance(conv, pd.DatetimeIndex) else None


def assert_reads_as_pandas(texts):
    x = np.array(texts, dtype=object)
    expected = pandas_reading(x)
    stage = clock_parts.TimestampExtractTransformer(0)
    if isinstance(expected, type):
        with pytest.raises(expected):
            stage.func(x)
    elif expected is not None:
        got = stage.func(x)
        assert got.dtype == np.int64 and got.tolist() == expected.tolist(), (texts, got, expected)


def number(v, width):
    return ("-" if v < 0 else "") + str(abs(v)).zfill(width)


YEARS = st.one_of(st.sampled_from([1677, 1678, 2261, 2262, 1900, 2000, 2100, 0, 99, 10000]), st.integers(1600, 2300))


@st.composite
def date_texts(draw):
    """Dates and date-times in the common layouts and near them: impossible
    fields, leap days, edge years, short or long fields, fractions of any
    length, time zones, signs and whitespace."""
    y, m, d = draw(YEARS), draw(st.integers(0, 13)), draw(st.integers(0, 32))
    if draw(st.integers(0, 3)) == 0:
        m, d = 2, draw(st.sampled_from([28, 29, 30]))
    Y = number(y, draw(st.sampled_from([4, 4, 4, 2, 3, 5])))
    M = number(m, draw(st.sampled_from([2, 2, 1])))
    D = number(d, draw(st.sampled_from([2, 2, 1])))
    sep = draw(st.sampled_from(["-", "/", "-", "/", ".", " ", ""]))
    text = draw(st.sampled_from([Y + sep + M + sep + D, M + sep + D + sep + Y, D + sep + M + sep + Y,
                                 Y + "-" + M + "/" + D]))
    if draw(st.booleans()):
        clock = number(draw(st.integers(0, 25)), draw(st.sampled_from([2, 2, 1]))) + ":"
        clock += number(draw(st.integers(0, 61)), 2)
        parts = draw(st.integers(0, 3))
        if parts >= 1:
            clock += ":" + number(draw(st.integers(0, 61)), 2)
        if parts >= 2:
            clock += draw(st.sampled_from([".", "."])) + draw(st.text("0123456789", min_size=1, max_size=12))
        text += draw(st.sampled_from([" ", "T", "t", "  ", "_"])) + clock
        text += draw(st.sampled_from(["", "", "", "Z", "+01:00", "-05:30", "+0100", " UTC", " PM"]))
    return draw(st.sampled_from(["", "", "", " ", "+", "-", "\t"])) + text + draw(st.sampled_from(["", "", " ", "\n"]))


TEXTS = st.one_of(date_texts(), date_texts(), st.text("0123456789-/: T.tZ+", max_size=26))


@settings(max_examples=400, deadline=None, suppress_health_check=list(HealthCheck))
@given(TEXTS)
def test_one_text_reads_as_pandas(text):
    assert_reads_as_pandas([text])


@settings(max_examples=150, deadline=None, suppress_health_check=list(HealthCheck))
@given(st.lists(st.one_of(date_texts(), st.sampled_from([None, "", "NaT", np.nan])), min_size=2, max_size=8))
def test_column_of_mixed_texts_reads_as_pandas(texts):
    assert_reads_as_pandas(texts)


@pytest.mark.parametrize("text", [
    "2020-02-29", "2021-02-29", "1900-02-29", "2000-02-29 23:59:59.999999999", "02/29/2020", "02/29/2021",
    "1677-09-21", "1677-09-22", "1678-01-01", "2261-12-31 23:59:59.999999999", "2262-04-11", "2262-04-12",
    "2020-01-01t10:00", "2020-01-01 10:00:00.1234567891", " 2020-01-01", "2020-01-01 ", "+2020-01-01",
    "-2020-01-01", "2020-01-01T24:00", "12-31-2020 23:59", "13/01/2020", "2020/01/02T10:00:00.5",
    "2000-01-01t00:00:00.123456", "2000-01-01t00:00:00.1234567", "1678-01-01t00:00:00.0000001",
    "2000-01-01t00:00:00.123456789",
])
def test_edge_texts_read_as_pandas(text):
    assert_reads_as_pandas([text])
