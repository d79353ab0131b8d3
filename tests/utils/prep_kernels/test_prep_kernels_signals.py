"""Signals in the marker loops. The missing-value mask of the FCplus checks
and the marker search of numpy_whatis cost rows times markers, so they poll
for signals: a Ctrl-C stops them, and a Python handler may run in their
middle. Whatever such a handler does to the column or the marker list, the
call ends with an answer or a Python exception, never by reading memory that
the handler freed; each case states which."""
import signal

import pytest

from hostile_inputs import REFUSED
from signal_child import TICKING_HANDLER, interrupt_when_under_way, run_child

# Each handler run reallocates the column (resized with refcheck=False, so
# NumPy frees its buffer at once) between n and 3n rows, or clears the
# caller's marker list, or raises. The child prints how the call ended: the
# error's type and words, or a digest that pins the answer down.
CHILD = TICKING_HANDLER + r'''
import sys
import numpy as np
import quarn_libs.utils.prep_kernels as pk

call, column, change = sys.argv[1:4]
n = 60_000
markers = [float(v) for v in range(600)]
if column == "floats":
    y = np.arange(n, dtype=np.float64)
elif column == "numbers":
    y = np.empty(n, dtype=object)
    y[:] = [float(v) for v in range(n)]
else:
    markers = [str(v) for v in range(600)]
    y = np.array([str(v) for v in range(n)], dtype=object)


def resize():
    y.resize(3 * n if y.size == n else n, refcheck=False)


CHANGE = {"resize": resize, "clear": markers.clear, "raise": None}[change]


all_markers = list(markers)
digests = {
    "is_column_categorical": lambda r: r,
    "getClasses": lambda r: "each value from 600 once" if r == [(float(v), 1.0) for v in range(600, n)] else r,
    "numpy_whatis": lambda r: ("every marker" if r[0] == all_markers else r[0], r[1]),
}
calls = {
    "is_column_categorical": lambda: pk.FCplus.is_column_categorical(y, missing_values_reference_list=markers),
    "getClasses": lambda: pk.FCplus.getClasses(y, True, markers),
    "numpy_whatis": lambda: pk.numpy_whatis(y, markers),
}
try:
    result = ticking(calls[call])
    print("answered", digests[call](result))
except Stopped:
    print("stopped by the handler")
except Exception as e:
    print("raised", type(e).__name__, e)
print("handler runs", runs)
'''


CALLS = pytest.mark.parametrize("call, column", [
    ("is_column_categorical", "floats"),
    ("getClasses", "floats"),
    ("numpy_whatis", "floats"),
    ("numpy_whatis", "numbers"),
    ("numpy_whatis", "texts"),
])

# The answers on the column as built: 600 float markers (or their texts), all
# found in a column of 0 .. n-1.
ANSWERS = {
    ("is_column_categorical", "floats"): "answered False",
    ("getClasses", "floats"): "answered each value from 600 once",
    ("numpy_whatis", "floats"): "answered ('every marker', 'float_int_num')",
    ("numpy_whatis", "numbers"): "answered ('every marker', 'float_int_num')",
    ("numpy_whatis", "texts"): "answered ('every marker', 'int_str')",
}
# A column of 3n rows indexed with the mask of the n rows the call began with.
MASK_OF_N_ROWS = ("raised IndexError boolean index did not match indexed array along dimension 0; "
                  "dimension is 180000 but corresponding boolean dimension is 60000")


def outcomes(call, column, change):
    """The lines the call may end with. The first tick comes 5 ms into a call
    that takes far longer, so the handler always runs inside its loops."""
    if change == "clear":
        # The markers are taken from the caller's list as it stood at the
        # call: clearing it meanwhile changes nothing.
        return [ANSWERS[call, column]]
    if column == "numbers":
        # The entries are read where they stand: the next one after a
        # resize refuses the column.
        return [REFUSED]
    if column == "texts":
        # The texts are held, and grouped, before the marker search begins.
        return [ANSWERS[call, column]]
    # A column of floats is searched in a private copy of the n rows the call
    # began with; the mask made there then indexes y as the last handler run
    # left it. Both are by design, as the ticks fall: after an even number of
    # runs y has n rows again and the call answers as on the column unchanged;
    # after an odd number it has 3n, and NumPy refuses the mask.
    return [ANSWERS[call, column], MASK_OF_N_ROWS]


@CALLS
@pytest.mark.parametrize("change", ["resize", "clear markers"])
def test_a_handler_that_changes_the_inputs_mid_loop_is_survived(call, column, change):
    code, out, err = run_child(CHILD, call, column, change.split()[0])
    assert code == 0, err[-3000:]
    lines = out.splitlines()
    assert lines[0] in outcomes(call, column, change.split()[0]), out + err[-3000:]
    # The handler ran inside the loops, over and over, not only once the
    # call was over; or it resized the column under a loop that reads the
    # entries as they stand, which refuses it at the next entry (a run
    # inside the loops all the same).
    runs = int(lines[1].split()[-1])
    if lines[0] == REFUSED:
        assert runs >= 1, out
    else:
        assert runs > 3, out


@CALLS
def test_an_error_raised_by_a_handler_mid_loop_is_the_calls_error(call, column):
    code, out, err = run_child(CHILD, call, column, "raise")
    assert code == 0, err[-3000:]
    assert out.splitlines() == ["stopped by the handler", "handler runs 1"], out + err[-3000:]


WHATIS = r'''
import numpy as np
import quarn_libs.utils.prep_kernels as pk

# 3,000,000 rows against 3,000 markers: seconds of marker search.
y = np.arange(3_000_000, dtype=np.float64)
markers = [-0.5 - v for v in range(3000)]
print("under way", flush=True)
pk.numpy_whatis(y, markers)
print("finished", flush=True)
'''


def test_sigint_stops_the_marker_search_of_numpy_whatis():
    code, out, err = interrupt_when_under_way(WHATIS)
    assert out == "", out
    assert err.rstrip().endswith("KeyboardInterrupt"), err[-3000:]
    assert code == -signal.SIGINT


# numpy_compute_missing_indicator's one pass over a float column for all
# its plain markers: a long pass of many markers polls between blocks, and
# a handler that refills or resizes the column meanwhile changes nothing of
# the answer, that of the column as the call met it (the pass reads a
# private copy). The handler runs inside the pass (the call takes far
# longer than the 5 ms before the first tick).
ONE_PASS = TICKING_HANDLER + r'''
import sys
import numpy as np
import quarn_libs.utils.prep_kernels as pk

change = sys.argv[1]
n = 200_000
y = np.arange(n, dtype=np.float64) % 1000
y[::7] = np.nan
markers = [np.nan] + [float(v) for v in range(0, 1200, 2)]
expected = [(np.isnan(y) if m != m else y == m) for m in markers]
expected = [e for e in expected if e.any()]


def refill():
    y[:] = 1.0


def resize():
    y.resize(3 * n if y.size == n else n, refcheck=False)


CHANGE = {"refill": refill, "resize": resize, "raise": None}[change]
try:
    cum, masks, found = ticking(lambda: pk.numpy_compute_missing_indicator(y, markers))
    print("answered", "as met" if len(masks) == len(expected) and all(
        np.array_equal(a, b) for a, b in zip(masks, expected)) and np.array_equal(
        cum, np.logical_or.reduce(expected)) else "otherwise")
except Stopped:
    print("stopped by the handler")
print("handler runs", runs)
'''


@pytest.mark.parametrize("change", ["refill", "resize", "raise"])
def test_a_handler_mid_way_through_the_one_pass_marker_search(change):
    code, out, err = run_child(ONE_PASS, change)
    assert code == 0, err[-3000:]
    lines = out.splitlines()
    if change == "raise":
        assert lines == ["stopped by the handler", "handler runs 1"], out + err[-3000:]
    else:
        assert lines[0] == "answered as met", out + err[-3000:]
        # More than one run: ticks while the pass did not poll would be one.
        assert int(lines[1].split()[-1]) > 3, out
