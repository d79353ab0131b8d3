"""numpy_select_columns: the taken columns equal NumPy's X[:, positions] in
values, type and layout, whatever the input's own layout."""
import numpy as np
import pytest

from quarn_libs.utils.prep_kernels import numpy_select_columns


def arrays():
    base = np.arange(40).reshape(5, 8)
    objects = base.astype(object)
    objects[1, 3] = "text"
    objects[2, 5] = None
    yield objects
    yield objects[:, ::2]
    yield objects[::-1]
    yield np.asfortranarray(objects)
    yield base.astype(">f8")
    yield base.astype("<i2")
    yield base.astype(bool)
    yield base.astype(np.complex128)
    yield base.astype("U3")  # left to NumPy
    read_only = objects.copy()
    read_only.flags.writeable = False
    yield read_only


@pytest.mark.parametrize("X", list(arrays()))
@pytest.mark.parametrize("positions", [[2, 0], [0, 1, 2, 3], [3, 3, 1], [np.int64(1), 0]])
def test_taken_like_numpy(X, positions):
    taken, flag = numpy_select_columns(X, positions)
    expected = X[:, positions]
    assert flag is True
    assert taken.dtype == expected.dtype and taken.shape == expected.shape
    assert taken.strides == expected.strides and taken.flags.f_contiguous == expected.flags.f_contiguous
    assert taken.tolist() == expected.tolist()
    if X.dtype == object:
        assert all(a is b for a, b in zip(taken.ravel(), expected.ravel()))
    taken[0, 0] = 99
    assert X[0, positions[0]] != 99


def test_bool_positions_keep_numpy_meaning():
    X = np.arange(6).reshape(3, 2).astype(object)
    taken, flag = numpy_select_columns(X, [True, False])
    assert flag is True and taken.tolist() == X[:, [True, False]].tolist()


def test_no_rows():
    X = np.empty((0, 3), dtype=object)
    taken, flag = numpy_select_columns(X, [2, 0])
    assert flag is True and taken.shape == (0, 2)


def test_references_are_counted():
    import sys
    marker = object()
    X = np.empty((4, 2), dtype=object)
    X[:, 0] = marker
    X[:, 1] = 1.5
    before = sys.getrefcount(marker)
    taken, _ = numpy_select_columns(X, [0, 0])
    assert sys.getrefcount(marker) == before + 8
    del taken
    assert sys.getrefcount(marker) == before
