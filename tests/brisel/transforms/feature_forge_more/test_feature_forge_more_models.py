"""NXOR, ClusterDBSCAN and IsolationForestAnomaly."""

import numpy as np
import pytest
from hostile_inputs import byte_swapped


def test_nxor_centres_on_the_fit_means(ffm):
    n = ffm.NXOR()
    assert n.fit(np.array([[1.0, 2.0, 7.0], [3.0, 4.0, 8.0]])) is n
    assert (n.m1, n.m2) == (2.0, 3.0)
    out = n.transform(np.array([[4, 1], [2, 9]]))
    assert out.tolist() == [-4.0, 0.0] and out.shape == (2,)


def test_nxor_constant_and_missing_columns(ffm):
    X = np.array([[5.0, 1.0], [5.0, 2.0], [5.0, np.nan]])
    out = ffm.NXOR().fit(X).transform(X)
    assert np.isnan(out).all()
    assert ffm.NXOR().fit(X[:2]).transform(X[:2]).tolist() == [0.0, 0.0]
    assert ffm.NXOR().fit(byte_swapped(X[:2])).transform(X[:2]).tolist() == [0.0, 0.0]


def test_nxor_needs_two_columns(ffm):
    with pytest.raises(IndexError):
        ffm.NXOR().fit(np.ones((3, 1)))


@pytest.fixture
def blobs():
    rng = np.random.default_rng(0)
    return np.vstack([rng.normal(0, 0.1, (40, 2)), rng.normal(5, 0.1, (40, 2)), [[20.0, -20.0]]])


def test_cluster_labels_follow_the_fit_clustering(ffm, blobs):
    c = ffm.ClusterDBSCAN().fit(blobs)
    assert c.knn.n_neighbors == 7 and hasattr(c.scaler, "mean_")
    out = c.transform(blobs)
    assert out.shape == (81, 1) and out.dtype.kind == "i"
    assert len(set(out[:40, 0])) == 1 and len(set(out[40:80, 0])) == 1 and out[0, 0] != out[40, 0]


def test_cluster_on_too_few_rows(ffm):
    X = np.arange(16.0).reshape(8, 2)
    assert (ffm.ClusterDBSCAN().fit(X).transform(X) == -1).all()
    with pytest.raises(ValueError):
        ffm.ClusterDBSCAN().fit(X[:6]).transform(X[:6])


def test_anomaly_flags_are_seeded(ffm, blobs):
    a = ffm.IsolationForestAnomaly().fit(blobs).transform(blobs)
    b = ffm.IsolationForestAnomaly().fit(blobs).transform(blobs)
    assert a.shape == (81, 1) and set(np.unique(a)) <= {-1, 1} and a[-1, 0] == -1
    np.testing.assert_array_equal(a, b)
    assert ffm.IsolationForestAnomaly().fit(blobs).isoforest.random_state == 0


@pytest.mark.parametrize("cls, attr", [("NXOR", "m1"), ("ClusterDBSCAN", "scaler"), ("IsolationForestAnomaly", "isoforest")])
def test_transform_before_fit(ffm, cls, attr):
    with pytest.raises(AttributeError, match=attr):
        getattr(ffm, cls)().transform(np.ones((3, 2)))
