"""Elements whose own methods change the array they sit in: a kernel holds
each element (and each marker) while Python code can run, as the
interpreter's own loops do, and never reads one that was freed. Where the
kernel has a Python rendering, its answer on such a column is the answer of
that rendering on a column built alike, every entry of it held (holding):
the same result, or the same kind of exception, and the column left in the
same state."""
import hashlib

import numpy as np
import pandas as pd
import pytest

import prep_kernels_literal as literal
import quarn_libs.utils.prep_kernels as pk
from quarn_libs.utils.split_guard import missing_values_indicator
from hostile_inputs import (REFUSED, answer, column_and_emptying_marker, fresh, holding, normalise,
                            self_removing_column, survives_debug_allocator, told)

FC = pk.FCplus
MARKERS = pk.global_missing_values_reference_list

ELEMENT_CASES = {
    "numpy_isin": lambda X: pk.numpy_isin(X, ["a", 1]),
    "numpy_isin_many": lambda X: pk.numpy_isin(X, ["a%d" % i for i in range(12)]),
    "numpy_replace_values": lambda X: pk.numpy_replace_values(X, "F", ["a", 1]),
    "numpy_compute_missing_indicator": lambda X: pk.numpy_compute_missing_indicator(X, ["a", np.nan]),
    "numpy_whatis": lambda X: pk.numpy_whatis(X, ["?"], return_stats_flag=True),
    "numpy_get_categories": lambda X: pk.numpy_get_categories(X, [0], ["?"]),
    "numpy_floatstr2float": lambda X: pk.numpy_floatstr2float(X, ["?"]),
    "get_unique_values": lambda X: pk.get_unique_values(X),
    "get_unique_values_excluding": lambda X: pk.get_unique_values(X, ["?"], return_counts=True),
    "numpy_isintstr": lambda X: pk.numpy_isintstr(X, ["?"]),
    "compress_str_column": lambda X: pk.compress_str_column(X, ["?"]),
    "compress_str_column_hash": lambda X: pk.compress_str_column(X, ["?"], "hash"),
    "numpy_column_float2str": lambda X: pk.numpy_column_float2str(X, False),
    "indicator_mask": lambda X: pk.indicator_mask({"a"}, X),
    "get_constant_column_indices_missingvalues":
        lambda X: pk.get_constant_column_indices_missingvalues(X.reshape(-1, 1), ["?"]),
    "getClasses": lambda X: FC.getClasses(X),
    "is_numerical": lambda X: FC.is_numerical(X),
    "is_column_string": lambda X: FC.is_column_string(X),
    "get_dataset_missing_columns": lambda X: FC.get_dataset_missing_columns(X.reshape(-1, 1)),
}

MARKER_CASES = {
    "numpy_isin": lambda X, m: pk.numpy_isin(X, [m]),
    "numpy_compute_missing_indicator": lambda X, m: pk.numpy_compute_missing_indicator(X, ["?", m]),
    "numpy_whatis": lambda X, m: pk.numpy_whatis(X, [m]),
    "numpy_floatstr2float": lambda X, m: pk.numpy_floatstr2float(X, [m]),
    "numpy_isintstr": lambda X, m: pk.numpy_isintstr(X, [m]),
    "get_unique_values": lambda X, m: pk.get_unique_values(X, [m]),
    "compress_str_column": lambda X, m: pk.compress_str_column(X, [m], "hash"),
    "getClasses": lambda X, m: FC.getClasses(X, True, [m]),
}

# The same calls made by the Python renderings of the kernels. is_numerical
# rests on the categorical check, which has no rendering here: only its stated
# outcome (ELEMENT_OUTCOMES) is checked.
ELEMENT_RENDERINGS = {
    "numpy_isin": lambda X: literal.isin(X, ["a", 1]),
    "numpy_isin_many": lambda X: literal.isin(X, ["a%d" % i for i in range(12)]),
    "numpy_replace_values": lambda X: literal.replace_values(X, "F", ["a", 1]),
    "numpy_compute_missing_indicator": lambda X: literal.missing_indicator(X, ["a", np.nan]),
    "numpy_whatis": lambda X: literal.whatis(X, ["?"]),
    "numpy_get_categories": lambda X: literal.categories(X, [0], ["?"]),
    "numpy_floatstr2float": lambda X: literal.floatstr2float(X, ["?"]),
    "get_unique_values": lambda X: literal.unique(X)[0],
    "get_unique_values_excluding": lambda X: literal.unique(X, ["?"], return_counts=True)[0],
    "numpy_isintstr": lambda X: literal.isintstr(X, ["?"]),
    "compress_str_column": lambda X: literal.compress_str_column(X, ["?"]),
    "compress_str_column_hash": lambda X: literal.compress_str_column(X, ["?"], "hash"),
    "numpy_column_float2str": lambda X: literal.float2str(X, False),
    "indicator_mask": lambda X: literal.indicator_mask({"a"}, X),
    "get_constant_column_indices_missingvalues": lambda X: literal.constant_columns(X.reshape(-1, 1), ["?"]),
    "getClasses": lambda X: literal.get_classes(X, True, MARKERS),
    "is_column_string": lambda X: literal.is_column_string(X, MARKERS),
    "get_dataset_missing_columns": lambda X: literal.dataset_missing_columns(X.reshape(-1, 1), MARKERS),
}

MARKER_RENDERINGS = {
    "numpy_isin": lambda X, m: literal.isin(X, [m]),
    "numpy_compute_missing_indicator": lambda X, m: literal.missing_indicator(X, ["?", m]),
    "numpy_whatis": lambda X, m: literal.whatis(X, [m])[:2],
    "numpy_floatstr2float": lambda X, m: literal.floatstr2float(X, [m]),
    "numpy_isintstr": lambda X, m: literal.isintstr(X, [m]),
    "get_unique_values": lambda X, m: literal.unique(X, [m])[0],
    "compress_str_column": lambda X, m: literal.compress_str_column(X, [m], "hash"),
    "getClasses": lambda X, m: literal.get_classes(X, True, [m]),
}

# Answers that differ from the renderings': faults, each a strict expected
# failure until it is mended.
DEPARTURES = {
    ("element", "get_unique_values"):
        "the kernel reads the column after the first hash emptied it and fails on the Nones; NumPy's unique "
        "sorts its own copy and answers the elements",
    ("element", "numpy_compute_missing_indicator"):
        "the kernel tests each entry against every marker in one pass, so the entry that empties the column "
        "is not found by the NaN marker; marker by marker, the NaN scan sees the None left there",
    ("element", "getClasses"):
        "the column-kind inference under it finds markers entry by entry (see numpy_compute_missing_indicator)",
    ("marker", "compress_str_column"):
        "the kernel takes an entry's text after the marker test changed the column (it hashes 'None'); the "
        "texts are those of the column before the loop",
    ("marker", "numpy_whatis"):
        "after the marker test empties the column the kernel answers kind 'missing'; the rendering's unique "
        "values of the remaining Nones fail",
    ("marker", "getClasses"): "the column-kind inference under it answers differently (see numpy_whatis)",
}


def ok(value):
    return ("ok", normalise(value, twins=True))


# How each call ends on its column (told(): the answer, or the error and its
# words). The entry or marker empties the column at its first hash or
# comparison, leaving Nones; the departures above are stated as they stand.
NONES_UNORDERED = ("raised", Exception, "Exception raised!\nTypeError: '<' not supported between instances of "
                   "'NoneType' and 'NoneType'\n\nExiting ...")
NONE_IS_NO_INT = ("raised", TypeError, "int() argument must be a string, a bytes-like object or a real number, not "
                  "'NoneType'")
NO_ENTRY = np.zeros(6, dtype=bool)
ALL_BUT_THE_FIRST = np.array([False] + [True] * 5)
ELEMENT_OUTCOMES = {
    "numpy_isin": ok(NO_ENTRY),
    "numpy_isin_many": ok(NO_ENTRY),
    "numpy_replace_values": ok(np.full(6, None, dtype=object)),
    "numpy_compute_missing_indicator": ok((ALL_BUT_THE_FIRST, [ALL_BUT_THE_FIRST], [np.nan])),
    "numpy_whatis": NONES_UNORDERED,
    "numpy_get_categories": NONES_UNORDERED,
    "numpy_floatstr2float": ok(np.array([1.5] + [np.nan] * 5)),
    "get_unique_values": NONES_UNORDERED,
    "get_unique_values_excluding": NONES_UNORDERED,
    "numpy_isintstr": NONE_IS_NO_INT,
    "compress_str_column": ok(np.full(6, None, dtype=object)),
    "compress_str_column_hash": ok(np.full(6, np.nan)),
    "numpy_column_float2str": ok(np.array(["s"] + ["?"] * 5, dtype=object)),
    "indicator_mask": ok(NO_ENTRY),
    "get_constant_column_indices_missingvalues": NONES_UNORDERED,
    "getClasses": ok([]),
    "is_numerical": ok(True),
    "is_column_string": ok(False),
    "get_dataset_missing_columns": ok([0]),
}
MARKER_OUTCOMES = {
    "numpy_isin": ok(NO_ENTRY),
    "numpy_compute_missing_indicator": ok((NO_ENTRY, [], [])),
    "numpy_whatis": ok(([None], "missing")),
    "numpy_floatstr2float": ok(np.full(6, np.nan)),
    "numpy_isintstr": NONE_IS_NO_INT,
    "get_unique_values": NONES_UNORDERED,
    # The first entry's text is taken after the marker emptied the column.
    "compress_str_column": ok(np.array([int(hashlib.md5(b"None").hexdigest(), 16)] + [np.nan] * 5, dtype=object)),
    "getClasses": ok([]),
}


def run_element_case(name):
    # Three fresh columns: each run ends as stated.
    for _ in range(3):
        assert told(ELEMENT_CASES[name], self_removing_column()) == ELEMENT_OUTCOMES[name], name


def run_marker_case(name):
    for _ in range(3):
        assert told(MARKER_CASES[name], *column_and_emptying_marker()) == MARKER_OUTCOMES[name], name


def compared(kind, renderings):
    return [pytest.param(name, marks=[pytest.mark.xfail(strict=True, reason=DEPARTURES[(kind, name)])]
                         if (kind, name) in DEPARTURES else []) for name in sorted(renderings)]


@pytest.mark.parametrize("name", sorted(ELEMENT_CASES))
def test_element_that_empties_the_array(name):
    run_element_case(name)


@pytest.mark.parametrize("name", sorted(MARKER_CASES))
def test_marker_that_empties_the_array(name):
    run_marker_case(name)


@pytest.mark.parametrize("name", compared("element", ELEMENT_RENDERINGS))
def test_element_that_empties_the_array_answers_as_the_rendering(name):
    assert answer(ELEMENT_CASES[name], self_removing_column()) == \
        answer(holding(ELEMENT_RENDERINGS[name]), self_removing_column())


@pytest.mark.parametrize("name", compared("marker", MARKER_RENDERINGS))
def test_marker_that_empties_the_array_answers_as_the_rendering(name):
    assert answer(MARKER_CASES[name], *column_and_emptying_marker()) == \
        answer(holding(MARKER_RENDERINGS[name]), *column_and_emptying_marker())


def test_self_removing_elements_answer_as_the_interpreter():
    # The first element empties the column when hashed: the entries after it
    # are read as they are then, as a Python loop over the array reads them.
    X = self_removing_column()
    expected = [x in {"v1", 1} for x in self_removing_column()]
    assert pk.numpy_isin(X, ["v1", 1]).tolist() == expected == [False] * 6


def test_freed_elements_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_prep_kernels_reentrant as t\n"
        "for n in sorted(t.ELEMENT_CASES): t.run_element_case(n)\n"
        "for n in sorted(t.MARKER_CASES): t.run_marker_case(n)"))
    assert survived, errors


# A logging shim around np.unique that reports the distinct values of every
# array it is handed, except its own copies. The first float column with NaN
# makes get_unique_values ask np.unique once which NaN its sort writes back;
# the shim's own call then arrives while that question is open, and must take
# NumPy's route instead of asking again (and again, until the stack ends).
UNIQUE_SHIM = r'''
import numpy as np
import quarn_libs.utils.prep_kernels as pk

library_unique = np.unique
own_copies = set()
logged = []


def logging_unique(a, *args, **kwargs):
    if id(a) not in own_copies:
        copy = np.array(a, copy=True)
        own_copies.add(id(copy))
        logged.append(pk.get_unique_values(copy))
    return library_unique(a, *args, **kwargs)


np.unique = logging_unique
for dtype in ("float64", "float32"):
    x = np.array([3.0, np.nan, 1.0, 3.0, np.nan], dtype=dtype)
    got = pk.get_unique_values(x)
    want = library_unique(x)
    assert got.dtype == want.dtype and got.tobytes() == want.tobytes(), (got, want)
    print(dtype, "answered")
print("logged", len(logged) > 0)
'''


def test_a_call_that_arrives_while_the_nan_rule_is_asked_takes_numpys_route():
    from signal_child import run_child

    code, out, err = run_child(UNIQUE_SHIM)
    assert code == 0, err[-3000:]
    assert out.splitlines() == ["float64 answered", "float32 answered", "logged True"]


# An entry whose own comparison, hash or null test shrinks the column it sits
# in (refcheck=False, so NumPy frees the rest of the buffer at once). The
# column is large enough that the freed part is handed back to the system:
# reading it would crash the child. Each call reads the entries where they
# stand, so after the shrink it refuses the column with ValueError; it never
# reads the freed entries.
SHRINKING_CHILD = r'''
import decimal
import sys

import numpy as np
import quarn_libs.utils.prep_kernels as pk

call, trigger, dims, refs_kind = sys.argv[1:]
N = 200000
X = np.empty(N if dims == "1" else (N // 2, 2), dtype=object)
X.reshape(-1)[:] = ["t%d" % (i % 1000) for i in range(N)]


def shrink():
    X.resize(3 if dims == "1" else (3, 2), refcheck=False)


class OnEq:
    def __hash__(self):
        return hash("t4")

    def __eq__(self, other):
        shrink()
        return False


class OnHash:
    def __hash__(self):
        shrink()
        return 1

    def __eq__(self, other):
        return False


class OnNullTest(decimal.Decimal):
    def __ne__(self, other):
        shrink()
        return False

    __hash__ = decimal.Decimal.__hash__


X.reshape(-1)[0] = {"eq": OnEq, "hash": OnHash, "null": lambda: OnNullTest(1)}[trigger]()
refs = ["t4", np.nan, 1] if refs_kind == "few" else ["t%d" % i for i in range(4, 40)] + [np.nan]
calls = {
    "numpy_isin": lambda: pk.numpy_isin(X, refs),
    "numpy_replace_values": lambda: pk.numpy_replace_values(X, "R", refs),
    "get_unique_values": lambda: pk.get_unique_values(X, refs),
    "numpy_compute_missing_indicator": lambda: pk.numpy_compute_missing_indicator(X, refs),
    "numpy_whatis": lambda: pk.numpy_whatis(X, []),
}
try:
    calls[call]()
    print("answered")
except Exception as e:  # noqa: BLE001 - the error and its words are compared
    print("raised", type(e).__name__, e)
'''

SHRINKING_CASES = [(call, trigger, "1", refs) for call in ("numpy_isin", "numpy_replace_values", "get_unique_values",
                                                           "numpy_compute_missing_indicator")
                   for trigger in ("eq", "hash", "null") for refs in ("few", "many")]
SHRINKING_CASES += [(call, trigger, "2", "few") for call in ("numpy_isin", "numpy_replace_values")
                    for trigger in ("eq", "hash", "null")]
SHRINKING_CASES += [("numpy_whatis", "null", "1", "few")]


@pytest.mark.parametrize("call, trigger, dims, refs", SHRINKING_CASES, ids=["-".join(c) for c in SHRINKING_CASES])
def test_an_entry_that_shrinks_the_column_is_never_followed_into_freed_memory(call, trigger, dims, refs):
    from signal_child import run_child

    code, out, err = run_child(SHRINKING_CHILD, call, trigger, dims, refs)
    assert code == 0, err[-3000:]
    assert out == REFUSED + "\n", out


# An int beyond 64 bits is looked up in the interpreter's set of the
# references, made when first needed: that allocation may run a finalizer
# which frees the entry and fills its memory with a member.
MEMBER = 1 << 80
BIG_ENTRY_CALLS = {
    "numpy_isin": lambda X, refs: pk.numpy_isin(X, refs),
    "numpy_replace_values": lambda X, refs: pk.numpy_replace_values(X, "F", refs),
    "numpy_replace_values_inverted": lambda X, refs: pk.numpy_replace_values(X, "F", refs, True),
}


@pytest.mark.parametrize("rows", [1, 3, 8])
@pytest.mark.parametrize("refs", [[1, MEMBER], [MEMBER], ["a", 2.5, MEMBER, None], list(range(20)) + [MEMBER],
                                  [np.float32(1.5), MEMBER]],
                         ids=["int and member", "member", "mixed", "many", "NumPy float and member"])
@pytest.mark.parametrize("name", sorted(BIG_ENTRY_CALLS))
def test_an_entry_freed_by_a_finalizer_while_the_member_set_is_made_is_never_read(name, refs, rows):
    from hostile_inputs import finalizer_storm, twin

    def column():
        X = np.empty(rows, dtype=object)
        for i in range(rows):
            X[i] = twin(10 ** 22 + i)
        return X

    call = BIG_ENTRY_CALLS[name]
    X = column()
    # Called directly: the fewer allocations around the call, the likelier
    # the freed entry's memory goes to a member.
    with finalizer_storm(X, MEMBER):
        got = call(X, refs).tolist()
    assert got == ([False] * rows if name == "numpy_isin" else
                   ["F"] * rows if name.endswith("inverted") else [10 ** 22 + i for i in range(rows)])


def test_an_entry_freed_by_a_finalizer_answers_as_it_stood():
    # The finalizer replaces the entry and fills the freed memory with ints
    # equal to a member.
    import gc

    keep, state = [], {"armed": False}
    X = np.empty(1, dtype=object)
    refs = [1, MEMBER]

    class Finalized:
        def __init__(self):
            self.cycle = self

        def __del__(self):
            if state["armed"]:
                X[0] = None
                keep.extend(int(str(MEMBER)) for _ in range(64))

    pk.numpy_isin(X, refs)
    X[0] = int("1" + "0" * 22)
    threshold = gc.get_threshold()
    Finalized()
    gc.set_threshold(1)
    state["armed"] = True
    try:
        got = pk.numpy_isin(X, refs).tolist()
    finally:
        state["armed"] = False
        gc.set_threshold(*threshold)
    assert got == [False]


def test_a_str_subclass_label_that_replaces_its_own_row_is_held_while_it_is_compared(monkeypatch):
    # A str subclass runs code when compared with the marker: getClasses holds
    # its row's entry for the test instead of testing it where it lies, for
    # the comparison drops the array's reference, the only other one.
    y = np.empty(4, dtype=object)
    strikes = []

    class Replacing(str):
        armed = False

        def __eq__(self, other):
            if Replacing.armed and y[1] is self:
                y[1] = fresh("b")
                strikes.append(other)
            return str.__eq__(self, other)

        __hash__ = str.__hash__

    # The marker in the column is found, and so tested against each label.
    y[:] = [fresh("?"), Replacing(fresh("label")), fresh("a"), fresh("a")]
    # getClasses asks numpy_whatis first, which compares the label too: the
    # label replaces its row only in getClasses' own loop.
    whatis = pk.numpy_whatis

    def arming_whatis(*args, **kwargs):
        got = whatis(*args, **kwargs)
        Replacing.armed = True
        return got

    monkeypatch.setattr(pk, "numpy_whatis", arming_whatis)
    classes = FC.getClasses(y, True, ["?"])
    assert strikes == ["?"]
    # Counted as the label it was when its row was read, as a Python loop
    # over the column counts it.
    assert classes == [("label", 1.0), ("a", 2.0)]


class ListChanger:
    """An entry that hashes as "x" (so a look-up among "x" compares it) and,
    compared, changes `target` in place to `to` and answers unequal."""

    def __init__(self, target, to):
        self.target, self.to = target, to

    def __hash__(self):
        return hash("x")

    def __eq__(self, other):
        self.target[:] = self.to
        return False

    __ne__ = __eq__


MARKER_LIST_CALLS = {
    "numpy_compute_missing_indicator": lambda X, m: pk.numpy_compute_missing_indicator(X, m),
    "numpy_compute_missing_indicator_stop": lambda X, m: pk.numpy_compute_missing_indicator(X, m, True),
    "numpy_compute_missing_indicator_debug": lambda X, m: pk.numpy_compute_missing_indicator(X, m, False, True),
    "numpy_whatis": lambda X, m: pk.numpy_whatis(X, m, return_stats_flag=True),
    "numpy_whatis_debug": lambda X, m: pk.numpy_whatis(X, m, debug=True, return_stats_flag=True),
}


@pytest.mark.parametrize("to", [[], ["z1", "z2", "z3", "z4"]], ids=["cleared", "refilled"])
@pytest.mark.parametrize("name", sorted(MARKER_LIST_CALLS))
def test_markers_are_searched_as_the_list_stood_at_the_call(name, to):
    call = MARKER_LIST_CALLS[name]

    def case(changed):
        markers = ["?", "-", "x"]
        X = np.empty(3, dtype=object)
        X[:] = ["-", None, "?"]
        X[1] = ListChanger(markers if changed else [], to)
        return X, markers

    got = answer(call, *case(True))[0]
    assert got == answer(call, *case(False))[0]
    if name.startswith("numpy_compute_missing_indicator"):
        X, markers = case(True)
        cum, masks, found = call(X, markers)
        stop = name.endswith("stop")
        assert found == (["?"] if stop else ["?", "-"])
        assert cum.tolist() == ([False, False, True] if stop else [True, False, True])
        assert [m.tolist() for m in masks] == ([[False, False, True]] if stop else
                                               [[False, False, True], [True, False, False]])
    else:
        # The markers found, then the entry the kind scan takes for a new one.
        assert got[1][1][0] == ("list", ["?", "-", ("object", "ListChanger")])


# Markers whose own code writes the float column they are searched in. Each
# kernel answers as the steps it is written to take, rendered here in Python
# (the column flattened, pandas' null test of the markers as given, NumPy's
# one element type for them when one is null, then the interpreter's set
# membership entry by entry), on a column and markers built alike.
def isin_in_steps(X, refs):
    l_X = literal.flatten(X)
    nulls = pd.isnull(refs)
    if np.any(nulls):
        members = list(np.asarray(refs)[~nulls])
        if not members:
            return pd.isnull(l_X)
        null_entries = pd.isnull(l_X)
        return null_entries | literal.indicator_mask(set(members), l_X)
    return literal.indicator_mask(set(refs), l_X)


def missing_indicator_in_steps(X, markers):
    return literal.missing_indicator(X, markers, isin_of=isin_in_steps)


def constant_columns_in_steps(X, refs):
    n = 1 if X.ndim == 1 else X.shape[1]
    found = []
    for i in range(n):
        column = X if n == 1 else X[:, i]
        kept = column[~isin_in_steps(column, refs)] if refs else column
        if np.unique(kept).shape[0] == 1:
            found.append(i)
    return found


def column_writers(X, strikes):
    """Markers that record each run of their code in `strikes` and write X:
    an np.float64 equal to 1.25 whose == writes 7.0 everywhere, a float equal
    to 1.25 whose != (pandas' null test asks it) writes 8.0 everywhere, and
    objects whose hash writes the column's rows with the values named."""

    def write(label, value):
        strikes.append(label)
        X[...] = value

    class EqWriter(np.float64):
        def __eq__(self, other):
            write("eq", 7.0)
            return float(self) == other

        __hash__ = np.float64.__hash__

    class NeWriter(float):
        def __ne__(self, other):
            write("ne", 8.0)
            return float.__ne__(self, other)

        __hash__ = float.__hash__

    class HashWriter:
        def __init__(self, rows):
            self.rows = rows

        def __hash__(self):
            write("hash", np.array(self.rows).reshape(X.shape))
            return hash(9.5)

    return {"eq": EqWriter(1.25), "ne": NeWriter(1.25), "hash": HashWriter([9.0, 9.0, 9.0]),
            "hash_to_9_4_5": HashWriter([9.0, 4.0, 5.0]), "hash_to_9_1.25_9": HashWriter([9.0, 1.25, 9.0])}


NAN = float("nan")
# (kernel call, its rendering, the column, the markers by name or value)
ORDER_CASES = {
    "indicator_eq_first": (pk.numpy_compute_missing_indicator, missing_indicator_in_steps, [1.25, 1.5, NAN],
                           ["eq", 1.5, NAN]),
    "indicator_eq_second": (pk.numpy_compute_missing_indicator, missing_indicator_in_steps, [1.5, 1.25, NAN],
                            [1.5, "eq", NAN]),
    "indicator_ne": (pk.numpy_compute_missing_indicator, missing_indicator_in_steps, [1.25, 1.5, NAN],
                     ["ne", 1.5, NAN]),
    "target_indicator_eq": (lambda X, m: missing_values_indicator(X, m, output_type="bool"),
                            lambda X, m: missing_indicator_in_steps(X, m)[0], [1.25, 1.5, NAN], ["eq", 1.5, NAN]),
    "isin_ne": (pk.numpy_isin, isin_in_steps, [1.25, 1.5, NAN], ["ne", 1.5, NAN]),
    "isin_hash_then_ne": (pk.numpy_isin, isin_in_steps, [1.25, 1.5, NAN], ["hash", "ne", NAN]),
    "constant_hash_nan": (pk.get_constant_column_indices_missingvalues, constant_columns_in_steps,
                          [1.25, 1.5, 1.5], ["hash_to_9_1.25_9", 1.25, NAN]),
    "constant_hash": (pk.get_constant_column_indices_missingvalues, constant_columns_in_steps, [1.25, 1.5, 1.5],
                      [1.25, "hash_to_9_4_5"]),
}
ORDER_DTYPES = [np.float16, np.float32, np.float64, np.longdouble]


def order_case(name, dtype, shape):
    """The column, the markers, and the list their code records its runs in."""
    _, _, column, markers = ORDER_CASES[name]
    strikes = []
    X = np.array(column, dtype=dtype).reshape(shape)
    writers = column_writers(X, strikes)
    return X, [writers[m] if isinstance(m, str) else m for m in markers], strikes


def run_order_case(name, dtype, shape):
    call, rendering, _, _ = ORDER_CASES[name]
    X, markers, strikes = order_case(name, dtype, shape)
    got = answer(call, X, markers)
    X, markers, rendered_strikes = order_case(name, dtype, shape)
    expected = answer(holding(rendering), X, markers)
    assert strikes, "no marker's code ran inside the call"
    assert (got, strikes) == (expected, rendered_strikes)


@pytest.mark.parametrize("shape", [(-1,), (-1, 1)], ids=["1d", "n_by_1"])
@pytest.mark.parametrize("dtype", ORDER_DTYPES, ids=lambda d: np.dtype(d).name)
@pytest.mark.parametrize("name", sorted(ORDER_CASES))
def test_markers_whose_code_writes_the_column_are_met_in_their_turn(name, dtype, shape):
    run_order_case(name, dtype, shape)


def test_the_renderings_tell_the_orders_apart():
    # The stated answers of the rendering, so that the table above compares
    # with answers that tell the orders apart.
    X, markers, _ = order_case("indicator_eq_first", np.float64, (-1,))
    cum, masks, found = missing_indicator_in_steps(X, markers)
    assert cum.tolist() == [True, False, False] and found == [1.25] and len(masks) == 1
    X, markers, _ = order_case("isin_ne", np.float64, (-1,))
    assert isin_in_steps(X, markers).tolist() == [False, False, False]
    X, markers, strikes = order_case("isin_hash_then_ne", np.float64, (-1,))
    isin_in_steps(X, markers)
    assert strikes == ["ne", "hash"] and X.tolist() == [9.0, 9.0, 9.0]
    X, markers, _ = order_case("constant_hash_nan", np.float64, (-1, 1))
    assert constant_columns_in_steps(X, markers) == []
    X, markers, _ = order_case("constant_hash", np.float64, (-1,))
    assert constant_columns_in_steps(X, markers) == []
