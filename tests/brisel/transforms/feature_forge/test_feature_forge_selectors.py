import math
import warnings

import numpy as np
import pytest
from sklearn.ensemble import RandomForestRegressor
from sklearn.feature_selection import f_classif, f_regression

from quarn_libs.brisel.transforms.feature_forge import FS1, FS2, FS3


@pytest.fixture
def regression_data():
    rng = np.random.RandomState(0)
    X = rng.normal(size=(80, 10))
    y = X @ np.array([5.0, 0.1, 4.0, 0.2, 3.0, 0.3, 2.0, 0.4, 1.0, 0.0]) + rng.normal(scale=0.1, size=80)
    return X, y


def ranked(X, y):
    scores = f_regression(X, y)[0]
    return sorted(range(X.shape[1]), key=lambda i: (-scores[i], i)), scores


def test_fs1_keeps_must_keep_plus_best(regression_data):
    X, y = regression_data
    order, _ = ranked(X, y)
    fs = FS1([4, 1], 3, "regression").fit(X, y)
    best_others = [i for i in order if i not in (4, 1)][:3]
    assert fs.k_ == 3 and fs.cols_to_keep_final_ == sorted([1, 4] + best_others)
    out = fs.transform(X)
    assert np.array_equal(out, X[:, fs.cols_to_keep_final_])
    assert fs.transform(X, 4).shape == out.shape


@pytest.mark.parametrize("count, must_keep, k", [(0.5, [0, 1], 4), (0.05, [], 0), (5, [], 5)])
def test_fs1_count_rules(regression_data, count, must_keep, k):
    X, y = regression_data
    fs = FS1(must_keep, count, "regression").fit(X, y)
    assert fs.k_ == k and len(fs.cols_to_keep_final_) == len(must_keep) + k
    if k == 0 and not must_keep:
        assert fs.transform(X).shape == (80, 0)


@pytest.mark.parametrize("count", [0, -2])
def test_fs1_mean_rule(regression_data, count):
    X, y = regression_data
    _, scores = ranked(X, y)
    fs = FS1([], count, "regression").fit(X, y)
    assert fs.k_ == int((scores > np.mean(scores)).sum())


def test_fs1_constant_column_scores_zero_and_keeps_the_selection(regression_data):
    X, y = regression_data
    X = X.copy()
    X[:, 9] = 1.0
    labels = (y > 0).astype(int)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        raw = f_classif(X, labels)[0]
        assert np.isnan(raw[9])  # the F-test of a constant column
        fs = FS1([], 0, "classification").fit(X, labels)
    scores = np.nan_to_num(raw, nan=0.0)
    assert fs.k_ == int((scores > scores.mean()).sum()) > 0
    assert 9 not in fs.cols_to_keep_final_ and len(fs.cols_to_keep_final_) == fs.k_


def test_fs1_classification_uses_f_classif():
    X = np.array([[0.0, 1.0], [0.1, 0.0], [1.0, 1.0], [1.1, 0.0]])
    fs = FS1([], 1, "classification").fit(X, np.array([0, 0, 1, 1]))
    assert fs.cols_to_keep_final_ == [0]


def test_find_k_top_indices_greedy_rules():
    fs = FS1([2, 2], 10, "regression")
    fs.k_ = 10
    scores = [1.0, 5.0, 9.0, 5.0, float("nan")]
    fs.find_k_top_indices(scores)
    # ties to the lowest position, NaN never chosen past position 0, rounds stop at -inf
    assert fs.cols_to_keep_final_ == [0, 1, 2, 2, 3]
    assert scores[2] == 9.0
    fs.k_ = 1
    fs.cols_ids_must_keep = []
    fs.find_k_top_indices([float("nan"), 3.0])
    assert fs.cols_to_keep_final_ == [0]
    fs.cols_ids_must_keep = [-1]
    fs.k_ = 0
    fs.find_k_top_indices([1.0, 2.0])
    assert fs.cols_to_keep_final_ == [-1]


@pytest.mark.parametrize("must_keep, k, error", [([5], 1, IndexError), ([0.0], 1, TypeError), ([], 2.0, TypeError)])
def test_find_k_top_indices_refusals(must_keep, k, error):
    fs = FS1(must_keep, 1, "regression")
    fs.k_ = k
    with pytest.raises(error):
        fs.find_k_top_indices([1.0, 2.0, 3.0])


def test_fs1_every_column_must_keep(regression_data):
    X, y = regression_data
    fs = FS1(list(range(10)), 3, "regression").fit(X, y)
    assert fs.cols_to_keep_final_ == list(range(10))


def test_fs_transform_failure_prints_and_reraises(regression_data, capsys):
    X, y = regression_data
    fs = FS1([], 2, "regression").fit(X, y)
    with pytest.raises(IndexError):
        fs.transform(X[:, :1])
    lines = capsys.readouterr().out.splitlines()
    assert lines[0].startswith("Error in executing FS")
    assert lines[1] == "columns to keep" + str(fs.cols_to_keep_final_)
    assert lines[2] == "# of columns in df : 1"


def test_fs1_identity_and_params():
    a, b = FS1([1], 2, "regression"), FS1([1], 2, "regression")
    assert a.uid != b.uid and a.long_name == a.uid and a.uid.startswith("FS1-") and len(a.uid) == 40
    assert a.name == "FS1"
    assert a.get_params() == {"cols_ids_must_keep": [1], "additional_col_count_to_keep": 2, "ptype": "regression"}
    with pytest.raises(NotImplementedError):
        a.set_params(ptype="x")
    with pytest.raises(TypeError):
        FS1()
    with pytest.raises(TypeError):
        a.fit(np.zeros((2, 2)))


class Importances:
    """A model whose importances are given; records its seed and its fits."""

    def __init__(self, random_state=None, importances=(0.5, 0.3, 0.1, 0.1)):
        self.random_state = random_state
        self.importances = importances
        self.fitted = False

    def fit(self, X, y):
        self.fitted = True
        self.feature_importances_ = np.array(self.importances, dtype=float)
        return self


def test_fs2_with_a_class_seeds_seven_and_drops_the_model():
    X, y = np.zeros((4, 4)), np.zeros(4)
    fs = FS2([], 0, "regression", Importances).fit(X, y)
    assert fs.k_ == 2 and fs.cols_to_keep_final_ == [0, 1]
    assert not hasattr(fs, "eval_algo_")
    assert fs.get_params()["eval_algo"] is Importances


def test_fs2_with_an_instance_fits_a_copy():
    model = Importances(random_state=3, importances=(0.1, 0.9, 0.0, 0.0))
    fs = FS2([3], 1, "whatever", model).fit(np.zeros((4, 4)), np.zeros(4))
    assert fs.cols_to_keep_final_ == [1, 3] and not model.fitted
    assert fs.name == "FS2" and fs.uid.startswith("FS2-") and fs.long_name == fs.uid


def test_fs2_nan_importance_counts_as_zero():
    model = Importances(importances=(math.nan, 0.6, 0.3, 0.1))
    fs = FS2([], 0, "regression", model).fit(np.zeros((4, 4)), np.zeros(4))
    # the mean of (0, .6, .3, .1) is .25: two columns above it, the NaN one not among them
    assert fs.k_ == 2 and fs.cols_to_keep_final_ == [1, 2]
    fs = FS2([], 1, "regression", model).fit(np.zeros((4, 4)), np.zeros(4))
    assert fs.cols_to_keep_final_ == [1]


def test_fs2_with_a_real_model(regression_data):
    X, y = regression_data
    a = FS2([], 3, "regression", RandomForestRegressor).fit(X, y)
    b = FS2([], 3, "regression", RandomForestRegressor).fit(X, y)
    assert a.cols_to_keep_final_ == b.cols_to_keep_final_ and len(a.cols_to_keep_final_) == 3


@pytest.mark.parametrize("remove, kept", [([], [0, 1, 2, 3, 4]), ([3, 0], [1, 2, 4]), ([0, 1, 2, 3, 4], [])])
def test_fs3_removes_listed_columns(remove, kept):
    X = np.arange(10).reshape(2, 5)
    fs = FS3(remove)
    out = fs.fit_transform(X, np.zeros(2))
    assert np.array_equal(out, X[:, kept]) and out is not X and out.shape == (2, len(kept))
    assert fs.colids_to_remove == remove and not hasattr(fs, "uid")


@pytest.mark.parametrize("remove", [[5], [-1], [2, 2]])
def test_fs3_refuses_positions_not_present(remove):
    with pytest.raises(ValueError):
        FS3(remove).transform(np.zeros((2, 5)))


def test_fs3_signature_refusals():
    with pytest.raises(TypeError):
        FS3([0]).transform(np.zeros((2, 2)), 1)
    with pytest.raises(TypeError):
        FS3([0]).fit_transform(np.zeros((2, 2)))
