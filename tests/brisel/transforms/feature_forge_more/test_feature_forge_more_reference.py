"""Generated inputs against a plain rendering of each component in pandas and NumPy.

The renderings below are what the components do, written the short way; the
native components must give the same tables, series and arrays on every input
(exact values, dtypes, index labels and names), whatever the memory layout.
"""
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from ffm_group_cases import GROUP_CLASSES, STAT_OF, pandas_aggs
from ffm_group_cases import pandas_counts as ref_counts
from hostile_inputs import byte_swapped

SETTINGS = settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])


# Renderings --------------------------------------------------------------------


def ref_aggs(X, stat):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        return pandas_aggs(X, stat)


def ref_lookup(table, keys):
    """`table[keys]` by label; a key the table lacks (unseen or missing) gives NaN."""
    keys = pd.Series(keys) if not isinstance(keys, pd.Series) else keys
    if len(keys) and pd.Index(keys).isin(table.index).all() and not pd.isna(keys).any():
        if keys.dtype != bool:
            return table.loc[keys]
        at = table.index.get_indexer(keys)  # flags are labels here, never a mask
        return pd.Series(table.to_numpy().take(at), index=table.index.take(at), name=table.name)
    return table.reindex(pd.Index(keys, name=table.index.name))


def assert_lookup(got, table, keys):
    expected = ref_lookup(table, keys)
    if isinstance(expected.index, type(got.index)) and expected.index.dtype == got.index.dtype:
        pd.testing.assert_series_equal(got, expected, check_exact=True)
    else:  # unseen keys: the index holds them as given
        np.testing.assert_array_equal(got.to_numpy(), expected.to_numpy())
        assert got.dtype == expected.dtype and got.name == expected.name
        assert len(got.index) == len(keys)


# Generators --------------------------------------------------------------------

FLOATS = st.sampled_from([0.0, -0.0, 1.0, -1.5, 2.25, 1e300, -1e300, np.inf, -np.inf, np.nan, 3.0, 7.0, 1e15, 0.1])
INTS = st.integers(-(2**63), 2**63 - 1)


@st.composite
def key_columns(draw, n):
    kind = draw(st.sampled_from(["i8", "i4", "i1", "u1", "u8", "f8", "f4", "text", "mixed", "bool", "small"]))
    if kind == "small":
        return np.array(draw(st.lists(st.integers(-3, 3), min_size=n, max_size=n)), dtype=np.int64)
    if kind in ("i8", "i4", "i1", "u1", "u8"):
        info = np.iinfo(kind)
        pool = draw(st.lists(st.integers(int(info.min), int(info.max)), min_size=1, max_size=6))
        return np.array(draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n)), dtype=kind)
    if kind in ("f8", "f4"):
        pool = draw(st.lists(FLOATS, min_size=1, max_size=6))
        with np.errstate(over="ignore"):  # huge doubles become infinite 32-bit floats, as wanted
            return np.array(draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n)), dtype=kind)
    if kind == "bool":
        return np.array(draw(st.lists(st.booleans(), min_size=n, max_size=n)))
    texts = st.text(alphabet="ab\u00e9\u4e2d\U0001f600 ", max_size=3)
    pool = draw(st.lists(texts | st.sampled_from([None, np.nan]) | (st.integers(0, 3) if kind == "mixed" else texts),
                         min_size=1, max_size=6))
    out = np.empty(n, dtype=object)
    out[:] = draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n))
    return out


@st.composite
def value_columns(draw, n):
    kind = draw(st.sampled_from(["f8", "i8", "i4", "u1", "u8", "f4", "bool"]))
    if kind == "bool":
        return np.array(draw(st.lists(st.booleans(), min_size=n, max_size=n)))
    if kind in ("f8", "f4"):
        with np.errstate(over="ignore"):  # huge doubles become infinite 32-bit floats, as wanted
            return np.array(draw(st.lists(FLOATS | st.floats(-1e6, 1e6), min_size=n, max_size=n)), dtype=kind)
    info = np.iinfo(kind)
    return np.array(draw(st.lists(st.integers(int(info.min), int(info.max)), min_size=n, max_size=n)), dtype=kind)


def layouts(a):
    """The same array in other memory layouts."""
    yield a
    yield np.asfortranarray(a)
    if a.dtype != object:
        yield byte_swapped(a)
    wide = np.empty((a.shape[0], 2 * a.shape[1]), dtype=a.dtype)
    wide[:, ::2] = a
    yield wide[:, ::2]
    flipped = a[::-1].copy()[::-1]
    yield flipped
    ro = a.copy()
    ro.setflags(write=False)
    yield ro


def matrix(*columns):
    if all(c.dtype == columns[0].dtype for c in columns):
        return np.column_stack(columns)
    out = np.empty((len(columns[0]), len(columns)), dtype=object)
    for i, c in enumerate(columns):
        out[:, i] = c
    return out


def fit_or_error(fit, X):
    try:
        return fit(X), None
    except Exception as e:  # noqa: BLE001 - the error is compared
        return None, type(e)


# Frequency and group-by tables -------------------------------------------------


@SETTINGS
@given(st.integers(0, 25).flatmap(key_columns))
def test_frequency_table_and_lookup(ffm, keys):
    X = keys.reshape(-1, 1)
    expected, error = fit_or_error(ref_counts, X)
    for A in layouts(X):
        got, got_error = fit_or_error(lambda a: ffm.Frequency().fit(a).hsh_, A)
        assert got_error == error
        if error is None:
            pd.testing.assert_series_equal(got, expected, check_exact=True)
    if error is None:
        f = ffm.Frequency().fit(X)
        seen = expected.index.to_numpy()
        probe = np.concatenate([seen, seen[::-1], keys]) if len(seen) else keys
        assert_lookup(f.transform(probe.reshape(-1, 1)), expected, pd.DataFrame(probe.reshape(-1, 1)).iloc[:, 0])


@SETTINGS
@given(st.integers(0, 25).flatmap(lambda n: st.tuples(key_columns(n), value_columns(n))),
       st.sampled_from(GROUP_CLASSES))
def test_group_tables_and_lookup(ffm, kv, cls):
    keys, values = kv
    X = matrix(keys, values)
    stat = STAT_OF[cls]
    expected, error = fit_or_error(lambda a: ref_aggs(a, stat), X)
    frame = pd.DataFrame({0: keys, 1: values})
    frame_expected, frame_error = fit_or_error(lambda a: ref_aggs(a, stat), frame)
    for A in list(layouts(X)) + [frame]:
        got, got_error = fit_or_error(lambda a: getattr(ffm, cls)().fit(a).aggs, A)
        want, want_error = (frame_expected, frame_error) if A is frame else (expected, error)
        assert got_error == want_error
        if want_error is None:
            pd.testing.assert_series_equal(got, want, check_exact=True)
    if frame_error is None:
        g = getattr(ffm, cls)().fit(frame)
        probe = pd.concat([pd.Series(frame_expected.index.to_numpy(), dtype=keys.dtype), frame[0]], ignore_index=True)
        assert_lookup(g.get_val(probe), frame_expected, probe)


# String labelling ---------------------------------------------------------------


class RefLabeler:
    """The labelling step as plain Python; missing texts are labelled -1 and
    missing dates are NaN, and only present texts are tested for categories."""

    def __init__(self, FC, datetime_to_epoch=True):
        self.FC, self.datetime_to_epoch = FC, datetime_to_epoch

    def fit(self, X, col_names, col_dtypes):
        self.col_names_, self.col_dtypes_, self.col_count_ = col_names, col_dtypes, X.shape[1]
        self.string_feats_, self.string_categorical_feats_, self.string_datetime_feats_ = [], [], []
        self.label_maps_ = {}
        for i in range(self.col_count_):
            if not col_dtypes[i] == "object":
                continue
            self.string_feats_.append(i)
            col = X[:, i]
            if self.datetime_to_epoch is True and self.FC.is_string_in_datetime_format(col):
                self.string_datetime_feats_.append(i)
                continue
            present = col[~pd.isna(col)]
            if (len(col) == 0 or len(present)) and self.FC.is_categorical(present if len(col) else col):
                self.string_categorical_feats_.append(i)
                label_map = {}
                for x in present:
                    label_map.setdefault(x, len(label_map))
                self.label_maps_[i] = label_map
        return self

    def transform(self, X):
        parts, self.new_column_names_, self.new_column_dtypes_ = [], [], []
        for i in range(X.shape[1]):
            if i in self.string_categorical_feats_:
                m = self.label_maps_[i]
                col = np.array([-1 if pd.isna(x) or x not in m else m[x] for x in X[:, i]], dtype=np.int64)
                name, dtype = str(self.col_names_[i]) + "__catlist", np.dtype("int16")
            elif i in self.string_datetime_feats_:
                days = pd.to_datetime(X[:, i])
                col = days.astype("int64").values
                if pd.isna(days).any():
                    col = np.where(pd.isna(days), np.nan, col.astype(float))
                name, dtype = str(self.col_names_[i]) + "__dt", col.dtype
            elif i in self.string_feats_:
                continue
            else:
                col = X[:, i].astype(self.col_dtypes_[i])
                name, dtype = self.col_names_[i], self.col_dtypes_[i]
            parts.append(col.reshape(-1, 1))
            self.new_column_names_.append(name)
            self.new_column_dtypes_.append(dtype)
        return np.concatenate(parts, axis=1) if parts else np.empty((X.shape[0], 0))


@st.composite
def labelled_tables(draw):
    n = draw(st.integers(1, 45))
    kinds = draw(st.lists(st.sampled_from(["num", "int", "cat", "date", "text", "gone"]), min_size=1, max_size=5))
    X = np.empty((n, len(kinds)), dtype=object)
    dtypes = []
    for i, kind in enumerate(kinds):
        holes = draw(st.booleans())
        if kind == "num":
            X[:, i] = draw(st.lists(st.floats(-1e6, 1e6), min_size=n, max_size=n))
            dtypes.append(np.dtype("float64"))
            continue
        if kind == "int":
            X[:, i] = draw(st.lists(st.integers(-100, 100), min_size=n, max_size=n))
            dtypes.append("int64")
            continue
        if kind == "cat":
            pool = draw(st.lists(st.sampled_from(["x", "y", "z", "w"]), min_size=1, max_size=3, unique=True))
            values = draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n))
        elif kind == "date":
            values = [f"2021-{m:02d}-{d:02d}" for m, d in draw(
                st.lists(st.tuples(st.integers(1, 12), st.integers(1, 28)), min_size=n, max_size=n))]
        elif kind == "text":
            values = [f"free text {j}" for j in range(n)]
        else:
            values = [None] * n
        if holes:
            for j in draw(st.lists(st.integers(0, n - 1), max_size=3)):
                values[j] = draw(st.sampled_from([None, np.nan]))
        X[:, i] = values
        dtypes.append(draw(st.sampled_from(["object", np.dtype(object)])))
    return X, [f"c{i}" for i in range(len(kinds))], dtypes


@SETTINGS
@given(labelled_tables(), st.sampled_from([True, False, 1]), st.booleans())
def test_string_labeler_against_its_rendering(ffm, table, datetime_to_epoch, holdout):
    from quarn_libs.utils import col_checks

    X, names, dtypes = table
    ref = RefLabeler(col_checks, datetime_to_epoch).fit(X, names, dtypes)
    s = ffm.StringLabeler(datetime_to_epoch=datetime_to_epoch).fit(X, None, col_names=names, col_dtypes=dtypes)
    for attr in ("col_count_", "string_feats_", "string_categorical_feats_", "string_datetime_feats_", "label_maps_"):
        assert getattr(s, attr) == getattr(ref, attr), attr
    # Hold-out rows: categories unseen at fit are labelled -1.
    Y = X[::-1].copy()
    if holdout:
        for i in ref.string_categorical_feats_:
            Y[0, i] = "never seen"
    expected = ref.transform(Y)
    for A in (Y, np.asfortranarray(Y), Y[::-1][::-1]):
        got = s.transform(A)
        assert got.dtype == expected.dtype and got.shape == expected.shape
        np.testing.assert_array_equal(got, expected)
        assert s.new_column_names_ == ref.new_column_names_
        assert s.new_column_dtypes_ == ref.new_column_dtypes_


# Centred product, clusters, anomaly flags ----------------------------------------


@SETTINGS
@given(st.integers(1, 20).flatmap(lambda n: st.tuples(
    st.lists(st.lists(FLOATS | st.floats(-1e3, 1e3), min_size=3, max_size=3), min_size=n, max_size=n),
    st.lists(st.lists(st.floats(-1e3, 1e3), min_size=3, max_size=3), min_size=1, max_size=5))),
    st.sampled_from(["f8", "i8", "O"]))
def test_nxor_against_its_rendering(ffm, rows, dtype):
    fit_rows, new_rows = rows
    X = np.array(fit_rows)
    Y = np.array(new_rows)
    if dtype == "i8":
        with np.errstate(invalid="ignore"):  # doubles beyond the 64-bit range cast to whatever NumPy gives
            X, Y = np.nan_to_num(X, posinf=7, neginf=-7).astype("i8"), Y.astype("i8")
    elif dtype == "O":
        X, Y = X.astype(object), Y.astype(object)
    with np.errstate(all="ignore"):
        m1, m2 = np.mean(X[:, 0]), np.mean(X[:, 1])
        expected = (Y[:, 0] - m1) * (Y[:, 1] - m2)
        for A in layouts(X):
            n = ffm.NXOR().fit(A)
            np.testing.assert_array_equal(np.array([n.m1, n.m2], dtype=float), np.array([m1, m2], dtype=float))
            assert type(n.m1) is type(m1)
            got = n.transform(Y)
            assert got.dtype == expected.dtype and got.shape == (len(Y),)
            np.testing.assert_array_equal(got.astype(float), expected.astype(float))


@pytest.mark.parametrize("seed", range(4))
def test_cluster_and_anomaly_against_their_rendering(ffm, seed):
    from sklearn.cluster import DBSCAN
    from sklearn.ensemble import IsolationForest
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.preprocessing import StandardScaler

    rng = np.random.default_rng(seed)
    X = np.vstack([rng.normal(c, 0.3, (30, 3)) for c in range(3)] + [rng.normal(0, 5, (5, 3))])
    Y = rng.normal(1, 2, (25, 3))
    scaler = StandardScaler().fit(X)
    labels = DBSCAN(min_samples=10).fit(scaler.transform(X)).labels_
    knn = KNeighborsClassifier(n_neighbors=7).fit(scaler.transform(X), labels)
    expected = knn.predict(scaler.transform(Y))[:, np.newaxis]
    flags = IsolationForest(random_state=0).fit(X).predict(Y)[:, np.newaxis]
    for A in layouts(X):
        got = ffm.ClusterDBSCAN().fit(A).transform(Y)
        assert got.dtype == expected.dtype and got.shape == (25, 1)
        np.testing.assert_array_equal(got, expected)
        got = ffm.IsolationForestAnomaly().fit(A).transform(Y)
        assert got.dtype == flags.dtype
        np.testing.assert_array_equal(got, flags)


# Imputer wrapper -------------------------------------------------------------------


@SETTINGS
@given(st.integers(1, 12).flatmap(lambda n: st.lists(
    st.tuples(st.sampled_from(["f8", "i8", "f4", "gone"]),
              st.lists(st.floats(-100, 100) | st.just(np.nan), min_size=n, max_size=n)),
    min_size=1, max_size=4)), st.lists(st.integers(-50, 50), min_size=12, max_size=12, unique=True))
def test_imputer_wrapper_against_its_rendering(ffm, columns, labels):
    from sklearn.impute import SimpleImputer

    n = len(columns[0][1])
    data = {}
    for j, (kind, values) in enumerate(columns):
        if kind == "gone":
            data[f"c{j}"] = np.full(n, np.nan)
        elif kind == "i8":
            data[f"c{j}"] = np.nan_to_num(np.array(values), nan=3).astype("i8")
        else:
            data[f"c{j}"] = np.array(values, dtype=kind)
    X = pd.DataFrame(data, index=labels[:n])
    Y = X.iloc[::-1]
    imputer = SimpleImputer(keep_empty_features=True).fit(X)
    expected = pd.DataFrame(imputer.transform(Y), columns=Y.columns, index=Y.index).astype(dtype=dict(X.dtypes))
    w = ffm.ImputerWrapper().fit(X, None)
    pd.testing.assert_frame_equal(w.transform(Y), expected, check_exact=True)
    pd.testing.assert_series_equal(w.dtypes_, X.dtypes)
