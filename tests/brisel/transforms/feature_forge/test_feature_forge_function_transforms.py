import os
import random
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest
from scipy.sparse import csr_matrix
from sklearn.preprocessing import KBinsDiscretizer

from ff_serial_pool import SerialPool
from hostile_inputs import byte_swapped
import quarn_libs.brisel.transforms.feature_forge as ff
from quarn_libs.brisel.transforms import row_ops as RowOps
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TGen
from quarn_libs.utils import col_checks as FC


def counting(result, name="pred"):
    """A predicate answering `result`, recording the columns it is handed."""
    def pred(col):
        pred.seen.append(col)
        return result
    pred.seen = []
    pred.__name__ = name
    return pred


def numeric(n_rows=12, n_cols=3, seed=0):
    rng = np.random.default_rng(seed)
    return rng.uniform(1, 50, size=(n_rows, n_cols))


class PoolSpy:
    """Stands in for the module's `multiprocessing`: real pools, recorded closing."""

    def __init__(self, real):
        self.real, self.pools = real, []

    def Pool(self, n):
        pool = self.real.Pool(n)
        record = {"n": n, "closed": False, "joined": False, "terminated": False}
        close, join, terminate = pool.close, pool.join, pool.terminate

        def _close():
            record["closed"] = True
            close()

        def _join():
            record["joined"] = True
            join()

        def _terminate():
            record["terminated"] = True
            terminate()

        pool.close, pool.join, pool.terminate = _close, _join, _terminate
        self.pools.append(record)
        return pool


@pytest.fixture
def pool_spy(monkeypatch):
    spy = PoolSpy(ff.multiprocessing)
    monkeypatch.setattr(ff, "multiprocessing", spy)
    return spy


# ---------------------------------------------------------------- feasibility

@pytest.mark.parametrize("answer, kept", [
    (False, False), (np.False_, False), (np.bool_(False), False),
    (0, True), (None, True), ([], True), (np.True_, True), (True, True)])
def test_a_predicate_rejects_only_on_false_or_numpy_false(answer, kept):
    X = numeric()
    first, second = counting(answer, "first"), counting(True, "second")
    t = TA1(np.sqrt, "sqrt", ["numeric"], [first, second]).fit(X, None, ["a", "b", "c"], [X.dtype] * 3)
    assert t.colids_ == ([0, 1, 2] if kept else [])
    assert len(second.seen) == (3 if kept else 0)
    assert all(type(c) is np.ndarray and c.ndim == 1 for c in first.seen)


def test_sign_predicates_keep_negative_columns_out():
    X = np.array([[1.0, -1.0, 0.0], [4.0, 2.0, 3.0]] * 6)
    names, dtypes = ["p", "n", "z"], [X.dtype] * 3
    assert TA1(np.sqrt, "sqrt", ["numeric"], [FC.is_non_negative]).fit(X, None, names, dtypes).colids_ == [0, 2]
    assert TA1(np.log, "log", ["numeric"], [FC.is_positive]).fit(X, None, names, dtypes).colids_ == [0]


def test_dtype_text_decides_before_any_predicate():
    X = np.array([[1, 2.0, "x"]] * 5, dtype=object)
    pred = counting(True)
    t = TA1(np.sqrt, "s", ["numeric"], [pred]).fit(X, None, ["i", "f", "o"], ["int64", np.dtype("float64"), "object"])
    assert t.colids_ == [0, 1] and len(pred.seen) == 2


def test_graph_cache_answers_each_column_once_and_names_align(make_tgraph):
    X = numeric()
    graph = make_tgraph()
    pred = counting(True)
    names = ["a", "b", "c", "extra"]
    TA1(np.sqrt, "s", ["numeric"], [pred], tgraph=graph).fit(X, None, names, [X.dtype] * 3)
    TA1(np.sqrt, "s", ["numeric"], [pred], tgraph=graph).fit(X, None, names, [X.dtype] * 3)
    assert len(pred.seen) == 3
    assert sorted(graph.fc_cache) == [("pred", "a"), ("pred", "b"), ("pred", "c")]
    graph = make_tgraph(cache={("pred", "b"): False})
    pred = counting(True)
    t = TA1(np.sqrt, "s", ["numeric"], [pred], tgraph=graph).fit(X, None, names[:3], [X.dtype] * 3)
    assert t.colids_ == [0, 2] and len(pred.seen) == 2 and ("store", "pred", "b") not in graph.calls


def test_unreadable_dtype_prints_and_raises(capsys):
    X = numeric()
    with pytest.raises(IndexError):
        TA1(np.sqrt, "s", ["numeric"]).fit(X, None, ["a", "b", "c"], [X.dtype])
    assert capsys.readouterr().out.splitlines()[0] == "3"
    with pytest.raises(TypeError):
        TA2(np.add, "sum", ["numeric"], None, ["numeric"], None).fit(X, None, ["a", "b", "c"], None)
    assert capsys.readouterr().out.splitlines()[0] == "['a', 'b', 'c']"


# ---------------------------------------------------------------- TA1

@pytest.mark.parametrize("cap, expected", [(None, 5), (5, 5), (7, 5), (2.0, 5), (True, 5), (np.int64(2), 5), (2, 2), (0, 0)])
def test_ta1_cap(make_tgraph, cap, expected):
    X = numeric(n_cols=5)
    t = TA1(np.sqrt, "s", ["numeric"], tgraph=make_tgraph(cap)).fit(X, None, list("abcde"), [X.dtype] * 5)
    assert len(t.colids_) == expected and t.colids_ == sorted(set(t.colids_))


def test_ta1_apply_all_off(capsys):
    X = np.array([["x"], ["y"]], dtype=object)
    t = TA1(lambda c: np.char.str_len(c.astype(str)), "len", ["numeric"], apply_all=False)
    assert t.fit(X, None, ["w"], ["object"]) is t and t.colids_ == [0]
    assert t.transform(X, return_new_cols_only=True).tolist() == [[1], [1]]
    wide = np.ones((2, 3))
    assert t.fit(wide, None, list("abc"), [wide.dtype] * 3) is None
    assert t.transform(wide) is None
    out = capsys.readouterr().out.splitlines()
    assert out == ["More columns than 1 provided for apply_all in transform len",
                   " More than admissible number of columns provided for transform with apply_all=False for transform len"]


def test_ta1_apply_all_zero_is_not_false_in_transform(capsys):
    X = numeric()
    t = TA1(np.sqrt, "s", ["numeric"]).fit(X, None, list("abc"), [X.dtype] * 3)
    t.apply_all = 0
    assert t.fit(X, None) is None and t.transform(X).shape == (12, 6)


@pytest.mark.filterwarnings("ignore:(divide by zero|invalid value) encountered in log:RuntimeWarning")
def test_ta1_transform_names_dtypes_and_lineage():
    X = np.array([[4.0, 9.0, 0.0], [16.0, 0.0, -1.0]])
    jsons = [{"featureName": "a"}, {"featureName": "b"}, {"featureName": "c"}]
    t = TA1(np.log, None, ["numeric"]).fit(X, None, ["a", "log(a)", 3], [X.dtype] * 3, jsons)
    out = t.transform(X)
    assert out.shape == (2, 6) and np.array_equal(out[:, :3], X)
    assert np.allclose(out[:, 3:], [[np.log(4), np.log(9), 0], [np.log(16), 0, 0]])
    first, second, third = t.new_column_names_
    assert first.startswith("log(a)-") and second == "log(log(a))" and third == "log(3)"
    assert t.new_column_dtypes_ == [np.dtype("float64")] * 3
    assert t.new_column_as_json_objects_[0] == {"functionName": "log", "type": "function", "parameter": [jsons[0]]}
    assert t.new_column_as_json_objects_[1]["parameter"][0] is jsons[1]


def test_ta1_without_candidates_returns_x_or_an_empty_block():
    X = numeric()
    t = TA1(np.sqrt, "s", ["object"]).fit(X, None, list("abc"), [X.dtype] * 3)
    assert t.transform(X) is X and t.new_column_names_ == [] and t.new_column_as_json_objects_ == []
    empty = t.transform(X, 1, True)
    assert empty.shape == (12, 0) and empty.dtype == np.float32


def test_ta1_refuses_frames():
    X = numeric()
    t = TA1(np.sqrt, "s", ["numeric"]).fit(X, None, list("abc"), [X.dtype] * 3)
    with pytest.raises(AssertionError):
        t.transform(pd.DataFrame(X))


def test_dtextr_end_to_end_generates_six_named_parts():
    epochs = pd.to_datetime(["2021-03-04 05:06", "2022-12-31 23:00"]).astype("int64").to_numpy()
    X = np.column_stack([epochs, np.array([1, 2])])
    t = TA1(RowOps.date_extract, "dtextr", ["int64"], [FC.is_epoch]).fit(X, None, ["event_time", "n"], ["int64"] * 2)
    assert t.colids_ == [0]
    out = t.transform(X, return_new_cols_only=True)
    assert out.tolist() == [[4, 9, 3, 2021, 3, 5], [31, 52, 12, 2022, 5, 23]]
    assert t.new_column_names_ == [f"dtextr_{k}(event_time)" for k in range(6)]
    assert [j["parameter"][0] for j in t.new_column_as_json_objects_] == [{"output_index": k} for k in range(6)]


# ---------------------------------------------------------------- TA2

def worked_example():
    X = np.array([[1.0, 2, "x", 4.0], [5.0, 6, "y", 8.0]], dtype=object)
    return X, list("pqrs"), ["float64", "int64", "object", "float32"]


@pytest.mark.parametrize("name, pairs", [
    ("diff", [(0, 1), (0, 3), (3, 0), (3, 1)]),
    ("product", [(0, 1), (0, 3), (1, 3)])])
def test_ta2_pairs_and_commutative_reduction(name, pairs):
    X, names, dtypes = worked_example()
    t = TA2(np.subtract, name, ["float"], None, ["numeric"], None).fit(X, None, names, dtypes)
    assert t.colid_pairs_ == pairs and t.get_candidates(X, names, dtypes) == pairs
    assert t.datatypes1 == ["float16", "float32", "float64"]
    assert t.get_candidates_space_descriptor(X, names, dtypes).get_size() == 4


@pytest.mark.parametrize("seed", range(6))
def test_ta2_cap_with_a_commutative_name_never_keeps_both_orders(make_tgraph, seed):
    random.seed(seed)
    X = numeric(n_cols=5)
    t = TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=make_tgraph(4))
    t.fit(X, None, list("abcde"), [X.dtype] * 5)
    pairs = t.colid_pairs_
    assert len(pairs) == 4 and all(a < b for a, b in pairs) and pairs == sorted(set(pairs))
    t = TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None, tgraph=make_tgraph(4))
    t.fit(X, None, list("abcde"), [X.dtype] * 5)
    assert len(set(t.colid_pairs_)) == 4 and all(a != b for a, b in t.colid_pairs_)


class OwnRanks(TA2):
    """A TA2 whose own reduction hands back the ranks it was given."""
    ranks = []

    def reduce_count_of_candidates(self, candidates, cap):
        return self.ranks


class Rank:
    """A rank that is no int: its __index__ answers what it was made with."""

    def __init__(self, answer):
        self.answer = answer

    def __index__(self):
        if isinstance(self.answer, Exception):
            raise self.answer
        return self.answer

    def __repr__(self):
        return f"Rank({self.answer!r})"


class Generated:
    """Ranks handed back as a generator, a fresh one at each taking."""

    def __init__(self, *ranks):
        self.ranks = ranks

    def __iter__(self):
        return (r for r in self.ranks)

    def __repr__(self):
        return f"Generated{self.ranks!r}"


# Five numeric columns, column 2 told as int64: ten unordered pairs, drawn
# among the same columns for both arguments ("sum" over numeric and numeric)
# or among others (float64 and numeric), whose pairs are listed.
ALL_PAIRS = [(a, b) for a in range(5) for b in range(a + 1, 5)]

RANK_LISTS = [
    [9, 0], [3, 1], [4, 4, 2], [7, 2, 9, 0, 5], list(range(9, -1, -1)), [6, 6, 6], [],
    [-1], [-10], [-11], [0, -3, 8, -10], [10], [11], [0, 11], [2**40],
    [2**63 - 1], [2**63], [2**64], [-(2**63)], [-(2**63) - 1], [-(2**64)], [2**100],
    [True, False], [np.int64(-2), np.uint8(7)], [np.uint64(2**64 - 1)],
    [Rank(3), Rank(-4)], [Rank(2**70)], [Rank(1.5)], [Rank(ZeroDivisionError("own"))],
    [1.0], ["1"], [None], [0, np.float64(1)], [(1,)],
    [slice(1, 4)], [slice(None, None, -3)], [2, slice(-2, None), -1], [slice(2**70, None)],
    [slice(-(2**70), 2**70, 4)], [slice(0, 1, 0)], [slice("a")],
    None, 7, Generated(8, -8), range(10, -1, -2),
]


def answer_or_error(call):
    try:
        return call()
    except Exception as e:
        return type(e), str(e)


def test_answer_or_error_tells_the_pairs_and_each_error_by_class_and_words():
    assert answer_or_error(lambda: [ALL_PAIRS[r] for r in (9, -10)]) == [(3, 4), (0, 1)]
    assert answer_or_error(lambda: ALL_PAIRS[10]) == (IndexError, "list index out of range")
    assert answer_or_error(lambda: ALL_PAIRS[2**64]) == (IndexError, "cannot fit 'int' into an index-sized integer")
    assert answer_or_error(lambda: ALL_PAIRS[1.0]) == (TypeError, "list indices must be integers or slices, not float")


@pytest.mark.parametrize("datatypes1", [["numeric"], ["float64"]])
@pytest.mark.parametrize("ranks", RANK_LISTS, ids=repr)
def test_ta2_takes_any_ranks_its_reduction_gives_as_the_list_of_pairs_indexes_them(make_tgraph, datatypes1, ranks):
    X = numeric(n_cols=5)
    dtypes = ["float64", "float64", "int64", "float64", "float64"]
    OwnRanks.ranks = ranks
    t = OwnRanks(np.add, "sum", datatypes1, None, ["numeric"], None, tgraph=make_tgraph(4))
    ordered = t.get_candidates_space_descriptor(X, list("abcde"), dtypes).get_size()
    assert ordered == (20 if datatypes1 == ["numeric"] else 16)
    got = answer_or_error(lambda: t.fit(X, None, list("abcde"), dtypes).colid_pairs_)
    assert got == answer_or_error(lambda: [ALL_PAIRS[r] for r in ranks])


def test_ta2_cap_at_or_above_the_space_takes_the_full_list(make_tgraph):
    X = numeric()
    t = TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=make_tgraph(3))
    assert t.fit(X, None, list("abc"), [X.dtype] * 3).colid_pairs_ == [(0, 1), (0, 2), (1, 2)]


@pytest.mark.filterwarnings("ignore:(divide by zero|invalid value) encountered in divide:RuntimeWarning")
def test_ta2_transform_names_and_zeroed_quotients():
    X = np.array([[1.0, 0.0], [0.0, 0.0], [-2.0, 4.0]])
    jx, jy = {"featureName": "x"}, {"featureName": "y"}
    t = TA2(np.true_divide, "divide", ["numeric"], None, ["numeric"], None).fit(X, None, ["x", "divide(x__y)"],
                                                                               [X.dtype] * 2, [jx, jy])
    out = t.transform(X, 4, True)
    assert out.tolist() == [[0.0, 0.0], [0.0, 0.0], [-0.5, -2.0]]
    assert t.new_column_names_[0] == "divide(x__divide(x__y))" and t.new_column_names_[1] == "divide(divide(x__y)__x)"
    assert t.new_column_as_json_objects_[0] == {"functionName": "divide", "type": "function", "parameter": [jx, jy]}
    assert t.new_column_as_json_objects_[1]["parameter"][0] is jy


def test_ta2_duplicate_proposals_get_suffixes():
    X = numeric()
    t = TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None).fit(X, None, ["x", "y", "x"], [X.dtype] * 3)
    t.transform(X)
    names = t.new_column_names_
    assert names[:3] == ["diff(x__y)", "diff(x__x)", "diff(y__x)"] and len(set(names)) == 6
    assert [n[:-2] for n in names[3:]] == ["diff(y__x)", "diff(x__x)", "diff(x__y)"]


# ---------------------------------------------------------------- pool mode

@pytest.mark.parametrize("switch, pooled", [(True, True), (1, False), ("yes", False), (False, False)])
def test_ta1_pool_only_for_true_itself(make_tgraph, pool_spy, switch, pooled):
    X = numeric(n_cols=4)
    t = TA1(np.sqrt, "sqrt", ["numeric"], tgraph=make_tgraph(None, switch)).fit(X, None, list("abcd"), [X.dtype] * 4)
    serial = TA1(np.sqrt, "sqrt", ["numeric"]).fit(X, None, list("abcd"), [X.dtype] * 4)
    assert np.array_equal(t.transform(X, 2), serial.transform(X))
    assert t.new_column_names_ == serial.new_column_names_
    assert t.new_column_dtypes_ == serial.new_column_dtypes_
    assert t.new_column_as_json_objects_ == serial.new_column_as_json_objects_
    assert len(pool_spy.pools) == (1 if pooled else 0)
    assert all(p["closed"] and p["joined"] and p["n"] == 2 for p in pool_spy.pools)


@pytest.mark.filterwarnings("ignore:divide by zero encountered in divide:RuntimeWarning")
@pytest.mark.parametrize("switch, pooled", [(True, True), (1, True), ("yes", True), (0, False), ("", False)])
def test_ta2_pool_for_any_true_switch(make_tgraph, pool_spy, switch, pooled):
    X = np.column_stack([numeric(n_cols=3), np.zeros(12)])
    names, dtypes = list("abcd"), [X.dtype] * 4
    t = TA2(np.true_divide, "divide", ["numeric"], None, ["numeric"], None, tgraph=make_tgraph(None, switch))
    serial = TA2(np.true_divide, "divide", ["numeric"], None, ["numeric"], None)
    t.fit(X, None, names, dtypes)
    serial.fit(X, None, names, dtypes)
    assert np.array_equal(t.transform(X, 3), serial.transform(X))
    assert t.new_column_names_ == serial.new_column_names_ and len(t.new_column_names_) == 12
    assert t.new_column_as_json_objects_ == serial.new_column_as_json_objects_
    assert len(pool_spy.pools) == (1 if pooled else 0)
    assert all(p["closed"] and p["joined"] for p in pool_spy.pools)


def failing(a, b):
    raise ZeroDivisionError("worker failed")


def test_a_worker_error_reaches_the_caller_and_the_pool_is_torn_down(make_tgraph, pool_spy):
    X = numeric()
    t = TA2(failing, "f", ["numeric"], None, ["numeric"], None, tgraph=make_tgraph(None, True))
    t.fit(X, None, list("abc"), [X.dtype] * 3)
    with pytest.raises(ZeroDivisionError, match="worker failed"):
        t.transform(X, 2)
    assert pool_spy.pools[0]["terminated"] and pool_spy.pools[0]["joined"]
    assert not hasattr(t, "new_column_names_")


# A call takes its function once, at its start, in serial and pool mode
# alike: a function that rebinds the transform's fun at its first call does
# not change the call it runs in, only the next one.
REBIND = {}


def tenfold_then_rebinding(*cols):
    t = REBIND.pop("t", None)
    if t is not None:
        t.fun = lambda *c: np.zeros(len(c[0]))
    return cols[0] * 10.0


@pytest.mark.parametrize("kind, route, first", [
    ("TA1", "serial", [10, 20, 30]),
    ("TA1", "pool", [10, 20, 30]),
    ("TA2", "serial", [10, 10, 20, 20, 30, 30]),
    ("TA2", "pool", [10, 10, 20, 20, 30, 30]),
    ("TGen", "serial", [10, 20, 30]),
])
def test_a_call_keeps_the_function_it_began_with(monkeypatch, make_tgraph, kind, route, first):
    monkeypatch.setattr(ff, "multiprocessing", type("Pools", (), {"Pool": SerialPool}))
    graph = make_tgraph(None, True) if route == "pool" else None
    X = np.array([[1.0, 2.0, 3.0]])
    f = tenfold_then_rebinding
    t = {
        "TA1": lambda: TA1(f, "w", ["numeric"], tgraph=graph),
        "TA2": lambda: TA2(f, "w", ["numeric"], None, ["numeric"], None, tgraph=graph),
        "TGen": lambda: TGen(f, "w", 1, [["numeric"]], [[]], tgraph=graph),
    }[kind]().fit(X, None, list("abc"), [X.dtype] * 3)
    REBIND["t"] = t
    assert t.transform(X, 2, True).tolist() == [first]
    assert t.fun is not f and "t" not in REBIND
    assert t.transform(X, 2, True).tolist() == [[0] * len(first)]


# ---------------------------------------------------------------- TGen

def test_tgen_candidates_in_lexicographic_order():
    X = np.ones((4, 4))
    dtypes = ["int64", "object", "int64", "int64"]
    t = TGen(np.add, "s", 2, [["numeric"], ["numeric"]], [[], []]).fit(X, None, list("abcd"), dtypes)
    assert t.candidates_ == [(0, 2), (0, 3), (2, 0), (2, 3), (3, 0), (3, 2)]
    assert t.get_candidates_sub(X, 0, [], list("abcd"), dtypes) == t.candidates_
    mixed = TGen(np.add, "s", 2, [["int64"], ["float64"]], [[], []])
    assert mixed.fit(X[:, :3], None, list("abc"), ["int64", "float64", "int64"]).candidates_ == [(0, 1), (2, 1)]
    assert TGen(np.add, "s", 2, [["int64"], ["int64"]], [[], []]).fit(
        X[:, :2], None, list("ab"), ["object", "int64"]).candidates_ == []


class LoggedTuple(tuple):
    """A tuple whose membership test and concatenation answer their own way
    and are written to `log` in the order they are asked."""

    log = []

    def __contains__(self, c):
        LoggedTuple.log.append("in %d" % c)
        return c == 2

    def __add__(self, other):
        LoggedTuple.log.append("add %d" % other[0])
        return ("added",) + tuple(self) + tuple(other)


class HoldsAll(tuple):
    def __contains__(self, c):
        return True


def extended_in_python(entries, feasible):
    """The extension step of the enumeration written in plain Python."""
    out = []
    for t in entries:
        for c in feasible:
            if c not in t:
                out.append(t + (c,))
    return out


# Each entry is asked whether it holds c before it is extended by c: an entry
# holding every column is never extended (whatever its kind), a tuple
# subclass answers through its own __contains__ and __add__, and an entry that
# cannot be asked refuses with the membership test's own TypeError.
@pytest.mark.parametrize("entries, expected, log", [
    ([(0,), (1,)], [(0, 1), (0, 2), (1, 0), (1, 2)], []),
    ([[0, 1, 2]], [], []),
    ([[0]], (TypeError, 'can only concatenate list (not "tuple") to list'), []),
    ([HoldsAll((0,))], [], []),
    ([LoggedTuple((0,))], [("added", 0, 0), ("added", 0, 1)], ["in 0", "add 0", "in 1", "add 1", "in 2"]),
    (["ab"], (TypeError, "'in <string>' requires string as left operand, not int"), []),
    ([5], (TypeError, "argument of type 'int' is not iterable"), []),
    ([None], (TypeError, "argument of type 'NoneType' is not iterable"), []),
    ([(0,), {0: 1, 1: 1, 2: 1}], [(0, 1), (0, 2)], []),
], ids=["tuples", "list holding all", "list", "subclass holding all", "subclass", "text", "number", "None",
        "dict holding all"])
def test_tgen_extension_asks_each_entry_for_c_before_extending_it(entries, expected, log):
    X = np.ones((2, 3))
    t = TGen(np.add, "s", 2, [["numeric"]] * 2, [[], []])
    LoggedTuple.log = []
    assert answer_or_error(lambda: extended_in_python(entries, [0, 1, 2])) == expected
    assert LoggedTuple.log == log
    LoggedTuple.log = []
    assert answer_or_error(lambda: t.get_candidates_sub(X, 1, entries, list("abc"), ["float64"] * 3)) == expected
    assert LoggedTuple.log == log


class TupleList(list):
    pass


# Past the last argument the step reads `return colids_tuple_list`: the very
# object it was handed comes back, whatever its kind, and a step before it
# returns what the next step (a subclass's own, here) answers, as it is.
@pytest.mark.parametrize("given", [
    ((0, 1), (1, 0)),
    [(0, 1)],
    TupleList([(0, 1)]),
    (),
    "not tuples",
    None,
], ids=["tuple", "list", "list subclass", "empty tuple", "text", "None"])
def test_tgen_enumeration_past_the_last_argument_returns_what_it_was_handed(given):
    X = np.ones((2, 3))
    t = TGen(np.add, "s", 2, [["numeric"]] * 2, [[], []])
    for current in (2, 3):
        assert t.get_candidates_sub(X, current, given, list("abc"), ["float64"] * 3) is given

    class Answering(TGen):
        def get_candidates_sub(self, df, current_arg, colids_tuple_list, col_names, col_dtypes):
            if current_arg >= self.arg_count:
                return given
            return super().get_candidates_sub(df, current_arg, colids_tuple_list, col_names, col_dtypes)

    a = Answering(np.add, "s", 2, [["numeric"]] * 2, [[], []])
    assert a.get_candidates_sub(X, 1, [(0,)], list("abc"), ["float64"] * 3) is given
    assert a.get_candidates_sub(X, 0, [], list("abc"), ["float64"] * 3) is given

@pytest.mark.parametrize("cap, count", [(6, 6), (2.0, 6), (True, 6), (np.int64(2), 6), (2, 2), (0, 0), (5, 5)])
def test_tgen_cap(make_tgraph, cap, count):
    X = np.ones((3, 3))
    t = TGen(np.add, "s", 2, [["numeric"]] * 2, [[], []], tgraph=make_tgraph(cap)).fit(X, None, list("abc"),
                                                                                        [X.dtype] * 3)
    assert len(set(t.candidates_)) == count and all(type(c) is tuple and c[0] != c[1] for c in t.candidates_)


def test_tgen_mode_b_fits_one_copy_per_one_column_candidate(make_tgraph):
    X = np.column_stack([np.arange(20.0), np.zeros(20), np.arange(20.0) ** 2]).astype(object)
    binner = KBinsDiscretizer(n_bins=4, encode="ordinal", strategy="uniform")
    t = TGen(binner, "binning", 1, [["numeric"]], [[]])
    t.fit(X.astype(float), None, ["age", "o", "w"], ["int64", "object", "float64"])
    assert t.candidates_ == [(0,), (2,)] and len(t.tobjects_) == 2 and not hasattr(binner, "bin_edges_")
    assert t.tobjects_[0] is not t.tobjects_[1] and t.tobjects_[0].n_features_in_ == 1
    out = t.transform(X.astype(float), return_new_cols_only=True)
    assert t.new_column_names_ == ["binning(age___)", "binning(w___)"] and out.shape == (20, 2)
    # Under a cap of 1 the one candidate kept is the interpreter's draw
    # (random.sample of one of the two positions): the seed decides it.
    for seed, kept in [(0, [(2,)]), (1, [(0,)])]:
        random.seed(seed)
        capped = TGen(binner, "binning", 1, [["numeric"]], [[]], tgraph=make_tgraph(1))
        capped.fit(X.astype(float), None, ["age", "o", "w"], ["int64", "object", "float64"])
        assert capped.candidates_ == kept and len(capped.tobjects_) == 1


class Shaped:
    """A transformer whose output kind is chosen per test."""

    def __init__(self, make=None):
        self.make = make

    def fit(self, X):
        return None

    def transform(self, X):
        return self.make(X)


@pytest.mark.parametrize("make, names, width", [
    (lambda X: X[:, 0] + X[:, 1], ["g(x___y___)"], 1),
    (lambda X: np.column_stack([X[:, 0]] * 3), ["g_0(x___y___)", "g_1(x___y___)", "g_2(x___y___)"], 3),
    (lambda X: np.empty((len(X), 0)), [], 0),
    (lambda X: pd.Series(X[:, 0]), ["g(x___y___)"], 1),
    (lambda X: pd.DataFrame(X), ["g_0(x___y___)", "g_1(x___y___)"], 2),
    (lambda X: csr_matrix(X), ["g_0(x___y___)", "g_1(x___y___)"], 2),
    (lambda X: (X[:, 0], X), ["g_0(x___y___)", "g_1(x___y___)", "g_2(x___y___)"], 3),
    (lambda X: (pd.Series(X[:, 0]), pd.Series(X[:, 1]), pd.Series(X[:, 0])), ["g_0(x___y___)", "g_1(x___y___)"], 2),
])
def test_tgen_output_kinds(make, names, width):
    X = np.array([[1.0, 2.0], [np.nan, 4.0]])
    t = TGen(Shaped(make), "g", 2, [["float64"], ["float64"]], [[], []])
    jx, jy = {"featureName": "x"}, {"featureName": "y"}
    t.fit(X, None, ["x", "y"], [X.dtype] * 2, [jx, jy])
    t.candidates_, t.tobjects_ = t.candidates_[:1], t.tobjects_[:1]
    out = t.transform(X, 8, True)
    assert out.shape == (2, width) and t.new_column_names_ == names and not np.isnan(out).any()
    for k, j in enumerate(t.new_column_as_json_objects_):
        assert j["functionName"] == "g" and j["parameter"][-2:] == [jx, jy]
        assert j["parameter"][0] == ({"output_index": k} if width > 1 else jx)


def test_tgen_single_series_tuple_fails():
    X = np.ones((2, 2))
    t = TGen(Shaped(lambda X: (pd.Series(X[:, 0]),)), "g", 2, [["float64"]] * 2, [[], []])
    t.fit(X, None, ["x", "y"], [X.dtype] * 2)
    with pytest.raises(IndexError):
        t.transform(X)


def test_tgen_mode_a_copies_the_function_object_per_candidate():
    class Counter:
        def __init__(self):
            self.calls = 0

        def __call__(self, a, b):
            self.calls += 1
            return a * self.calls

    counter = Counter()
    X = np.arange(6.0).reshape(2, 3)
    t = TGen(counter, "c", 2, [["numeric"]] * 2, [[], []]).fit(X, None, list("abc"), [X.dtype] * 3)
    out = t.transform(X, return_new_cols_only=True)
    assert counter.calls == 0 and np.array_equal(out, X[:, [0, 0, 1, 1, 2, 2]])


def test_get_df_from_tuple_of_series_renames_and_aligns():
    a, b = pd.Series(range(5), index=range(5)), pd.Series(range(5), index=range(2, 7))
    df = TGen.get_df_from_tuple_of_series((a, b))
    assert list(df.columns) == ["0", "1"] and len(df) == 7 and df["0"].isna().sum() == 2
    assert a.name == "0" and b.name == "1"


def test_tgen_combined_param_name():
    t = TGen(np.add, "s", 2, [["numeric"]] * 2, [[], []])
    assert t.combined_param_name((2, 0), ["a", "b", "c"]) == "c___a___"
    assert t.combined_param_name((0, 1), [10, 20]) == "10___20___"
    assert t.combined_param_name((), []) == ""


def test_name_reading_predicates_get_named_series():
    lat = np.array([45.0, 46.0, 47.0, 48.0])
    lon = np.array([7.0, 8.0, 9.0, 10.0])
    X = np.column_stack([lat, lon, lat + 1, lon + 1])
    names = ["lat(a)", "long(a)", "lat(b)", "long(b)"]
    t = TGen(RowOps.distance, "distance", 4, [["float"]] * 4,
             [[FC.is_latitude], [FC.is_longitude], [FC.is_latitude], [FC.is_longitude]])
    t.fit(X, None, names, [X.dtype] * 4)
    assert t.candidates_ == [(0, 1, 2, 3), (0, 3, 2, 1), (2, 1, 0, 3), (2, 3, 0, 1)]
    assert np.allclose(t.transform(X, return_new_cols_only=True)[:, 0], np.sqrt(2))
    speed = TGen(RowOps.speed, "speed", 3, [["numeric"], ["int64"], ["int64"]],
                 [[FC.is_distance], [FC.is_epoch], [FC.is_epoch]])
    S = np.array([[10, 0, 5], [20, 10, 20]], dtype=np.int64)
    speed.fit(S, None, ["distance(x)", "start_time", "end_time"], ["int64"] * 3)
    assert speed.candidates_ == [(0, 1, 2), (0, 2, 1)]
    assert speed.transform(S, return_new_cols_only=True)[:, 0].tolist() == [2.0, 2.0]


def test_pair_hashes_integer_columns_end_to_end():
    X = np.array([[1, 2], [1, 3], [2, 2], [2, 3]] * 5)
    t = TGen(RowOps.hash_pair, "pair", 2, [["int"], ["int"]],
             [[FC.is_lt80pc_unique_int], [FC.is_lt80pc_unique_int]]).fit(X, None, ["k", "v"], [X.dtype] * 2)
    out = t.transform(X, return_new_cols_only=True)
    assert out.shape == (20, 2) and t.new_column_names_ == ["pair(k___v___)", "pair(v___k___)"]
    assert out[0, 0] == out[4, 0] and out[0, 0] != out[1, 0]


def _layout(X, layout):
    if layout == "F":
        return np.asfortranarray(X)
    if layout == "strided":
        wide = np.zeros((X.shape[0] * 2, X.shape[1] * 3), dtype=X.dtype)
        wide[::2, ::3] = X
        return wide[::2, ::3]
    if layout == "big":
        return byte_swapped(X)
    if layout == "readonly":
        X = X.copy()
        X.flags.writeable = False
    return X


@pytest.mark.parametrize("layout", ["C", "F", "strided", "big", "readonly"])
@pytest.mark.parametrize("dtype", [np.float64, np.int64, np.float32])
def test_answers_do_not_depend_on_memory_layout(layout, dtype):
    base = (numeric(n_rows=9, n_cols=4) * 10).astype(dtype)
    names, dtypes = list("abcd"), [np.dtype(dtype).name] * 4
    ref = TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None).fit(base, None, names, dtypes)
    expected = ref.transform(base)
    X = _layout(base, layout)
    t = TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None).fit(X, None, names, dtypes)
    out = t.transform(X)
    assert out.dtype == expected.dtype and np.array_equal(out, expected)
    assert np.array_equal(out, np.concatenate([X] + [np.subtract(X[:, a], X[:, b])[:, None] for a, b in t.colid_pairs_], axis=1))
    assert np.array_equal(t.transform(X, 1, True), expected[:, 4:])


EMPTIED_AT_TRANSFORM = r"""
import sys
import numpy as np
from quarn_libs.brisel.transforms.feature_forge import TA2, TGen
F = np.random.default_rng(0).uniform(1, 50, size=(6, 2))
fun = getattr(np, sys.argv[2])
if sys.argv[1] == "TA2":
    t = TA2(fun, sys.argv[2], ["numeric"], None, ["numeric"], None)
else:
    t = TGen(fun, sys.argv[2], 2, [["numeric"], ["numeric"]], [[], []])
t.fit(F, None, ["a", "b"], [F.dtype] * 2)
X = np.empty((6, 2), dtype=object)
class Emptier:
    def __lt__(self, other):
        X[...] = None
        return NotImplemented
    __gt__ = __le__ = __ge__ = __eq__ = __ne__ = __lt__
    __hash__ = object.__hash__
for i in range(6):
    X[i, 0], X[i, 1] = Emptier(), Emptier()
try:
    t.transform(X)
except TypeError:
    print("TypeError")
"""


@pytest.mark.parametrize("kind, fun", [("TA2", "fmin"), ("TA2", "fmax"), ("TGen", "minimum")])
def test_columns_emptied_by_their_entries_at_transform_do_not_crash(kind, fun):
    """The function gets a copy of an object column that holds its entries:
    an entry that empties the matrix while compared is still there to be asked."""
    out = subprocess.run([sys.executable, "-c", EMPTIED_AT_TRANSFORM, kind, fun],
                         capture_output=True, text=True, env={**os.environ, "PYTHONMALLOC": "debug"})
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.strip() == "TypeError"
