"""The pool teardown reads and writes private names of the standard process
pool. Each one is checked on the installed Python here, and a pool made for
a pool-mode transform is checked for all of them before any task is sent:
one that is missing fails the call at once, by name, instead of switching the
teardown off without a word."""
import multiprocessing
import multiprocessing.pool
import pathlib
import re
import types

import numpy as np
import pytest

import quarn_libs.brisel.transforms.feature_forge as ff
from ff_serial_pool import SerialPool
from quarn_libs.brisel.transforms.feature_forge import TA1

ROOT = pathlib.Path(__file__).resolve().parents[4]

# Every path from the pool that the teardown reads or writes. A lock that is
# None on a platform ends its path there.
PATHS = [
    "_maxtasksperchild", "_pool", "_worker_handler", "_worker_handler._state", "_change_notifier",
    "_task_handler", "_task_handler._state", "_result_handler", "_cache", "_inqueue", "_inqueue._reader",
    "_inqueue._rlock", "_inqueue._rlock._semlock", "_inqueue._rlock._semlock._count", "_outqueue",
    "_outqueue._writer", "_outqueue._wlock", "_outqueue._wlock._semlock", "_outqueue._wlock._semlock._count",
]


def resolve(pool, path):
    at = pool
    for name in path.split("."):
        if at is None:
            return True
        if not hasattr(at, name):
            return False
        at = getattr(at, name)
    return True


def test_the_list_is_the_one_the_teardown_checks():
    header = (ROOT / "native" / "common" / "interpreter_compat.hpp").read_text()
    table = re.search(r"kPoolPrivatePaths\[\] = \{(.*?)\};", header, re.S).group(1)
    assert re.findall(r'"([\w.]+)"', table) == PATHS
    assert len({name for path in PATHS for name in path.split(".")}) == 16


@pytest.mark.parametrize("method", ["fork", "spawn", "forkserver"])
def test_every_private_name_exists_on_this_python(method):
    with multiprocessing.get_context(method).Pool(1) as pool:
        missing = [path for path in PATHS if not resolve(pool, path)]
        assert callable(pool._inqueue._rlock._semlock._count)
    assert missing == []


class HidingPool:
    """Stands in for the module's `multiprocessing`: real pools, one private
    name made to look missing (for a nested one, its owner is replaced by a
    copy without it; the pool's own threads keep the objects they were given)."""

    def __init__(self, real, path):
        self.real, self.path, self.pools = real, path, []

    def Pool(self, n):
        pool = self.real.Pool(n)
        self.pools.append(pool)
        owner, _, last = self.path.rpartition(".")
        if not owner:
            delattr(pool, last)
        else:
            kept = {k: v for k, v in vars(getattr(pool, owner)).items() if k != last}
            setattr(pool, owner, types.SimpleNamespace(**kept))
        return pool


@pytest.mark.parametrize("path", ["_change_notifier", "_cache", "_maxtasksperchild", "_inqueue._rlock",
                                  "_outqueue._writer", "_task_handler._state"])
def test_a_missing_private_name_fails_the_pool_call_by_name(monkeypatch, path):
    hiding = HidingPool(ff.multiprocessing, path)
    monkeypatch.setattr(ff, "multiprocessing", hiding)
    X = np.arange(1.0, 25.0).reshape(8, 3)
    t = TA1(np.sqrt, "sqrt", ["numeric"], tgraph=_pool_graph()).fit(X, None, list("abc"), [X.dtype] * 3)
    with pytest.raises(RuntimeError, match=r"^the pool teardown needs pool\.%s, which this Python's "
                                           r"multiprocessing\.pool\.Pool does not have$" % re.escape(path)):
        t.transform(X, 2)
    (pool,) = hiding.pools
    # The pool made for the call was ended with it.
    assert all(not w.is_alive() for w in pool._pool)


def _pool_graph():
    from ff_graph_double import TransformGraphDouble

    return TransformGraphDouble(None, True)


def test_a_pool_of_another_kind_is_not_held_to_the_names(monkeypatch):
    monkeypatch.setattr(ff, "multiprocessing", types.SimpleNamespace(Pool=SerialPool))
    X = np.arange(1.0, 25.0).reshape(8, 3)
    t = TA1(np.sqrt, "sqrt", ["numeric"], tgraph=_pool_graph()).fit(X, None, list("abc"), [X.dtype] * 3)
    serial = TA1(np.sqrt, "sqrt", ["numeric"]).fit(X, None, list("abc"), [X.dtype] * 3)
    assert np.array_equal(t.transform(X, 2), serial.transform(X))
