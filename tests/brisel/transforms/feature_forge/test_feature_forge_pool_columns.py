"""The columns that TA1, TA2 and TB1 hand to their function or estimator. A
call run in this process (serial mode, or a pool of another kind that runs
the calls here) gets each object column as a copy that holds its entries; the standard
process pool sends the columns pickled, so its workers get copies of their
own, and pool mode answers as serial mode does on object columns of any
layout. A thread pool, and a pool whose earlier call resizes the matrix,
answer as serial mode does."""
import operator
import os
import pathlib
import threading
import types
from multiprocessing.pool import ThreadPool

import numpy as np
import pandas as pd
import pytest

import quarn_libs.brisel.transforms.feature_forge as ff
from ff_graph_double import TransformGraphDouble
from ff_serial_pool import LingeringThreadPool, SerialPool
from hostile_inputs import survives_debug_allocator
from signal_child import run_child
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TB1


def marks(col):
    return pd.isnull(col).astype(np.float64) + np.array([len(str(v)) for v in col], dtype=np.float64)


def pair_marks(a, b):
    return marks(a) * 10 + marks(b)


class Marks:
    """An estimator that writes marks(column) into an n x 1 result."""

    def fit(self, X, y=None):
        return self

    def transform(self, X):
        return marks(X[:, 0])[:, None]


def build(kind, graph=None, fun=None, datatype="object"):
    if kind == "TA1":
        return TA1(fun or marks, "m", [datatype], tgraph=graph)
    if kind == "TA2":
        return TA2(fun or pair_marks, "p", [datatype], None, [datatype], None, tgraph=graph)
    return TB1(fun or Marks, "e", [datatype], None, tgraph=graph)


def objects(rows=40, cols=3, seed=0):
    values = np.array(["a", "bb", None, np.nan, 7, 2.5, "ccc", ("t", 1)], dtype=object)
    return values[np.random.default_rng(seed).integers(0, len(values), size=(rows, cols))]


def laid_out(X, layout):
    if layout == "F":
        return np.asfortranarray(X)
    if layout == "strided":
        wide = np.empty((X.shape[0] * 2, X.shape[1] * 3), dtype=object)
        wide[::2, ::3] = X
        return wide[::2, ::3]
    if layout == "readonly":
        X = X.copy()
        X.flags.writeable = False
    return X


@pytest.mark.parametrize("layout", ["C", "F", "strided", "readonly"])
@pytest.mark.parametrize("kind", ["TA1", "TA2", "TB1"])
def test_pool_mode_answers_as_serial_mode_on_object_columns(kind, layout):
    X = laid_out(objects(), layout)
    names, dtypes = list("abc"), ["object"] * 3
    serial = build(kind).fit(X, None, names, dtypes)
    pooled = build(kind, TransformGraphDouble(None, True)).fit(X, None, names, dtypes)
    expected = serial.transform(X, 1, True)
    got = pooled.transform(X, 2, True)
    assert got.dtype == expected.dtype and np.array_equal(got, expected)
    assert got.shape == (40, 6 if kind == "TA2" else 3)
    assert pooled.new_column_names_ == serial.new_column_names_
    assert pooled.new_column_dtypes_ == serial.new_column_dtypes_
    assert pooled.new_column_as_json_objects_ == serial.new_column_as_json_objects_
    whole = pooled.transform(X, 2)
    assert whole.dtype == object and all(map(operator.is_, whole[:, :3].ravel(), X.ravel()))
    assert np.array_equal(whole[:, 3:].astype(np.float64), expected)


def recording(kind, X, seen):
    """What `kind` is built with to record, for each column it is handed,
    whether that column is a view of X."""
    def look(col):
        seen.append(np.shares_memory(col, X))
        return marks(col.reshape(-1))

    if kind == "TA1":
        return look
    if kind == "TA2":
        return lambda a, b: look(a) * 10 + look(b)

    class Looking(Marks):
        def transform(self, col):
            return look(col)[:, None]

    return Looking


@pytest.mark.parametrize("route", ["serial", "pool of another kind"])
@pytest.mark.parametrize("kind", ["TA1", "TA2", "TB1"])
def test_calls_run_in_this_process_get_the_matrixs_own_object_columns(monkeypatch, kind, route):
    # A call run in this process gets X's own column, X[:, c], as a call of
    # the function written in Python would; what holds its entries is the
    # package's own copy, kept beside it.
    X = objects()
    graph = None
    if route == "pool of another kind":
        monkeypatch.setattr(ff, "multiprocessing", types.SimpleNamespace(Pool=SerialPool))
        graph = TransformGraphDouble(None, True)
    seen = []
    t = build(kind, graph, recording(kind, X, seen)).fit(X, None, list("abc"), ["object"] * 3)
    fitted = len(seen)
    out = t.transform(X, 2, True)
    assert seen[fitted:] == [True] * (12 if kind == "TA2" else 3)
    assert np.array_equal(out, build(kind).fit(X, None, list("abc"), ["object"] * 3).transform(X, 1, True))


HOSTILE_PICKLES = r"""
import numpy as np
from ff_graph_double import TransformGraphDouble
from test_feature_forge_pool_columns import build

X = np.empty((30, 3), dtype=object)


class Emptier:
    # Sent to a worker, it empties the matrix, freeing every entry that only
    # the matrix held.
    def __reduce__(self):
        X[...] = None
        return (str, ("x",))


# The first column sent holds its entries, each Emptier sent as "x": its
# marks are those of the column as the call met it. Every column cut after
# that (the later candidates', and column 0 again for the next pair) is cut
# from the emptied matrix: Nones, marked 1 + len("None") = 5.
first = np.array([1.0 if i % 2 else i % 4 for i in range(30)])
expected = {
    "TA1": np.column_stack([first, np.full(30, 5.0), np.full(30, 5.0)]),
    "TB1": np.column_stack([first, np.full(30, 5.0), np.full(30, 5.0)]),
    "TA2": np.column_stack([first * 10 + 5] + [np.full(30, 55.0)] * 5),
}
for kind in ("TA1", "TA2", "TB1"):
    for i in range(30):
        for j in range(3):
            X[i, j] = Emptier() if (i + j) % 2 else "w" * (i % 4)
    t = build(kind, TransformGraphDouble(None, True)).fit(X, None, list("abc"), ["object"] * 3)
    out = t.transform(X, 2, True)
    assert all(v is None for v in X.ravel())  # the entries were sent, and emptied it
    assert out.tolist() == expected[kind].tolist(), (kind, out.tolist())
"""


def test_entries_that_empty_the_matrix_while_sent_to_workers_do_not_crash():
    survived, err = survives_debug_allocator(__file__, HOSTILE_PICKLES)
    assert survived, err


def fails_on_second_column(*cols):
    if any(str(v) == "marker" for c in cols for v in c.reshape(-1)):
        raise ZeroDivisionError("no marks for this column")
    return marks(cols[0].reshape(-1))


class FailsOnSecondColumn(Marks):
    def transform(self, col):
        return fails_on_second_column(col)[:, None]


def outcome(call):
    try:
        return call()
    except ZeroDivisionError as e:
        return repr(e)


@pytest.mark.parametrize("pool", [ThreadPool, LingeringThreadPool])
@pytest.mark.parametrize("fails", [False, True])
@pytest.mark.parametrize("kind", ["TA1", "TA2", "TB1"])
def test_a_thread_pool_answers_as_serial_mode_and_leaves_no_thread(monkeypatch, kind, fails, pool):
    X = objects()
    if fails:
        X[:, 1] = "marker"
    work = (FailsOnSecondColumn if kind == "TB1" else fails_on_second_column) if fails else None
    names, dtypes = list("abc"), ["object"] * 3
    serial = build(kind, None, work).fit(X, None, names, dtypes)
    expected = outcome(lambda: serial.transform(X, 1, True))
    monkeypatch.setattr(ff, "multiprocessing", types.SimpleNamespace(Pool=pool))
    pooled = build(kind, TransformGraphDouble(None, True), work).fit(X, None, names, dtypes)
    before = set(threading.enumerate())
    got = outcome(lambda: pooled.transform(X, 2, True))
    assert set(threading.enumerate()) == before  # the pool's threads were joined
    if fails:
        assert got == expected == repr(ZeroDivisionError("no marks for this column"))
    else:
        assert got.dtype == expected.dtype and np.array_equal(got, expected)
        assert pooled.new_column_names_ == serial.new_column_names_
        assert pooled.new_column_as_json_objects_ == serial.new_column_as_json_objects_


RESIZED_BY_A_CALL = r"""
import sys, types
sys.path[:0] = sys.argv[1:3]
import numpy as np
import quarn_libs.brisel.transforms.feature_forge as ff
from ff_graph_double import TransformGraphDouble
from ff_serial_pool import SerialPool
from test_feature_forge_pool_columns import build, marks, objects

kind, dtype, shape = sys.argv[3], sys.argv[4], tuple(map(int, sys.argv[5:]))
ff.multiprocessing = types.SimpleNamespace(Pool=SerialPool)


def resizing(*cols):
    # The first call moves the matrix's buffer: the old one is freed. Its
    # columns, views of the old buffer, are read before, as the contract of
    # a resize without the reference check asks.
    marked = sum(marks(c.reshape(-1)) for c in cols)
    if X.shape != shape:
        X.resize(shape, refcheck=False)
    return marked


class Resizing:
    def fit(self, X, y=None):
        return self

    def transform(self, col):
        return resizing(col)[:, None]


for graph in (None, TransformGraphDouble(None, True)):
    X = objects(rows=20000) if dtype == "object" else np.random.default_rng(0).random((20000, 3))
    t = build(kind, graph, Resizing if kind == "TB1" else resizing, dtype)
    t.fit(X.copy(), None, list("abc"), [dtype] * 3)
    try:
        out = t.transform(X, 2, True)
        print("answer", out.shape, out.sum())
    except Exception as e:
        print(type(e).__name__, e)
"""


@pytest.mark.parametrize("shape", [(3, 3), (30000, 3), (20000, 1)])
@pytest.mark.parametrize("dtype", ["object", "float64"])
@pytest.mark.parametrize("kind", ["TA1", "TA2", "TB1"])
def test_an_in_process_pool_whose_call_resizes_the_matrix_answers_as_serial_mode(kind, dtype, shape):
    here = pathlib.Path(__file__).resolve().parent
    code, out, err = run_child(RESIZED_BY_A_CALL, here, here.parents[2], kind, dtype, *shape)
    assert code == 0, err[-2000:]
    serial, pooled = out.splitlines()
    assert pooled == serial
    # The next column is cut from X as it then stands: one it no longer has
    # is NumPy's IndexError (TA2's next pair is (0, 2)); otherwise the new
    # columns of 20000 and of the new row count fail NumPy's join.
    if shape[1] == 1:
        expected = "IndexError index %d is out of bounds for axis 1 with size 1" % (2 if kind == "TA2" else 1)
    else:
        expected = ("ValueError all the input array dimensions except for the concatenation axis must match exactly, "
                    "but along dimension 0, the array at index 0 has size 20000 and the array at index 1 has size %d"
                    % shape[0])
    assert serial == expected


# A frame reaches the pool where the matrix's own indexing hands one out: a
# frame's .loc, with a label that two columns share, gives those columns as
# a frame. Its entries are fresh objects that the caller's frame and the
# frame handed over hold alone; the first one compared empties both (writing
# None over the handed frame's block, as pandas lays it out, and over the
# caller's columns). NumPy's minimum of each row then takes the row's second
# entry, the smaller, which that comparison freed unless something else
# holds it. Under the debug allocator such a read ends the child. The pool is one that runs its calls in this
# process: the serial one runs each call as it is handed over; the thread
# pool lets the call of the shared label start only once the pool is being
# taken apart after the other call's error.
FRAME_THROUGH_THE_POOL = r"""
import os, sys, threading, types, warnings
sys.path[:0] = sys.argv[1:3]
import numpy as np, pandas as pd
import quarn_libs.brisel.transforms.feature_forge as ff
from multiprocessing.pool import ThreadPool
from ff_graph_double import TransformGraphDouble
from ff_serial_pool import SerialPool
from quarn_libs.brisel.transforms.feature_forge import TA2

warnings.simplefilter("ignore", FutureWarning)
route = sys.argv[3]


class Empties:
    # The first comparison of any such entry empties the caller's frame and
    # the frame it was handed in, then answers as `value` (None, written
    # there, as a number above every other).
    frames, strikes = [], 0

    def __init__(self, value):
        self.value = value

    def _compare(self, other, op):
        frames, Empties.frames = Empties.frames, []
        for frame in frames:
            pd.DataFrame(frame).values[...] = None
            Empties.strikes += 1
        return op(self.value, getattr(other, "value", float("inf")))

    def __lt__(self, other):
        return self._compare(other, lambda a, b: a < b)

    def __gt__(self, other):
        return self._compare(other, lambda a, b: a > b)

    def __le__(self, other):
        return self._compare(other, lambda a, b: a <= b)

    def __ge__(self, other):
        return self._compare(other, lambda a, b: a >= b)


class TakenApart(ThreadPool):
    # Lets the waiting call go on once the pool is terminated; the failing
    # call fails once the waiting one is under way.
    def __init__(self, n):
        self.terminating, self.waiting = threading.Event(), threading.Event()
        super().__init__(n)

    def terminate(self):
        self.terminating.set()
        super().terminate()


pools = []


def made(n):
    pools.append(TakenApart(n) if route == "thread pool taken apart" else SerialPool(n))
    return pools[-1]


ff.multiprocessing = types.SimpleNamespace(Pool=made)


def least(a, b):
    if isinstance(a, pd.DataFrame):
        if route == "thread pool taken apart":
            pools[-1].waiting.set()
            assert pools[-1].terminating.wait(60), "the pool was never taken apart"
        Empties.frames.append(a)
        return np.array([getattr(e, "value", -1.0) for e in np.min(a.to_numpy(), axis=1)])
    if route == "thread pool taken apart":
        assert pools[-1].waiting.wait(60), "the other call never began"
        raise ZeroDivisionError("the other call fails")
    return np.zeros(len(a))


X = np.zeros((4, 3), dtype=object)
t = TA2(least, "p", ["object"], None, ["object"], None, tgraph=TransformGraphDouble(None, True))
t.fit(X, None, list("abc"), ["object"] * 3)
t.colid_pairs_ = [(1, 1), (0, 1)]
caller = pd.DataFrame(np.empty((4, 3), dtype=object), columns=[0, 0, 1])
caller.values[...] = [[Empties(10.0 * r - c) for c in range(3)] for r in range(4)]
Empties.frames.append(caller)
try:
    print("answer", t.transform(caller.loc, 2, True).ravel().tolist())
except ZeroDivisionError as e:
    print("raised", e)
print("strikes", Empties.strikes)
"""

FRAME_ROUTES = {
    "serial pool": ["answer [0.0, -1.0, 0.0, 10.0, 0.0, 20.0, 0.0, 30.0]", "strikes 2"],
    "thread pool taken apart": ["raised the other call fails", "strikes 2"],
}


@pytest.mark.parametrize("route", FRAME_ROUTES)
def test_a_frame_handed_to_the_pool_keeps_its_entries_held_until_the_pool_is_done(route):
    here = pathlib.Path(__file__).resolve().parent
    code, out, err = run_child(FRAME_THROUGH_THE_POOL, here, here.parents[2], route,
                               env=dict(os.environ, PYTHONMALLOC="debug"))
    assert code == 0, err[-3000:]
    assert out.splitlines() == FRAME_ROUTES[route]
