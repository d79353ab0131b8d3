"""get_unique_values on integer, float32, float64 and short one-byte text
columns, each entry read as an order key where it lies: counted over a span
of at most max(entries taken, 4096) keys, hashed when a wide span holds few,
sorted when it holds many. Every answer is held byte for byte (values, dtype
and byte order, index, inverse, counts) to NumPy's unique of the entries the
plain rendering keeps, on the edges of each road and on every layout."""
import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from prep_kernels_literal import agrees_with_literal, same, unique as literal_unique

FLAGS = [(False, False, False), (False, False, True), (True, False, False), (False, True, False), (True, True, True)]
INTS = ["int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64"]
SPAN = 4096


def floats(dtype, bits):
    """Floats of `dtype` from their raw bit patterns."""
    return np.array(bits, "u%d" % np.dtype(dtype).itemsize).view(dtype)


def ulps(dtype, start, steps):
    """`start` and the floats `steps` ulps above it, as raw bits apart."""
    base = np.array([start], dtype).view("u%d" % np.dtype(dtype).itemsize)[0]
    return floats(dtype, [base + s for s in steps])


def extremes(dtype):
    info = np.iinfo(dtype)
    return np.array([info.max, info.min, 0, info.max, info.min + 1, info.max - 1, info.min], dtype)


def spread(dtype, count, seed):
    """`count` keys over the dtype's whole range."""
    rng = np.random.default_rng(seed)
    if dtype.startswith("float"):
        return (rng.standard_normal(count) * 1e6).astype(dtype)
    info = np.iinfo(dtype)
    return rng.integers(info.min, info.max, count, dtype=dtype, endpoint=True)


def repeated(values, rows, seed):
    """`rows` entries drawn from `values`, each value at least once."""
    rng = np.random.default_rng(seed)
    picks = np.concatenate([np.arange(len(values)), rng.integers(0, len(values), rows - len(values))])
    return np.asarray(values)[rng.permutation(picks)]


QNAN = {"float32": [0x7FC00000, 0xFFC00000, 0x7F800001, 0x7FC0BEEF],
        "float64": [0x7FF8000000000000, 0xFFF8000000000000, 0x7FF0000000000001, 0x7FF800000000BEEF]}

COLUMNS = {
    # The span's edge: slots = max(entries taken, 4096), then one more.
    "span 4096 of 3": np.array([0, SPAN - 1, 7], "int32"),
    "span 4097 of 3": np.array([0, SPAN, 7], "int32"),
    "span 4096 at int32's foot": np.array([-2**31, -2**31 + SPAN - 1, -2**31], "int32"),
    "span 4097 at int64's top": np.array([2**63 - 1, 2**63 - SPAN - 1, 2**63 - 1], "int64"),
    "span 4096 at uint64's top": np.array([2**64 - 1, 2**64 - SPAN], "uint64"),
    "span 5000 of 5000": repeated(np.arange(5000, dtype="int16") - 2500, 5000, 1),
    "span 5001 of 5000": repeated(np.r_[np.arange(4999), 5000].astype("int64"), 5000, 2),
    "span 5000 of 5001": repeated(np.arange(5000, dtype="uint16"), 5001, 3),
    "one value": np.full(300, -5, "int64"),
    "two values": repeated(np.array([3, 7], "uint32"), 1000, 4),
    "float64 ulps 4096": ulps("float64", 1.0, [0, SPAN - 1, 5, 0]),
    "float64 ulps 4097": ulps("float64", 1.0, [0, SPAN, 5, 0]),
    "float32 ulps 4096": ulps("float32", -2.5, [0, SPAN - 1, 9]),
    "float32 ulps 4097": ulps("float32", -2.5, [0, SPAN, 9]),
    # Both sides of zero: the keys of -0.0 and 0.0 lie between.
    "float64 tiny both signs": floats("float64", [1, 0x8000000000000001, 1, 0x8000000000000002]),
    "float32 tiny both signs": floats("float32", [1, 0x80000001, 0x80000001]),
    # Zeros: one sign alone, or both (NumPy's sort picks which comes first).
    "float64 -0.0": np.array([-0.0, 2.0, -0.0, -1.0]),
    "float64 0.0": np.array([0.0, -2.0, 0.0]),
    "float64 both zeros": np.array([0.0, -0.0, 1.0, -0.0]),
    "float32 -0.0": np.array([-0.0, 5.0, -0.0], "float32"),
    "float32 both zeros": np.array([-0.0, 0.0, -0.0], "float32"),
    "float64 infinities": np.array([np.inf, -np.inf, 1.0, -np.inf, 1.7976931348623157e308, -5e-324]),
    "float32 infinities": np.array([np.inf, -np.inf, 3.4028235e38, np.inf, -1e-45], "float32"),
    "float64 NaNs": np.r_[floats("float64", QNAN["float64"]), [2.0, -0.0, np.inf, 2.0]],
    "float32 NaNs": np.r_[floats("float32", QNAN["float32"]), np.array([1.0, 1.0, -np.inf], "float32")],
    # A NaN, both zeros, the greatest value or a code point over 255 at the
    # last entry of the first block of 4096 or the first of the second.
    "float64 NaN at 4095": np.r_[np.arange(4095.0), np.nan, [1.0] * 900],
    "float32 NaN at 4096": np.r_[np.arange(4096.0), np.nan, [2.0] * 9].astype("float32"),
    "float64 zeros at 0 and 4095": np.r_[-0.0, np.arange(1.0, 4095.0), 0.0, 3.0],
    "int64 greatest at 4095": np.r_[np.arange(4095) * 10**12, 2**62, [5] * 10],
    "U2 code point 256 at 4095": np.r_[["ab"] * 4095, ["Ā"], ["b"] * 3],
    # Texts: at most 8 code points of at most 255 are keys; 256, or a
    # ninth code point, go the other way.
    "U1": np.array(["b", "a", "ÿ", "", "a"]),
    "U3 nul inside": np.array(["a\x00b", "a", "ab", "a\x00b", ""]),
    "U8 edge 255": np.array(["ÿÿÿÿÿÿÿÿ", "t0000007", "t000000", "ÿ", "t0000007"]),
    "U8 edge 256": np.array(["Āÿ", "t0000007", "t000000", "ÿ"]),
    "U9": np.array(["t00000007", "t0000007", "t00000007", "a"]),
    "U5 all empty": np.array(["", ""], "U5"),
}
for _dtype in INTS:
    COLUMNS[f"{_dtype} extremes"] = extremes(_dtype)
# Runs of every length about the sorted runs' step (8, 16, 32 entries), of
# values over a wide span.
RUNS = [1, 2, 7, 8, 9, 10, 15, 16, 17, 31, 32, 33, 100, 1000]
for _dtype in ("int32", "uint32", "float32", "int64", "float64"):
    _values = spread(_dtype, len(RUNS), 11)
    COLUMNS[f"{_dtype} runs of many lengths"] = np.random.default_rng(12).permutation(np.repeat(_values, RUNS))
# Many entries: few distinct keys over a wide span (hashed, past the front's
# 16 slots), and mostly distinct ones (sorted).
for _dtype in ("int8", "uint16", "int32", "uint32", "int64", "uint64", "float32", "float64"):
    COLUMNS[f"{_dtype} 600 keys"] = repeated(spread(_dtype, 600, 5), 70000, 6)
    COLUMNS[f"{_dtype} mostly distinct"] = spread(_dtype, 70000, 7)
COLUMNS["U8 mostly distinct"] = np.char.add("t", np.random.default_rng(8).integers(0, 10**7, 70000).astype("U7"))
COLUMNS["U4 600 keys"] = repeated(np.random.default_rng(9).integers(0, 10**4, 600).astype("U4"), 70000, 10)


def unaligned(a):
    buf = np.zeros(a.nbytes + 1, np.uint8)
    b = np.ndarray(a.shape, a.dtype, buffer=buf, offset=1)
    b[...] = a
    return b


def swapped(a):
    return a.astype(a.dtype.newbyteorder())


def read_only(a):
    b = a.copy()
    b.flags.writeable = False
    return b


LAYOUTS = {
    "column": lambda a: a,
    "n x 1": lambda a: a.reshape(-1, 1),
    "n x 1 F": lambda a: np.asfortranarray(a.reshape(-1, 1)),
    "n x 1 strided": lambda a: np.repeat(a[:, None], 2, axis=1)[:, :1],
    "strided": lambda a: np.repeat(a, 3)[::3],
    "reversed": lambda a: a[::-1].copy()[::-1],
    "byte-swapped": swapped,
    "byte-swapped n x 1": lambda a: swapped(a).reshape(-1, 1),
    "read-only": read_only,
    "unaligned": unaligned,
}


def exactly(got, expected):
    """Equal as `same` says, and every array equal byte for byte (-0.0 is
    not 0.0, one NaN not another)."""
    same(got, expected)
    for g, e in zip(got if isinstance(got, tuple) else (got,), expected if isinstance(expected, tuple) else (expected,)):
        assert g.dtype == e.dtype and g.tobytes() == e.tobytes(), (g, e)


def exclusions(y):
    """Nothing left out, NaN left out, and the column's first value left out
    (its entries taken from anywhere in the span)."""
    first = y.ravel()[0].item() if y.size else 0
    return [None, [np.nan], [first]]


def agrees(y, exclusion, flags):
    agrees_with_literal(y, exclusion, flags, compare=exactly)


SMALL = [name for name, c in COLUMNS.items() if c.size < 10000]
LARGE = [name for name, c in COLUMNS.items() if c.size >= 10000]


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("column", SMALL)
def test_edges_on_every_layout(column, layout):
    y = LAYOUTS[layout](COLUMNS[column])
    for exclusion in exclusions(COLUMNS[column]):
        for flags in FLAGS:
            agrees(y, exclusion, flags)


@pytest.mark.parametrize("layout", ["column", "n x 1 strided", "byte-swapped", "unaligned"])
@pytest.mark.parametrize("column", LARGE)
def test_many_entries(column, layout):
    y = LAYOUTS[layout](COLUMNS[column])
    for exclusion in exclusions(COLUMNS[column]):
        for flags in FLAGS[:3]:
            agrees(y, exclusion, flags)


@pytest.mark.parametrize("dtype", INTS + ["float32", "float64", "U8"])
@pytest.mark.parametrize("layout", ["column", "n x 1", "byte-swapped"])
def test_empty(dtype, layout):
    y = LAYOUTS[layout](np.array([], dtype))
    for flags in FLAGS:
        exactly(pk.get_unique_values(y, None, *flags), np.unique(np.array([], dtype).astype(y.dtype), *flags))
    # All entries left out: nothing taken.
    full = LAYOUTS[layout](np.array([1, 1, 1]).astype(dtype))
    for flags in FLAGS:
        agrees(full, [full.ravel()[0].item()], flags)


class Rewrites:
    """A reference whose hash writes new values into the column: the
    distinct values are those of the column as it then stands."""

    def __init__(self, column, values):
        self.column, self.values = column, values

    def __hash__(self):
        self.column[...] = self.values
        return 4321

    def __eq__(self, other):
        return False


@pytest.mark.parametrize("dtype", ["int32", "uint64", "float64", "U8"])
def test_reference_that_rewrites_the_column(dtype):
    before = np.array([5, 1, 5, 9, 2]).astype(dtype)
    after = np.array([7, 7, 3, 9, 8]).astype(dtype)
    for flags in FLAGS:
        y, expected_y = before.copy(), before.copy()
        got = pk.get_unique_values(y, [Rewrites(y, after), before[0].item()], *flags)
        expected, _ = literal_unique(expected_y, [Rewrites(expected_y, after), before[0].item()], *flags)
        exactly(got, expected)
        assert y.tolist() == after.tolist()
