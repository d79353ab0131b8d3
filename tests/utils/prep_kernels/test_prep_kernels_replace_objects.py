"""numpy_replace_values writes each column's objects and the filling value
once into its result: held to NumPy's astype(object) and putmask of the
same column and mask, on every dtype and layout that reaches that pass and
on those that NumPy still writes."""
import struct

import numpy as np
import pytest

from hostile_inputs import LAYOUTS, byte_swapped
from loop_widths import LOOP_WIDTHS, at_width
from quarn_libs.utils import prep_kernels as pk

NAN = float("nan")
PASSED = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float32", "float64", "bool",
          "object"]
LEFT_TO_NUMPY = ["float16", "longdouble", "complex128", "datetime64[s]", "U3"]


def values_of(dtype):
    """Eight entries of `dtype`, two of them equal to its first entry."""
    if dtype == "bool":
        return np.array([True, False, True, False, False, True, False, False])
    if dtype.startswith("datetime"):
        return np.array([5, 1, 5, 2, 3, 4, 6, 7], dtype=dtype)
    if dtype.startswith("U"):
        return np.array(["a", "bc", "a", "d", "e", "f", "g", "h"])
    if dtype == "object":
        return np.array([2, "x", 2, None, 1.5, NAN, True, (1,)], dtype=object)
    if dtype.startswith("uint"):
        top = np.iinfo(dtype).max
        return np.array([top, 0, top, 1, 2, 3, 4, 5], dtype=dtype)
    if dtype.startswith("int"):
        low = np.iinfo(dtype).min
        return np.array([low, -1, low, 0, 1, 2, 3, 4], dtype=dtype)
    payload = np.array([0x7FF800000000BEEF], dtype=np.uint64).view(np.float64)[0]
    with np.errstate(over="ignore"):  # 2^53 + 2 is inf in float16
        return np.array([-0.0, 1.5, -0.0, NAN, payload, 2**53 + 2, 0.0, -7.25]).astype(dtype)


def key(v):
    """An entry as its type and exact value (a float by its bits)."""
    if type(v) is float:
        return ("float", struct.pack("<d", v))
    return (type(v).__name__, repr(v))


def rendering(X, filling, refs, invert):
    """What the function returns, written with NumPy: per column the module's
    own mask, then astype(object) and putmask."""
    columns = 1 if X.ndim == 1 else X.shape[1]
    Y = None if X.ndim == 1 else np.empty((X.shape[0], columns), dtype=object)
    for j in range(columns):
        col = X if X.ndim == 1 else X[:, j]
        mask = pk.numpy_isin(col, refs)
        if invert:
            mask = ~mask
        out = col
        if mask.any():
            out = col.astype(object)
            np.putmask(out, mask, filling)
        if X.ndim == 1:
            return out
        Y[:, j] = out
    return Y


def same(Y, expected, X):
    assert type(Y) is type(expected) and Y.dtype == expected.dtype and Y.shape == expected.shape
    if expected is X:
        assert Y is X
        return
    assert [key(v) for v in Y.ravel(order="K").tolist()] == [key(v) for v in expected.ravel(order="K").tolist()]


SHAPED = {"1-D": lambda c: c, "n x 1": lambda c: c.reshape(-1, 1),
          "n x 3": lambda c: np.stack([c, c[::-1], np.roll(c, 3)], axis=1)}
ALL_LAYOUTS = {"plain": lambda a: a, "byte-swapped": byte_swapped, **LAYOUTS}
FILLINGS = [NAN, -1, "?", None, True, 2**70]


def arrays():
    for dtype in PASSED + LEFT_TO_NUMPY:
        for shape, shaped in SHAPED.items():
            for layout, laid in ALL_LAYOUTS.items():
                if layout == "byte-swapped" and dtype in ("object", "bool", "U3", "int8", "uint8"):
                    continue
                # The float columns on both widths of the float kernel's loops.
                for width in LOOP_WIDTHS if dtype.startswith("float") else LOOP_WIDTHS[:1]:
                    yield pytest.param(dtype, laid(shaped(values_of(dtype))), width,
                                       id=f"{dtype}-{shape}-{layout}-{width}")


@pytest.mark.parametrize("invert", [False, True])
@pytest.mark.parametrize("dtype, X, width", list(arrays()))
def test_replaced_as_numpy_writes_them(dtype, X, width, invert):
    run = at_width(width)
    first = X.ravel()[0]
    refs = [first.item() if hasattr(first, "item") else first, "zz"]
    for filling in FILLINGS:
        same(run(pk.numpy_replace_values, X, filling, refs, invert_flag=invert), rendering(X, filling, refs, invert),
             X)
    # No entry matches: a one-dimensional X comes back itself.
    same(run(pk.numpy_replace_values, X, 0, ["no such value"]), rendering(X, 0, ["no such value"], False), X)


class CountedPutmask:
    def __init__(self):
        self.calls = 0

    def __call__(self, *args):
        self.calls += 1
        return np.core.multiarray.putmask(*args)


@pytest.mark.parametrize("dtype, passes", [(d, True) for d in PASSED] + [(d, False) for d in LEFT_TO_NUMPY])
@pytest.mark.parametrize("filling", [-1, NAN, "?", [1, 2]])
def test_numpy_writes_only_what_the_pass_leaves(monkeypatch, dtype, passes, filling):
    counted = CountedPutmask()
    monkeypatch.setattr(np, "putmask", counted)
    X = np.stack([values_of(dtype)] * 3, axis=1)
    first = X[0, 0]
    refs = [first.item() if hasattr(first, "item") else first]
    Y = pk.numpy_replace_values(X, filling, refs)
    Z = pk.numpy_replace_values(X[:, 0], filling, refs)
    # A sequence as filling value is spread over the masked entries by putmask.
    one_pass = passes and not isinstance(filling, list)
    assert counted.calls == (0 if one_pass else 4)
    monkeypatch.undo()
    same(Y, rendering(X, filling, refs, False), X)
    same(Z, rendering(X[:, 0], filling, refs, False), X[:, 0])


@pytest.mark.parametrize("dtype", ["int64", "float64", "float32", "uint8"])
@pytest.mark.parametrize("two_dimensional", [False, True])
def test_a_column_rewritten_by_a_reference_is_read_as_it_then_stands(dtype, two_dimensional):
    X = np.array([1, 2, 3, 2], dtype=dtype)
    if two_dimensional:
        X = X.reshape(-1, 1)

    class Rewriter:
        def __hash__(self):
            X[...] = np.array([5, 2, 5, 7], dtype=dtype).reshape(X.shape)
            return 1

        def __eq__(self, other):
            return False

    Y = pk.numpy_replace_values(X, -1, [Rewriter(), 2])
    assert Y.ravel().tolist() == [5, -1, 5, 7]
    assert [type(v) for v in Y.ravel().tolist()] == [float if dtype.startswith("float") else int, int, *(
        [float if dtype.startswith("float") else int] * 2)]
