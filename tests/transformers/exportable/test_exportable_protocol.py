"""Every exportable step is an ordinary scikit-learn estimator: it runs inside
a Pipeline with the same result, and a fitted chain of steps pickles (clone,
pickle and deepcopy of each step: tests/test_estimator_roundtrip.py)."""
import pickle

import numpy as np
import pytest
import scipy.sparse
from sklearn.base import clone
from sklearn.pipeline import Pipeline

import quarn_libs.transformers.exportable as ex

NAN = np.nan

MIXED = np.array([["a b", "1.5", 3, "x"],
                  ["c", "?", NAN, "y"],
                  ["a b", "2", 5, "x"],
                  ["d", "-", 7, "z"]], dtype=object)
NUMERIC = np.array([[1.0, NAN, 3.0], [4.0, 5.0, NAN], [7.0, 8.0, 9.0], [2.0, 2.0, 2.0]])
CATEGORIES = np.array([["a", "x"], ["b", "y"], ["a", "y"], ["c", "x"]], dtype=object)
BOOLS = np.array([[True, False], [False, False], [True, True]])

# (id, factory, data): the factory makes a fresh step, the data fits it.
CASES = [
    ("ColumnSelector", lambda: ex.ColumnSelector([2, 0]), MIXED),
    ("NumpyColumnSelector", lambda: ex.NumpyColumnSelector(columns=[3, 1]), MIXED),
    ("NumpyApplyAlongAxis", lambda: ex.NumpyApplyAlongAxis(np.sum, 0, [0, 2]), NUMERIC),
    ("NumpyReplaceMissingValues", lambda: ex.NumpyReplaceMissingValues(["?", "-"]), MIXED),
    ("NumpyReplaceUnknownValues", lambda: ex.NumpyReplaceUnknownValues(), CATEGORIES),
    ("NumpyPermuteArray", lambda: ex.NumpyPermuteArray([2, 0, 1, 3]), MIXED),
    ("OptStandardScaler", lambda: ex.OptStandardScaler(), np.nan_to_num(NUMERIC)),
    ("CatImputer", lambda: ex.CatImputer("most_frequent", NAN), MIXED),
    ("CatEncoder", lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error"), CATEGORIES),
    ("NumImputer", lambda: ex.NumImputer("mean", NAN), NUMERIC),
    ("AllPassPreprocessingTransformer", lambda: ex.AllPassPreprocessingTransformer(), MIXED),
    ("CompressStrings", lambda: ex.CompressStrings("string", ["char_str", "float_str", "int_num", "char_str"],
                                                   [[], [], [], []]), MIXED),
    ("FloatStr2Float", lambda: ex.FloatStr2Float(["char_str", "float_str", "int_num", "char_str"]), MIXED),
    ("float32_transform", lambda: ex.float32_transform(), NUMERIC),
    ("boolean2float", lambda: ex.boolean2float(), BOOLS),
]
IDS = [c[0] for c in CASES]


def assert_same(a, b):
    if scipy.sparse.issparse(a):
        a, b = a.toarray(), b.toarray()
    a, b = np.asarray(a), np.asarray(b)
    assert a.shape == b.shape and a.dtype == b.dtype
    for u, v in zip(a.ravel().tolist(), b.ravel().tolist()):
        assert u == v or (u != u and v != v), (u, v)


def test_every_step_is_covered():
    names = {n for n in dir(ex) if isinstance(getattr(ex, n), type) and getattr(ex, n).__module__ == ex.__name__}
    assert names == set(IDS)


@pytest.mark.parametrize("name,make,X", CASES, ids=IDS)
def test_inside_pipeline(name, make, X):
    expected = make().fit_transform(X)
    pipe = Pipeline([("step", make())])
    assert_same(pipe.fit_transform(X), expected)
    assert_same(pipe.transform(X), expected)


def test_engine_chain_in_pipeline_pickles():
    """Steps chained as the engine chains them, fitted, pickled, applied."""
    dtypes = ["char_str", "float_str", "int_num", "char_str"]
    pipe = Pipeline([
        ("select", ex.ColumnSelector([0, 1, 2, 3])),
        ("missing", ex.NumpyReplaceMissingValues(["?", "-"])),
        ("unknown", ex.NumpyReplaceUnknownValues(known_values_list=None)),
        ("numbers", ex.FloatStr2Float(dtypes)),
        ("compress", ex.CompressStrings("string", dtypes, [[], [], [], []])),
        ("select_cat", ex.NumpyColumnSelector([0, 3])),
        ("impute", ex.CatImputer("most_frequent", NAN)),
        ("encode", ex.CatEncoder("ordinal", "auto", np.float64, "error")),
        ("scale", ex.OptStandardScaler()),
        ("f32", ex.float32_transform()),
    ])
    out = pipe.fit_transform(MIXED)
    assert out.dtype == np.float32 and out.shape == (4, 2)
    again = pickle.loads(pickle.dumps(pipe))
    assert_same(again.transform(MIXED), out)


def _numbers():
    rng = np.random.RandomState(0)
    X = rng.rand(40, 2)
    X[::7, 0] = NAN
    return X, (X[:, 1] > 0.5).astype(int)


def _words():
    X, y = _numbers()
    return np.where(X > 0.5, "hi", "lo").astype(object), y


# A grid search sets parameters on a clone and fits it: the wrapped estimator
# must follow the step's parameters then.
GRID_CASES = [
    (lambda: ex.NumImputer("mean", NAN), "strategy", ["mean", "median", "constant"], _numbers,
     lambda step, value: step.imputer.strategy == value),
    (lambda: ex.CatImputer("mean", NAN), "strategy", ["mean", "median"], _numbers,
     lambda step, value: step.imputer.strategy == value),
    (lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error"), "encoding", ["ordinal", "onehot-dense"], _words,
     lambda step, value: (type(step.encoder).__name__ == "OneHotEncoder") == (value == "onehot-dense")),
    (lambda: ex.OptStandardScaler(False), "use_scaler_flag", [False, True], _numbers,
     lambda step, value: hasattr(step, "scaler") == value),
]


@pytest.mark.parametrize("make,param,values,data,check", GRID_CASES, ids=["NumImputer", "CatImputer", "CatEncoder",
                                                                       "OptStandardScaler"])
def test_grid_search_settings_reach_the_wrapped_estimator(make, param, values, data, check):
    from sklearn.impute import SimpleImputer
    from sklearn.linear_model import LogisticRegression
    from sklearn.model_selection import GridSearchCV

    X, y = data()
    pipe = Pipeline([("step", make()), ("fill", SimpleImputer()), ("model", LogisticRegression())])
    search = GridSearchCV(pipe, {"step__" + param: values}, cv=2).fit(X, y)
    assert search.best_params_["step__" + param] in values
    for value in values:
        fitted = clone(pipe).set_params(**{"step__" + param: value}).fit(X, y)
        assert check(fitted.named_steps["step"], value), value
