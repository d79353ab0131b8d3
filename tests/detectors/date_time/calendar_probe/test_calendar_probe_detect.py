"""DateDatasetDetector: which columns hold dates."""
import logging

import numpy as np
import pytest

from quarn_libs.detectors.date_time.calendar_probe import DateDatasetDetector
from quarn_libs.detectors.lean_probe import LeanProbe
from quarn_libs.utils.prep_kernels import global_missing_values_reference_list


@pytest.fixture
def X():
    return np.array([
        ["2020-01-01", 1.5, "a", "2020-01-01", "01/02/2020 10:00"],
        ["2021-06-30", 2.5, "b", "no date", "12/31/1999 23:59"],
        ["?", 3.0, "c", "2020-01-03", ""],
        ["2019-02-28", 4.0, "d", "2020-01-04", "-"],
    ], dtype=object)


def test_constructor_attributes(X):
    d = DateDatasetDetector(X, None)
    assert isinstance(d, LeanProbe)
    assert d.missing_values_reference_list is global_missing_values_reference_list
    assert d.column_headers_list == [0, 1, 2, 3, 4]
    assert d.X is X and d.y is None and d.flag is False
    assert d.date_columns_indices == [] and d.num_columns == 5 and d.num_rows == 4
    empty = []
    assert DateDatasetDetector(X, None, missing_values_reference_list=empty).missing_values_reference_list is empty


def test_date_columns_with_missing_markers_are_found(X, caplog):
    caplog.set_level(logging.DEBUG)
    d = DateDatasetDetector(X, None)
    assert d.detect() is True
    # Column 0 and 4 hold markers ("?", "", "-") among dates: still date columns.
    assert d.get_date_columns_indices() == [0, 4]
    assert d.get_date_columns().tolist() == X[:, [0, 4]].tolist()
    assert "Starting detection" in caplog.text and "Ending detection" in caplog.text


def test_markers_not_listed_are_not_missing(X):
    d = DateDatasetDetector(X, None, missing_values_reference_list=[""])
    d.detect()
    assert d.get_date_columns_indices() == []


def test_second_detection_appends_again(X):
    d = DateDatasetDetector(X, None)
    d.detect()
    d.detect()
    assert d.get_date_columns_indices() == [0, 4, 0, 4]


def test_no_columns():
    d = DateDatasetDetector(np.empty((3, 0), dtype=object), None)
    assert d.get_date_columns().shape == (3, 0)
    assert d.detect() is False and d.get_date_columns().shape == (3, 0)


def test_single_column_matrix():
    X = np.array([["2020-01-01"], ["2020-02-01"]], dtype=object)
    d = DateDatasetDetector(X, None)
    assert d.detect() and d.get_date_columns_indices() == [0]
    assert d.get_date_columns().shape == (2, 1)


def test_one_dimensional_column():
    x = np.array(["2020-01-01", "2020-02-01"], dtype=object)
    d = DateDatasetDetector(x, None, column_headers_list=["d"])
    assert d.get_date_columns() is None
    assert d.detect() and d.get_date_columns() is x
    d = DateDatasetDetector(np.array(["a", "b"], dtype=object), None, column_headers_list=["d"])
    assert not d.detect() and d.get_date_columns() is None
    with pytest.raises(IndexError):
        DateDatasetDetector(x, None)


def test_numbers_are_never_dates():
    X = np.array([[0, 1.0], [5, 2.0]])
    d = DateDatasetDetector(X, None)
    assert d.detect() is False


def test_validity_check(X, caplog):
    d = DateDatasetDetector(X, None)
    assert d.is_valid() is True and d.get_date_columns_indices() == [0, 4]
    assert d.is_valid(1) is False and "The detector is invalid." in caplog.text


def test_strided_matrix(X):
    wide = np.empty((4, 10), dtype=object)
    wide[:, ::2] = X
    d = DateDatasetDetector(wide[:, ::2], None)
    d.detect()
    assert d.get_date_columns_indices() == [0, 4]


def test_fixed_width_texts_are_not_flagged_as_dates(X):
    # The column statistics flag dates only for columns of objects.
    d = DateDatasetDetector(X.astype("U"), None)
    assert d.detect() is False
