import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from quarn_libs.utils import prep_kernels as pk

MARKERS = pk.global_missing_values_reference_list


def obj(*values):
    a = np.empty(len(values), dtype=object)
    a[:] = list(values)
    return a


def floats(values):
    return [None if np.isnan(v) else v for v in values]


def test_floatstr2float_markers_and_refused_values(capsys):
    X = obj("1.5", "?", "abc", None, 3, np.nan)
    before = list(X)
    Y = pk.numpy_floatstr2float(X, MARKERS)
    assert Y.dtype == np.float64 and floats(Y) == [1.5, None, None, None, 3.0, None]
    assert capsys.readouterr().out.splitlines() == [
        "could not convert string to float: 'abc'", "Setting value abc to NaN",
        "float() argument must be a string or a real number, not 'NoneType'", "Setting value None to NaN"]
    assert all(a is b for a, b in zip(X, before))


def test_floatstr2float_without_markers(capsys):
    Y = pk.numpy_floatstr2float(obj("?", float("nan"), " 2_5 ", "1e400", "-inf"))
    assert floats(Y) == [None, None, 25.0, float("inf"), float("-inf")]
    assert capsys.readouterr().out.splitlines() == ["could not convert string to float: '?'", "Setting value ? to NaN"]
    # Only the very NaN object of the marker list is a marker.
    pk.numpy_floatstr2float(obj(float("nan")), [np.nan])
    assert capsys.readouterr().out == ""


def test_floatstr2float_numbers_and_empty(capsys):
    X = np.array([1.0, 2.5])
    Y = pk.numpy_floatstr2float(X, MARKERS)
    assert Y is not X and Y.tolist() == [1.0, 2.5]
    assert pk.numpy_floatstr2float(np.array([], dtype=object)).shape == (0,)
    assert floats(pk.numpy_floatstr2float(np.array([1, -1, 2]), [-1])) == [1.0, None, 2.0]
    assert floats(pk.numpy_floatstr2float(np.array(["1", "?", "x"]), ["?"])) == [1.0, None, None]
    assert capsys.readouterr().out.splitlines()[-1] == "Setting value x to NaN"
    with pytest.raises(OverflowError):
        pk.numpy_floatstr2float(obj(10**400))


def test_floatstr2float_marks_nan_whatever_the_element_type(capsys):
    # A one-character text column cannot hold the text "nan", an integer
    # column cannot hold NaN and a boolean one turns it into True: the result
    # is NaN for a marker or a refused value all the same.
    assert floats(pk.numpy_floatstr2float(np.array(["1", "?", "x"]), ["?"])) == [1.0, None, None]
    assert floats(pk.numpy_floatstr2float(np.array([3, -1], dtype=np.int8), [-1])) == [3.0, None]
    assert floats(pk.numpy_floatstr2float(np.array([True, False]), [True])) == [None, 0.0]
    assert floats(pk.numpy_floatstr2float(np.array([2**63 + 1], dtype=np.uint64), [2**63 + 1])) == [None]


@settings(max_examples=300, deadline=None)
@given(st.lists(st.one_of(st.sampled_from(["1", "-2.5", ".5", "1e3", "nan", "inf", " 7 ", "1_0", "?", "", "-",
                                           "abc", "1,5", "0x10", "1e", "١"]),
                          st.integers(-5, 5), st.floats(allow_nan=True, allow_infinity=True), st.booleans()),
                max_size=20))
def test_floatstr2float_is_float_of_each_entry(items):
    X = obj(*items)
    expected = []
    for x in items:
        try:
            expected.append(np.nan if x in MARKERS else float(x))
        except (ValueError, TypeError):
            expected.append(np.nan)
    got = pk.numpy_floatstr2float(X, MARKERS)
    np.testing.assert_array_equal(got, np.array(expected, dtype=float))
    assert np.array_equal(np.signbit(got), np.signbit(np.array(expected, dtype=float)))


def test_boolean2float():
    X = np.array([True, False])
    assert pk.numpy_boolean2float(X).tolist() == [1.0, 0.0]
    assert floats(pk.numpy_boolean2float(X, [True])) == [None, 0.0] and X.tolist() == [True, False]
    for same_object in [obj(True, False), np.array([1, 0])]:
        assert pk.numpy_boolean2float(same_object) is same_object
    assert pk.numpy_boolean2float(np.array([[True], [False]]), [False]).tolist()[0] == [1.0]
    with pytest.raises(AttributeError):
        pk.numpy_boolean2float([True])


def test_convert_float32():
    X = np.array([1.5])
    Y = pk.convert_float32(X)
    assert Y.dtype == np.float32 and Y is not X
    for same_object in [np.array([1.5], dtype=np.float32), np.array([1]), obj(1.5)]:
        assert pk.convert_float32(same_object) is same_object
    assert pk.convert_float32(np.array([1]), force_flag=True).dtype == np.float32
    with pytest.raises(ValueError):
        pk.convert_float32(np.array(["a"]), True)


def test_float2str():
    X = obj(1.0, 2.5, np.nan, "a", 7, None)
    fast = pk.numpy_column_float2str(X)
    assert fast.tolist() == ["1.0", "2.5", "nan", "a", "7", "None"] and X[0] == 1.0
    assert pk.numpy_column_float2str(X, fast_conversion_flag=False) is X
    assert X.tolist() == ["1", "2.5", "?", "a", "7", "?"]
    X = obj(-0.0, float("inf"), np.float64(3.0), np.float32(0.5), True, "nan", 1e20)
    pk.numpy_column_float2str(X, False)
    assert X.tolist() == ["0", "inf", "3", "0.5", "True", "nan", "100000000000000000000"]
    with pytest.raises(ValueError):
        pk.numpy_column_float2str(np.array([1.0, np.nan]), False)


def test_isintstr():
    assert pk.numpy_isintstr(np.array([], dtype=object)) is True
    assert pk.numpy_isintstr(obj("?", "-"), MARKERS) is True
    assert pk.numpy_isintstr(obj("1", " 2 ", "?"), MARKERS) is True
    assert pk.numpy_isintstr(obj("1", "2.5")) is False
    assert pk.numpy_isintstr(obj("a", "b")) is False
    assert pk.numpy_isintstr(np.array(["1", "2"])) is True
    with pytest.raises(TypeError):
        pk.numpy_isintstr(obj("1", None), MARKERS)
    # The walk goes to the end: an entry that raises is reached after a refusal.
    with pytest.raises(OverflowError):
        pk.numpy_isintstr(obj("a", float("inf")))


def test_float2str_refuses_a_read_only_column():
    X = obj(1.0, "a")
    X.setflags(write=False)
    with pytest.raises(ValueError, match="read-only"):
        pk.numpy_column_float2str(X, False)
    assert X.tolist() == [1.0, "a"]
