import numpy as np
import pandas as pd
import pytest
from scipy.sparse import csr_matrix
from sklearn.decomposition import PCA
from sklearn.preprocessing import StandardScaler

import quarn_libs.brisel.transforms.feature_forge as ff
from quarn_libs.brisel.transforms.feature_forge import TAM, TB1, TB2
from quarn_libs.utils import col_checks as FC


def answering(result, name="pred"):
    def pred(col):
        pred.seen.append(col)
        return result
    pred.seen = []
    pred.__name__ = name
    return pred


class Recorder:
    """A per-column estimator recording what fit receives; output chosen per test."""

    made = []

    def __init__(self, make=lambda X: X * 2.0, fit_returns=None):
        self.make, self.fit_returns, self.fitted_on = make, fit_returns, None
        Recorder.made.append(self)

    def fit(self, X, *rest):
        assert rest == ()
        self.fitted_on = X
        return self.fit_returns

    def transform(self, X):
        return self.make(X)


def shaped(make):
    return type("Shaped", (Recorder,), {"__init__": lambda self: Recorder.__init__(self, make)})


def small():
    return np.array([[1.0, 2.0, 3.0], [4.0, np.nan, 6.0], [7.0, 8.0, 9.0]])


# ---------------------------------------------------------------- TB1

def test_tb1_candidates_by_dtype_text():
    X = np.ones((3, 4))
    t = TB1(StandardScaler, "s", ["int"], None).fit(X, None, list("abcd"), ["float64", "int64", "object", "int32"])
    assert t.colids_ == [1, 3] and t.datatypes == ff.resolve_basic_datatypes(["int"])
    assert [o.n_features_in_ for o in t.tobjects_] == [1, 1]
    assert t.fit(X, None).datatypes == ff.resolve_basic_datatypes(["int"])


@pytest.mark.parametrize("answer, kept", [(False, False), (np.False_, False), (0, True), (None, True),
                                          (np.True_, True)])
def test_tb1_predicates(answer, kept):
    X = small()
    first, second = answering(answer, "first"), answering(True, "second")
    t = TB1(StandardScaler, "s", ["float64"], [first, second]).fit(X, None, list("abc"), [X.dtype] * 3)
    assert t.colids_ == ([0, 1, 2] if kept else []) and len(second.seen) == (3 if kept else 0)
    assert all(type(c) is np.ndarray and c.shape == (3,) for c in first.seen)


def test_tb1_name_reading_predicate_and_graph_cache(make_tgraph):
    X = np.array([[1, 5], [2, 6]], dtype=np.int64)
    graph = make_tgraph()
    t = TB1(StandardScaler, "s", ["int64"], [FC.is_epoch], tgraph=graph).fit(X, None, ["event_time", "n"],
                                                                              ["int64"] * 2)
    assert t.colids_ == [0] and graph.fc_cache == {("is_epoch", "event_time"): True, ("is_epoch", "n"): False}
    pred = answering(True, "is_epoch")
    TB1(StandardScaler, "s", ["int64"], [pred], tgraph=graph).fit(X, None, ["event_time", "n"], ["int64"] * 2)
    assert pred.seen == []


@pytest.mark.parametrize("cap, count", [(2, 2), (5, 5), (2.0, 5), (True, 5), (np.int64(2), 5), (None, 5)])
def test_tb1_cap(make_tgraph, cap, count):
    X = np.arange(15.0).reshape(3, 5)
    t = TB1(StandardScaler, "s", ["numeric"], None, tgraph=make_tgraph(cap)).fit(X, None, list("abcde"),
                                                                                  [X.dtype] * 5)
    assert len(t.colids_) == count == len(t.tobjects_) and t.colids_ == sorted(set(t.colids_))


def test_tb1_apply_all_off_raises_instead_of_printing(capsys):
    wide = small()
    t = TB1(StandardScaler, "scale", ["numeric"], None, apply_all=False)
    with pytest.raises(ValueError, match=r"^More columns than 1 provided for apply_all in transform scale$"):
        t.fit(wide, None, list("abc"), [wide.dtype] * 3)
    assert not hasattr(t, "colids_")
    one = np.array([["x"], ["y"]], dtype=object)
    ones = shaped(lambda X: np.ones((len(X), 1)))
    fitted = TB1(ones, "r", ["numeric"], [answering(False)], apply_all=False).fit(one, None, ["w"], ["object"])
    assert fitted.colids_ == [0] and fitted.tobjects_[0].fitted_on.shape == (2, 1)
    # The message starts with its first word, not with the blank of the line TA1 prints.
    with pytest.raises(ValueError) as raised:
        fitted.transform(wide)
    assert str(raised.value) == \
        "More than admissible number of columns provided for transform with apply_all=False for transform r"
    fitted.apply_all = 0
    assert fitted.transform(one[[0, 1]], return_new_cols_only=True).shape == (2, 1)
    assert capsys.readouterr().out == ""


def test_tb1_keeps_what_fit_returns():
    other = Recorder()
    Recorder.made.clear()
    X = small()
    t = TB1(lambda: Recorder(fit_returns=other), "r", ["float64"], None).fit(X[:, :1], None, ["a"], [X.dtype])
    assert t.tobjects_ == [other]
    t = TB1(Recorder, "r", ["float64"], None).fit(X[:, :1], None, ["a"], [X.dtype])
    assert t.tobjects_[0] is Recorder.made[-1] and t.tobjects_[0].fitted_on.shape == (3, 1)


@pytest.mark.parametrize("make, names, fnames", [
    (lambda X: X[:, 0] * 2, ["r(a)"], ["r"]),
    (lambda X: X * 2, ["r(a)"], ["r"]),
    (lambda X: np.column_stack([X] * 3), ["r_0(a)", "r_1(a)", "r_2(a)"], ["r_0", "r_1", "r_2"]),
    (lambda X: np.empty((len(X), 0)), [], []),
    (lambda X: csr_matrix(np.column_stack([X, X])), ["r_0(a)", "r_1(a)"], ["r_0", "r_1"]),
    (lambda X: pd.Series(X[:, 0]), ["r(a)"], ["r"]),
    (lambda X: pd.DataFrame(np.column_stack([X, X])), ["r_0(a)", "r_1(a)"], ["r_0", "r_1"]),
    (lambda X: (pd.Series(X[:, 0]), pd.Series(X[:, 0] + 1), pd.Series(X[:, 0])), ["r_0(a)", "r_1(a)"], ["r_0", "r_1"]),
])
def test_tb1_output_kinds(make, names, fnames):
    X = np.array([[1.0], [np.inf], [3.0]])
    ja = {"featureName": "a", "type": "feature"}
    t = TB1(shaped(make), "r", ["float64"], None).fit(X, None, ["a"], [X.dtype])
    out = t.transform(X, return_new_cols_only=True)
    assert t.new_column_names_ == names and out.shape == (3, len(names)) and np.isfinite(out).all()
    assert [j["functionName"] for j in t.new_column_as_json_objects_] == fnames
    assert all(j["parameter"] == [ja] and j["type"] == "function" for j in t.new_column_as_json_objects_)
    if names:
        assert out[1, 0] == 0


def test_tb1_names_unique_against_inputs_and_earlier_outputs():
    X = small()
    t = TB1(StandardScaler, "s", ["float64"], None).fit(X, None, ["a", "a", "s(a)"], [X.dtype] * 3)
    t.transform(X)
    first, second, third = t.new_column_names_
    assert first.startswith("s(a)-") and second.startswith("s(a)-") and first != second and third == "s(s(a))"


def test_tb1_without_candidates():
    X = small()
    t = TB1(StandardScaler, "s", ["object"], None).fit(X, None, list("abc"), [X.dtype] * 3)
    assert t.transform(X) is X and t.new_column_names_ == []
    assert t.transform(X, 1, True).shape == (3, 0)


def test_tb1_descriptors():
    X = small()
    t = TB1(StandardScaler, "s", ["float64"], None, col_names=["a", "b", "c"]).fit(X, None, None, [X.dtype] * 3)
    assert t.col_as_json_objects_ == [{"featureName": n, "type": "feature"} for n in "abc"]
    given = [{"k": 1}, {"k": 2}, {"k": 3}]
    t = TB1(StandardScaler, "s", ["float64"], None, col_as_json_objects=given).fit(X, None, list("xyz"), [X.dtype] * 3)
    assert t.col_as_json_objects_ is given and t.transform(X) is not None
    assert t.new_column_as_json_objects_[2]["parameter"][0] is given[2]


class PoolSpy:
    def __init__(self, real):
        self.real, self.pools = real, []

    def Pool(self, n):
        pool = self.real.Pool(n)
        record = {"closed": False, "joined": False}
        close, join = pool.close, pool.join
        pool.close = lambda: (record.__setitem__("closed", True), close())[1]
        pool.join = lambda: (record.__setitem__("joined", True), join())[1]
        self.pools.append(record)
        return pool


@pytest.mark.parametrize("switch, pooled", [(True, True), (1, True), (False, False)])
def test_tb1_pool_equals_serial(make_tgraph, monkeypatch, switch, pooled):
    spy = PoolSpy(ff.multiprocessing)
    monkeypatch.setattr(ff, "multiprocessing", spy)
    X = np.column_stack([np.arange(10.0), np.arange(10.0) ** 2, np.full(10, np.nan)])
    names, dtypes = list("abc"), [X.dtype] * 3
    t = TB1(StandardScaler, "s", ["numeric"], None, tgraph=make_tgraph(None, switch)).fit(X, None, names, dtypes)
    serial = TB1(StandardScaler, "s", ["numeric"], None).fit(X, None, names, dtypes)
    assert np.array_equal(t.transform(X, 2), serial.transform(X), equal_nan=True)
    assert t.new_column_names_ == serial.new_column_names_
    assert t.new_column_as_json_objects_ == serial.new_column_as_json_objects_
    assert len(spy.pools) == int(pooled) and all(p["closed"] and p["joined"] for p in spy.pools)


# ---------------------------------------------------------------- TAM

class Fixed:
    """A whole-matrix estimator whose output is a stored array."""

    def __init__(self, out=None, fit_returns=None):
        self.out, self.fit_returns, self.fitted = out, fit_returns, False

    def fit(self, X, *rest):
        assert rest == ()
        self.fitted = True
        self.seen = X
        return self.fit_returns

    def transform(self, X):
        return self.out


def test_tam_names_lineage_and_cleaning():
    X = small()
    out = np.array([[np.nan, 1.0], [np.inf, 2.0], [-np.inf, 3.0]])
    t = TAM(Fixed(out), "pca").fit(X, None, ["pca_0", "b", "c"], [X.dtype] * 3)
    res = t.transform(X)
    assert np.isnan(res[1, 1]) and res[:, 3].tolist() == [0, 0, 0]
    first, second = t.new_column_names_
    assert first.startswith("pca_0-") and len(first) == len("pca_0-0") and second == "pca_1"
    assert t.new_column_as_json_objects_ == [{"featureName": first, "type": "feature"},
                                             {"featureName": "pca_1", "type": "feature"}]
    assert t.new_column_dtypes_ == [np.dtype("float64")] * 2
    assert t.cands == [(0, 1, 2)] and np.array_equal(t.trans_class_obj_.seen, X, equal_nan=True)


def test_tam_return_new_cols_only_gives_the_estimator_array():
    out = np.ones((3, 1))
    t = TAM(Fixed(out), None).fit(small(), None, list("abc"))
    assert t.name == "Fixed" and t.uid.startswith("TAM-None_")
    assert t.transform(small(), 1, 1) is t.trans_class_obj_.out and t.new_column_names_ == ["Fixed_0"]


def test_tam_copies_objects_and_instantiates_classes():
    proto = Fixed(np.ones((3, 1)))
    t = TAM(proto, "f")
    t.fit(small(), None, list("abc"))
    first = t.trans_class_obj_
    t.fit(small(), None, list("abc"))
    assert not proto.fitted and first.fitted and t.trans_class_obj_ is not first
    other = Fixed(np.zeros((3, 2)))
    swapped = TAM(Fixed(fit_returns=other), "f").fit(small(), None, list("abc")).trans_class_obj_
    assert swapped.out.shape == (3, 2) and not swapped.fitted
    cls = TAM(PCA, "pca").fit(np.random.default_rng(0).normal(size=(6, 3)), None, list("abc"))
    assert isinstance(cls.trans_class_obj_, PCA) and cls.tans_class is PCA


def test_tam_edges():
    X = small()
    t = TAM(Fixed(np.empty((3, 0))), "f").fit(X, None, list("abc"))
    assert np.array_equal(t.transform(X), X, equal_nan=True) and t.new_column_names_ == []
    t = TAM(Fixed(np.ones((3, 1))), "f").fit(X, None)
    assert t.col_names_ is None and t.col_as_json_objects_ is None
    with pytest.raises(TypeError):
        t.transform(X)
    desc = t.get_candidates_space_descriptor(X, None, None)
    assert desc.get_size() == 1 and desc.get_candidate(0) == (0, 1, 2)
    with pytest.raises(IndexError):
        desc.get_candidate(1)


# ---------------------------------------------------------------- TB2

class Ratio:
    def __init__(self, make=None):
        self.make = make or (lambda a, b: a.values[:, 0] / b.values[:, 0])

    def fit(self, df):
        assert isinstance(df, pd.DataFrame) and df.shape[1] == 2
        self.labels = list(df.columns)

    def transform(self, a, b):
        return self.make(a, b)


@pytest.mark.filterwarnings("ignore:divide by zero encountered in divide:RuntimeWarning")
def test_tb2_pairs_and_fit_transform():
    X = np.array([[1.0, 2.0, 0.0], [np.nan, 4.0, 2.0]])
    t = TB2(Ratio, "ratio", ["numeric"], None, ["numeric"], None)
    out = t.fit_transform(X, np.zeros(2))
    assert t.col_id_pairs_ == [(0, 1), (0, 2), (1, 0), (1, 2), (2, 0), (2, 1)]
    assert [o.labels for o in t.tobjects_][:2] == [[0, 1], [0, 2]]
    assert list(out.columns[:3]) == [0, 1, 2] and "ratio(0__1)" in out.columns and out.shape == (2, 9)
    assert np.isnan(out.iloc[1, 0]) and np.isnan(X[1, 0])
    assert out["ratio(0__2)"].tolist() == [0.0, 0.0] and out["ratio(0__1)"].tolist() == [0.5, 0.0]


@pytest.mark.parametrize("make, names", [
    (lambda a, b: pd.Series(a.values[:, 0]), ["r(0__1)"]),
    (lambda a, b: np.column_stack([a.values[:, 0], b.values[:, 0]]), ["r_0(0__1)", "r_1(0__1)"]),
    (lambda a, b: pd.DataFrame({"a": a.values[:, 0], "b": b.values[:, 0]}), ["r_a(0__1)", "r_b(0__1)"]),
    (lambda a, b: csr_matrix(a.values), ["r(0__1)"]),
])
def test_tb2_output_names(make, names):
    X = np.array([[1.0, 2.0], [3.0, 4.0]])
    t = TB2(lambda: Ratio(make), "r", ["float64"], None, ["float64"], None).fit(X, None)
    t.col_id_pairs_, t.tobjects_ = t.col_id_pairs_[:1], t.tobjects_[:1]
    assert list(t.tansform(X).columns[2:]) == names


def test_tb2_predicates_and_cap(make_tgraph):
    X = np.ones((3, 3))
    t = TB2(Ratio, "r", ["numeric"], [answering(np.False_)], ["numeric"], None).fit(X, None)
    assert t.col_id_pairs_ == []
    t = TB2(Ratio, "r", ["numeric"], [answering(0)], ["numeric"], None, tgraph=make_tgraph(2)).fit(X, None)
    assert len(t.col_id_pairs_) == 2 == len(t.tobjects_) and t.col_id_pairs_ == sorted(t.col_id_pairs_)
    desc = t.get_candidates_space_descriptor(pd.DataFrame(X), None, None)
    assert desc.get_size() == 6


@pytest.mark.parametrize("X", [None, "text", np.ones(3), 5])
@pytest.mark.parametrize("build", [
    lambda: TB1(StandardScaler, "s", ["numeric"], None),
    lambda: TAM(PCA(), "pca"),
    lambda: TB2(Ratio, "r", ["numeric"], None, ["numeric"], None),
    lambda: ff.TA1(np.sqrt, "s", ["numeric"]),
    lambda: ff.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None),
    lambda: ff.TGen(np.add, "s", 2, [["numeric"]] * 2, [[], []]),
])
def test_inputs_without_columns_raise_python_errors(build, X):
    t = build()
    if isinstance(t, TB2) and (X is None or isinstance(X, np.ndarray)):
        # A data frame is built of these: no pair, nothing fitted.
        assert t.fit(X, None).col_id_pairs_ == [] and t.tobjects_ == []
        return
    if isinstance(t, TB2):
        # The frame constructor refuses a scalar.
        expected = (ValueError, "DataFrame constructor not properly called!")
    elif isinstance(X, np.ndarray):
        # X.shape[1] of a one-dimensional array.
        expected = (IndexError, "tuple index out of range")
    else:
        expected = (AttributeError, "'%s' object has no attribute 'shape'" % type(X).__name__)
    with pytest.raises(Exception) as info:
        t.fit(X, None) if isinstance(t, TB2) else t.fit(X, None, ["a", "b"], ["float64", "float64"])
    assert (type(info.value), str(info.value)) == expected


@pytest.mark.parametrize("emptying", [False, True])
def test_tb1_matches_the_datatypes_as_they_stood_at_the_call(emptying):
    # A dtype (no text) among the datatypes, as fit would not have resolved
    # them, has them matched by the interpreter's `in`, column by column; a
    # predicate empties the list.
    X = small()
    t = TB1(StandardScaler, "s", ["float64"], None)

    def pred(col):
        if emptying:
            t.datatypes[:] = []
        return True

    t.feat_constraints = [pred]
    t.datatypes = [np.dtype("float64")]
    assert t.get_candidates(X, list("abc"), [X.dtype] * 3) == [0, 1, 2]
