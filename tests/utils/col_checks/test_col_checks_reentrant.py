"""Entries whose comparison empties their column: the sign checks hand
NumPy's reduction the caller's column or frame itself while the package's
copy of its entries of objects holds them, so none is read after it is
freed. They answer as NumPy's minimum does, so held (the minimum of the
column, unheld, reads the entries the emptying freed and may crash the
interpreter)."""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc
from hostile_inputs import (AtCollection, answer, during_collections, fresh, self_removing_column,
                            survives_debug_allocator, told)
from sign_checks_rendered import CHECKS, RENDERINGS, Meddling, MeddlingInt

POSITIONS = range(4)
FORMS = {"array": lambda X: X, "series": pd.Series, "frame": lambda X: pd.DataFrame({"c": X})}


def hostile(position, form):
    return FORMS[form](self_removing_column(items=["a", 1.5, "b"], position=position))


def run_check(name):
    """How the check ends (told()) on every position and form."""
    return [told(getattr(cc, name), hostile(position, form)) for position in POSITIONS for form in FORMS]


@pytest.mark.parametrize("name", CHECKS)
def test_entry_that_empties_the_column(name):
    # As NumPy's minimum of a column that holds its entries ends: the answer,
    # or the error and its words (the interpreter's refused comparison of a
    # text with a number, pandas' refused truth value of a frame's result).
    rendered = [told(RENDERINGS[name], hostile(position, form)) for position in POSITIONS for form in FORMS]
    assert run_check(name) == rendered


@pytest.mark.parametrize("name", CHECKS)
@pytest.mark.parametrize("position", POSITIONS)
@pytest.mark.parametrize("form", FORMS)
def test_entry_that_empties_the_column_answers_as_numpy(name, position, form):
    assert answer(getattr(cc, name), hostile(position, form)) == answer(RENDERINGS[name], hostile(position, form))


@pytest.mark.parametrize("texts", [[], ["v0"], ["v0", "v1", "v2"]], ids=["alone", "one text", "texts"])
@pytest.mark.parametrize("name", CHECKS)
def test_a_frame_whose_entry_empties_it(name, texts, label=0):
    # A frame made over the column itself (not from a dict, which copies
    # it): pandas' minimum of the frame reads the caller's very array, and
    # with only texts beside the emptying entry it read freed ones and ended
    # the process, unless something else holds the entries.
    for position in range(len(texts) + 1):
        def frame():
            return pd.DataFrame(self_removing_column(items=[fresh(t) for t in texts], position=position),
                                columns=[label])

        assert answer(getattr(cc, name), frame()) == answer(RENDERINGS[name], frame())


# Columns beside the emptying one, added after the frame is made over it, so
# that the frame keeps the caller's very array as its block of objects.
BESIDE = {
    "float": lambda n: np.linspace(0.5, 2.0, n),
    "int": lambda n: np.arange(1, n + 1),
    "Int64": lambda n: pd.array(range(n), dtype="Int64"),
}


@pytest.mark.parametrize("beside", BESIDE)
@pytest.mark.parametrize("texts", [[], ["v0", "v1"]], ids=["alone", "texts"])
@pytest.mark.parametrize("name", CHECKS)
def test_a_frame_whose_entry_empties_it_beside_numbers(name, texts, beside):
    # The frame itself is reduced, its entries of objects held by a copy of
    # its column of objects: the emptied entries stay alive while read.
    for position in range(len(texts) + 1):
        def frame():
            made = pd.DataFrame(self_removing_column(items=[fresh(t) for t in texts], position=position))
            made["n"] = BESIDE[beside](len(texts) + 1)
            return made

        assert answer(getattr(cc, name), frame()) == answer(RENDERINGS[name], frame())


def test_same_answer_on_plain_object_columns():
    assert cc.is_positive(pd.Series([3, 1.5], dtype=object)) and not cc.is_positive(pd.Series([0, 2], dtype=object))


def test_freed_entries_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for n in t.CHECKS: t.run_check(n)"))
    assert survived, errors


def test_a_frame_whose_column_is_named_dtype_never_reads_freed_entries_with_the_debug_allocator():
    # Its attribute `dtype` is that column, not a dtype: the frame is held
    # as a frame all the same.
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for n in t.CHECKS: t.test_a_frame_whose_entry_empties_it(n, ['v0', 'v1'], label='dtype')"))
    assert survived, errors


def test_frames_beside_numbers_never_read_freed_entries_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for n in t.CHECKS:\n"
        "    for b in t.BESIDE: t.test_a_frame_whose_entry_empties_it_beside_numbers(n, ['v0', 'v1'], b)"))
    assert survived, errors


MEDDLERS = {"object": Meddling, "int subclass": MeddlingInt}


def _empty_column(frame):
    frame["o"].to_numpy()[...] = None


def _retype_column(frame):
    frame["o"] = np.zeros(len(frame))


def _drop_column(frame):
    frame.drop(columns="o", inplace=True)


def _drop_rows(frame):
    frame.drop(index=frame.index, inplace=True)


ACTS = {"empties its column": _empty_column, "retypes its column": _retype_column,
        "drops its column": _drop_column, "drops every row": _drop_rows}


def meddled_frame(act, position, meddler="object"):
    # Its column of objects is the only holder of its entries, ints made
    # anew (no free list keeps a freed one whole), and the frame's own block
    # of objects.
    entries = np.empty(4, dtype=object)
    for k in range(4):
        entries[k] = int(fresh("%d" % (10**6 + k)))
    entries[position] = MEDDLERS[meddler](ACTS[act])
    frame = pd.DataFrame(entries, columns=["o"])
    frame["f"] = np.linspace(0.5, 2.0, 4)
    entries[position].frame = frame
    return frame


@pytest.mark.parametrize("meddler", MEDDLERS)
@pytest.mark.parametrize("position", range(4))
@pytest.mark.parametrize("act", ACTS)
@pytest.mark.parametrize("name", CHECKS)
def test_an_entry_that_empties_retypes_or_drops_its_frame(name, act, position, meddler):
    assert answer(getattr(cc, name), meddled_frame(act, position, meddler)) == answer(
        RENDERINGS[name], meddled_frame(act, position, meddler))


def test_meddled_frames_never_read_freed_entries_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for n in t.CHECKS:\n"
        "    for a in t.ACTS:\n"
        "        for m in t.MEDDLERS:\n"
        "            for p in range(4): t.test_an_entry_that_empties_retypes_or_drops_its_frame(n, a, p, m)"))
    assert survived, errors


def planted_during_the_call(name, at):
    """The check on a frame of plain ints and a float column, every
    allocation of a tracked object collecting, and at the start of
    collection `at` a meddler that empties its column written over the first
    entry of the frame's own block: an entry that runs code, in a frame whose
    entries ran none when the call began. It answers as a number above every
    other entry would, so that NumPy's minimum goes on with the entry its
    comparison freed, unless that entry is held. How the check ended,
    whether the meddler was planted inside the call, and whether it was
    compared (its column emptied)."""
    frame = meddled_frame("empties its column", 0)
    frame["o"].to_numpy()[0] = int(fresh("1000099"))
    meddler = Meddling(_empty_column)
    meddler.frame, meddler.value = frame, 10**9

    def plant(column):
        column[0] = meddler

    planting = AtCollection(frame["o"].to_numpy(), at, plant)
    result, strikes = during_collections(getattr(cc, name), frame, planting)
    ended = ("raised", type(result)) if isinstance(result, Exception) else ("ok", result)
    return ended, strikes, meddler.act is None


PLANTED_AT = range(0, 120, 3)


@pytest.mark.parametrize("name", CHECKS[:2])
def test_an_entry_planted_during_the_call_is_compared_and_frees_no_entry_read(name):
    # Planted at the collections of the call, the meddler lands before
    # NumPy's loop at some, and is then compared: its comparison empties the
    # column while the loop goes on. The child reads the entries it freed
    # under the debug allocator unless every entry of the frame at the
    # call's start is held.
    compared = []
    for at in PLANTED_AT:
        ended, strikes, was_compared = planted_during_the_call(name, at)
        if strikes == 1 and was_compared:
            compared.append(at)
    assert compared, "no meddler was planted inside the call before NumPy's loop"
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for at in %r: t.planted_during_the_call(%r, at)" % (compared, name)))
    assert survived, errors
