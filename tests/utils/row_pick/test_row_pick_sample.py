"""Row samples with their positions: size checks, the stratified draw and its
plain fallback, and the engine-facing wrapper."""
import importlib.machinery

import numpy as np
import pandas as pd
import pytest
import sklearn.model_selection

import quarn_libs.utils.row_pick as rp

FRACTION = "Parameter 'test_size' is of type: {}.It should be between 0 and 1. Its current value is: {}"
COUNT = ("Parameter 'test_size' is of type: {}.It should be between 0 and maximum number of 'X' rows. "
         "Its current value is: {}. Maximum number of rows is: {}")


@pytest.fixture
def splitter(monkeypatch):
    calls = []
    real = sklearn.model_selection.train_test_split

    def spy(*arrays, **kwargs):
        calls.append((arrays, kwargs))
        return real(*arrays, **kwargs)

    monkeypatch.setattr(rp, "train_test_split", spy)
    return calls


def data(n=20):
    return np.arange(2 * n).reshape(n, 2), np.array([0, 1] * (n // 2))


def test_module_body():
    assert isinstance(rp.__loader__, importlib.machinery.ExtensionFileLoader)
    assert rp.__all__ == ["sample", "numpy_sample_rows"]
    assert rp.np is np and rp.pd is pd and rp.train_test_split is sklearn.model_selection.train_test_split
    assert rp.sample.__defaults__ == (None, None, 33, True, True)
    assert rp.numpy_sample_rows.__defaults__ == (33, True)


def test_no_size_returns_the_inputs():
    X, y = data()
    got = rp.sample(X, y)
    assert got[0] is X and got[1] is y and got[2].tolist() == list(range(20)) and got[2].dtype == np.int_
    got = rp.sample(X)
    assert len(got) == 2 and got[0] is X


@pytest.mark.parametrize("size", [0.0, 1.0, -0.5, 1.5, np.float64(1.0), float("nan")])
def test_fraction_out_of_range(splitter, size):
    with pytest.raises(ValueError) as info:
        rp.sample(*data(), test_size=size)
    assert str(info.value) == FRACTION.format(type(size), size)
    assert splitter == []


@pytest.mark.parametrize("size", [0, -1, 20, 21, np.int64(20), False])
def test_count_out_of_range(splitter, size):
    with pytest.raises(ValueError) as info:
        rp.sample(*data(), test_size=size)
    assert str(info.value) == COUNT.format(type(size), size, 20)
    assert splitter == []


def test_sizes_in_range():
    X, y = data()
    Xs, ys, pos = rp.sample(X, y, test_size=0.5)
    assert len(pos) == 10 and sorted(np.bincount(ys)) == [5, 5]
    Xs, pos = rp.sample(X, test_size=19)
    assert len(pos) == 19 and len(set(pos.tolist())) == 19
    np.testing.assert_array_equal(Xs, X[pos])
    Xs, pos = rp.sample(X, test_size=np.int64(3))
    assert len(pos) == 3


def test_float32_is_left_to_the_splitter():
    with pytest.raises(ValueError) as info:
        rp.sample(*data(), test_size=np.float32(1.5))
    assert not str(info.value).startswith("Parameter 'test_size'")


def test_shuffle_only_reaches_an_unlabelled_draw(splitter):
    X, y = data()
    a = rp.sample(X, y, test_size=5, shuffle=False)
    b = rp.sample(X, y, test_size=5, shuffle=False)
    assert splitter[0][1]["shuffle"] is True and splitter[0][1]["stratify"] is y
    np.testing.assert_array_equal(a[2], b[2])
    rp.sample(X, test_size=5, shuffle=False)
    assert splitter[-1][1] == {"test_size": 5, "random_state": 33, "shuffle": False}
    assert len(splitter[-1][0]) == 2


@pytest.mark.parametrize("y", [
    np.array([0] * 9 + [1] * 10 + [2]),  # a class with a single row
    np.array([0, 1, 2, 3, 4] * 4),        # more classes than sampled rows
    np.array([0.0, np.inf] * 10),         # labels the splitter refuses to stratify
])
def test_refused_stratified_draw_falls_back_to_a_plain_draw(splitter, y):
    X = np.arange(40).reshape(20, 2)
    Xs, ys, pos = rp.sample(X, y, test_size=3, random_state=5)
    assert [kwargs["stratify"] is None for _, kwargs in splitter] == [False, True]
    assert splitter[1][1]["random_state"] == 5 and splitter[1][1]["test_size"] == 3
    assert len(pos) == 3
    np.testing.assert_array_equal(Xs, X[pos])
    np.testing.assert_array_equal(ys, y[pos])


def test_refusal_without_stratification_reaches_the_caller(monkeypatch):
    error = ValueError("refused")

    def refuse(*arrays, **kwargs):
        raise error

    monkeypatch.setattr(rp, "train_test_split", refuse)
    with pytest.raises(ValueError) as info:
        rp.sample(*data(), test_size=3, stratify_flag=False)
    assert info.value is error
    with pytest.raises(ValueError):
        rp.sample(*data(), test_size=3)  # the plain redraw fails too


def test_same_seed_same_sample():
    X, y = data(50)
    a, b = rp.sample(X, y, test_size=0.3), rp.sample(X, y, test_size=0.3)
    np.testing.assert_array_equal(a[2], b[2])
    np.testing.assert_array_equal(a[0], b[0])


def test_frame_keeps_its_labels_positions_are_positions():
    frame = pd.DataFrame({"a": range(10)}, index=range(100, 110))
    Xs, pos = rp.sample(frame, test_size=4)
    assert list(Xs.index) == [100 + p for p in pos.tolist()]


@pytest.mark.parametrize("size", [None, 0, -1, 0.0])
def test_wrapper_without_sampling(size):
    X, y = data()
    got = rp.numpy_sample_rows(X, y, size, "classification")
    assert got[0] is X and got[1] is y and got[2] == list(range(20))
    for flag in (False, None):
        got = rp.numpy_sample_rows(X, y, size, "regression", return_sampled_indices=flag)
        assert len(got) == 2 and got[0] is X and got[1] is y


@pytest.mark.parametrize("learning_type, stratified", [
    ("classification", True), ("regression", False), ("Classification", False), (None, False)])
def test_wrapper_stratifies_only_classification(splitter, learning_type, stratified):
    X, y = data()
    Xs, ys, pos = rp.numpy_sample_rows(X, y, 0.25, learning_type, random_state=4)
    assert (splitter[0][1]["stratify"] is y) == stratified and splitter[0][1]["random_state"] == 4
    assert len(pos) == 5


def test_wrapper_refuses_other_learning_types(splitter):
    for learning_type in (np.str_("classification"), 1):
        with pytest.raises(TypeError, match="learning_type.*str"):
            rp.numpy_sample_rows(*data(), 0.5, learning_type)
    assert splitter == []
    with pytest.raises(ValueError, match="between 0 and 1"):
        rp.numpy_sample_rows(*data(), 1.5, "regression")


def test_wrapper_without_labels_keeps_them_none():
    X, _ = data()
    Xs, ys, pos = rp.numpy_sample_rows(X, None, 5, "regression")
    assert ys is None and len(pos) == 5
    np.testing.assert_array_equal(Xs, X[pos])
