import hashlib

import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import prep_kernels as pk
from prep_kernels_literal import same


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def md5(text):
    return int(hashlib.md5(text.encode()).hexdigest(), 16)


def test_compress_string_whitespace():
    assert pk.compress_string("  a b\tc\nd  ") == "abcd"
    assert pk.compress_string("   ") == ""
    assert pk.compress_string("abc") == "abc"
    assert pk.compress_string("a\x1cb\u00a0c\u2028d\u3000e") == "abcde"


def test_compress_string_hash():
    assert pk.compress_string("abc", "hash") == md5("abc") == pk.compress_string("abc", None)
    assert pk.compress_string("", "other") == md5("")
    assert pk.compress_string("a b", "hash") != pk.compress_string("ab", "hash")
    assert pk.compress_string("é" * 100, "hash") == md5("é" * 100)


def test_compress_string_errors():
    with pytest.raises(AttributeError):
        pk.compress_string(5)
    with pytest.raises(AttributeError):
        pk.compress_string(b"ab", "hash")
    with pytest.raises(TypeError):
        pk.compress_string(b"ab")
    assert pk.compress_string(b"  ") == ""
    with pytest.raises(UnicodeEncodeError):
        pk.compress_string("\ud800", "hash")


@settings(max_examples=300, deadline=None)
@given(st.text(max_size=80), st.sampled_from(["string", "hash"]))
def test_compress_string_any_text(text, mode):
    expected = "".join(text.split()) if mode == "string" else None
    try:
        expected = expected if mode == "string" else md5(text)
    except UnicodeEncodeError:
        with pytest.raises(UnicodeEncodeError):
            pk.compress_string(text, mode)
        return
    assert pk.compress_string(text, mode) == expected


def test_column_whitespace_mode():
    X = obj("a b", "?", np.nan, 42, 4.5, "ab", None, "", "c d")
    Y = pk.compress_str_column(X, ["?", np.nan])
    assert Y is X
    assert Y[0] == "ab" and Y[1] == "?" and np.isnan(Y[2]) and Y[3] == 42 and Y[4] == "4.5" and Y[5] == "ab"
    assert Y[6] is None and Y[7] == "" and Y[8] == "cd"


def test_column_hash_mode():
    X = obj("a b", "?", np.nan, 42, 4.5, "ab", None)
    Y = pk.compress_str_column(X, ["?", np.nan], "hash")
    assert Y is not X and Y.dtype == object and X[0] == "a b"
    assert Y[0] == md5("a b") and np.isnan(Y[1]) and np.isnan(Y[2]) and Y[3] == md5("42")
    assert Y[4] == md5("4.5") and Y[5] == md5("ab") and np.isnan(Y[6])
    assert pk.compress_str_column(np.array([], dtype=object), [], "hash").dtype == np.float64


def test_column_other_kinds():
    for same_object in [np.array([1, 2]), np.array([1.5]), np.array([True]), np.array(["2020-01-01"], "datetime64[D]")]:
        assert pk.compress_str_column(same_object, []) is same_object
    from_list = pk.compress_str_column([1, 2], [])
    assert isinstance(from_list, np.ndarray) and from_list.tolist() == [1, 2]
    X = np.array(["a b", "c"])
    assert pk.compress_str_column(X, []) is X and X.tolist() == ["ab", "c"]
    assert pk.compress_str_column(["a b", "?"], ["?"]).tolist() == ["ab", "?"]
    with pytest.raises(TypeError):
        pk.compress_str_column(obj("a b"), None)
    with pytest.raises(AttributeError):
        pk.compress_str_column(("a b",), [])


@settings(max_examples=200, deadline=None)
@given(st.lists(st.one_of(st.sampled_from(["a b", " x", "?", "", "ab", "é ß", "1 2"]), st.integers(-3, 3),
                          st.sampled_from([0.5, 2.0, np.nan]), st.none(), st.booleans()), max_size=20),
       st.sampled_from(["string", "hash"]))
def test_column_matches_per_entry_rule(items, mode):
    X = obj(*items)
    texts = X.astype(str)
    misslist = ["?", np.nan]
    expected = []
    for entry, text in zip(items, texts):
        null = entry is None or (isinstance(entry, float) and np.isnan(entry))
        if mode == "string":
            keep = null or text in misslist or text.isalnum()
            expected.append(entry if keep else "".join(text.split()))
        else:
            expected.append(np.nan if null or text in misslist else md5(text))
    got = pk.compress_str_column(X, misslist, mode)
    if mode == "string":
        assert got is X
        expected = obj(*expected)
    else:
        expected = np.array(expected)
    same(got, expected)


def test_read_only_column_is_refused_as_an_assignment_would_be():
    # The column is compressed in place: NumPy refuses writes to a read-only array.
    X = np.array(["a b", "c"], dtype=object)
    X.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        pk.compress_str_column(X, [])
    assert X.tolist() == ["a b", "c"]
