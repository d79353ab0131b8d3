"""The exclusion list of get_unique_values is read once, whatever route the
column takes: the entries left out are those that the list, as that one read
found it, matches. An iterator is spent by a second read, and a list that a
member's hash changes is another list when read again. numpy_isin reads its
list once too, and gives that mask.

The expected mask is made here without the library's membership code: one
pass over a fresh container, hashing each value as the pass reaches it (as
the interpreter's set() does), gives the references; the plain rendering
`isin` then matches them as the membership is specified to: a null reference
(None, NaN, NaT) matches every null entry, whatever container holds it, and
every other one by the interpreter's set membership, keeping its own type (a
str subclass matches the equal text, never bytes; 1, 1.0 and True are one
value)."""
import datetime

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from prep_kernels_literal import isin, same

FLAGS = [(False, False, False), (False, False, True), (True, False, False), (False, True, False), (True, True, True)]


class Text(str):
    """A reference that runs code of its own: no native loop looks it up."""


class Grows:
    """Appends the next queued value to its list each time it is hashed."""

    def __init__(self, values, queued):
        self.values, self.queued = values, list(queued)

    def __hash__(self):
        if self.queued:
            self.values.append(self.queued.pop(0))
        return 12345


class Clears:
    """Empties its list when hashed."""

    def __init__(self, values):
        self.values = values

    def __hash__(self):
        del self.values[:]
        return 54321


def grown(values):
    held = [values[0]]
    held.append(Grows(held, values[1:]))
    return held


def cleared(values):
    held = list(values)
    held.append(Clears(held))
    return held


CONTAINERS = {
    "iterator": iter,
    "generator": lambda values: (v for v in values),
    "list grown by a hash": grown,
    "list cleared by a hash": cleared,
}


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


days = [datetime.date(2020, 1, d) for d in range(1, 6)]
# Each column and the references to leave out, in the order a read finds
# them: every container excludes some values of the column and keeps others.
COLUMNS = {
    "float16": (np.array([1.0, 2.0, 3.0, 4.0, 5.0, 2.0, np.nan], dtype="f2"), [1.0, 2.0, 3.0]),
    "bytes": (np.array([b"a", b"b", b"c", b"d", b"e", b"b"]), [b"a", b"b", b"c"]),
    "text": (np.array(["a", "b", "c", "d", "e", "b"]), ["a", "b", "c"]),
    "datetime": (np.array(days + ["NaT", days[1]], dtype="M8[D]"), [days[0], None, days[1], days[2]]),
    "object": (obj("a", "b", "c", "d", "e", "b"), ["a", "b", "c"]),
}
# A str subclass among the references: for texts it matches an entry.
SUBCLASS = {"float16": Text("zz"), "bytes": Text("a"), "text": Text("d"), "datetime": Text("x"), "object": Text("d")}


def read_once(container):
    """The references as one pass finds them: a value's hash runs when the
    pass reaches it, so a list that the hash grows or empties is read on as
    it then stands."""
    found = []
    for value in container:
        hash(value)
        found.append(value)
    return found


@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("with_subclass", [False, True], ids=["plain", "str subclass"])
@pytest.mark.parametrize("container", sorted(CONTAINERS))
@pytest.mark.parametrize("column", sorted(COLUMNS))
def test_exclusion_list_is_read_once(column, container, with_subclass, flags):
    y, values = COLUMNS[column]
    if with_subclass:
        values = values[:1] + [SUBCLASS[column]] + values[1:]
    make = lambda: CONTAINERS[container](list(values))
    # What one read of a fresh container excludes.
    excluded = isin(y, read_once(make()))
    assert excluded.dtype == bool and excluded.any() and not excluded.all()
    before = y.copy()
    same(pk.get_unique_values(y, make(), *flags), np.unique(y[~excluded], *flags))
    same(pk.numpy_isin(y, make()), excluded)
    same(y, before)
