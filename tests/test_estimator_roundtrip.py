"""Every class of the package that is fitted survives the three ways scikit-learn
and its users copy estimators: `sklearn.base.clone` (refitted on the same data),
a pickle round trip and `copy.deepcopy` (of the fitted object). Each copy has the
original's parameters and gives the same transform or predict result.

One table for the whole package: a new fitted class gets a row here. A class
without `get_params` is cloned as scikit-learn clones it inside a Pipeline
(`safe=False`: a deep copy), and its stored attributes stand for its parameters.
"""
import copy
import pickle

import numpy as np
import pandas as pd
import pytest
from sklearn.base import clone
from sklearn.decomposition import PCA
from sklearn.preprocessing import StandardScaler
from sklearn.tree import DecisionTreeRegressor

from optional_libs import needs_xgboost

from quarn_libs.brisel.transforms import feature_forge as ff
from quarn_libs.brisel.transforms import feature_forge_more as ffm
from quarn_libs.estimators import xgboost as qx
from quarn_libs.transformers import exportable as ex
from quarn_libs.transformers import lean_field_stage, word_stages
from quarn_libs.transformers.date_time import calendar_stage, clock_parts

NAN = np.nan


class Row:
    """One fitted class: `make()` builds it, `data()` gives fresh fitting data
    (some steps change their input), `fit(est, data)` fits it and `apply(est,
    data)` gives the result to compare."""

    def __init__(self, make, data, fit=None, apply=None, clone_error=None):
        self.make, self.data = make, data
        self.fit = fit or (lambda est, d: est.fit(d))
        self.apply = apply or (lambda est, d: est.transform(d))
        # scikit-learn refuses to clone (and to list the parameters of) a
        # class whose constructor takes *args: its attributes stand for them.
        self.clone_error = clone_error


# ---------------------------------------------------------------- data

def mixed():
    return np.array([["a b", "1.5", 3, "x"],
                     ["c", "?", NAN, "y"],
                     ["a b", "2", 5, "x"],
                     ["d", "-", 7, "z"]], dtype=object)


def numeric():
    return np.array([[1.0, NAN, 3.0], [4.0, 5.0, NAN], [7.0, 8.0, 9.0], [2.0, 2.0, 2.0]])


def dense():
    rng = np.random.RandomState(0)
    return rng.uniform(1.0, 5.0, size=(12, 4))


def categories():
    return np.array([["a", "x"], ["b", "y"], ["a", "y"], ["c", "x"]], dtype=object)


def bools():
    return np.array([[True, False], [False, False], [True, True]])


def regression():
    rng = np.random.RandomState(0)
    X = rng.normal(size=(40, 5))
    return X, X @ np.array([5.0, 0.1, 4.0, 0.2, 3.0])


def frame():
    return pd.DataFrame({"d": ["2020-01-01", "2021-06-30", "2022-02-03"], "t": ["hello", "world", "again"],
                         "x": [1.5, 2.5, 4.0], "n": [1, 2, 3]})


def holes():
    return pd.DataFrame({"f": [1.0, np.nan, 4.0], "i": [1, 2, 4]}, index=[10, 11, 12])


def keyed():
    """A text key and a number, the group components' two columns."""
    X = np.array([["a", 1.0], ["b", 2.0], ["a", 4.0], ["c", 8.0], ["b", 3.0]], dtype=object)
    X[:, 1] = X[:, 1].astype(float)
    return X


def blobs():
    rng = np.random.default_rng(0)
    return np.vstack([rng.normal(0, 0.1, (40, 2)), rng.normal(5, 0.1, (40, 2)), [[20.0, -20.0]]])


def labeler_table():
    """A (float64), B (categorical text), C (date texts), D (free text), with holes."""
    X = np.empty((40, 4), dtype=object)
    X[:, 0] = np.arange(40) / 2
    X[:, 1] = np.array(["b", "a", "b", "c"], dtype=object)[np.arange(40) % 4]
    X[:, 2] = [f"2021-03-{1 + i % 28:02d}" for i in range(40)]
    X[:, 3] = [f"note {i}" for i in range(40)]
    X[3, 1], X[5, 1], X[4, 2], X[7, 2] = None, NAN, None, NAN
    return X


def days():
    return np.array([["2020-01-05", 1, "a"], ["2020-03-01", 2, "b"], ["2020-07-14", 3, "c"],
                     ["2020-12-31", 4, "d"]], dtype=object)


def dates():
    return np.array([["2020-01-02 03:04:05", 1.5, "x"], ["2021-05-06 07:08:09", 2.5, "y"],
                     ["2019-12-31 23:59:59", 3.5, "x"], ["2020-02-29 12:00:00", 4.5, "z"]], dtype=object)


WORDS = ("the quick brown fox jumps over lazy dog cat sat on mat red blue green small big "
         "house river tree road car train sun moon star").split()


def sentences():
    rng = np.random.RandomState(7)
    X = np.empty((300, 3), dtype=object)
    X[:, 0] = rng.randint(0, 1000, 300)
    X[:, 1] = [" ".join(rng.choice(WORDS, 6)) for _ in range(300)]
    X[:, 2] = rng.choice(["yes", "no"], 300)
    return X


def labelled():
    X = np.array([[0.0, 1.0], [0.1, 0.9], [0.2, 1.1], [1.0, 0.0], [0.9, 0.1], [1.1, 0.2]] * 3)
    return X, np.array(["no", "no", "no", "yes", "yes", "yes"] * 3)


def tenfold(*cols):
    return sum(cols) * 10


class Stage(lean_field_stage.LeanFieldStage):
    """The base is abstract: a stage gives its own constructor, as the date-part stages do."""

    def __init__(self, func, cols_to_be_transformed, pass_x_and_col_ref_only=False, delete_source_columns=False):
        super().__init__(func, cols_to_be_transformed, pass_x_and_col_ref_only, delete_source_columns)


class Quotient:
    """A pair transform of two one-column frames."""

    def fit(self, df):
        self.labels = list(df.columns)

    def transform(self, a, b):
        return a.values[:, 0] / b.values[:, 0]


class Blocks(word_stages.SmallDataTextTransformer):
    """A generator whose block for text column i is `width` columns of i."""

    def __init__(self, text_columns=None, column_headers_list=None, drop_columns=False, width=2):
        self.text_columns = text_columns
        self.column_headers_list = column_headers_list
        self.drop_columns = drop_columns
        self.width = width
        super().__init__("blocks")

    def generate_feature(self, index, column):
        return np.full((len(column), self.width), float(index))


def detect_seeded(est, X):
    """The detector samples with the process-wide generators."""
    import random

    random.seed(0)
    np.random.seed(0)
    return est.detect_string_type(X)


# ---------------------------------------------------------------- the table

def names_fit(names):
    """Fits a feature transform with column names and dtypes, as the engine does."""
    def fit(est, X):
        return est.fit(X, None, list(names), [X.dtype] * X.shape[1])
    return fit


def fit_xy(est, d):
    return est.fit(*d)


def fit_frame(est, d):
    return est.fit(d, None)


def transform_x(est, d):
    return est.transform(d[0])


def fit_proxy(est, X):
    """The proxy hands on transform only: fitting it fits what it stands for."""
    names_fit("abcd")(est.trobj, X)
    return est.fit(X, None, list("abcd"), None)


ROWS = {
    # exportable
    "ColumnSelector": Row(lambda: ex.ColumnSelector([2, 0]), mixed),
    "NumpyColumnSelector": Row(lambda: ex.NumpyColumnSelector(columns=[3, 1]), mixed),
    "NumpyApplyAlongAxis": Row(lambda: ex.NumpyApplyAlongAxis(np.sum, 0, [0, 2]), numeric, clone_error=RuntimeError),
    "NumpyReplaceMissingValues": Row(lambda: ex.NumpyReplaceMissingValues(["?", "-"]), mixed),
    "NumpyReplaceUnknownValues": Row(lambda: ex.NumpyReplaceUnknownValues(), categories),
    "NumpyPermuteArray": Row(lambda: ex.NumpyPermuteArray([2, 0, 1, 3]), mixed),
    "OptStandardScaler": Row(lambda: ex.OptStandardScaler(), lambda: np.nan_to_num(numeric())),
    "CatImputer": Row(lambda: ex.CatImputer("most_frequent", NAN), mixed),
    "CatEncoder": Row(lambda: ex.CatEncoder("ordinal", "auto", np.float64, "error"), categories),
    "NumImputer": Row(lambda: ex.NumImputer("mean", NAN), numeric),
    "AllPassPreprocessingTransformer": Row(lambda: ex.AllPassPreprocessingTransformer(), mixed),
    "CompressStrings": Row(lambda: ex.CompressStrings("string", ["char_str", "float_str", "int_num", "char_str"],
                                                      [[], [], [], []]), mixed),
    "FloatStr2Float": Row(lambda: ex.FloatStr2Float(["char_str", "float_str", "int_num", "char_str"]), mixed),
    "float32_transform": Row(lambda: ex.float32_transform(), numeric),
    "boolean2float": Row(lambda: ex.boolean2float(), bools),
    # feature_forge
    "MakeDFReady": Row(lambda: ff.MakeDFReady(), frame, fit=fit_frame),
    "FS1": Row(lambda: ff.FS1([1], 2, "regression"), regression, fit=fit_xy, apply=transform_x),
    "FS2": Row(lambda: ff.FS2([0], 1, "regression", DecisionTreeRegressor), regression, fit=fit_xy,
               apply=transform_x),
    "FS3": Row(lambda: ff.FS3([1, 3]), regression, fit=fit_xy, apply=transform_x),
    "TNoOp": Row(lambda: ff.TNoOp(np.log, "log", ["numeric"], None), frame, fit=fit_frame),
    "TA1": Row(lambda: ff.TA1(np.log, "log", ["numeric"]), dense, fit=names_fit("abcd")),
    "TA2": Row(lambda: ff.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None), dense, fit=names_fit("abcd")),
    "TGen": Row(lambda: ff.TGen(np.add, "s", 2, [["numeric"], ["numeric"]], [[], []]), dense,
                fit=names_fit("abcd")),
    "TB1": Row(lambda: ff.TB1(StandardScaler, "std", ["numeric"], None), dense, fit=names_fit("abcd")),
    "TB2": Row(lambda: ff.TB2(Quotient, "ratio", ["numeric"], None, ["numeric"], None), dense,
               fit=lambda est, X: est.fit(X, None)),
    "TAM": Row(lambda: ff.TAM(PCA(n_components=2), "pca"), dense, fit=names_fit("abcd")),
    "Tproxy": Row(lambda: ff.Tproxy(ff.TA1(np.sqrt, "sqrt", ["numeric"])), dense, fit=fit_proxy),
    "DropTransform": Row(lambda: ff.DropTransform("t"), frame, fit=fit_frame),
    "PreprocessDF": Row(lambda: ff.PreprocessDF(), frame, fit=fit_frame),
    # feature_forge_more
    "ImputerWrapper": Row(lambda: ffm.ImputerWrapper(), holes, fit=fit_frame),
    "StringLabeler": Row(lambda: ffm.StringLabeler(), labeler_table,
                         fit=lambda est, X: est.fit(X, None, col_names=["A", "B", "C", "D"],
                                                    col_dtypes=[np.dtype("float64"), "object", "object", "object"])),
    "Frequency": Row(lambda: ffm.Frequency(), keyed),
    "GroupByMean": Row(lambda: ffm.GroupByMean(), keyed),
    "GroupByStd": Row(lambda: ffm.GroupByStd(), keyed),
    "GroupByMedian": Row(lambda: ffm.GroupByMedian(), keyed),
    "GroupByMin": Row(lambda: ffm.GroupByMin(), keyed),
    "GroupByMax": Row(lambda: ffm.GroupByMax(), keyed),
    "NXOR": Row(lambda: ffm.NXOR(), blobs),
    "ClusterDBSCAN": Row(lambda: ffm.ClusterDBSCAN(), blobs),
    "IsolationForestAnomaly": Row(lambda: ffm.IsolationForestAnomaly(), blobs),
    "ToValues": Row(lambda: ffm.ToValues(), holes, fit=fit_frame),
    # estimators
    "XGBClassifier": Row(lambda: qx.XGBClassifier(n_estimators=5, max_depth=2, n_jobs=1), labelled, fit=fit_xy,
                         apply=lambda est, d: est.predict(d[0])),
    # stages
    "DateTransformer": Row(lambda: calendar_stage.DateTransformer(options=["Month", "DayOfWeek"],
                                                                  float32_processing_flag=False),
                           days, fit=lambda est, X: est.fit(X, column_headers_list=["d", "v", "s"])),
    "TextTransformer": Row(lambda: word_stages.TextTransformer({"word2vec": {"output_dim": 3}},
                                                               column_headers_list=["n", "review", "c"]),
                           sentences),
    "Word2VecTransformer": Row(lambda: word_stages.Word2VecTransformer(output_dim=4, text_columns=[1]), sentences),
    # Abstract bases, through the smallest subclass.
    "LeanFieldStage": Row(lambda: Stage(tenfold, [0, (1, 2)]), lambda: np.arange(9).reshape(3, 3)),
    "SmallDataTextTransformer": Row(lambda: Blocks([1], ["n", "review", "c"]), sentences),
    "SmallDataTextDetector": Row(lambda: word_stages.SmallDataTextDetector(), sentences, apply=detect_seeded),
}

# Classes whose rows need XGBoost installed.
NEEDS_XGBOOST = {"XGBClassifier"}

# Classes that cannot be built, as defined.
UNBUILT = {"Pair": "its constructor raises ValueError('Class def not complete')"}

# The date-part stages, each over the date column.
DATE_PARTS = [name for name, cls in vars(clock_parts).items()
              if isinstance(cls, type) and cls.__module__ == clock_parts.__name__]
for _name in DATE_PARTS:
    ROWS[_name] = Row(lambda cls=getattr(clock_parts, _name): cls([0]), dates)


# ---------------------------------------------------------------- comparison

def same(a, b, path="value", depth=0):
    """Equal values: arrays and frames by dtype, shape and values (NaN equal to
    NaN), containers item by item, estimators by type and parameters, other
    objects by equality or else by type and attributes."""
    assert depth < 12, f"{path}: nested too deep"
    if a is b:
        return
    if isinstance(a, np.ndarray):
        assert isinstance(b, np.ndarray) and a.dtype == b.dtype and a.shape == b.shape, f"{path}: {a!r} != {b!r}"
        for i, (u, v) in enumerate(zip(a.ravel().tolist(), b.ravel().tolist())):
            same(u, v, f"{path}[{i}]", depth + 1)
        return
    if isinstance(a, pd.DataFrame):
        pd.testing.assert_frame_equal(a, b, check_exact=True)
        return
    if isinstance(a, (pd.Series, pd.Index)):
        (pd.testing.assert_series_equal if isinstance(a, pd.Series) else pd.testing.assert_index_equal)(
            a, b, check_exact=True)
        return
    if isinstance(a, float) and a != a:
        assert isinstance(b, float) and b != b, f"{path}: {a!r} != {b!r}"
        return
    if isinstance(a, (list, tuple)):
        assert type(a) is type(b) and len(a) == len(b), f"{path}: {a!r} != {b!r}"
        for i, (u, v) in enumerate(zip(a, b)):
            same(u, v, f"{path}[{i}]", depth + 1)
        return
    if isinstance(a, dict):
        assert type(a) is type(b) and list(a) == list(b), f"{path}: keys {list(a)} != {list(b)}"
        for k in a:
            same(a[k], b[k], f"{path}[{k!r}]", depth + 1)
        return
    assert type(a) is type(b), f"{path}: {type(a)} != {type(b)}"
    if hasattr(a, "get_params") and not isinstance(a, type):
        same(a.get_params(deep=False), b.get_params(deep=False), f"{path}.get_params()", depth + 1)
        return
    try:
        equal = bool(a == b)
    except Exception:  # noqa: BLE001 - an object without a truth value for == is compared by attributes
        equal = False
    if not equal:
        assert hasattr(a, "__dict__") and not isinstance(a, type), f"{path}: {a!r} != {b!r}"
        same(vars(a), vars(b), f"{path}.__dict__", depth + 1)


def parameters(est, row):
    """What stands for the parameters: get_params, or the stored attributes."""
    if hasattr(est, "get_params") and row.clone_error is None:
        return est.get_params()
    return dict(vars(est))


def plain(value):
    """Texts, numbers, dtypes, arrays and containers of them: values a copy must repeat."""
    if value is None or isinstance(value, (bool, int, float, str, np.ndarray, np.generic, np.dtype)):
        return True
    if isinstance(value, (list, tuple)):
        return all(plain(v) for v in value)
    if isinstance(value, dict):
        return all(plain(v) for v in value.values())
    return False


def plain_attributes(est):
    """The stored plain values: settings, learned figures and lists, identities (uid)."""
    return {k: v for k, v in sorted(vars(est).items()) if plain(v)}


def copied(way, est):
    if way == "clone":
        return clone(est, safe=False)
    if way == "pickle":
        return pickle.loads(pickle.dumps(est))
    return copy.deepcopy(est)


def assert_copy(way, twin, original, row):
    assert type(twin) is type(original) and twin is not original
    same(parameters(twin, row), parameters(original, row), "parameters")
    if way == "clone":
        if hasattr(original, "get_params"):
            assert repr(twin) == repr(original)
    else:
        assert sorted(vars(twin)) == sorted(vars(original))
        same(plain_attributes(twin), plain_attributes(original), "attributes")


def cases():
    for name in ROWS:
        for way in ("clone", "pickle", "deepcopy"):
            yield pytest.param(name, way, id=f"{name}-{way}", marks=[needs_xgboost] if name in NEEDS_XGBOOST else [])


@pytest.mark.parametrize("name, way", list(cases()))
def test_copies_of_a_new_instance_have_its_parameters(name, way):
    row = ROWS[name]
    original = row.make()
    if way == "clone" and row.clone_error is not None:
        with pytest.raises(row.clone_error):
            clone(original)
        return
    assert_copy(way, copied(way, original), original, row)


@pytest.mark.parametrize("name, way", list(cases()))
def test_copies_of_a_fitted_instance_give_its_results(name, way):
    """A clone is refitted on the same data; a pickled or deep-copied object is used as it is."""
    row = ROWS[name]
    fitted = row.make()
    fitted = row.fit(fitted, row.data()) or fitted
    expected = row.apply(fitted, row.data())
    if way == "clone" and row.clone_error is not None:
        with pytest.raises(row.clone_error):
            clone(fitted)
        return
    twin = copied(way, fitted)
    assert_copy(way, twin, fitted, row)
    if way == "clone":
        twin = row.fit(twin, row.data()) or twin
    same(row.apply(twin, row.data()), expected, "result")
    # The original is untouched by its copy.
    same(row.apply(fitted, row.data()), expected, "result of the original")


def test_every_fitted_class_has_a_row():
    import importlib
    import pkgutil

    import quarn_libs

    fitted = set()
    for info in pkgutil.walk_packages(quarn_libs.__path__, "quarn_libs."):
        module = importlib.import_module(info.name)
        for cls in vars(module).values():
            if isinstance(cls, type) and cls.__module__ == module.__name__ and hasattr(cls, "fit") \
                    and not getattr(cls, "__abstractmethods__", None):
                fitted.add(cls.__name__)
    assert fitted - set(UNBUILT) <= set(ROWS)
    for name in UNBUILT:
        with pytest.raises(ValueError, match="Class def not complete"):
            getattr(ffm, name)()
