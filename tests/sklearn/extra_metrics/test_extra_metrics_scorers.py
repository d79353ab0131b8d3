"""The scorers extra_metrics adds to scikit-learn, and its metrics."""
import math
import os
import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest
import sklearn.metrics
from sklearn.linear_model import LinearRegression
from sklearn.metrics import get_scorer
from sklearn.metrics._scorer import _SCORERS
from sklearn.model_selection import cross_val_score

import quarn_libs.sklearn.extra_metrics as em

EM = em.ExtraMetrics
KEYS = {
    "neg_root_mean_squared_error": "root_mean_squared_error",
    "neg_root_mean_squared_log_error": "root_mean_squared_log_error",
    "normalized_gini_coefficient": "normalized_gini_coefficient",
}


def test_module_body():
    assert em.np is np and em.me is sklearn.metrics and em.SCORERS is sklearn.metrics.SCORERS
    assert em.make_scorer is sklearn.metrics.make_scorer
    assert em.mean_squared_error is sklearn.metrics.mean_squared_error
    assert em.mean_squared_log_error is sklearn.metrics.mean_squared_log_error
    assert isinstance(em.extraMetrics, EM) and EM.__bases__ == (object,)
    own = [k for k in vars(EM) if not k.startswith("__") or k == "__init__"]
    assert own == ["__init__", "root_mean_squared_log_error", "root_mean_squared_error", "gini",
                   "normalized_gini_coefficient"]


@pytest.mark.parametrize("key, name", KEYS.items())
def test_registered_where_scikit_learn_looks(key, name):
    fn = getattr(EM, name)
    assert getattr(sklearn.metrics, name) is fn
    for registry in (dict.__getitem__(sklearn.metrics.SCORERS, key), _SCORERS[key], get_scorer(key)):
        assert registry._score_func is fn
    assert dict.__getitem__(sklearn.metrics.SCORERS, key) is _SCORERS[key]
    assert _SCORERS[key]._sign == (1 if name == "normalized_gini_coefficient" else -1)


def test_new_instance_replaces_the_scorers():
    before = _SCORERS["normalized_gini_coefficient"]
    EM()
    assert _SCORERS["normalized_gini_coefficient"] is not before
    assert dict.__getitem__(sklearn.metrics.SCORERS, "normalized_gini_coefficient") is _SCORERS[
        "normalized_gini_coefficient"]


@pytest.mark.parametrize("actual, pred, gini, normalized", [
    ([1, 0, 0, 1], [0.9, 0.1, 0.2, 0.8], 0.25, 1.0),
    ([1, 0, 0, 1], [0.1, 0.9, 0.8, 0.2], -0.25, -1.0),
    ([0, 0, 1], [0.5, 0.5, 0.5], -1 / 3, -1.0),
])
def test_gini_values(actual, pred, gini, normalized):
    assert EM.gini(actual, pred) == pytest.approx(gini)
    assert em.extraMetrics.normalized_gini_coefficient(actual, pred) == pytest.approx(normalized)
    assert isinstance(EM.gini(actual, pred), np.float64)


def reference_gini(actual, pred):
    table = np.asarray(np.c_[actual, pred, np.arange(len(actual))], dtype=float)
    table = table[np.lexsort((table[:, 2], -1 * table[:, 1]))]
    total = table[:, 0].sum()
    gini_sum = table[:, 0].cumsum().sum() / total
    gini_sum -= (len(actual) + 1) / 2.0
    return gini_sum / len(actual)


def same(a, b):
    return (math.isnan(a) and math.isnan(b)) or a == b


rng = np.random.default_rng(3)
BIG = rng.normal(size=30000) * 1e3


@pytest.mark.parametrize("actual, pred", [
    (BIG, rng.normal(size=30000)),
    (BIG[::2], np.round(rng.normal(size=15000), 1)),              # strided, many ties
    (BIG[:5000].astype(">f8"), rng.integers(0, 5, 5000).astype(">i4")),  # big-endian
    (rng.integers(0, 3, 300), np.where(rng.random(300) < 0.1, np.nan, rng.random(300))),  # NaN predictions
    ([True, False, True], [1, 2, 3]),
    ([3, 1, 2], ["0.5", "0.25", "0.75"]),                            # texts: NumPy's stacking decides
    (np.array([1, 2, 3], dtype=object), [0.1, 0.3, 0.2]),
    (np.array([[1], [0], [1]]), np.array([[0.2], [0.1], [0.3]])),    # columns
    ([], []),
    ([0, 0, 0], [1, 2, 3]),
])
def test_gini_is_the_numpy_formulation(actual, pred):
    with np.errstate(all="ignore"):
        expected = reference_gini(actual, pred)
        assert same(float(EM.gini(actual, pred)), float(expected))


def test_gini_does_not_depend_on_the_buffer_layout():
    readonly = BIG.copy()
    readonly.setflags(write=False)
    pred = rng.normal(size=BIG.size)
    assert EM.gini(readonly, pred) == reference_gini(BIG, pred)
    old = np.getbufsize()
    try:
        np.setbufsize(1024)
        assert EM.gini(BIG, pred) == reference_gini(BIG, pred)
    finally:
        np.setbufsize(old)


def test_gini_refusals():
    with pytest.raises(AssertionError):
        EM.gini([1, 2], [1])
    with pytest.raises(ValueError):
        EM.gini(["a", "b"], [1, 2])
    with pytest.raises(TypeError):
        EM.gini(5, 5)
    with pytest.raises(ValueError, match="inhomogeneous|sequence"):
        EM.gini([[1], [1, 2]], [1, 2])
    with np.errstate(all="ignore"):
        assert math.isnan(EM.normalized_gini_coefficient([1], [1]))


def test_error_metrics():
    assert EM.root_mean_squared_error([0, 0], [3, 4]) == pytest.approx(math.sqrt(12.5))
    assert EM.root_mean_squared_log_error([0, 0], [math.e - 1, math.e - 1]) == pytest.approx(1.0)
    raw = EM.root_mean_squared_error([[0, 0], [0, 0]], [[3, 1], [4, 1]], multioutput="raw_values")
    np.testing.assert_allclose(raw, [math.sqrt(12.5), 1.0])
    weighted = EM.root_mean_squared_error([0, 0], [3, 4], sample_weight=[1, 0])
    assert weighted == pytest.approx(3.0)
    with pytest.raises(ValueError):
        EM.root_mean_squared_log_error([-1], [1])


def fitted():
    X = np.arange(20, dtype=float).reshape(10, 2)
    y = X[:, 0] * 2 + np.sin(X[:, 1])
    return LinearRegression().fit(X, y), X, y


def test_scorers_on_a_fitted_model():
    model, X, y = fitted()
    rmse = math.sqrt(np.mean((model.predict(X) - y) ** 2))
    assert get_scorer("neg_root_mean_squared_error")(model, X, y) == pytest.approx(-rmse)
    assert get_scorer("normalized_gini_coefficient")(model, X, y) == pytest.approx(
        EM.normalized_gini_coefficient(y, model.predict(X)))


def test_scorers_pickle_and_reach_worker_processes():
    for key in KEYS:
        scorer = pickle.loads(pickle.dumps(_SCORERS[key]))
        assert scorer._score_func is getattr(EM, KEYS[key])
    model, X, y = fitted()
    scores = cross_val_score(model, X, y, cv=2, n_jobs=2, scoring="neg_root_mean_squared_error")
    assert scores.shape == (2,) and (scores <= 0).all()


def run_isolated(prelude):
    """Imports the module in a fresh interpreter after `prelude`; returns what it prints."""
    script = textwrap.dedent(prelude) + textwrap.dedent("""
        import quarn_libs.sklearn.extra_metrics as em  # first: it loads scikit-learn's metrics itself
        import sklearn.metrics._scorer as s
        print(sorted(k for k in s._SCORERS if k in ("CompositeScorer", "normalized_gini_coefficient")))
        print(sorted(k for k in dict.keys(em.SCORERS) if k == "CompositeScorer"))
        print(hasattr(em, "CompositeScorer"))
        entry = s._SCORERS.get("CompositeScorer")
        print(getattr(entry, "kwargs", None))
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ.copy())
    assert out.returncode == 0, out.stderr
    return out.stdout.split("\n")[:4]


STAND_IN = """
    import sys, types
    for name in ["quarn_common", "quarn_common.sklearn", "quarn_common.sklearn.composite_scorer"]:
        sys.modules[name] = types.ModuleType(name)
    class CompositeScorer:
        def __init__(self, **kwargs):
            {body}
            self.kwargs = kwargs
    sys.modules["quarn_common.sklearn.composite_scorer"].CompositeScorer = CompositeScorer
"""


@pytest.mark.parametrize("prelude, expected", [
    ("", ["['normalized_gini_coefficient']", "[]", "False", "None"]),
    ("import sys; sys.modules['quarn_common'] = None",
     ["['normalized_gini_coefficient']", "[]", "False", "None"]),
    (STAND_IN.format(body="pass"),
     ["['CompositeScorer', 'normalized_gini_coefficient']", "['CompositeScorer']", "True", "{'use_cache': False}"]),
    (STAND_IN.format(body="raise RuntimeError('no')"),
     ["['normalized_gini_coefficient']", "[]", "True", "None"]),
])
def test_composite_scorer(prelude, expected):
    assert run_isolated(prelude) == expected
