"""The rows whose target is missing or takes listed values."""
import numpy as np
import pandas as pd
import pytest

import quarn_libs.utils.split_guard as sg
from hostile_inputs import ONE_COLUMN_LAYOUTS, normalise, told_and_warned
from hostile_inputs import byte_swapped, read_only, reversed_view, strided, unaligned, with_signalling_nan
from hostile_inputs import self_removing_column, survives_debug_allocator, told
from loop_widths import LOOP_WIDTHS, at_width

WORDS = np.array(["one", "two", "three", "four"])


def missing_y():
    return np.array(["a", "?", np.nan, "b"], dtype=object)


@pytest.mark.parametrize("kwargs, expected", [
    ({}, [1, 2]),
    ({"output_type": "whatever"}, [1, 2]),
    ({"output_type": None}, [1, 2]),
    ({"output_non_missing_indicator_flag": True}, [0, 3]),
    ({"missing_values_reference_list": ["b"]}, [3]),
])
def test_missing_indicator_positions(kwargs, expected):
    got = sg.missing_values_indicator(missing_y(), **kwargs)
    assert got == expected and all(type(p) is int for p in got)


def test_missing_indicator_arrays():
    ints = sg.missing_values_indicator(missing_y(), output_type="int")
    assert ints.dtype == np.int64 and ints.tolist() == [0, 1, 1, 0]
    bools = sg.missing_values_indicator(missing_y(), output_type="bool", output_non_missing_indicator_flag=True)
    assert bools.dtype == bool and bools.tolist() == [True, False, False, True]


def test_missing_indicator_uses_the_shared_marker_tuple(monkeypatch):
    seen = []

    def spy(X, markers, stop_at_one_missing_value_flag=None):
        seen.append((X, markers, stop_at_one_missing_value_flag))
        return np.zeros(len(X), dtype=bool), [], []

    monkeypatch.setattr(sg, "numpy_compute_missing_indicator", spy)
    frame = pd.DataFrame({"t": ["?", "x"]})
    assert sg.missing_values_indicator(frame) == []
    X, markers, flag = seen[0]
    assert markers is sg.global_missing_values_reference_list and flag is False
    assert isinstance(X, np.ndarray) and X.shape == (2, 1)


@pytest.mark.parametrize("layout", ["strided", "readonly", "two_columns", "empty"])
def test_positions_from_any_mask_layout(monkeypatch, layout):
    base = np.array([[True, False], [False, False], [True, True], [False, True]])
    mask = {
        "strided": base[:, 0],
        "readonly": np.require(base[:, 1], requirements="C"),
        "two_columns": base,
        "empty": np.zeros(0, dtype=bool),
    }[layout]
    if layout == "readonly":
        mask.setflags(write=False)
    monkeypatch.setattr(sg, "numpy_compute_missing_indicator", lambda X, m, stop_at_one_missing_value_flag: (mask, [], []))
    assert sg.missing_values_indicator(np.zeros(4)) == np.where(mask)[0].tolist()


def test_series_targets_are_read_by_position():
    y = pd.Series(["a", "?", "b", np.nan], index=[10, 3, 2, 1])
    assert sg.missing_values_indicator(y) == [1, 3]
    y_kept, kept, y_missing, missing = sg.numpy_remove_missing_target_rows(y)
    assert kept == [0, 2] and missing == [1, 3]
    assert y_kept.tolist() == ["a", "b"] and list(y_kept.index) == [10, 2]
    assert y_missing.iloc[0] == "?"
    y = pd.Series([5, 7, 5, 9], index=[3, 2, 1, 0])
    y_ref, y_other, ref, other = sg.numpy_split_on_target_values(y, ref_values=[5], return_indices=True)
    assert (ref, other) == ([0, 2], [1, 3])
    assert y_ref.tolist() == [5, 5] and y_other.tolist() == [7, 9]


@pytest.mark.parametrize("ref_values", [["two", "one"], {"one", "two"}, ("one", "two")])
@pytest.mark.parametrize("kwargs, expected", [
    ({}, [0, 1]),
    ({"output_type": "int"}, [1, 1, 0, 0]),
    ({"output_type": "bool"}, [True, True, False, False]),
    ({"output_type": "bool", "output_non_reference_indicator_flag": True}, [False, False, True, True]),
    ({"output_type": None, "output_non_reference_indicator_flag": True}, [2, 3]),
])
def test_ref_values_indicator(ref_values, kwargs, expected):
    got = sg.ref_values_indicator(WORDS, ref_values, **kwargs)
    assert type(got) is list and got == expected
    assert all(type(v) is type(expected[0]) for v in got)


@pytest.mark.parametrize("ref_values", [None, [], set()])
def test_ref_values_indicator_without_values(ref_values):
    assert sg.ref_values_indicator(WORDS, ref_values, output_type="int") == []


def test_ref_values_indicator_refusals():
    with pytest.raises(ValueError) as info:
        sg.ref_values_indicator(["one"], ["one"])
    assert str(info.value) == "y is not of type: pd.DataFrame or np.array. y type: <class 'list'>"
    with pytest.raises(TypeError, match="output_type.*str.*int"):
        sg.ref_values_indicator(WORDS, ["one"], output_type=1)
    with pytest.raises(TypeError):
        sg.ref_values_indicator(WORDS, 5)


def test_ref_values_indicator_on_a_frame_names_rows_per_cell():
    frame = pd.DataFrame({"a": [1, 2, 1], "b": [1, 0, 0]})
    assert sg.ref_values_indicator(frame, [1]) == [0, 0, 2]
    assert sg.ref_values_indicator(pd.Series([1, 2], index=[9, 8]), [2], output_type="int") == [0, 1]


class Noisy:
    """Equal to everything; its comparisons empty the list being filtered."""

    def __init__(self, victim):
        self.victim = victim

    def __hash__(self):
        return 0

    def __eq__(self, other):
        self.victim.clear()
        return False


@pytest.mark.parametrize("full, exclude, expected", [
    ([3, 1, 3, 2], [3], [1, 2]),
    ([3, 1, 3, 2], [], [3, 1, 3, 2]),
    ([], [1], []),
    (["a", 1, 1.0, None], [1, None], ["a"]),
])
def test_filter_list(full, exclude, expected):
    got = sg.filter_list(full, exclude)
    assert got == expected and got is not full


def test_filter_list_refusals():
    with pytest.raises(TypeError, match="full_list.*list.*tuple"):
        sg.filter_list((1, 2), [1])
    with pytest.raises(TypeError, match="exclude_list.*list.*MyList"):
        sg.filter_list([1], type("MyList", (list,), {})([1]))
    with pytest.raises(TypeError):
        sg.filter_list(None, [1])
    with pytest.raises(TypeError):
        sg.filter_list([1], None)
    with pytest.raises(TypeError):
        sg.filter_list([[1]], [2])
    with pytest.raises(TypeError):
        sg.filter_list([1], [[2]])


def test_filter_list_survives_items_that_change_the_list():
    def run(fn):
        full = [None, 1, 2]
        first = Noisy(full)
        full[0] = first
        # The set lookup of the first item compares it with an equal-hash
        # entry, whose __eq__ empties the list: the loop must stop there.
        return fn(full, [Noisy(full)]), first

    got, first = run(sg.filter_list)
    expected, _ = run(lambda full, exclude: [i for i in full if i not in set(exclude)])
    assert len(got) == len(expected) == 1 and got[0] is first


def test_remove_missing_target_rows():
    y = np.array(["a", "?", "b"], dtype=object)
    y_kept, kept, y_missing, missing = sg.numpy_remove_missing_target_rows(y)
    assert y_kept.tolist() == ["a", "b"] and kept == [0, 2]
    assert y_missing.tolist() == ["?"] and missing == [1]
    X = np.arange(6).reshape(3, 2)
    X_kept, y_kept, kept, X_missing, y_missing, missing = sg.numpy_remove_missing_target_rows(y, X)
    assert X_kept.tolist() == [[0, 1], [4, 5]] and X_missing.tolist() == [[2, 3]]


def test_remove_missing_target_rows_with_nothing_missing():
    y, X = np.array([1.0, 2.0, 3.0]), np.zeros((3, 2))
    got = sg.numpy_remove_missing_target_rows(y, X)
    assert got[0] is X and got[1] is y and got[2] == [0, 1, 2] and got[3:] == (None, None, [])
    got = sg.numpy_remove_missing_target_rows(y)
    assert got[0] is y and got[1:] == ([0, 1, 2], None, [])


def test_split_on_target_values():
    y = np.array([5, 7, 5, 9])
    y_ref, y_other = sg.numpy_split_on_target_values(y, ref_values=[5])
    assert y_ref.tolist() == [5, 5] and y_other.tolist() == [7, 9]
    got = sg.numpy_split_on_target_values(y, ref_values=[5], return_indices=True)
    assert got[2:] == ([0, 2], [1, 3])
    X = np.arange(8).reshape(4, 2)
    X_ref, y_ref, X_other, y_other = sg.numpy_split_on_target_values(y, X, [5])
    assert X_ref.tolist() == [[0, 1], [4, 5]] and X_other.tolist() == [[2, 3], [6, 7]]
    frame = pd.DataFrame(X, index=[9, 8, 7, 6])
    X_ref, y_ref, X_other, y_other = sg.numpy_split_on_target_values(y, frame, {5})
    assert isinstance(X_ref, np.ndarray) and X_other.tolist() == [[2, 3], [6, 7]]


def test_split_on_target_values_unchanged_paths():
    y, X = np.array([1, 2]), np.zeros((2, 2))
    assert sg.numpy_split_on_target_values(y, X, []) is X
    assert sg.numpy_split_on_target_values(y, ref_values=None) is y
    frame = pd.DataFrame(X)
    got = sg.numpy_split_on_target_values(y, frame, [5], return_indices=True)
    assert got[0] is None and got[1] is None and got[2] is frame and got[3] is y and got[4:] == ([], [0, 1])
    with pytest.raises(ValueError):
        sg.numpy_split_on_target_values(y, ref_values=np.array([1, 2]))
    with pytest.raises(ValueError, match="y is not of type"):
        sg.numpy_split_on_target_values([1, 2], ref_values=[1])


def indicate_on_emptying_labels():
    # The element empties the labels when compared, then leaves the answer
    # to the other side, with itself freed unless something holds it.
    # NumPy's membership test runs on the caller's labels themselves, as
    # written in Python with every label held: it meets the labels after
    # the element (at `position` among v0 .. v4) as they then stand, None.
    for position, rows in ((0, []), (2, [1])):
        labels = self_removing_column(position=position, answer=NotImplemented)
        assert told(sg.ref_values_indicator, labels, ["v1", "v3"]) == ("ok", ("list", rows)), position
        labels = self_removing_column(position=position, answer=NotImplemented)
        held = list(labels)  # noqa: F841 - every label kept alive for the call
        assert np.flatnonzero(np.isin(labels, ["v1", "v3"])).tolist() == rows, position


def test_ref_values_indicator_on_labels_that_empty_themselves_answers_as_numpy_on_them():
    indicate_on_emptying_labels()


def test_ref_values_indicator_on_labels_that_empty_themselves():
    survived, errors = survives_debug_allocator(__file__, (
        "from test_split_guard_target_rows import indicate_on_emptying_labels\n"
        "indicate_on_emptying_labels()"))
    assert survived, errors


class Uncopied(pd.DataFrame):
    """A frame whose copy() refuses."""

    def copy(self, deep=True):
        raise RuntimeError("not copied")


@pytest.mark.parametrize("columns", [
    {"o": pd.Series(["a", "b"], dtype=object)},
    {"o": pd.Series(["a", "b"], dtype=object), "f": [1.0, 2.0]},
], ids=["objects alone", "objects and floats"])
def test_a_frame_is_compared_itself_not_its_copy(columns):
    frame = Uncopied(columns)
    assert sg.ref_values_indicator(frame, ["a"], False, "bool") == np.isin(frame, ["a"]).tolist()


FLOAT_TARGET_VALUES = [0.0, -0.0, np.nan, 1.5, 1.0, np.inf, 2.0**53, 2.0**64, 7.0]
FLOAT_TARGET_MARKERS = [None, [np.nan, 0], [0], [True, 1.5], ["?", "", "-", np.nan], [2**53 + 1], [2**64, 2**70],
                        (None,), [], [pd.NA], [np.float32(1.5)]]


def through_the_call(X, markers, stop_at_one_missing_value_flag):
    """prep_kernels' own indicator, called through a function of the test's:
    the indicator reads its first result."""
    from quarn_libs.utils import prep_kernels as pk
    return pk.numpy_compute_missing_indicator(X, markers, stop_at_one_missing_value_flag=stop_at_one_missing_value_flag)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "one-column frame", "series", "n-by-1"])
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
def test_float_targets_answer_as_the_indicator_called_through(monkeypatch, dtype, layout, width):
    run = at_width(width)
    with np.errstate(all="ignore"):
        x = np.array(FLOAT_TARGET_VALUES * 60, dtype)
    y = {"plain": x, "strided": np.repeat(x, 2)[::2], "byte-swapped": x.astype(x.dtype.newbyteorder()),
         "one-column frame": pd.DataFrame({"t": x}), "series": pd.Series(x), "n-by-1": x.reshape(-1, 1)}[layout]
    for markers in FLOAT_TARGET_MARKERS:
        for output_type in ("list", "bool", "int"):
            ours = run(sg.missing_values_indicator, y, markers, False, output_type)
            with monkeypatch.context() as m:
                m.setattr(sg, "numpy_compute_missing_indicator", through_the_call)
                called = sg.missing_values_indicator(y, markers, False, output_type)
            assert type(ours) is type(called) and np.asarray(ours).dtype == np.asarray(called).dtype
            assert np.asarray(ours).tolist() == np.asarray(called).tolist(), (markers, output_type)


def test_a_float_target_builds_only_the_mask_it_reads():
    """Both markers occur: their masks and the mask of either are not made,
    the one mask read is."""
    import tracemalloc
    y = np.where(np.arange(10**5) % 2 == 0, np.nan, 0.0)
    tracemalloc.start()
    try:
        mask = sg.missing_values_indicator(y, [np.nan, 0], False, "bool")
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert mask.all() and peak < 2 * y.size


def one_column_target(dtype):
    """Zeros, NaN (the text nan in texts, none in int64), 1.5 (7 in int64)
    and the text ? in texts and objects, at 300 rows."""
    if dtype == "i8":
        return np.arange(300) % 3 * 7
    if dtype in ("U4", "O"):
        return np.array(["0", "nan", "1.5", "?"] * 75, dtype)
    return np.array([0, np.nan, 1.5] * 100, dtype)


@pytest.mark.parametrize("layout", ONE_COLUMN_LAYOUTS)
@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g", "i8", "O", "U4"])
def test_a_target_as_a_matrix_of_one_column_answers_as_its_rows_joined(dtype, layout):
    """The indicator's mask is the one the missing indicator makes of the
    rows joined; a target of no rows fails where the column of none does
    (the first row read)."""
    for values in (one_column_target(dtype), np.empty(0, dtype)):
        y = ONE_COLUMN_LAYOUTS[layout](values)
        joined = np.concatenate(y).ravel() if len(y) else values
        for markers in ([np.nan, 0], [0], [np.nan], ["?", 1.5], [np.nan, *range(2, 10), 1.5]):
            for output_type in ("list", "bool", "int"):
                shown = (lambda r: (normalise(r), np.asarray(r).dtype.str))
                expected = told_and_warned(sg.missing_values_indicator, joined, markers, False, output_type,
                                           shown=shown)
                assert told_and_warned(sg.missing_values_indicator, y, markers, False, output_type,
                                       shown=shown) == expected, (markers, output_type, len(values))


# Rows of the tables below: two stretches of 4096 rows, three groups of 64
# and a last partial group of 37 rows, so that every boundary of 16, 32, 64,
# 256 and 4096 rows and a ragged end occur.
EDGE_ROWS = 2 * 4096 + 3 * 64 + 37
# Rows within a group of 64 at which a lone marker sits in every group.
GROUP_OFFSETS = [0, 1, 7, 8, 15, 16, 31, 32, 36, 37, 47, 48, 55, 56, 63]


def planted_masks(n=EDGE_ROWS):
    """The rows that hold a marker, by name: none, all, one row in every
    group of 64 at each offset (each alone in its group, so that no other
    marker keeps the group from being passed over), the first or last row
    alone, the rows around each stretch boundary, and 1 % and 50 % at random."""
    rng = np.random.default_rng(73)
    rows = np.arange(n)
    masks = {"none": np.zeros(n, bool), "all": np.ones(n, bool), "first row": rows == 0, "last row": rows == n - 1,
             "stretch edges": np.isin(rows, [4095, 4096, 8191, 8192, n - 38, n - 37]),
             "1 %": rng.random(n) < 0.01, "50 %": rng.random(n) < 0.5}
    for offset in GROUP_OFFSETS:
        masks[f"offset {offset}"] = rows % 64 == offset
    return masks


def marked_target(planted, dtype):
    """1.5 (1 in int64) in every row, and at the planted rows NaN or 0 in
    turn (0 alone in int64): the markers [nan, 0] match exactly those."""
    if np.dtype(dtype).kind == "i":
        return np.where(planted, 0, 1).astype(dtype)
    markers = np.where(np.arange(planted.size) % 2 == 0, np.nan, 0.0)
    return np.where(planted, markers, 1.5).astype(dtype)


TARGET_LAYOUTS = {
    "column": lambda a: a,
    "strided": strided,
    "reversed": reversed_view,
    "byte-swapped": byte_swapped,
    "read-only": read_only,
    "unaligned": unaligned,
    **{f"n-by-1 {name}": layout for name, layout in ONE_COLUMN_LAYOUTS.items()},
}


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("layout", TARGET_LAYOUTS)
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble", "int64"])
def test_missing_positions_at_every_block_edge(dtype, layout, width):
    """The positions are NumPy's flatnonzero of the rows that hold a marker
    (of the others, with the flag), as plain ints, in every layout, wherever
    the markers sit."""
    run = at_width(width)
    for name, planted in planted_masks().items():
        y = TARGET_LAYOUTS[layout](marked_target(planted, dtype))
        for flag, expected in ((False, planted), (True, ~planted)):
            got = run(sg.missing_values_indicator, y, [np.nan, 0], flag, "list")
            assert type(got) is list and all(type(p) is int for p in got), (name, flag)
            assert got == np.flatnonzero(expected).tolist(), (name, flag)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("swapped", [False, True])
@pytest.mark.parametrize("row", [0, 4095, 4096, EDGE_ROWS - 1])
def test_a_float32_signalling_nan_anywhere_answers_and_warns_as_the_marker_search(monkeypatch, row, swapped, width):
    """A signalling NaN in any stretch of the column leaves it to the marker
    search, whose cast to objects warns."""
    values = marked_target(planted_masks()["1 %"], "float32")
    y = with_signalling_nan(values, "float32", [row], swapped)
    ours = told_and_warned(at_width(width), sg.missing_values_indicator, y, [np.nan, 0], False, "list")
    with monkeypatch.context() as m:
        m.setattr(sg, "numpy_compute_missing_indicator", through_the_call)
        called = told_and_warned(sg.missing_values_indicator, y, [np.nan, 0], False, "list")
    assert ours == called


class Rewriting:
    """A flag or form whose truth test or comparison first sets every entry
    of the target to 0, a marker."""

    def __init__(self, y, value):
        self.y, self.value = y, value

    def __bool__(self):
        self.y[...] = 0
        return self.value

    def __eq__(self, other):
        self.y[...] = 0
        return self.value == other

    __hash__ = None


@pytest.mark.parametrize("which", ["flag", "output_type"])
def test_the_flag_and_the_form_are_read_after_the_column(which):
    """The mask is that of the column as the call met it: a flag or form that
    rewrites the target when tested does so after the column was read."""
    y = marked_target(planted_masks()["offset 63"], "float64")
    expected = np.flatnonzero(np.isnan(y) | (y == 0)).tolist()
    flag = Rewriting(y, False) if which == "flag" else False
    form = Rewriting(y, "list") if which == "output_type" else "list"
    assert sg.missing_values_indicator(y, [np.nan, 0], flag, form) == expected
    assert (y == 0).all()


def mask_of_bytes(values):
    """A boolean array over the given bytes (any byte not zero is true to
    NumPy's where)."""
    return np.array(values, np.uint8).view(bool)


@pytest.mark.parametrize("layout", ["contiguous", "strided", "reversed", "read-only", "odd bytes"])
def test_positions_of_long_masks_in_any_layout(monkeypatch, layout):
    """Whatever the indicator hands back, its positions are NumPy's where of
    it: masks of every planted shape, laid out any way, true bytes other
    than 1 included."""
    for name, planted in planted_masks().items():
        mask = {"contiguous": lambda m: m.copy(), "strided": strided, "reversed": reversed_view,
                "read-only": read_only,
                "odd bytes": lambda m: mask_of_bytes(np.where(m, np.array([1, 2, 0x80, 0xff])[np.arange(m.size) % 4], 0))}[layout](planted)
        monkeypatch.setattr(sg, "numpy_compute_missing_indicator",
                            lambda X, markers, stop_at_one_missing_value_flag: (mask, [], []))
        assert sg.missing_values_indicator(np.zeros(mask.size)) == np.where(mask)[0].tolist(), name
