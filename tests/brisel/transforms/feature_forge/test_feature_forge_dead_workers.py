"""Pool mode with a worker process that dies: the multiprocessing pool replaces
the dead worker and drops its task, so a caller that only waits for results
waits forever. Each case runs in a child interpreter (under the debug
allocator) with a time guard and its own process group, so a hang fails the
case and leaves no process behind."""
import json
import multiprocessing
import os
import pathlib
import re
import resource
import signal
import time

import numpy as np
import pytest
from sklearn.preprocessing import StandardScaler

from ff_graph_double import TransformGraphDouble
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TB1

HERE = pathlib.Path(__file__).resolve().parent
GUARD_SECONDS = 120


def in_worker():
    return multiprocessing.parent_process() is not None


def note_death():
    with open(os.environ["QL_DEAD_PIDS"], "a") as f:
        f.write("%d\n" % os.getpid())


def exits(*columns):
    if in_worker():
        note_death()
        os._exit(3)
    return columns[0]


def aborts(*columns):
    # A native abort, as a failed check in compiled code ends a process (no
    # core file; a segmentation fault would be caught by the sanitizers).
    if in_worker():
        note_death()
        resource.setrlimit(resource.RLIMIT_CORE, (0, 0))
        os.abort()
    return columns[0]


def killed(*columns):
    if in_worker():
        note_death()
        os.kill(os.getpid(), signal.SIGKILL)
    return columns[0]


def raises(*columns):
    raise ZeroDivisionError("worker failed")


class BehavingScaler(StandardScaler):
    """A scaler whose transform first does what `behaviour` does."""

    behaviour = None

    def transform(self, X, copy=None):
        type(self).behaviour(X)
        return super().transform(X, copy=copy)


class ExitingScaler(BehavingScaler):
    behaviour = staticmethod(exits)


class AbortingScaler(BehavingScaler):
    behaviour = staticmethod(aborts)


class KilledScaler(BehavingScaler):
    behaviour = staticmethod(killed)


class RaisingScaler(BehavingScaler):
    behaviour = staticmethod(raises)


SCALERS = {exits: ExitingScaler, aborts: AbortingScaler, killed: KilledScaler, raises: RaisingScaler}

# Each transform with a pool mode, built around a unit of work.
MAKERS = {
    "TA1": lambda work, graph: TA1(work, "f", ["numeric"], tgraph=graph),
    "TA2": lambda work, graph: TA2(work, "f", ["numeric"], None, ["numeric"], None, tgraph=graph),
    "TB1": lambda work, graph: TB1(SCALERS.get(work, work), "s", ["numeric"], None, tgraph=graph),
}
ORDINARY = {"TA1": np.sqrt, "TA2": np.true_divide, "TB1": StandardScaler}


def fitted(name, work, graph):
    X = np.column_stack([np.arange(1.0, 13.0), np.arange(1.0, 13.0) ** 2, np.linspace(2.0, 9.0, 12)])
    return MAKERS[name](work, graph).fit(X, None, list("abc"), [X.dtype] * 3), X


def outcome(name, death):
    """What the child reports: the error of a pool with a dying worker, the
    error of a worker that raises, and a normal pool run against the serial
    mode, each followed by the children left."""
    report = {}
    t, X = fitted(name, globals()[death], TransformGraphDouble(multiprocessing=True))
    try:
        t.transform(X, 2)
        report["broken"] = None
    except BaseException as e:  # noqa: BLE001 - the child reports whatever came
        report["broken"] = [type(e).__module__ + "." + type(e).__qualname__, str(e)]
    report["children_after_broken"] = len(multiprocessing.active_children())
    t, X = fitted(name, raises, TransformGraphDouble(multiprocessing=True))
    try:
        t.transform(X, 2)
        report["error"] = None
    except BaseException as e:  # noqa: BLE001
        report["error"] = [type(e).__name__, str(e)]
    pooled, X = fitted(name, ORDINARY[name], TransformGraphDouble(multiprocessing=True))
    serial, _ = fitted(name, ORDINARY[name], None)
    got, expected = pooled.transform(X, 2), serial.transform(X)
    report["same_as_serial"] = bool(
        np.array_equal(got, expected) and got.shape[1] > X.shape[1]
        and pooled.new_column_names_ == serial.new_column_names_
        and pooled.new_column_dtypes_ == serial.new_column_dtypes_
        and pooled.new_column_as_json_objects_ == serial.new_column_as_json_objects_)
    report["children_after_normal"] = len(multiprocessing.active_children())
    return report


def under_address_sanitizer():
    return "libasan" in os.environ.get("LD_PRELOAD", "")


def start_workers_safely():
    """Under the address sanitizer's runtime, pool workers start from a fork
    server. That runtime's allocator is not fork-safe: a worker forked while
    another thread of the pool holds the allocator's lock waits on it forever,
    which would read as the hang these cases look for; the server is a single
    thread. Elsewhere the pool forks as it does for users. A round of the pool
    then takes about two seconds, so the case that runs a hundred rounds runs
    ten there."""
    if under_address_sanitizer():
        multiprocessing.set_start_method("forkserver")


def run_in_child(call, pids_file):
    """The JSON report of call[0](*call[1:]), a function of this module run in a
    child interpreter."""
    # Imported here: the child imports this module with its own folder on
    # its path only.
    from signal_child import run_child

    code = ("import sys, json; sys.path[:0] = [%r]\n"
            "import test_feature_forge_dead_workers as here\n"
            "here.start_workers_safely()\n"
            "print(json.dumps(getattr(here, %r)(*%r)))\n" % (str(HERE), call[0], tuple(call[1:])))
    env = dict(os.environ, PYTHONMALLOC="debug", QL_DEAD_PIDS=str(pids_file),
               QL_TASK_LOG=str(pids_file) + ".tasks")
    returncode, out, err = run_child(code, env=env, guard_seconds=GUARD_SECONDS,
                                     stalled="transform still waiting on a dead worker or its pool")
    assert returncode == 0, err[-3000:]
    return json.loads(out.strip().splitlines()[-1])


@pytest.mark.parametrize("name, death, code", [
    ("TA1", "exits", "3"), ("TA2", "exits", "3"), ("TB1", "exits", "3"),
    ("TA1", "aborts", "-6 (killed by signal 6)"), ("TB1", "killed", "-9 (killed by signal 9)")])
def test_a_dead_worker_breaks_the_pool_and_leaves_no_process(name, death, code, tmp_path):
    pids_file = tmp_path / "dead_pids"
    pids_file.touch()
    report = run_in_child(("outcome", name, death), pids_file)
    kind, message = report["broken"]
    assert kind == "concurrent.futures.process.BrokenProcessPool"
    found = re.fullmatch(r"A worker process of the pool \(pid (\d+)\) terminated abruptly with exit code "
                         + re.escape(code) + r" while the pool's tasks were pending", message)
    assert found, message
    assert int(found.group(1)) in {int(p) for p in pids_file.read_text().split()}
    assert report["children_after_broken"] == 0
    # A worker's own error still comes through as it is, and the next pool runs as the serial mode.
    assert report["error"] == ["ZeroDivisionError", "worker failed"]
    assert report["same_as_serial"] and report["children_after_normal"] == 0



# ---------------------------------------------------------------- the pool's own locks
# A pool worker holds the task queue's lock while it waits for a task and the
# result queue's lock while it sends a result; one that dies there (killed
# from outside, or stopped by the pool's own terminate() while sending) left
# the pool's teardown waiting for that lock forever.

def column_block(rows, columns):
    X = np.tile(np.arange(1.0, rows + 1.0)[:, None], (1, columns))
    X[:, 0] = -1.0  # marks the first column
    return X


def kill_idle_sibling():
    """In the worker computing the first column: once the other worker has
    done the other two columns and waits for a task, kill it (SIGKILL)."""
    me, log = os.getpid(), os.environ["QL_TASK_LOG"]
    while True:
        others = {int(p) for p in pathlib.Path(log).read_text().split() if int(p) != me}
        if others and len(pathlib.Path(log).read_text().split()) >= 3:
            break
        time.sleep(0.01)
    time.sleep(0.3)
    with open(os.environ["QL_DEAD_PIDS"], "a") as f:
        f.write("".join("%d\n" % p for p in others))
    for pid in others:
        os.kill(pid, signal.SIGKILL)


def log_task():
    with open(os.environ["QL_TASK_LOG"], "a") as f:
        f.write("%d\n" % os.getpid())


def kills_sibling_then_works(col):
    log_task()
    if col[0] < 0:
        kill_idle_sibling()
        time.sleep(1.0)  # the caller sees the death while this result is pending
    return np.abs(col)


def kills_sibling_then_returns(col):
    log_task()
    if col[0] < 0:
        kill_idle_sibling()  # the results may all be in before the caller sees the death
    return np.abs(col)


def sibling_killed(work, rounds):
    """Pool-mode runs of TA1 over three columns where the worker of the first
    kills the other worker while it waits for a task: per round, the error (or
    whether the result is the serial mode's) and the children left."""
    X = column_block(12, 3)
    expected = TA1(np.abs, "f", ["numeric"]).fit(X, None, list("abc"), [X.dtype] * 3).transform(X)
    report = []
    for _ in range(rounds):
        pathlib.Path(os.environ["QL_TASK_LOG"]).write_text("")
        t = TA1(globals()[work], "f", ["numeric"], tgraph=TransformGraphDouble(multiprocessing=True))
        t.fit(X, None, list("abc"), [X.dtype] * 3)
        try:
            outcome = bool(np.array_equal(t.transform(X, 2), expected))
        except BaseException as e:  # noqa: BLE001 - the child reports whatever came
            outcome = [type(e).__module__ + "." + type(e).__qualname__, str(e)]
        report.append([outcome, len(multiprocessing.active_children())])
    return report


@pytest.mark.parametrize("work, always_broken", [("kills_sibling_then_works", True),
                                                 ("kills_sibling_then_returns", False)])
def test_a_worker_killed_while_waiting_for_a_task_does_not_hang_the_teardown(work, always_broken, tmp_path):
    pids_file = tmp_path / "dead_pids"
    pids_file.touch()
    report = run_in_child(("sibling_killed", work, 4), pids_file)
    killed = {int(p) for p in pids_file.read_text().split()}
    assert len(killed) == 4
    for outcome, children_left in report:
        assert children_left == 0
        if outcome is True and not always_broken:
            continue  # every result was in: the call answers as the serial mode
        kind, message = outcome
        assert kind == "concurrent.futures.process.BrokenProcessPool"
        found = re.fullmatch(r"A worker process of the pool \(pid (\d+)\) terminated abruptly with exit code "
                             r"-9 \(killed by signal 9\) while the pool's tasks were pending", message)
        assert found and int(found.group(1)) in killed, message


def fails_on_first_column(col):
    if col[0] < 0:
        raise ZeroDivisionError("worker failed")
    return col * 2.0


def error_among_large_results(rounds):
    """Pool-mode runs of TA1 where the first column fails while the other
    workers send results larger than a pipe holds (so that the pool's stop
    finds them halfway through sending): per round, the error and the
    children left."""
    X = column_block(20000, 4)
    report = []
    for _ in range(rounds):
        t = TA1(fails_on_first_column, "f", ["numeric"], tgraph=TransformGraphDouble(multiprocessing=True))
        t.fit(X, None, list("abcd"), [X.dtype] * 4)
        try:
            t.transform(X, 2)
            outcome = None
        except BaseException as e:  # noqa: BLE001
            outcome = [type(e).__name__, str(e)]
        report.append([outcome, len(multiprocessing.active_children())])
    return report


def test_a_worker_error_while_others_send_results_does_not_hang_the_teardown(tmp_path):
    rounds = 10 if under_address_sanitizer() else 100
    report = run_in_child(("error_among_large_results", rounds), tmp_path / "dead_pids")
    assert report == [[["ZeroDivisionError", "worker failed"], 0]] * rounds
