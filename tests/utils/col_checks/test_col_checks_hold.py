"""What holds a frame's entries while the sign checks reduce it: every entry
the frame holds when the check begins stays alive to its end, whatever a
collection does to the frame at any point of the check (a column inserted,
dropped or retyped), and whatever the frame's own class does with its
columns; the hold is taken through pandas' own frame, so it never raises
where NumPy's minimum of the frame answers. Each sweep runs in a child
under the debug allocator, which overwrites what is freed, so that an entry
read after it was freed ends the child."""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc
from hostile_inputs import AtCollection, during_collections, survives_debug_allocator, told_and_warned
from sign_checks_rendered import CHECKS, RENDERINGS, Meddles, described


class Writes(Meddles):
    """An entry whose first comparison, of any such entry, writes fresh
    entries over its own column "b" (through pandas' own frame over `frame`),
    freeing the entries it held, then answers as its `value` would."""

    frame = None

    def __init__(self, value):
        self.value = value

    def _compare(self, other, op):
        frame, Writes.frame = Writes.frame, None
        if frame is not None:
            pd.DataFrame(frame)["b"].values[:] = [Writes(10.0 + k) for k in range(len(frame))]
        return op(self.value, other)


ORDERS = {"ascending": [2.0, 3.0, 5.0], "descending": [5.0, 3.0, 2.0]}


def writing_frame(order, frame_type=pd.DataFrame):
    """A column "a" of plain numbers as objects, a float column "f", and last
    a column "b" of Writes entries, which nothing but the frame holds, armed
    to write over their column."""
    b = np.empty(3, dtype=object)
    b[:] = [Writes(v) for v in ORDERS[order]]
    frame = frame_type({"a": pd.Series([1.0, 2.0, 3.0], dtype=object), "f": [1.0, 2.0, 3.0]})
    frame["b"] = b
    del b
    Writes.frame = frame
    return frame


def _insert(frame):
    frame.insert(0, "new", [1.0, 2.0, 3.0])


def _drop(frame):
    frame.drop(columns="a", inplace=True)


def _retype(frame):
    frame["f"] = pd.Series([1.0, 2.0, 3.0], dtype=object)


ACTS = {"inserts a column": _insert, "drops a column": _drop, "retypes a column": _retype}


def collections_of_a_call(name, order):
    """How many collections the check makes on the writing frame while every
    allocation collects."""
    counting = AtCollection(writing_frame(order), -1, None)
    during_collections(getattr(cc, name), counting.target, counting)
    return counting.seen


def sweep(name, act, order):
    """The check on the writing frame with `act` done at every second
    collection of the call, a call each, up to the last collection of a
    call with nothing done. At each point the check answers every column
    positive, as NumPy's minimum of the frame does (a point that frees an
    entry still read may end the process instead). Returns the count of
    points at which the act struck inside the call: all but some of the
    last, which a call that was changed early may not reach."""
    struck = 0
    for at in range(0, collections_of_a_call(name, order), 2):
        callback = AtCollection(writing_frame(order), at, ACTS[act])
        result, strikes = during_collections(getattr(cc, name), callback.target, callback)
        assert isinstance(result, pd.Series), (at, repr(result))
        assert result.all(), (at, result)
        struck += strikes
    return struck


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("act", ACTS)
def test_a_collection_that_changes_the_frames_columns_at_any_point_of_the_call(act, order):
    # Each point in turn, in a child under the debug allocator: the entries
    # of "b" that its first comparison writes over are freed unless held,
    # and NumPy's minimum goes on reading them.
    survived, errors = survives_debug_allocator(__file__, (
        "import warnings, test_col_checks_hold as t\n"
        "warnings.simplefilter('ignore', FutureWarning)\n"
        "for n in %r: assert t.sweep(n, %r, %r) > 50" % (CHECKS[:2], act, order)))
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


@pytest.mark.parametrize("order", ORDERS)
@pytest.mark.parametrize("frame_class", FRAME_CLASSES)
@pytest.mark.parametrize("name", CHECKS[:2])
def test_the_frames_own_class_decides_nothing_of_the_hold(name, frame_class, order):
    # Whatever the frame's class hands out of its columns (views where
    # copies are asked for, refusals), the entries are held: the check
    # answers as NumPy's minimum of the frame, and the entries' writes free
    # nothing it reads, under the debug allocator too.
    checked, rendered = own_class_outcomes(name, frame_class, order)
    assert checked == rendered
    if frame_class == "positions refused":
        assert checked[0] == ("raised", TypeError, "no positions in this frame")
    else:
        ended, (kind, dtype, label, index_kind, index_dtype, index, elements, text) = checked[0]
        assert (ended, index, elements) == ("ok", ["a", "f", "b"], [(bool, "True")] * 3)
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_hold as t\n"
        "checked, rendered = t.own_class_outcomes(%r, %r, %r)\n"
        "assert checked == rendered, (checked, rendered)" % (name, frame_class, order)))
    assert survived, errors


def test_writes_of_the_entries_strike_inside_the_check():
    # The writing frame's first comparison writes its column: the fresh
    # entries are what the frame holds afterwards.
    frame = writing_frame("descending")
    assert cc.is_non_negative(frame).tolist() == [True, True, True]
    assert Writes.frame is None
    assert [e.value for e in frame["b"]] == [10.0, 11.0, 12.0]
