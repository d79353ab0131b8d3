import decimal
import fractions
import warnings

import numpy as np
import pandas as pd
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import prep_kernels as pk
import prep_kernels_literal as literal
from hostile_inputs import ONE_COLUMN_LAYOUTS, answer, byte_swapped, fresh, read_only, strided, told, unaligned
from loop_widths import LOOP_WIDTHS, at_width
from prep_kernels_literal import isin as literal_isin, missing_indicator as literal_indicator, same

MARKERS = pk.global_missing_values_reference_list


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def mask(X, refs):
    return pk.numpy_isin(X, refs).tolist()


# Flattening

def test_flatten_column():
    col = np.array([[1], [2], [3]])
    flat = pk.numpy_flatten_column(col)
    assert flat.tolist() == [1, 2, 3] and flat.ndim == 1 and not np.shares_memory(flat, col)
    for same_object in [np.ones((3, 2)), np.arange(3), [1, 2, 3]]:
        assert pk.numpy_flatten_column(same_object) is same_object
    assert pk.numpy_flatten_column([np.array([1]), np.array([2]), np.array([3])]).tolist() == [1, 2, 3]
    assert pk.numpy_flatten_column([np.array([[1, 2]]), np.array([[3, 4]])]).tolist() == [1, 2, 3, 4]
    with pytest.raises(IndexError):
        pk.numpy_flatten_column(np.array([]))
    with pytest.raises(IndexError):
        pk.numpy_flatten_column([])


def test_flatten_column_of_an_object_array_holding_arrays():
    # The rows of an object array are the arrays it holds: they are joined.
    X = np.empty(3, dtype=object)
    X[:] = [np.array([4]), np.array([5]), np.array([6])]
    flat = pk.numpy_flatten_column(X)
    assert flat.dtype == np.array([4]).dtype and flat.tolist() == [4, 5, 6]
    assert pk.numpy_isin(X, [5]).tolist() == [False, True, False]


def test_remove_second_dim():
    assert pk.numpy_remove_second_dim(np.ones((4, 1))).shape == (4,)
    for same_object in [np.ones((4, 2)), np.ones(4)]:
        assert pk.numpy_remove_second_dim(same_object) is same_object
    assert pk.numpy_remove_second_dim(np.arange(12).reshape(4, 1, 3)).tolist() == list(range(12))
    with pytest.raises(AttributeError):
        pk.numpy_remove_second_dim([1])


# numpy_isin

@pytest.mark.parametrize("refs, expected", [
    (["a", np.nan], [True, False, True, True, True]),
    (["a"], [True, False, False, False, True]),
    ([np.nan], [False, False, True, True, False]),
    ([None], [False, False, True, True, False]),
    ([], [False] * 5),
    (("a", np.nan), [True, False, True, True, True]),
    (np.array(["a", np.nan], dtype=object), [True, False, True, True, True]),
])
def test_isin_objects(refs, expected):
    assert mask(obj("a", "b", np.nan, None, "a"), refs) == expected


def test_isin_numbers_and_types():
    assert mask(np.array([1.0, np.nan, 2.0]), [1, np.nan]) == [True, True, False]
    assert mask(np.array([1.0, np.nan, 2.0]), [1]) == [True, False, False]
    # Markers keep their own type, whatever else the list holds.
    assert mask(obj(0, "0", "?"), [0, "?", np.nan]) == [True, False, True]
    assert mask(obj(0, "0", "?", 0.0, False), [0, "?"]) == [True, False, True, True, True]
    assert mask(obj(-1, "-1", 2), [-1, "?", np.nan]) == [True, False, False]
    assert mask(np.array([1, 2, 3]), [2.0, True]) == [True, True, False]


def test_isin_shared_tuple_matches_every_null():
    X = obj("?", float("nan"), None, pd.NaT, "x", "")
    assert mask(X, MARKERS) == [True, True, True, True, False, True]


def test_isin_shapes_and_errors():
    assert mask(np.array([["a"], ["b"]], dtype=object), ["a"]) == [True, False]
    assert pk.numpy_isin(np.array([["a", "b"], ["b", "c"]], dtype=object), ["b"]).tolist() == [[False, True], [True, False]]
    with pytest.raises(TypeError, match="unhashable"):
        pk.numpy_isin(obj("a"), [["x"]])
    with pytest.raises(TypeError, match="unhashable"):
        pk.numpy_isin(obj(["x"], "a"), ["a"])
    assert mask(obj({1}, "a"), [frozenset({1})]) == [True, False]
    with pytest.raises(AttributeError):
        pk.numpy_isin([1, 2], ["a"], debug=True)
    assert pk.numpy_isin(np.array(["a", "b"]), ["a"]).dtype == bool


def test_isin_debug(capsys):
    pk.numpy_isin(obj("a", "b", "c"), ["a", np.nan], debug=True)
    lines = capsys.readouterr().out.split("\n")
    assert lines[0] == "Starting numpy_isin(): Starting"
    assert lines[1] == " X column: ['a' 'b' 'c']"
    assert lines[2] == "" and lines[3] == "['a' 'b' 'c']" and lines[4] == "{'a'}"
    assert lines[5].startswith("Ending numpy_isin(): Ending, elapsed time (s)") and float(lines[5][45:]) >= 0


def test_isin_debug_lists_the_callers_rows_of_the_flattened_column(capsys):
    # Both listings take as many entries as the column passed has rows.
    pk.numpy_isin(obj("a", "b", None, "c").reshape(2, 1, 2), ["a", np.nan], debug=True)
    lines = capsys.readouterr().out.split("\n")
    assert lines[-4:-2] == ["['a' 'b']", "{'a'}"]


@pytest.mark.parametrize("refs, expected", [
    ([2**64 - 1], [False, True, False, False]),
    ([float(2**63)], [False, False, True, False]),
    ([np.uint64(2**63 + 1)], [False, False, False, True]),
    ([2**64 - 1, np.nan], [False, True, False, False]),
    ([0, 2**63 + 1], [True, False, False, True]),
])
def test_isin_unsigned_64_bit_entries_beyond_the_signed_range(refs, expected):
    X = np.array([0, 2**64 - 1, 2**63, 2**63 + 1], dtype=np.uint64)
    assert mask(X, refs) == expected == literal_isin(X, refs).tolist()
    cum, _, _ = pk.numpy_compute_missing_indicator(X, refs)
    assert cum.tolist() == expected
    kept = [x for x, m in zip(X.tolist(), expected) if not m]
    assert pk.get_unique_values(X, refs).tolist() == sorted(kept)


entries = st.one_of(st.sampled_from(["a", "?", "", "-", "0", "1", "nan"]), st.integers(-2, 2),
                    st.sampled_from([0.0, 1.0, 1.5, np.nan, -0.0]), st.booleans(), st.none())
references = st.lists(st.one_of(st.sampled_from(["a", "?", "", "-", "0"]), st.integers(-2, 2),
                                st.sampled_from([1.0, 1.5, np.nan]), st.booleans(), st.none()), max_size=4)


@settings(max_examples=300, deadline=None)
@given(st.lists(entries, min_size=1, max_size=30), references)
def test_isin_object_columns_match_the_literal_reading(items, refs):
    X = obj(*items)
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    same(pk.numpy_isin(X, tuple(refs)), literal_isin(X, refs))


def long_mixed_column():
    """1,200 entries: a long run of str objects of their own (never hashed
    yet), then str runs of every length broken by numbers, nulls, a NumPy
    str and texts beyond Latin-1."""
    rng = np.random.default_rng(3)
    others = [None, np.nan, 3, 2.5, True, np.str_("t3"), "é%d", "😀%d", ""]
    items = [fresh("t%d" % rng.integers(0, 40)) for _ in range(600)]
    while len(items) < 1200:
        items += [fresh("t%d" % rng.integers(0, 40)) for _ in range(rng.integers(0, 12))]
        other = others[rng.integers(0, len(others))]
        items.append(fresh(other % rng.integers(0, 3)) if isinstance(other, str) and "%" in other else other)
    return obj(*items[:1200])


OBJECT_LAYOUTS = {
    "1-D": lambda X: X,
    "strided": lambda X: X[::3],
    "reversed": lambda X: X[::-1],
    "2-D": lambda X: X.reshape(-1, 6),
    "Fortran": lambda X: np.asfortranarray(X.reshape(-1, 6)),
    "transposed": lambda X: X.reshape(-1, 6).T,
    "3-D": lambda X: X.reshape(10, -1, 4)[:, ::2],
}


@pytest.mark.parametrize("refs", [["t1", "t2", np.nan], ["t%d" % i for i in range(0, 40, 3)] + [np.nan, 3],
                                  ["t%d" % i for i in range(40)] + ["é1", "😀2", ""], ["t5", decimal.Decimal(3)]],
                         ids=["few", "many", "many texts", "one the set decides"])
@pytest.mark.parametrize("layout", sorted(OBJECT_LAYOUTS))
def test_isin_long_object_columns_in_every_layout_match_the_literal_reading(layout, refs):
    X = OBJECT_LAYOUTS[layout](long_mixed_column())
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    if X.ndim == 1:
        same(pk.get_unique_values(X[X != np.str_("t3")], refs, return_counts=True)[1],
             literal.unique(X[X != np.str_("t3")], refs, return_counts=True)[0][1])


@settings(max_examples=200, deadline=None)
@given(st.lists(st.integers(-3, 3), min_size=1, max_size=30),
       st.sampled_from(["int8", "uint16", "int64", "uint64", "float32", "float64", "bool", "U2", "datetime64[D]"]),
       references)
def test_isin_typed_columns_match_the_literal_reading(items, dtype, refs):
    if dtype.startswith("uint"):
        items = [abs(x) for x in items]
    X = np.array(items).astype(dtype)
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))


# Large reference sets: more than a few references are hashed, and every
# number is kept under the one key its value has.

TEXTS = ["a", "?", "", "-", "0", "nan", "é", "ĳ", "😀", "a\x00", "ab" * 20]
EDGE_NUMBERS = [0, -0.0, 0.0, False, True, 1, 1.0, 1.5, -1, -2, 2**53, 2**53 + 1, float(2**53), 2**63 - 1, 2**63,
                float(2**63), 2**64 - 1, 2**64, float(2**64), 2**70, float(2**70), 2**70 + 1, -2**63, -2**63 - 1,
                float(-2**63), float("inf"), float("-inf"), 1e300]
short_texts = st.text(alphabet="ab-é\u0133\U0001F600\x00", max_size=3)
many_entries = st.one_of(st.sampled_from(TEXTS), short_texts, st.sampled_from(EDGE_NUMBERS), st.integers(-40, 40),
                         st.sampled_from([np.nan, None, 2.5, -7.25]))
many_references = st.lists(st.one_of(st.sampled_from(TEXTS), short_texts, st.sampled_from(EDGE_NUMBERS),
                                     st.integers(-40, 40),
                                     st.sampled_from([np.nan, None, 2.5]), st.booleans()), min_size=9, max_size=60)


@settings(max_examples=300, deadline=None)
@given(st.lists(many_entries, min_size=1, max_size=40), many_references)
def test_isin_many_references_match_the_literal_reading(items, refs):
    X = obj(*items)
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    cum, _, _ = pk.numpy_compute_missing_indicator(X, refs)
    same(cum, literal_indicator(X, refs)[0])


@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(st.integers(-300, 300), st.sampled_from([0, 2**31 - 1, -2**31, 2**63 - 1, -2**63]),
                          st.sampled_from([0.5, -0.0, np.nan, np.inf, 2.0**63, 1e20]),
                          st.sampled_from(TEXTS), short_texts), min_size=1, max_size=40),
       st.sampled_from(["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "float32",
                        "float64", "bool", "U3"]),
       many_references)
def test_isin_typed_columns_against_many_references_match_the_literal_reading(items, dtype, refs):
    with np.errstate(all="ignore"):
        if dtype.startswith("U"):
            X = np.array([str(x) for x in items]).astype(dtype)
        else:
            X = np.array([x for x in items if not isinstance(x, str)] or [0], dtype=float)
            X = X.astype(dtype) if dtype.startswith("float") else np.nan_to_num(X).astype(dtype)
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    same(pk.numpy_isin(X[::-2], refs), literal_isin(X[::-2], refs))


@settings(max_examples=200, deadline=None)
@given(st.lists(st.one_of(st.integers(-300, 300), st.sampled_from(EDGE_NUMBERS[:19]), st.just(np.nan)), max_size=40),
       st.sampled_from(["int8", "uint8", "int32", "int64", "uint64", "float16", "float32", "float64", "bool"]),
       st.lists(st.one_of(st.integers(-300, 300), st.sampled_from([1.5, -0.0, np.nan, 2.0**63])), min_size=1,
                max_size=40),
       st.booleans())
def test_isin_against_a_typed_reference_array_matches_the_literal_reading(values, dtype, items, strided):
    # The references read from the array's own buffer, as iterating it
    # hands them over.
    with np.errstate(all="ignore"):
        floats = np.array(values, dtype=float)
        refs = floats.astype(dtype) if dtype.startswith("float") else np.nan_to_num(floats).astype(dtype)
        if strided:
            refs = np.repeat(refs, 2)[::-2]
        columns = (obj(*items), np.array(items, dtype=float), np.nan_to_num(np.array(items, dtype=float)).astype(np.int64))
    for X in columns:
        same(pk.numpy_isin(X, refs), literal_isin(X, refs))


@settings(max_examples=200, deadline=None)
@given(st.sampled_from([("int64", -2**63), ("int64", 2**63 - 60), ("int64", -20), ("int8", -128), ("uint8", 200),
                        ("int32", 5), ("uint32", 2**32 - 60), ("uint64", 2**63 - 20)]),
       st.sets(st.integers(0, 50), min_size=9, max_size=40), st.lists(st.integers(-10, 60), min_size=41, max_size=120),
       st.booleans())
def test_isin_integer_columns_against_members_in_a_narrow_range(dtype_low, offsets, entries, strided):
    # Members that span a narrow range are addressed by their offset in it.
    dtype, low = dtype_low
    info = np.iinfo(dtype)
    X = np.array([min(max(low + e, info.min), info.max) for e in entries], dtype=dtype)
    if strided:
        X = np.repeat(X, 2)[::-2]
    refs = [low + o for o in offsets]
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    same(pk.numpy_isin(X, np.array(refs, dtype=object)), literal_isin(X, refs))


FILLERS = [f"filler {i}" for i in range(10)] + [10**6 + i for i in range(10)] + [10**6 + i + 0.5 for i in range(10)]


@pytest.mark.parametrize("padded", [False, True], ids=["few references", "many references"])
@pytest.mark.parametrize("ref", [-0.0, 0.0, False, 2**53 + 1, float(2**53), 2**63, 2**63 - 1, float(2**63), 2**64 - 1,
                                 float(2**64), 2**70, float(2**70), -2**63 - 1, float(-2**63), float("inf"), 1.5,
                                 np.uint64(2**64 - 1), np.int64(-5), np.float32(1.5), np.float16(2.0), np.True_,
                                 decimal.Decimal(1), fractions.Fraction(3, 2), complex(1, 0), "é", "😀", ""],
                         ids=repr)
def test_isin_number_and_text_keys(ref, padded):
    refs = [ref] + FILLERS if padded else [ref]
    columns = [obj(*EDGE_NUMBERS, np.nan, None, -5, 2.0, np.uint64(2**64 - 1), np.float32(1.5), np.int8(-5),
                   decimal.Decimal("1.5"), "é", "😀", ""),
               np.array([0, 2**63, 2**64 - 1, 5, 1], dtype=np.uint64),
               np.array([-5, 0, 1, 2, 2**63 - 1, -2**63], dtype=np.int64),
               np.array([-0.0, 0.0, 1.0, 1.5, 2.0**53, 2.0**63, 2.0**64, 2.0**70, -2.0**63, np.inf, np.nan]),
               np.array([1.5, 2.0, -5, np.nan], dtype=np.float32),
               np.array([True, False]),
               np.array(["é", "😀", "", "e"])]
    for X in columns:
        same(pk.numpy_isin(X, refs), literal_isin(X, refs))


# Fixed-width text columns are looked up 64 entries at a time: columns about
# that block's edges, in every layout NumPy may hand over, each entry decided
# as `x in set(refs)` decides its str. Members and others come in a cycle of
# 11, so that every block holds them at other places than the block before
# (the entries about each block's edges are members of one list or the
# other); among them texts the interpreter keeps in each width (Latin-1, two bytes,
# four bytes), the empty text, an inner NUL, and a text filling the width. A
# column without entries is refused, as one of any type is: its first entry
# is read to flatten it.
FIXED_WIDTH_TEXTS = ["a", "é", "ĳ1", "😀", "", "a\x00b", "abcde", "b", "ĳĳ", "😀😀", "zz"]
FIXED_WIDTH_REFERENCES = {
    "few": ["a", "ĳ1", "", "😀", np.str_("abcde"), "b", 3],
    "many": ["é", "😀😀", "a\x00b", "abcde", "ĳĳ", np.str_("zz"), None] + [f"filler {i}" for i in range(20)],
}
FIXED_WIDTH_LAYOUTS = {"plain": lambda a: a, "unaligned": unaligned, "strided": strided, "byte-swapped": byte_swapped}


@pytest.mark.parametrize("refs", list(FIXED_WIDTH_REFERENCES.values()), ids=list(FIXED_WIDTH_REFERENCES))
@pytest.mark.parametrize("layout", list(FIXED_WIDTH_LAYOUTS))
@pytest.mark.parametrize("rows", [0, 1, 63, 64, 65, 128, 129])
def test_isin_fixed_width_texts_about_the_block_edges_in_every_layout(rows, layout, refs):
    texts = [FIXED_WIDTH_TEXTS[i % len(FIXED_WIDTH_TEXTS)] for i in range(rows)]
    X = FIXED_WIDTH_LAYOUTS[layout](np.array(texts, dtype="U5"))
    if not rows:
        for call in (pk.numpy_isin, lambda X, refs: pk.numpy_replace_values(X, "?", refs)):
            with pytest.raises(IndexError):
                call(X, refs)
        return
    expected = [x in set(refs) for x in texts]
    assert pk.numpy_isin(X, refs).tolist() == expected
    assert pk.numpy_replace_values(X, "?", refs).tolist() == ["?" if e else x for x, e in zip(texts, expected)]


# Ints about the edges of the digits the interpreter keeps an int in (30
# bits each) and of the 64-bit ranges, each side of zero: decided as the
# interpreter's set decides them, as entries and as references.
DIGIT_EDGES = [s * v for v in (2**30 - 1, 2**30, 2**60 - 1, 2**60, 2**62, 2**63 - 1, 2**63, 2**63 + 1, 2**64 - 1,
                               2**64, 2**90 - 1, 2**90) for s in (1, -1)]
DIGIT_EDGE_REFERENCES = {
    "ints": DIGIT_EDGES[::2],
    "negative ints": DIGIT_EDGES[1::2] + [2**64 + 1],
    "floats": [float(v) for v in DIGIT_EDGES[::3]],
    "ints and a NumPy float": DIGIT_EDGES[::2] + [np.float32(1.5)],
}


@pytest.mark.parametrize("refs", list(DIGIT_EDGE_REFERENCES.values()), ids=list(DIGIT_EDGE_REFERENCES))
def test_ints_about_the_digit_edges_are_decided_as_the_interpreters_set_decides_them(refs):
    X = obj(*[int(str(v)) for v in DIGIT_EDGES + [v + 1 for v in DIGIT_EDGES] + [v - 1 for v in DIGIT_EDGES]])
    same(pk.numpy_isin(X, refs), literal_isin(X, refs))
    assert answer(pk.numpy_replace_values, X.copy(), "R", refs) == \
        answer(literal.replace_values, X.copy(), "R", refs)


class _SevenInt(np.int64):
    """A NumPy integer whose hash and equality are its own: as a set member
    it stands for 7, whatever its value."""

    def __hash__(self):
        return hash(7)

    def __eq__(self, other):
        return other == 7


class _HalfInt(int):
    def __hash__(self):
        return hash(int(self) // 2)

    def __eq__(self, other):
        return other == int(self) // 2


class _PlainFloat(float):
    pass


# Reference values a type test by instance would read as plain numbers (or
# truth values); the interpreter's set decides them, as `x in set(refs)` does.
EXACT_TYPE_REFERENCES = [
    np.timedelta64(5), np.timedelta64(1, "ns"), np.timedelta64(5, "s"), np.timedelta64(1, "D"),
    np.datetime64(5, "ns"), np.datetime64("2020-01-01"), _SevenInt(5), _HalfInt(10), _PlainFloat(1.0),
    np.bool_(True), True, np.float16(0.5), np.float32(1.0), 2**70, 2**64 + 1, np.longdouble(5),
]
EXACT_TYPE_COLUMNS = {
    "int": np.array([1, 5, 7, 0, 2**40]),
    "float": np.array([1.0, 5.0, 7.0, 0.5, 2.0**70, np.nan]),
    "bool": np.array([True, False, True]),
    "object": obj(1, 5, 7, 0.5, True, np.timedelta64(5), np.int64(5), np.datetime64(5, "ns"), "5", None, np.nan,
                  2**70, 2**64 + 1),
    "U": np.array(["5", "1", "7", "a"]),
}
EXACT_TYPE_CALLS = {
    "numpy_isin": (lambda X, refs: pk.numpy_isin(X, refs), literal.isin),
    "numpy_replace_values": (lambda X, refs: pk.numpy_replace_values(X, "R", refs),
                             lambda X, refs: literal.replace_values(X, "R", refs)),
    "get_unique_values": (lambda X, refs: pk.get_unique_values(X, refs, return_counts=True),
                          lambda X, refs: literal.unique(X, refs, return_counts=True)[0]),
    "numpy_compute_missing_indicator": (lambda X, refs: pk.numpy_compute_missing_indicator(X, refs),
                                        literal.missing_indicator),
}


@pytest.mark.parametrize("call", sorted(EXACT_TYPE_CALLS))
@pytest.mark.parametrize("column", sorted(EXACT_TYPE_COLUMNS))
@pytest.mark.parametrize("padded", [False, True], ids=["alone", "with many references"])
@pytest.mark.parametrize("ref", EXACT_TYPE_REFERENCES, ids=lambda r: f"{type(r).__name__}({r!r})")
def test_references_outside_the_exact_types_are_decided_by_the_interpreters_set(ref, padded, column, call):
    refs = [ref] + FILLERS if padded else [ref]
    X = EXACT_TYPE_COLUMNS[column]
    ours, rendering = EXACT_TYPE_CALLS[call]
    assert answer(ours, X.copy(), refs) == answer(rendering, X.copy(), refs)


# NumPy float64 entries are looked up by their value, as floats are: the
# answers must be the set's, big integers and the integers a double cannot
# hold included.
FLOAT64_ENTRIES = obj(*[np.float64(v) for v in (1.0, 5.0, -0.0, 0.5, 2.0**53, 2.0**63, 2.0**64, 2.0**70, 1e300,
                                                 float("inf"), float("nan"))])
FLOAT64_REFERENCES = {
    "ints": [1, 0, 2**53, 2**53 + 1, 2**63, 2**64, 2**70, 2**70 + 1],
    "floats": [5.0, 0.0, 0.5, 2.0**63, 1e300, float("inf")],
    "truths and texts": [True, False, "5.0", "1"],
    "nulls and numbers": [float("nan"), None, 5, 2**64],
}


@pytest.mark.parametrize("padded", [False, True], ids=["alone", "with many references"])
@pytest.mark.parametrize("refs", list(FLOAT64_REFERENCES.values()), ids=list(FLOAT64_REFERENCES))
def test_numpy_float64_entries_are_decided_as_the_interpreters_set_decides_them(refs, padded):
    refs = refs + FILLERS if padded else refs
    same(pk.numpy_isin(FLOAT64_ENTRIES, refs), literal_isin(FLOAT64_ENTRIES, refs))


class _Mutating(decimal.Decimal):
    """A reference-array mutator: pandas' null test of it compares it with
    itself, and that comparison empties the array `target`."""
    target = None

    def __ne__(self, other):
        _Mutating.target[...] = 0
        return False

    __hash__ = decimal.Decimal.__hash__


def test_isin_compares_with_the_references_as_they_were_read():
    refs = np.arange(20, dtype=float)
    refs[0] = np.nan
    _Mutating.target = refs.copy()
    expected = literal_isin(obj(_Mutating(3), 3), _Mutating.target)
    _Mutating.target = refs
    # The entry's null test empties the reference array before the entry's
    # own look-up needs the interpreter's set.
    assert pk.numpy_isin(obj(_Mutating(3), 3), refs).tolist() == expected.tolist() == [True, True]
    assert not refs.any()


class _GrowingList(list):
    """A list read through its iterator, not by position."""

    def __iter__(self):
        i = 0
        while i < len(self):
            yield self[i]
            i += 1


class _Counted:
    hashes = 0

    def __hash__(self):
        _Counted.hashes += 1
        return hash(1)

    def __eq__(self, other):
        return other == 1


@pytest.mark.parametrize("before, after", [([], []), (["a", 2, 3.5], [True, "b"]), (list(range(20)), ["x"] * 20)])
def test_isin_takes_the_references_in_order_as_a_set_does(before, after):
    # A reference whose hash and equality are its own: the set is made once,
    # and the references before it are in it by then (1 then matches through
    # the interpreter's equality).
    X = obj(1, True, 1.0, "a", "x", _Counted(), 19, None)
    refs = before + [_Counted()] + after
    _Counted.hashes = 0
    expected = literal_isin(X, refs)
    literal_hashes, _Counted.hashes = _Counted.hashes, 0
    same(pk.numpy_isin(X, refs), expected)
    assert _Counted.hashes == literal_hashes


@pytest.mark.parametrize("container", [list, _GrowingList])
def test_isin_reads_a_list_that_grows_while_read_to_its_end(container):
    # The null test of the second reference appends a third, which is read.
    refs = container()

    class Appending(decimal.Decimal):
        def __ne__(self, other):
            if len(refs) < 3:
                refs.append("x")
            return False

        __hash__ = decimal.Decimal.__hash__

    refs.extend(["a", Appending(1)])
    assert pk.numpy_isin(obj("a", "x", "b"), refs).tolist() == [True, True, False]


def test_isin_debug_lists_the_set_of_many_references(capsys):
    refs = ["b", 1, True, 1.0, "a", np.nan, 2.5, 2**70, -0.0, 0, "é"] + list(range(5, 20))
    pk.numpy_isin(obj("a", "b", "c"), refs, debug=True)
    lines = capsys.readouterr().out.split("\n")
    assert lines[4] == str({r for r in refs if not pd.isnull(r)})


# indicator_mask

def test_indicator_mask():
    nan = float("nan")
    assert pk.indicator_mask({1, "a", nan}, obj(1.0, True, "a", nan, float("nan"))).tolist() == \
        [True, True, True, True, False]
    assert pk.indicator_mask({1}, np.array([[1, 2], [2, 1]])).tolist() == [[True, False], [False, True]]
    assert pk.indicator_mask(None, np.array([])).shape == (0,)
    with pytest.raises(TypeError, match=r"^'NoneType' object is not iterable$"):
        pk.indicator_mask(None, np.array([1]))
    with pytest.raises(TypeError, match=r"^Argument 'reference_set' has incorrect type \(expected set, got frozenset\)$"):
        pk.indicator_mask(frozenset(), np.array([1]))

    class Sub(set):
        pass

    with pytest.raises(TypeError, match=r"got Sub\)$"):
        pk.indicator_mask(Sub(), np.array([1]))


# numpy_compute_missing_indicator

def test_missing_indicator():
    X = obj("?", "x", np.nan, "?")
    cum, masks, found = pk.numpy_compute_missing_indicator(X, ["?", "", "-", np.nan])
    assert cum.tolist() == [True, False, True, True]
    assert [m.tolist() for m in masks] == [[True, False, False, True], [False, False, True, False]]
    assert found[0] == "?" and found[1] is not None and np.isnan(found[1]) and len(found) == 2
    cum, masks, found = pk.numpy_compute_missing_indicator(X, ["?", "", "-", np.nan], stop_at_one_missing_value_flag=True)
    assert cum is masks[0] and len(masks) == 1 and found == ["?"]


def test_missing_indicator_finds_nulls_and_nothing():
    cum, masks, found = pk.numpy_compute_missing_indicator(obj(np.nan, None, 1), [None])
    assert cum.tolist() == [True, True, False] and found == [None]
    cum, masks, found = pk.numpy_compute_missing_indicator(obj("a", "b"), ["?"])
    assert cum.tolist() == [False, False] and cum.dtype == bool and masks == [] and found == []
    cum, masks, found = pk.numpy_compute_missing_indicator(np.array([1.0]), [])
    assert cum.tolist() == [False] and found == []
    with pytest.raises(TypeError):
        pk.numpy_compute_missing_indicator(obj("a"), None)
    with pytest.raises(AttributeError):
        pk.numpy_compute_missing_indicator([1], ["?"])


@pytest.mark.parametrize("X", [np.array([]), np.array([], dtype=object), np.empty((0, 1)), np.array([], "U1")])
def test_missing_indicator_of_a_column_without_entries(X):
    # Each marker's search reads the column's first entry, as numpy_isin does.
    with pytest.raises(IndexError):
        pk.numpy_isin(X, ["?"])
    with pytest.raises(IndexError):
        pk.numpy_compute_missing_indicator(X, ["?"])
    with pytest.raises(IndexError):
        literal_indicator(X, ["?"])
    cum, masks, found = pk.numpy_compute_missing_indicator(X, [])
    assert cum.shape == (0,) and cum.dtype == bool and masks == [] and found == []


def test_missing_indicator_keeps_the_marker_objects():
    markers = ["?", np.nan]
    _, _, found = pk.numpy_compute_missing_indicator(obj("?", float("nan")), markers)
    assert found[0] is markers[0] and found[1] is markers[1]


def test_missing_indicator_unhashable_entry_after_a_null_marker():
    # The first marker found stops the search before a text marker would need
    # to hash the list entry.
    X = obj(np.nan, [1])
    cum, masks, found = pk.numpy_compute_missing_indicator(X, [np.nan, "?"], stop_at_one_missing_value_flag=True)
    assert cum.tolist() == [True, False] and len(found) == 1
    with pytest.raises(TypeError):
        pk.numpy_compute_missing_indicator(X, [np.nan, "?"])


class FailingComparison:
    """Hashes like `like`, so that a marker equal to that compares with it,
    and raises ArithmeticError(words) on every comparison, counting them."""

    def __init__(self, like, words):
        self.like, self.words, self.comparisons = like, words, 0

    def __hash__(self):
        return hash(self.like)

    def __eq__(self, other):
        self.comparisons += 1
        raise ArithmeticError(self.words)


def failing_column(*items):
    """An object column of these items, where a (like, words) pair stands for
    a FailingComparison; returns it and those entries."""
    entries = [FailingComparison(*i) if isinstance(i, tuple) else i for i in items]
    return obj(*entries), [e for e in entries if isinstance(e, FailingComparison)]


# Columns with entries whose comparison fails, the markers, the flag, and how
# the search ends: the error that searching marker after marker meets first,
# or the answer it gives when the flag ends it at a marker found before the
# failing one; then how many comparisons each failing entry ran.
FAILING_SEARCHES = {
    "an entry that fails against the first marker": (
        ["a", ("?", "row 1"), "b"], ["?", "-"], False, ("raised", "row 1"), [1]),
    "an entry that fails against the second marker": (
        [("-", "row 0"), "?"], ["?", "-"], False, ("raised", "row 0"), [1]),
    # The marker search never compares row 0 (it fails at row 2 first); the
    # one pass over the entries has compared it with "-" by then: left open.
    "the first marker's failure at a later entry comes first": (
        [("-", "row 0"), "x", ("?", "row 2")], ["?", "-"], False, ("raised", "row 2"), [None, 1]),
    "with the flag, the first marker is found before the second fails": (
        [("-", "row 0"), "?"], ["?", "-"], True, ("answered", [False, True], ["?"]), [1]),
    "with the flag, the first marker fails after it is found": (
        ["?", ("?", "row 1")], ["?", "-"], True, ("raised", "row 1"), [1]),
}


def search_outcome(call):
    try:
        cum, _, found = call()
    except ArithmeticError as e:
        return ("raised", str(e))
    return ("answered", cum.tolist(), found)


@pytest.mark.parametrize("items, markers, stop, expected, comparisons",
                         FAILING_SEARCHES.values(), ids=list(FAILING_SEARCHES))
def test_missing_indicator_raises_the_first_error_of_the_marker_search_once(items, markers, stop, expected,
                                                                           comparisons):
    X, failing = failing_column(*items)
    assert search_outcome(lambda: pk.numpy_compute_missing_indicator(X, markers, stop)) == expected
    assert [None if c is None else e.comparisons for e, c in zip(failing, comparisons)] == comparisons
    X, _ = failing_column(*items)
    assert search_outcome(lambda: literal_indicator(X, markers, stop)) == expected


@settings(max_examples=300, deadline=None)
@given(st.lists(st.sampled_from(["?", "-", "a", np.nan, ("?",), ("-",)]), min_size=1, max_size=8),
       st.lists(st.sampled_from(["?", "-", "x", np.nan]), max_size=4), st.booleans())
def test_missing_indicator_meets_failing_comparisons_as_the_literal_reading(items, markers, stop):
    # A one-element tuple stands for an entry hashing like its text whose
    # comparison fails with the words "row <its row>".
    def column():
        return failing_column(*[(i[0], f"row {r}") if isinstance(i, tuple) else i for r, i in enumerate(items)])[0]

    assert (search_outcome(lambda: pk.numpy_compute_missing_indicator(column(), markers, stop))
            == search_outcome(lambda: literal_indicator(column(), markers, stop)))


def test_missing_indicator_runs_a_failing_comparison_once_as_numpy_isin_does():
    for search in (lambda X: pk.numpy_isin(X, ["?"]), lambda X: pk.numpy_compute_missing_indicator(X, ["?", "-"])):
        X, [failing] = failing_column("a", ("?", "no comparing"), "b")
        with pytest.raises(ArithmeticError, match="^no comparing$"):
            search(X)
        assert failing.comparisons == 1


def test_missing_indicator_debug(capsys):
    pk.numpy_compute_missing_indicator(obj("?", "a"), ["?", "-"], debug=True)
    out = capsys.readouterr().out
    assert out.startswith("numpy_compute_missing_indicator(): Column: ['?' 'a']\n\n\n")
    assert "\n\nnumpy_compute_missing_indicator():Checking for missing_value=?\n" in out
    assert "numpy_compute_missing_indicator():missing_value=- found: False\nelapsed_time: numpy_isin_elapsed_end(s): " in out


@settings(max_examples=300, deadline=None)
@given(st.lists(entries, min_size=1, max_size=30), references, st.booleans())
def test_missing_indicator_matches_the_literal_reading(items, markers, stop):
    X = obj(*items)
    same(pk.numpy_compute_missing_indicator(X, markers, stop), literal_indicator(X, markers, stop))


# numpy_putmask and numpy_replace_values

def test_putmask():
    X = np.array([1, 2, 3])
    Y = pk.numpy_putmask(X, np.array([False, True, False]), np.nan)
    assert Y.dtype == object and Y[0] == 1 and np.isnan(Y[1]) and X.tolist() == [1, 2, 3]
    assert pk.numpy_putmask(np.array(["a", "b", "c"]), np.array([True, False, True]), ("x", "y")).tolist() == \
        ["x", "b", "x"]
    with pytest.raises(AttributeError):
        pk.numpy_putmask([1], np.array([True]), 0)
    with pytest.raises(ValueError):
        pk.numpy_putmask(np.array([1, 2]), np.array([True]), 0)


def test_replace_values_empty_reference_returns_x():
    X = np.array([["a", "?"]], dtype=object)
    assert pk.numpy_replace_values(X, np.nan, []) is X
    assert pk.numpy_replace_values(X, np.nan, None) is X


def test_replace_values_shared_and_per_column():
    X = np.array([["a", "b"], ["c", "b"]], dtype=object)
    Y = pk.numpy_replace_values(X, "Z", [["a"], ["b"]], invert_flag=True)
    assert Y.tolist() == [["a", "b"], ["Z", "b"]] and Y.dtype == object
    Y = pk.numpy_replace_values(np.array([["a", "b"]]), np.nan, ["?", "-"])
    assert Y is not None and Y.dtype == object and Y.tolist() == [["a", "b"]]
    with pytest.raises(IndexError):
        pk.numpy_replace_values(np.ones((2, 3)), 0, [[1.0]])
    assert pk.numpy_replace_values(np.empty((3, 0)), 0, ["?"]).shape == (3, 0)


def test_replace_values_nulls_and_shared_tuple():
    X = np.array([[1.0, np.nan], [None, "?"]], dtype=object)
    Y = pk.numpy_replace_values(X, -1, [np.nan])
    assert Y.tolist() == [[1.0, -1], [-1, "?"]]
    Y = pk.numpy_replace_values(X, -1, MARKERS)
    assert Y.tolist() == [[1.0, -1], [-1, -1]] and X[1, 1] == "?"
    # The first element is a tuple: the whole tuple is one reference value.
    assert pk.numpy_replace_values(obj(("a", "b"), "a"), 0, [("a", "b")]).tolist() == [0, "a"]


def test_replace_values_one_dimensional():
    X = np.array([1.0, 2.0, 3.0])
    Y = pk.numpy_replace_values(X, 0, [2.0])
    assert Y.dtype == object and Y.tolist() == [1.0, 0, 3.0]
    assert pk.numpy_replace_values(X, 0, [9.0]) is X


def test_replace_values_typed_columns():
    X = np.array([[1, 2], [2, 3]])
    Y = pk.numpy_replace_values(X, "two", [2])
    assert Y.tolist() == [[1, "two"], ["two", 3]] and type(Y[0, 0]) is int


# Typed columns whose mask is written into the array returned: integers of
# every width and sign against a few members their type holds (compared
# entry by entry), more (the key tables), none (zeros unread); bools, texts
# and dates; references whose equality is the interpreter's. Lengths about
# the edges of the integer loops' blocks of 2048 bytes of entries, every
# layout, both loop widths.

WRITTEN_DTYPES = ["int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "uint64", "bool", "U3",
                  "datetime64[s]"]


def written_values(dtype):
    """The values a column of `dtype` cycles through: the type's edges,
    small numbers, and (signed) -1."""
    dt = np.dtype(dtype)
    if dt.kind == "b":
        return np.array([True, False, False])
    if dt.kind == "U":
        return np.array(["0", "1", "a", "", "abc", "é"], dtype)
    if dt.kind == "M":
        return np.array(["2020-01-02", "NaT", "1970-01-01", "NaT", "2021-03-04"], dtype)
    info = np.iinfo(dt)
    values = [info.min, info.max, 0, 1, 2, 3, 5, 7, 100, info.max - 1]
    if dt.kind == "i":
        values += [-1, -7, info.min + 1]
    return np.array(values, dtype)


def written_column(dtype, length):
    values = written_values(dtype)
    step = next(k for k in range(7, 100) if np.gcd(k, len(values)) == 1)
    return values[(np.arange(length) * step) % len(values)]


def written_references(dtype):
    """Reference lists for a column of `dtype`: a name for each."""
    dt = np.dtype(dtype)
    refs = {"0": [0], "nan and 0": [np.nan, 0], "nan": [np.nan], "none": [], "None": [None],
            "shared tuple's markers": ["?", "", "-", np.nan], "1, 2.0 and True": [1, 2.0, True],
            "NumPy scalars": [np.int64(7), np.uint8(3), np.bool_(False)], "five": [0, 1, 2, 3, 5],
            "a decimal": [decimal.Decimal(3)], "a fraction and nan": [fractions.Fraction(7, 1), np.nan],
            "texts": ["1", "a", "é"]}
    if dt.kind in "iu":
        info = np.iinfo(dt)
        refs.update({"the edges": [int(info.min), int(info.max)],
                     "past the edges": [int(info.max) + 1, int(info.min) - 1, 1.5],
                     "some past the edges": [3, 5, 7, int(info.max) + 1, -1, 2.5],
                     "2**63 and 2**64 - 1": [2**63, 2**64 - 1], "2**63 and 0": [2**63, 0, np.nan]})
    if dt.kind == "M":
        refs.update({"NaT": [pd.NaT], "a date": [np.datetime64("2020-01-02", "s")]})
    return refs


WRITTEN_LAYOUTS = {"plain": lambda a: a, "strided": strided, "reversed": lambda a: a[::-1].copy()[::-1],
                   "byte-swapped": byte_swapped, "read-only": read_only, "unaligned": unaligned,
                   "byte-swapped strided": lambda a: strided(byte_swapped(a)),
                   **{f"n x 1 {name}": ONE_COLUMN_LAYOUTS[name] for name in ONE_COLUMN_LAYOUTS
                      if name != "column of a wider matrix"},
                   # Beside the column reversed (any dtype holds it).
                   "n x 1 column of a wider matrix": lambda a: np.stack([a, a[::-1]], axis=1)[:, :1]}


def block_edges(dtype):
    """Lengths about the first and second block edges of the integer loops."""
    block = 2048 // np.dtype(dtype).itemsize
    return [0, 1, block - 1, block, block + 1, 2 * block + 3]


def same_mask(ours, theirs, name):
    assert type(ours) is np.ndarray and ours.dtype == np.bool_, name
    assert ours.shape == theirs.shape and np.array_equal(ours, theirs), (name, np.flatnonzero(ours != theirs)[:5])


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("layout", list(WRITTEN_LAYOUTS))
@pytest.mark.parametrize("dtype", WRITTEN_DTYPES)
def test_isin_typed_columns_written_where_returned_match_the_literal_reading(dtype, layout, width):
    """Each layout answers as the literal reading of the column itself, in
    native byte order (pandas misreads the NaT of a byte-swapped one)."""
    run = at_width(width)
    for length in block_edges(dtype):
        column = written_column(dtype, length)
        X = WRITTEN_LAYOUTS[layout](column)
        for name, refs in written_references(dtype).items():
            if length == 0:
                # The flattening reads the first entry: no mask at all.
                assert told(pk.numpy_isin, X, refs) == told(literal_isin, column, refs), name
                continue
            with warnings.catch_warnings():
                # NumPy's comparison of dates with numbers warns.
                warnings.simplefilter("ignore", DeprecationWarning)
                expected = literal_isin(column, refs)
            same_mask(run(pk.numpy_isin, X, refs), expected, (name, length))


class RewritesOnComparison:
    """A reference that hashes as `like` and equals nothing; each comparison
    writes `fill` over every row of `column` and counts a strike."""

    def __init__(self, like, fill):
        self.like, self.fill, self.column, self.strikes = like, fill, None, 0

    def __hash__(self):
        return hash(self.like)

    def __eq__(self, other):
        self.strikes += 1
        self.column[...] = self.fill
        return False


REWRITTEN_COLUMNS = {
    "int64": lambda: written_column("int64", 600),
    "uint8": lambda: written_column("uint8", 600),
    "float64": lambda: np.where(np.arange(600) % 7 == 0, np.nan, np.arange(600) % 10),
    "float32": lambda: np.where(np.arange(600) % 7 == 0, np.nan, np.arange(600) % 10).astype("float32"),
    "U3": lambda: written_column("U3", 600),
}


@pytest.mark.parametrize("layout", ["plain", "strided", "byte-swapped", "unaligned", "n x 1 C", "n x 1 Fortran",
                                    "n x 1 column of a wider matrix", "n x 1 byte-swapped"])
@pytest.mark.parametrize("dtype", list(REWRITTEN_COLUMNS))
def test_a_reference_whose_comparison_rewrites_the_column_leaves_the_mask_of_the_column_as_met(dtype, layout):
    """The comparisons run inside the call (strikes counted there) and write
    every row; the mask, written where it is returned, is that of the column
    as the call met it, its null entries included."""
    column = REWRITTEN_COLUMNS[dtype]()
    like, fill = ("0", "zz") if dtype == "U3" else (0, 7)
    for plain in ([3, "a"], [np.nan, 3, "a"]):
        expected = literal_isin(column, plain)
        X = WRITTEN_LAYOUTS[layout](column.copy())
        rewrites = RewritesOnComparison(like, fill)
        rewrites.column = X
        mask = pk.numpy_isin(X, plain + [rewrites])
        assert rewrites.strikes > 0, plain
        assert (X == X.dtype.type(fill)).all(), plain
        same_mask(mask, expected, plain)
