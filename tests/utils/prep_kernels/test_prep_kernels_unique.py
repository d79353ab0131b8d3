import logging
import os
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import prep_kernels as pk
from prep_kernels_literal import agrees_with_literal, same, unique as literal_unique

MARKERS = pk.global_missing_values_reference_list
FLAGS = [(False, False, False), (False, False, True), (True, False, False), (False, True, False), (True, True, True)]


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def test_integers():
    assert pk.get_unique_values(np.array([3, 1, 3, 2])).tolist() == [1, 2, 3]
    values, counts = pk.get_unique_values(np.array([3, 1, 3, 2]), return_counts=True)
    assert values.tolist() == [1, 2, 3] and counts.tolist() == [1, 1, 2]


@pytest.mark.parametrize("exclusion", [None, [], ()])
def test_nothing_excluded(exclusion):
    y = np.array(["b", "a"], dtype=object)
    assert pk.get_unique_values(y, exclusion).tolist() == ["a", "b"]


def test_exclusion_counts_positions_after_it():
    y = obj("a", "?", "b", "a")
    values, index = pk.get_unique_values(y, ["?"], return_index=True)
    assert values.tolist() == ["a", "b"] and index.tolist() == [0, 1]
    assert pk.get_unique_values(obj("a", np.nan, "b", float("nan")), [np.nan]).tolist() == ["a", "b"]
    assert pk.get_unique_values(obj("a", np.nan, None, "b"), MARKERS).tolist() == ["a", "b"]


def test_text_mixed_with_numbers(caplog):
    y = obj(1.0, "a")
    with caplog.at_level(logging.WARNING):
        result = pk.get_unique_values(y)
    assert result.tolist() == ["1.0", "a"] and result.dtype == np.dtype("<U3")
    assert [r.getMessage() for r in caplog.records] == [
        "'<' not supported between instances of 'str' and 'float', Converting to string column"]
    assert y[0] == 1.0 and y[1] == "a"


def test_slow_text_conversion_writes_into_the_column():
    y = obj(1.0, "a", 2.5)
    assert pk.get_unique_values(y, fast_str_conversion_flag=False).tolist() == ["1", "2.5", "a"]
    assert y.tolist() == ["1", "a", "2.5"]
    y = obj(1.0, "a", "?")
    assert pk.get_unique_values(y, ["?"], fast_str_conversion_flag=False).tolist() == ["1", "a"]
    assert y[0] == 1.0


def test_unorderable_without_text_goes_through_the_raiser(caplog):
    with pytest.raises(Exception) as info:
        pk.get_unique_values(obj(None, 1.0))
    text = info.value.args[0]
    assert type(info.value) is Exception
    assert text.startswith("Exception raised!\n") and text.endswith("\nExiting ...")
    assert "not supported between instances of" in text and "'NoneType'" in text
    assert isinstance(info.value.__context__, TypeError)
    assert caplog.records[-1].levelno == logging.ERROR and caplog.records[-1].getMessage() == text


def test_exclusion_failures_pass_unchanged(caplog):
    with pytest.raises(ValueError):
        pk.get_unique_values(np.array([1, 2]), np.array([1, 2]))
    with pytest.raises(IndexError):
        pk.get_unique_values(np.array([], dtype=object), ["?"])
    with pytest.raises(TypeError):
        pk.get_unique_values([1, 2], ["?"])
    assert caplog.records == []


@pytest.mark.parametrize("y", [
    np.array([0.0, -0.0, 1.0, -0.0]), np.array([np.nan, 1.0, np.nan, -np.inf]), np.array([2**64 - 1, 0, 2**63], "uint64"),
    np.array([-2**63, 2**63 - 1, 0]), np.array([1, 0, 1], dtype="int8"), np.array([True, False, True]),
    np.array([np.inf, np.nan, 1], dtype="float32"), np.array(["é", "a", "ẞ", "😀", "b", "é"]),
    obj("é", "a", "ẞ", "😀", "b", "é"), obj(2**60, 2**60 + 1, 1.0), obj(True, 1, 1.0, 2, 2.0),
    obj(0.0, -0.0, 1), obj("a", "a\x00", "b"), obj(None), obj(None, None), obj(1.5, "a", None),
    obj(np.nan, 1.0, np.nan), np.array(["2020-01-01", "NaT"], dtype="datetime64[D]"), np.array([1 + 2j, 1]),
    np.array([b"b", b"a"]), np.array([[2, 1], [1, 3]]), np.array([], dtype=float), np.array([], dtype=object),
    np.arange(300000)[::-1] * 0.5, np.tile(np.arange(100000), 3), obj(*[f"k{i % 7000}" for i in range(90000)]),
])
@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("exclusion", [None, [np.nan], ["a", 0]])
def test_against_numpy(y, flags, exclusion):
    agrees_with_literal(y, exclusion, flags)


def at_offset_one(a):
    """`a` copied one byte into a byte buffer: every entry starts off its
    type's alignment (flags.aligned False)."""
    buf = np.zeros(a.nbytes + 1, np.uint8)
    b = np.ndarray(a.shape, a.dtype, buffer=buf, offset=1)
    b[...] = a
    return b


def after_a_pad_byte(a):
    """`a` as the field after one pad byte of a packed record array: off
    alignment and strided by the record's size, not a multiple of 4."""
    records = np.zeros(a.shape, dtype=[("pad", "u1"), ("value", a.dtype)])
    records["value"] = a
    return records["value"]


@pytest.mark.parametrize("layout", [at_offset_one, after_a_pad_byte], ids=lambda f: f.__name__)
@pytest.mark.parametrize("flags", FLAGS)
@pytest.mark.parametrize("exclusion", [None, ["k3"]])
def test_unaligned_text_column_answers_as_the_aligned_one(layout, flags, exclusion):
    a = np.array(["k1", "k2", "k1", "k3"], dtype="U2")
    b = layout(a)
    assert not b.flags.aligned and b.tolist() == a.tolist()
    same(pk.get_unique_values(b, exclusion, *flags), pk.get_unique_values(a, exclusion, *flags))
    agrees_with_literal(b, exclusion, flags)


def bits(a):
    return a.view(np.uint32 if a.dtype == np.float32 else np.uint64).tolist()


@pytest.mark.parametrize("dtype", ["float32", "float64"])
@pytest.mark.parametrize("nans", [[-1], [-1, -1], [1, -1], [-1, 1], [1, 1]])
@pytest.mark.parametrize("flags", FLAGS)
def test_nan_returned_is_numpys_bit_for_bit(dtype, nans, flags):
    # Which NaN NumPy's unique returns (its sign) depends on how its sort
    # writes NaNs back; the NaN given must be the very same.
    y = np.array([2.0] + [np.copysign(np.nan, s) for s in nans] + [1.0], dtype=dtype)
    expected, got = np.unique(y, *flags), pk.get_unique_values(y, None, *flags)
    first = lambda r: r[0] if isinstance(r, tuple) else r
    assert bits(first(got)) == bits(first(expected))
    same(got, expected)


# How a NumPy's unique may treat NaNs when it sorts the values in place: its
# sort writes one NaN of its own back (the plain quiet one, or one with a
# payload), keeps each NaN, or does either depending on the size.
NAN_RULES = {"plain": "{'float32': 0x7fc00000, 'float64': 0x7ff8000000000000}[dt]",
             "payload": "{'float32': 0x7fc000a5, 'float64': 0x7ff80000000000a5}[dt]",
             "keeps": "None",
             "by size": "0x7fc000a5 if dt == 'float32' and n > 10 else None"}


@pytest.mark.parametrize("rule", sorted(NAN_RULES))
def test_nan_returned_is_the_installed_numpys_whatever_its_sort(rule):
    # Another NumPy stands in, in a fresh interpreter, before the kernel's
    # first use: the NaN returned follows it bit for bit.
    script = textwrap.dedent(f"""
        import numpy as np
        from quarn_libs.utils import prep_kernels as pk
        from prep_kernels_literal import same

        real = np.unique
        def written(dt, n):
            return {NAN_RULES[rule]}
        def unique(ar, return_index=False, return_inverse=False, return_counts=False):
            out = real(ar, return_index, return_inverse, return_counts)
            a = np.asarray(ar)
            if a.dtype.kind == "f" and a.size > 1 and not return_index and not return_inverse:
                values = out[0] if isinstance(out, tuple) else out
                bits = written(a.dtype.name, a.size)
                if bits is not None:
                    values[np.isnan(values)] = np.array([bits], "u%d" % a.itemsize).view(a.dtype)
            return out
        np.unique = unique

        def bits(r):
            r = r[0] if isinstance(r, tuple) else r
            return r.view("u%d" % r.itemsize).tolist()
        nans = {{"float32": [0xffc00000, 0x7fc00000, 0x7fc0beef], "float64": [0xfff8000000000000, 0x7ff8000000000000, 0x7ff800000000beef]}}
        for dt in ("float32", "float64"):
            for picks in ([0], [2], [0, 0], [0, 1], [1, 2, 1], [2] * 30):
                for ones in (0, 1, 20):
                    y = np.concatenate([np.array(nans[dt], "u%d" % (4 if dt == "float32" else 8))[picks].view(dt),
                                        np.arange(ones, dtype=dt)])
                    for flags in {FLAGS!r}:
                        for exclusion in (None, [0.0]):
                            kept = y if exclusion is None else y[y != 0.0]
                            expected, got = unique(kept, *flags), pk.get_unique_values(y, exclusion, *flags)
                            assert bits(got) == bits(expected), (dt, picks, ones, flags, exclusion, bits(got), bits(expected))
                            same(got, expected)
        print("checked")
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=300,
                          env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert done.returncode == 0 and done.stdout.split() == ["checked"], done.stderr[-3000:]


entries = st.one_of(st.sampled_from(["a", "b", "?", "", "10", "9"]), st.integers(-3, 3),
                    st.sampled_from([0.5, 1.0, np.nan, 2.0]), st.booleans(), st.none())


@settings(max_examples=400, deadline=None)
@given(st.lists(entries, min_size=1, max_size=60), st.sampled_from([None, ["?"], [np.nan], MARKERS, [0, "a"]]),
       st.sampled_from(FLAGS))
def test_object_columns_match_numpy(items, exclusion, flags):
    logging.disable(logging.CRITICAL)
    try:
        agrees_with_literal(obj(*items), exclusion, flags)
    finally:
        logging.disable(logging.NOTSET)


@settings(max_examples=200, deadline=None)
@given(st.lists(st.integers(-50, 50), min_size=1, max_size=80),
       st.sampled_from(["int16", "uint32", "int64", "float32", "float64", "bool", "U3"]), st.sampled_from(FLAGS))
def test_typed_columns_match_numpy(items, dtype, flags):
    y = np.array(items).astype(dtype)
    if dtype.startswith("float"):
        y[::7] = np.nan
    same(pk.get_unique_values(y, None, *flags), np.unique(y, *flags))


@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(st.sampled_from(["a", "b", "zz", "10"]), st.integers(-3, 3), st.sampled_from([0.5, 2.0]),
                          st.none()), min_size=2, max_size=200))
def test_ordering_failure_is_numpys_first_failing_comparison(items):
    # The warning carries the text of the comparison NumPy's sort fails on
    # first; without text among the values the raiser reports it instead.
    y = obj(*items)
    records = []
    handler = logging.Handler()
    handler.emit = records.append
    root = logging.getLogger()
    root.addHandler(handler)
    try:
        try:
            expected, warning = literal_unique(y, None, False, False, True)
        except Exception:
            with pytest.raises(Exception, match="^Exception raised!\n"):
                pk.get_unique_values(y, return_counts=True)
            return
        same(pk.get_unique_values(y, return_counts=True), expected)
    finally:
        root.removeHandler(handler)
    assert [r.getMessage() for r in records if r.levelno == logging.WARNING] == ([warning] if warning else [])
