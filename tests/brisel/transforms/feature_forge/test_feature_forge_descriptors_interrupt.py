"""A Ctrl-C stops a long candidate-space query. The space of tuples of
distinct ids has 2^k membership patterns to try at depth k, so a query over a
few dozen positions runs for minutes, holding the interpreter, on the native
space and on the tree maps that a re-entered query answers from. Each case
runs in a child interpreter that is sent SIGINT once its query is under way:
it must end with KeyboardInterrupt, long before the query could finish, and
the descriptor must answer again afterwards."""
import signal

import pytest

from interrupted_child import run_and_interrupt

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
    code, out, err = run_and_interrupt(CHILD, [route], "query")
    assert out == "interrupted and sound\n", err[-3000:]
    assert err.rstrip().endswith("KeyboardInterrupt"), err[-3000:]
    assert code == -signal.SIGINT
