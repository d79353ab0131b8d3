"""Hostile inputs for custom_unique, which sorts its argument in place:
odd layouts and elements, elements whose comparisons empty the array the
caller holds, wrong argument types. Each call returns or raises."""
import numpy as np
import pytest

from quarn_libs.transformers import word_stages as ws
from hostile_inputs import (Kernel, assert_survives_debug_allocator, fresh, make_hostile_tests, normalise,
                            survives_debug_allocator)
from unique_counts import ReversedSort, ref_custom_unique, texts, told_with_warnings

TABLE = {"custom_unique": Kernel(ws.custom_unique, writes=True)}

# NumPy's `!=` over object entries whose comparison raises warns, gives up with
# NotImplemented and then takes that as a truth value: NumPy's own answer to
# these elements, met here on purpose.
pytestmark = [
    pytest.mark.filterwarnings("ignore:elementwise comparison failed:DeprecationWarning"),
    pytest.mark.filterwarnings("ignore:NotImplemented should not be used in a boolean context:DeprecationWarning"),
]

(test_odd_elements_answer_alike_in_every_layout,
 test_typed_columns_answer_alike_in_every_layout_and_byte_order,
 test_elements_that_empty_the_column,
 test_wrong_argument_types,
 test_finalizer_storm_answers_as_without_it,
 test_every_kernel_answers_somewhere) = make_hostile_tests(
    TABLE, refuses={("custom_unique", "mixed"): (TypeError, "sorts the entries, and a text and a number have no order")})


def emptier_in_view(values, answer, empties=True, full=False):
    """A reversed view of a new object array holding `values` and an element
    whose comparisons answer `answer`, first writing None over the array
    through the view when `empties` (the only references of the other
    values are the array's). `full` gives it every comparison, not only
    <, == and !=."""
    base = np.empty(len(values) + 1, dtype=object)
    view = base[::-1]

    class Emptier:
        def __lt__(self, other):
            if empties:
                view[...] = None
            return answer

        __eq__ = __ne__ = __lt__
        if full:
            __gt__ = __le__ = __ge__ = __lt__

        def __hash__(self):
            return 3

    made = [float("nan") if v is None else fresh(v) for v in values]
    base[:] = made[:1] + [Emptier()] + made[1:]
    return view


# (values beside the emptier, None for NaN; its comparisons' answer; whether
# it has them all). The first is the column of the report, as filed.
EMPTYING = {
    "as_filed": ([None, "0.037", "-", "6"], False, False),
    "answers_false": ([None, "0.037", "-", "6"], False, True),
    "texts_only": (["b", "a", "b", "c"], False, True),
    "not_implemented": (["b", "a", "b", "c"], NotImplemented, True),
}


def emptying_call(case):
    """Runs custom_unique on an emptying column, then on a twin whose element
    answers alike without emptying: the one returns what the other does and
    leaves the caller's array in the same order, or both raise alike."""
    values, answer, full = EMPTYING[case]
    outcomes = []
    for empties in (True, False):
        view = emptier_in_view(values, answer, empties=empties, full=full)
        try:
            outcomes.append(("ok", ws.custom_unique(view).tolist(), normalise(view, twins=True)))
        except TypeError as e:
            outcomes.append(("raised", str(e)))
    assert outcomes[0] == outcomes[1], outcomes


@pytest.mark.parametrize("case", sorted(EMPTYING))
def test_comparisons_that_empty_the_callers_array(case):
    # NumPy's sort holds borrowed references: on the caller's own array the
    # freed elements are read on (which ends the process), hence a child.
    survived, errors = survives_debug_allocator(__file__, (
        "from test_word_stages_hostile import emptying_call\n"
        f"emptying_call({case!r})"))
    assert survived, errors


def test_a_read_only_array_is_refused_by_the_sort():
    values = np.array(["b", "a", None], dtype=object)
    values.flags.writeable = False
    with pytest.raises(ValueError, match="^sort array is read-only$"):
        ws.custom_unique(values)
    assert values.tolist() == ["b", "a", None]


def kept_entries(keep):
    """A class of entries holding a value `v`, each one made appended to
    `keep`, when given."""

    class Kept:
        def __init__(self, v):
            self.v = v
            if keep is not None:
                keep.append(self)

    return Kept


def striking_column(kind, sort_strikes, compare_strikes, keep):
    """A column of six entries, of the kind named, that sorts itself: its
    entries' `<` writes fresh entries, the values 0 and 1, over the column's
    data (the first `sort_strikes` times it is called, as the sort compares);
    their `!=` writes fresh entries of the values the column holds over it
    and answers NotImplemented, the entry it was compared with answering in
    its stead (the first `compare_strikes` pairs compared), so that the
    entries compared before it wrote are freed when it returns, unless held.
    Every entry made is appended to `keep`, when given. Returns the column
    and the count of strikes at each."""
    column = texts([None] * 6)
    struck = {"sort": 0, "compare": 0}
    answering = []

    class Entry(kept_entries(keep)):
        def __lt__(self, other):
            if struck["sort"] < sort_strikes:
                struck["sort"] += 1
                data[:] = [Entry(k % 2) for k in range(len(data))]
            return self.v < other.v

        def __ne__(self, other):
            if answering:
                answering.pop()
            elif struck["compare"] < compare_strikes:
                struck["compare"] += 1
                answering.append(True)
                data[:] = [Entry(entry.v) for entry in list(data)]
                return NotImplemented
            return self.v != other.v

        __hash__ = None

    column[:] = [Entry(v) for v in (3, 1, 2, 0, 5, 4)]
    if kind in ("masked", "masked, strided view"):
        column = np.ma.masked_array(column)
    elif kind == "masked, nothing masked":
        column = np.ma.masked_array(column, mask=[0] * 6)
    else:
        column = column.view(ReversedSort)
    data = np.ma.getdata(column).view(np.ndarray)
    return column, struck


STRIKING_KINDS = ("masked", "masked, nothing masked", "a sort of its own")
# (strikes while sorting, strikes while comparing neighbours): as filed, a
# sort that writes once and a comparison that writes once; every pair of
# neighbours writing, each over the entries the one before wrote.
STRIKES = {"once each": (1, 1), "every pair": (0, 5), "both": (1, 5)}


def assert_same_outcome(got, want, column, twin):
    """The call's answer equals the rendering's, and the column it leaves
    holds the twin's values under the twin's mask."""
    assert got == want, (got, want)
    assert [e.v for e in np.ma.getdata(column)] == [e.v for e in np.ma.getdata(twin)]
    assert np.ma.getmaskarray(column).tolist() == np.ma.getmaskarray(twin).tolist()


def striking_call(kind, strikes):
    """custom_unique of a striking column, the entries it starts with held
    by a list taken before anything is armed, against the library's steps
    in Python on a twin whose entries are all kept and that writes while
    sorting alike and never while comparing: the same counts, values and
    mask, every strike made inside the call."""
    sort_strikes, compare_strikes = STRIKES[strikes]
    column, struck = striking_column(kind, sort_strikes, compare_strikes, None)
    held = list(np.ma.getdata(column))  # noqa: F841 - kept to the end of the call
    got = ws.custom_unique(column).tolist()
    assert struck == {"sort": sort_strikes, "compare": compare_strikes}, struck
    kept = []
    twin, twin_struck = striking_column(kind, sort_strikes, 0, kept)
    want = ref_custom_unique(twin).tolist()
    assert twin_struck["sort"] == sort_strikes
    assert_same_outcome(got, want, column, twin)


@pytest.mark.parametrize("strikes", STRIKES)
@pytest.mark.parametrize("kind", STRIKING_KINDS)
def test_entries_written_while_an_array_sorts_itself_are_held_through_the_comparison(kind, strikes):
    # A strike frees the entries compared before it, then Python asks the
    # other one: read freed, it ends the process, hence a child.
    assert_survives_debug_allocator(__file__, "striking_call", kind, strikes)


def rewriting_column(kind, plan, keep):
    """A column of nine entries, of the kind named, whose sort writes
    nothing and whose entries' `!=` writes fresh entries over the column's
    data while the neighbours are compared, as `plan` says:
    - "once": the first `!=` writes entries of the values 10, 11, ...;
    - "every pair": every `!=` writes entries of a pattern of its own (the
      k-th entry's value k // s at the s-th) and answers NotImplemented, the
      entry it was compared with answering in its stead after the write, so
      that the entries compared are freed before they are read again unless
      something holds them;
    - "raises once", "raises twice": the first one or two `!=` write as
      "once" and raise.
    Every `!=` is logged as the values of its entry and of the other; every
    entry made is appended to `keep`, when given. A kind ending in "view"
    lays the column out over every other entry of a longer array, or
    reversed. Returns the column, the log and the count of strikes."""
    column = texts([None] * 9)
    if kind.endswith("strided view"):
        column = texts([None] * 18)[::2]
    elif kind.endswith("reversed view"):
        column = column[::-1]
    log, struck, answering = [], [0], []
    raising = {"raises once": 1, "raises twice": 2}.get(plan, 0)

    class Entry(kept_entries(keep)):
        # A masked array sorts its masked entries last, as if they were a
        # text (its filler), which these sort after every entry.
        def __lt__(self, other):
            return self.v < getattr(other, "v", 100)

        def __gt__(self, other):
            return self.v > getattr(other, "v", 100)

        def __ne__(self, other):
            log.append((self.v, other.v))
            if answering:
                answering.pop()
                return self.v != other.v
            if plan == "every pair":
                struck[0] += 1
                answering.append(True)
                data[:] = [Entry(k // struck[0]) for k in range(len(data))]
                return NotImplemented
            if struck[0] < max(raising, plan == "once"):
                struck[0] += 1
                data[:] = [Entry(10 + k) for k in range(len(data))]
                if raising:
                    raise ValueError("no inequality")
            return self.v != other.v

        __hash__ = None

    column[:] = [Entry(v) for v in (2, 0, 3, 1, 2, 2, 4, 3, 5)]
    if kind in ("masked", "masked, strided view"):
        column = np.ma.masked_array(column)
    elif kind == "masked, nothing masked":
        column = np.ma.masked_array(column, mask=[0] * 9)
    elif kind == "masked, two masked":
        column = np.ma.masked_array(column, mask=[0, 1, 0, 0, 0, 0, 1, 0, 0])
    else:
        column = column.view(ReversedSort)
    data = np.ma.getdata(column).view(np.ndarray)
    return column, log, struck


REWRITING_KINDS = ("masked", "masked, nothing masked", "masked, two masked", "masked, strided view",
                   "a sort of its own", "a sort of its own, reversed view")
# Each plan, and the strikes it makes in a call.
REWRITES = {"once": 1, "every pair": 8, "raises once": 1, "raises twice": 2}


def rewriting_call(kind, plan):
    """custom_unique of a rewriting column, the entries it starts with held
    by a list taken before anything is armed, against the library's steps
    in Python on a twin whose entries are all kept: the same answer (or
    error), warnings, `!=` calls in the same order on the same values,
    array and mask after, every strike made inside the call."""
    column, log, struck = rewriting_column(kind, plan, None)
    held = list(np.ma.getdata(column))  # noqa: F841 - kept to the end of the call
    got = told_with_warnings(ws.custom_unique, column)
    assert struck == [REWRITES[plan]], struck
    kept = []
    twin, twin_log, twin_struck = rewriting_column(kind, plan, kept)
    want = told_with_warnings(ref_custom_unique, twin)
    assert twin_struck == [REWRITES[plan]]
    assert log == twin_log, (log, twin_log)
    assert_same_outcome(got, want, column, twin)


@pytest.mark.parametrize("plan", REWRITES)
@pytest.mark.parametrize("kind", REWRITING_KINDS)
def test_neighbours_are_compared_as_the_array_stands_when_they_are_reached(kind, plan):
    # A strike frees the entries compared before it, and Python then asks the
    # other one: read freed, it ends the process, hence a child.
    assert_survives_debug_allocator(__file__, "rewriting_call", kind, plan)


def test_the_filed_column_counts_each_rewritten_entry_once():
    column, _, struck = rewriting_column("masked", "once", [])
    assert ws.custom_unique(column).tolist() == [1] * 9
    assert struck == [1]
