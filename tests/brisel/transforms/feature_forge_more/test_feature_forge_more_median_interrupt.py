"""A median whose middle values are zeros of both signs follows the library's
own selection, which some orders make quadratic: a group of 10^6 values in
such an order runs for minutes, holding the interpreter. Each case runs in a
child interpreter. A Ctrl-C must stop the median with KeyboardInterrupt, long
before it could finish; a signal handler that resizes the input array while
the median runs must leave the child with the answer the values had, never a
crash."""
import signal

import numpy as np
import pytest

from ffm_group_cases import slow_median_order
from signal_child import interrupt_when_under_way, run_child

INTERRUPTED = r'''
import sys

import numpy as np

from quarn_libs.brisel.transforms.feature_forge_more import GroupByMedian

values = np.load(sys.argv[1])
X = np.column_stack([np.ones(len(values)), values])
print("under way", flush=True)
try:
    GroupByMedian().fit(X)
except KeyboardInterrupt:
    # The failed fit leaves nothing behind: a new median answers.
    aggs = GroupByMedian().fit(np.array([[1.0, 0.0], [1.0, -0.0], [1.0, -0.0]])).aggs
    assert aggs.index.tolist() == [1.0] and np.signbit(aggs.iloc[0])
    print("interrupted and sound", flush=True)
    raise
print("finished", flush=True)
'''

RESIZED = r'''
import signal
import sys

import numpy as np

from quarn_libs.brisel.transforms.feature_forge_more import GroupByMedian

values = np.load(sys.argv[1])
rows = int(sys.argv[2])
X = np.column_stack([np.ones(len(values)), values])
before = X.copy()
resized = []


def resize(signum, frame):
    X.resize((rows, 2), refcheck=False)
    resized.append(X.shape)


signal.signal(signal.SIGALRM, resize)
signal.setitimer(signal.ITIMER_REAL, 0.2)
try:
    aggs = GroupByMedian().fit(X).aggs
except Exception as e:
    print("exception", type(e).__name__, resized, flush=True)
    raise
print("resized during the fit:", resized, flush=True)
expected = GroupByMedian().fit(before).aggs
same = aggs.index.equals(expected.index) and np.array_equal(aggs.to_numpy().view(np.uint64),
                                                            expected.to_numpy().view(np.uint64))
print("answer", "as the values had" if same else "changed: %r, not %r" % (aggs, expected), flush=True)
'''


def write_values(tmp_path, n):
    """A group of n values whose middle values are zeros of both signs, in an
    order that makes the library's selection quadratic."""
    path = tmp_path / "values.npy"
    np.save(path, slow_median_order(n, n // 2 - 1))
    return str(path)


def test_sigint_stops_a_slow_median_with_keyboard_interrupt(tmp_path):
    code, out, err = interrupt_when_under_way(INTERRUPTED, write_values(tmp_path, 10**6))
    assert out == "interrupted and sound\n", err[-3000:]
    assert err.rstrip().endswith("KeyboardInterrupt"), err[-3000:]
    assert code == -signal.SIGINT


# The array shrunk to one row, or grown so that its buffer moves.
@pytest.mark.parametrize("rows", [1, 4 * 10**5])
def test_resizing_the_input_while_the_median_runs(tmp_path, rows):
    code, out, err = run_child(RESIZED, write_values(tmp_path, 10**5), rows)
    assert code == 0, err[-3000:]
    assert out.splitlines() == ["resized during the fit: [(%d, 2)]" % rows, "answer as the values had"]
