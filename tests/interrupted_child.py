"""A child interpreter sent SIGINT in the middle of a long call, for the
tests that a Ctrl-C stops the native loops."""
import os
import signal
import subprocess
import sys
import threading
import time

import pytest


def run_and_interrupt(code, args, what, guard_seconds=60):
    """Runs `python -c code *args` in a session of its own. The child prints
    "under way" just before its long call; a moment later (a call that has
    not begun would be interrupted too) it is sent SIGINT. Returns its exit
    code, the rest of its output and its error output; fails the test when
    the child does not report, or does not end within guard_seconds."""
    child = subprocess.Popen([sys.executable, "-c", code, *args], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             text=True, start_new_session=True)
    lines = []
    reader = threading.Thread(target=lambda: lines.append(child.stdout.readline()), daemon=True)
    reader.start()
    reader.join(guard_seconds)
    try:
        assert lines == ["under way\n"], "the child never started its %s" % what
        time.sleep(0.2)
        os.kill(child.pid, signal.SIGINT)
        out, err = child.communicate(timeout=guard_seconds)
    except (AssertionError, subprocess.TimeoutExpired):
        os.killpg(child.pid, signal.SIGKILL)
        child.communicate()
        pytest.fail("the %s did not stop on SIGINT within %d s" % (what, guard_seconds))
    return child.returncode, out, err
