import numpy as np
import pandas as pd
import pytest

from quarn_libs.brisel.transforms.feature_forge import (
    DatasetS, DropTransform, MakeDFReady, PreprocessDF, TNoOp, Tproxy)
from quarn_libs.utils import prep_kernels


def mixed_frame():
    return pd.DataFrame({
        "i": np.array([1, 2], dtype=np.int64), "s": ["a", "b"], "u": np.array([1, 2], dtype=np.uint8),
        "b": [True, False], "f": np.array([0.5, 1.5], dtype=np.float32), "c": pd.Categorical(["x", "y"]),
        "n": pd.array([1, None], dtype="Int64"),
    })


def test_make_df_ready_keeps_numeric_positions():
    stage = MakeDFReady()
    assert stage.run_ is None and stage.name == stage.uid == stage.long_name and stage.name.startswith("SkReady-")
    assert not hasattr(stage, "fit_transform")
    frame = mixed_frame()
    assert stage.fit(frame, None) is stage and stage.run_ is True
    assert stage.numeric_colids_ == [0, 2, 4]
    out = stage.transform(frame)
    assert list(out.columns) == ["i", "u", "f"]
    reordered = frame[["s", "i", "u", "b", "f", "c", "n"]]
    assert list(stage.transform(reordered).columns) == ["s", "u", "f"]
    stage.fit(np.array([["a", "b"]], dtype=object), None)
    assert stage.numeric_colids_ == []
    assert stage.transform(pd.DataFrame({"a": [1, 2]})).shape == (2, 0)


def test_make_df_ready_failures(capsys):
    with pytest.raises(ValueError, match="MakeDFReady issue"):
        MakeDFReady().transform(pd.DataFrame({"a": [1]}))
    stage = MakeDFReady().fit(pd.DataFrame({"a": [1], "b": [2], "c": [3]}), None)
    with pytest.raises(Exception, match="Issue in MakeDFReady.transform"):
        stage.transform(pd.DataFrame({"a": [1]}))
    assert capsys.readouterr().out.splitlines() == ["present columns: 1", "numeric columns to keep[0, 1, 2]"]


def test_preprocess_df_converts_date_columns_only():
    frame = pd.DataFrame({"d": ["2020-01-01", "2021-06-30"], "t": ["hello", "world"], "x": [1, 2]})
    before = frame.copy()
    stage = PreprocessDF()
    out = stage.fit(frame, None).transform(frame)
    assert str(out["d"].dtype).startswith("datetime64") and out["t"].dtype == object
    assert list(out.columns) == ["d", "t", "x"] and out["x"].tolist() == [1, 2]
    pd.testing.assert_frame_equal(frame, before)
    assert stage.uid.startswith("T1-preproc_") and not hasattr(stage, "name") and stage.get_params() == {}


def test_preprocess_df_keeps_columns_the_parser_refuses_with_type_error():
    frame = pd.DataFrame({"m": [pd.Timestamp("2020-01-01"), [1, 2]], "d": ["2020-01-01", "2020-01-02"]})
    with pytest.raises(TypeError):
        pd.to_datetime(frame["m"])
    out = PreprocessDF().transform(frame)
    assert out["m"].dtype == object and str(out["d"].dtype).startswith("datetime64")


def test_preprocess_df_of_an_array():
    out = PreprocessDF().transform(np.array([["2020-01-01", "a"], ["2020-02-01", "b"]], dtype=object))
    assert list(out.columns) == [0, 1] and str(out[0].dtype).startswith("datetime64")


class Wrapped:
    def __init__(self):
        self.long_name, self.uid, self.name = "long", "other", "w"
        self.calls = []

    def transform(self, X):
        self.calls.append(X)
        self.new_column_names_ = ["n"]
        self.new_column_dtypes_ = [np.dtype(float)]
        self.new_column_as_json_objects_ = [{"featureName": "n", "type": "feature"}]
        return X


def test_tproxy_forwards_and_takes_the_descriptions():
    inner = Wrapped()
    proxy = Tproxy(inner)
    assert (proxy.long_name, proxy.uid, proxy.name) == ("long", "long", "w")
    assert proxy.get_params() == {"trobj": inner}
    assert proxy.fit(1, 2, 3, 4) is proxy
    X = np.zeros((1, 1))
    assert proxy.transform(X, n_jobs=4) is X and inner.calls == [X]
    assert proxy.new_column_names_ is inner.new_column_names_
    with pytest.raises(TypeError):
        proxy.fit(1, 2)


def test_tproxy_needs_an_identity():
    with pytest.raises(AttributeError):
        Tproxy(object())


def test_tnoop_keeps_its_function_and_works_without_a_name(tgraph):
    stage = TNoOp(np.log, None, ["numeric"], None)
    assert stage.fun is np.log and stage.name == "log" and stage.feat_constraints == [] and stage.tgraph is None
    assert stage.uid.startswith("TNoOp-None_") and stage.long_name == stage.uid
    named = TNoOp(None, "noop", None, None, tgraph)
    assert named.name == "noop" and named.fun is None and named.uid.startswith("TNoOp-noop_")
    assert len(named.uid) == len("TNoOp-noop_") + 36 and named.uid != TNoOp(None, "noop", None, None).uid
    frame = pd.DataFrame({"a": [1]})
    for value in (frame, np.zeros(2), None):
        assert named.transform(value, 3) is value
    assert named.fit(1, 2) is named and named.fit(1, 2).colids_ == []
    constraints = []
    assert TNoOp(None, "x", None, constraints).feat_constraints is constraints
    assert list(named.get_params()) == ["fun", "name", "datatypes", "feat_constraints", "tgraph"]


def test_drop_transform():
    frame = pd.DataFrame({"a": [1, 2], "b": [3, 4], "c": [5, 6]})
    stage = DropTransform("b")
    assert stage.uid.startswith("Drop_") and not hasattr(stage, "long_name")
    out = stage.fit(frame, None).transform(frame)
    assert list(out.columns) == ["a", "c"] and list(frame.columns) == ["a", "b", "c"]
    assert DropTransform("a").transform(frame[["a"]]).shape == (2, 0)
    assert list(DropTransform(1).transform(np.zeros((2, 4))).columns) == [0, 2, 3]
    with pytest.raises(ValueError):
        DropTransform("z").transform(frame)
    assert DropTransform("a,b").get_params() == {"columnStrCommaSep": "a,b"}


def test_dataset_s_behaves_as_the_kernels_one():
    y = np.array([0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.1, 1.2, 1.3])
    assert DatasetS.GetTargetType(y) == prep_kernels.DatasetS.GetTargetType(y)
    frame = pd.DataFrame({"a": [1.0, 2.0]})
    ours, theirs = DatasetS(frame), prep_kernels.DatasetS(frame)
    assert ours.df is frame
    ours.AddNewColumns(np.log)
    theirs.AddNewColumns(np.log)
    pd.testing.assert_frame_equal(ours.df, theirs.df)
