"""is_all_missing on its NaN path asks NumPy only what it cannot decide
itself: a typed column of numbers against bad values that run no code many
values at a time and only until the answer is known, any other column every
value; results and errors stay those of the value-by-value definition."""
import decimal
import random
import warnings

import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex
from hostile_inputs import (
    ONE_COLUMN_LAYOUTS,
    read_only,
    reversed_view,
    strided,
    told_and_warned,
    unaligned,
    with_signalling_nan,
)
from loop_widths import LOOP_WIDTHS, at_width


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
    """The module's `np` with its askings counted (a membership test, or a
    search among sorted bad values), and the values asked about in all."""

    def __init__(self):
        self.askings = 0
        self.values_asked = 0

    def __getattr__(self, name):
        return getattr(np, name)

    def asked(self, values):
        self.askings += 1
        self.values_asked += np.size(values)

    def isin(self, *args, **kwargs):
        self.asked(args[0])
        return np.isin(*args, **kwargs)

    def searchsorted(self, *args, **kwargs):
        self.asked(args[1])
        return np.searchsorted(*args, **kwargs)


@pytest.fixture
def counting(monkeypatch):
    counter = CountingNumpy()
    monkeypatch.setattr(ex, "np", counter)
    return counter


def column(values):
    X = np.empty(len(values), dtype=object)
    X[:] = values
    return X


def asked_of_numpy(bad):
    """The bad values as NumPy's own scalars, which NumPy meets as it meets
    the plain numbers, but whose verdicts are asked of it: a float column
    against a few plain numbers is scanned without NumPy."""
    return [v if isinstance(v, float) and np.isnan(v) else np.asarray(v)[()] for v in bad]


def test_number_texts_against_numbers_are_decided_without_numpy(counting):
    """Against no number but NaN, or ten and more (sorted with the text, no
    comparison that warns); fewer are NumPy's to compare, warning."""
    X = column([" %d " % i for i in range(1000)] + [np.nan])
    for bad in ([np.nan], [np.nan, *range(-1, 9)]):
        assert not ex.is_all_missing(X, bad)
    assert counting.askings == 0


def test_every_value_of_an_object_column_is_asked(counting):
    """The answer is known at the first value; NumPy is asked about each all
    the same, as gathering every verdict does."""
    for X in (column([decimal.Decimal(i) for i in range(1, 100)]), [decimal.Decimal(i) for i in range(1, 100)]):
        counting.askings = 0
        assert not ex.is_all_missing(X, [np.nan])
        assert counting.askings == 99


class ArrayRaisesLater:
    """A bad value whose __array__ raises from its fourth reading on."""

    def __init__(self):
        self.read = 0

    def __array__(self, dtype=None):
        self.read += 1
        if self.read >= 4:
            raise RuntimeError("read too often")
        return np.array(0.0)

    def __float__(self):
        return 0.0


@pytest.mark.parametrize("make", [list, column, lambda v: np.array(v, np.float32), lambda v: np.array(v, "g")],
                         ids=["list", "object array", "float32", "longdouble"])
def test_a_verdict_that_raises_after_a_false_one_raises(make):
    """Every verdict is asked: one that raises after the answer is known
    raises, as it does when the verdicts are gathered."""
    x = make([1.0, 0.0, 0.0, 0.0, 0.0, 0.0])
    assert outcome(defined, x, [np.nan, ArrayRaisesLater()]) == ("raised", RuntimeError)
    bad = ArrayRaisesLater()
    assert outcome(ex.is_all_missing, x, [np.nan, bad]) == ("raised", RuntimeError)
    assert bad.read >= 4


@pytest.mark.parametrize("make", [list, column])
def test_a_python_int_past_int64_after_a_false_verdict_raises(make):
    """NumPy's table of integers indexes with floats for 2**64 - 1 beside a
    negative bad value: IndexError, though the answer was known before."""
    for values in ([1, 2**64 - 1], [1, 2, 2**64 - 1]):
        x = make(values)
        assert outcome(defined, x, [float("nan"), -1]) == ("raised", IndexError)
        with pytest.raises(IndexError):
            ex.is_all_missing(x, [float("nan"), -1])


@pytest.mark.parametrize("dtype", ["f2", "f4", "g", "u8"])
def test_a_typed_column_is_asked_no_more_once_a_value_failed(counting, dtype):
    x = np.array([7] + [0] * 1000 + [1, 2, 3], dtype)
    assert not ex.is_all_missing(x, asked_of_numpy([np.nan, 0]))
    assert (counting.askings, counting.values_asked) == (1, 1)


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


# Texts against plain numbers: NumPy compares one text with fewer than ten
# numbers one by one (no text equals a number) and sorts it with ten or more
# in their common dtype, a text one, where it is found as a number's own text.

TEXT_COLUMNS = [["5"], ["0", "nan"], ["-3", 5], ["19", "5"], ["20"], ["05"], ["5.0"], [" 5"], ["1"], ["True"]]

TEXT_BAD_LISTS = {
    "9 ints": list(range(9)),
    "10 ints": list(range(10)),
    "20 ints": list(range(20)),
    "-5..19": list(range(-5, 20)),
    "ints and a float": [0.5, *range(12)],
    "ints and bools": [True, False, *range(2, 10)],
    "10 bools": [True, False] * 5,
}

CONTAINERS = {"list": list, "object array": column, "tuple": tuple}


@pytest.mark.parametrize("container", CONTAINERS)
@pytest.mark.parametrize("nan", ["no NaN", "NaN first", "NaN last"])
@pytest.mark.parametrize("bad_list", TEXT_BAD_LISTS)
def test_texts_meet_numbers_as_numpy_meets_each_alone(bad_list, nan, container):
    numbers = TEXT_BAD_LISTS[bad_list]
    bad = {"no NaN": numbers, "NaN first": [np.nan, *numbers], "NaN last": [*numbers, np.nan]}[nan]
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # NumPy warns comparing a text with fewer than ten numbers
        answers = [outcome(defined, CONTAINERS[container](values), bad) for values in TEXT_COLUMNS]
    assert [outcome(ex.is_all_missing, CONTAINERS[container](values), bad) for values in TEXT_COLUMNS] == answers
    if len(numbers) >= 10 and nan != "no NaN" and bad_list != "10 bools":
        # A text found among ten or more numbers on the NaN path.
        assert ("ok", True) in answers


# Texts that float() reads as a number among the bad values but that are no
# int's own text: a sign str() never writes, a leading zero, an underscore,
# digits of other scripts (Ahom and Chakma digits, whose code points end in
# the byte of an ASCII digit, Arabic-Indic, fullwidth), and a superscript,
# which float() refuses.
OTHER_SPELLINGS = ["-0", "+5", "+0", "05", "-05", "1_0", "\U00011730", "\U00011735", "1\U00011730",
                   "-\U00011735", "\U00011139", "\u0665", "\uff15", "\u00b2", "\u00b2\U00011730"]


@pytest.mark.parametrize("container", CONTAINERS)
@pytest.mark.parametrize("text", OTHER_SPELLINGS)
def test_a_text_is_found_only_as_an_ints_own_text(text, container):
    numbers = list(range(-5, 20))
    x = CONTAINERS[container]([text])
    refused = text.startswith("\u00b2")
    for bad in ([np.nan, *numbers], [*numbers, np.nan]):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            answer = outcome(defined, x, bad)
        assert answer == (("raised", ValueError) if refused else ("ok", False))
        assert outcome(ex.is_all_missing, x, bad) == answer, bad
        if not refused:
            # The int's own text is found, and it is the int float() reads.
            own = str(int(float(text)))
            assert own != text and ex.is_all_missing(CONTAINERS[container]([own]), bad)


def test_a_text_among_twenty_ints_and_nan_is_found():
    assert ex.is_all_missing(["5"], [np.nan, *range(20)])
    assert not ex.is_all_missing(["5"], [np.nan, *range(9)])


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
    "NumPy NaNs": [np.float16("nan"), 0, np.float32(1)],
    "a NumPy long double NaN": [np.longdouble(1), np.longdouble("nan"), np.float64(-1)],
    "2**64 - 1": [np.nan, 2**64 - 1, 0],
    "9": [np.nan, *range(-4, 5)],
    "10": [np.nan, *range(-4, 6)],
    "11": [np.nan, *range(-4, 6), 0.1],
    "10 past 2**53": [np.nan, 2**53 + 1, *range(9)],
    "40": [np.nan, *range(-19, 19), 2049.0, 0.1],
    # NumPy casts a bad value to the least type that holds it beside the
    # column's: binary16 below 65000, single below 3.4e38, the integers by
    # their width.
    "no NaN": [0, 2049],
    "no NaN, a tenth and 1e-46": [0.1, 1e-46],
    "64999.99": [np.nan, 64999.99],
    "65000": [65000.0],
    "about 3.4e38": [np.nan, 3.3999999e38, 3.4e38],
    "-129, 65535 and 65536": [np.nan, -129, 65535, 65536],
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
# The float columns on both widths of the float kernel's loops.
@pytest.mark.parametrize("dtype, width", [(d, w) for d in REAL_DTYPES
                                          for w in (LOOP_WIDTHS if np.dtype(d).kind == "f" else LOOP_WIDTHS[:1])])
def test_every_real_dtype_answers_as_the_definition(dtype, layout, width):
    run = at_width(width)

    def is_all_missing(x, bad):
        return run(ex.is_all_missing, x, bad)

    answers = set()
    for name, bad in BAD_SETS.items():
        for column in columns(dtype, bad):
            x = SCAN_LAYOUTS[layout](column)
            expected = told_and_warned(defined, x, bad)
            assert told_and_warned(is_all_missing, x, bad) == expected, (name, column)
            answers.add(expected[0])
        empty = SCAN_LAYOUTS[layout](np.empty(0, dtype))
        assert told_and_warned(is_all_missing, empty, bad) == told_and_warned(defined, empty, bad)
    # The table holds columns of either answer.
    assert {("ok", True), ("ok", False)} <= answers


DISTINCT_F4 = np.arange(1, 10**4 + 1, dtype=np.float32) / 4


@pytest.mark.parametrize("dtype, values, bad, calls, asked", [
    # Six distinct values, more than the scan keeps in a row of its own:
    # asked about one, then two, then three (the rest) at once.
    ("f4", [0.5, 1.5, 2.5, 3.5, 4.5, 5.5] * 500, [np.nan, 0.5, 1.5, 2.5, 3.5, 4.5, 5.5], 3, 6),
    ("u8", [2**64 - 1, 0, 7] * 1000, [np.nan, 7, 2**64 - 1, 0], 2, 3),
    # NumPy is not asked about a NaN.
    ("f2", [np.nan] * 3000, [np.nan, 0], 0, 0),
    # The first asking that finds a value failing ends the scan: 11 is
    # never asked about.
    ("f2", [0.0] * 1000 + [7.0, 0.0, 9.0, 11.0], [np.nan, 0], 2, 3),
    ("g", [0.0] * 1000 + [np.nan, 7.0] * 100, [np.nan, 0, 7], 2, 2),
    # 10^4 distinct values of a dtype that casts to the bad values' float64
    # as it is: found among them sorted, NumPy not asked.
    ("f4", np.concatenate([DISTINCT_F4, DISTINCT_F4[::-1]]), [np.nan, *DISTINCT_F4.tolist()], 0, 0),
    # 10^4 distinct uint64 values against floats, whose common float64 rounds
    # them: 14 askings, each value asked about once.
    ("u8", (4 * np.concatenate([DISTINCT_F4, DISTINCT_F4[::-1]])).astype(np.uint64),
     [np.nan, *(4.0 * DISTINCT_F4).tolist()], 14, 10**4),
])
def test_numpy_is_asked_once_a_distinct_value_many_at_a_time(counting, dtype, values, bad, calls, asked):
    x = np.array(values, dtype)
    bad = asked_of_numpy(bad) if dtype.startswith(("f", "g")) else bad
    for column in (x, other_order(x)):
        counting.askings = counting.values_asked = 0
        assert ex.is_all_missing(column, bad) == defined(column, bad)
        assert (counting.askings, counting.values_asked) == (calls, asked)


# Ten or more bad values that NumPy meets with one value by sorting both in
# their common dtype: where the column's dtype casts to it keeping every
# value (a float to float64, anything to long double, integers to uint64 or
# int64), the values are found among the sorted bad values without asking
# NumPy; otherwise NumPy is asked.
SPREAD = [k * 10**6 + 7 for k in range(-12, 12)]
HIGH = [2**63 + k * 10**6 for k in range(24)]


def common_dtype_cases():
    """(name, dtype, values of a column whose verdicts are all true where
    the name says so, bad values, whether NumPy is asked)."""
    quarters = [k / 4 for k in range(40)]
    yield "f4 among quarters, -0.0", "f4", [*quarters, -0.0], [np.nan, *quarters], False
    yield "f2 among quarters, -0.0", "f2", [*quarters, -0.0], [*quarters, np.nan], False
    # float16 holds 2048 and 2050, not 2049: met as float64, 2048 is no 2049.
    yield "f2 against 2049 (false)", "f2", [*range(20), 2048], [np.nan, *range(20), 2049], False
    # float32's tenth is no float64 tenth.
    yield "f4 against a tenth (false)", "f4", [*range(12), 0.1], [np.nan, *range(12), 0.1], False
    yield "f4 among whole floats and ints", "f4", [*range(12), 16777216.0], [np.nan, *range(12), 2.0**24], False
    # Met as long doubles: 2**53 + 1 is itself among int64 bad values, and no
    # float64 2**53.
    yield "g among ints past 2**53", "g", [2**53 + 1, *SPREAD], [np.nan, 2**53 + 1, *SPREAD], False
    yield "g against 2.0**53 (false)", "g", [2**53 + 1, *quarters], [np.nan, 2.0**53, *quarters], False
    yield "g among quarters, -0.0", "g", [*quarters, -0.0], [np.nan, *quarters], False
    yield "g among NumPy long doubles", "g", quarters, [np.nan, *np.array(quarters, "g")], False
    yield "f8 against a NumPy float32 tenth (false)", "f8", [0.1, *quarters], [
        np.nan, np.float32(0.1), *map(np.float32, quarters)], False
    yield "u8 from 2**63", "u8", HIGH, [np.nan, *HIGH], False
    yield "u8 from 2**63, one short (false)", "u8", HIGH, [np.nan, *HIGH[:-1]], False
    yield "i4 among NumPy int64 scalars", "i4", SPREAD, [np.nan, *(np.int64(v) for v in SPREAD)], False
    yield "u2 among NumPy int64 scalars", "u2", [v % 65536 for v in SPREAD], [
        np.nan, *(np.int64(v % 65536) for v in SPREAD)], False
    yield "bool among True, 1 and NumPy int64 scalars", "?", [True, False], [
        np.nan, True, 1, np.int64(0), *(np.int64(v) for v in SPREAD)], False
    # Asked of NumPy: a common float64 that rounds integers (2**63 + 1024 is
    # 2.0**63 there).
    yield "u8 against floats", "u8", [2**63, 2**63 + 1024], [np.nan, 2.0**63, *map(float, SPREAD)], True
    yield "i8 against NumPy uint64 scalars", "i8", SPREAD[12:], [np.nan, *map(np.uint64, SPREAD[12:])], True
    yield "i8 against NumPy float64 scalars", "i8", [2**53 + 1, 7], [
        np.nan, np.float64(2**53), *map(np.float64, SPREAD)], True
    # NumPy's isnan refuses a text among the bad values.
    yield "f4 against a text among numbers", "f4", [7], [np.nan, *SPREAD, "7"], None


COMMON_DTYPE = list(common_dtype_cases())
COMMON_LAYOUTS = ["native", "byte-swapped", "strided", "unaligned", "read-only", "reversed"]


@pytest.mark.parametrize("layout", COMMON_LAYOUTS)
@pytest.mark.parametrize("name, dtype, values, bad, asked", COMMON_DTYPE, ids=[case[0] for case in COMMON_DTYPE])
def test_values_met_in_the_common_dtype_answer_as_each_alone(counting, name, dtype, values, bad, asked, layout):
    x = np.array(values, dtype)
    # Among no bad values here (a boolean column has no value outside them).
    failing = np.array([1.5 if x.dtype.kind == "f" else 5], dtype)
    rng = np.random.default_rng(5)
    answers = []
    for column in (x[rng.permutation(len(x))], np.concatenate([x, x[::-1]]), np.concatenate([x, failing, x])):
        column = SCAN_LAYOUTS[layout](column)
        expected = told_and_warned(defined, column, bad)
        counting.askings = 0
        assert told_and_warned(ex.is_all_missing, column, bad) == expected
        if asked is not None:
            assert (counting.askings > 0) == asked, counting.askings
        answers.append(expected[0])
    assert ("false" in name) == (answers[0] == ("ok", False))


def test_values_met_in_the_common_dtype_meet_both_answers_and_a_refusal():
    answers = {outcome(defined, np.array(values, dtype), bad) for _, dtype, values, bad, _ in COMMON_DTYPE}
    assert {("ok", True), ("ok", False), ("raised", TypeError)} <= answers


# A column's first entry is met with a long bad list in turn, before the
# list is hashed or sorted: it answers as the set would, whatever the
# number's type. (dtype, the first entry, the bad values it may equal.)
NAN_PAYLOAD = np.array([0x7FF0000000000001], np.uint64).view(np.float64)[0]
FIRST_ENTRIES = {
    "whole float, int bad values": ("f8", 1.0, [1]),
    "-0.0, 0 among the bad values": ("f8", -0.0, [0]),
    "0.0, -0.0 among the bad values": ("f8", 0.0, [-0.0]),
    "2.0**53, 2**53 + 1 among them": ("f8", 2.0**53, [2**53 + 1]),
    "2**53 + 1, 2.0**53 among them": ("i8", 2**53 + 1, [2.0**53]),
    "2**53 + 1, 2**53 among them": ("i8", 2**53 + 1, [2**53]),
    "a NaN with a payload": ("f8", NAN_PAYLOAD, []),
    "1, True among them": ("i8", 1, [True]),
    "True, 1 among them": ("?", True, [1]),
    "-1 as int16, -1.0 among them": ("i2", -1, [-1.0]),
    "a fraction": ("f8", 0.5, [0.5]),
    "uint32 top": ("u4", 2**32 - 1, [2**32 - 1]),
}


@pytest.mark.parametrize("with_nan", [True, False], ids=["NaN among the bad values", "no NaN"])
@pytest.mark.parametrize("listed", [True, False], ids=["listed", "not listed"])
@pytest.mark.parametrize("name", FIRST_ENTRIES)
def test_the_first_entry_against_a_long_bad_list(name, listed, with_nan):
    dtype, first, equals = FIRST_ENTRIES[name]
    others = list(range(1000, 1099 - len(equals)))
    bad = ([np.nan] if with_nan else []) + others + (equals if listed else [])
    x = np.array([first, 1000, 1001], dtype)
    for column in (x[:1], x, other_order(x), strided(x), unaligned(x), read_only(x)):
        assert outcome(ex.is_all_missing, column, bad) == outcome(defined, column, bad), column


def test_the_first_entries_meet_both_answers():
    answers = set()
    for dtype, first, equals in FIRST_ENTRIES.values():
        for bad in ([np.nan, *equals], list(range(5))):
            answers.add(outcome(defined, np.array([first], dtype), bad))
    assert answers == {("ok", True), ("ok", False)}


class SortingOtherwise(CountingNumpy):
    """The module's `np`, its sort giving the sorted values in another form:
    byte-swapped, as a list or as a row of a matrix."""

    def __init__(self, form):
        super().__init__()
        self.form = form

    def sort(self, a, *args, **kwargs):
        out = np.sort(a, *args, **kwargs)
        return {"byte-swapped": lambda: out.astype(out.dtype.newbyteorder()), "list": out.tolist,
                "matrix": lambda: out.reshape(1, -1)}[self.form]()


@pytest.mark.parametrize("form", ["byte-swapped", "list", "matrix"])
def test_sorted_bad_values_in_another_form_are_left_to_numpy(monkeypatch, form):
    """Sorted bad values that are no array of the common dtype side by side
    are not read in place: NumPy's own search answers, or refuses them. The
    bad values are NumPy's scalars, whose array and sorted values NumPy
    makes (plain ints are read and sorted without it)."""
    sorting = SortingOtherwise(form)
    monkeypatch.setattr(ex, "np", sorting)
    x = np.array(HIGH[::-1], np.uint64)
    for bad in ([np.nan, *map(np.uint64, HIGH)], [np.nan, *map(np.uint64, HIGH[1:])]):
        got = outcome(ex.is_all_missing, x, bad)
        assert sorting.askings > 0
        if form == "byte-swapped":
            assert got == outcome(defined, x, bad)
        else:
            assert got[0] == "raised"


def all_at_once_cases():
    """Columns whose values NumPy meets otherwise when asked about many at
    once than about each alone, and the bad values, as (name, column, bad)."""
    near = 2**62  # a double there stands for 1024 integers
    yield ("uint64 near a double, 20 bad values", np.arange(near, near + 400, dtype=np.uint64),
           [np.nan, near, *range(19)])
    yield ("float16 against 2049 among 9 bad values", np.array([*range(8), 2048], np.float16),
           [np.nan, *range(8), 2049])
    yield ("float16 against 2049 among 30 bad values", np.array([*range(29), 2048], np.float16),
           [np.nan, *range(29), 2049])
    yield ("float32 against a tenth among 12", np.array([*range(11), 0.1], np.float32), [np.nan, *range(11), 0.1])
    # Two values at once would take NumPy's table (which indexes with floats
    # for uint64 beside -1), where each alone is compared.
    yield ("uint64 against -1 and 20", np.array([20, 0, 1], np.uint64), [np.nan, -1, 20])
    # The table of integers: dense bad values, each value's offset fits.
    yield ("uint64 against 0..99", np.arange(101, dtype=np.uint64), [np.nan, *range(100)])
    yield ("uint64 against -1..99", np.arange(100, dtype=np.uint64), [np.nan, *range(-1, 100)])
    yield ("int64 against 2**63 + 0..20", np.arange(5, dtype=np.int64), [np.nan, *range(2**63, 2**63 + 21)])
    # ... and an offset that fits for some values alone, not for others.
    yield ("int8 against every fifth of -100..100", np.arange(-100, 101, 5, dtype=np.int8),
           [np.nan, *(np.int64(v) for v in range(-100, 101, 5))])
    yield ("int8 against every fifth, and 51", np.array([*range(-100, 101, 5), 51], np.int8),
           [np.nan, *(np.int64(v) for v in range(-100, 101, 5))])
    yield ("int16 against NumPy uint64 scalars", np.arange(30, dtype=np.int16),
           [np.nan, *(np.uint64(v) for v in range(40))])


ALL_AT_ONCE = list(all_at_once_cases())


@pytest.mark.parametrize("name, x, bad", ALL_AT_ONCE, ids=[name for name, _, _ in ALL_AT_ONCE])
def test_values_asked_at_once_answer_as_each_alone(name, x, bad):
    rng = np.random.default_rng(3)
    for values in (x, x[::-1], x[rng.permutation(len(x))]):
        for layout in ("native", "byte-swapped"):
            column = SCAN_LAYOUTS[layout](values)
            assert told_and_warned(ex.is_all_missing, column, bad) == told_and_warned(defined, column, bad)


def test_values_asked_at_once_meet_both_answers():
    """The table above holds columns of either answer, and a refusal."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        answers = {outcome(defined, x, bad) for _, x, bad in ALL_AT_ONCE}
    assert {("ok", True), ("ok", False), ("raised", IndexError)} <= answers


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
    assert (counting.askings, Zero.read) == (5, by_definition)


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
    counting.askings = 0
    assert ex.is_all_missing(long_doubles(*encodings["one, two paddings"]), asked_of_numpy([np.nan, 1]))
    assert counting.askings == 1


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


# Every entry is read ---------------------------------------------------------
#
# The typed scans read a column in blocks; a column of bad values with one
# other value at any one position is no column of bad values.

ENTRY_DTYPES = ["?", "i1", "u1", "i2", "u2", "i4", "u4", "i8", "u8", "f2", "f4", "f8", "g"]

# name: (bad values, the column's values cycled, the value that is none of them)
ANYWHERE = {
    "one number": ([np.nan, 0], [0], 5),
    "one number, no NaN": ([0], [0], 5),
    "a run": ([np.nan, *range(1, 100)], range(1, 100), 100),
    "a run, no NaN": (list(range(1, 100)), range(1, 100), 0),
    "runs with a gap of one": ([np.nan, 1, 2, 4, 5], [1, 2, 4, 5], 3),
    "runs with gaps": ([np.nan, *range(0, 120, 3)], range(0, 120, 3), 119),
    "many numbers far apart": ([np.nan, *(v * 10**6 for v in range(-50, 50))], [v * 10**6 for v in range(-50, 50)],
                               10**6 + 1),
    "many floats": ([np.nan, *(v / 4 for v in range(40))], [v / 4 for v in range(40)], 0.125),
}


def fits(dtype, values):
    """Whether `dtype` holds each of the values as it is."""
    held = np.array(values, dtype=object)
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        try:
            return all(held == np.array(values).astype(dtype).astype(object))
        except (OverflowError, ValueError):
            return False


def anywhere_case(dtype, bad_set):
    """The bad values, the column's values and the other value for a dtype:
    booleans meet False (and NaN) alone."""
    bad, cycled, other = ANYWHERE[bad_set]
    if dtype == "?":
        return [b for b in bad if b != b] + [0], [0], 1
    return bad, list(cycled), other


ANYWHERE_CASES = [(dtype, name) for dtype in ENTRY_DTYPES for name in ANYWHERE
                  if dtype != "?" or name.startswith("one number")
                  if fits(dtype, anywhere_case(dtype, name)[1] + [anywhere_case(dtype, name)[2]])]


@pytest.mark.parametrize("layout", ["native", "byte-swapped", "strided"])
@pytest.mark.parametrize("dtype, bad_set", ANYWHERE_CASES)
def test_an_entry_anywhere_is_read(dtype, bad_set, layout):
    bad, cycled, other = anywhere_case(dtype, bad_set)
    n = 300  # past the first blocks: 16, 32, 64 and 128 entries
    base = np.array([cycled[k % len(cycled)] for k in range(n)]).astype(dtype)
    assert ex.is_all_missing(SCAN_LAYOUTS[layout](base), bad)
    for position in range(n):
        x = base.copy()
        x[position] = other
        assert not ex.is_all_missing(SCAN_LAYOUTS[layout](x), bad), position


@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g"])
@pytest.mark.parametrize("infinity", [np.inf, -np.inf])
def test_an_infinity_is_no_nan(dtype, infinity):
    for values in ([infinity], [np.nan, 0.0, infinity, 0.0]):
        x = np.array(values, dtype)
        for layout in ("native", "byte-swapped", "strided"):
            column = SCAN_LAYOUTS[layout](x)
            for bad in ([np.nan], [np.nan, 0]):
                assert not ex.is_all_missing(column, bad)
                assert not defined(column, bad)
            assert ex.is_all_missing(column, [np.nan, 0, infinity])


# A matrix of one column ---------------------------------------------------------
#
# The definition iterates a matrix by its rows, arrays of one entry: float()
# and NumPy's membership test read each as its entry. Each matrix below is
# held to the definition run on it (answers and warnings), in every layout a
# caller may hand over.

MATRIX_DTYPES = ["f2", "f4", "f8", "g", "i8", "O", "U4"]

MATRIX_BAD_SETS = {
    "NaN and 0": [np.nan, 0],
    "0": [0],
    "NaN": [np.nan],
    "NaN, 1.5 and 0": [np.nan, 1.5, 0],
    "NaN and ten ints": [np.nan, *range(10)],
    "NumPy scalars": [np.nan, np.float32(0), np.int64(1)],
    "2**63": [np.nan, 0, 2**63],
}


def matrix_columns(dtype):
    """Columns of bad values only (zeros and, where the dtype holds one, NaN:
    the text nan in a column of texts), and each with a 1.5 (7 in int64) at
    the first row, at row 257 and at the last row; an object column holds
    texts beside its numbers."""
    n = 300
    nan = {"i8": 0, "U4": "nan", "O": np.nan}.get(dtype, np.nan)
    values = np.array([nan if k % 3 == 0 else 0 for k in range(n)], dtype=object)
    odd = 7 if dtype == "i8" else 1.5
    out = [values]
    for at in (0, 257, n - 1):
        v = values.copy()
        v[at] = odd
        out.append(v)
    if dtype == "O":
        v = values.copy()
        v[10] = "0"
        out.append(v)
    if dtype == "O":
        return out
    return [v.astype(str if dtype == "U4" else float).astype(dtype) for v in out]


@pytest.mark.parametrize("layout", ONE_COLUMN_LAYOUTS)
@pytest.mark.parametrize("dtype", MATRIX_DTYPES)
def test_a_matrix_of_one_column_answers_as_the_definition(dtype, layout):
    lay = ONE_COLUMN_LAYOUTS[layout]
    cases = [(name, bad, lay(values)) for name, bad in MATRIX_BAD_SETS.items()
             for values in matrix_columns(dtype) + [np.empty(0, dtype)]]
    ends = {told_and_warned(defined, x, bad)[0] for _, bad, x in cases}
    for name, bad, x in cases:
        assert told_and_warned(ex.is_all_missing, x, bad) == told_and_warned(defined, x, bad), (name, x[:4, 0])
    # The table holds matrices of either answer.
    assert {("ok", True), ("ok", False)} <= ends


class SwappingNumpy:
    """The module's `np` whose first membership test gives the column
    another buffer of the same shape and dtype (NumPy's own data
    assignment), counted."""

    def __init__(self, x, other):
        self.x, self.other, self.swaps = x, other, 0

    def __getattr__(self, name):
        return getattr(np, name)

    def isin(self, *args, **kwargs):
        if self.swaps == 0:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore", DeprecationWarning)  # assigning `data` is unsafe, says NumPy
                self.x.data = self.other.data
            self.swaps += 1
        return np.isin(*args, **kwargs)


@pytest.mark.parametrize("dtype", ["f2", "f4", "g", "u8"])
def test_the_column_is_read_again_after_numpy_was_asked(monkeypatch, dtype):
    """The buffer that the column holds after NumPy was asked is the one
    read: its last entry fails, while the buffer it held before (kept alive
    here, so that reading it is no fault of memory) holds zeros only."""
    before = bytearray(np.zeros(5000, dtype).tobytes())
    x = np.frombuffer(before, dtype)
    other = np.zeros(5000, dtype)
    other[-1] = 7
    swapping = SwappingNumpy(x, other)
    monkeypatch.setattr(ex, "np", swapping)
    assert not ex.is_all_missing(x, asked_of_numpy([np.nan, 0]))
    assert swapping.swaps == 1 and x[-1] == 7 and not any(before)


@pytest.mark.parametrize("layout", ["native", "byte-swapped", "strided", "reversed"])
@pytest.mark.parametrize("length", [1, 255, 256, 257, 600])
@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g"])
def test_float_columns_about_the_scans_blocks(counting, dtype, length, layout):
    """A float column against a few plain numbers is read 256 entries at a
    time without asking NumPy: a failing entry at each block's edges, and
    none, answer as the definition does."""
    for bad in ([np.nan, 0], [0, -0.0], [np.nan, 1.5, 0]):
        for at in [None] + sorted({0, length // 2, length - 1, 255, 256, 511, 512} - set(range(length, 600))):
            x = np.where(np.arange(length) % 3 == 0, np.nan if len(bad) != 2 or bad[0] != 0 else -0.0, 0.0)
            if at is not None:
                x[at] = 7.0
            column = SCAN_LAYOUTS[layout](x.astype(dtype))
            counting.askings = 0
            assert told_and_warned(ex.is_all_missing, column, bad) == told_and_warned(defined, column, bad), at
            assert counting.askings == 0


@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g"])
def test_each_value_meets_a_few_bad_values_as_numpy_casts_them(dtype):
    """Every value about the bad values alone, in a column of its own: the
    cast of each bad value to the type NumPy compares in decides."""
    for name, bad in BAD_SETS.items():
        if len(bad) > 10:
            continue
        values = candidates(dtype, bad)
        for k in range(len(values)):
            x = values[k:k + 1]
            assert told_and_warned(ex.is_all_missing, x, bad) == told_and_warned(defined, x, bad), (name, x)


# A signalling NaN, which NumPy's membership test reports where it casts a
# float32 column to float64 (against bad values past 16 bits, or ten and
# more of them) and where its comparison of objects meets a Python float
# holding one, wherever the NaN sits in the column.

SIGNALLING_COLUMNS = {
    # name: (values, positions of the signalling NaN)
    "alone": ([0.0], [0]),
    "among bad values": ([0.0] * 600, [599]),
    "after a value that fails": ([5.0] + [0.0] * 599, [599]),
    "before a value that fails": ([0.0] * 300 + [5.0], [1]),
}
SIGNALLING_BAD_LISTS = [[2**53 + 1], [0], [0, 70000], [0.0, 1e300], list(range(12)), [0.5, 1], [], [65535], [65536],
                        [-32768], [-32769], [3.4e38], [3.5e38], [np.nan, 0], [np.nan, 2**53 + 1], [np.nan, *range(12)]]


@pytest.mark.parametrize("errors", ["warn", "raise"])
@pytest.mark.parametrize("layout", ["native", "byte-swapped", "strided", "object"])
@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g"])
def test_a_signalling_nan_is_reported_as_numpy_reports_it(dtype, layout, errors):
    if layout == "object" and dtype != "f8":
        pytest.skip("a Python float holds a double")
    reported = []
    for values, positions in SIGNALLING_COLUMNS.values():
        x = with_signalling_nan(values, dtype, positions, swapped=layout == "byte-swapped")
        x = strided(x) if layout == "strided" else x.astype(object) if layout == "object" else x
        for bad in SIGNALLING_BAD_LISTS:
            with np.errstate(invalid=errors):
                expected = told_and_warned(defined, x, bad)
                assert told_and_warned(ex.is_all_missing, x, bad) == expected, (values, bad)
            reported.append(expected[0][0] == "raised" or bool(expected[1]))
    assert any(reported) == (dtype == "f4" or layout == "object")


@pytest.mark.parametrize("container", CONTAINERS)
def test_texts_meet_a_few_numbers_with_numpys_warnings(container):
    """NumPy 1.24 warns at each comparison of a text with a number (fewer
    than ten numbers are compared one by one); with none or ten and more it
    compares none."""
    for values in (["5"], ["-0"], ["+5"], ["05"], ["\U00011730"], ["5", np.nan, " 7 "], [np.nan, "1"]):
        for bad in ([np.nan, 0, 1], [np.nan, 0.5], [np.nan, True], [np.nan, *range(9)], [np.nan],
                    [np.nan, *range(10)], [5, np.nan]):
            x = CONTAINERS[container](values)
            assert told_and_warned(ex.is_all_missing, x, bad) == told_and_warned(defined, x, bad), (values, bad)
    ended, warned = told_and_warned(ex.is_all_missing, CONTAINERS[container](["5"]), [np.nan, 0, 1])
    assert ended == ("ok", False) and warned and {w[0] for w in warned} == {FutureWarning}


# Plain ints as bad values, read once: an array of int64 or uint64 made of
# them where NumPy makes one, their sorted values met in the common dtype.
# The sets hold the edges of the 64-bit ranges, repeats, and beside the ints
# what makes NumPy's array of them another (a float, a bool, an int on the
# other side of 2**63, one past 64 bits, None).
HIGH_EDGES = [2**63, 2**63 + 1, 2**64 - 1, *HIGH[1:]]
INT_MARKERS = {
    "from 2**63": [np.nan, *HIGH_EDGES],
    "from 2**63, repeated": [np.nan, *HIGH_EDGES, *HIGH_EDGES[::-1], 2**63],
    "from 2**63, NaN last": [*HIGH_EDGES, np.nan],
    "from 2**63, no NaN": HIGH_EDGES,
    "int64 ends": [np.nan, 2**63 - 1, -2**63, *SPREAD],
    "int64, repeated": [np.nan, *SPREAD, *SPREAD, 0, 0],
    "2**63 - 1 beside 2**63": [np.nan, 2**63 - 1, *HIGH_EDGES],
    "-1 beside 2**63": [np.nan, -1, *HIGH_EDGES],
    "2**64 beside 2**63": [np.nan, 2**64, *HIGH_EDGES],
    "True beside 2**63": [np.nan, True, *HIGH_EDGES],
    "False and True beside ints": [np.nan, False, True, *range(2, 14)],
    "2.0**63 beside 2**63 + 1": [np.nan, 2.0**63, *HIGH_EDGES[1:]],
    "floats equal to ints": [np.nan, *map(float, SPREAD)],
    "None among them": [np.nan, None, *HIGH_EDGES],
    "a few from 2**63": [np.nan, 2**63, 2**64 - 1],
    "dense from 2**63": [np.nan, *range(2**63, 2**63 + 12)],
    "dense int64": [np.nan, *range(-6, 6)],
}
INT_DTYPES = ["u8", "i8", "u4", "i2", "u1", "?", "f2", "f4", "f8", "g"]
INT_LAYOUTS = {**SCAN_LAYOUTS, **{f"n x 1 {name}": lay for name, lay in ONE_COLUMN_LAYOUTS.items()
                                  if name in ("C", "byte-swapped", "column of a wider matrix")}}


def held_ints(dtype, ints):
    """The ints as a column of `dtype`: those its range holds (a float dtype
    holds each, rounded), or 0 when it holds none."""
    dt = np.dtype(dtype)
    if dt.kind in "iu":
        ints = [v for v in ints if np.iinfo(dt).min <= v <= np.iinfo(dt).max]
    elif dt.kind == "b":
        ints = [v for v in ints if v in (0, 1)]
    with warnings.catch_warnings(), np.errstate(all="ignore"):
        warnings.simplefilter("ignore")
        return np.array(ints or [0], dt if dt.kind in "iub" else object).astype(dt)


def int_columns(dtype, bad):
    """The ints among `bad` as a column of `dtype`, alone, twice over, with a
    value among none of them last and first, with NaN between (floats), and
    empty."""
    x = held_ints(dtype, [v for v in bad if type(v) is int])
    dt = np.dtype(dtype)
    odd = np.array([{"u": 2**63 + 3 if dt.itemsize == 8 else 99, "i": 99, "b": True, "f": 3.5}[dt.kind]], dt)
    out = [x, np.concatenate([x, x[::-1]]), np.concatenate([x, odd]), np.concatenate([odd, x]), x[:0]]
    if dt.kind == "f":
        out.append(np.concatenate([x, np.full(3, np.nan, dt), x]))
    return out


@pytest.mark.parametrize("layout", INT_LAYOUTS)
@pytest.mark.parametrize("dtype", INT_DTYPES)
def test_int_bad_values_answer_as_the_definition(dtype, layout):
    lay = INT_LAYOUTS[layout]
    ends = set()
    for name, bad in INT_MARKERS.items():
        for x in int_columns(dtype, bad):
            x = lay(x)
            expected = told_and_warned(defined, x, bad)
            assert told_and_warned(ex.is_all_missing, x, bad) == expected, (name, x[:4])
            ends.add(expected[0])
    assert {("ok", True), ("ok", False)} <= ends


def test_int_bad_values_meet_every_answer():
    """The table above holds columns of either answer and the refusals."""
    ends = {outcome(defined, x, bad) for dtype in INT_DTYPES for bad in INT_MARKERS.values()
            for x in int_columns(dtype, bad)}
    assert {("ok", True), ("ok", False), ("raised", TypeError)} <= ends


FOUND_HERE = [("u8", HIGH_EDGES), ("u4", HIGH_EDGES), ("?", HIGH_EDGES), ("f2", HIGH_EDGES), ("f8", HIGH_EDGES),
              ("f4", SPREAD), ("g", SPREAD), ("g", [2**63 - 1, -2**63, *SPREAD]), ("g", HIGH_EDGES),
              ("u2", SPREAD[12:]), ("i4", SPREAD)]


@pytest.mark.parametrize("dtype, ints", FOUND_HERE)
def test_int_bad_values_are_found_without_numpy(counting, dtype, ints):
    """Ints NumPy makes an array of int64 or uint64 of, met in a common dtype
    that keeps the column's values: no asking, the definition's answer."""
    bad = [np.nan, *ints, *ints[:3]]
    for x in int_columns(dtype, bad):
        assert ex.is_all_missing(x, bad) == defined(x, bad)
    assert counting.askings == 0


def test_int_bad_values_found_without_numpy_meet_both_answers():
    ends = {bool(defined(x, [np.nan, *ints])) for dtype, ints in FOUND_HERE for x in int_columns(dtype, ints)}
    assert ends == {True, False}


class LoudInt(int):
    """An int whose equality and hash run code of their own."""

    def __eq__(self, other):
        return int(self) == other

    def __hash__(self):
        return int.__hash__(self)


@pytest.mark.parametrize("dtype, ints", [("u8", HIGH), ("i8", SPREAD), ("f4", SPREAD[6:18])])
@pytest.mark.parametrize("at", [0, -1])
def test_an_int_subclass_among_the_bad_values_keeps_each_value_asked(counting, dtype, ints, at):
    """A bad value of a subclass of int is NumPy's to meet: every value of
    the column is asked about, and the answer is the definition's."""
    subclassed = list(ints)
    subclassed[at] = LoudInt(subclassed[at])
    bad = [np.nan, *subclassed]
    x = np.array(ints + [ints[0]], dtype)
    for column in (x, np.concatenate([x, np.array([3], dtype)])):
        counting.askings = 0
        assert told_and_warned(ex.is_all_missing, column, bad) == told_and_warned(defined, column, bad)
        assert counting.askings == len(column)


@pytest.mark.parametrize("dtype", ["u8", "g"])
@pytest.mark.parametrize("where", ["last", "first", "none"])
def test_many_distinct_values_against_their_ints(dtype, where):
    """More distinct values than the scan keeps each of (it then passes on
    the values not met lately, some twice): the value not among the bad ones
    is found wherever it lies, after every value met before it."""
    rng = np.random.default_rng(11)
    base = 2**63 if dtype == "u8" else -2**40
    ints = [base + 7 * k for k in range(150_000)]
    x = np.array(ints, object).astype(dtype)[rng.permutation(len(ints))]
    x = np.concatenate([x, x[rng.integers(0, len(x), 50_000)]])
    odd = np.array([base + 3], object).astype(dtype)
    x = {"last": lambda: np.concatenate([x, odd]), "first": lambda: np.concatenate([odd, x]), "none": lambda: x}[where]()
    bad = [np.nan, *ints]
    assert ex.is_all_missing(x, bad) == (where == "none")
    assert ex.is_all_missing(ONE_COLUMN_LAYOUTS["C"](x), bad) == (where == "none")
