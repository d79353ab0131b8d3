"""The two rules the kernels share for entries and markers: which Python numbers
are read as their double value (plain numbers), and `x in markers` for a list
of markers (identity, then equality). Every row is judged against the
interpreter's or NumPy's own answer, through the public kernels that apply the
rule, around the edges where a fast path could part from it."""
import itertools
import math

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from quarn_libs.utils.prep_kernels import FCplus

import prep_kernels_literal as literal

NAN = float("nan")


class FloatSub(float):
    pass


class IntSub(int):
    pass


class EqualToAll:
    def __eq__(self, other):
        return True

    __hash__ = object.__hash__

    # Test ids must not hold an address: parallel workers collect them apart.
    def __repr__(self):
        return "EqualToAll()"


def obj(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


# Numbers on both sides of the plain-number rule: exact floats, bools and ints
# strictly inside 2**53 are read as doubles; ints at and beyond the window,
# subclasses and NumPy scalars are left to the interpreter.
NUMBERS = [
    0, 1, -1, True, False, 1.0, -0.0, 0.5, math.inf,
    2**53 - 1, 2**53, 2**53 + 1, -(2**53) + 1, -(2**53), -(2**53) - 1,
    2.0**53, 2.0**53 + 2, -(2.0**53), 2**63, -(2**63) - 1, 2**64,
    np.float64(1.0), np.float64(2.0**53), np.int64(1), np.int64(2**53 + 1), FloatSub(1.0), IntSub(2**53 + 1),
]
PAIRS = list(itertools.product(NUMBERS, repeat=2))


def ids(pair):
    return "-".join(f"{type(v).__name__}({v!r})" for v in pair)


@pytest.mark.parametrize("a, b", PAIRS, ids=[ids(p) for p in PAIRS])
def test_distinct_values_of_two_numbers_are_numpys(a, b):
    y = obj(a, b, a)
    for flags in [(False, False, False), (True, True, True)]:
        literal.same(pk.get_unique_values(y, None, *flags), literal.unique(y, None, *flags)[0])


@pytest.mark.parametrize("values", [[1, 1.0, True], [0.0, -0.0, False, 0], [2, 2.0, 3, 3.0, True, 1.0]])
@pytest.mark.parametrize("seed", range(4))
def test_distinct_values_of_equal_numbers_of_several_types(values, seed):
    # Which of 1, 1.0 and True stands for their one distinct value is NumPy's
    # sort's choice: the kinds of the numbers must keep ours from guessing it.
    y = obj(*np.random.default_rng(seed).permutation(np.array(values * 12, dtype=object)))
    literal.same(pk.get_unique_values(y, None, False, False, False), literal.unique(y)[0])
    literal.same(pk.get_unique_values(y, None, True, True, True), literal.unique(y, None, True, True, True)[0])


@pytest.mark.parametrize("a, b", PAIRS, ids=[ids(p) for p in PAIRS])
def test_constant_column_of_two_numbers(a, b):
    # A marker list keeps the quick pass (plain markers) unless it holds an int
    # beyond the window; the exclusion is NumPy's unique after the marker mask.
    for markers in [None, [b], [7, 2**53]]:
        y = obj(a, b, a)
        expected = len(literal.unique(y, markers)[0]) == 1
        assert pk.get_constant_column_indices_missingvalues(y, markers) == ([0] if expected else [])


def member(value, markers):
    """The interpreter's answer, or the exception it raises."""
    try:
        return value in markers
    except Exception as e:
        return type(e)


def seen_as_marker(value, markers):
    """`value in markers` as numpy_floatstr2float (a number or number text: NaN
    for a marker) or numpy_isintstr (a value that is no integer: True only for
    a marker) answer it."""
    col = obj(value)
    try:
        if not math.isnan(float(value)):
            return math.isnan(pk.numpy_floatstr2float(col, markers)[0])
    except (TypeError, ValueError):
        pass
    return bool(pk.numpy_isintstr(col, markers))


NAN_MARKER = float("nan")
TEXT = "".join(["ab", "c"])  # equal to "abc", another object

MEMBERSHIP = [
    (1, [1.0]), (1.0, [True]), (True, [1]), (0, [-0.0]), (-0.0, [False]), (2, [1, 3]),
    (2**24 + 1, [2**24]), (2**53 - 1, [2**53 - 2]), (2**53 - 1, [2.0**53 - 2]),
    (2**53 - 1, [2.0**53 - 1]), (2**53, [2.0**53]), (2**53 + 1, [2.0**53]), (2.0**53, [2**53 + 1]),
    (-(2**53) - 1, [-(2.0**53)]), (2**63, [2.0**63]), (2**64 + 1, [2**64 + 1]), (2**53 + 1, [2**53]),
    (np.float64(2.0), [2]), (2, [np.float64(2.0)]), (np.float64(2.0**53), [2**53 + 1]),
    (FloatSub(3.0), [3]), (3, [FloatSub(3.0)]), (IntSub(4), [4.0]), (4.0, [IntSub(4)]),
    ("1", [1]), (1, ["1"]), (TEXT, ["abc"]), ("abd", [None, "abc"]), (np.str_("abc"), ["abc"]),
    (NAN_MARKER, [NAN_MARKER]), (NAN, [NAN_MARKER]), (NAN, [None]),
    (5, [EqualToAll()]), ("x", ["?", EqualToAll()]),
    (5, (5.0,)), (5, {5.0}), (5, {"a": 1}), ("b", "abc"), (5, "abc"),
    (5, list(range(20)) + [2**53]), (19.0, list(range(20))),
]


@pytest.mark.parametrize("value, markers", MEMBERSHIP, ids=[ids(p) for p in MEMBERSHIP])
def test_list_membership_is_the_interpreters(value, markers):
    expected = member(value, markers)
    if isinstance(expected, type):
        with pytest.raises(expected):
            seen_as_marker(value, markers)
    else:
        assert seen_as_marker(value, markers) is expected


TYPED = [(1, [1.0]), (2**24 + 1, [2**24]), (2**53 + 1, [2.0**53]), (2**53, [2**53]), (2**62, [2**62]),
         (5, [5.5, True, 5]), (1, [True]), (3, ["3"]), (7, [np.float64(7.0)])]


@pytest.mark.parametrize("value, markers", TYPED, ids=[ids(p) for p in TYPED])
@pytest.mark.parametrize("dtype", [np.int64, np.float64, np.uint64, object])
def test_list_membership_of_typed_entries(value, markers, dtype):
    column = np.array([value, 9], dtype=dtype)
    out = pk.numpy_floatstr2float(column, markers)
    assert [math.isnan(v) for v in out] == [member(x.item() if dtype is not object else x, markers)
                                             for x in column]


def reference_classes(y, markers):
    found, _ = pk.numpy_whatis(y, list(markers))
    nulls = any(literal.isnull_scalar(m) for m in list(found) + list(markers))
    counts = {}
    for i in range(y.shape[0]):
        label = y[i]
        if found and (label in found or (nulls and literal.isnull_scalar(label))):
            continue
        counts[label] = counts.get(label, 0) + 1
    return [(label, float(n)) for label, n in counts.items()]


CLASSES = [
    (obj(1, 1.0, True, 2, "?"), ["?", 1]),
    (obj(2**53, 2**53 + 1, 2.0**53, 3), [2**53]),
    (obj(2**53 + 1, 2.0**53, 3), [2.0**53]),
    (obj(np.float64(2.0), 2, 2.5, "a"), [2.0]),
    (obj(5, None, NAN, "-"), ["-", None]),
    (np.array([2**53, 2**53 + 1, 3, 3], dtype=np.int64), [2**53]),
    (np.array([1.0, 2.0, 3.0, 2.0]), [2]),
    (np.array([1, 2, 3, 2], dtype=np.uint64), [True, 2]),
]


@pytest.mark.parametrize("y, markers", CLASSES)
def test_classes_leave_out_what_the_found_list_holds(y, markers):
    got = FCplus.getClasses(y, True, list(markers))
    expected = reference_classes(y, markers)
    assert [(type(label), label, n) for label, n in got] == [(type(label), label, n) for label, n in expected]


@pytest.mark.parametrize("found", ["abc", ("ab",), {"ab": 1}])
def test_classes_ask_a_found_container_that_is_no_list_itself(monkeypatch, found):
    monkeypatch.setattr(pk, "numpy_whatis", lambda y, markers: (found, "char_str"))
    y = obj("ab", "x", "ab")
    counts = {}
    for label in y:
        if label not in found:
            counts[label] = counts.get(label, 0) + 1
    assert FCplus.getClasses(y, True, ["?"]) == [(label, float(n)) for label, n in counts.items()]


def test_classes_with_a_found_value_that_is_no_container(monkeypatch):
    monkeypatch.setattr(pk, "numpy_whatis", lambda y, markers: (5, "int_num"))
    with pytest.raises(TypeError, match="^argument of type 'int' is not iterable$"):
        FCplus.getClasses(obj(1, 2), True, ["?"])


def test_classes_meet_a_failing_marker_before_the_label_itself(monkeypatch):
    class Failing:
        def __eq__(self, other):
            raise RuntimeError("no comparison")

        __hash__ = object.__hash__

    label = "".join(["a", "b"])
    monkeypatch.setattr(pk, "numpy_whatis", lambda y, markers: ([Failing(), label], "char_str"))
    with pytest.raises(RuntimeError, match="no comparison"):
        label in [Failing(), label]
    with pytest.raises(RuntimeError, match="no comparison"):
        FCplus.getClasses(obj(label), True, ["?"])
