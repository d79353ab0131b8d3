"""DateTransformer.fit takes the generated columns' constancy from the dates it
read, without building the expanded array, where the module's constant-column
test is the kernels' own: the fitted selection, the transform and what is
printed equal those of the test run on the expanded array."""
import numpy as np
import pytest

from quarn_libs.transformers.date_time import calendar_stage
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer

NAN = float("nan")  # one object, so marker lists holding it compare equal


def table(dates, more=None):
    X = np.empty((len(dates), 3 if more is not None else 2), dtype=object)
    X[:, 0] = dates
    X[:, 1] = np.arange(len(dates), dtype=float)
    if more is not None:
        X[:, 2] = more
    return X


def spread(n, layout, seed=0):
    rng = np.random.RandomState(seed)
    stamps = np.datetime64("2001-01-01T00:00:00") + rng.randint(0, 20 * 365 * 86400, n).astype("timedelta64[s]")
    return [s.strftime(layout) for s in stamps.astype(object)]


ISO = spread(400, "%Y-%m-%d %H:%M:%S")
MDY = spread(400, "%m/%d/%Y")
ONE_DAY = ["2020-02-03 %02d:15:00" % (h % 24) for h in range(60)]

TABLES = {
    "iso with markers": table(["?" if i % 17 == 0 else ("" if i % 23 == 0 else d) for i, d in enumerate(ISO)]),
    "iso, none missing": table(ISO),
    "mdy: no time of day": table(MDY),
    "one day, hours vary": table(ONE_DAY),
    "one instant and missing dates": table(["2020-02-03 10:00:00"] + ["?"] * 30),
    "one instant": table(["2020-02-03 10:00:00"] * 31),
    "two date columns": table(ISO, MDY),
    # 32-bit seconds since 1970 step by 128 here: the float timestamp is constant, the seconds are not.
    "seconds apart": table(["2020-02-03 10:00:%02d" % (i % 30) for i in range(80)]),
    # Nanoseconds since 1970 beyond 2^53: as doubles these would all be one value.
    "nanoseconds apart": table(["2020-02-03 10:00:00.00000000%d" % (1 + i % 9) for i in range(80)]),
    "time zones (read by pandas)": table(["2020-01-0%d 10:00:00+02:00" % (1 + i % 9) for i in range(40)]),
}

SETTINGS = {
    "defaults": {},
    "some options": {"options": ["Second", "Year", "Hour"]},
    "64-bit timestamps": {"float32_processing_flag": False},
    "timestamps as integers": {"options": ["Timestamp", "Year"]},
    "delete source columns": {"delete_source_columns": True},
    "marker list with None": {"missing_values_reference_list": ["?", "", None]},
    "markers without a null": {"missing_values_reference_list": ["?", ""]},
    "a number among the markers": {"missing_values_reference_list": ["?", "", NAN, 0]},
    "marker tuple": {"missing_values_reference_list": ("?", "", NAN)},
}


def fit_and_apply(X, settings, headers, monkeypatch, capsys, full):
    with monkeypatch.context() as m:
        if full:  # a stand-in for the module's test: it runs on the expanded array
            own = calendar_stage.get_constant_column_indices_missingvalues
            m.setattr(calendar_stage, "get_constant_column_indices_missingvalues", lambda **kw: own(**kw))
        t = DateTransformer(**settings)
        try:
            t.fit(X, column_headers_list=list(headers) if headers is not None else None)
            Y = t.transform(X)
        except Exception as e:  # the same failure is expected of both
            return ("raised", type(e), str(e), capsys.readouterr().out)
    selected = getattr(t, "column_selector", None)
    return (t.date_column_indices, selected.columns_indices_list if selected is not None else None,
            [[repr(v) for v in row] for row in Y.tolist()], list(t.new_column_headers_list), capsys.readouterr().out)


@pytest.mark.parametrize("settings", list(SETTINGS.values()), ids=list(SETTINGS))
@pytest.mark.parametrize("name", list(TABLES))
def test_fit_selects_as_the_test_on_the_expanded_array(name, settings, monkeypatch, capsys):
    X = TABLES[name]
    headers = ["when", "amount", "other"][: X.shape[1]]
    quick = fit_and_apply(X, settings, headers, monkeypatch, capsys, full=False)
    full = fit_and_apply(X, settings, headers, monkeypatch, capsys, full=True)
    assert quick == full
    if not name.startswith("time zones"):  # pandas' reading of those may fail, alike on both routes
        assert quick[0] != "raised"


HEADERS = {
    "a header named like a generated column": ["when", "NewDateFeature_1_Year(when)"],
    "more headers than columns": ["when", "amount", "spare"],
    "fewer headers than columns": ["when"],
    "no headers": None,
}


@pytest.mark.parametrize("headers", list(HEADERS.values()), ids=list(HEADERS))
def test_header_lists_select_as_before(headers, monkeypatch, capsys):
    X = TABLES["mdy: no time of day"]
    quick = fit_and_apply(X, {}, headers, monkeypatch, capsys, full=False)
    assert quick == fit_and_apply(X, {}, headers, monkeypatch, capsys, full=True)


def test_constant_parts_are_dropped():
    t = DateTransformer().fit(TABLES["mdy: no time of day"], column_headers_list=["when", "amount"])
    # FloatTimestamp, Year, Month, Week, DayOfYear, DayOfMonth, DayOfWeek vary; Hour, Minute, Second do not.
    assert t.column_selector.columns_indices_list == list(range(9))
    t = DateTransformer().fit(TABLES["one instant and missing dates"], column_headers_list=["when", "amount"])
    assert t.column_selector.columns_indices_list == [0, 1]


def test_a_replaced_test_is_asked(monkeypatch):
    seen = []

    def spy(**kw):
        seen.append(kw["X"].shape)
        return list(range(kw["X"].shape[1]))

    monkeypatch.setattr(calendar_stage, "get_constant_column_indices_missingvalues", spy)
    t = DateTransformer().fit(TABLES["mdy: no time of day"], column_headers_list=["when", "amount"])
    assert seen == [(400, 10)] and t.column_selector.columns_indices_list == list(range(12))
