"""A pool of another kind than the standard process pool: it has none of that
pool's private names and runs each call in this process, at once, as it is
handed over."""
import types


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
