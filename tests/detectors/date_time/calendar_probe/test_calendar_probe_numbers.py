"""DateDatasetDetector on columns of plain numbers: never date columns, and a
replaced numpy_whatis of the module is still asked about every column."""
import numpy as np

from quarn_libs.detectors.date_time import calendar_probe
from quarn_libs.detectors.date_time.calendar_probe import DateDatasetDetector


def table():
    X = np.empty((4, 4), dtype=object)
    X[:, 0] = ["2020-01-01", "2020-02-01", "?", "2021-03-04"]
    X[:, 1] = [1.5, 2.0, float("nan"), 4]
    X[:, 2] = [10**30, 3, 4, 5]  # pandas cannot read this one as instants
    X[:, 3] = [1.0, None, 2.0, 3.0]
    return X


def test_number_columns_are_not_dates():
    markers = ["?", float("nan")]
    d = DateDatasetDetector(table(), None, missing_values_reference_list=markers)
    assert d.detect() is True and d.get_date_columns_indices() == [0]
    assert markers == ["?", markers[1]]


def test_a_replaced_whatis_sees_every_column(monkeypatch):
    seen = []
    own = calendar_probe.numpy_whatis

    def spy(column, markers, **kw):
        seen.append(column.tolist())
        return own(column, markers, **kw)

    monkeypatch.setattr(calendar_probe, "numpy_whatis", spy)
    X = table()
    d = DateDatasetDetector(X, None)
    assert d.detect() is True and d.get_date_columns_indices() == [0]
    assert len(seen) == 4 and seen[2] == X[:, 2].tolist()
