"""Float columns against markers that are plain numbers and nulls: the masks
of numpy_isin and numpy_compute_missing_indicator are those of the literal
reading (`x in set(markers)` of each entry as NumPy hands it to a Python
function, pandas' null test) on every float dtype, layout and length about
the kernel's block of 256 entries, and against the markers that the kernel
cannot take (kept on the path before it)."""
import tracemalloc

import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import prep_kernels as pk
from hostile_inputs import ONE_COLUMN_LAYOUTS, byte_swapped, read_only, reversed_view, strided, unaligned
from loop_widths import LOOP_WIDTHS, at_width
import prep_kernels_literal as literal
from prep_kernels_literal import same


def literal_isin(X, markers):
    # NumPy's conversion of a signalling NaN to a Python float says it met
    # an invalid value; the kernels convert nothing.
    with np.errstate(invalid="ignore"):
        return literal.isin(X, markers)


def literal_indicator(X, markers, stop=False):
    with np.errstate(invalid="ignore"):
        return literal.missing_indicator(X, markers, stop)

FLOAT_DTYPES = ["float16", "float32", "float64", "longdouble"]

# Values each dtype holds, or rounds: zeros of both signs, whole and
# fractional numbers, the edges of binary16 and of the doubles' integers,
# infinities and NaN.
VALUES = [0.0, -0.0, 1.0, 1.5, 0.1, np.nan, np.inf, -np.inf, 2.0**53, 2.0**53 + 2, 65504.0, 2048.0, 2050.0,
          2.0**-24, 2.0**64, 2.0**70, -3.0, 1e300]

# NaN payloads, signalling NaNs and negative NaNs, by their bits.
NAN_BITS = {
    "float16": ("u2", [0x7C01, 0xFE00, 0x7E01]),
    "float32": ("u4", [0x7F800001, 0xFFC00000, 0x7FC00123]),
    "float64": ("u8", [0x7FF0000000000001, 0xFFF8000000000000, 0x7FF8000000000123]),
}

# Marker lists: those the kernel takes (plain numbers, bools and nulls,
# texts that no float equals) and those it leaves to the path before it.
MARKERS = {
    "nan and 0": [np.nan, 0],
    "0": [0],
    "-0.0": [-0.0],
    "nan": [np.nan],
    "None": [None],
    "None and 1.5": [None, 1.5],
    "True and nan": [True, np.nan],
    "1, 1.0 and True": [1, 1.0, True],
    "2**53 + 1": [2**53 + 1],
    "2**53 + 1 and nan": [2**53 + 1, np.nan],
    "float 2**53": [float(2**53)],
    "2**64 and 2**70": [2**64, 2**70],
    "float 2**70": [float(2**70)],
    "infinities": [np.inf, -np.inf],
    "shared tuple's markers": ["?", "", "-", np.nan],
    "0.1": [0.1],
    "2049 and 2050": [2049, 2050],
    "65504": [65504],
    "NumPy scalars": [np.float32(0.1), np.float16(2048.0), np.int64(-3), np.bool_(True)],
    "pd.NA": [pd.NA],
    "NaT": [pd.NaT],
    "text and nan": ["1.5", np.nan],
    "ten numbers": [0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 1.5],
    # Past eight markers, searched in one pass all the same.
    "nine markers": [np.nan, 0, 1, 2, 3, 1.5, -3, 2048, 7],
    "ten markers": [np.nan, 0, *range(2, 10)],
    "seventeen markers": [np.nan, 0, 1.5, *range(2, 16)],
}

LAYOUTS = {"plain": lambda a: a, "strided": strided, "reversed": reversed_view, "byte-swapped": byte_swapped,
           "read-only": read_only, "unaligned": unaligned,
           # A matrix of one column, read as its column.
           "n x 1": ONE_COLUMN_LAYOUTS["C"], "n x 1 Fortran": ONE_COLUMN_LAYOUTS["Fortran"],
           "n x 1 of a wider matrix": ONE_COLUMN_LAYOUTS["column of a wider matrix"],
           "n x 1 byte-swapped unaligned": ONE_COLUMN_LAYOUTS["byte-swapped unaligned"]}


def column(dtype, length):
    """`length` entries cycling through VALUES (and NaN payloads), each
    entry `step` values after the one before, so that other values lie
    about each block's edges."""
    with np.errstate(all="ignore"):
        values = np.array(VALUES, dtype=dtype)
    if dtype in NAN_BITS:
        bits, payloads = NAN_BITS[dtype]
        values = np.concatenate([values, np.array(payloads, dtype=bits).view(dtype)])
    else:
        # A long double holds 2**53 + 1, which equals the int but hashes as
        # the double 2**53: no set of Python numbers finds it.
        values = np.concatenate([values, [np.longdouble(2**53) + 1, np.longdouble("0.1")]])
    # A step prime to the count walks through every value.
    step = next(k for k in range(7, 100) if np.gcd(k, len(values)) == 1)
    return values[(np.arange(length) * step) % len(values)]


def same_indicator(ours, literal, name=""):
    """The masks equal, the markers found the very objects listed."""
    same(ours[:2], literal[:2], name)
    assert len(ours[2]) == len(literal[2]) and all(a is b for a, b in zip(ours[2], literal[2])), name


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("length", [1, 2, 255, 256, 257, 600])
@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_float_masks_match_the_literal_reading(dtype, layout, length, width):
    run = at_width(width)
    X = LAYOUTS[layout](column(dtype, length))
    for name, markers in MARKERS.items():
        same(run(pk.numpy_isin, X, markers), literal_isin(X, markers), name)
        same_indicator(run(pk.numpy_compute_missing_indicator, X, markers), literal_indicator(X, markers), name)
        same_indicator(run(pk.numpy_compute_missing_indicator, X, markers, True),
                       literal_indicator(X, markers, True), name)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_one_column_matrix_and_empty_marker_list(dtype, width):
    run = at_width(width)
    X = column(dtype, 300).reshape(-1, 1)
    for markers in ([np.nan, 0], [], ["?"]):
        same_indicator(run(pk.numpy_compute_missing_indicator, X, markers), literal_indicator(X, markers))


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="x87 extended long double only")
@pytest.mark.parametrize("width", LOOP_WIDTHS)
def test_long_double_encodings_match_the_literal_reading(width):
    """x87 encodings that are no plain number (unnormals, pseudo-infinities,
    pseudo-denormals) and padding bytes that hold anything."""
    one = 1 << 63
    parts = [(one, 0x3FFF, b"\0"), (one, 0x3FFF, b"\xa5"), (0, 0x3FFF, b"\0"), (0, 0x7FFF, b"\0"),
             (1, 0x7FFF, b"\0"), (one, 0x7FFF, b"\0"), (one, 0, b"\0"), (1, 0x8000, b"\0"), (0, 0x8000, b"\0"),
             (one | 1, 0x7FFF, b"\x01"), (0, 0, b"\xff")]
    raw = b"".join(s.to_bytes(8, "little") + top.to_bytes(2, "little") + pad * 6 for s, top, pad in parts)
    X = np.frombuffer(raw, np.longdouble).copy()
    run = at_width(width)
    for markers in ([np.nan, 1], [np.nan, 0], [np.inf], [0], [1], [np.nan]):
        for layout in LAYOUTS.values():
            same(run(pk.numpy_isin, layout(X), markers), literal_isin(layout(X), markers))
            same_indicator(run(pk.numpy_compute_missing_indicator, layout(X), markers),
                           literal_indicator(layout(X), markers))


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="x87 extended long double only")
@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("others", [0, 1, 15, 16, 17, 128])
def test_long_double_blocks_that_repeat_one_value_match_the_literal_reading(others, width):
    """Zeros whose padding bytes differ, `others` entries a block of other
    values and encodings (the other zero, NaN, one, a pseudo-denormal, an
    unnormal) strewn among them: an entry judged as its block's first shares
    its value bytes, and only those."""
    rng = np.random.default_rng(others)
    one = 1 << 63
    strewn = [(0, 0x8000), (one | 1, 0x7FFF), (one, 0x3FFF), (one, 0), (0, 0x3FFF)]
    rows = 3 * 256 + 40
    entries = [(0, 0)] * rows
    for start in range(0, rows, 256):
        block = range(start, min(start + 256, rows))
        for k in rng.choice(block, min(others, len(block)), replace=False):
            entries[k] = strewn[rng.integers(len(strewn))]
    raw = b"".join(s.to_bytes(8, "little") + top.to_bytes(2, "little") + bytes(rng.integers(0, 256, 6).tolist())
                   for s, top in entries)
    X = np.frombuffer(raw, np.longdouble).copy()
    run = at_width(width)
    for markers in ([np.nan, 0], [0], [np.nan, 1], [1]):
        for layout in (LAYOUTS["plain"], LAYOUTS["byte-swapped"]):
            same(run(pk.numpy_isin, layout(X), markers), literal_isin(layout(X), markers))
            same_indicator(run(pk.numpy_compute_missing_indicator, layout(X), markers),
                           literal_indicator(layout(X), markers))


@pytest.mark.parametrize("dtype", ["float16", "longdouble"])
def test_float16_and_long_double_columns_are_not_made_objects(dtype):
    """The kernel reads them where they lie: the path before it made an
    array of one Python object an entry (eight bytes each, and the
    objects)."""
    X = column(dtype, 10**5)
    tracemalloc.start()
    try:
        pk.numpy_isin(X, [np.nan, 0])
        peak = tracemalloc.get_traced_memory()[1]
    finally:
        tracemalloc.stop()
    assert peak < 3 * X.size


# Markers first met in later blocks of the column: NaN in the third block,
# 2 in the second, 3 in the first and again in the fourth, 8 (the tenth
# marker) in the fourth, 12 (the fourteenth) at the last row alone, the
# others nowhere; 0 wherever the column holds -0.0 (the first row).
LATE = {2: 300, 3: 5, 12: -1}
LATE_MARKERS = [np.nan, 0, 1.5, *range(2, 16)]


def late_column(dtype, length):
    x = np.full(length, 1.25)
    for value, row in LATE.items():
        x[row] = value
    x[min(600, length - 2)] = np.nan
    x[min(900, length - 3)] = 3
    x[min(1000, length - 4)] = 8
    x[0] = -0.0
    return x.astype(dtype)


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("length", [301, 700, 1100])
@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "unaligned", "read-only"])
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
@pytest.mark.parametrize("count", [2, 9, 10, 11, 17])
def test_markers_first_met_in_later_blocks_match_the_literal_reading(count, dtype, layout, length, width):
    run = at_width(width)
    markers = LATE_MARKERS[:count]
    for X in (LAYOUTS[layout](late_column(dtype, length)), LAYOUTS[layout](late_column(dtype, length)).reshape(-1, 1)):
        for stop in (False, True):
            same_indicator(run(pk.numpy_compute_missing_indicator, X, markers, stop),
                           literal_indicator(X, markers, stop))


def random_long_doubles(rows, seed):
    """`rows` x87 encodings, NaN at half the rows at random (quiet and
    signalling NaNs, their payloads in high or low bits alone, pseudo-NaNs,
    pseudo-infinities, unnormals), the others zeros of either sign,
    denormals, pseudo-denormals, the least normal, numbers the markers name
    and infinities; every entry's padding bytes drawn at random."""
    rng = np.random.default_rng(seed)
    one = 1 << 63
    nans = [(one | 1, 0x7FFF), (one | 1 << 62, 0x7FFF), (one | int(rng.integers(1, 2**31)), 0x7FFF),
            (one | 1 << 40, 0x7FFF), (1, 0x7FFF), (0, 0x7FFF), (0, 0x3FFF), (1 << 62, 0x4005), (1, 1)]
    numbers = [(0, 0), (0, 0x8000), (5, 0), (one, 0), (one | 5, 0), (one, 1), (one, 0x3FFF), (one, 0x4000),
               (3 << 62, 0x4000), (one, 0x7FFF), (one, 0xFFFF), (one | 1 << 62, 0x3FFF)]
    raw = []
    for nan in rng.random(rows) < 0.5:
        pool = nans if nan else numbers
        s, top = pool[rng.integers(len(pool))]
        top |= int(rng.integers(2)) << 15 if nan else 0
        raw.append(s.to_bytes(8, "little") + top.to_bytes(2, "little") + bytes(rng.integers(0, 256, 6).tolist()))
    return np.frombuffer(b"".join(raw), np.longdouble).copy()


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="x87 extended long double only")
@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "unaligned"])
def test_long_double_with_nan_at_random_matches_the_literal_reading(layout, width):
    run = at_width(width)
    X = LAYOUTS[layout](random_long_doubles(3 * 256 + 17, 7))
    for markers in ([np.nan, 0], [np.nan], [0], [1], [-0.0, np.inf], [2, 3, 1.5], [np.nan, 0, *range(2, 10)]):
        same(run(pk.numpy_isin, X, markers), literal_isin(X, markers), str(markers))
        for stop in (False, True):
            same_indicator(run(pk.numpy_compute_missing_indicator, X, markers, stop),
                           literal_indicator(X, markers, stop), str(markers))


class Rewriting:
    """A marker whose hash rewrites the first rows of the column the first
    time it runs; it equals only itself."""

    def __init__(self, X):
        self.X, self.strikes = X, 0

    def __hash__(self):
        self.strikes += 1
        if self.strikes == 1:
            self.X[:300] = 0.0
        return hash("rewriting")

    def __eq__(self, other):
        return other is self


@pytest.mark.parametrize("place", [0, 1, 9])
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_a_marker_whose_code_rewrites_the_column_mid_call(dtype, place):
    """Among ten plain markers, the markers before it are searched in the
    column as the call met it and those after it in the column it left."""
    X, twin = column(dtype, 700), column(dtype, 700)
    plain = [np.nan, 0, *range(2, 10)]
    ours, theirs = Rewriting(X), Rewriting(twin)
    got = pk.numpy_compute_missing_indicator(X, plain[:place] + [ours] + plain[place:])
    expected = literal_indicator(twin, plain[:place] + [theirs] + plain[place:])
    assert ours.strikes >= 1
    same_indicator(got, expected)
    assert np.array_equal(X, twin, equal_nan=True)
