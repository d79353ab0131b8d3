"""The hold a library call on a caller's values is handed (the probe's
entries_held: what the call gets, and what holds its entries). Every object
entry of a frame is held by a copy of its columns of objects, taken while
nothing of the caller's can run; the frame itself is what the call gets, its
blocks left as they are."""
import numpy as np
import pandas as pd
import pytest

from hostile_inputs import AtCollection, during_collections


class Entry:
    """An object entry nothing else holds."""


def objects(n=3):
    column = np.empty(n, dtype=object)
    column[:] = [Entry() for _ in range(n)]
    return column


def frame_of_objects():
    frame = pd.DataFrame({"a": objects(), "f": [1.0, 2.0, 3.0]})
    frame["b"] = objects()
    return frame


def _insert(frame):
    frame.insert(0, "new", objects())


def _retype(frame):
    frame["f"] = objects()


def _drop(frame):
    frame.drop(columns="a", inplace=True)


def _move(frame):
    frame.insert(0, "b", frame.pop("b"), allow_duplicates=True)


ACTS = {"inserts a column of objects": _insert, "retypes a float column to objects": _retype,
        "drops a column": _drop, "moves a column": _move}


def held_while_collecting(probe, frame, callback):
    taken, strikes = during_collections(probe.entries_held, frame, callback)
    assert isinstance(taken, tuple), repr(taken)
    return taken


def object_entries(frame):
    """Every entry of the frame's columns of objects, read through pandas'
    own frame, column by column."""
    own = pd.DataFrame(frame)
    return [own.iat[i, j] for j, dtype in enumerate(own.dtypes) if dtype == object for i in range(len(own))]


class AtEveryCollection(AtCollection):
    """Does the act at the start of every collection (up to a bound, lest a
    hold that never ends keep the test from ending too)."""

    def __call__(self, phase, info):
        if phase == "start" and self.strikes < 1000:
            self.act(self.target)
            self.strikes += 1


@pytest.mark.parametrize("act", ACTS)
def test_nothing_of_the_callers_runs_while_the_hold_is_taken(layer_probe, act):
    # Every allocation collects, and every collection would change the
    # frame's columns, as a collector's callback or a finalizer may: pandas
    # would copy a layout in flux, or refuse it. No collection runs while
    # the hold is taken, so it holds every entry of the frame's columns of
    # objects as they stand.
    callback = AtEveryCollection(frame_of_objects(), None, ACTS[act])
    values, keeper = held_while_collecting(layer_probe, callback.target, callback)
    assert callback.strikes == 0
    assert values is callback.target
    kept = {id(e) for e in pd.DataFrame(keeper).to_numpy().ravel()}
    assert all(id(e) in kept for e in object_entries(values))


def test_a_frame_is_handed_as_it_is_and_only_its_objects_are_copied(layer_probe):
    frame = frame_of_objects()
    column = frame["f"]
    values, keeper = layer_probe.entries_held(frame)
    assert values is frame and frame["f"] is column
    assert keeper.columns.tolist() == ["a", "b"]
    assert not np.shares_memory(keeper["a"].to_numpy(), frame["a"].to_numpy())
    assert [e is f for e, f in zip(keeper["b"], frame["b"])] == [True] * 3


def test_a_frame_with_a_column_named_dtype_is_held_as_a_frame(layer_probe):
    # The frame's own attribute lookup hands out that column as `dtype`:
    # what the frame is, is asked of pandas, not of its attributes.
    frame = pd.DataFrame({"dtype": objects(), "f": [1.0, 2.0, 3.0]})
    values, keeper = layer_probe.entries_held(frame)
    assert values is frame
    assert [e is f for e, f in zip(keeper["dtype"], frame["dtype"])] == [True] * 3


@pytest.mark.parametrize("values", [
    pd.DataFrame({"f": [1.0, 2.0]}), np.array([1.0, 2.0]), pd.Series([1, 2]), [1, 2], None,
], ids=["frame of floats", "float array", "int series", "list", "None"])
def test_values_without_objects_are_handed_as_they_are_and_hold_nothing(layer_probe, values):
    handed, keeper = layer_probe.entries_held(values)
    assert handed is values and keeper is None


@pytest.mark.parametrize("make", [lambda: objects(), lambda: pd.Series(objects())], ids=["array", "series"])
def test_an_array_or_series_of_objects_is_handed_as_its_copy(layer_probe, make):
    values = make()
    handed, keeper = layer_probe.entries_held(values)
    assert handed is not values and keeper is None
    assert [a is b for a, b in zip(handed, values)] == [True] * 3
