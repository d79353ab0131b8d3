"""Hostile inputs shared by the tests of every module: odd array layouts, odd
elements (some of which change the array they sit in), and a comparison of
answers that treats NaN as equal to NaN and ignores byte order."""
import datetime
import decimal
import math

import numpy as np
import pandas as pd
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

# Bounded: a fixed example budget, no per-example deadline, reproducible.
BOUNDED = settings(max_examples=12, deadline=None, derandomize=True, database=None,
                   suppress_health_check=list(HealthCheck))


def fresh(text):
    """A new str object that nothing else holds."""
    return "".join([text[:1], text[1:]])


def read_only(a):
    a = np.array(a, copy=True)
    a.flags.writeable = False
    return a


def big_endian(a):
    a = np.asarray(a)
    return a.astype(a.dtype.newbyteorder(">"))


def strided(a):
    """The same values, every second slot of a larger buffer."""
    a = np.asarray(a)
    wide = np.empty((a.shape[0] * 2,) + a.shape[1:], dtype=a.dtype)
    wide[::2] = a
    return wide[::2]


def reversed_view(a):
    """The same values through a negative stride."""
    a = np.asarray(a)
    return a[::-1].copy()[::-1]


def fortran(a):
    return np.asfortranarray(a)


LAYOUTS = {"read_only": read_only, "strided": strided, "reversed": reversed_view, "fortran": fortran}


def self_removing_column(n=6):
    """An object column whose first element, when hashed, compared, converted
    or printed, empties the column, which held its only reference (and the
    only references of the fresh texts after it)."""
    X = np.empty(n, dtype=object)

    def drop():
        X[...] = None

    class SelfRemover:
        def __hash__(self):
            drop()
            return 1

        def __eq__(self, other):
            drop()
            return False

        __lt__ = __gt__ = __le__ = __ge__ = __ne__ = __eq__

        def __float__(self):
            drop()
            return 1.5

        def __int__(self):
            drop()
            return 1

        def __str__(self):
            drop()
            return "s"

        __repr__ = __str__

    X[:] = [SelfRemover()] + [fresh("v%d" % i) for i in range(n - 1)]
    return X


def column_and_emptying_marker(n=6):
    """A column of fresh texts and a marker that empties it when compared
    with one of them (its hash is theirs, so set lookups compare)."""
    X = np.empty(n, dtype=object)
    X[:] = [fresh("v1") for _ in range(n)]

    class ColumnEmptyingMarker:
        def __hash__(self):
            return hash("v1")

        def __eq__(self, other):
            X[...] = None
            return False

        __ne__ = __eq__

    return X, ColumnEmptyingMarker()


class Raises:
    """An element whose comparisons, hash, text and conversions raise."""

    def _fail(self, *args):
        raise RuntimeError("hostile element")

    __eq__ = __ne__ = __lt__ = __gt__ = __le__ = __ge__ = _fail
    __hash__ = __str__ = __repr__ = __float__ = __int__ = __index__ = _fail


# Elements that keep the array as it is (answers can be compared).
stable_elements = st.sampled_from([
    None, float("nan"), float("inf"), -0.0, 0.0, 1.5, 2.0, 0, 1, -7, True, False, 10 ** 30, -(2 ** 63),
    "", "?", "-", "a", "1", "1.5", " x y ", "\ud800", "é", "2020-01-02",
    b"x", decimal.Decimal("1.5"), decimal.Decimal("NaN"), pd.NA, pd.NaT, np.datetime64("NaT"),
    np.float32(2.5), np.int64(3), np.bool_(True), datetime.date(2020, 1, 2), (1, 2),
]) | st.builds(lambda v: [v, [v]], st.integers(-3, 3)) | st.builds(Raises) | st.text(max_size=4)

object_columns = st.lists(stable_elements, min_size=0, max_size=8).map(
    lambda items: np.array(items + [None], dtype=object)[:-1] if items else np.empty(0, dtype=object))

typed_dtypes = st.sampled_from(["f2", "f4", "f8", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "b1", "U3"])


@st.composite
def typed_columns(draw):
    dtype = draw(typed_dtypes)
    n = draw(st.integers(0, 8))
    if dtype == "U3":
        values = draw(st.lists(st.sampled_from(["a", "?", "1", "1.5", "", "-", "xyz"]), min_size=n, max_size=n))
    elif dtype == "b1":
        values = draw(st.lists(st.booleans(), min_size=n, max_size=n))
    elif dtype.startswith("f"):
        values = draw(st.lists(st.sampled_from([0.0, 1.0, -2.5, 3.0, float("nan"), float("inf"), 1e4]),
                               min_size=n, max_size=n))
    else:
        values = draw(st.lists(st.integers(0, 100), min_size=n, max_size=n))
    return np.array(values, dtype=dtype)


wrong_arguments = st.sampled_from([None, 5, 2.5, "abc", b"abc", {"a": 1}, object(), [[1, [2]], "x"], (),
                                   np.float64(1.0), np.array(5), pd.DataFrame({"a": [1, 2]})])


def outcome(call, *args):
    """What a call gives: ("ok", normalised result) or ("raised", type).
    Only Python exceptions are expected; a crash ends the process."""
    try:
        return ("ok", normalise(call(*args)))
    except Exception as e:  # noqa: BLE001 - any Python exception is an answer
        return ("raised", type(e))


def normalise(value):
    """A comparable form of a result: arrays become (kind, shape, values), byte
    order dropped; NaN stands for itself."""
    if isinstance(value, np.ndarray):
        return ("array", value.dtype.kind, value.shape, normalise(value.tolist()))
    if isinstance(value, (pd.Series, pd.DataFrame)):
        return ("pandas", normalise(value.to_numpy()))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [normalise(v) for v in value])
    if isinstance(value, dict):
        return ("dict", [(k, normalise(v)) for k, v in value.items()])
    if isinstance(value, float) and math.isnan(value):
        return ("nan",)
    if isinstance(value, np.generic):
        return normalise(value.item())
    if value is None or type(value) in (bool, int, float, str, bytes):
        return value
    if isinstance(value, (decimal.Decimal, datetime.date, type(pd.NaT), type(pd.NA))):
        return ("repr", repr(value))
    # Other objects (hostile ones included) are the very elements of the input.
    return ("object", type(value).__name__, id(value))
