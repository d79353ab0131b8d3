import collections
import datetime

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import prep_kernels as pk
from quarn_libs.utils.prep_kernels import DatasetS, FCplus
from signal_child import run_child


@pytest.fixture
def whatis_calls(monkeypatch):
    """Counts the value-kind inferences the checks ask for."""
    calls = []
    original = pk.numpy_whatis

    def counting(X, *args, **kwargs):
        calls.append(X)
        return original(X, *args, **kwargs)

    monkeypatch.setattr(pk, "numpy_whatis", counting)
    return calls


def float_matrix(with_nan):
    X = np.array([[1.5, 2.0], [2.5, 3.0], [3.5, 4.0]])
    if with_nan:
        X[1, 1] = np.nan
    return X


# --- column walk ------------------------------------------------------------------

@pytest.mark.parametrize("with_nan, missing, free, preprocessed", [(True, [1], False, False), (False, [], True, True)])
def test_missing_values_in_a_float_matrix(with_nan, missing, free, preprocessed):
    X = float_matrix(with_nan)
    assert FCplus.get_dataset_missing_columns(X) == missing
    assert FCplus.is_dataset_missing(X) is free
    assert FCplus.is_dataset_preprocessed(X) is preprocessed


def test_zero_columns(whatis_calls):
    X = np.empty((4, 0))
    for finder in ("find_categorical_columns", "find_numerical_columns", "get_dataset_missing_columns",
                   "get_dataset_non_numeric_columns"):
        assert getattr(FCplus, finder)(X) == []
    assert FCplus.is_dataset_preprocessed(X) is True
    assert FCplus.is_dataset_missing(X) is True
    assert FCplus.is_dataset_numeric(X) is True
    assert whatis_calls == []


def test_one_dimensional_x_is_one_column(monkeypatch):
    shapes = []
    original = FCplus.is_column_categorical

    def spy(y, missing_values_reference_list=None):
        shapes.append(y.shape)
        return original(y, missing_values_reference_list=missing_values_reference_list)

    monkeypatch.setattr(FCplus, "is_column_categorical", staticmethod(spy))
    labels = np.array(["a", "b", "a"], dtype=object)
    assert FCplus.find_categorical_columns(labels) == [0]
    assert FCplus.find_numerical_columns(labels) == []
    assert shapes == [(3, 1), (3, 1)]
    numbers = np.arange(50) * 0.5
    assert FCplus.find_categorical_columns(numbers) == []
    assert FCplus.find_numerical_columns(numbers) == [0]
    assert FCplus.get_dataset_non_numeric_columns(labels) == [0]
    assert FCplus.get_dataset_missing_columns(np.array([1.0, np.nan])) == [0]
    assert FCplus.is_dataset_numeric(labels) is False
    assert FCplus.is_dataset_numeric(numbers) is True


def test_string_and_other_kinds():
    X = np.empty((4, 4), dtype=object)
    X[:, 0] = ["1", "2", "3", "4"]                                   # int_str
    X[:, 1] = [True, False, True, True]                              # boolean
    X[:, 2] = [datetime.date(2020, 1, d) for d in range(1, 5)]     # date_datetime
    X[:, 3] = ["1.5", "2", "3.5", "4"]                               # float_str
    assert FCplus.get_dataset_non_numeric_columns(X) == [0, 3]
    assert FCplus.is_dataset_preprocessed(X) is False
    assert FCplus.is_dataset_preprocessed(X[:, 1:3]) is True
    assert FCplus.is_dataset_numeric(X[:, 1:3]) is True


def test_numeric_kinds_with_markers_still_count_as_numeric():
    X = np.array([[1.5, 1], [np.nan, 2], [2.5, 3]], dtype=object)
    assert FCplus.is_dataset_numeric(X) is True
    assert FCplus.is_dataset_preprocessed(X) is False


def test_finders_split_the_columns():
    X = np.column_stack([np.arange(40) % 3, np.arange(40) * 1.5, np.arange(40)])
    cat = FCplus.find_categorical_columns(X)
    num = FCplus.find_numerical_columns(X)
    assert cat == [0] and num == [1, 2]
    assert all(isinstance(j, int) for j in cat + num)


@pytest.mark.parametrize("check, stop_after", [("is_dataset_preprocessed", 1), ("is_dataset_missing", 1),
                                                ("is_dataset_numeric", 1)])
def test_dataset_predicates_stop_at_the_first_failing_column(check, stop_after, whatis_calls):
    X = np.array([["a", 1.0], ["?", 2.0], ["c", 3.0]], dtype=object)
    assert getattr(FCplus, check)(X) is False
    assert len(whatis_calls) == stop_after


def test_finders_visit_every_column(whatis_calls):
    X = np.array([["a", 1.0], ["?", 2.0], ["c", 3.0]], dtype=object)
    assert FCplus.get_dataset_missing_columns(X) == [0]
    assert FCplus.get_dataset_non_numeric_columns(X) == [0]
    assert len(whatis_calls) == 4


def test_numeric_check_examines_every_column_when_the_string_one_is_last(whatis_calls):
    X = np.column_stack([np.arange(5.0), np.arange(5.0), np.array(list("abcde"), dtype=object)])
    assert FCplus.is_dataset_numeric(X) is False
    assert len(whatis_calls) == 3


def test_empty_list_is_not_the_default_markers():
    X = np.array([["a"], ["?"], ["b"]], dtype=object)
    assert FCplus.get_dataset_missing_columns(X) == [0]
    assert FCplus.get_dataset_missing_columns(X, []) == []
    assert FCplus.is_dataset_missing(X, []) is True


def test_caller_list_is_shared_by_every_column_and_call():
    markers = ["?"]
    X = np.array([["1", "x"], ["2", "y"], ["_", "_"], ["3", "x"]], dtype=object)
    FCplus.get_dataset_missing_columns(X, markers)
    assert "_" in markers
    # The marker discovered in column 0 is a reference marker for column 1.
    assert FCplus.get_dataset_missing_columns(X[:, 1:], markers) == [0]
    assert FCplus.get_dataset_missing_columns(X[:, 1:]) == []


def test_inputs_that_are_not_arrays_fail_where_read():
    with pytest.raises(AttributeError):
        FCplus.is_dataset_numeric([[1, 2], [3, 4]])
    # A frame is indexed as a matrix, X[:, 0], which pandas refuses.
    with pytest.raises(pd.errors.InvalidIndexError, match=r"^\(slice\(None, None, None\), 0\)$"):
        FCplus.get_dataset_missing_columns(pd.DataFrame({"a": [1.0], "b": [2.0]}))


def test_wide_tables_of_hundreds_of_columns(seeded):
    rows, cols = 500, 400
    X = np.random.rand(rows, cols)
    X[3, ::7] = np.nan
    assert FCplus.get_dataset_missing_columns(X) == list(range(0, cols, 7))
    assert FCplus.is_dataset_numeric(X) is True
    assert FCplus.get_dataset_non_numeric_columns(X) == []
    assert FCplus.find_categorical_columns(X) == []
    codes = np.random.randint(0, 4, size=(rows, cols))
    assert FCplus.find_categorical_columns(codes) == list(range(cols))
    assert FCplus.is_dataset_preprocessed(codes) is True


# --- label vectors ------------------------------------------------------------------

def test_classification_and_numerical():
    labels = np.array([0, 1, 1, 0] * 10)
    assert FCplus.is_dataset_for_classification(labels) is True
    assert FCplus.is_numerical(labels) is False
    target = np.arange(200) * 0.37
    assert FCplus.is_dataset_for_classification(target, X="ignored") is False
    assert FCplus.is_numerical(target) is True


def test_label_checks_shape_answers(monkeypatch):
    answer = np.bool_(True)
    monkeypatch.setattr(FCplus, "is_column_categorical",
                        staticmethod(lambda y, missing_values_reference_list=None: answer))
    assert FCplus.is_dataset_for_classification(np.array([1])) is answer
    assert FCplus.is_numerical(np.array([1])) is False
    monkeypatch.setattr(FCplus, "is_column_categorical",
                        staticmethod(lambda y, missing_values_reference_list=None: np.bool_(False)))
    assert FCplus.is_numerical(np.array([1])) is True


def test_get_classes_in_order_of_first_appearance():
    y = np.array(["Pa", "Qb", "Pa", "?"], dtype=object)
    assert FCplus.getClasses(y) == [("Pa", 2.0), ("Qb", 1.0)]
    assert FCplus.getClasses(y, False) == [("Pa", 2.0), ("Qb", 1.0), ("?", 1.0)]
    counts = [c for _, c in FCplus.getClasses(y)]
    assert all(type(c) is float for c in counts)


def test_get_classes_of_numbers():
    y = np.array([3, 1, 3, 2, 3])
    classes = FCplus.getClasses(y)
    assert classes == [(3, 3.0), (1, 1.0), (2, 1.0)]
    assert isinstance(classes[0][0], np.int64)
    assert FCplus.getClasses(y, True, [3]) == [(1, 1.0), (2, 1.0)]


def test_get_classes_leaves_nulls_out_when_a_null_marker_is_in_force():
    y = np.array([1.0, np.nan, 2.0, np.nan, 1.0])
    assert FCplus.getClasses(y) == [(1.0, 2.0), (2.0, 1.0)]
    assert FCplus.getClasses(y, True, [np.nan]) == [(1.0, 2.0), (2.0, 1.0)]
    objects = np.array(["a", None, "b", float("nan"), "a"], dtype=object)
    assert FCplus.getClasses(objects) == [("a", 2.0), ("b", 1.0)]
    # With the flag off the missing values are kept as classes.
    with_flag_off = FCplus.getClasses(y, False)
    assert [c for c in with_flag_off if not np.isnan(c[0])] == [(1.0, 2.0), (2.0, 1.0)]
    assert any(np.isnan(label) for label, _ in with_flag_off)


def reference_get_classes(y, exclude, found):
    if found and exclude:
        labels = [y[i] for i in range(y.shape[0]) if y[i] not in found]
    else:
        labels = [y[i] for i in range(y.shape[0])]
    return [(k, float(v)) for k, v in collections.Counter(labels).items()]


@settings(max_examples=150, deadline=None)
@given(values=st.lists(st.integers(-3, 3), min_size=1, max_size=40),
       dtype=st.sampled_from([np.int8, np.int64, np.uint16, np.uint64, np.float32, np.float64, object]),
       markers=st.lists(st.sampled_from([-1, 2, 0.0, 3.5, "?", "x"]), max_size=3),
       exclude=st.booleans())
def test_get_classes_matches_counter(values, dtype, markers, exclude):
    if dtype in (np.uint16, np.uint64):
        values = [abs(v) for v in values]
    y = np.array(values, dtype=dtype)
    found, _ = pk.numpy_whatis(y, list(markers))
    expected = reference_get_classes(y, exclude, found)
    got = FCplus.getClasses(y, exclude, list(markers))
    assert got == expected
    assert [type(k) for k, _ in got] == [type(k) for k, _ in expected]


def test_get_classes_needs_hashable_labels():
    y = np.empty(2, dtype=object)
    y[0], y[1] = [1], [2]
    # Values of no known kind come back as missing values, so only the flag off counts them.
    assert FCplus.getClasses(y, True, []) == []
    with pytest.raises(TypeError, match="unhashable"):
        FCplus.getClasses(y, False, [])


# --- DatasetS ---------------------------------------------------------------------------

class WideningFrame:
    """A frame whose withColumn returns a widened copy, as the engine's frames do."""

    def __init__(self, columns):
        self.data = dict(columns)

    @property
    def columns(self):
        return list(self.data)

    def __getitem__(self, name):
        return self.data[name]

    def withColumn(self, name, values):
        data = dict(self.data)
        data[name] = values
        return WideningFrame(data)


def test_dataset_keeps_the_frame():
    df = pd.DataFrame({"a": [1.0]})
    assert DatasetS(df).df is df
    assert DatasetS.__bases__ == (object,) and DatasetS.__doc__ is None


def test_add_new_columns_through_with_column():
    calls = []

    def fun(col):
        calls.append(col)
        return [v * 10 for v in col]

    ds = DatasetS(WideningFrame({"a": [1, 2], "b": [3, 4]}))
    assert ds.AddNewColumns(fun) is None
    assert ds.df.columns == ["a", "b", "loga", "logb"]
    assert ds.df["loga"] == [10, 20] and ds.df["logb"] == [30, 40]
    assert len(calls) == 2


def test_add_new_columns_on_a_pandas_frame():
    df = pd.DataFrame({"a": [1.0, np.e], "b": [1.0, 1.0]})
    ds = DatasetS(df)
    assert ds.AddNewColumns(np.log) is None
    assert list(ds.df.columns) == ["a", "b", "loga", "logb"]
    np.testing.assert_allclose(ds.df["loga"], [0.0, 1.0])
    assert list(df.columns) == ["a", "b"]          # the caller's frame is left as it was


def test_add_new_columns_edge_cases():
    empty = pd.DataFrame()
    ds = DatasetS(empty)
    assert ds.AddNewColumns(np.log) is None and ds.df is empty
    numbered = DatasetS(pd.DataFrame({0: [1.0]}))
    with pytest.raises(TypeError):
        numbered.AddNewColumns(np.log)
    with pytest.raises(AttributeError):
        DatasetS(object()).AddNewColumns(np.log)

    def failing(col):
        if col.name == "b":
            raise RuntimeError("boom")
        return col

    partial = DatasetS(pd.DataFrame({"a": [1.0], "b": [2.0]}))
    with pytest.raises(RuntimeError):
        partial.AddNewColumns(failing)
    assert list(partial.df.columns) == ["a", "b", "loga"]


def test_get_target_type():
    assert DatasetS.GetTargetType(np.array([0, 1] * 50)) == "classification"
    assert DatasetS.GetTargetType(np.arange(100) * 0.5) == "regression"
    assert DatasetS(None).GetTargetType(pd.Series(["a", "b", "a"])) == "classification"
    with pytest.raises(ZeroDivisionError, match="^float division$"):
        DatasetS.GetTargetType(np.array([]))


# A frame whose columns are one list it keeps, which `fun` empties and
# refills with a new name while the names are read.
SHRINKING_COLUMNS = r'''
from quarn_libs.utils.prep_kernels import DatasetS


class ListFrame:
    def __init__(self, names):
        self.columns = names

    def __getitem__(self, name):
        return name

    def withColumn(self, name, values):
        return self


names = ["c%d" % k for k in range(200)]
read = []


def fun(column):
    read.append(column)
    names[:] = [object()]
    return column


DatasetS(ListFrame(names)).AddNewColumns(fun)
print(read == ["c%d" % k for k in range(200)])
'''


def test_add_new_columns_reads_the_names_the_frame_had_when_called():
    code, out, err = run_child(SHRINKING_COLUMNS)
    assert (code, out) == (0, "True\n"), err[-3000:]
