"""The hold a library call on a caller's values is handed (the probe's
entries_held: what the call gets, and the copies that hold its entries).
The call gets the caller's own object; every object entry that NumPy may
read of it is held by a plain NumPy array the package copies itself,
whatever pandas' options and whatever the caller's class overrides, taken
while nothing of the caller's can run, and the collector is left as the
program set it."""
import gc
import sys
import threading

import numpy as np
import pandas as pd
import pytest

from extension_objects import ObjectsArray
from frame_objects import Redirecting
from hostile_inputs import AtCollection, SharingArray, SharingSeries, answering, during_collections


class Entry:
    """An object entry nothing else holds."""


def objects(n=3):
    column = np.empty(n, dtype=object)
    column[:] = [Entry() for _ in range(n)]
    return column


# pandas' modes that decide how a frame keeps its columns and what its
# copies share: copy-on-write on or off, blocks or one array per column.
MODES = {"blocks": {}, "blocks, copy-on-write": {"mode.copy_on_write": True},
         "arrays": {"mode.data_manager": "array"},
         "arrays, copy-on-write": {"mode.data_manager": "array", "mode.copy_on_write": True}}


@pytest.fixture(params=MODES)
def mode(request):
    """pandas in each of its modes for the test's length (the frames are
    made in it too)."""
    options = [item for pair in MODES[request.param].items() for item in pair]
    if not options:
        yield request.param
        return
    with pd.option_context(*options):
        yield request.param


def frame_of_objects():
    frame = pd.DataFrame({"a": objects(), "f": [1.0, 2.0, 3.0]})
    frame["b"] = objects()
    return frame


def held(probe, values):
    """(what the call is handed, the copies that hold its entries)."""
    into = []
    probe.entries_held(values, into)
    return into[0], into[1:]


def warmed_up(probe):
    """A first hold in the process, which sets up what a process sets up
    once (NumPy's interface), before the hold under test."""
    held(probe, frame_of_objects())


def kept_ids(copies):
    assert all(type(c) is np.ndarray for c in copies), [type(c) for c in copies]
    return {id(e) for c in copies for e in c.ravel()}


def column_buffers(frame):
    """The buffer NumPy reads of each column of the frame, as pandas keeps it."""
    return [np.asarray(frame.iloc[:, j]) for j in range(frame.shape[1])]


def shares_no_buffer(copies, arrays):
    return not any(np.shares_memory(c, a) for c in copies for a in arrays)


def object_entries(frame):
    """Every entry of the frame's columns that NumPy reads as objects, read
    through pandas' own frame, column by column."""
    own = pd.DataFrame(frame)
    return [own.iat[i, j] for j in range(own.shape[1]) if np.asarray(own.iloc[:, j]).dtype == object
            for i in range(len(own))]


def _insert(frame):
    frame.insert(0, "new%d" % frame.shape[1], objects())


def _retype(frame):
    frame["f"] = objects()


def _drop(frame):
    if "a" in frame.columns:
        frame.drop(columns="a", inplace=True)


def _move(frame):
    frame.insert(0, "b", frame.pop("b"), allow_duplicates=True)


def _write(frame):
    frame["b"].values[:] = objects()


ACTS = {"inserts a column of objects": _insert, "retypes a float column to objects": _retype,
        "drops a column": _drop, "moves a column": _move, "writes over a column": _write}


class AtEveryCollection(AtCollection):
    """Does the act at the start of every collection (up to a bound, lest a
    hold that never ends keep the test from ending too)."""

    def __call__(self, phase, info):
        if phase == "start" and self.strikes < 1000:
            self.act(self.target)
            self.strikes += 1


@pytest.mark.parametrize("act", ACTS)
def test_nothing_of_the_callers_runs_while_the_hold_is_taken(layer_probe, mode, act):
    # Every allocation collects, and every collection would change the
    # frame's columns, as a collector's callback or a finalizer may: a take
    # read in pieces would hold a layout in flux. The take allocates nothing
    # the collector tracks, so no collection runs inside it, and it holds
    # every entry of the frame's columns of objects as they stand.
    warmed_up(layer_probe)
    callback = AtEveryCollection(frame_of_objects(), None, ACTS[act])
    into = []
    result, strikes = during_collections(lambda frame: layer_probe.entries_held(frame, into), callback.target,
                                         callback)
    assert result is None and strikes == 0
    values, copies = into[0], into[1:]
    assert values is callback.target
    kept = kept_ids(copies)
    assert all(id(e) in kept for e in object_entries(values))
    assert shares_no_buffer(copies, column_buffers(values))


def test_a_frame_is_handed_as_it_is_and_only_its_objects_are_copied(layer_probe, mode):
    frame = frame_of_objects()
    column = frame["f"]
    values, copies = held(layer_probe, frame)
    assert values is frame and frame["f"] is column
    assert sorted(c.size for c in copies) == [3, 3] or [c.shape for c in copies] == [(2, 3)]
    assert kept_ids(copies) == {id(e) for e in object_entries(frame)}
    assert shares_no_buffer(copies, column_buffers(frame))


def test_a_frame_with_a_column_named_dtype_is_held_as_a_frame(layer_probe):
    # The frame's own attribute lookup hands out that column as `dtype`:
    # what the frame is, is asked of pandas, not of its attributes.
    frame = pd.DataFrame({"dtype": objects(), "f": [1.0, 2.0, 3.0]})
    values, copies = held(layer_probe, frame)
    assert values is frame
    assert kept_ids(copies) == {id(e) for e in frame["dtype"]}


@pytest.mark.parametrize("values", [
    pd.DataFrame({"f": [1.0, 2.0]}), np.array([1.0, 2.0]), pd.Series([1, 2]), pd.array([1, None], dtype="Int64"),
    pd.RangeIndex(3), [1, 2], None,
], ids=["frame of floats", "float array", "int series", "nullable ints", "range index", "list", "None"])
def test_values_without_objects_are_handed_as_they_are_and_hold_nothing(layer_probe, values):
    handed, copies = held(layer_probe, values)
    assert handed is values and copies == []


class LookupRefusingFrame(pd.DataFrame):
    """A frame whose attribute lookup refuses pandas' private names, its
    manager among them."""

    def __getattribute__(self, name):
        if name.startswith("_m"):
            raise AttributeError(name)
        return super().__getattribute__(name)


def strings(n=3):
    return pd.array(["s%d" % k for k in range(n)], dtype="string")


# Values of objects, by how they keep them: what the caller hands, and the
# buffers NumPy reads of it.
OF_OBJECTS = {
    "array": lambda: (lambda a: (a, [a]))(objects()),
    "2-d array": lambda: (lambda a: (a, [a]))(objects(6).reshape(2, 3)),
    "strided array": lambda: (lambda a: (a, [a]))(objects(6)[::2]),
    "array whose copy() is itself": lambda: (lambda a: (a.view(SharingArray), [a]))(objects()),
    "series": lambda: (lambda s: (s, [s.values]))(pd.Series(objects())),
    "series whose copy() shares": lambda: (lambda a: (SharingSeries(a, copy=False), [a]))(objects()),
    "string series": lambda: (lambda s: (s, [np.asarray(s)]))(pd.Series(strings())),
    "frame with a string column": lambda: (lambda f: (f, column_buffers(f)))(
        pd.DataFrame({"s": strings(), "o": objects(), "f": [1.0, 2.0, 3.0]})),
    "string array": lambda: (lambda s: (s, [np.asarray(s)]))(strings()),
    "index of objects": lambda: (lambda i: (i, [np.asarray(i)]))(pd.Index(objects())),
    "frame whose lookup refuses its manager": lambda: (lambda f: (f, [object.__getattribute__(f, "_mgr").arrays[0]]))(
        LookupRefusingFrame({"o": objects()})),
}


@pytest.mark.parametrize("kind", OF_OBJECTS)
def test_values_of_objects_are_handed_as_they_are_and_held_by_copies_of_their_own(layer_probe, mode, kind):
    values, buffers = OF_OBJECTS[kind]()
    handed, copies = held(layer_probe, values)
    assert handed is values
    assert kept_ids(copies) >= {id(e) for b in buffers if b.dtype == object for e in b.ravel()}
    assert shares_no_buffer(copies, buffers)


class CountingLookups(pd.DataFrame):
    """A frame whose attribute lookup counts the lookups of its manager."""

    lookups = 0

    def __getattribute__(self, name):
        if name == "_mgr":
            type(self).lookups += 1
        return super().__getattribute__(name)


def test_the_hold_reads_the_manager_through_the_frames_own_lookup(layer_probe, mode):
    # As pandas reads it: once, for a frame that nothing changes.
    frame = CountingLookups({"o": objects(), "f": [1.0, 2.0, 3.0]})
    CountingLookups.lookups = 0
    values, copies = held(layer_probe, frame)
    assert CountingLookups.lookups == 1
    assert kept_ids(copies) == {id(e) for e in object_entries(values)}


def own_read(obj, base, name):
    """obj.name as the class `base` reads it: the descriptor of its class,
    else the object's own dict."""
    for cls in base.__mro__:
        if name in cls.__dict__:
            return cls.__dict__[name].__get__(obj, base)
    return obj.__dict__[name]


def reading_through(obj, name, style, meddle):
    """Gives `obj` a class of its own (its class's subclass, of the same
    layout) that runs `meddle()` whenever `name` is read of it, through a
    property or through its __getattribute__, then reads it as before."""
    base = type(obj)
    if style == "property":
        def write(self, value):
            descriptor = next((c.__dict__[name] for c in base.__mro__ if name in c.__dict__), None)
            if hasattr(descriptor, "__set__"):
                descriptor.__set__(self, value)
            else:
                self.__dict__[name] = value

        def read(self):
            meddle()
            return own_read(self, base, name)
        body = {name: property(read, write)}
    else:
        def __getattribute__(self, attribute):
            if attribute == name:
                meddle()
            return base.__getattribute__(self, attribute)
        body = {"__getattribute__": __getattribute__}
    obj.__class__ = type("ReadThrough" + base.__name__, (base,), dict(body, __slots__=()))
    return obj


class Meddle:
    """Writes fresh entries, which nothing else holds, over `buffer` at its
    first run, and counts its runs."""

    def __init__(self, buffer):
        self.buffer, self.runs, self.fresh = buffer, 0, []

    def __call__(self):
        self.runs += 1
        if self.runs == 1:
            self.fresh = [Entry() for _ in range(self.buffer.shape[-1])]
            self.buffer[...] = self.fresh


def string_frame():
    """Columns "a" (objects), "s" (pandas' strings), "c" (objects) and "f"
    (floats), kept and read in that order."""
    frame = pd.DataFrame({"a": objects()})
    frame["s"] = strings()
    frame["c"] = objects()
    frame["f"] = [1.0, 2.0, 3.0]
    return frame


def column_buffer(frame, column):
    """The buffer of the frame's column as its manager keeps it."""
    return frame._mgr.iget_values(frame.columns.get_loc(column))


def block_of(frame, column):
    mgr = frame._mgr
    return mgr.blocks[mgr.blknos[frame.columns.get_loc(column)]]


# What the take reads, each of the object whose lookup runs the caller's
# code (the frame's, its manager's, the block of the string column's, the
# string column's own), in the order it reads them.
READ_OF = {
    "_mgr": lambda frame: frame,
    "blocks": lambda frame: frame._mgr,
    "arrays": lambda frame: frame._mgr,
    "values": lambda frame: block_of(frame, "s"),
    "_ndarray": lambda frame: frame._mgr.iget_values(frame.columns.get_loc("s")),
}
# The column whose buffer the caller's code writes over: read before the
# attribute ("a", where the attribute is read after the first block), or
# after it ("c").
WRITTEN = [(name, column) for name in READ_OF for column in ("a", "c")
           if column == "c" or name in ("values", "_ndarray")]


@pytest.mark.parametrize("style", ["property", "__getattribute__"])
@pytest.mark.parametrize("name, column", WRITTEN)
def test_code_a_read_runs_runs_before_the_first_copy(layer_probe, name, column, style):
    # The caller's code that a read of the take runs writes fresh entries
    # over a column read before or after it: the take reads everything
    # before it copies anything, so the fresh entries are held.
    options = ("mode.data_manager", "array") if name == "arrays" else ("mode.data_manager", "block")
    with pd.option_context(*options):
        frame = string_frame()
        meddle = Meddle(column_buffer(frame, column))
        reading_through(READ_OF[name](frame), name, style, meddle)
        values, copies = held(layer_probe, frame)
        assert meddle.runs == 1 and len(meddle.fresh) == 3
        assert values is frame
        kept = kept_ids(copies)
        assert {id(e) for e in meddle.fresh} <= kept
        assert {id(e) for e in object_entries(frame)} <= kept


def test_the_manager_a_frames_lookup_answers_is_the_one_held(layer_probe, mode):
    Redirecting.other = pd.DataFrame({"o": objects(4)})
    frame = Redirecting({"o": objects(4)})
    values, copies = held(layer_probe, frame)
    assert values is frame
    assert kept_ids(copies) == {id(e) for e in object_entries(Redirecting.other)}


@pytest.mark.parametrize("style", ["property", "__getattribute__"])
def test_an_index_whose_class_makes_its_values_on_demand_is_asked_for_them(layer_probe, style):
    # Its values' read writes fresh entries over them first.
    index = pd.Index(objects())
    meddle = Meddle(index._data)
    reading_through(index, "_data", style, meddle)
    values, copies = held(layer_probe, index)
    assert values is index and meddle.runs == 1
    assert kept_ids(copies) == {id(e) for e in meddle.fresh} == {id(e) for e in np.asarray(index)}


def _replace_array(frame):
    """Puts a fresh array of objects in the place of column "a"'s (read
    before the string column), in the manager's own list or block."""
    mgr, fresh = frame._mgr, objects()
    if hasattr(mgr, "blocks"):
        block_of(frame, "a").values = fresh.reshape(1, -1)
    else:
        mgr.arrays[frame.columns.get_loc("a")] = fresh


CHANGES = {"inserts a column": lambda frame: frame.insert(0, "new", objects()),
           "replaces a column's array in its place": _replace_array}


@pytest.mark.parametrize("change", CHANGES)
def test_a_frame_that_changed_while_it_was_read_is_read_again(layer_probe, mode, change):
    # The string column's read changes the frame, once: the take is made
    # again, and holds what the frame holds now.
    frame = string_frame()
    runs = []

    def change_once():
        runs.append(1)
        if len(runs) == 1:
            CHANGES[change](frame)

    reading_through(frame._mgr.iget_values(frame.columns.get_loc("s")), "_ndarray", "property", change_once)
    values, copies = held(layer_probe, frame)
    assert len(runs) == 2
    assert kept_ids(copies) == {id(e) for e in object_entries(frame)}


def test_a_frame_still_changing_after_a_few_takes_is_refused(layer_probe, mode):
    frame = string_frame()
    runs = []

    def insert_each_time():
        runs.append(1)
        frame.insert(0, "new%d" % len(runs), objects())

    reading_through(frame._mgr.iget_values(frame.columns.get_loc("s")), "_ndarray", "property", insert_each_time)
    with pytest.raises(RuntimeError, match="^values changed while their entries were being held$"):
        held(layer_probe, frame)
    assert len(runs) == 4


class ReversedList(list):
    """A list that the interpreter iterates backwards."""

    def __iter__(self):
        return reversed(self)


# How a manager keeps what pandas reads of it: the manager pandas makes in
# that mode, the attribute, and the sequence it answers.
SEQUENCES = {"blocks as a list": ("block", "blocks", list), "arrays as a tuple": ("array", "arrays", tuple),
             "blocks as a tuple subclass": ("block", "blocks", type("Blocks", (tuple,), {}))}


@pytest.mark.parametrize("sequence", SEQUENCES)
def test_a_manager_answering_any_list_or_tuple_is_held_as_pandas_reads_it(layer_probe, sequence):
    manager, name, kind = SEQUENCES[sequence]
    with pd.option_context("mode.data_manager", manager):
        frame = frame_of_objects()
        answering(frame, name, kind)
        assert type(getattr(frame._mgr, name)) is kind
        values, copies = held(layer_probe, frame)
        assert values is frame
        assert kept_ids(copies) == {id(e) for e in object_entries(frame)} and len(copies) >= 1


def _iterated_backwards(frame):
    answering(frame, "blocks", ReversedList)


def _manager_of_nothing(frame):
    type(frame)._mgr = property(lambda self: object())


def _listed_values(frame):
    block = frame._mgr.blocks[0]
    block.__class__ = type("Listed" + type(block).__name__, (type(block),),
                           {"values": property(lambda self: [Entry()]), "__slots__": ()})


# What a manager may answer that the hold cannot read as pandas reads it,
# and the message that refuses it.
UNREADABLE = {
    "blocks iterated otherwise than stored": (_iterated_backwards, "'blocks' is a ReversedList, not a list or tuple"),
    "a manager with neither blocks nor arrays": (_manager_of_nothing, "neither 'blocks' nor 'arrays'"),
    "a block whose values are a list": (_listed_values, "'values' holds a list, which is neither an array"),
}


@pytest.mark.parametrize("case", UNREADABLE)
def test_what_the_hold_cannot_read_as_pandas_reads_it_is_refused(layer_probe, case):
    change, message = UNREADABLE[case]
    with pd.option_context("mode.data_manager", "block"):
        frame = type("Own", (pd.DataFrame,), {})(frame_of_objects())
        change(frame)
        with pytest.raises(TypeError, match="^cannot hold the entries of a data manager.*" + message):
            held(layer_probe, frame)


def _claims_module(cls, module):
    return type(cls.__name__, (cls,), {"__module__": module})


# Extension arrays by whose they are: another library's (the tests' own,
# under its own module or a module name of pandas'), held by their copy();
# pandas' own, and subclasses of them, read as pandas keeps them.
EXTENSION_ARRAYS = {
    "another library's": (lambda: ObjectsArray(objects()), True),
    "another library's, naming a module of pandas'": (
        lambda: _claims_module(ObjectsArray, "pandas.core.arrays.mine")(objects()), True),
    "a subclass of pandas' integers": (
        lambda: _claims_module(pd.arrays.IntegerArray, "tests.mine")(np.arange(3), np.zeros(3, dtype=bool)), False),
}


@pytest.mark.parametrize("alone", [True, False], ids=["alone", "a series"])
@pytest.mark.parametrize("kind", EXTENSION_ARRAYS)
def test_an_extension_array_is_pandas_own_by_its_class_not_its_module_name(layer_probe, kind, alone):
    make, foreign = EXTENSION_ARRAYS[kind]
    array = make()
    values, copies = held(layer_probe, array if alone else pd.Series(array, copy=False))
    if not foreign:
        assert copies == []
        return
    assert len(copies) == 1 and copies[0] is not array
    assert [id(e) for e in copies[0].values] == [id(e) for e in array.values]


def test_a_hold_leaves_a_collector_turned_off_as_it_is(layer_probe):
    enabled = gc.isenabled()
    gc.disable()
    try:
        held(layer_probe, frame_of_objects())
        assert not gc.isenabled()
    finally:
        if enabled:
            gc.enable()


class DisablingOnce(pd.DataFrame):
    """A frame whose first attribute lookup of pandas' private names turns
    the collector off, as a program may."""

    armed = False

    def __getattribute__(self, name):
        if name.startswith("_") and type(self).armed:
            type(self).armed = False
            gc.disable()
        return super().__getattribute__(name)


def test_a_collector_turned_off_by_the_frames_own_class_stays_off(layer_probe):
    from quarn_libs.utils import col_checks as cc

    frame = DisablingOnce({"o": pd.Series([1, 2], dtype=object)})
    assert gc.isenabled()
    DisablingOnce.armed = True
    try:
        assert cc.is_positive(frame).tolist() == [True]
        assert not DisablingOnce.armed and not gc.isenabled()
    finally:
        gc.enable()


TAKERS = 3


def takes_in_threads(probe, turn=None, rounds=3, takes=300):
    """Three threads take holds of a frame over and over (`rounds` times
    `takes` each) while every allocation collects and the interpreter
    switches threads as often as it can, and `turn()` runs over and over in
    a third thread until they are done. Returns the collections that ran
    inside a take (in the thread that was taking)."""
    inside = set()
    struck = []
    done = threading.Event()

    def callback(phase, info):
        if phase == "start" and threading.get_ident() in inside:
            struck.append(threading.get_ident())

    def taking():
        warmed_up(probe)  # the thread's first hold gives it what a thread is given once
        frame = frame_of_objects()
        for _ in range(rounds * takes):
            into = []
            inside.add(threading.get_ident())
            probe.entries_held(frame, into)
            inside.discard(threading.get_ident())

    warmed_up(probe)
    threshold, interval = gc.get_threshold(), sys.getswitchinterval()
    enabled = gc.isenabled()
    gc.callbacks.append(callback)
    try:
        gc.set_threshold(1)
        sys.setswitchinterval(1e-6)
        takers = [threading.Thread(target=taking) for _ in range(TAKERS)]
        turner = threading.Thread(target=lambda: [turn() for _ in iter(lambda: done.is_set(), True)] if turn else None)
        for t in takers + [turner]:
            t.start()
        for t in takers:
            t.join()
        done.set()
        turner.join()
    finally:
        sys.setswitchinterval(interval)
        gc.set_threshold(*threshold)
        gc.callbacks.remove(callback)
        gc.enable() if enabled else gc.disable()
    return struck


def test_overlapping_takes_in_two_threads_run_no_collection(layer_probe):
    assert takes_in_threads(layer_probe) == []


def test_another_threads_gc_disable_during_takes_stays_in_force(layer_probe):
    # The third thread turns the collector off, looks at it for a while,
    # and turns it on again, over and over: no take in another thread
    # turns it on in between.
    undone = []

    def turn():
        gc.disable()
        undone.extend(1 for _ in range(2000) if gc.isenabled())
        gc.enable()

    takes_in_threads(layer_probe, turn)
    assert undone == []


def page_faults(call):
    """The fewest minor page faults of three runs of call()."""
    import resource

    counts = []
    for _ in range(3):
        before = resource.getrusage(resource.RUSAGE_SELF).ru_minflt
        call()
        counts.append(resource.getrusage(resource.RUSAGE_SELF).ru_minflt - before)
    return min(counts)


@pytest.mark.parametrize("layout", ["contiguous", "2-d", "strided"])
def test_a_sign_check_on_an_array_of_objects_costs_one_copy(layout):
    # 40 MB of references, more than the allocator keeps in its heap: each
    # copy gets pages of its own, and a copy that touches them twice shows.
    from quarn_libs.utils import col_checks as cc

    x = np.empty(5_000_000 * (2 if layout == "strided" else 1), dtype=object)
    x[:] = 1.0
    x = {"contiguous": x, "2-d": x.reshape(1000, -1), "strided": x[::2]}[layout]
    assert page_faults(lambda: cc.is_positive(x)) <= 1.1 * page_faults(x.copy)
