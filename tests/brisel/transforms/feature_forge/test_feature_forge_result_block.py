"""The matrix TA1, TA2, TB1 and TGen return, written as their new columns
arrive, against the defined join of safe_computed_columns.

The reference of each case is the same transform with the base class's join
as a method of its own: it is handed every new column and joins them with
NumPy's concatenation, which is the defined answer (dtype, values, names,
descriptors). Where the library's own join applies (base-class arrays of one
plain element type in the machine's byte order) the result is C-ordered, as
that join always made it; elsewhere it is laid out as NumPy lays it out.
Compared byte for byte: type, dtype, shape, memory order, the bytes (or the
elements of an object matrix), and the three new_column_ attributes, with the
same seed for the names' random suffixes.
"""
import random
import tracemalloc

import numpy as np
import pandas as pd
import pytest
from scipy import sparse
from sklearn.preprocessing import StandardScaler

from ff_graph_double import TransformGraphDouble
from quarn_libs.brisel.transforms import feature_forge as ff
from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer

# Divisions by the zeros of the inputs make the infinities the transforms zero.
pytestmark = pytest.mark.filterwarnings(
    "ignore:(divide by zero|invalid value) encountered in (divide|reciprocal):RuntimeWarning")


class Reference:
    """Mixed into a transform class: the defined join, the new columns seen."""

    def safe_computed_columns(self, new_cols, X, return_only_new):
        self.seen = list(new_cols)
        return BriselTransformer.safe_computed_columns(new_cols, X, return_only_new)


REFERENCES = {cls: type("Reference" + cls.__name__, (Reference, cls), {}) for cls in (ff.TA1, ff.TA2, ff.TB1, ff.TGen)}


def joined_natively(parts):
    """Whether the library's own join took these parts: its result is C-ordered."""
    if not parts or any(type(p) is not np.ndarray or p.ndim != 2 for p in parts):
        return False
    dt = parts[0].dtype
    return dt.kind in "biufc" and dt.isnative and all(p.dtype == dt for p in parts)


# ---- The functions the cases apply


def mixed_int_then_float(a, b):
    return a + b if int(b[0]) % 2 else (a + b) / 2


def float_then_int(a, b):
    return (a + b) if b[0] < 3 else (a > b).astype(np.int64)


def first_argument(a, b):
    return a


def add_in_place(a, b):
    return np.add(a, b, out=a)


def keeper():
    """Keeps every result and adds 1 to each earlier one at every call: a
    later change to a column handed on shows in the join."""
    kept = []

    def fun(a, b):
        for k in kept:
            k += 1
        out = a - b
        kept.append(out)
        return out

    return fun


def widening(a):
    widening.calls += 1
    return np.stack([a] * (1 if widening.calls == 1 else 2), axis=1)


def narrowing(a):
    narrowing.calls += 1
    return np.stack([a] * (2 if narrowing.calls == 1 else 1), axis=1)


class Scaled:
    """A transformer whose output is given by `shape` (array, series, one-dimensional, sparse)."""

    def __init__(self, shape="array"):
        self.shape = shape

    def fit(self, X):
        self.mean_ = np.asarray(X, dtype=float).mean(axis=0)
        return self

    def transform(self, X):
        out = np.asarray(X, dtype=float) - self.mean_
        if self.shape == "series":
            return pd.Series(out[:, 0])
        if self.shape == "flat":
            return out[:, 0].copy()
        if self.shape == "sparse":
            return sparse.csr_matrix(out)
        return out


def scaled(shape):
    return lambda: Scaled(shape)


# ---- Inputs


def numbers(rows, cols, dtype="float64", order="C", seed=0):
    rng = np.random.default_rng(seed)
    X = rng.integers(-5, 6, size=(rows, cols)).astype(dtype)
    if rows:
        X[0] = np.arange(1, cols + 1)  # distinct first values the functions branch on
    return np.asfortranarray(X) if order == "F" else X


def read_only(X):
    X.flags.writeable = False
    return X


def objects(rows, cols):
    return numbers(rows, cols).astype(object)


# ---- The table: (case, (class, maker of the transform given the class to make), input)


def ta2(fun, name="f", types=("numeric",), graph=None, fresh=False):
    return ff.TA2, lambda cls: cls(fun() if fresh else fun, name, list(types), None, list(types), None, tgraph=graph)


def ta1(fun, types=("numeric",), graph=None):
    return ff.TA1, lambda cls: cls(fun, "g", list(types), tgraph=graph)


def tb1(make, graph=None):
    return ff.TB1, lambda cls: cls(make, "s", ["numeric"], None, tgraph=graph)


def tgen(fun, args=2):
    return ff.TGen, lambda cls: cls(fun, "t", args, [["numeric"]] * args, [[]] * args)


def pool():
    return TransformGraphDouble(multiprocessing=True)


CASES = [
    ("ta2 float64, several flushes", ta2(np.subtract), lambda: numbers(2000, 15)),
    ("ta2 float64 Fortran-ordered X", ta2(np.add), lambda: numbers(9, 4, order="F")),
    ("ta2 int64", ta2(np.add), lambda: numbers(9, 4, "int64")),
    ("ta2 int64 X, float64 columns", ta2(np.true_divide), lambda: numbers(9, 4, "int64")),
    ("ta2 int64 Fortran X, one float64 column", ta2(np.true_divide, "sum"), lambda: numbers(9, 2, "int64", "F")),
    ("ta2 int64 C X, one float64 column", ta2(np.true_divide, "sum"), lambda: numbers(9, 2, "int64")),
    ("ta2 float32", ta2(np.add), lambda: numbers(9, 4, "float32")),
    ("ta2 float32 X, float64 columns", ta2(lambda a, b: (a + b).astype(np.float64)), lambda: numbers(9, 4, "float32")),
    ("ta2 float64 X, int64 columns", ta2(lambda a, b: (a > b).astype(np.int64)), lambda: numbers(9, 4)),
    ("ta2 float64 X, boolean columns", ta2(np.greater), lambda: numbers(9, 4)),
    ("ta2 int then float columns", ta2(mixed_int_then_float), lambda: numbers(9, 4, "int64")),
    ("ta2 float then int columns", ta2(float_then_int), lambda: numbers(9, 4)),
    ("ta2 object X", ta2(lambda a, b: (a + b).astype(float), types=("object",)), lambda: objects(5, 3)),
    ("ta2 big-endian X", ta2(np.add), lambda: numbers(9, 3, ">f8")),
    ("ta2 read-only X", ta2(np.add), lambda: read_only(numbers(9, 3))),
    ("ta2 strided X", ta2(np.add), lambda: numbers(9, 6)[::2, ::2]),
    ("ta2 result is a view of X", ta2(first_argument), lambda: numbers(9, 3)),
    ("ta2 function writes into X", ta2(add_in_place), lambda: numbers(9, 3)),
    ("ta2 function changes its earlier results", ta2(keeper, fresh=True), lambda: numbers(9, 3)),
    ("ta2 without pairs", ta2(np.add), lambda: numbers(9, 1)),
    ("ta2 no rows", ta2(np.add), lambda: numbers(0, 3)),
    ("ta2 one row", ta2(np.add), lambda: numbers(1, 3)),
    ("ta2 names taken twice", ta2(np.add), lambda: (numbers(6, 3), ["a", "a", "f(a__a)"])),
    ("ta2 pool", ta2(np.subtract, graph=pool()), lambda: numbers(50, 4)),
    ("ta2 pool, int then float", ta2(mixed_int_then_float, graph=pool()), lambda: numbers(9, 4, "int64")),
    ("ta1 float64", ta1(np.negative), lambda: numbers(9, 4)),
    ("ta1 two outputs", ta1(lambda a: np.stack([a, a * 2], axis=1)), lambda: numbers(9, 3)),
    ("ta1 two outputs, Fortran-ordered", ta1(lambda a: np.asfortranarray(np.stack([a, -a], 1))),
     lambda: numbers(9, 3, order="F")),
    ("ta1 blocks wider than the staging area", ta1(lambda a: np.stack([a] * 40, axis=1)), lambda: numbers(2000, 3)),
    ("ta1 wider blocks later", ta1(widening), lambda: numbers(9, 3)),
    ("ta1 narrower blocks later", ta1(narrowing), lambda: numbers(9, 3)),
    ("ta1 data frame results", ta1(lambda a: pd.DataFrame({"x": a})), lambda: numbers(9, 3)),
    ("ta1 infinities", ta1(np.reciprocal), lambda: numbers(9, 3)),
    ("ta1 pool", ta1(np.negative, graph=pool()), lambda: numbers(50, 3)),
    ("tb1 scaler", tb1(StandardScaler), lambda: numbers(30, 3)),
    ("tb1 series outputs", tb1(scaled("series")), lambda: numbers(9, 3)),
    ("tb1 one-dimensional outputs", tb1(scaled("flat")), lambda: numbers(9, 3)),
    ("tb1 sparse outputs", tb1(scaled("sparse")), lambda: numbers(9, 3)),
    ("tb1 int64 X", tb1(StandardScaler), lambda: numbers(9, 3, "int64")),
    ("tb1 pool", tb1(StandardScaler, graph=pool()), lambda: numbers(30, 3)),
    ("tgen one-dimensional results", tgen(np.add), lambda: numbers(9, 3)),
    ("tgen tuples", tgen(lambda a, b: (a, b)), lambda: numbers(9, 3)),
    ("tgen infinities and NaN", tgen(np.true_divide), lambda: numbers(9, 3)),
    ("tgen two columns with infinities", tgen(lambda a, b: (a / b, b / a)), lambda: numbers(9, 3)),
    ("tgen int64 X, float64 results", tgen(np.true_divide), lambda: numbers(9, 3, "int64")),
    ("tgen estimator", tgen(StandardScaler), lambda: numbers(9, 3)),
    ("tgen one argument", tgen(np.square, 1), lambda: numbers(9, 3)),
]


def inputs(data):
    got = data()
    X, names = got if isinstance(got, tuple) else (got, [f"c{j}" for j in range(got.shape[1])])
    return X, names


def run(kind, cls, X, names, only_new, transform_X=None):
    widening.calls = narrowing.calls = 0
    random.seed(3)
    t = kind[1](cls).fit(X.copy(order="K"), None, col_names=names, col_dtypes=[X.dtype] * X.shape[1])
    widening.calls = narrowing.calls = 0
    random.seed(11)
    return t, t.transform(X if transform_X is None else transform_X, 2, return_new_cols_only=only_new)


def assert_same_matrix(out, ref, expect_c_order):
    assert type(out) is type(ref)
    assert out.dtype == ref.dtype and out.shape == ref.shape
    laid_out = np.ascontiguousarray(ref) if expect_c_order else ref
    assert (out.flags.c_contiguous, out.flags.f_contiguous) == (laid_out.flags.c_contiguous,
                                                                 laid_out.flags.f_contiguous)
    if out.dtype == object:
        assert [type(v) for v in out.ravel()] == [type(v) for v in ref.ravel()]
        assert out.tolist() == ref.tolist()
    else:
        assert np.ascontiguousarray(out).tobytes() == np.ascontiguousarray(ref).tobytes()


def assert_same_description(t, r):
    assert t.new_column_names_ == r.new_column_names_
    assert t.new_column_dtypes_ == r.new_column_dtypes_
    assert t.new_column_as_json_objects_ == r.new_column_as_json_objects_


@pytest.mark.parametrize("only_new", [False, True])
@pytest.mark.parametrize("case, kind, data", CASES, ids=[c[0] for c in CASES])
def test_result_is_the_defined_join(case, kind, data, only_new):
    X, names = inputs(data)
    X_ref = X.copy(order="K")
    t, out = run(kind, kind[0], X, names, only_new)
    r, ref = run(kind, REFERENCES[kind[0]], X_ref, names, only_new)
    if not r.seen:
        # No new column: X itself, or an empty float32 matrix of its rows.
        assert (out is X) == (ref is X_ref)
    assert_same_matrix(out, ref, joined_natively(r.seen if only_new else [X_ref] + r.seen))
    assert_same_description(t, r)
    np.testing.assert_array_equal(X, X_ref)  # what the functions did to X, they did alike


def test_a_data_frame_without_new_columns_is_returned_itself():
    X = numbers(5, 1)
    for only_new, expected in [(False, None), (True, np.float32)]:
        t = ff.TA2(np.add, "f", ["numeric"], None, ["numeric"], None).fit(X, None, ["a"], [X.dtype])
        frame = pd.DataFrame(X, columns=["a"])
        out = t.transform(frame, return_new_cols_only=only_new)
        assert out is frame if expected is None else (out.dtype == expected and out.shape == (5, 0))


def wrong_length(*columns):
    """One value per row for the first candidates, more for the others."""
    return columns[0] * 2 if columns[0][0] == 1 else np.concatenate(columns + columns)


ARMED = {"on": False, "calls": 0}


def fails_when_armed(*columns):
    """Doubles its first column; once armed, raises at its third call."""
    if ARMED["on"]:
        ARMED["calls"] += 1
        if ARMED["calls"] == 3:
            raise ArithmeticError("third call")
    return columns[0] * 2


def nan_read_only(a, b):
    out = a / b
    out[1] = np.nan
    out.flags.writeable = False
    return out


def read_only_nan_in_second_column(a, b):
    out = np.stack([a, b], axis=1)
    out[1, 1] = np.nan
    out.flags.writeable = False
    return out


FAILING = [
    ("ta2 result not one value per row", ta2(wrong_length), None),
    ("ta2 two values per row", ta2(lambda a, b: np.stack([a, b], axis=1)), None),
    ("ta2 function fails mid-way", ta2(fails_when_armed), "arm"),
    ("ta2 data frame X", ta2(np.add), "frame"),
    ("ta1 result not one value per row", ta1(wrong_length), None),
    ("ta1 function fails mid-way", ta1(fails_when_armed), "arm"),
    ("ta1 data frame X", ta1(np.negative), "frame"),
    ("tb1 data frame X", tb1(StandardScaler), "frame"),
    ("tgen result not one value per row", tgen(wrong_length), None),
    ("tgen function fails mid-way", tgen(fails_when_armed), "arm"),
    ("tgen read-only result with NaN", tgen(nan_read_only), None),
    ("tgen read-only result, NaN in its second column", tgen(read_only_nan_in_second_column), None),
    ("tgen data frame X", tgen(StandardScaler), "frame"),
]

MISSING = object()


def outcome(kind, cls, X, only_new, how):
    # The first generated name of TA2 and of a two-output TGen is taken:
    # naming it draws a random suffix.
    names = ["c0", "f(c0__c1)", "t_0(c0___f(c0__c1)___)"]
    ARMED.update(on=False, calls=0)
    random.seed(3)
    t = kind[1](cls).fit(X, None, col_names=names, col_dtypes=[X.dtype] * X.shape[1])
    if how == "arm":
        t.transform(X, 2, return_new_cols_only=only_new)  # the attributes the failing call is to leave
        ARMED["on"] = True
    random.seed(11)
    try:
        out = t.transform(pd.DataFrame(X) if how == "frame" else X, 2, return_new_cols_only=only_new)
        answer = ("returned", out.dtype, out.shape, out.tobytes())
    except Exception as e:
        answer = ("raised", type(e), str(e))
    state = [getattr(t, a, MISSING) for a in ("new_column_names_", "new_column_dtypes_", "new_column_as_json_objects_")]
    return answer, state, random.random()  # the names drawn before the failure


@pytest.mark.parametrize("only_new", [False, True])
@pytest.mark.parametrize("case, kind, how", FAILING, ids=[c[0] for c in FAILING])
def test_failures_are_those_of_the_defined_join(case, kind, how, only_new):
    """The same error, and the new_column_ attributes as the defined route
    leaves them: a call that fails before its columns are named leaves those
    of the call before; a join that fails comes after the naming. (Blocks of
    two values per row make a three-dimensional matrix of the new columns
    alone, as NumPy joins them.)"""
    X = numbers(9, 3)
    got = outcome(kind, kind[0], X.copy(order="K"), only_new, how)
    expected = outcome(kind, REFERENCES[kind[0]], X.copy(order="K"), only_new, how)
    assert got == expected
    assert got[0][0] == "raised" or case == "ta2 two values per row" and only_new


# ---- Memory: the result, and little beside it


MEMORY_CASES = [
    ("ta2", ta2(np.subtract), 15),
    ("ta1", ta1(np.negative), 100),
    ("tb1", tb1(StandardScaler), 100),
    ("tgen", tgen(np.subtract), 15),
]


@pytest.mark.parametrize("only_new", [False, True])
@pytest.mark.parametrize("case, kind, cols", MEMORY_CASES, ids=[c[0] for c in MEMORY_CASES])
def test_a_call_holds_little_beside_its_result(case, kind, cols, only_new):
    """NumPy's allocations, as tracemalloc sees them, peak within a tenth
    of the result's size above what was held before the call: the new
    columns are not all held at once beside the matrix they are copied into."""
    X = numbers(20_000, cols)
    t = kind[1](kind[0]).fit(X, None, col_names=[f"c{j}" for j in range(cols)], col_dtypes=[X.dtype] * cols)
    tracemalloc.start()
    try:
        before = tracemalloc.get_traced_memory()[0]
        out = t.transform(X, return_new_cols_only=only_new)
        peak = tracemalloc.get_traced_memory()[1] - before
    finally:
        tracemalloc.stop()
    assert out.nbytes >= 16_000_000
    assert peak <= 1.1 * out.nbytes, peak / out.nbytes
