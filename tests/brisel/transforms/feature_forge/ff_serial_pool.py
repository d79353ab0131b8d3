"""Pools of other kinds than the standard process pool, which run the calls
in this process. SerialPool has none of that pool's private names and runs
each call at once, as it is handed over; LingeringThreadPool is a thread
pool with a worker certainly still running until it is joined or terminated."""
import threading
import types
from multiprocessing.pool import ThreadPool


class SerialPool:
    def __init__(self, n):
        self.n = n

    def apply_async(self, f, args):
        result = f(*args)
        return types.SimpleNamespace(get=lambda: result)

    def close(self):
        pass

    def join(self):
        pass


class LingeringThreadPool(ThreadPool):
    """A ThreadPool of n workers and one more, which it keeps at a task of its
    own until join() or terminate(): whoever looks at the workers before then
    finds one at work, however fast the others leave."""

    def __init__(self, n):
        self._until_ended = threading.Event()
        super().__init__(n + 1)
        self.apply_async(self._until_ended.wait)

    def join(self):
        self._until_ended.set()
        super().join()

    def terminate(self):
        self._until_ended.set()
        super().terminate()
