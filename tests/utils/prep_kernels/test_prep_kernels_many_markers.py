"""numpy_compute_missing_indicator against many plain markers (two, and
nine to seventeen) on int64 and float columns in every layout, a matrix of
one column and a column without entries among them: the three results are
the literal reading's (each marker's own search, in order), their errors
too. A float column is searched in one pass for all markers, an int64
column marker by marker; both write the OR of the masks once two markers
are found, and the markers are found in blocks after the first."""
import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from hostile_inputs import byte_swapped, read_only, strided, unaligned
from loop_widths import LOOP_WIDTHS, at_width
import prep_kernels_literal as literal
from prep_kernels_literal import same

LAYOUTS = {"plain": lambda a: a, "strided": strided, "byte-swapped": byte_swapped, "read-only": read_only,
           "unaligned": unaligned, "n x 1": lambda a: a.reshape(-1, 1),
           "n x 1 Fortran": lambda a: np.asfortranarray(a.reshape(-1, 1)),
           "n x 1 of a wider matrix": lambda a: np.stack([a, a], axis=1)[:, :1]}
# NaN (in floats), 0, 1.5 (in floats) and 2 .. 15, as many as asked; 0
# lies at the first row, 3 at rows 5 and 900, 2 at row 300, NaN at row
# 600, 8 (the tenth marker) at row 1000 and 12 (the fourteenth) at the
# last row; the other rows hold 7 ** 20 (int64) or 1.25.
MARKERS = [np.nan, 0, 1.5, *range(2, 16)]
ROWS = {2: 300, 3: 5, 12: -1}


def marked(dtype, length):
    x = np.full(length, 7**20 if dtype == "int64" else 1.25, dtype)
    for value, row in ROWS.items():
        x[row] = value
    if dtype != "int64":
        x[min(600, length - 2)] = np.nan
    x[min(900, length - 3)] = 3
    x[min(1000, length - 4)] = 8
    x[0] = 0
    return x


def outcome(call):
    try:
        return "returned", call()
    except Exception as e:  # noqa: BLE001 - compared with the literal reading's
        return "raised", (type(e), str(e))


def same_outcome(ours, theirs):
    assert ours[0] == theirs[0], (ours, theirs)
    if ours[0] == "raised":
        assert ours[1] == theirs[1]
        return
    same(ours[1][:2], theirs[1][:2])
    assert len(ours[1][2]) == len(theirs[1][2]) and all(a is b for a, b in zip(ours[1][2], theirs[1][2]))


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("length", [0, 301, 1100])
@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("dtype", ["int64", "float16", "float32", "float64", "longdouble"])
@pytest.mark.parametrize("count", [2, 9, 10, 11, 17])
def test_many_markers_match_the_literal_reading(count, dtype, layout, length, width):
    run = at_width(width)
    markers = MARKERS[:count]
    X = LAYOUTS[layout](marked(dtype, length) if length else np.zeros(0, dtype))
    for stop in (False, True):
        with np.errstate(invalid="ignore"):
            theirs = outcome(lambda: literal.missing_indicator(X, markers, stop))
        same_outcome(outcome(lambda: run(pk.numpy_compute_missing_indicator, X, markers, stop)), theirs)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
@pytest.mark.parametrize("row", [63, 64, 255, 256, 511, 699])
def test_a_marker_found_at_one_row_only(row, dtype, width):
    # The float pass reads the column in blocks of 256 rows and writes a
    # marker's mask from the first block that holds it: a lone match at
    # either edge of a block, or of a 64-row stretch within one, is found.
    run = at_width(width)
    x = np.full(700, 1.25, dtype)
    x[row] = np.nan
    for markers in ([np.nan], [0, np.nan], [np.nan, 1.25]):
        with np.errstate(invalid="ignore"):
            theirs = outcome(lambda: literal.missing_indicator(x, markers, False))
        same_outcome(outcome(lambda: run(pk.numpy_compute_missing_indicator, x, markers, False)), theirs)
