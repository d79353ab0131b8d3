"""What holds the entries while the sign checks reduce a frame, a series or
an array: every entry it holds when the check begins stays alive to its
end, whatever a collection does to the frame at any point of the check (a
column inserted, dropped or retyped), whatever pandas' mode (copy-on-write,
either data manager), and whatever the caller's class does with its
columns or copies; the hold is the package's own copy, so it never raises
where NumPy's minimum answers. Each check runs in a child under the debug
allocator, which overwrites what is freed, so that an entry read after it
was freed ends the child."""
import gc

import numpy as np
import pandas as pd
import pytest
from pandas._libs.arrays import NDArrayBacked

from quarn_libs.utils import col_checks as cc
from hostile_inputs import (AtCollection, SharingArray, SharingSeries, answering, assert_survives_debug_allocator,
                            during_collections, survives_debug_allocator, told_and_warned)
from extension_objects import ObjectsArray
from frame_objects import Redirecting
from sign_checks_rendered import CHECKS, RENDERINGS, RENDERINGS_UNHELD, Meddles, described, every_entry


class Writes(Meddles):
    """An entry of the column `column` whose first comparison, of any entry
    of that column, writes fresh entries over the column (through pandas'
    own frame over the frame it is armed with, while the frame has it),
    freeing the entries it held, then answers as its `value` would."""

    armed = {}

    def __init__(self, value, column):
        self.value, self.column = value, column

    def _compare(self, other, op):
        frame = Writes.armed.pop(self.column, None)
        if frame is not None:
            # With the collector paused, lest a collection's act drop the
            # column between the test of it and the write.
            enabled = gc.isenabled()
            gc.disable()
            try:
                own = pd.DataFrame(frame)
                if self.column in own.columns:
                    own[self.column].values[:] = [Writes(10.0 + k, None) for k in range(len(frame))]
            finally:
                if enabled:
                    gc.enable()
        return op(self.value, other)


# The orders of a column's entries. Each begins with a falling pair, so that
# NumPy's minimum takes the second entry at the first comparison, the one
# that frees it unless it is held: a column a hold misses ends the child.
ORDERS = {"falling": [5.0, 3.0, 2.0], "falling, then rising": [3.0, 2.0, 5.0]}


def writing_column(frame, column, order):
    """A column of Writes entries, which nothing but the frame will hold,
    armed to write over the frame's column `column`."""
    values = np.empty(3, dtype=object)
    values[:] = [Writes(v, column) for v in ORDERS[order]]
    Writes.armed[column] = frame
    return values


def writing_frame(order, frame_type=pd.DataFrame):
    """A column "a" of Writes entries in the other order, a float column
    "f", and last a column "b" of Writes entries in this order, each armed
    to write over its own column: whichever column a hold misses frees an
    entry NumPy's minimum still reads."""
    Writes.armed.clear()
    other = next(o for o in ORDERS if o != order)
    frame = frame_type({"a": pd.Series([1.0, 2.0, 3.0], dtype=object), "f": [1.0, 2.0, 3.0]})
    frame["a"] = writing_column(frame, "a", other)
    frame["b"] = writing_column(frame, "b", order)
    return frame


def _move_and_retype(frame):
    frame.insert(0, "f", frame.pop("f").astype(object))


# What a collection does to the frame, with columns of plain entries: one
# that changed the frame after the hold was taken frees nothing the hold
# should have held.
ACTS = {"inserts a column": lambda frame: frame.insert(0, "new", [1.0, 2.0, 3.0]),
        "drops a column": lambda frame: frame.drop(columns="a", inplace=True),
        "retypes a column": _move_and_retype}


def collections_of_a_call(name, order):
    """How many collections the check makes on the writing frame while every
    allocation collects."""
    counting = AtCollection(writing_frame(order), -1, None)
    during_collections(getattr(cc, name), counting.target, counting)
    return counting.seen


def sweep(name, act, order):
    """The check on the writing frame with `act` done at one collection of
    the call, a call each, at every second collection from the first on. At
    each point the act strikes inside the call, once, and the check answers
    every column positive, as NumPy's minimum of the frame does (a point
    that frees an entry still read may end the process instead). A call
    changed early may make fewer collections than one left alone: the sweep
    ends at the first point past the end of its call. Returns the count of
    points swept."""
    last = collections_of_a_call(name, order)
    for at in range(0, last, 2):
        callback = AtCollection(writing_frame(order), at, ACTS[act])
        result, strikes = during_collections(getattr(cc, name), callback.target, callback)
        if callback.seen <= at:
            return at // 2
        assert strikes == 1, (at, strikes)
        assert isinstance(result, pd.Series), (at, repr(result))
        assert result.all(), (at, result)
    return len(range(0, last, 2))


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("act", ACTS)
def test_a_collection_that_changes_the_frames_columns_at_any_point_of_the_call(act, order):
    # Each point in turn, in a child under the debug allocator: the entries
    # that a column's first comparison writes over are freed unless held,
    # and NumPy's minimum goes on reading them.
    survived, errors = survives_debug_allocator(__file__, (
        "import warnings, test_col_checks_hold as t\n"
        "warnings.simplefilter('ignore', FutureWarning)\n"
        "for n in %r:\n"
        "    swept = t.sweep(n, %r, %r)\n"
        "    assert swept > 50, (n, swept)" % (CHECKS[:2], act, order)))
    assert survived, errors


class ViewSeries(pd.Series):
    """A series whose to_numpy() hands out its own values, even when asked
    for a copy."""

    @property
    def _constructor(self):
        return ViewSeries

    def to_numpy(self, dtype=None, copy=False, na_value=None):
        return np.asarray(self._values)


class RefusingSeries(pd.Series):
    """A series whose to_numpy() refuses."""

    @property
    def _constructor(self):
        return RefusingSeries

    def to_numpy(self, dtype=None, copy=False, na_value=None):
        raise TypeError("no arrays of this series")


class ViewFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return ViewFrame

    @property
    def _constructor_sliced(self):
        return ViewSeries


class RefusingFrame(pd.DataFrame):
    @property
    def _constructor(self):
        return RefusingFrame

    @property
    def _constructor_sliced(self):
        return RefusingSeries


class ViewSelectingFrame(pd.DataFrame):
    """A frame whose columns selected by their dtype are the frame itself,
    copying nothing."""

    @property
    def _constructor(self):
        return ViewSelectingFrame

    def select_dtypes(self, include=None, exclude=None):
        return self


class NoLabelsFrame(pd.DataFrame):
    """A frame that refuses to hand out a column by its label."""

    @property
    def _constructor(self):
        return NoLabelsFrame

    def __getitem__(self, key):
        raise TypeError("no labels in this frame")


class NoPositionsFrame(NoLabelsFrame):
    """One that refuses to hand out columns by their positions too, which
    pandas' own minimum of the frame asks for."""

    @property
    def _constructor(self):
        return NoPositionsFrame

    @property
    def iloc(self):
        raise TypeError("no positions in this frame")


FRAME_CLASSES = {"series as views": ViewFrame, "series refuse arrays": RefusingFrame,
                 "selection as views": ViewSelectingFrame, "labels refused": NoLabelsFrame,
                 "positions refused": NoPositionsFrame}


def own_class_outcomes(name, frame_class, order):
    """How the check and its rendering end on the writing frame of a class
    of its own."""
    return [told_and_warned(call, writing_frame(order, FRAME_CLASSES[frame_class]), shown=described)
            for call in (getattr(cc, name), RENDERINGS[name])]


def assert_own_class_answers(name, frame_class, order):
    checked, rendered = own_class_outcomes(name, frame_class, order)
    assert checked == rendered, (checked, rendered)
    if frame_class == "positions refused":
        assert checked[0] == ("raised", TypeError, "no positions in this frame"), checked
    else:
        ended, (kind, dtype, label, index_kind, index_dtype, index, elements, text) = checked[0]
        assert (ended, index, elements) == ("ok", ["a", "f", "b"], [(bool, "True")] * 3), checked


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("frame_class", FRAME_CLASSES)
@pytest.mark.parametrize("name", CHECKS[:2])
def test_the_frames_own_class_decides_nothing_of_the_hold(name, frame_class, order):
    # Whatever the frame's class hands out of its columns (views where
    # copies are asked for, refusals), the entries are held: the check
    # answers as NumPy's minimum of the frame, and the entries' writes free
    # nothing it reads. The check runs only under the debug allocator, in a
    # child, so that a read of a freed entry fails this test alone.
    assert_survives_debug_allocator(__file__, "assert_own_class_answers", name, frame_class, order)


def test_writes_of_the_entries_strike_inside_the_check():
    # The writing frame's first comparison writes its column: the fresh
    # entries are what the frame holds afterwards.
    frame = writing_frame("falling")
    assert cc.is_non_negative(frame).tolist() == [True, True, True]
    assert Writes.armed == {}
    assert [e.value for e in frame["b"]] == [10.0, 11.0, 12.0]


# pandas' modes: copy-on-write on or off, blocks or one array per column.
MODES = {"blocks": {}, "blocks, copy-on-write": {"mode.copy_on_write": True},
         "arrays": {"mode.data_manager": "array"},
         "arrays, copy-on-write": {"mode.data_manager": "array", "mode.copy_on_write": True}}


def assert_answers_in_mode(mode):
    """Every check on the writing frame, in both orders, made and reduced in
    pandas' mode `mode`, answers as its rendering."""
    for option, value in MODES[mode].items():
        pd.set_option(option, value)
    for name in CHECKS:
        for order in ORDERS:
            checked, rendered = [told_and_warned(call, writing_frame(order), shown=described)
                                 for call in (getattr(cc, name), RENDERINGS[name])]
            assert checked == rendered, (name, order, checked, rendered)
            # The third check asks the truth of a series of three answers.
            assert checked[0][0] == ("ok" if name in CHECKS[:2] else "raised"), checked


@pytest.mark.parametrize("mode", MODES)
def test_the_entries_are_held_in_every_mode_of_pandas(mode):
    # Under copy-on-write a copy pandas makes of a block may share it: the
    # hold is a copy of the package's own.
    assert_survives_debug_allocator(__file__, "assert_answers_in_mode", mode)


class WritesArray(Meddles):
    """An entry whose first comparison, of any such entry, writes fresh
    entries over the array it is armed with, freeing the entries it held."""

    armed = None

    def __init__(self, value):
        self.value = value

    def _compare(self, other, op):
        array, WritesArray.armed = WritesArray.armed, None
        if array is not None:
            array[:] = [WritesArray(10.0 + k) for k in range(len(array))]
        return op(self.value, other)


SHARING = {"array whose copy() is itself": lambda a: a.view(SharingArray),
           "series whose copy() shares": lambda a: SharingSeries(a, copy=False)}


def sharing(kind, order):
    """An array or series of `kind` over an array of WritesArray entries
    armed to write over it, which nothing but it holds."""
    values = np.empty(3, dtype=object)
    values[:] = [WritesArray(v) for v in ORDERS[order]]
    WritesArray.armed = values
    return SHARING[kind](values)


def assert_sharing_answers(kind):
    for name in CHECKS[:2]:
        for order in ORDERS:
            checked, rendered = [told_and_warned(call, sharing(kind, order), shown=described)
                                 for call in (getattr(cc, name), RENDERINGS[name])]
            assert checked == rendered, (name, order, checked, rendered)
            assert checked[0][0] == "ok" and "True" in checked[0][1][1], checked


@pytest.mark.parametrize("kind", SHARING)
def test_an_array_or_series_whose_copy_shares_is_held_all_the_same(kind):
    assert_survives_debug_allocator(__file__, "assert_sharing_answers", kind)


def rewrites(buffer):
    """Writes fresh WritesArray entries, which nothing else holds, over
    `buffer`; what arms them to write over it again."""
    buffer[:] = [WritesArray(v) for v in ORDERS["falling"]]
    return lambda: setattr(WritesArray, "armed", buffer)


class WritingStrings(pd.arrays.StringArray):
    """pandas' strings whose array, once armed, is handed out by a property
    that first writes fresh entries, armed, over the frame's first column."""

    frame = None

    @property
    def _ndarray(self):
        frame, WritingStrings.frame = WritingStrings.frame, None
        if frame is not None:
            rewrites(frame._mgr.iget_values(0))()
        return NDArrayBacked.__dict__["_ndarray"].__get__(self)


def strings_read_by_a_property():
    frame = pd.DataFrame({"a": [1.0, 2.0, 3.0]}, dtype=object)
    frame["b"] = WritingStrings(np.array(["x", "y", "z"], dtype=object))
    frame["c"] = np.array([1.0, 2.0, 3.0], dtype=object)
    return frame, lambda: setattr(WritingStrings, "frame", frame)


def manager_of_another_frame():
    other = pd.DataFrame({"o": pd.Series([50.0, 51.0, 52.0], dtype=object)})
    arm = rewrites(other._mgr.iget_values(0))
    Redirecting.other = other
    return Redirecting({"o": pd.Series([10.0, 11.0, 12.0], dtype=object)}), arm


class MadeOnDemand(pd.Index):
    """An index of objects whose values, once armed, are handed out by a
    property that first writes fresh entries, armed, over them."""

    armed = False
    __slots__ = ()

    @property
    def _data(self):
        data = self.__dict__["_data"]
        if MadeOnDemand.armed:
            MadeOnDemand.armed = False
            rewrites(data)()
        return data

    @_data.setter
    def _data(self, value):
        self.__dict__["_data"] = value


def index_made_on_demand():
    index = pd.Index(np.array([1.0, 2.0, 3.0], dtype=object), dtype=object)
    index.__class__ = MadeOnDemand
    return index, lambda: setattr(MadeOnDemand, "armed", True)


def objects_of_an_extension_array(kind, module=None):
    values = np.empty(3, dtype=object)
    arm = rewrites(values)
    array_class = type("Objects", (ObjectsArray,), {"__module__": module}) if module else ObjectsArray
    column = array_class(values)
    return (pd.DataFrame({"x": column, "f": [1.0, 2.0, 3.0]}) if kind == "frame" else pd.Series(column)), arm


def manager_answering(name, kind, data_manager):
    """An object column and a float column, kept by pandas' manager of that
    kind, which answers its `name` as a `kind` made anew at each reading."""
    with pd.option_context("mode.data_manager", data_manager):
        frame = pd.DataFrame({"o": pd.Series([50.0, 51.0, 52.0], dtype=object), "f": [1.0, 2.0, 3.0]})
    arm = rewrites(frame._mgr.iget_values(0))
    return answering(frame, name, kind), arm


# Values whose entries the caller's code writes over, at a read of the hold
# or at the entries' first comparison, once armed: each made anew, with
# what arms it.
READ_ODDLY = {
    "string column read by a property": strings_read_by_a_property,
    "frame answering another's manager": manager_of_another_frame,
    "index made on demand": index_made_on_demand,
    "frame with an extension column of objects": lambda: objects_of_an_extension_array("frame"),
    "series of an extension array of objects": lambda: objects_of_an_extension_array("series"),
    "extension array naming a module of pandas'": lambda: objects_of_an_extension_array(
        "series", "pandas.core.arrays.mine"),
    "frame whose blocks are a list": lambda: manager_answering("blocks", list, "block"),
    "frame whose arrays are a tuple": lambda: manager_answering("arrays", tuple, "array"),
}


def armed_outcome(call, case, take_first=None):
    """How `call` ends on the case's values, armed just before it is made
    (after `take_first`, given the values, has run)."""
    WritesArray.armed = None
    values, arm = READ_ODDLY[case]()
    kept = take_first(values) if take_first else None  # noqa: F841 - kept alive for the call

    def armed(values):
        arm()
        return call(values)
    return told_and_warned(armed, values, shown=described)


def assert_read_oddly_answers(case):
    # The rendering's list of every entry is taken before it is armed.
    for name in CHECKS[:2]:
        checked = armed_outcome(getattr(cc, name), case)
        assert WritesArray.armed is None, "the entries were never compared"
        rendered = armed_outcome(RENDERINGS_UNHELD[name], case, take_first=every_entry)
        assert checked == rendered, (name, checked, rendered)


@pytest.mark.parametrize("case", READ_ODDLY)
def test_entries_written_by_what_the_hold_reads_are_held(case):
    # What pandas reads, as pandas reads it: the hold reads everything
    # through the caller's own lookups before it copies anything.
    assert_survives_debug_allocator(__file__, "assert_read_oddly_answers", case)
