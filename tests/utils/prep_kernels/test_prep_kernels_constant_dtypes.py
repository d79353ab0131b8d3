"""get_constant_column_indices_missingvalues on every dtype a column may have,
read in place until its second value: the answer is the one its steps give
(the markers' mask, the entries it leaves, NumPy's unique of them), with the
same warnings and log lines, wherever the second value, the markers and NaN
stand, in every layout, on both loop widths."""
import logging

import numpy as np
import pytest

import prep_kernels_literal as literal
from hostile_inputs import LAYOUTS, ONE_COLUMN_LAYOUTS, byte_swapped, told_and_warned
from loop_widths import LOOP_WIDTHS, at_width
from quarn_libs.utils.prep_kernels import get_constant_column_indices_missingvalues as constant_columns
from quarn_libs.utils.prep_kernels import get_unique_values

NAN = float("nan")
ROWS = 768
# Where a second value stands: the second and third rows, either side of
# the loops' blocks of 256 entries, and the last row.
POSITIONS = [1, 2, 255, 256, 257, 511, 512, ROWS - 1]

DTYPES = ["bool", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16", "float32",
          "float64", "longdouble", "U8"]


def values_of(dtype):
    """(the column's value, a second value, a value a marker matches) in
    `dtype`."""
    if dtype == "bool":
        return True, False, False
    if dtype == "U8":
        return "t0000007", "t0000003", "?"
    return 7, 3, 0


def markers_of(dtype):
    """Marker lists: none, NaN alone, NaN and the marked value, and NaN with
    the second value (which then leaves nothing but the first)."""
    value, second, marked = values_of(dtype)
    return {"none": None, "[nan]": [NAN], "marked": [NAN, marked], "second": [second, NAN]}


def cases(dtype):
    """(name, entries) of ROWS entries each."""
    value, second, marked = values_of(dtype)
    floats = dtype.startswith("float") or dtype == "longdouble"
    out = [("uniform", [value] * ROWS)]
    for p in POSITIONS:
        out.append((f"second at {p}", [value] * p + [second] + [value] * (ROWS - p - 1)))
        # Marked entries (and NaN in floats) every third row, the first kept
        # value late too.
        mixed = [marked if k % 3 == 1 else value for k in range(ROWS)]
        if floats:
            mixed = [NAN if k % 3 == 2 else v for k, v in enumerate(mixed)]
        mixed[p] = second
        out.append((f"marked and NaN, second at {p}", mixed))
        out.append((f"marked until {p}", [marked] * p + [value] * (ROWS - p)))
        if floats:
            out.append((f"NaN at {p}", [value] * p + [NAN] + [value] * (ROWS - p - 1)))
    out.append(("all marked", [marked] * ROWS))
    if floats:
        out += [("zeros of both signs", [0.0, -0.0] * (ROWS // 2)),
                # -0.0 asked about beside the second value.
                ("zeros of both signs and the second value", [0.0, -0.0, second] * (ROWS // 3)),
                ("NaN throughout", [NAN] * ROWS),
                ("NaN and a value", [NAN] * 300 + [value] + [NAN] * (ROWS - 301)),
                ("infinities", [np.inf] * 300 + [-np.inf] + [np.inf] * (ROWS - 301))]
    return out


def column(entries, dtype):
    x = np.array(entries, dtype=dtype)
    if dtype == "float16":
        # NaN of other payloads and signs: one value with any NaN.
        bits = x.view(np.uint16)
        bits[np.isnan(x) & (np.arange(len(x)) % 4 == 0)] = 0xFE01
    if dtype in ("float32", "float64"):
        bits = x.view(np.uint32 if dtype == "float32" else np.uint64)
        payload = 0xFFC00001 if dtype == "float32" else 0xFFF8000000000001
        bits[np.isnan(x) & (np.arange(len(x)) % 4 == 0)] = payload
    return x


def steps(X, markers):
    """The documented steps for a column (or a matrix of one column handed
    over whole): position 0 when exactly one distinct value is left."""
    values, _ = literal.unique(X, markers)
    return [0] if len(values) == 1 else []


TYPED_LAYOUTS = {"plain": lambda a: a, "byte-swapped": byte_swapped, **LAYOUTS,
                 **{f"n x 1 {name}": make for name, make in ONE_COLUMN_LAYOUTS.items()}}


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("layout", list(TYPED_LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_answers_as_its_steps(dtype, layout, width):
    run = at_width(width)
    for name, entries in cases(dtype):
        col = column(entries, dtype)
        for marker_name, markers in markers_of(dtype).items():
            X = TYPED_LAYOUTS[layout](col)
            theirs = told_and_warned(steps, X, markers)
            ours = told_and_warned(run, constant_columns, X, markers)
            assert ours == theirs, (name, marker_name)
            one = theirs[0] == ("ok", ("list", [0]))
            assert run(constant_columns, X, markers, True) == ([] if one else [0]), (name, marker_name)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("dtype", DTYPES)
def test_every_dtype_in_a_matrix_of_columns(dtype, width):
    # Each column of a wider matrix is read through its stride.
    run = at_width(width)
    for name, entries in cases(dtype)[:12]:
        col = column(entries, dtype)
        X = np.stack([col, col[::-1], np.roll(col, 256)], axis=1)
        for markers in markers_of(dtype).values():
            expected = literal.constant_columns(X, markers)
            assert run(constant_columns, X, markers) == expected, name


def test_the_tables_meet_both_answers_on_every_dtype():
    # Each dtype's table holds constant columns and columns of two values
    # under each marker list (the tables cannot pass by one answer alone).
    for dtype in DTYPES:
        for markers in markers_of(dtype).values():
            answers = {tuple(steps(column(entries, dtype), markers)) for _, entries in cases(dtype)}
            assert answers == {(0,), ()}, (dtype, markers)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
def test_bool_bytes_other_than_one_are_true(width):
    run = at_width(width)
    raw = np.array([1, 2, 255] * 300, dtype=np.uint8).view(np.bool_)
    assert run(constant_columns, raw, [NAN]) == [0]
    raw = np.array([2] * 600 + [0], dtype=np.uint8).view(np.bool_)
    assert run(constant_columns, raw, None) == []
    assert run(constant_columns, raw, [False]) == [0]


@pytest.mark.parametrize("dtype", ["bool", "float16", "longdouble", "U8", "int64", "float64"])
def test_empty_columns_end_as_their_steps(dtype):
    for X in (np.empty(0, dtype), np.empty((0, 1), dtype)):
        for markers in markers_of(dtype).values():
            assert told_and_warned(constant_columns, X, markers) == told_and_warned(steps, X, markers)


# Object columns of texts -------------------------------------------------


def own_texts(texts):
    """An object column whose every row is a str object of its own."""
    out = np.empty(len(texts), dtype=object)
    out[:] = ["".join(list(t)) for t in texts]
    return out


class Counted:
    """A value whose equality and hash run code: each call counted, and the
    column it sits in rewritten (its later rows made "t0000003")."""

    calls = 0

    def __init__(self, column=None):
        self.column = column

    def __eq__(self, other):
        Counted.calls += 1
        if self.column is not None:
            self.column[-3:] = "t0000003"
        return False

    def __lt__(self, other):
        Counted.calls += 1
        return False

    def __gt__(self, other):
        Counted.calls += 1
        return False

    def __hash__(self):
        Counted.calls += 1
        if self.column is not None:
            self.column[-3:] = "t0000003"
        return 11

    def __str__(self):
        return "counted"


def text_column(kind, p):
    """ROWS texts "t0000007", with at row p what `kind` names."""
    texts = ["t0000007"] * ROWS
    if kind == "second text":
        texts[p] = "t0000003"
    if kind == "second text, longer":
        texts[p] = "t00000077"
    if kind == "second text, wider":
        texts[p] = "t000000\u20ac"
    X = own_texts(texts)
    if kind == "marker":
        X[p] = "?"
    if kind == "NaN":
        X[p] = NAN
    if kind == "None":
        X[p] = None
    if kind == "number":
        X[p] = 7.0
    if kind == "second text, then a number":
        X[1] = "t0000003"
        X[p] = 7.0
    if kind == "second text, then NaN":
        X[1] = "t0000003"
        X[p] = NAN
    if kind == "str subclass":
        X[p] = np.str_("t0000007")
    if kind == "second text, then a rewriting value":
        X[1] = "t0000003"
        X[p] = Counted(X)
    if kind == "rewriting value":
        X[p] = Counted(X)
    return X


TEXT_KINDS = ["uniform", "second text", "second text, longer", "second text, wider", "marker", "NaN", "None",
              "number", "second text, then a number", "second text, then NaN", "str subclass",
              "second text, then a rewriting value", "rewriting value"]
TEXT_MARKERS = {"none": None, "[nan]": [NAN], "texts and NaN": ["?", NAN], "tuple": ("?", "", NAN),
                "second text": ["t0000003"]}


def logged_and_warned(call, caplog, *args):
    caplog.clear()
    Counted.calls = 0
    with caplog.at_level(logging.WARNING):
        ended = told_and_warned(call, *args)
    return ended, [r.getMessage() for r in caplog.records], Counted.calls


def text_steps(X, markers):
    from quarn_libs.utils.prep_kernels import logger
    values, warned = literal.unique(X, markers)
    if warned:
        logger.warning(warned)
    return [0] if len(values) == 1 else []


def by_distinct_values(X, markers):
    """The constant test through get_unique_values, which reads every value."""
    return [0] if len(get_unique_values(X, markers)) == 1 else []


@pytest.mark.parametrize("layout", ["column", "n x 1", "read-only", "unaligned"])
@pytest.mark.parametrize("p", [2, 300, ROWS - 1])
@pytest.mark.parametrize("kind", TEXT_KINDS)
def test_object_texts_answer_as_their_steps(kind, p, layout, caplog):
    shapes = {"column": lambda X: X, "n x 1": lambda X: X.reshape(-1, 1),
              "read-only": LAYOUTS["read_only"], "unaligned": LAYOUTS["unaligned"]}
    for name, markers in TEXT_MARKERS.items():
        ends = []
        for run in (text_steps, constant_columns, by_distinct_values):
            # A column of its own each time: a value may rewrite it.
            X = shapes[layout](text_column(kind, p))
            ends.append(logged_and_warned(run, caplog, X, markers))
        # The steps' answer and log lines; a value whose code runs is met
        # by the distinct values' own route, as often (the steps' sort
        # compares in an order of its own).
        assert ends[1][:2] == ends[0][:2], name
        assert ends[1] == ends[2], name
        if "rewriting" in kind:
            assert ends[1][2] > 0  # the value's own code ran in the call


def test_object_text_table_meets_every_ending(caplog):
    # Constant and not, a logged conversion, and the rewriting value's code
    # run: the table holds each.
    endings = set()
    for kind in TEXT_KINDS:
        for markers in TEXT_MARKERS.values():
            (told, _), logged, calls = logged_and_warned(text_steps, caplog, text_column(kind, 300), markers)
            endings.add((told == ("ok", ("list", [0])), bool(logged), calls > 0))
    assert {(True, False, False), (False, False, False), (False, True, False), (False, False, True)} <= endings


def test_object_texts_in_a_matrix_of_columns(caplog):
    m = np.empty((ROWS, 3), dtype=object)
    m[:, 0] = own_texts(["t0000007"] * ROWS)
    m[:, 1] = text_column("second text", 500)
    m[:, 2] = text_column("second text, then a number", 600)
    ends = [logged_and_warned(lambda X, r: literal.constant_columns(X, r), caplog, m, [NAN])[0],
            logged_and_warned(constant_columns, caplog, m, [NAN])[0]]
    assert ends[0] == ends[1]
    assert ends[1][0] == ("ok", ("list", [0]))
