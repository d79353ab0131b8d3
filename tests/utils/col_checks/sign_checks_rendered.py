"""The three sign checks, and each as written with NumPy: NumPy's minimum of
what the check is handed, compared with 0, while its entries are held: the
caller's array, series or frame itself, every entry of it held for the
call's length by a rule of the tests' own (a list of its entries, taken
before the call), so that a fault in the library's hold cannot hide in the
rendering too. Also the meddling entries
that act on their frame. Shared by the col_checks tests, which import it by
name."""
import gc
import operator

import numpy as np
import pandas as pd

CHECKS = ("is_positive", "is_non_negative", "is_not_all_non_negative")


def holds_objects(dtype):
    return isinstance(dtype, np.dtype) and dtype.hasobject


def every_entry(data):
    """Every entry NumPy may read of the data as objects, in a list, taken
    with the collector paused, so that no collection (and no finalizer or
    callback of the caller's) can shift the data while it is read: a
    frame's each alone, by its row and column number, through pandas' own
    frame over the caller's data; a series' of an extension type each alone
    by its position; an array's or a series' through NumPy's own view of
    it. None for anything else."""
    enabled = gc.isenabled()
    gc.disable()
    try:
        if isinstance(data, pd.DataFrame):
            own = pd.DataFrame(data)
            rows, columns = own.shape
            return [own.iat[i, j] for j in range(columns) for i in range(rows)]
        if isinstance(data, pd.Series) and not isinstance(data.dtype, np.dtype):
            return [data.iat[i] for i in range(len(data))]
        if holds_objects(getattr(data, "dtype", None)):
            return list(np.asarray(data).ravel())
        return None
    finally:
        if enabled:
            gc.enable()


def least(data):
    kept = every_entry(data)  # noqa: F841 - kept alive until the minimum is taken
    return np.min(data)


# The comparisons, and the call of the answer's bool(), are the
# interpreter's own calls, as the checks make them: an error they raise (a
# text compared with 0, an answer with no bool()) is the interpreter's
# answer, not a fault of the rendering.
def renderings(minimum):
    return {
        "is_positive": lambda data: operator.gt(minimum(data), 0),
        "is_non_negative": lambda data: operator.ge(minimum(data), 0),
        "is_not_all_non_negative": lambda data: not operator.methodcaller("bool")(operator.ge(minimum(data), 0)),
    }


RENDERINGS = renderings(least)
# The same, for a caller that holds every entry itself (every_entry), taken
# before the data is armed to change.
RENDERINGS_UNHELD = renderings(np.min)


def described(value):
    """A result in full: its type, and for pandas' answers their dtype,
    index, name and every element's type and text."""
    if isinstance(value, pd.Series):
        index = value.index
        return (type(value), str(value.dtype), value.name, type(index), str(index.dtype), index.tolist(),
                [(type(v), repr(v)) for v in value.tolist()], repr(value))
    return (type(value), repr(value))


class Meddles:
    """An entry whose first comparison does `act` to the frame it is in (set
    as `frame` once the frame is made), then answers as `value` (1) would."""

    value = 1

    def _compare(self, other, op):
        act, self.act = self.act, None
        if act is not None:
            act(self.frame)
        return op(self.value, other)

    def __lt__(self, other):
        return self._compare(other, lambda a, b: a < b)

    def __le__(self, other):
        return self._compare(other, lambda a, b: a <= b)

    def __gt__(self, other):
        return self._compare(other, lambda a, b: a > b)

    def __ge__(self, other):
        return self._compare(other, lambda a, b: a >= b)


class Meddling(Meddles):
    def __init__(self, act):
        self.act, self.frame = act, None


class MeddlingInt(Meddles, int):
    """The same, an int: a plain number's type, not exactly."""

    def __new__(cls, act):
        made = int.__new__(cls, 1)
        made.act, made.frame = act, None
        return made
