"""The ticking handler that the signal tests share. A tick may come while the
handler itself runs: a pending signal runs its handler at the next call the
handler makes, such as the one that stops the timer. Whatever instruction of
the handler a second tick comes before, each run is counted once, CHANGE()
never runs inside itself and sees each count once, and the error raised to
stop the call carries the count of one run."""
import pytest

from signal_child import TICKING_HANDLER, run_child

# The child runs the handler once for each instruction it executes, with a
# second tick delivered just before that instruction (a trace function calls
# the handler there, as the interpreter runs a pending one), and prints every
# outcome that breaks the rules above.
CHILD = TICKING_HANDLER + r'''
import sys

path = sys.argv[1]
counts_seen = []
inside = False


def change():
    global inside
    assert not inside, "CHANGE() ran inside itself"
    inside = True
    try:
        counts_seen.append(runs)
        # A tick while CHANGE() runs.
        handler(signal.SIGALRM, None)
    finally:
        inside = False


def one_run(tick_before):
    global runs, busy, stopped, CHANGE
    runs, busy, stopped = 0, False, False
    CHANGE = change if path == "change" else None
    counts_seen.clear()
    executed = []

    def tracer(frame, event, arg):
        if frame.f_code is not handler.__code__:
            return None
        frame.f_trace_opcodes = True
        frame.f_trace_lines = False
        if event == "opcode":
            executed.append(frame.f_lasti)
            if frame.f_lasti == tick_before:
                handler(signal.SIGALRM, None)
        return tracer

    sys.settrace(tracer)
    try:
        handler(signal.SIGALRM, None)
        error = None
    except Stopped as e:
        error = e.args
    finally:
        sys.settrace(None)
    return executed, (runs, error, list(counts_seen), busy, stopped)


def sound(outcome):
    count, error, seen, still_busy, has_stopped = outcome
    if path == "change":
        return error is None and not still_busy and seen == list(range(1, count + 1))
    return count == 1 and error == (1,) and has_stopped


executed, outcome = one_run(None)
assert sound(outcome), outcome
for offset in executed:
    _, outcome = one_run(offset)
    if not sound(outcome):
        print("tick before instruction", offset, "->", outcome)
print("ticked before each of", len(executed), "instructions")
'''


@pytest.mark.parametrize("path", ["change", "raise"])
def test_a_tick_during_the_handler_is_let_go_or_counted_once(path):
    code, out, err = run_child(CHILD, path)
    assert code == 0, err[-3000:]
    *broken, last = out.splitlines()
    assert broken == [], out
    assert last.startswith("ticked before each of") and int(last.split()[-2]) > 5, out
