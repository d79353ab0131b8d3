"""Cross-checks of the feature transforms against plain Python renderings:
feasibility with the graph's cache, candidate order, the join of the new
columns, attribute order, names and failure states."""
import random

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from ff_graph_double import TransformGraphDouble
from ff_serial_pool import SerialPool
from quarn_libs.brisel.transforms import feature_forge as ff


DTYPES = ["int64", "float64", "object", "float32", "int32"]


def make_predicate(name, answers, log):
    """A predicate known as `name` answering answers[column position]; the
    column position is read from the first value of the column."""

    def predicate(col):
        pos = int(np.asarray(col)[0])
        log.append((name, pos))
        return answers[pos]

    predicate.__name__ = name
    return predicate


def matrix(n_cols, rows=3):
    # Column j holds j in every row, so a predicate can tell its column.
    return np.tile(np.arange(n_cols, dtype=np.float64), (rows, 1))


# --- Python renderings of one feasibility pass, as the descriptor pass runs it


def ref_passes(col_dtypes, names, datatypes, predicates, graph, X, col):
    if str(col_dtypes[col]) not in ff.resolve_basic_datatypes(datatypes):
        return False
    for fc in predicates:
        key = (fc.__name__, names[col])
        if graph is not None and graph.fcache_contains_key(*key):
            res = graph.does_col_satisfy_fc(*key)
        else:
            res = fc(X[:, col])
            if graph is not None:
                graph.add_to_fc_cache(*key, res)
        if res is False or res is np.False_:
            return False
    return True


def stores(graph):
    return [c for c in graph.calls if c[0] == "store"]


answers_st = st.lists(st.sampled_from([True, False, np.False_, None, 0]), min_size=5, max_size=5)


@settings(max_examples=60, deadline=None)
@given(
    n=st.integers(0, 5),
    dtypes=st.lists(st.sampled_from(DTYPES), min_size=5, max_size=5),
    a1=answers_st,
    a2=answers_st,
    name=st.sampled_from(["diff", "sum"]),
    with_graph=st.booleans(),
)
def test_ta2_candidates_and_cache_stores_match_the_descriptor_pass(n, dtypes, a1, a2, name, with_graph):
    X = matrix(n)
    names = ["c%d" % (j % 3) for j in range(n)]  # repeated names share cache entries
    col_dtypes = dtypes[:n]
    log = []
    p1, p2 = make_predicate("p1", a1, log), make_predicate("p2", a2, log)
    graph = TransformGraphDouble() if with_graph else None
    ref_graph = TransformGraphDouble() if with_graph else None
    t = ff.TA2(np.subtract, name, ["numeric"], [p1], ["float", "object"], [p2], tgraph=graph)
    t.fit(X, None, col_names=names, col_dtypes=col_dtypes)

    first = [c for c in range(n) if ref_passes(col_dtypes, names, ["numeric"], [p1], ref_graph, X, c)]
    second = [c for c in range(n) if ref_passes(col_dtypes, names, ["float", "object"], [p2], ref_graph, X, c)]
    pairs = [(a, b) for a in first for b in second if a != b]
    if name == "sum":
        pairs = sorted({tuple(sorted(p)) for p in pairs})
    assert t.colid_pairs_ == pairs
    if with_graph:
        assert stores(graph) == stores(ref_graph)


@settings(max_examples=50, deadline=None)
@given(
    n=st.integers(0, 5),
    dtypes=st.lists(st.sampled_from(DTYPES), min_size=5, max_size=5),
    answers=st.lists(st.lists(st.sampled_from([True, False, np.False_]), min_size=5, max_size=5),
                     min_size=3, max_size=3),
    kinds=st.lists(st.sampled_from([["numeric"], ["float"], ["object"], ["int"]]), min_size=3, max_size=3),
    args=st.integers(1, 3),
)
def test_tgen_candidates_descriptor_and_cache_match_the_descriptor_pass(n, dtypes, answers, kinds, args):
    X = matrix(n)
    names = ["c%d" % j for j in range(n)]
    col_dtypes = dtypes[:n]
    log = []
    fcs = [[make_predicate("q%d" % k, answers[k], log)] for k in range(args)]
    graph, ref_graph = TransformGraphDouble(), TransformGraphDouble()
    t = ff.TGen(lambda *c: c[0], "g", args, kinds[:args], fcs, tgraph=graph)
    t.fit(X, None, col_names=names, col_dtypes=col_dtypes)

    dims = [[c for c in range(n) if ref_passes(col_dtypes, names, kinds[k], fcs[k], ref_graph, X, c)]
            for k in range(args)]
    tuples = [()]
    for d in dims:
        tuples = [p + (c,) for p in tuples for c in d if c not in p]
    assert t.candidates_ == tuples
    # Every argument is examined, also after one without a feasible column.
    assert stores(graph) == stores(ref_graph)
    desc = t.get_candidates_space_descriptor(X, names, col_dtypes)
    assert desc.matching_colids_by_arg == dict(enumerate(dims))
    assert desc.get_size() == len(tuples)


def test_tgen_examines_later_arguments_after_an_empty_one():
    log = []
    fc = make_predicate("later", [True, True], log)
    graph = TransformGraphDouble()
    t = ff.TGen(np.add, "g", 2, [["object"], ["numeric"]], [[], [fc]], tgraph=graph)
    t.fit(matrix(2), None, col_names=["a", "b"], col_dtypes=["float64", "float64"])
    assert t.candidates_ == []
    assert stores(graph) == [("store", "later", "a"), ("store", "later", "b")]


def test_tb2_second_argument_is_asked_only_beside_a_feasible_first(make_tgraph):
    # Only column 0 suits argument 1: column 0 is never asked for argument 2.
    log = []
    p1 = make_predicate("p1", [True, False, False], log)
    p2 = make_predicate("p2", [True, True, True], log)
    graph = make_tgraph()

    class Pairwise:
        def fit(self, X):
            return self

    t = ff.TB2(Pairwise, "r", ["numeric"], [p1], ["numeric"], [p2], tgraph=graph)
    t.fit(matrix(3), None)
    assert t.col_id_pairs_ == [(0, 1), (0, 2)]
    assert stores(graph) == [("store", "p1", 0), ("store", "p2", 1), ("store", "p2", 2),
                             ("store", "p1", 1), ("store", "p1", 2)]


def test_constructors_set_attributes_in_their_documented_order():
    f = np.add
    assert list(vars(ff.TA2(f, None, ["numeric"], None, ["numeric"], None))) == [
        "col_names", "col_dtypes", "col_as_json_objects", "apply_all", "fun", "tgraph", "name",
        "datatypes1", "datatypes2", "_datatypes_converted", "feat_constraints1", "feat_constraints2",
        "uid", "long_name"]
    assert list(vars(ff.TGen(f, None, 1, [["numeric"]], [[]]))) == [
        "col_names", "col_dtypes", "col_as_json_objects", "tgraph", "apply_all", "transform_type", "fun",
        "name", "arg_count", "datatypes_list", "feat_constraints_list", "uid", "long_name"]
    assert list(vars(ff.TB1(object, None, ["int"], None))) == [
        "col_names", "col_dtypes", "col_as_json_objects", "tans_class", "tgraph", "apply_all", "name",
        "datatypes", "feat_constraints", "uid", "long_name"]


def test_estimator_transforms_take_the_wrapped_callables_own_name():
    def make_scaler():
        from sklearn.preprocessing import StandardScaler
        return StandardScaler()

    assert ff.TB1(make_scaler, None, ["numeric"], None).name == "make_scaler"
    assert ff.TB2(make_scaler, None, ["numeric"], None, ["numeric"], None).name == "make_scaler"
    from sklearn.preprocessing import StandardScaler
    with pytest.raises(AttributeError):
        ff.TB1(StandardScaler(), None, ["numeric"], None)


@pytest.mark.parametrize("make", [
    lambda g: ff.TA1(np.sqrt, "sqrt", ["numeric"], tgraph=g),
    lambda g: ff.TB1(__import__("sklearn.preprocessing", fromlist=["x"]).StandardScaler, "s", ["numeric"], None,
                     tgraph=g),
    lambda g: ff.TA2(np.subtract, "diff", ["numeric"], None, ["numeric"], None, tgraph=g),
])
def test_a_failed_cap_draw_leaves_the_candidates_unset(make):
    X = matrix(3)
    t = make(TransformGraphDouble())
    t.fit(X, None, col_names=list("abc"), col_dtypes=["float64"] * 3)
    t.tgraph.max_feature_generate_one_node = -1
    with pytest.raises(ValueError):
        t.fit(X, None)
    fitted = "colid_pairs_" if hasattr(t, "colid_pairs_") else "colids_"
    assert getattr(t, fitted) is None


def test_ta1_tells_an_unreadable_dtype_before_expanding_datatypes(capsys):
    t = ff.TA1(np.sqrt, "sqrt", None)
    with pytest.raises(TypeError):
        t.fit(matrix(2), None, col_names=["a", "b"])
    assert capsys.readouterr().out.splitlines()[0] == "2"


def test_tb1_exec_tr_cleans_a_series_output():
    class SeriesOut:
        def fit(self, X):
            return self

        def transform(self, X):
            return pd.Series([np.nan, np.inf, 1.0])

    t = ff.TB1(SeriesOut, "s", ["numeric"], None)
    t.fit(matrix(1), None, col_names=["a"], col_dtypes=["float64"])
    assert t.exec_tr(0, matrix(1)).tolist() == [0.0, 0.0, 1.0]


# A fitted colids_ entry (for TA2 an entry of a colid_pairs_ pair) of
# another kind than a column position: transform cuts column entry out of X
# as the same step in Python does (X[:, entry], and for TB1 .reshape(-1, 1)),
# in serial and in pool mode, and ends with the very error that step raises.
class Scaled:
    def fit(self, X):
        return self

    def transform(self, X):
        return X * 2.0


COLUMN_STEP = {
    "TA1": lambda X, entry: np.negative(X[:, entry]),
    "TB1": lambda X, entry: X[:, entry].reshape(-1, 1),
    "TA2": lambda X, entry: np.add(X[:, 0], X[:, entry]),
}
ENTRIES_OF_ANOTHER_KIND = ["a", "0", 1.5, object(), [0.5], np.array([0.5])]
ENTRY_IDS = ["text", "digit text", "float", "object", "list of a float", "array of a float"]
NOT_AN_INDEX = "only integers, slices (`:`), ellipsis (`...`), numpy.newaxis (`None`) and integer or boolean arrays are valid indices"


def fitted_column_step(kind, graph, X):
    """TA1, TB1 or TA2 on numeric columns, fitted on X's three columns."""
    if kind == "TA1":
        t = ff.TA1(np.negative, "n", ["numeric"], tgraph=graph)
    elif kind == "TB1":
        t = ff.TB1(Scaled, "s", ["numeric"], None, tgraph=graph)
    else:
        t = ff.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None, tgraph=graph)
    t.fit(X, None, list("abc"), ["float64"] * 3)
    return t


@pytest.mark.parametrize("entry, message", [
    ("a", NOT_AN_INDEX),
    ("0", NOT_AN_INDEX),
    (1.5, NOT_AN_INDEX),
    (object(), NOT_AN_INDEX),
    ([0.5], NOT_AN_INDEX),
    (np.array([0.5]), "arrays used as indices must be of integer (or boolean) type"),
], ids=ENTRY_IDS)
@pytest.mark.parametrize("route", ["serial", "pool"])
@pytest.mark.parametrize("kind", ["TA1", "TB1", "TA2"])
def test_a_fitted_column_entry_of_another_kind_fails_as_indexing_x_with_it(monkeypatch, kind, route, entry, message):
    monkeypatch.setattr(ff, "multiprocessing", type("Pools", (), {"Pool": SerialPool}))
    graph = TransformGraphDouble(None, True) if route == "pool" else None
    X = matrix(3)
    t = fitted_column_step(kind, graph, X)
    if kind == "TA2":
        t.colid_pairs_ = [(0, 1), (0, entry)]
    else:
        t.colids_ = [0, entry]
    with pytest.raises(Exception) as in_python:
        COLUMN_STEP[kind](X, entry)
    assert (in_python.type, str(in_python.value)) == (IndexError, message)
    with pytest.raises(Exception) as in_transform:
        t.transform(X, 2)
    assert (in_transform.type, str(in_transform.value)) == (IndexError, message)
    assert not hasattr(t, "new_column_names_")
    if kind == "TA2":
        with pytest.raises(Exception) as in_exec_tr:
            t.exec_tr(1, X)
        assert (in_exec_tr.type, str(in_exec_tr.value)) == (IndexError, message)


# TB2.exec_tr selects the pair's columns of the frame by position,
# df_.iloc[:, c]: an entry of another kind gets the answer that selection
# gives in Python, pandas' ValueError, or for a list or an array of a float
# the one-column frame pandas answers with.
class Summed:
    def fit(self, frame):
        return self

    def transform(self, a, b):
        return a + b


NOT_A_LOCATION = ("Location based indexing can only have [integer, integer slice (START point is INCLUDED, END "
                  "point is EXCLUDED), listlike of integers, boolean array] types")


def pair_step_outcome(call):
    try:
        return ("answered", call())
    except Exception as e:  # noqa: BLE001 - the error and its words are compared
        return ("raised", type(e), str(e))


@pytest.mark.parametrize("entry, refused", list(zip(ENTRIES_OF_ANOTHER_KIND, [True] * 4 + [False] * 2)), ids=ENTRY_IDS)
def test_a_fitted_tb2_pair_entry_of_another_kind_is_selected_as_in_python(entry, refused):
    X = matrix(3)
    t = ff.TB2(Summed, "sum", ["numeric"], None, ["numeric"], None).fit(X, None)
    t.col_id_pairs_ = [(0, 1), (0, entry)]
    df = pd.DataFrame(X)
    in_python = pair_step_outcome(lambda: t.tobjects_[1].transform(df.iloc[:, 0], df.iloc[:, entry]))
    in_exec_tr = pair_step_outcome(lambda: t.exec_tr(1, df))
    if refused:
        assert in_python == in_exec_tr == ("raised", ValueError, NOT_A_LOCATION)
    else:
        assert in_python[0] == in_exec_tr[0] == "answered"
        pd.testing.assert_frame_equal(in_exec_tr[1], in_python[1])



# A fitted entry that is a boolean, Python's or NumPy's, is an index NumPy
# takes: X[:, False] holds no column and X[:, True] every one, on an axis of
# its own. What it cuts out goes on as it is, to the function and to the
# join, as in the same call in Python: no candidate is dropped on the way,
# and the call ends with the join's own error (or, for a candidate alone and
# only the new columns asked for, with what the join answers), in serial and
# pool mode alike.
BOOLEAN_ENTRIES = [False, True, np.False_, np.True_]
BOOLEAN_IDS = ["False", "True", "numpy False", "numpy True"]


def candidate_block_in_python(kind, X, entry):
    """One candidate's block as the call makes it: the column step, then TA1
    gives a one-dimensional result a trailing axis (and keeps any other as it
    is), TB1 hands its column to the fitted transformer, TA2 gives every
    result a trailing axis."""
    result = COLUMN_STEP[kind](X, entry)
    if kind == "TA1":
        return result[:, None] if result.ndim == 1 else result
    if kind == "TB1":
        return Scaled().transform(result)
    return result[..., None]


def call_in_python(kind, X, entries, only_new):
    """The call's answer: its blocks joined side by side, then to X's right."""
    new = np.concatenate([candidate_block_in_python(kind, X, e) for e in entries], axis=1)
    return new if only_new else np.concatenate([X, new], axis=1)


def same_outcome(got, want):
    assert got[0] == want[0], (got, want)
    if got[0] == "raised":
        assert got == want
    else:
        assert type(got[1]) is type(want[1]) and got[1].dtype == want[1].dtype
        np.testing.assert_array_equal(got[1], want[1])
        assert got[1].shape == want[1].shape


@pytest.mark.parametrize("entry", BOOLEAN_ENTRIES, ids=BOOLEAN_IDS)
@pytest.mark.parametrize("place", ["after a column", "before a column", "alone"])
@pytest.mark.parametrize("route", ["serial", "pool"])
@pytest.mark.parametrize("kind", ["TA1", "TB1", "TA2"])
def test_a_fitted_boolean_entry_goes_on_as_in_python(monkeypatch, kind, route, place, entry):
    monkeypatch.setattr(ff, "multiprocessing", type("Pools", (), {"Pool": SerialPool}))
    X = matrix(3)
    entries = {"after a column": [1, entry], "before a column": [entry, 1], "alone": [entry]}[place]
    for only_new in (False, True):
        graph = TransformGraphDouble(None, True) if route == "pool" else None
        t = fitted_column_step(kind, graph, X)
        if kind == "TA2":
            t.colid_pairs_ = [(0, e) for e in entries]
        else:
            t.colids_ = list(entries)
        in_python = pair_step_outcome(lambda: call_in_python(kind, X, entries, only_new))
        same_outcome(pair_step_outcome(lambda: t.transform(X, 2, only_new)), in_python)
        # Every candidate was named, the boolean one as the name list reads
        # it (names[False] is names[0]).
        assert len(t.new_column_names_) == len(entries)


def test_a_fitted_boolean_entry_ends_a_process_pool_call_as_a_serial_one(make_tgraph):
    X = matrix(3)
    outcomes = []
    for pooled in (False, True):
        t = ff.TA1(np.negative, "n", ["numeric"], tgraph=make_tgraph(None, pooled))
        t.fit(X, None, list("abc"), ["float64"] * 3)
        t.colids_ = [1, False]
        outcomes.append(pair_step_outcome(lambda: t.transform(X, 2)))
    assert outcomes[0] == outcomes[1] == pair_step_outcome(lambda: call_in_python("TA1", X, [1, False], False))
    assert outcomes[0][1] is ValueError


# TB2 selects a pair's columns by position, df_.iloc[:, c] in exec_tr and
# the one-column frames df.iloc[:, [c]] in tansform: a boolean entry gets
# pandas' answer to that selection.
@pytest.mark.parametrize("entry", BOOLEAN_ENTRIES, ids=BOOLEAN_IDS)
def test_a_fitted_tb2_pair_entry_that_is_a_boolean_is_selected_as_in_python(entry):
    X = matrix(3)
    t = ff.TB2(Summed, "sum", ["numeric"], None, ["numeric"], None).fit(X, None)
    t.col_id_pairs_ = [(0, 1), (0, entry)]
    df = pd.DataFrame(X)
    in_python = pair_step_outcome(lambda: t.tobjects_[1].transform(df.iloc[:, 0], df.iloc[:, entry]))
    assert pair_step_outcome(lambda: t.exec_tr(1, df)) == in_python
    assert in_python[0] == "raised"
    in_python = pair_step_outcome(lambda: t.tobjects_[1].transform(df.iloc[:, [0]], df.iloc[:, [entry]]))
    assert pair_step_outcome(lambda: t.tansform(X)) == in_python
    assert in_python[0] == "raised"


# --- The native join of the new columns equals NumPy's concatenation


def _array(draw_dtype, order, rows, cols, strided):
    a = (np.arange(rows * cols * 2) % 7).astype(draw_dtype).reshape(rows, cols * 2)
    a = a[:, ::2] if strided else a[:, :cols]
    return np.asfortranarray(a) if order == "F" else np.ascontiguousarray(a)


@settings(max_examples=60, deadline=None)
@given(
    dtype=st.sampled_from(["<f8", ">f8", "<i4", ">i8", "?", "<c16", "<f2", "<u2"]),
    order=st.sampled_from(["C", "F"]),
    strided=st.booleans(),
    rows=st.integers(0, 4),
    cols=st.integers(0, 3),
    only_new=st.booleans(),
    readonly=st.booleans(),
)
def test_ta1_join_equals_numpy_concatenation(dtype, order, strided, rows, cols, only_new, readonly):
    X = _array(dtype, order, rows, cols, strided)
    if readonly:
        X.flags.writeable = False
    t = ff.TA1(lambda c: c.copy(), "id", [str(X.dtype)])
    t.fit(X, None, col_names=["c%d" % j for j in range(cols)], col_dtypes=[X.dtype] * cols)
    out = t.transform(X, return_new_cols_only=only_new)
    blocks = [X[:, [c]] for c in t.colids_]
    if not blocks:
        expected = np.empty((rows, 0), np.float32) if only_new else X
    else:
        expected = np.concatenate(blocks if only_new else [X] + blocks, axis=1)
    assert out.dtype == expected.dtype and out.shape == expected.shape
    np.testing.assert_array_equal(out, expected)


def test_join_of_an_array_subclass_is_numpys():
    X = np.ma.masked_array(np.arange(6.0).reshape(3, 2), mask=[[0, 1], [0, 0], [1, 0]])
    t = ff.TA1(lambda c: np.asarray(c) * 2, "d", ["float64"])
    t.fit(X, None, col_names=["a", "b"], col_dtypes=["float64", "float64"])
    out = t.transform(X)
    expected = np.concatenate([X, np.asarray(X)[:, [0]] * 2, np.asarray(X)[:, [1]] * 2], axis=1)
    assert type(out) is type(expected)
    np.testing.assert_array_equal(np.asarray(out), np.asarray(expected))


# --- Hostile inputs: never a crash


# The new columns each transform makes of a matrix: rows without columns
# give empty new columns; a matrix without columns, of objects, or of a dtype
# whose text ">i8" names no numeric type has no feasible column and comes
# back with none.
@pytest.mark.parametrize("X, new_names", [
    (np.empty((0, 2)), {"TA1": ["neg(a)", "neg(b)"], "TA2": ["sum(a__b)"], "TGen": ["g(a___b___)", "g(b___a___)"]}),
    (np.empty((3, 0)), {"TA1": [], "TA2": [], "TGen": []}),
    (np.array([[1, "a"], [2, None]], dtype=object), {"TA1": [], "TA2": [], "TGen": []}),
    (np.arange(6, dtype=">i8").reshape(3, 2)[::2], {"TA1": [], "TA2": [], "TGen": []}),
], ids=["no rows", "no columns", "objects", "big-endian strided"])
def test_transforms_answer_hostile_matrices(X, new_names):
    names = ["a", "b"][: X.shape[1]]
    dtypes = [X.dtype] * X.shape[1]
    for t in (ff.TA1(np.negative, "neg", ["numeric"]),
              ff.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None),
              ff.TGen(np.add, "g", 2, [["numeric"], ["numeric"]], [[], []])):
        t.fit(X, None, col_names=names, col_dtypes=dtypes)
        out = t.transform(X)
        added = new_names[type(t).__name__]
        assert t.new_column_names_ == added
        assert out.dtype == X.dtype and out.shape == (X.shape[0], X.shape[1] + len(added))
        assert out[:, :X.shape[1]].tolist() == X.tolist()


# fit reads X.shape; TGen compares its argument count with 1 (and an
# integer count must match the one datatype list and predicate list).
@pytest.mark.parametrize("bad, tgen_error", [
    (None, (TypeError, "'<' not supported between instances of 'NoneType' and 'int'")),
    (3, (ValueError, "Argument count does not match datatype_list (1) or fc_list (1)")),
    ("abc", (TypeError, "'<' not supported between instances of 'str' and 'int'")),
    ([1, 2], (TypeError, "'<' not supported between instances of 'list' and 'int'")),
])
def test_wrong_argument_types_raise(bad, tgen_error):
    t = ff.TA2(np.add, "sum", ["numeric"], None, ["numeric"], None)
    with pytest.raises(Exception) as info:
        t.fit(bad, None, col_names=["a"], col_dtypes=["float64"])
    assert (type(info.value), str(info.value)) == (AttributeError,
                                                   "'%s' object has no attribute 'shape'" % type(bad).__name__)
    with pytest.raises(Exception) as info:
        ff.TGen(np.add, "g", bad, [["numeric"]], [[]])
    assert (type(info.value), str(info.value)) == tgen_error


def test_ta2_result_of_several_values_per_row_fails_the_join():
    t = ff.TA2(lambda a, b: np.stack([a, b], axis=1), "both", ["numeric"], None, ["numeric"], None)
    t.fit(matrix(2), None, col_names=["a", "b"], col_dtypes=["float64"] * 2)
    with pytest.raises(ValueError):
        t.transform(matrix(2))
    # Described one column per pair, as far as it got.
    assert t.new_column_names_ == ["both(a__b)", "both(b__a)"]
    assert t.exec_tr(0, matrix(2)).shape == (3, 2, 1)


def test_a_subclass_join_is_used():
    class Joined(ff.TA1):
        @classmethod
        def safe_computed_columns(cls, new_cols, X, return_only_new):
            return "joined %d" % len(new_cols)

    t = Joined(np.negative, "neg", ["float64"])
    t.fit(matrix(2), None, col_names=["a", "b"], col_dtypes=["float64"] * 2)
    assert t.transform(matrix(2)) == "joined 2"


def test_input_names_whose_hash_fails_are_compared_by_equality():
    class Name:
        def __hash__(self):
            raise RuntimeError("no hash")

        def __str__(self):
            return "n"

    t = ff.TA1(np.negative, "neg", ["float64"])
    t.fit(matrix(2), None, col_names=[Name(), "neg(n)"], col_dtypes=["float64"] * 2)
    t.transform(matrix(2))
    first, second = t.new_column_names_
    assert first.startswith("neg(n)-") and second == "neg(neg(n))"
