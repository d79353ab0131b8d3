"""The float kernel's loops: those of every vector width this processor has
(AVX-512's 64 bytes and AVX2's 32 where it has them, and the 16 bytes that
every x86-64 and aarch64 runs) give the same masks and the same all-tests,
on every float dtype, layout and length about the 256-entry block, as the
loops its dispatch picked; all are numpy_isin's answer."""
import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from hostile_inputs import byte_swapped, reversed_view, strided, unaligned
from loop_widths import processor_widths

VALUES = [0.0, -0.0, 1.5, np.nan, np.inf, -np.inf, 2.0**-24, 65504.0, 0.1, 7.0]
LAYOUTS = {"plain": lambda a: a, "strided": strided, "reversed": reversed_view, "byte-swapped": byte_swapped,
           "unaligned": unaligned}
TESTS = [(True, []), (False, [0.0]), (True, [0.0]), (True, [1.5, 7.0, np.inf]), (False, [-np.inf, 65504.0, 0.1])]

WIDTHS = processor_widths()


@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("length", [0, 1, 255, 256, 257, 700])
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
def test_both_loops_give_one_answer(layer_probe, dtype, length, layout):
    with np.errstate(all="ignore"):
        values = np.array(VALUES, dtype)
    step = next(k for k in range(7, 100) if np.gcd(k, len(values)) == 1)
    x = values[(np.arange(length) * step) % len(values)]
    for nan, numbers in TESTS:
        # A column whose every entry passes, and one failing at each end and
        # at the last entry of the first block.
        passing = x[np.isin(x, numbers) | (nan & np.isnan(x))] if length else x
        for column in [x, passing] + [np.insert(passing, k, 3.0) for k in {0, len(passing), min(255, len(passing))}]:
            column = LAYOUTS[layout](column.astype(dtype))
            got = layer_probe.float_mask_loops(column, nan, numbers)
            expected = pk.numpy_isin(column, numbers + [np.nan] * nan) if len(column) else np.zeros(0, bool)
            assert [bytes for bytes, _, _ in got] == [0] + WIDTHS
            for bytes, mask, every in got:
                assert (bytes, mask) == (bytes, expected.tobytes())
                assert (bytes, every) == (bytes, bool(expected.all()))


# One pass for many marks: each mark's values (and NaN for the first), the
# marks numbered past eight and ten among them.
ROWS = 3 * 256 + 40
# Mark j's value 2 + j lies first at row FIRST[j] of a column of 1.5, and
# 150 rows after where the column goes on, or nowhere; NaN at rows 700 and
# 701 only. The first mark is found in the second block, the second in the
# third (its OR then begins with the first's mask), others in the first,
# the last block's last row or not at all.
FIRST = {0: 300, 1: 600, 2: 256, 3: 511, 5: 702, 8: 257, 9: 790, 10: 800, 12: 3, 16: ROWS - 1}


def marked_rows(dtype):
    x = np.full(ROWS, 1.5)
    for j, row in FIRST.items():
        x[row] = 2 + j
        if row + 150 < ROWS:
            x[row + 150] = 2 + j
    x[[700, 701]] = np.nan
    return x.astype(dtype)


@pytest.mark.parametrize("polled", [False, True])
@pytest.mark.parametrize("with_or", [False, True])
@pytest.mark.parametrize("width", [0] + WIDTHS)
@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "unaligned"])
@pytest.mark.parametrize("marks", [1, 2, 9, 10, 11, 17])
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
def test_one_pass_of_many_marks_writes_each_marks_mask_where_found(layer_probe, dtype, marks, layout, width,
                                                                    with_or, polled):
    """Each mark's mask is its own search's, written from row 0 once the
    mark is found anywhere, and never written when it is not; the OR of the
    masks is written once two are found."""
    column = LAYOUTS[layout](marked_rows(dtype))
    marks_list = [(j == 0, [2.0 + j]) for j in range(marks)]
    got, found, either = layer_probe.float_found_loops(column, marks_list, width, with_or, polled)
    values = column.astype(np.float64)
    expected = [(values == 2.0 + j) | (np.isnan(values) & (j == 0)) for j in range(marks)]
    assert found == [bool(e.any()) for e in expected]
    for mask, e, f in zip(got, expected, found):
        assert mask == (e.tobytes() if f else b"\xaa" * ROWS)
    if not with_or:
        assert either is None
    elif sum(found) >= 2:
        assert either == np.logical_or.reduce([e for e, f in zip(expected, found) if f]).tobytes()
    else:
        assert either == b"\xaa" * ROWS


# A float32 column of 1.5 with quiet NaNs at rows 10 and 400 and a
# signalling NaN at `where` (none for None): in the first block, at its last
# row, first in the second, in the last (partial) block.
SIGNALLING, QUIET, ONE_AND_A_HALF = 0x7F800001, 0x7FC00000, 0x3FC00000


def signalling_column(where):
    bits = np.full(700, ONE_AND_A_HALF, dtype="<u4")
    bits[[10, 400]] = QUIET
    if where is not None:
        bits[where] = SIGNALLING
    return bits.view("<f4")


@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("where", [None, 3, 255, 256, 699])
@pytest.mark.parametrize("nan, numbers", [(True, []), (False, [1.5]), (True, [2.0, 7.0]), (False, [])],
                         ids=["null", "number", "null and numbers", "nothing"])
def test_every_float32_pass_tells_a_signalling_nan(layer_probe, nan, numbers, where, layout):
    """mask_each and mask_found answer whether an entry is a signalling NaN
    at every width, marks that compare nothing too, a quiet NaN being none;
    a polled pass too, though a poll's hook clears the flags after the first
    block; and the caller's invalid flag is left as it was."""
    column = LAYOUTS[layout](signalling_column(where))
    got, (kept_raised, kept_clear) = layer_probe.float_signalling_loops(column, nan, numbers)
    assert [bytes for bytes, *_ in got] == [0] + WIDTHS
    for bytes, each, one_pass, polled, strikes in got:
        assert (bytes, each, one_pass, polled) == (bytes, where is not None, where is not None, where is not None)
        assert strikes >= 1
    assert kept_raised and kept_clear


@pytest.mark.parametrize("width", [0] + WIDTHS)
@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "unaligned"])
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
def test_one_mark_alone_is_written_found_or_not(layer_probe, dtype, layout, width):
    """With one mark, the pass writes its verdicts whether an entry matches
    or not (zeros then); found tells which."""
    column = LAYOUTS[layout](marked_rows(dtype))
    for numbers, row in [([2.0], 300), ([99.0], None)]:
        got, found, either = layer_probe.float_found_loops(column, [(False, numbers)], width, False, False)
        expected = np.zeros(ROWS, bool)
        if row is not None:
            expected[[row, row + 150]] = True
        assert (found, got, either) == ([row is not None], [expected.tobytes()], None)
