"""is_all_missing on its NaN path asks NumPy only what it cannot decide
itself, and only until the answer is known; results and errors stay those of
the value-by-value definition."""
import decimal
import random
import warnings

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex
from hostile_inputs import read_only, reversed_view, strided, told_and_warned, unaligned


def defined(x, bad_vals):
    """The test as defined: float(v) of every value in order, NaN passes,
    NumPy's membership test for the others."""
    try:
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    except TypeError:
        bad_vals = [bad_vals]
        std_bad = [v for v in bad_vals if not np.isnan(v)]
    assert len(bad_vals) <= len(std_bad) + 1
    if len(std_bad) == len(bad_vals):
        return np.all(np.isin(x, std_bad))
    return np.all(np.fromiter((np.isnan(float(v)) or np.isin(v, std_bad) for v in x), float))


def outcome(call, *args):
    try:
        return ("ok", bool(call(*args)))
    except Exception as e:  # noqa: BLE001
        return ("raised", type(e))


class CountingNumpy:
    """The module's `np` with its membership test counted."""

    def __init__(self):
        self.isin_calls = 0

    def __getattr__(self, name):
        return getattr(np, name)

    def isin(self, *args, **kwargs):
        self.isin_calls += 1
        return np.isin(*args, **kwargs)


@pytest.fixture
def counting(monkeypatch):
    counter = CountingNumpy()
    monkeypatch.setattr(ex, "np", counter)
    return counter


def column(values):
    X = np.empty(len(values), dtype=object)
    X[:] = values
    return X


def test_number_texts_against_numbers_are_decided_without_numpy(counting):
    X = column([" %d " % i for i in range(1000)] + [np.nan])
    assert not ex.is_all_missing(X, [np.nan, -1])
    assert counting.isin_calls == 0


def test_numpy_is_asked_only_until_the_answer_is_known(counting):
    X = column([decimal.Decimal(i) for i in range(1, 100)])
    assert not ex.is_all_missing(X, [np.nan])
    assert counting.isin_calls == 1


def test_every_value_is_still_converted_after_the_answer_is_known():
    with pytest.raises(ValueError, match="could not convert string to float: 'x'"):
        ex.is_all_missing(column(["1", np.nan, "x"]), [np.nan])
    with pytest.raises(TypeError):
        ex.is_all_missing(column([2.0, None]), [np.nan])


def test_same_answers_and_errors_as_the_definition():
    values = [np.nan, "nan", " 1.5 ", "2", "-1", -1, -1.0, 2.0, True, 0, "x", None, decimal.Decimal("2"),
              np.float32(2), np.int64(-1), 10 ** 30, "1e400", "inf"]
    bads = [[np.nan], [np.nan, -1], [np.nan, 2.0], np.nan, [np.nan, True], [-1, 2]]
    rng = random.Random(7)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for _ in range(120):
            items = [rng.choice(values) for _ in range(rng.randint(0, 5))]
            for bad in bads:
                for x in (column(items), items):
                    assert outcome(ex.is_all_missing, x, bad) == outcome(defined, x, bad), (items, bad)


# Every real number dtype on the NaN path --------------------------------------
#
# NumPy's membership test of one scalar compares in a dtype that NumPy picks
# from the scalar's dtype, the bad values' dtype, their count (fewer than
# ten: one comparison each, value-based; more: sorted together) and its
# version. Each column below is held to the definition value by value:
# answers and warnings alike.

REAL_DTYPES = ["?", "i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f2", "f4", "f8", "g"]

BAD_SETS = {
    "zero": [np.nan, 0],
    "minus one": [np.nan, -1],
    "2049": [np.nan, 2049],  # a float16 holds 2048 and 2050
    "2049.0": [2049.0, np.nan],
    "a tenth": [np.nan, 0.1],  # float32's nearest is another number
    "2**53 + 1": [np.nan, 2**53 + 1],  # float64's nearest is 2**53
    "2.0**53": [np.nan, float(2**53)],
    "2**63": [np.nan, 2**63],  # past int64
    "-1 and 2**64 - 1": [np.nan, -1, 2**64 - 1],  # no common integer dtype
    "2**70": [np.nan, 2**70],  # NumPy's isnan refuses it: TypeError
    "bools": [True, np.nan, False],
    "large floats": [np.nan, 1e300, -np.inf, 65520.0],
    "NumPy scalars": [np.nan, np.float32(0.1), np.uint64(2**64 - 1), np.float16(2049), np.longdouble("0.1")],
    "9": [np.nan, *range(-4, 5)],
    "10": [np.nan, *range(-4, 6)],
    "11": [np.nan, *range(-4, 6), 0.1],
    "10 past 2**53": [np.nan, 2**53 + 1, *range(9)],
    "40": [np.nan, *range(-19, 19), 2049.0, 0.1],
}


def other_order(a):
    return a.astype(a.dtype.newbyteorder())


SCAN_LAYOUTS = {"native": lambda a: a, "byte-swapped": other_order, "strided": strided,
                "byte-swapped unaligned": lambda a: unaligned(other_order(a)), "unaligned": unaligned,
                "read-only": read_only, "reversed": reversed_view}

# Bit patterns of NaNs other than NumPy's own: signalling, with a payload,
# negative.
ODD_NANS = {"f2": [0x7C01, 0xFE00, 0x7FFF], "f4": [0x7F800001, 0xFFC00000], "f8": [0x7FF0000000000001, 0xFFF8000000000000]}


def near(dtype, value):
    """`value` as `dtype` holds it, and its neighbours."""
    dt = np.dtype(dtype)
    try:
        held = np.array([value]).astype(dt)
    except (OverflowError, TypeError, ValueError):
        return []
    if dt.kind == "f":
        return [held, np.nextafter(held, dt.type(np.inf)), np.nextafter(held, dt.type(-np.inf))]
    if dt.kind == "b":
        return [held]
    info = np.iinfo(dt)
    return [np.array([int(held[0]) + d], dt) for d in (0, -1, 1, -2, 2, -1024, 1024) if info.min <= int(held[0]) + d <= info.max]


def candidates(dtype, bad):
    """Distinct values of `dtype` (by their bytes) around each bad value, 0,
    1, -1, the ends of the dtype's range, and for floats NaNs, infinities
    and -0.0."""
    dt = np.dtype(dtype)
    seeds = [0, 1, -1, 0.5] + [b for b in bad if b == b]
    parts = []
    with np.errstate(all="ignore"), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        for s in seeds:
            parts += near(dt, s)
        if dt.kind == "f":
            info = np.finfo(dt)
            parts.append(np.array([np.nan, -0.0, np.inf, -np.inf, info.max, info.min, info.tiny], dt))
            width = {2: np.uint16, 4: np.uint32, 8: np.uint64}.get(dt.itemsize)
            if width is not None:
                parts.append(np.array(ODD_NANS[dt.str[1:]], width).view(dt))
        elif dt.kind in "iu":
            info = np.iinfo(dt)
            parts.append(np.array([info.min, info.max], dt))
    values = np.concatenate(parts)
    _, first = np.unique([v.tobytes() for v in values], return_index=True)
    return values[np.sort(first)]


def columns(dtype, bad):
    """A column of every candidate that passes (each twice, shuffled), and
    that column with a candidate that fails or raises in its middle."""
    values = candidates(dtype, bad)
    # NumPy's test may raise for a value (1.24 indexes with floats for an
    # int8 against 2**63): such a one fails too.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        passes = np.array([outcome(defined, values[k:k + 1], bad) == ("ok", True) for k in range(len(values))])
    rng = np.random.default_rng(len(values))
    kept = values[passes]
    kept = kept[rng.permutation(np.r_[np.arange(len(kept)), np.arange(len(kept))])]
    failing = values[~passes][:1]
    return [kept, np.concatenate([kept[: len(kept) // 2], failing, kept[len(kept) // 2:]])]


@pytest.mark.parametrize("layout", SCAN_LAYOUTS)
@pytest.mark.parametrize("dtype", REAL_DTYPES)
def test_every_real_dtype_answers_as_the_definition(dtype, layout):
    answers = set()
    for name, bad in BAD_SETS.items():
        for column in columns(dtype, bad):
            x = SCAN_LAYOUTS[layout](column)
            expected = told_and_warned(defined, x, bad)
            assert told_and_warned(ex.is_all_missing, x, bad) == expected, (name, column)
            answers.add(expected[0])
        empty = SCAN_LAYOUTS[layout](np.empty(0, dtype))
        assert told_and_warned(ex.is_all_missing, empty, bad) == told_and_warned(defined, empty, bad)
    # The table holds columns of either answer.
    assert {("ok", True), ("ok", False)} <= answers


@pytest.mark.parametrize("dtype, values, bad, asked", [
    # Six distinct values, more than the scan keeps in a row of its own.
    ("f4", [0.5, 1.5, 2.5, 3.5, 4.5, 5.5] * 500, [np.nan, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5], 6),
    ("u8", [2**64 - 1, 0, 7] * 1000, [np.nan, 7, 2**64 - 1, 0], 3),
    # NumPy is not asked about a NaN.
    ("f2", [np.nan] * 3000, [np.nan, 0], 0),
    # The first value that fails ends the scan.
    ("f2", [0.0] * 1000 + [7.0, 0.0, 9.0, 11.0], [np.nan, 0], 2),
    ("g", [0.0] * 1000 + [np.nan, 7.0] * 100, [np.nan, 0, 7], 2),
])
def test_numpy_is_asked_once_a_distinct_value(counting, dtype, values, bad, asked):
    x = np.array(values, dtype)
    for column in (x, other_order(x)):
        counting.isin_calls = 0
        assert ex.is_all_missing(column, bad) == defined(column, bad)
        assert counting.isin_calls == asked


def test_numpy_is_asked_for_each_value_when_a_bad_value_runs_code(counting):
    """A bad value that runs code when NumPy reads it (its __array__ and
    __float__) is read as often as the definition reads it."""
    class Zero:
        read = 0

        def __array__(self, dtype=None):
            Zero.read += 1
            return np.array(0.0)

        def __float__(self):
            Zero.read += 1
            return 0.0

    x = np.zeros(5, np.float32)
    assert defined(x, [np.nan, Zero()])
    by_definition, Zero.read = Zero.read, 0
    assert ex.is_all_missing(x, [np.nan, Zero()])
    assert (counting.isin_calls, Zero.read) == (5, by_definition)


def long_doubles(*parts):
    """Long doubles from their 80 bits (x87: a 64-bit significand with its
    integer bit, then sign and exponent), each with six bytes of padding."""
    raw = b"".join(significand.to_bytes(8, "little") + top.to_bytes(2, "little") + pad * 6
                   for significand, top, pad in parts)
    return np.frombuffer(raw, np.longdouble).copy()


@pytest.mark.skipif(np.finfo(np.longdouble).nmant != 63, reason="x87 extended long double only")
def test_long_double_encodings_and_padding(counting):
    one = 1 << 63
    encodings = {
        "one, two paddings": [(one, 0x3FFF, b"\0"), (one, 0x3FFF, b"\xa5")],
        "unnormal": [(0, 0x3FFF, b"\0")],  # float() makes it NaN
        "pseudo-infinity": [(0, 0x7FFF, b"\0")],
        "pseudo-NaN": [(1, 0x7FFF, b"\0")],
        "infinity": [(one, 0x7FFF, b"\0")],
        "pseudo-denormal": [(one, 0, b"\0")],
        "denormal": [(1, 0x8000, b"\0")],
        "negative zero": [(0, 0x8000, b"\0")],
    }
    for name, parts in encodings.items():
        x = long_doubles(*parts)
        for bad in ([np.nan, 1], [np.nan, 0], [np.nan, np.inf]):
            for column in (x, other_order(x), strided(x)):
                assert told_and_warned(ex.is_all_missing, column, bad) == told_and_warned(defined, column, bad), name
    # The padding is no part of the value: one asking for both.
    counting.isin_calls = 0
    assert ex.is_all_missing(long_doubles(*encodings["one, two paddings"]), [np.nan, 1])
    assert counting.isin_calls == 1


@pytest.mark.parametrize("bad", [[np.nan, 1], [np.nan, 2], [np.nan, True], [np.nan, 0], [1], [2]])
def test_booleans_of_any_byte(bad):
    """NumPy reads a boolean byte other than 0 as True."""
    x = np.array([2, 1, 255, 2], np.uint8).view(bool)
    for column in (x, x[::2], x[:1]):
        assert outcome(ex.is_all_missing, column, bad) == outcome(defined, column, bad)


@pytest.mark.parametrize("dtype", ["f8", "f4", "i8", "u1", "?"])
def test_a_subclass_is_iterated_as_it_iterates(dtype):
    """A masked array hands out its masked entries as `masked`, which float()
    makes NaN (with a warning): not the values its buffer holds."""
    x = np.ma.masked_array(np.array([0, 1, 0], dtype), mask=[False, True, False])
    for bad in ([np.nan, 0], [np.nan, 1]):
        assert told_and_warned(ex.is_all_missing, x, bad) == told_and_warned(defined, x, bad)


@pytest.mark.parametrize("dtype", ["c8", "c16"])
def test_a_complex_column_warns_at_each_entry(dtype):
    x = np.array([0, np.nan, 0, 1j], dtype)
    for bad in ([np.nan, 0], [np.nan, 1]):
        ended, warned = told_and_warned(ex.is_all_missing, x, bad)
        assert (ended, warned) == told_and_warned(defined, x, bad)
        assert len(warned) == len(x)
