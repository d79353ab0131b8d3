"""The hold a library call on a caller's values is handed (the probe's
entries_held: what the call gets, and what holds its entries). Every object
entry that a frame holds once the hold is taken is held, whatever a
collection did to the frame while it was being taken; the frame itself is
what the call gets, its blocks left as they are."""
import gc

import numpy as np
import pandas as pd
import pytest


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


class AtCollection:
    def __init__(self, frame, at, act):
        self.frame, self.at, self.act, self.seen, self.strikes = frame, at, act, 0, 0

    def __call__(self, phase, info):
        if phase != "start":
            return
        if self.seen == self.at:
            self.act(self.frame)
            self.strikes += 1
        self.seen += 1


def held_while_collecting(probe, frame, callback):
    threshold = gc.get_threshold()
    gc.callbacks.append(callback)
    try:
        gc.set_threshold(1)
        taken = probe.entries_held(frame)
    finally:
        gc.set_threshold(*threshold)
        gc.callbacks.remove(callback)
    return taken


def object_entries(frame):
    """Every entry of the frame's columns of objects, read through pandas'
    own frame, column by column."""
    own = pd.DataFrame(frame)
    return [own.iat[i, j] for j, dtype in enumerate(own.dtypes) if dtype == object for i in range(len(own))]


@pytest.mark.parametrize("act", ACTS)
def test_every_object_entry_is_held_whatever_a_collection_did_meanwhile(layer_probe, act):
    counting = AtCollection(frame_of_objects(), -1, None)
    held_while_collecting(layer_probe, counting.frame, counting)
    assert counting.seen > 10
    struck = 0
    for at in range(counting.seen):
        callback = AtCollection(frame_of_objects(), at, ACTS[act])
        values, keeper = held_while_collecting(layer_probe, callback.frame, callback)
        struck += callback.strikes
        assert values is callback.frame
        kept = {id(e) for e in pd.DataFrame(keeper).to_numpy().ravel()}
        missing = [e for e in object_entries(callback.frame) if id(e) not in kept]
        assert not missing, f"{len(missing)} entries unheld after the act at collection {at}"
    assert struck > counting.seen // 2


def _toggle(frame):
    if "new" in frame.columns:
        frame.drop(columns="new", inplace=True)
    else:
        frame.insert(0, "new", objects())


def test_a_collection_that_changes_the_frame_every_time_cannot_keep_the_hold_from_being_taken(layer_probe):
    # Every collection inserts a column of objects, or drops it again, so
    # that no copy is made of the frame as it stood when the copy began: the
    # hold is taken all the same, long before the collections stop (at a
    # bound, lest a hold that never ends keep the test from ending too), and
    # holds what the frame holds.
    class Always(AtCollection):
        def __call__(self, phase, info):
            if phase == "start" and self.strikes < 10000:
                self.act(self.frame)
                self.strikes += 1

    callback = Always(frame_of_objects(), None, _toggle)
    values, keeper = held_while_collecting(layer_probe, callback.frame, callback)
    assert 1 <= callback.strikes < 1000
    assert {id(e) for e in object_entries(values)} <= {id(e) for e in pd.DataFrame(keeper).to_numpy().ravel()}


def test_a_frame_is_handed_as_it_is_and_only_its_objects_are_copied(layer_probe):
    frame = frame_of_objects()
    column = frame["f"]
    values, keeper = layer_probe.entries_held(frame)
    assert values is frame and frame["f"] is column
    assert keeper.columns.tolist() == ["a", "b"]
    assert not np.shares_memory(keeper["a"].to_numpy(), frame["a"].to_numpy())
    assert [e is f for e, f in zip(keeper["b"], frame["b"])] == [True] * 3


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
