"""DateDatasetDetector on columns of texts: the date flag it reads without the
full statistics of numpy_whatis equals the one the statistics give, down to
the values handed to the date-format check and the markers a caller's list
gains."""
import numpy as np
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from quarn_libs.detectors.date_time import calendar_probe
from quarn_libs.detectors.date_time.calendar_probe import DateDatasetDetector
from quarn_libs.utils import prep_kernels


def date_texts(n, layout="%Y-%m-%d %H:%M:%S", seed=0, step=None):
    rng = np.random.RandomState(seed)
    base = np.datetime64("2001-01-01T00:00:00")
    if step is None:
        offsets = rng.randint(0, 20 * 365 * 86400, n)
    else:
        offsets = np.arange(n) * step
    stamps = (base + offsets.astype("timedelta64[s]")).astype(object)
    return np.array([s.strftime(layout) for s in stamps], dtype=object)


def with_markers(texts, seed=1):
    out = texts.copy()
    rng = np.random.RandomState(seed)
    out[rng.rand(len(out)) < 0.1] = "?"
    out[rng.rand(len(out)) < 0.05] = ""
    return out


class Backwards(str):
    """A text ordered the other way round."""

    def __lt__(self, other):
        return str.__gt__(self, other)

    def __gt__(self, other):
        return str.__lt__(self, other)

    __hash__ = str.__hash__


def column(values):
    return np.array(values, dtype=object)


COLUMNS = {
    "iso": with_markers(date_texts(3000)),
    "mdy": with_markers(date_texts(3000, "%m/%d/%Y")),
    "descending": date_texts(5000, step=-3600),
    "ascending": date_texts(5000, step=3600),
    "few distinct, many repeats": np.repeat(date_texts(7, "%Y-%m-%d"), 400),
    "exactly 50 distinct": np.tile(date_texts(50, "%Y-%m-%d", step=86400), 3),
    "51 distinct": np.tile(date_texts(51, "%Y-%m-%d", step=86400), 3),
    "words": column(["apple", "pear", "?", "plum", ""] * 30),
    "dates, then a punctuated text first in order": column(list(date_texts(300, "%Y-%m-%d")) + ["#note"] * 3),
    "dates and a text past them in order": column(list(date_texts(300, "%Y-%m-%d")) + ["zz"] * 3),
    "wide characters": column(list(date_texts(80, "%Y-%m-%d")) + ["\u00e9t\u00e9", "\u65e5\u4ed8", "\U0001f600"]),
    "lone surrogates": column(list(date_texts(60, "%Y-%m-%d")) + ["\ud800", "2001-01-0\udfff"]),
    "all missing": column(["?", "", "-", "?"] * 20),
    "one value": column(["2020-05-06"] * 40),
    "an integer text among dates": column(list(date_texts(200, "%Y-%m-%d")) + ["12"]),
    "a decimal text among dates": column(list(date_texts(200, "%Y-%m-%d")) + ["1.5"]),
    "number texts and a marker-like text": column(["12", "7", "_", "2020-01-01", "?"] * 10),
    "texts equal to markers, other objects": column(["".join(["?"]), "".join([]), "2020-01-02", "2020-01-03"] * 9),
    "a text subclass": column([np.str_("2020-01-01"), "2020-01-02", "2020-01-03"] * 9),
    "a text subclass with its own order": column([Backwards(t) for t in date_texts(120, "%Y-%m-%d")] + ["#x"]),
    "texts and None": column(["2020-01-01", None, "2020-01-03"] * 9),
}

NAN = float("nan")  # one object, so lists holding it compare equal

MARKERS = {
    "default": None,
    "caller's list": lambda: ["?", "", "n/a"],
    "non-text markers": lambda: [None, NAN, 0, 1.5, True, "?"],
    "empty list": lambda: [],
}


def run(X, markers, monkeypatch, full, headers=None):
    probes = []
    own_check = prep_kernels.FCplus.is_column_string_in_datetime_format

    def spy(values):
        probes.append(np.asarray(values).tolist())
        return own_check(values)

    with monkeypatch.context() as m:
        m.setattr(prep_kernels.FCplus, "is_column_string_in_datetime_format", staticmethod(spy))
        if full:  # a stand-in for the module's numpy_whatis: the statistics are computed in full
            own = calendar_probe.numpy_whatis
            m.setattr(calendar_probe, "numpy_whatis", lambda *a, **k: own(*a, **k))
        given = markers() if callable(markers) else markers
        d = DateDatasetDetector(X, None, column_headers_list=headers, missing_values_reference_list=given)
        flag = d.detect()
    return flag, list(d.get_date_columns_indices()), probes, given


@pytest.mark.parametrize("markers", list(MARKERS.values()), ids=list(MARKERS))
@pytest.mark.parametrize("name", list(COLUMNS))
def test_flag_equals_the_full_statistics(name, markers, monkeypatch):
    values = COLUMNS[name]
    X = np.empty((len(values), 2), dtype=object)
    X[:, 0] = values
    X[:, 1] = np.arange(len(values), dtype=float)
    quick = run(X, markers, monkeypatch, full=False)
    full = run(X, markers, monkeypatch, full=True)
    assert quick[:2] == full[:2]
    assert quick[2] == full[2]
    assert quick[3] == full[3]


@pytest.mark.parametrize("name", ["iso", "mdy", "descending", "ascending", "51 distinct"])
def test_date_columns_are_found(name):
    X = np.empty((len(COLUMNS[name]), 1), dtype=object)
    X[:, 0] = COLUMNS[name]
    d = DateDatasetDetector(X, None)
    assert d.detect() is True and d.get_date_columns_indices() == [0]


def test_layout_of_the_column_does_not_matter(monkeypatch):
    values = COLUMNS["iso"]
    wide = np.empty((len(values), 3), dtype=object)
    wide[:, 1] = values
    wide[:, 0] = wide[:, 2] = 1.0
    strided = np.asfortranarray(wide)
    readonly = wide.copy()
    readonly.flags.writeable = False
    answers = [run(X, None, monkeypatch, full=False)[:3] for X in (wide, strided, readonly, wide[::-1])]
    assert answers[0][:2] == (True, [1])
    assert answers[0] == answers[1] == answers[2]
    assert answers[3][:2] == (True, [1])


class Shouting(str):
    def __eq__(self, other):
        return str.__eq__(self.lower(), other) if isinstance(other, str) else NotImplemented

    __hash__ = str.__hash__


def test_a_marker_with_its_own_equality_is_asked_as_before(monkeypatch):
    values = column(["2020-01-01", "?", "2020-01-02", "N/A"] * 10)
    X = np.empty((len(values), 1), dtype=object)
    X[:, 0] = values
    quick = run(X, lambda: [Shouting("N/A"), "?"], monkeypatch, full=False)
    full = run(X, lambda: [Shouting("N/A"), "?"], monkeypatch, full=True)
    assert quick[:3] == full[:3]

PIECES = ["2020-01-0", "2020-01-1", "12/31/199", "1", "9", "-", "/", ":", ".", " ", "?", "", "a", "Z", "#",
          "\u00e9", "\u65e5", "\U0001f600", "\ud800", "T08:30"]


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.function_scoped_fixture])
@given(texts=st.lists(st.lists(st.sampled_from(PIECES), max_size=4).map("".join), min_size=1, max_size=120),
       markers=st.sampled_from(list(MARKERS.values())))
def test_any_text_column_is_flagged_as_the_statistics_flag_it(texts, markers, monkeypatch):
    X = np.empty((len(texts), 2), dtype=object)
    X[:, 0] = texts
    X[:, 1] = texts[::-1]
    quick = run(X, markers, monkeypatch, full=False)
    full = run(X, markers, monkeypatch, full=True)
    assert quick[:3] == full[:3] and quick[3] == full[3]


@pytest.mark.parametrize("shape", ["matrix of one column", "one-dimensional"])
@pytest.mark.parametrize("name", ["iso", "words", "lone surrogates", "an integer text among dates"])
def test_a_single_column_is_flagged_as_the_statistics_flag_it(name, shape, monkeypatch):
    X = COLUMNS[name].reshape(-1, 1) if shape == "matrix of one column" else COLUMNS[name]
    quick = run(X, None, monkeypatch, full=False, headers=["d"])
    assert quick == run(X, None, monkeypatch, full=True, headers=["d"])
    assert quick[0] == (name == "iso")
