import random

import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils.frame_tools import FrameTools


def test_type_name_lists():
    numeric = FrameTools.NumericDataTypes()
    assert len(numeric) == 17
    assert numeric[:3] == ["intc", "intp", "int_"]
    assert numeric[-3:] == ["float16", "float32", "float64"]
    assert numeric == FrameTools.IntDataTypes() + FrameTools.FloatDataTypes()
    assert FrameTools.NumericDataTypes() is not numeric
    numeric.append("x")
    assert len(FrameTools.NumericDataTypes()) == 17


@pytest.mark.parametrize("cat, expected", [
    ("numeric", FrameTools.NumericDataTypes()),
    ("float", ["float16", "float32", "float64"]),
    ("int", FrameTools.IntDataTypes()),
    ("integer", FrameTools.IntDataTypes()),
    ("Numeric", ["Numeric"]),
    (None, [None]),
    (["int", "float"], [["int", "float"]]),
])
def test_get_basic_types(cat, expected):
    assert FrameTools.get_basic_types(cat) == expected


@pytest.mark.parametrize("cat, method", [
    ("numeric", "NumericDataTypes"), ("float", "FloatDataTypes"),
    ("int", "IntDataTypes"), ("integer", "IntDataTypes"),
])
def test_get_basic_types_returns_what_the_class_gives_now(monkeypatch, cat, method):
    # Looked up through the module's class at each call and handed back as is.
    sentinel = ("rebound",)
    monkeypatch.setattr(FrameTools, method, staticmethod(lambda: sentinel))
    assert FrameTools.get_basic_types(cat) is sentinel


def test_unique_column_name_suffixes():
    name = "x"
    assert FrameTools.get_unique_column_name(name, []) is name
    random.seed(3)
    got = FrameTools.get_unique_column_name("x", ["x"])
    assert got[:2] == "x-" and got[2:].isdigit() and len(got) == 3
    taken = ["x"] + [f"x-{d}" for d in range(10)]
    got = FrameTools.get_unique_column_name("x", taken)
    assert got.count("-") == 2 and got not in taken


def test_unique_column_name_follows_the_seeded_generator():
    random.seed(7)
    a = FrameTools.get_unique_column_name("c", {"c"})
    random.seed(7)
    expected = "c-" + str(random.randint(0, 9))
    assert a == expected


def test_unique_column_name_of_a_number_needing_a_suffix():
    random.seed(11)
    expected_next = random.random()
    random.seed(11)
    with pytest.raises(TypeError):
        FrameTools.get_unique_column_name(3, [3])
    # The suffix fails before a digit is drawn.
    assert random.random() == expected_next


class IterOnly:
    def __init__(self, names):
        self.names = names

    def __iter__(self):
        return iter(self.names)


class IndexOnly:
    def __getitem__(self, i):
        if i > 0:
            raise IndexError
        return "x"


@pytest.mark.parametrize("container", [
    ["x"], {"x"}, {"x": 1}, "xyz", pd.Index(["x"]), np.array(["x"]), IterOnly(["x"]), IndexOnly(),
], ids=["list", "set", "dict", "str", "index", "array", "iter-only", "getitem-only"])
def test_unique_column_name_uses_the_membership_of_in(container):
    random.seed(5)
    expected = "x-" + str(random.randint(0, 9))
    random.seed(5)
    assert FrameTools.get_unique_column_name("x", container) == expected


@pytest.mark.parametrize("frame, expected", [
    (pd.DataFrame({"a": np.int32([1]), "b": np.uint8([1]), "c": np.float32([1])}), True),
    (pd.DataFrame({"a": [1], "b": [True]}), False),
    (pd.DataFrame({"a": ["x"]}), False),
    (pd.DataFrame({"a": pd.Categorical(["x"])}), False),
    (pd.DataFrame(), True),
])
def test_all_feats_numeric(frame, expected):
    assert FrameTools.all_feats_numeric(frame) is expected


def test_all_feats_numeric_duplicate_label_prints_and_raises(capsys):
    frame = pd.DataFrame([[1, 2]], columns=["a", "a"])
    with pytest.raises(AttributeError):
        FrameTools.all_feats_numeric(frame)
    out = capsys.readouterr().out
    assert "Index(['a', 'a']" in out


def test_all_feats_numeric_without_columns():
    with pytest.raises(AttributeError):
        FrameTools.all_feats_numeric(np.zeros(2))


def test_replace_nan_and_inf():
    s = pd.Series([1.0, np.nan, np.inf, -np.inf])
    out = FrameTools.replace_nan_and_inf(s)
    assert out.tolist() == [1.0, 0.0, 0.0, 0.0]
    assert np.isnan(s[1])
    only_inf = pd.Series([np.inf, 2.0, -np.inf])
    assert FrameTools.replace_nan_and_inf(only_inf).tolist() == [0.0, 2.0, 0.0]
    clean = pd.Series([1.0, 2.0])
    assert FrameTools.replace_nan_and_inf(clean) is clean


def test_replace_nan_and_inf_refuses_frames_and_objects():
    with pytest.raises(ValueError):
        FrameTools.replace_nan_and_inf(pd.DataFrame({"a": [np.nan], "b": [1.0]}))
    with pytest.raises(TypeError):
        FrameTools.replace_nan_and_inf(pd.Series(["a"], dtype=object))
