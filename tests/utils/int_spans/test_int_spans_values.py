"""uniform_integers: evenly spaced integer candidates, both bounds included."""
import inspect

import numpy as np
import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

from quarn_libs.utils import int_spans
from quarn_libs.utils.int_spans import uniform_integers


def reference(rmin, rmax, size):
    """The definition, step by step, in the interpreter's own arithmetic."""
    step = round((2 + rmax - rmin) / size)
    if step == 0:
        step = 1
    out = []
    out.extend(range(rmin, rmax + 1, step))
    if out[-1] != rmax:
        out.append(rmax)
    return out


def outcome(fn, *args):
    try:
        return fn(*args)
    except Exception as e:  # the kind and text of a failure are part of the answer
        return type(e), str(e)


@pytest.mark.parametrize("rmin, rmax, size, expected", [
    (0, 100, 10, [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100]),
    (0, 99, 10, [0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 99]),
    (1, 1000, 10, [1, 101, 201, 301, 401, 501, 601, 701, 801, 901, 1000]),
    (0, 8, 4, [0, 2, 4, 6, 8]),                 # 2.5 rounds to even
    (0, 10, 2, [0, 6, 10]),
    (1, 10, 10, list(range(1, 11))),
    (0, 3, 10, [0, 1, 2, 3]),                   # 0.5 rounds to 0, raised to 1
    (5, 5, 10, [5]),
    (5, 5, 1, [5]),
    (0, 10, 1, [0, 10]),
    (0, 1, 10, [0, 1]),
    (0, 9, 11, list(range(10))),
    (0, 12, 10, list(range(13))),
    (0, 15, 10, [0, 2, 4, 6, 8, 10, 12, 14, 15]),
    (0, 24, 10, [0, 3, 6, 9, 12, 15, 18, 21, 24]),
    (20, 5, 10, [20, 19, 18, 17, 16, 15, 14, 13, 12, 11, 10, 9, 8, 7, 5]),  # counts down
    (7, 4, 1, [7, 6, 4]),
    (0, 10, 2.5, [0, 5, 10]),                   # a float size
    (2**70, 2**70 + 4, 2, [2**70, 2**70 + 3, 2**70 + 4]),  # beyond 64 bits
])
def test_worked_results(rmin, rmax, size, expected):
    got = uniform_integers(rmin, rmax, size)
    assert got == expected
    assert all(type(v) is int for v in got)


@pytest.mark.parametrize("args, error, message", [
    ((5, 4, 10), IndexError, "list index out of range"),
    ((6, 4, 10), IndexError, "list index out of range"),
    ((0, 10, -1), IndexError, "list index out of range"),
    ((0, 10, 0), ZeroDivisionError, "division by zero"),
    ((0, 10, 0.0), ZeroDivisionError, "float division by zero"),
    ((0, 10, None), TypeError, "unsupported operand type(s) for /: 'int' and 'NoneType'"),
    ((0, 10, "3"), TypeError, "unsupported operand type(s) for /: 'int' and 'str'"),
    ((0.0, 10, 2), TypeError, "'float' object cannot be interpreted as an integer"),
    ((0, 10, float("nan")), ValueError, "cannot convert float NaN to integer"),
])
def test_failures_are_the_interpreters(args, error, message):
    with pytest.raises(error) as err:
        uniform_integers(*args)
    assert str(err.value) == message


def test_keywords_and_signature():
    assert uniform_integers(size=4, rmax=8, rmin=0) == [0, 2, 4, 6, 8]
    assert str(inspect.signature(uniform_integers)) == "(rmin, rmax, size)"
    with pytest.raises(TypeError):
        uniform_integers(0, 8)
    assert [n for n in dir(int_spans) if not n.startswith("__")] == ["uniform_integers"]


@pytest.mark.parametrize("rmin, rmax, size", [
    (True, 3, 2),                           # bool bounds
    (np.int64(0), np.int64(100), 10),       # NumPy bounds
    (0, 100, np.float64(7.0)),              # NumPy size
    (0, 10, float("inf")),                  # step 0, raised to 1
    (0, 10, 1e-300),                        # a step far beyond 64 bits
])
def test_other_number_types_follow_the_interpreter(rmin, rmax, size):
    assert outcome(uniform_integers, rmin, rmax, size) == outcome(reference, rmin, rmax, size)


@settings(max_examples=400, deadline=None)
@given(st.integers(-10**4, 10**4), st.integers(-10**4, 10**4),
       st.one_of(st.integers(-50, 50), st.floats(-50, 50, allow_nan=False)))
def test_matches_the_definition(rmin, rmax, size):
    assert outcome(uniform_integers, rmin, rmax, size) == outcome(reference, rmin, rmax, size)


@settings(max_examples=200, deadline=None)
@given(st.integers(0, 10**6), st.integers(0, 10**6), st.integers(1, 40))
def test_bounds_included_no_duplicates(lo, width, size):
    got = uniform_integers(lo, lo + width, size)
    assert got[0] == lo and got[-1] == lo + width
    assert got == sorted(set(got))
