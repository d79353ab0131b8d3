import functools
import sys
import types
import warnings

import numpy as np
import pandas as pd
import pytest
from sklearn.cluster import FeatureAgglomeration
from sklearn.decomposition import PCA, FastICA
from sklearn.kernel_approximation import Nystroem
from sklearn.preprocessing import KBinsDiscretizer, MinMaxScaler, OneHotEncoder, StandardScaler

import quarn_libs.brisel.transforms.feature_forge_more as ffm
from quarn_libs.brisel.transforms import row_ops as RowOps
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TAM, TB1, TGen, TransformBase
from quarn_libs.utils import col_checks as FC

N, F = ["numeric"], ["float"]
NC = ["is_not_categorical"]
# Rows whose estimator is an object the factory makes at the call.
NEW_OBJECTS = {"pca", "ica", "nystroem", "featureagglomeration", "binning"}

# name -> (class, first argument, datatypes, predicate names, arg_count)
ROWS = {
    "sqrt": (TA1, np.sqrt, N, ["is_non_negative", "is_not_categorical"], None),
    "log": (TA1, np.log, N, ["is_positive", "is_not_categorical"], None),
    "exp": (TA1, np.exp, N, NC, None),
    "round": (TA1, np.rint, N, NC, None),
    "square": (TA1, np.square, N, NC, None),
    "cube": (TA1, RowOps.cube, N, NC, None),
    "cbrt": (TA1, np.cbrt, N, NC, None),
    "tanh": (TA1, np.tanh, F, NC, None),
    "sin": (TA1, np.sin, F, NC, None),
    "cos": (TA1, np.cos, F, NC, None),
    "tan": (TA1, np.tan, F, NC, None),
    "abs": (TA1, np.absolute, N, NC, None),
    "sigmoid": (TA1, RowOps.sigmoid, N, NC, None),
    "freq": (TB1, ffm.Frequency, ["int"], ["is_lt80pc_unique_int"], None),
    "product": (TA2, np.multiply, (N, N), (NC, NC), None),
    "sum": (TA2, np.add, (N, N), (NC, NC), None),
    "diff": (TA2, np.subtract, (N, N), (NC, NC), None),
    "min": (TA2, np.fmin, (N, N), (NC, NC), None),
    "max": (TA2, np.fmax, (N, N), (NC, NC), None),
    "divide": (TA2, np.true_divide, (N, N), (NC, NC), None),
    "onehot": (TB1, OneHotEncoder, ["int"], ["is_categorical", "is_positive"], None),
    "stdscaler": (TB1, StandardScaler, N, NC, None),
    "minmaxscaler": (TB1, MinMaxScaler, N, NC, None),
    "dtextr": (TA1, RowOps.date_extract, ["int64"], ["is_epoch"], None),
    "pair": (TGen, RowOps.hash_pair, [["int"], ["int"]], [["is_lt80pc_unique_int"]] * 2, 2),
    "pca": (TAM, PCA, None, None, None),
    "ica": (TAM, FastICA, None, None, None),
    "nystroem": (TAM, Nystroem, None, None, None),
    "featureagglomeration": (TAM, FeatureAgglomeration, None, None, None),
    "groupbymean": (TGen, ffm.GroupByMean, [["int"], N], [["is_lt80pc_unique_int"], NC], 2),
    "groupbystd": (TGen, ffm.GroupByStd, [["int"], N], [["is_lt80pc_unique_int"], NC], 2),
    "groupbymin": (TGen, ffm.GroupByMin, [["int"], N], [["is_lt80pc_unique_int"], NC], 2),
    "groupbymax": (TGen, ffm.GroupByMax, [["int"], N], [["is_lt80pc_unique_int"], NC], 2),
    "groupbymedian": (TGen, ffm.GroupByMedian, [["int"], N], [["is_lt80pc_unique_int"], NC], 2),
    "nxor": (TGen, ffm.NXOR, [N, N], [NC, NC], 2),
    "binning": (TGen, KBinsDiscretizer, [N], [NC], 1),
    "clusterdbscan": (TAM, ffm.ClusterDBSCAN, None, None, None),
    "isoforestanomaly": (TAM, ffm.IsolationForestAnomaly, None, None, None),
    "speed": (TGen, RowOps.speed, [N, ["int64"], ["int64"]], [["is_distance"], ["is_epoch"], ["is_epoch"]], 3),
    "distance": (TGen, RowOps.distance, [F] * 4, [["is_latitude"], ["is_longitude"]] * 2, 4),
    "m_distance": (TGen, RowOps.m_distance, [F] * 4, [["is_latitude"], ["is_longitude"]] * 2, 4),
}


def fcs(names):
    return [getattr(FC, n) for n in names]


def first_argument(t):
    return t.fun if isinstance(t, (TA1, TA2, TGen)) else t.tans_class


def test_the_table_holds_41_names_and_the_catalogue():
    assert len(ROWS) == 41
    listed = (TransformBase.GetAllTransformNames() + TransformBase.GetAllUnaryTransformNames()
              + TransformBase.GetAllBinaryTransformNames() + TransformBase.GetCommutativeTransformNames())
    assert set(listed) <= set(ROWS)
    assert set(ROWS) - set(TransformBase.GetAllTransformNames()) == {
        "exp", "tanh", "min", "onehot", "dtextr", "pair", "ica", "speed", "distance", "m_distance"}


@pytest.mark.parametrize("name", list(ROWS))
def test_each_row_is_configured(name, tgraph):
    cls, fun, types, preds, args = ROWS[name]
    t = TransformBase.GetTransformObj(name, tgraph, False)
    assert type(t) is cls and t.name == name and t.tgraph is tgraph and t.apply_all is False
    got = first_argument(t)
    if name == "onehot":
        assert isinstance(got, functools.partial) and got.func is OneHotEncoder
        assert got.keywords == {"handle_unknown": "ignore"}
    elif name in NEW_OBJECTS:
        assert type(got) is fun
    else:
        assert got is fun
    if cls in (TA1, TB1):
        assert t.datatypes == types and t.feat_constraints == fcs(preds)
    elif cls is TA2:
        assert (t.datatypes1, t.datatypes2) == types
        assert (t.feat_constraints1, t.feat_constraints2) == tuple(fcs(p) for p in preds)
    elif cls is TGen:
        assert t.arg_count == args and t.datatypes_list == types
        assert t.feat_constraints_list == [fcs(p) for p in preds]
    assert t.uid.startswith(f"{cls.__name__ if cls is not TGen else 'Tgen'}-{name}_")


def test_estimator_settings():
    assert TransformBase.GetTransformObj("nystroem").tans_class.n_components == 10
    b = TransformBase.GetTransformObj("binning").fun
    assert (b.n_bins, b.encode, b.strategy) == (10, "ordinal", "uniform")
    assert TransformBase.GetTransformObj("binning").transform_type == "B"


def test_calls_build_new_objects():
    a, b = TransformBase.GetTransformObj("pca"), TransformBase.GetTransformObj("pca")
    assert a.tans_class is not b.tans_class
    f, g = TransformBase.GetTransformObj("freq"), TransformBase.GetTransformObj("freq")
    assert f.tans_class is g.tans_class and f.datatypes is not g.datatypes
    assert f.feat_constraints is not g.feat_constraints


def test_keywords_and_defaults():
    t = TransformBase.GetTransformObj("log")
    assert t.tgraph is None and t.apply_all is True
    assert TransformBase.GetTransformObj(trName="log", apply_all=False).apply_all is False
    with pytest.raises(TypeError):
        TransformBase.GetTransformObj()
    with pytest.raises(TypeError):
        TransformBase.GetTransformObj("log", None, True, 1)


@pytest.mark.parametrize("name", ["SQRT", " sqrt", "sqrt ", "", None, 3, "unknown"])
def test_other_names_give_none(name):
    assert TransformBase.GetTransformObj(name) is None


def test_the_extra_module_is_imported_at_every_call(monkeypatch):
    lacking = types.ModuleType(ffm.__name__)
    for name in ["Frequency", "GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMax", "GroupByMin", "NXOR",
                 "ClusterDBSCAN", "IsolationForestAnomaly"]:
        setattr(lacking, name, getattr(ffm, name))
    monkeypatch.setitem(sys.modules, ffm.__name__, lacking)
    with pytest.raises(ImportError):
        TransformBase.GetTransformObj("unknown")
    lacking.Pair = ffm.Pair
    assert TransformBase.GetTransformObj("freq").tans_class is ffm.Frequency


def test_onehot_gives_zero_rows_for_unseen_categories():
    X = np.array([[1], [2], [3], [1], [2], [3]] * 10, dtype=np.int64)
    t = TransformBase.GetTransformObj("onehot").fit(X, None, ["k"], ["int64"])
    out = t.transform(np.array([[2], [9]], dtype=np.int64), return_new_cols_only=True)
    assert out.tolist() == [[0, 1, 0], [0, 0, 0]] and t.new_column_names_ == ["onehot_0(k)", "onehot_1(k)",
                                                                                "onehot_2(k)"]


def mixed_table(n=80, seed=3):
    rng = np.random.default_rng(seed)
    start = pd.Timestamp("2021-01-01").value
    return pd.DataFrame({
        "age": rng.integers(1, 7, n),
        "income": rng.uniform(1000, 9000, n),
        "score": rng.normal(0, 3, n),
        "count": rng.integers(1, 40, n),
        "distance(trip)": rng.integers(1, 500, n),
        "event_time": start + rng.integers(0, 10 ** 15, n),
        "end_time": start + 10 ** 15 + rng.integers(1, 10 ** 15, n),
        "lat(a)": rng.uniform(-80, 80, n), "long(a)": rng.uniform(-170, 170, n),
        "lat(b)": rng.uniform(-80, 80, n), "long(b)": rng.uniform(-170, 170, n),
    })


@pytest.mark.parametrize("name", list(ROWS))
def test_every_name_fits_and_transforms_a_mixed_table(name, make_tgraph):
    frame = mixed_table()
    if name in ("dtextr", "speed"):
        # Epoch predicates read the dtype of the column itself: integer columns only.
        frame = frame.select_dtypes("int64")
    X = frame.to_numpy(dtype=np.int64 if name in ("dtextr", "speed") else np.float64)
    names, dtypes = list(frame.columns), list(frame.dtypes)
    graph = make_tgraph()
    t = TransformBase.GetTransformObj(name, graph)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        assert t.fit(X, None, names, dtypes) is t
        out = t.transform(X)
        again = t.transform(X[:10], return_new_cols_only=True)
    added = out.shape[1] - X.shape[1]
    assert added > 0 and out.shape[0] == len(X) and np.array_equal(out[:, :X.shape[1]], X)
    assert np.isfinite(out.astype(float)).all()
    assert len(t.new_column_names_) == len(t.new_column_dtypes_) == len(t.new_column_as_json_objects_) == added
    assert again.shape == (10, added) and len(set(t.new_column_names_)) == added
    assert not set(t.new_column_names_) & set(names)


@pytest.mark.parametrize("name", ["sqrt", "dtextr", "cube", "divide", "max", "freq", "onehot", "minmaxscaler"])
def test_pool_mode_equals_serial_mode(name, make_tgraph):
    frame = mixed_table()
    if name == "dtextr":
        frame = frame.select_dtypes("int64")
    X = frame.to_numpy(dtype=np.int64 if name == "dtextr" else np.float64)
    names, dtypes = list(frame.columns), list(frame.dtypes)
    serial = TransformBase.GetTransformObj(name, make_tgraph()).fit(X, None, names, dtypes)
    pooled = TransformBase.GetTransformObj(name, make_tgraph(None, True)).fit(X, None, names, dtypes)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        expected = serial.transform(X)
        got = pooled.transform(X, 2)
    assert got.shape[1] > X.shape[1] and np.array_equal(got, expected)
    assert pooled.new_column_names_ == serial.new_column_names_
    assert pooled.new_column_dtypes_ == serial.new_column_dtypes_
    assert pooled.new_column_as_json_objects_ == serial.new_column_as_json_objects_
