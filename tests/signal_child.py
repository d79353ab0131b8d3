"""Child interpreters for the tests of long native loops and signals.

A long native loop polls for signals, so a Ctrl-C stops it and a Python signal
handler can run in its middle and do anything there: resize or free the array
the loop was given, clear a list, call back into the object. Each case runs in
a child interpreter, so that a crash, a hang or a process-wide state of one
case cannot reach the suite; the child inherits this environment (under
scripts/sanitize, the sanitizer runtimes and their report files).
"""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest

GUARD_SECONDS = 120

# Put before every child's statements. A background job of a non-interactive
# shell starts with SIGINT ignored; the child takes a Ctrl-C as an
# interactive interpreter does, whatever it inherited.
PRELUDE = """\
import signal
signal.signal(signal.SIGINT, signal.default_int_handler)
"""

# A handler that changes what the loop reads: each run calls CHANGE(), which
# the child defines, or raises Stopped when CHANGE is None; that error must
# reach the caller as the call's own. With ticks every few milliseconds it
# runs at the loops' polls, many times over.
TICKING_HANDLER = """\
import signal


class Stopped(Exception):
    pass


runs = 0
busy = stopped = False


def handler(signum, frame):
    # A tick that comes while the handler runs is let go: one pending when it
    # calls anything (stopping the timer, CHANGE() and the calls that it
    # makes, which poll too), or one already on its way when it raised. So
    # the guard is set before the run is counted or anything is called.
    global runs, busy, stopped
    if busy or stopped:
        return
    if CHANGE is None:
        stopped = True
        runs += 1
        signal.setitimer(signal.ITIMER_REAL, 0)
        raise Stopped(runs)
    busy = True
    try:
        runs += 1
        CHANGE()
    finally:
        busy = False


signal.signal(signal.SIGALRM, handler)


def ticking(call):
    signal.setitimer(signal.ITIMER_REAL, 0.005, 0.002)
    try:
        return call()
    finally:
        signal.setitimer(signal.ITIMER_REAL, 0)
"""


def run_child(statements, *args, env=None, guard_seconds=GUARD_SECONDS, stalled="the child still running"):
    """Runs PRELUDE and `statements` in a child interpreter with `args` as
    sys.argv[1:] (and `env` in place of this environment, when given);
    returns (returncode, stdout, stderr). The child, and every process it
    started, is killed and the test fails with `stalled` if it does not end
    within the guard."""
    child = subprocess.Popen([sys.executable, "-c", PRELUDE + statements, *map(str, args)], env=env,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    try:
        out, err = child.communicate(timeout=guard_seconds)
    except subprocess.TimeoutExpired:
        # The child and the processes it started share its process group.
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        pytest.fail("%s after %d s" % (stalled, guard_seconds))
    return child.returncode, out, err


def interrupt_when_under_way(statements, *args, delay=0.2):
    """Runs PRELUDE and `statements` in a child that prints "under way" when
    its long call begins, and sends it SIGINT `delay` seconds after that line;
    returns (returncode, stdout after that line, stderr). The test fails if
    the child never gets under way or does not end within the guard."""
    child = subprocess.Popen([sys.executable, "-c", PRELUDE + statements, *map(str, args)],
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, start_new_session=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.append(child.stdout.readline()), daemon=True)
    reader.start()
    reader.join(GUARD_SECONDS)
    try:
        assert lines == ["under way\n"], "the child never started its call"
        # The call is under way (one that has not begun would be interrupted
        # too, which is why the child is given a moment).
        time.sleep(delay)
        os.kill(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=GUARD_SECONDS)
    except (AssertionError, subprocess.TimeoutExpired):
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        pytest.fail("the call did not stop on SIGINT within %d s" % GUARD_SECONDS)
    return child.returncode, out, err
