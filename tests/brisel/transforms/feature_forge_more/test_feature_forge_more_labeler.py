"""StringLabeler: text columns to labels or epochs, other columns passed through."""

import numpy as np
import pandas as pd
import pytest

F64 = np.dtype("float64")


def table(rows=40, missing=False):
    """A (float64), B (categorical text), C (date texts), D (free text)."""
    X = np.empty((rows, 4), dtype=object)
    X[:, 0] = np.arange(rows) / 2
    X[:, 1] = np.array(["b", "a", "b", "c"], dtype=object)[np.arange(rows) % 4]
    X[:, 2] = [f"2021-03-{1 + i % 28:02d}" for i in range(rows)]
    X[:, 3] = [f"note {i}" for i in range(rows)]
    if missing:
        X[3, 1], X[5, 1], X[4, 2], X[7, 2] = None, np.nan, None, np.nan
    return X


def fitted(ffm, X, **kw):
    return ffm.StringLabeler(**kw).fit(X, None, col_names=["A", "B", "C", "D"], col_dtypes=[F64, "object", "object", "object"])


def test_columns_become_labels_epochs_or_nothing(ffm):
    X = table()
    s = fitted(ffm, X)
    assert (s.string_feats_, s.string_categorical_feats_, s.string_datetime_feats_) == ([1, 2, 3], [1], [2])
    assert s.label_maps_ == {1: {"b": 0, "a": 1, "c": 2}} and s.col_count_ == 4
    out = s.transform(X)
    assert out.shape == (40, 3)
    assert s.new_column_names_ == ["A", "B__catlist", "C__dt"]
    assert s.new_column_dtypes_ == [F64, np.dtype("int16"), np.dtype("int64")]
    np.testing.assert_array_equal(out[:, 0], X[:, 0].astype(float))
    assert out[:4, 1].tolist() == [0, 1, 0, 2]
    assert out[0, 2] == pd.Timestamp("2021-03-01").value


def test_label_map_and_unseen_labels(ffm):
    m = ffm.StringLabeler.get_label_map(np.array(["b", "a", "b", "c"], dtype=object))
    assert m == {"b": 0, "a": 1, "c": 2} and list(m) == ["b", "a", "c"]
    labels = ffm.StringLabeler.get_labels(np.array(["c", "z", "a"], dtype=object), m)
    assert labels.tolist() == [2, -1, 1] and labels.dtype == np.int64
    assert ffm.StringLabeler.get_labels(np.array([], dtype=object), m).shape == (0,)


def test_missing_texts_are_labelled_minus_one_and_missing_dates_are_nan(ffm):
    X = table(missing=True)
    s = fitted(ffm, X)
    assert s.string_categorical_feats_ == [1] and s.string_datetime_feats_ == [2]
    assert s.label_maps_[1] == {"b": 0, "a": 1, "c": 2}
    out = s.transform(X)
    assert out[3, 1] == -1 and out[5, 1] == -1 and out[4, 1] == 0
    assert np.isnan(out[4, 2]) and np.isnan(out[7, 2]) and out[0, 2] == pd.Timestamp("2021-03-01").value
    assert s.new_column_dtypes_[2] == F64
    epochs = s.get_epochs_from_datetime(np.array(["2021-03-01", None], dtype=object))
    assert epochs.dtype == F64 and np.isnan(epochs[1])


def test_identity_and_switches(ffm):
    s = ffm.StringLabeler()
    assert (s.drop_string_cols, s.datetime_to_epoch, s.col_names, s.col_dtypes) == (True, True, None, None)
    assert s.name == "StringLabeler" and s.long_name == s.uid
    assert s.uid.startswith("TA2-StringLabeler_") and len(s.uid) == len("TA2-StringLabeler_") + 36
    assert ffm.StringLabeler().uid != s.uid
    # 1 is true but not True: dates are then tested as categories.
    X = table()
    X[:, 2] = np.array(["2021-01-01", "2021-01-02"], dtype=object)[np.arange(40) % 2]
    s = fitted(ffm, X, datetime_to_epoch=1)
    assert s.string_datetime_feats_ == [] and s.string_categorical_feats_ == [1, 2]


def test_constructor_names_and_integer_labels(ffm):
    X = table()[:, :2]
    s = ffm.StringLabeler(col_names=[3, 4], col_dtypes=[F64, np.dtype(object)]).fit(X, None)
    s.transform(X)
    assert s.new_column_names_ == [3, "4__catlist"]


def test_no_column_left_keeps_the_rows(ffm):
    X = table()[:, 3:]
    s = ffm.StringLabeler().fit(X, None, col_names=["D"], col_dtypes=["object"])
    out = s.transform(X)
    assert out.shape == (40, 0) and s.new_column_names_ == []


def test_column_count_must_match(ffm):
    X = np.ones((3, 5))
    s = ffm.StringLabeler().fit(X, None, col_names=list("abcde"), col_dtypes=[F64] * 5)
    with pytest.raises(ValueError, match=r"^Input dimensions not the same as in fit \(5\) and predict \(4\)$"):
        s.transform(np.ones((3, 4)))
    assert s.new_column_names_ == []


def test_failures(ffm):
    with pytest.raises(TypeError):
        ffm.StringLabeler().fit(np.ones((2, 1)), None)
    with pytest.raises(AttributeError, match="col_count_"):
        ffm.StringLabeler().transform(np.ones((2, 1)))
    with pytest.raises(TypeError):
        ffm.StringLabeler().fit(np.ones((2, 1)))  # y is required


class Noisy:
    """A value whose hashing rewrites the column holding it."""

    def __init__(self, column):
        self.column = column

    def __hash__(self):
        self.column[:] = "x"
        return 7

    def __eq__(self, other):
        return self is other


def test_hostile_values_do_not_crash(ffm):
    # The entries are read where the column holds them: the first value's
    # hash rewrites the rest to "x" before they are read.
    col = np.empty(4, dtype=object)
    col[:] = [Noisy(col) for _ in range(4)]
    assert ffm.StringLabeler.get_labels(col, {"x": 5}).tolist() == [-1, 5, 5, 5]
    col[:] = values = [Noisy(col) for _ in range(4)]
    label_map = ffm.StringLabeler.get_label_map(col)
    assert list(label_map) == [values[0], "x"] and list(label_map.values()) == [0, 1]


def test_no_rows_fails_in_the_categorical_test(ffm):
    X = np.empty((0, 2), dtype=object)
    with pytest.raises(ZeroDivisionError, match="float division"):
        ffm.StringLabeler(datetime_to_epoch=False).fit(X, None, col_names=["a", "b"], col_dtypes=["object"] * 2)


class KnowsEverything(dict):
    """A map whose own lookups find every key."""

    def __contains__(self, key):
        return True

    def __missing__(self, key):
        return 7


@pytest.mark.parametrize("column, label_map", [
    (np.array(["b", "a", "z"], dtype=object), {"a": 1.5, "b": 2}),       # the first label's type holds
    (np.array(["a", "z", "b"], dtype=object), {"a": 1.5, "b": 2}),
    (np.array([["a", "b"], ["z", "a"]], dtype=object), {"a": 0, "b": 1}),  # the column's shape is kept
    (["a", 1], {1: 0, "a": 3}),
    ("a", {"a": 3}),
    (np.array(["x", "y"], dtype=object), {"x": True, "y": False}),
    (np.array(["a", "z"], dtype=object), KnowsEverything(a=1)),           # a dict subclass's own lookups
])
def test_labels_are_typed_as_the_vectorising_wrapper_types_them(ffm, column, label_map):
    expected = np.vectorize(lambda x: label_map[x] if x in label_map else -1)(column)
    got = ffm.StringLabeler.get_labels(column, label_map)
    assert got.dtype == expected.dtype and got.shape == expected.shape
    np.testing.assert_array_equal(got, expected)


@pytest.mark.parametrize("dfc, expected", [
    ("xyx", {"x": 0, "y": 1}),                         # a text is walked by its characters
    (["b", None, "a", "b"], {"b": 0, "a": 1}),
    (pd.Series(["q", np.nan, "q", "r"]), {"q": 0, "r": 1}),
    (np.array([2.5, np.nan, 1.0, 2.5]), {2.5: 0, 1.0: 1}),
    (np.array(["u", "v", "u"]), {"u": 0, "v": 1}),
])
def test_label_map_walks_the_values_in_order(ffm, dfc, expected):
    got = ffm.StringLabeler.get_label_map(dfc)
    assert got == expected and list(got) == list(expected)


def test_label_map_of_a_matrix_walks_its_rows(ffm):
    with pytest.raises(TypeError, match="unhashable"):
        ffm.StringLabeler.get_label_map(np.array([["x", "y"], ["z", "x"]], dtype=object))


class Shrinking:
    """A value whose hashing shrinks the column holding it to one entry."""

    def __init__(self, column):
        self.column = column

    def __hash__(self):
        self.column.resize(1, refcheck=False)
        return 1

    def __eq__(self, other):
        return self is other


# The entries are read where the column holds them: once the first value's
# hash has shrunk it to that value alone, the walk ends there. The labels of
# the rows it did not reach stay -1, as for a value in no map (the first is
# in none either); the label map holds the one value read.
@pytest.mark.parametrize("call, expected", [
    (lambda ffm, col: ffm.StringLabeler.get_labels(col, {}).tolist(), lambda keep: [-1] * 64),
    (lambda ffm, col: ffm.StringLabeler.get_label_map(col), lambda keep: {keep[0]: 0}),
], ids=["get_labels", "get_label_map"])
def test_a_column_resized_while_read_does_not_crash(ffm, call, expected):
    col = np.empty(64, dtype=object)
    col[:] = [Shrinking(col) for _ in range(64)]
    keep = list(col)  # the values outlive the shrinking
    assert call(ffm, col) == expected(keep)
    assert col.shape == (1,) and len(keep) == 64
