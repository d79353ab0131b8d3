"""The float rules the kernels share, held to NumPy on the bit patterns at
their edges: NaN read from the bits (signalling, quiet, payloads, either
sign, beside the infinities), float16's values (subnormals, infinities,
NaN, -0.0), whether a float type holds a number exactly, and whether a
float column holds a second value as NumPy's unique counts them; and the
callers that reach the first two, on the same patterns."""
import numpy as np
import pytest

from quarn_libs.transformers import exportable as ex
from quarn_libs.utils import prep_kernels as pk
from hostile_inputs import byte_swapped, strided, unaligned

WORDS = {2: np.uint16, 4: np.uint32, 8: np.uint64}
FLOATS = {2: np.float16, 4: np.float32, 8: np.float64}
# (sign bit, exponent all ones, quiet bit) of each width.
FIELDS = {2: (0x8000, 0x7C00, 0x0200), 4: (0x80000000, 0x7F800000, 0x00400000),
          8: (0x8000000000000000, 0x7FF0000000000000, 0x0008000000000000)}


def edge_words(width):
    """Bit patterns at the edges of NaN: each NaN form with either sign, the
    infinities, the largest finite value, zeros and the least subnormal."""
    sign, ones, quiet = FIELDS[width]
    top = ones | (quiet * 2 - 1)  # every fraction bit set
    positive = [ones + 1,            # signalling, the lowest fraction bit alone
                ones | quiet,        # quiet, no payload
                ones | quiet | 1,    # quiet with a payload
                ones | (quiet >> 1),  # signalling, a high payload bit
                top,                 # every fraction bit
                ones,                # infinity
                ones - 1,            # the largest finite value
                0, 1, quiet]         # zero, least subnormal, a subnormal
    return np.array(positive + [w | sign for w in positive], WORDS[width])


@pytest.mark.parametrize("width", [2, 4, 8])
def test_nan_from_bits_is_numpy_isnan(layer_probe, width):
    words = edge_words(width)
    if width == 2:  # every float16 pattern
        words = np.arange(2**16, dtype=np.uint16)
    expected = np.isnan(words.view(FLOATS[width]))
    got = np.frombuffer(layer_probe.nan_from_bits(words), np.uint8).astype(bool)
    assert np.array_equal(got, expected)


def test_half_values_are_numpy_float16_to_float64(layer_probe):
    words = np.arange(2**16, dtype=np.uint16)
    expected = words.view(np.float16).astype(np.float64)
    got = np.frombuffer(layer_probe.half_values(words), np.float64)
    nan = np.isnan(expected)
    assert np.array_equal(np.isnan(got), nan)
    # Equal with their signs (-0.0 among them), bit for bit.
    assert np.array_equal(got[~nan].view(np.uint64), expected[~nan].view(np.uint64))


LD = np.longdouble
EXACT_VALUES = [0.0, -0.0, 1.0, 2.0**-24, 3 * 2.0**-25, 2.0**-14, 65504.0, 65505.0, 65520.0, 2.0**24 + 1,
                float(np.finfo(np.float32).max), 2.0**128, 2.0**-149, 2.0**-150, 2.0**53,
                float(np.finfo(np.float64).max), 2.0**-1074, np.inf, -np.inf, 0.1, 1 / 3]


def longdouble_values():
    values = [LD(v) for v in EXACT_VALUES]
    # Beyond a double: 2**53 + 1, 2**64 - 1 and a double's largest times 2.
    values += [LD(2**53) + 1, LD(2**64) - 1, LD(np.finfo(np.float64).max) * 2, LD(1) / 3]
    return np.array(values + [-v for v in values], LD)


@pytest.mark.parametrize("width", [2, 4, 8, 16])
def test_exact_in_float_is_numpy_cast_and_back(layer_probe, width):
    values = longdouble_values()
    dtype = {2: np.float16, 4: np.float32, 8: np.float64, 16: np.longdouble}[width]
    with np.errstate(all="ignore"):
        back = values.astype(dtype).astype(LD)
    expected = back == values
    got = np.frombuffer(layer_probe.exact_in_float(values, width), np.uint8).astype(bool)
    assert np.array_equal(got, expected)


@pytest.mark.parametrize("width", [2, 4, 8])
def test_float_callers_read_nan_from_the_bits(width):
    words = edge_words(width)
    column = words.view(FLOATS[width])
    isnan = np.isnan(column)
    # The float mask (float16 reads the bits in its vectors).
    assert np.array_equal(pk.numpy_isin(column, [None]), isnan)
    # The all-missing scan that asks NumPy about each value not met before.
    for k in range(len(column)):
        one = np.repeat(column[k:k + 1], 3)
        assert ex.is_all_missing(one, [np.nan, np.float32(3.0)]) == isnan[k]


def test_float32_unique_splits_nan_by_the_bits():
    words = edge_words(4)
    # Without -0.0, which beside 0.0 leaves the answer to NumPy.
    words = words[words != FIELDS[4][0]]
    column = np.concatenate([words, words[::-1]]).view(np.float32)
    got = pk.get_unique_values(column, [], return_counts=True)
    expected = np.unique(column, return_counts=True)
    for g, e in zip(got, expected):
        assert np.array_equal(g, e, equal_nan=True)


def test_float16_values_meet_markers_and_long_bad_lists():
    # The subnormals, the largest finite value and the infinities of float16.
    values = np.array([2.0**-24, 3 * 2.0**-24, 1023 * 2.0**-24, 2.0**-14, 65504.0, np.inf, -2.0**-24, -np.inf])
    column = values.astype(np.float16)
    # Markers that float16 holds, and markers it does not hold (each rounds
    # to an entry of the column, which it does not equal).
    inexact = [2.0**-25, 3 * 2.0**-26, 65505.0, 65519.0, 2.0**-24 + 2.0**-40]
    column = np.concatenate([column, np.array(inexact).astype(np.float16)])
    for v in values.tolist() + inexact:
        assert np.array_equal(pk.numpy_isin(column, [v]), [float(e) == v for e in column])
    others = [1000.5 + k for k in range(10)]
    column = values.astype(np.float16)
    assert ex.is_all_missing(column, [np.nan, *values.tolist(), *others])
    assert not ex.is_all_missing(column, [np.nan, *values[1:].tolist(), *others])


# Columns and whether they hold a second value as NumPy's unique counts
# them (every NaN one value, -0.0 and 0.0 one value).
NAN_PAYLOAD = np.array([0x7FF0000000000001], np.uint64).view(np.float64)[0]
TWO_VALUES = {
    "-0.0 and 0.0": [0.0, -0.0, 0.0],
    "NaNs of other bits": [np.nan, NAN_PAYLOAD, -np.nan],
    "NaN then a number": [np.nan, np.nan, 1.0],
    "a number then NaN": [1.0, 1.0, np.nan],
    "one entry": [np.nan],
    "none": [],
    "the second value past a block": [2.5] * 600 + [3.5],
    "one value over blocks": [2.5] * 600,
    "NaN past a block": [2.5] * 300 + [np.nan],
    "infinities": [np.inf, -np.inf],
}
TWO_LAYOUTS = {"plain": lambda a: a, "strided": strided, "byte-swapped": byte_swapped, "unaligned": unaligned}


@pytest.mark.parametrize("layout", list(TWO_LAYOUTS))
@pytest.mark.parametrize("dtype", [np.float32, np.float64])
@pytest.mark.parametrize("name", list(TWO_VALUES))
def test_a_second_value_as_unique_counts_values(layer_probe, name, dtype, layout):
    with np.errstate(invalid="ignore"):  # a NaN's payload cast to float32
        column = np.array(TWO_VALUES[name], dtype)
    expected = len(np.unique(column)) > 1
    assert layer_probe.two_float_values(TWO_LAYOUTS[layout](column)) == expected


def extended(significand, top, padding=b"\0" * 6):
    return significand.to_bytes(8, "little") + top.to_bytes(2, "little") + padding


ONE = 1 << 63
# x87 encodings: NaNs quiet and signalling with payloads high and low (the
# lowest bit alone among them), pseudo-NaNs, pseudo-infinities, unnormals,
# pseudo-denormals, denormals, zeros, the least normal, infinities, and
# numbers; each with either sign, some with padding bytes set.
EXTENDED_PARTS = [(ONE | 1, 0x7FFF), (ONE | 1 << 62, 0x7FFF), (ONE | 1 << 62 | 1, 0x7FFF), (ONE | 1 << 31, 0x7FFF),
                  (1, 0x7FFF), (1 << 62, 0x7FFF), (0, 0x7FFF), (ONE, 0x7FFF), (0, 0x3FFF), (1 << 62, 0x3FFF),
                  (1, 0x0001), (ONE, 0), (ONE | 5, 0), (ONE, 1), (ONE | 5, 1), (5, 0), (0, 0), (ONE, 0x3FFF),
                  (ONE | 1, 0x3FFF), (ONE, 0x7FFE)]


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="x87 extended long double only")
def test_extended_rules_are_numpy_isnan_and_equality(layer_probe):
    raw = b"".join(extended(s, top | sign, pad) for s, top in EXTENDED_PARTS for sign in (0, 0x8000)
                   for pad in (b"\0" * 6, b"\xa5" * 6))
    values = np.frombuffer(raw, np.longdouble).copy()
    nan, words = layer_probe.extended_rules(values)
    isnan = np.isnan(values)
    assert np.array_equal(np.frombuffer(nan, np.uint8).astype(bool), isnan)
    words = np.frombuffer(words, np.uint64).reshape(-1, 2)
    low = values.view(np.uint64).reshape(-1, 2)[:, 0]
    # An entry equals a value as the words say, under the value's mask; no
    # encoding the unit finds unordered has the words of a value.
    for b in np.flatnonzero(~isnan):
        word, mask = words[b]
        said = ((words[:, 0] & mask) == (word & mask)) & (low == low[b])
        with np.errstate(invalid="ignore"):
            assert np.array_equal(said, values == values[b]), b
