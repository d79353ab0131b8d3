"""The check of a classification split that both parts hold two labels,
against its definition `len(numpy.unique(part)) > 1`: the same answer, the
same exception and message, for plain and hostile label parts in every
layout and form. A splitter stand-in hands make_holdout_split the parts."""
from unittest import mock

import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quarn_libs.utils.split_guard as sg
from hostile_inputs import LAYOUTS, Raises, byte_swapped, fresh, object_column, self_removing_column, stable_elements

IMBALANCED = "Label distribution is too imbalanced to generate a holdout set"
NAN = float("nan")


class Text(str):
    """A str subclass: equal to the plain text, but not of the plain type."""


def splitter_of(train, holdout):
    def split(x, y, rows, **kwargs):
        return x, x, train, holdout, rows, rows
    return split


def native(train, holdout):
    with pytest.MonkeyPatch.context() as m:
        m.setattr(sg, "train_test_split", splitter_of(train, holdout))
        try:
            sg.make_holdout_split(x=np.zeros((2, 1)), y=np.zeros(2), learning_type="binary", test_size=0.5)
        except Exception as e:  # noqa: BLE001 - the failure is the answer
            return "too few labels" if type(e) is ValueError and str(e) == IMBALANCED else (type(e), str(e))
    return "two labels each"


def by_definition(train, holdout):
    try:
        both = len(np.unique(train)) > 1 and len(np.unique(holdout)) > 1
    except Exception as e:  # noqa: BLE001
        return type(e), str(e)
    return "two labels each" if both else "too few labels"


def objects(*values):
    return object_column(list(values))


TWO = np.array(["x", "y"], dtype=object)
CASES = {
    "equal texts": (lambda: objects("a", fresh("a"), "a"), "too few labels"),
    "two texts": (lambda: objects("a", "a", "b"), "two labels each"),
    "texts past the second label": (lambda: objects("a", "b", "a", "c"), "two labels each"),
    "number after texts": (lambda: objects("a", "b", 1), TypeError),
    "number well past the second label": (lambda: objects("a", "b", "c", "a", 1.5), TypeError),
    "text after numbers": (lambda: objects(1, 2, "a"), TypeError),
    "equal numbers of three types": (lambda: objects(1, 1.0, True), "too few labels"),
    "signed zeros": (lambda: objects(-0.0, 0, False), "too few labels"),
    "one NaN object twice": (lambda: objects(NAN, NAN), "two labels each"),
    "NaN last": (lambda: objects(1.0, 1.0, float("nan")), "two labels each"),
    "one NaN": (lambda: objects(float("nan")), "too few labels"),
    "int and float that differ past 2**53": (lambda: objects(2 ** 53 + 1, float(2 ** 53)), "two labels each"),
    "big ints": (lambda: objects(10 ** 30, 10 ** 30), "too few labels"),
    "str subclass equal to the text": (lambda: objects("a", Text("a")), "too few labels"),
    "numpy scalars": (lambda: objects(np.float64(1.0), 1.0, np.int64(1)), "too few labels"),
    "NumPy text scalar": (lambda: objects("a", np.str_("a")), "too few labels"),
    "None twice": (lambda: objects(None, None), TypeError),
    "None once": (lambda: objects(None), "too few labels"),
    "elements that raise": (lambda: objects("a", Raises()), RuntimeError),
    "element that empties the part": (lambda: self_removing_column(items=["a", "b"], position=1), None),
    "empty": (lambda: np.array([], dtype=object), "too few labels"),
    "float NaNs": (lambda: np.array([np.nan, np.nan, np.nan]), "too few labels"),
    "float NaN and a number": (lambda: np.array([np.nan, 2.0]), "two labels each"),
    "NaN payloads": (lambda: np.array([0x7FF8000000000001, 0xFFF8000000000000], dtype=np.uint64).view(np.float64),
                     "too few labels"),
    "float signed zeros": (lambda: np.array([0.0, -0.0], dtype=">f4"), "too few labels"),
    "half floats": (lambda: np.array([1, 2], dtype=np.float16), "two labels each"),
    "boolean bytes 1 and 2": (lambda: np.array([1, 2], dtype=np.uint8).view(bool), "too few labels"),
    "texts with an inner NUL": (lambda: np.array(["a\x00b", "a\x00c"]), "two labels each"),
    "bytes with an inner NUL": (lambda: np.array([b"a\x00b", b"a\x00c"]), "two labels each"),
    "big-endian ints": (lambda: np.array([7, 7, 7], dtype=">i4"), "too few labels"),
    "dates": (lambda: np.array(["NaT", "NaT"], dtype="M8[D]"), "too few labels"),
    "two-dimensional": (lambda: np.array([["a", "b"]], dtype=object), "two labels each"),
    "list": (lambda: ["a", "a"], "too few labels"),
    "list that NumPy reads as equal texts": (lambda: ["a", "a\x00"], "too few labels"),
    "series": (lambda: pd.Series(["a", "b"], index=[5, 3]), "two labels each"),
}


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("part", ["train", "holdout"])
def test_label_check_answers_as_numpy_unique(name, part):
    make, expected = CASES[name]
    got = native(make(), TWO) if part == "train" else native(TWO, make())
    assert got == (by_definition(make(), TWO) if part == "train" else by_definition(TWO, make()))
    if expected is not None:
        assert got == expected if isinstance(expected, str) else got[0] is expected


PLAIN = st.sampled_from(["a", "b", "", "é", "\ud800", 0, 1, 1.0, True, False, -0.0, 0.0, NAN, float("inf"),
                         2 ** 53 + 1, float(2 ** 53), 10 ** 30, 1e30])
LABEL = st.one_of(PLAIN, PLAIN.map(lambda v: fresh(v) if isinstance(v, str) else v), stable_elements,
                  st.sampled_from([Text("a"), np.str_("b"), np.float64(1.0), np.int64(0)]))
TYPED = st.sampled_from(["i1", "u8", ">i8", "f4", ">f8", "f2", "b1", "U2", "S2", "M8[s]", "c8"])


@st.composite
def label_parts(draw):
    """(how to make the part afresh, a description)."""
    form = draw(st.sampled_from(["objects", "typed", "list", "series", "2d"]))
    if form == "typed":
        dtype = draw(TYPED)
        kind = np.dtype(dtype).kind
        values = draw(st.lists(st.sampled_from([0.0, -0.0, 1.0, NAN] if kind in "fcM" else [0, 1, 1, 2]),
                               max_size=6))
        if kind in "US":
            values = [("a\x00" if v else "a") if v != 2 else "b" for v in values]
        elif kind == "M":
            values = [np.datetime64("NaT") if v != v else int(v) for v in values]
        make = lambda: np.array(values, dtype=dtype)  # noqa: E731
    else:
        values = draw(st.lists(LABEL, max_size=6))
        make = {"objects": lambda: object_column(values), "list": lambda: list(values),
                "series": lambda: pd.Series(object_column(values), dtype=object),
                "2d": lambda: object_column(values).reshape(-1, 1)}[form]
    if form not in ("objects", "typed", "2d"):
        return make, (form, values)
    layout = draw(st.sampled_from(["as made"] + sorted(LAYOUTS) + (["big_endian"] if form == "typed" else [])))
    if layout == "as made":
        return make, (form, values)
    change = byte_swapped if layout == "big_endian" else LAYOUTS[layout]
    return (lambda: change(make())), (form, values, layout)


@settings(max_examples=400, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@given(train=label_parts(), holdout=label_parts())
def test_label_check_matches_numpy_unique_on_generated_parts(train, holdout):
    (make_train, _), (make_holdout, _) = train, holdout
    assert native(make_train(), make_holdout()) == by_definition(make_train(), make_holdout())


@pytest.mark.parametrize("part, decided_here", [
    (np.array(["b", "a", "b"], dtype=object), True),
    (objects(3, 2.5, True, NAN), True),
    (np.array([3, 1], dtype=">i8")[::-1], True),
    (np.array([1.0, np.nan], dtype=np.float32), True),
    (np.array(["b", "a"]), True),
    (np.array([True, False]), True),
    (objects("a", 1), False),                  # mixed kinds: unique raises
    (objects("a", Text("b")), False),          # a subclass compares by its own code
    (objects(1.0, np.float64(2.0)), False),
    (objects(None, 1), False),
    (np.array([1, 2], dtype=np.float16), False),
    (np.array([[1, 2]]), False),
    ([1, 2], False),
    (pd.Series([1, 2]), False),
])
def test_labels_read_natively_or_by_numpy_unique(part, decided_here):
    """Parts of plain labels are decided without sorting them; every other
    part still goes to NumPy's unique."""
    expected = by_definition(part, TWO)
    with mock.patch.object(np, "unique", wraps=np.unique) as unique:
        assert native(part, TWO) == expected
    assert any(call.args[0] is part for call in unique.call_args_list) is not decided_here
