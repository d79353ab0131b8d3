"""The frame the sign checks reduce when it holds objects beside other
columns: only its objects are copied, yet it is reduced as the frame's copy
is (the order in which its columns' minima are taken), and the caller's
frame is left as taking that copy leaves it."""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc

CHECKS = ("is_positive", "is_non_negative", "is_not_all_non_negative")

# The checks as written with NumPy, on the frame's copy.
RENDERINGS = {
    "is_positive": lambda frame: np.min(frame.copy()) > 0,
    "is_non_negative": lambda frame: np.min(frame.copy()) >= 0,
    "is_not_all_non_negative": lambda frame: not (np.min(frame.copy()) >= 0).bool(),
}


def told(call, frame):
    try:
        return ("ok", repr(call(frame)))
    except Exception as e:  # noqa: BLE001 - the error and its words are the outcome
        return ("raised", type(e), str(e))


class Refusing:
    """An entry whose every comparison raises `error`, named."""

    def __init__(self, error):
        self.error = error

    def _refuse(self, other):
        raise self.error

    __lt__ = __le__ = __gt__ = __ge__ = __eq__ = __ne__ = _refuse
    __hash__ = object.__hash__


def two_refusing_columns():
    # Its blocks stand in another order than its columns: "late" was made
    # before "early" was inserted before it, with a float column beside.
    made = pd.DataFrame({"f": [1.0, 2.0], "late": pd.Series([Refusing(KeyError("late")), 1], dtype=object)})
    made.insert(1, "early", pd.Series([Refusing(LookupError("early")), 1], dtype=object))
    return made


@pytest.mark.parametrize("name", CHECKS)
def test_object_columns_are_reduced_as_in_the_frames_copy(name):
    # The copy that holds the frame's entries has its blocks merged by dtype
    # in column order, as a frame's copy has: the first column of objects
    # whose minimum fails is the first one in the frame, whatever order its
    # blocks were made in.
    made = two_refusing_columns()
    assert [b.mgr_locs.as_array.tolist() for b in made._mgr.blocks if b.dtype == object] == [[2], [1]]
    got = told(getattr(cc, name), two_refusing_columns())
    assert got == told(RENDERINGS[name], two_refusing_columns()) == ("raised", LookupError, "early")


def test_the_frames_cached_columns_are_left_as_its_copy_leaves_them():
    # Taking a frame's copy empties the frame's cache of columns: a column
    # read again afterwards is a new series.
    def cached_after(call):
        frame = pd.DataFrame({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)})
        column = frame["f"]
        assert frame["f"] is column
        told(call, frame)  # is_not_all_non_negative refuses the answer of two columns
        return frame["f"] is column

    assert [cached_after(getattr(cc, name)) for name in CHECKS] == [cached_after(RENDERINGS["is_positive"])] * 3


class Renaming:
    """An entry whose comparisons rename the columns of the frame it is in
    (set as `frame` once the frame is made), then answer as 1 would."""

    frame = None

    def _compare(self, other, op):
        self.frame.columns = ["renamed %d" % k for k in range(self.frame.shape[1])]
        return op(1, other)

    def __lt__(self, other):
        return self._compare(other, lambda a, b: a < b)

    def __le__(self, other):
        return self._compare(other, lambda a, b: a <= b)

    def __gt__(self, other):
        return self._compare(other, lambda a, b: a > b)

    def __ge__(self, other):
        return self._compare(other, lambda a, b: a >= b)


def renaming_frame():
    entry = Renaming()
    made = pd.DataFrame({"f": [1.0, 2.0], "o": pd.Series([entry, 3], dtype=object)})
    entry.frame = made
    return made


@pytest.mark.parametrize("name", CHECKS[:2])
def test_an_entry_that_renames_the_frames_columns(name):
    # The answer is labelled with the names the frame had when it was
    # handed over, as the answer on the frame's copy is.
    got = getattr(cc, name)(renaming_frame())
    assert got.index.tolist() == ["f", "o"]
    assert told(getattr(cc, name), renaming_frame()) == told(RENDERINGS[name], renaming_frame())


@pytest.mark.parametrize("columns", [
    {"f": [1.0, 2.0], "g": [3.0, 4.0]},
    {"f": [1.0, 2.0], "i": pd.array([1, None], dtype="Int64")},
], ids=["floats", "float and Int64"])
def test_a_frame_without_objects_is_read_as_it_is(columns):
    # Nothing is copied, so the frame's cache of columns stays.
    for name in CHECKS:
        frame = pd.DataFrame(columns)
        column = frame["f"]
        told(getattr(cc, name), frame)
        assert frame["f"] is column, name


class Tagged(pd.DataFrame):
    """A frame whose minimum reads a tag of its own, which its copy keeps."""

    _metadata = ["tag"]

    @property
    def _constructor(self):
        return Tagged

    def min(self, *args, **kwargs):
        return super().min(*args, **kwargs) * self.tag


@pytest.mark.parametrize("name", CHECKS[:2])
def test_a_frame_subclass_is_reduced_as_its_copy(name):
    def tagged():
        frame = Tagged({"f": [1.0, 2.0], "o": pd.Series([1, 2], dtype=object)})
        frame.tag = -1
        return frame

    assert told(getattr(cc, name), tagged()) == told(RENDERINGS[name], tagged())
    assert getattr(cc, name)(tagged()).tolist() == [False, False]


class OtherTable:
    """A table of another library, with objects beside numbers: a dtype per
    column, its own copy(), and a minimum that tells whether it is a copy."""

    def __init__(self, copied=False):
        self.dtypes = [np.dtype(float), np.dtype(object)]
        self.copied = copied

    def copy(self):
        return OtherTable(copied=True)

    def min(self, axis=None, out=None):
        return 1 if self.copied else -1


def test_a_table_of_another_library_is_copied_with_its_own_copy():
    assert [getattr(cc, name)(OtherTable()) for name in CHECKS[:2]] == [True, True]


@pytest.mark.parametrize("name", CHECKS)
def test_a_frame_over_arrays_is_reduced_as_its_copy(name):
    # A frame that pandas keeps as one array per column, not in blocks.
    def frame():
        with pd.option_context("mode.data_manager", "array"):
            return pd.DataFrame({"f": [1.0, -2.0], "o": pd.Series([Refusing(LookupError("o")), 3], dtype=object)})

    assert type(frame()._mgr).__name__ == "ArrayManager"
    assert told(getattr(cc, name), frame()) == told(RENDERINGS[name], frame()) == ("raised", LookupError, "o")
