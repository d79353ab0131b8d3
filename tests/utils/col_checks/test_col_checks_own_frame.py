"""The sign checks on a frame that holds objects: NumPy's minimum of the
caller's frame itself, compared with 0, while a copy of each of its columns
of objects holds their entries (none is needed where every entry is a plain
str, int, float, bool or None). So the frame's own class answers (its min,
copy and constructor), a write made during the call is seen as that call
sees it, and two equal frames answer alike whatever their blocks."""

import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc
from hostile_inputs import AtCollection, during_collections, told, told_and_warned
from sign_checks_rendered import CHECKS, RENDERINGS, Meddling, described


class Refusing:
    """An entry whose every comparison raises `error`, named."""

    def __init__(self, error):
        self.error = error

    def _refuse(self, other):
        raise self.error

    __lt__ = __le__ = __gt__ = __ge__ = __eq__ = __ne__ = _refuse
    __hash__ = object.__hash__


def two_refusing_columns():
    # Its blocks stand in another order than its columns: "late" was made
    # before "early" was inserted before it, with a float column beside.
    made = pd.DataFrame({"f": [1.0, 2.0], "late": pd.Series([Refusing(KeyError("late")), 1], dtype=object)})
    made.insert(1, "early", pd.Series([Refusing(LookupError("early")), 1], dtype=object))
    return made


@pytest.mark.parametrize("name", CHECKS)
def test_object_columns_are_reduced_in_the_frames_own_order(name):
    # The frame's blocks stand as the frame was made, and pandas reduces them
    # in that order: the first column of objects whose minimum fails is the
    # one made first, as in NumPy's minimum of the frame itself (its copy
    # would have merged the blocks in column order, and failed on "early").
    made = two_refusing_columns()
    assert [b.mgr_locs.as_array.tolist() for b in made._mgr.blocks if b.dtype == object] == [[2], [1]]
    got = told(getattr(cc, name), two_refusing_columns(), shown=repr)
    assert got == told(RENDERINGS[name], two_refusing_columns(), shown=repr) == ("raised", KeyError, "'late'")


def test_the_frames_cached_columns_are_left_as_they_were():
    # Nothing is taken of the frame but its columns of objects, by position:
    # a column read before the call is the same series afterwards.
    def cached_after(call):
        frame = pd.DataFrame({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)})
        column = frame["f"]
        assert frame["f"] is column
        told(call, frame)  # is_not_all_non_negative refuses the answer of two columns
        return frame["f"] is column

    assert [cached_after(getattr(cc, name)) for name in CHECKS] == [cached_after(RENDERINGS["is_positive"])] * 3
    assert cached_after(cc.is_positive)


def _rename(frame):
    frame.columns = ["renamed %d" % k for k in range(frame.shape[1])]


def renaming_frame():
    # Its entry renames the frame's columns, then answers as 1 would.
    entry = Meddling(_rename)
    made = pd.DataFrame({"f": [1.0, 2.0], "o": pd.Series([entry, 3], dtype=object)})
    entry.frame = made
    return made


@pytest.mark.parametrize("name", CHECKS[:2])
def test_an_entry_that_renames_the_frames_columns(name):
    # The answer is labelled with the names the frame has once reduced, as
    # the answer of NumPy's minimum of the frame itself is.
    got = getattr(cc, name)(renaming_frame())
    assert got.index.tolist() == ["renamed 0", "renamed 1"]
    assert told(getattr(cc, name), renaming_frame(), shown=repr) == told(RENDERINGS[name], renaming_frame(), shown=repr)


@pytest.mark.parametrize("columns", [
    {"f": [1.0, 2.0], "g": [3.0, 4.0]},
    {"f": [1.0, 2.0], "i": pd.array([1, None], dtype="Int64")},
], ids=["floats", "float and Int64"])
def test_a_frame_without_objects_is_read_as_it_is(columns):
    # Nothing is copied, so the frame's cache of columns stays.
    for name in CHECKS:
        frame = pd.DataFrame(columns)
        column = frame["f"]
        told(getattr(cc, name), frame)
        assert frame["f"] is column, name


class Tagged(pd.DataFrame):
    """A frame whose minimum reads a tag of its own, which its copy keeps."""

    _metadata = ["tag"]

    @property
    def _constructor(self):
        return Tagged

    def min(self, *args, **kwargs):
        return super().min(*args, **kwargs) * self.tag


@pytest.mark.parametrize("name", CHECKS[:2])
def test_a_frame_subclass_is_reduced_with_its_own_minimum(name):
    def tagged():
        frame = Tagged({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)})
        frame.tag = -1
        return frame

    assert told(getattr(cc, name), tagged(), shown=repr) == told(RENDERINGS[name], tagged(), shown=repr)
    assert getattr(cc, name)(tagged()).tolist() == [False, False]


class OtherTable:
    """A table of another library, with objects beside numbers: a dtype per
    column, its own copy(), which it counts, and a minimum that tells whether
    it is a copy."""

    def __init__(self, copied=False):
        self.dtypes = [np.dtype(float), np.dtype(object)]
        self.copied = copied
        self.copies = 0

    def copy(self):
        self.copies += 1
        return OtherTable(copied=True)

    def min(self, axis=None, out=None):
        return 1 if self.copied else -1


def test_a_table_of_another_library_is_reduced_itself_its_own_copy_held():
    # Nothing of it is known but its copy(), which holds its entries.
    tables = [OtherTable() for _ in CHECKS[:2]]
    assert [getattr(cc, name)(t) for name, t in zip(CHECKS, tables)] == [False, False]
    assert [t.copies for t in tables] == [1, 1]


@pytest.mark.parametrize("name", CHECKS)
def test_a_frame_over_arrays(name):
    # A frame that pandas keeps as one array per column, not in blocks.
    def frame():
        with pd.option_context("mode.data_manager", "array"):
            return pd.DataFrame({"f": [1.0, -2.0], "o": pd.Series([Refusing(LookupError("o")), 3], dtype=object)})

    assert type(frame()._mgr).__name__ == "ArrayManager"
    assert told(getattr(cc, name), frame()) == told(RENDERINGS[name], frame()) == ("raised", LookupError, "o")


class Writer(float):
    """An entry whose first comparison writes -1 over `target` (a view of a
    float column of the frame it is in)."""

    target = None

    def _write(self):
        target, Writer.target = Writer.target, None
        if target is not None:
            target[...] = -1.0

    def __lt__(self, other):
        self._write()
        return float(self) < other

    def __gt__(self, other):
        self._write()
        return float(self) > other

    def __le__(self, other):
        self._write()
        return float(self) <= other

    def __ge__(self, other):
        self._write()
        return float(self) >= other


def writer_entries():
    entries = np.empty(3, dtype=object)
    entries[:] = [Writer(3.0), 5.0, 7.0]
    return entries


def written(frame):
    Writer.target = frame["f"].to_numpy()
    return frame


def writer_in_one_call():
    return written(pd.DataFrame({"o": writer_entries(), "f": [1.0, 2.0, 3.0], "g": [4.0, 5.0, 6.0]}))


def writer_column_by_column():
    frame = pd.DataFrame({"o": writer_entries()})
    frame["f"] = [1.0, 2.0, 3.0]
    frame["g"] = [4.0, 5.0, 6.0]
    return written(frame)


class Scaled(pd.DataFrame):
    """Its copy() carries the factor that its min() applies."""

    @property
    def _constructor(self):
        return Scaled

    def copy(self, deep=True):
        out = super().copy(deep)
        out.__dict__["k"] = self.__dict__.get("k", 1)
        return out

    def min(self, *args, **kwargs):
        return super().min(*args, **kwargs) * self.__dict__.get("k", 1)


def scaled():
    frame = Scaled({"f": [1.0], "o": pd.Series([1], dtype=object)})
    frame.__dict__["k"] = -1
    return frame


class Flipped(pd.DataFrame):
    """Its own min(), pandas' default constructor."""

    def min(self, *args, **kwargs):
        return -super().min(*args, **kwargs).astype(float)


class Uncopied(pd.DataFrame):
    """A frame whose copy() refuses."""

    def copy(self, deep=True):
        raise RuntimeError("not copied")


FRAMES = {
    "Writer, one call": writer_in_one_call,
    "Writer, column by column": writer_column_by_column,
    "Scaled": scaled,
    "Flipped": lambda: Flipped({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)}),
    "Flipped, objects alone": lambda: Flipped({"o": pd.Series([1, 2], dtype=object)}),
    "copy() refuses": lambda: Uncopied({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)}),
    "copy() refuses, objects alone": lambda: Uncopied({"o": pd.Series([1, 2], dtype=object)}),
    "copy() refuses, Int64 beside": lambda: Uncopied({"i": pd.array([1, None], dtype="Int64"),
                                                      "o": pd.Series([1, 2], dtype=object)}),
}

# Where the frame's own call answers otherwise than its copy did.
ANSWERS = {
    "Writer, one call": [True, False, True],
    "Writer, column by column": [True, False, True],
    "Scaled": [False, False],
    "Flipped": [False, False],
    "Flipped, objects alone": [False],
}


@pytest.mark.parametrize("frame", FRAMES)
@pytest.mark.parametrize("name", CHECKS)
def test_the_frames_own_call(name, frame):
    # As NumPy's minimum of its twin: the answer in full, or the error and its
    # words, and the warnings given on the way.
    got = told_and_warned(getattr(cc, name), FRAMES[frame](), shown=described)
    assert got == told_and_warned(RENDERINGS[name], FRAMES[frame](), shown=described)
    if name == "is_non_negative" and frame in ANSWERS:
        assert cc.is_non_negative(FRAMES[frame]()).tolist() == ANSWERS[frame]


def column_by_column(rows=3):
    frame = pd.DataFrame({"o": pd.Series(np.arange(1.0, rows + 1), dtype=object)})
    for k in range(3):
        frame[f"f{k}"] = np.arange(1.0, rows + 1)
    return frame


def _insert_at_the_front(frame):
    frame.insert(0, "new 0", np.arange(1.0, len(frame) + 1))


@pytest.mark.parametrize("at", range(0, 120, 2))
@pytest.mark.parametrize("name", CHECKS[:2])
def test_a_collection_that_inserts_a_column_during_the_call(name, at):
    # The column comes in at a point of the call set by `at`: the check
    # answers, every column positive. Which columns, and under which labels,
    # is pandas' word: its reduction labels its answer with the columns as
    # they stand once it is done, and reads the blocks as they stood before.
    frame = column_by_column()
    before = frame.columns.tolist()
    result, strikes = during_collections(getattr(cc, name), frame, AtCollection(frame, at, _insert_at_the_front))
    assert strikes == 1, "no collection at that point of the call"
    assert isinstance(result, pd.Series), repr(result)
    assert len(result) in (len(before), len(before) + 1)
    assert set(result.index) <= {"new 0", *before}
    assert result.tolist() == [True] * len(result)
