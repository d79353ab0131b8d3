import logging

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk

MARKERS = pk.global_missing_values_reference_list


def warnings(caplog):
    return [r.getMessage() for r in caplog.records if r.levelno == logging.WARNING]


def test_select_columns(caplog):
    X = np.arange(15).reshape(5, 3)
    Y, flag = pk.numpy_select_columns(X, [2, 0])
    assert flag is True and Y.tolist() == X[:, [2, 0]].tolist()
    Y, flag = pk.numpy_select_columns(X, columns_indices_list=[1, 1])
    assert Y.shape == (5, 2) and flag is True
    for nothing in [[], (0, 1), None, np.array([0])]:
        Y, flag = pk.numpy_select_columns(X, nothing)
        assert Y is X and flag is False
    assert warnings(caplog) == []


@pytest.mark.parametrize("columns, place, index", [([0, 3], 1, 3), ([-1], 0, -1)])
def test_select_columns_out_of_range(columns, place, index, caplog):
    X = np.zeros((5, 3))
    Y, flag = pk.numpy_select_columns(X, columns)
    assert Y is X and flag is False
    assert warnings(caplog) == [
        f"numpy_select_columns(): train_sample_columns_index_list {place}th index is {index}: this is out of "
        "dataset column range [0,3-1]", "No column selection will occur."]


def test_select_columns_one_column(caplog):
    X = np.arange(3)
    assert pk.numpy_select_columns(X, [0]) == (X, False)
    assert warnings(caplog) == [
        "numpy_select_columns(): Input array has only one column. No column selection will occur."]
    Y, flag = pk.numpy_select_columns(np.ones((5, 1)), [0])
    assert Y.shape == (5, 1) and flag is True


def test_select_columns_of_a_list(caplog):
    Y, flag = pk.numpy_select_columns(["a", "b", "c"], [2, 0])
    assert Y == ["c", "a"] and isinstance(Y, list) and type(Y[0]) is np.str_ and flag is True
    row = ["a"]
    assert pk.numpy_select_columns(row, [0]) == (row, False)
    assert pk.numpy_select_columns(["a", "b"], [5]) == (["a", "b"], False)
    assert warnings(caplog)[-2] == ("numpy_select_columns(): train_sample_columns_index_list 0th index is 5: "
                                    "this is out of dataset column range [0,2-1]")
    with pytest.raises(TypeError):
        pk.numpy_select_columns(np.zeros((2, 2)), ["a"])
    with pytest.raises(IndexError):
        pk.numpy_select_columns(np.zeros((2, 2)), [0.5])


def test_permute_array():
    X = np.array([[0, 1, 2], [10, 11, 12]])
    assert pk.numpy_permute_array(X, [2, 0, 1], 0).tolist() == [[1, 2, 0], [11, 12, 10]]
    rows = np.arange(9).reshape(3, 3)
    assert pk.numpy_permute_array(rows, [2, 0, 1], 1).tolist() == rows[[1, 2, 0], :].tolist()
    assert pk.numpy_permute_array(X, [1, 0]).tolist() == [[1, 0], [11, 10]]
    assert pk.numpy_permute_array(rows, [2, 0, 1], 1.0).tolist() == rows[[1, 2, 0], :].tolist()
    assert pk.numpy_permute_array(rows, [2, 0, 1], False).tolist() == rows[:, [1, 2, 0]].tolist()
    for args in [([2, 0, 1], 5), ([], 0), (None, None)]:
        Y = pk.numpy_permute_array(X, *args)
        assert Y is not X and Y.tolist() == X.tolist()
    with pytest.raises(ValueError):
        pk.numpy_permute_array(X, np.array([1, 0]))
    with pytest.raises(IndexError):
        pk.numpy_permute_array(X, [0, 1, 2, 3])


def test_constant_columns():
    X = np.array([[1, 1, "?", 7], [1, 2, "?", "?"], [1, 1, "?", 7]], dtype=object)
    assert pk.get_constant_column_indices_missingvalues(X, MARKERS) == [0, 3]
    assert pk.get_constant_column_indices_missingvalues(X, MARKERS, reverse_flag=True) == [1, 2]
    assert pk.get_constant_column_indices_missingvalues(X) == [0, 2]
    assert pk.get_constant_column_indices_missingvalues(np.array([4, 4])) == [0]
    assert pk.get_constant_column_indices_missingvalues(np.array([4, 5]), reverse_flag=True) == [0]
    assert pk.get_constant_column_indices_missingvalues(np.empty((3, 0))) == []
    with pytest.raises(AttributeError):
        pk.get_constant_column_indices_missingvalues([[1]])


class KeepFirstAndLast:
    def transform(self, A):
        return A[:, [0, A.shape[1] - 1]]


def test_transform_row():
    empty = []
    assert pk.transform_row(KeepFirstAndLast(), empty) is empty
    assert pk.transform_row(KeepFirstAndLast(), ["a", "b", "c"]).tolist() == ["a", "c"]
    nested = [[], []]
    assert pk.transform_row(KeepFirstAndLast(), nested) is nested
    with pytest.raises(TypeError):
        pk.transform_row(KeepFirstAndLast(), None)


def test_date_tests():
    assert pk.numpy_is_column_datetime(np.array(["2020-01-01", "2020-02-03"], dtype=object)) is True
    assert pk.numpy_is_column_datetime(np.array(["abc"], dtype=object)) is False
    assert pk.numpy_is_column_datetime(np.array(["2020-13-45"], dtype=object)) is False
    assert pk.numpy_is_column_datetime(np.array([1, 2])) is True
    ordered = np.array(["2020-01-01", "2020-01-01", "2021-01-01"], dtype=object)
    assert pk.numpy_is_column_monotonic_increasing(ordered) is True
    assert pk.numpy_is_column_monotonic_decreasing(ordered) is False
    assert pk.numpy_is_column_monotonic_increasing(ordered[::-1].copy()) is False
    assert pk.numpy_is_column_monotonic_decreasing(ordered[::-1].copy()) is True
    assert pk.numpy_is_column_monotonic_increasing("2020-01-01") is False
    assert pk.numpy_is_column_monotonic_increasing(np.array(["abc"], dtype=object)) is False
