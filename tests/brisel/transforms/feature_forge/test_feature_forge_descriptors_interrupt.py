"""Signals in long candidate-space queries. The space of tuples of distinct
ids has 2^k membership patterns to try at depth k, so a query over a few
dozen positions runs for minutes, holding the interpreter, on the native
space and on the tree maps that a re-entered query answers from; TGen's
enumerations are n^k. These loops poll for signals: a Ctrl-C stops them, and
a Python handler that runs in their middle may change the dimensions, clear
the lists, or query the descriptor again, without the loop reading anything
that the handler freed. Each case runs in a child interpreter."""
import signal

import pytest

from signal_child import TICKING_HANDLER, interrupt_when_under_way, run_child

CHILD = r'''
import sys
from quarn_libs.brisel.transforms.feature_forge import CandidatesSpaceDescriptor

route = sys.argv[1]
# 34 positions of one id each, all different: one tuple, but 2^k membership
# patterns to try at depth k, all but one of them empty. Every count stays 0
# or 1, so no multiplication of large ints (which looks for signals) runs.
d = CandidatesSpaceDescriptor()


class Reentering(list):
    """Ids whose first iteration queries the descriptor again: that query
    answers from the tree maps."""
    fired = False

    def __iter__(self):
        if not Reentering.fired:
            Reentering.fired = True
            print("under way", flush=True)
            d.get_size()
        return list.__iter__(self)


d.add_dimension_spec(Reentering([0]) if route == "re-entered" else [0])
for k in range(1, 34):
    d.add_dimension_spec([k])
try:
    if route == "native":
        print("under way", flush=True)
    d.get_size()
except KeyboardInterrupt:
    # A failed call leaves the descriptor as it was: it answers again.
    d.matching_colids_by_arg = {0: [1, 2, 3], 1: [2, 3, 4]}
    tree = d.get_tree_desc()
    assert d.get_size() == d._get_size() == 7
    assert d.get_candidate(4) == d._get_candidate(d.compute_cumul_left_tree_size(tree), tree, 4)
    print("interrupted and sound", flush=True)
    raise
print("finished", flush=True)
'''


@pytest.mark.parametrize("route", ["native", "re-entered"])
def test_sigint_stops_a_long_query_with_keyboard_interrupt(route):
    code, out, err = interrupt_when_under_way(CHILD, route)
    assert out == "interrupted and sound\n", err[-3000:]
    assert err.rstrip().endswith("KeyboardInterrupt"), err[-3000:]
    assert code == -signal.SIGINT


# A handler ticking through a long query: its first runs clear the lists of
# ids and the caller's list of tuples, give the descriptor small dimensions
# and query it again (which answers from the tree maps, as any query that
# comes into another does); a later run raises Stopped, which must end the
# call as its error. The descriptor then answers for its new dimensions.
# Another handler replaces every entry of the list of tuples by a text, in
# place, while TGen extends them.
HANDLED = TICKING_HANDLER + r'''
import sys
import numpy as np
from quarn_libs.brisel.transforms.feature_forge import CandidatesSpaceDescriptor, TGen

loop = sys.argv[1]
d = CandidatesSpaceDescriptor()
ids = [[k] for k in range(34)]
for each in ids:
    d.add_dimension_spec(each)
tuples = [(c,) for c in range(200_000)]
sizes = []


def change():
    if loop == "extension, entries swapped":
        # The same length, each entry replaced in place by a text: the loop
        # meets an entry that is no tuple.
        tuples[:] = ["ab"] * len(tuples)
        return
    for each in ids:
        each.clear()
    tuples.clear()
    if runs == 1:
        d.matching_colids_by_arg = {0: [1, 2, 3], 1: [2, 3, 4]}
        sizes.append(d.get_size())
    if runs == 5:
        globals()["CHANGE"] = None


CHANGE = change
X = np.ones((2, 60))
names = ["c%d" % k for k in range(60)]
t = TGen(np.add, "s", 4, [["numeric"]] * 4, [[]] * 4)
calls = {
    "candidate space": d.get_size,
    "tree maps": d._get_size,
    "enumeration": lambda: t.get_candidates(X, names, ["float64"] * 60),
    "extension": lambda: t.get_candidates_sub(X, 1, tuples, names, ["float64"] * 60),
}
calls["extension, entries swapped"] = calls["extension"]
try:
    ticking(calls[loop])
    print("finished")
except Stopped:
    print("stopped by the handler")
except TypeError as e:
    print("TypeError:", e)
print("handler runs", runs)
if loop in ("candidate space", "tree maps"):
    assert sizes == [7], sizes
    assert d.get_size() == d._get_size() == 7
    tree = d.get_tree_desc()
    assert d.get_candidate(4) == d._get_candidate(d.compute_cumul_left_tree_size(tree), tree, 4)
print("sound")
'''


# Every loop outlasts the handler's five runs (2 ms apart), so the fifth
# raises inside it: the space queries still have 2^k membership patterns
# to try at depth k, the enumeration reads nothing the handler clears, and
# an emptied list of tuples ends only the first level of the
# extension, whose next levels extend the tuples already made over 60
# columns. An entry swapped for a text fails as `c in text`.
STOPPED = ("stopped by the handler",)
SWAPPED = ("TypeError: 'in <string>' requires string as left operand, not int",)


@pytest.mark.parametrize("loop, endings", [
    ("candidate space", STOPPED),
    ("tree maps", STOPPED),
    ("enumeration", STOPPED),
    ("extension", STOPPED),
    ("extension, entries swapped", SWAPPED),
])
def test_a_handler_that_changes_the_query_mid_loop_is_survived(loop, endings):
    code, out, err = run_child(HANDLED, loop)
    assert code == 0, err[-3000:]
    ended, runs, sound = out.splitlines()
    assert ended in endings and sound == "sound", out + err[-3000:]
    assert int(runs.split()[-1]) >= 1, out
