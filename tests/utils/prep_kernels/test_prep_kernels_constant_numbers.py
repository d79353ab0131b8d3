"""get_constant_column_indices_missingvalues on object columns of plain numbers,
which are decided in one pass, and on the columns next to them that are not."""
import logging
import warnings

import numpy as np
import pytest

from quarn_libs.utils.prep_kernels import (
    get_constant_column_indices_missingvalues as constant_columns,
    global_missing_values_reference_list as MARKERS,
)

NAN = float("nan")


def column(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


@pytest.mark.parametrize("values, markers, constant", [
    ((1, 1.0, True), MARKERS, True),  # equal numbers of three types: one distinct value
    ((7.0, "?", 7, NAN, ""), MARKERS, True),
    ((7.0, "?", 8.0), MARKERS, False),
    ((0.0, -0.0), None, True),
    (("?", NAN, "-"), MARKERS, False),  # nothing left: not constant
    ((2.0, 2.0), [], True),
    ((2**53 + 1, 2**53 + 1), None, True),  # beyond exact doubles: the full route
    ((2**60, 2**60 + 1), MARKERS, False),
    ((1.5, NAN, 1.5), None, False),  # NaN kept: the full route decides
    ((1.5, None, 1.5), [None], True),
    ((1.5, "x", 1.5), ["?"], False),
    ((True, 1.0, 2, 3), [1, 3.0], True),  # markers match numbers by value
    ((0.0, -0.0, 5), [False], True),
    ((4, 2**60), [2**60], True),  # a marker beyond exact doubles: the full route  # a kept text: the full route, as text
    # Ints no double holds, kept: equal as the interpreter compares them.
    ((2**60, 2**60, 7), [7], True),
    ((7, 2**60, 7), None, False),
    ((2**60, float(2**60), 2**60), MARKERS, True),
    ((2**60 + 1, float(2**60)), None, False),
    ((2**70, 2**70, NAN), MARKERS, True),
    ((True, 2**64), None, False),
    ((2**63, 2**63 - 1), [None], False),
])
def test_plain_number_columns(values, markers, constant):
    col = column(*values)
    assert constant_columns(col, markers) == ([0] if constant else [])
    assert constant_columns(col, markers, reverse_flag=True) == ([] if constant else [0])
    matrix = np.empty((len(values), 2), dtype=object)
    matrix[:, 0] = col
    matrix[:, 1] = col
    assert constant_columns(matrix, markers) == ([0, 1] if constant else [])


def test_a_late_text_still_logs_the_conversion(caplog):
    caplog.set_level(logging.WARNING)
    assert constant_columns(column(1.0, 2.0, 3.0, "a"), None) == []
    assert "Converting to string column" in caplog.text


def test_matrix_of_mixed_columns(caplog):
    caplog.set_level(logging.WARNING)
    m = np.empty((3, 4), dtype=object)
    m[:, 0] = [1.0, "?", 1]
    m[:, 1] = [1.0, "a", 1.0]  # text among numbers: compared as text, with the warning
    m[:, 2] = [3, 4, float("nan")]
    m[:, 3] = [9, 9, 9]
    assert constant_columns(m, MARKERS) == [0, 3]
    assert constant_columns(m, MARKERS, reverse_flag=True) == [1, 2]
    assert "Converting to string column" in caplog.text


@pytest.mark.parametrize("values", [(1.0, 2.0, None), (2**60, 2**61, None), (2**60, 2**60, None)])
def test_a_late_unorderable_entry_still_raises(values):
    with pytest.raises(Exception, match="Exception raised!"):
        constant_columns(column(*values), None)


@pytest.mark.parametrize("values", [(2**60, 2**61, "a"), ("a", "b", 2**60)])
def test_a_late_text_among_big_ints_still_logs_the_conversion(values, caplog):
    caplog.set_level(logging.WARNING)
    assert constant_columns(column(*values), None) == []
    assert "Converting to string column" in caplog.text


def test_odd_markers_take_the_full_route():
    class Seven:
        def __eq__(self, other):
            return other == 7

        def __hash__(self):
            return hash(7)

    assert constant_columns(column(7, 8, 7), [Seven()]) == [0]
    assert constant_columns(column(7, 8, 7), (Seven(),), reverse_flag=True) == []


def test_read_only_and_strided():
    m = np.empty((4, 3), dtype=object)
    m[:] = 5.0
    m[1, 2] = 6.0
    view = m[:, ::2]
    view.flags.writeable = False
    assert constant_columns(view, MARKERS) == [0]


# Typed columns: read in place until the second value ----------------------

from hostile_inputs import LAYOUTS, byte_swapped  # noqa: E402
from loop_widths import LOOP_WIDTHS, at_width  # noqa: E402
from quarn_libs.utils.prep_kernels import get_unique_values  # noqa: E402

TYPED = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float32", "float64"]
TYPED_LAYOUTS = {"plain": lambda a: a, "byte-swapped": byte_swapped, **LAYOUTS}


def payload_nan(bits):
    return np.array([bits], dtype=np.uint64).view(np.float64)[0]


# (values, markers): a block holds 256 entries, so long columns cross
# blocks and put the second value on either side of a boundary.
TYPED_CASES = [
    ([5] * 600, None),
    ([5] * 600, MARKERS),
    ([5] * 300 + [0] + [5] * 300, [0]),
    ([5] * 300 + [0] + [5] * 300, MARKERS),
    ([0] * 256 + [5] * 300, [0]),  # the first kept value in a later block
    ([5] * 256 + [6], MARKERS),
    ([5] * 255 + [6], None),
    ([5] * 700 + [6], [6.0]),
    ([0, 5, 5, 1, 5], [True, False]),  # True and False match 1 and 0
    ([1, 2, 1], [2.5, "2", None]),  # neither a text nor another number matches 2
    ([3, 3], [3]),  # nothing left
    ([4], None),
    ([7, 7, 9], [9, 8, 7]),
    ([2**53 + 1, 2**53], [float(2**53)]),  # the float matches 2^53 alone
    ([2**53 + 1, 2**53 + 1], None),
    ([2**63 + 5, 2**63 + 5, 2**63 + 6], [2**63 + 6]),
    ([-3, -3, -3], [-4]),
    ([1.5, NAN] * 300, [NAN]),
    ([1.5, NAN] * 300, None),  # a kept NaN is a second value
    ([NAN] * 300, None),  # every NaN is one value
    ([NAN] * 300, MARKERS),  # nothing left
    ([NAN, 2.5, NAN], ["?", None]),  # None among the markers leaves NaN out
    ([NAN] + [2.5] * 300 + [NAN], [2.5]),
    ([payload_nan(0x7FF8000000000001), payload_nan(0xFFF800000000BEEF), NAN], None),
    ([0.0, -0.0, 0.0], None),  # one value
    ([-0.0, 0.0, 1.0], [1]),
    ([1.0, 1.0, 2.0], [2]),  # a whole float matches an int marker
    ([0.1, 0.1, 0.2], [0.2]),
    ([3.0] * 400 + [3.0000001], MARKERS),
]


def typed_column(values, dtype):
    """The values in `dtype`, or None where it cannot hold them as they are."""
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        try:
            col = np.array(values, dtype=dtype)
        except (OverflowError, ValueError):
            return None
    if dtype.startswith("float"):
        return col if all(a == b or (a != a and b != b) for a, b in zip(col.tolist(), values)) else None
    whole = all(isinstance(v, int) or (v == v and float(v).is_integer()) for v in values)
    return col if whole and col.tolist() == [int(v) for v in values] else None


# Each case in every dtype that holds its values as they are, the float
# columns on both widths of the float kernel's loops.
TYPED_COLUMNS = [pytest.param(typed_column(values, dtype), markers, width, id=f"{dtype}-{k}-{width}")
                 for k, (values, markers) in enumerate(TYPED_CASES) for dtype in TYPED
                 if typed_column(values, dtype) is not None
                 for width in (LOOP_WIDTHS if dtype.startswith("float") else LOOP_WIDTHS[:1])]


@pytest.mark.parametrize("layout", list(TYPED_LAYOUTS))
@pytest.mark.parametrize("col, markers, width", TYPED_COLUMNS)
def test_typed_columns_count_as_the_distinct_values_do(col, markers, width, layout):
    run = at_width(width)
    X = TYPED_LAYOUTS[layout](col)
    expected = len(get_unique_values(X, markers)) == 1
    assert run(constant_columns, X, markers) == ([0] if expected else [])
    assert run(constant_columns, X, markers, reverse_flag=True) == ([] if expected else [0])
    # The same column in a matrix, next to a copy of itself shifted by one.
    matrix = TYPED_LAYOUTS[layout](np.stack([col, np.roll(col, 1)], axis=1))
    assert run(constant_columns, matrix, markers) == ([0, 1] if expected else [])


@pytest.mark.parametrize("values, markers, constant", [
    ([5] * 600, MARKERS, True),
    ([5] * 256 + [6], MARKERS, False),
    ([1.5, NAN] * 300, [NAN], True),
    ([1.5, NAN] * 300, None, False),
    ([NAN] * 300, None, True),
    ([NAN] * 300, MARKERS, False),
    ([0.0, -0.0, 0.0], None, True),
    ([2**53 + 1, 2**53], [float(2**53)], True),
    ([0, 5, 5, 1, 5], [True, False], True),
])
def test_typed_columns_known_answers(values, markers, constant):
    dtype = "float64" if any(isinstance(v, float) for v in values) else "int64"
    assert constant_columns(np.array(values, dtype=dtype), markers) == ([0] if constant else [])


def test_typed_empty_and_no_columns():
    # An empty column holds no value; the markers' search of one reads its
    # first entry, as the flattening of a column does.
    assert constant_columns(np.array([], dtype=np.int64), None, reverse_flag=True) == [0]
    assert constant_columns(np.empty((0, 2)), [], reverse_flag=True) == [0, 1]
    with pytest.raises(IndexError):
        constant_columns(np.array([], dtype=np.float64), MARKERS)
    assert constant_columns(np.empty((3, 0)), MARKERS) == []


class EqualToSeven:
    """Equal to 7 by its own __eq__: a marker whose look-up is the interpreter's."""

    def __eq__(self, other):
        return other == 7

    def __hash__(self):
        return hash(7)


@pytest.mark.parametrize("dtype", ["int64", "float64", "uint8"])
def test_typed_markers_are_read_once(dtype):
    # An iterator is spent once read: a route that read it again would leave
    # nothing out.
    col = np.array([7, 8, 8, 7], dtype=dtype)
    assert constant_columns(col, iter([7])) == [0]
    assert constant_columns(col, iter([EqualToSeven()])) == [0]  # the interpreter's look-up
    assert constant_columns(col, iter([EqualToSeven(), NAN])) == [0]


def test_typed_column_rewritten_while_the_markers_are_read():
    col = np.array([1.0, 2.0, 1.0, 3.0])

    class Rewriter:
        def __hash__(self):
            col[:] = 4.0  # the column as it stands afterwards is what counts
            return 1

        def __eq__(self, other):
            return False

    assert constant_columns(col, [Rewriter(), NAN]) == [0]
    col[:] = [1.0, 2.0, 1.0, 3.0]
    assert len(get_unique_values(col, [Rewriter(), NAN])) == 1
