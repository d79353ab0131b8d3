"""The tests' own extension array reads its entries unheld, as another
library's extension array may: its minimum is NumPy's of its ndarray, and
nothing of the fixture keeps an entry alive meanwhile. So where the
package's hold of a foreign array's entries is missing, an entry that
writes over the array frees entries NumPy still reads, and the tests of
that hold see it."""
import operator
import signal

import numpy as np
import pytest

from extension_objects import ObjectsArray
from hostile_inputs import debug_child


class Writes:
    """An entry whose first comparison, of any such entry, writes fresh
    entries over the array it is armed with (freeing the entries only that
    array held), counting the strike, then compares as its value would."""

    armed = None
    strikes = 0

    def __init__(self, value):
        self.value = value

    def _compare(self, other, op):
        values, Writes.armed = Writes.armed, None
        if values is not None:
            Writes.strikes += 1
            values[:] = [Writes(10.0 + k) for k in range(len(values))]
        return op(self.value, other.value)

    def __lt__(self, other):
        return self._compare(other, operator.lt)

    def __le__(self, other):
        return self._compare(other, operator.le)

    def __gt__(self, other):
        return self._compare(other, operator.gt)

    def __ge__(self, other):
        return self._compare(other, operator.ge)


def minimum(held):
    """The fixture's minimum of falling entries armed to write over its
    values: NumPy's minimum takes the second entry at the first comparison,
    the one the write frees unless something holds it (with `held`, a list
    of the test's own holds every entry). It strikes once, inside the
    minimum, and the held entry is the least."""
    # A read of a freed entry ends the child by the signal itself, with no
    # handler between (a sanitizer's included, whose report would fail its
    # run).
    signal.signal(signal.SIGSEGV, signal.SIG_DFL)
    values = np.empty(3, dtype=object)
    values[:] = [Writes(v) for v in (5.0, 3.0, 2.0)]
    kept = list(values) if held else None  # noqa: F841 - kept alive for the call
    Writes.strikes, Writes.armed = 0, values
    least = ObjectsArray(values)._reduce("min")
    assert (Writes.strikes, least.value) == (1, 3.0), (Writes.strikes, least.value)


@pytest.mark.parametrize("held", [True, False], ids=["held by the test", "unheld"])
def test_the_fixture_reads_its_entries_unheld(held):
    # Under the debug allocator the freed entry that NumPy reads next ends
    # the child by a signal; held, the same minimum answers.
    status, ran_to_the_end, errors = debug_child(__file__, "import test_extension_objects as t\nt.minimum(%r)" % held)
    if held:
        assert (status, ran_to_the_end) == (0, True), errors
    else:
        assert status < 0 and not ran_to_the_end, (status, errors)
