import random

import numpy as np
import pytest

import quarn_libs.brisel.transforms.feature_forge as ff
from quarn_libs.brisel.transforms.feature_forge import FrameTools, resolve_basic_datatypes

INTS = ["intc", "intp", "int_", "uint8", "uint16", "uint32", "uint64", "int8", "int16", "int32", "int64", "short",
        "long", "longlong"]
FLOATS = ["float16", "float32", "float64"]


def test_dtype_lists_are_new_each_time():
    assert FrameTools.IntDataTypes() == INTS and FrameTools.FloatDataTypes() == FLOATS
    first = FrameTools.NumericDataTypes()
    assert first == INTS + FLOATS
    first.append("x")
    assert len(FrameTools.NumericDataTypes()) == 17
    with pytest.raises(TypeError):
        FrameTools.IntDataTypes(1)


@pytest.mark.parametrize("words, expected", [
    (["numeric"], INTS + FLOATS),
    (["int", "float"], INTS + FLOATS),
    (["numeric", "integer"], INTS + FLOATS + INTS),
    (["int64", "object"], ["int64", "object"]),
    ([], []),
    ("int", ["i", "n", "t"]),
    (["Numeric", "floats"], ["Numeric", "floats"]),
])
def test_resolve_basic_datatypes(words, expected):
    assert resolve_basic_datatypes(words) == expected
    assert resolve_basic_datatypes(datatypes=words) == expected


def test_resolve_sees_a_rebound_frame_tools(monkeypatch):
    class Other:
        @staticmethod
        def get_basic_types(cat):
            return [cat, cat]

    monkeypatch.setattr(ff, "FrameTools", Other)
    assert resolve_basic_datatypes(["a"]) == ["a", "a"]
    with pytest.raises(TypeError):
        resolve_basic_datatypes(None)


def test_get_basic_types_keeps_the_object():
    marker = object()
    assert FrameTools.get_basic_types(marker)[0] is marker


@pytest.mark.parametrize("existing", [list, set])
def test_unique_column_name(existing):
    state = random.getstate()
    assert FrameTools.get_unique_column_name("a", existing(["b"])) == "a"
    assert random.getstate() == state  # nothing drawn
    name = FrameTools.get_unique_column_name("a", existing(["a"]))
    assert name[:2] == "a-" and name[2:].isdigit() and len(name) == 3
    crowded = existing(["a"] + ["a-%d" % i for i in range(10)])
    name = FrameTools.get_unique_column_name("a", crowded)
    assert len(name) == 5 and name[:2] == "a-" and name[3] == "-"


def test_set_and_list_routes_draw_the_same_names():
    names = ["c%d" % (i % 50) for i in range(300)]
    results = []
    for container in (list, set):
        random.seed(7)
        taken = container(["c0", "c1"])
        got = []
        for n in names:
            new = FrameTools.get_unique_column_name(n, taken)
            got.append(new)
            taken.append(new) if container is list else taken.add(new)
        results.append(got)
    assert results[0] == results[1] and len(set(results[0])) == len(names)


def test_unique_name_errors():
    with pytest.raises(TypeError):
        FrameTools.get_unique_column_name(3, [3])
    with pytest.raises(TypeError):
        FrameTools.get_unique_column_name("a", 5)


def test_json_descriptors():
    d = FrameTools.get_json_for_name(3)
    assert list(d.items()) == [("featureName", "3"), ("type", "feature")]
    known = {"featureName": "x", "type": "feature", "extra": 1}
    out = FrameTools.build_json_objects(["x", "y"], {"x": known})
    assert out[0] is known and out[1] == {"featureName": "y", "type": "feature"}
    assert FrameTools.build_json_objects([], {}) == []
    with pytest.raises(AttributeError):
        FrameTools.build_json_objects(["x"], None)


def _with_specials(dtype):
    return np.array([1.0, np.nan, np.inf, -np.inf, 2.0], dtype=dtype)


@pytest.mark.parametrize("make", [
    lambda: _with_specials("float64"),
    lambda: _with_specials("float32"),
    lambda: _with_specials(">f8"),
    lambda: _with_specials("float16"),
    lambda: np.repeat(_with_specials("float64"), 2)[::2],                 # strided
    lambda: _with_specials("float64").reshape(1, 5).repeat(2, axis=0).T,  # 2-D, column-major view
])
def test_replace_nan_and_inf(make):
    col = make()
    out = FrameTools.replace_nan_and_inf(col)
    assert out is col
    assert np.isfinite(out).all()
    assert (out if out.ndim == 1 else out[:, 1]).tolist() == [1.0, 0.0, 0.0, 0.0, 2.0]


@pytest.mark.parametrize("dtype", ["float64", ">f8", ">f4"])
def test_replace_nan_and_inf_leaves_clean_and_integer_arrays(dtype):
    clean = np.array([1.0, 2.0], dtype=dtype)
    clean.setflags(write=False)
    assert FrameTools.replace_nan_and_inf(clean) is clean
    assert clean.dtype == dtype and clean.tolist() == [1.0, 2.0]
    ints = np.array([1, 2])
    assert FrameTools.replace_nan_and_inf(ints) is ints and ints.tolist() == [1, 2]
    empty = np.array([], dtype=float)
    assert FrameTools.replace_nan_and_inf(empty) is empty


@pytest.mark.parametrize("dtype", ["float64", ">f8"])
def test_replace_nan_and_inf_refusals(dtype):
    locked = np.array([1.0, np.nan], dtype=dtype)
    locked.setflags(write=False)
    with pytest.raises(ValueError):
        FrameTools.replace_nan_and_inf(locked)
    with pytest.raises(TypeError):
        FrameTools.replace_nan_and_inf(np.array([1.0, "a"], dtype=object))


@pytest.mark.parametrize("array, expected", [
    (np.zeros((2, 3)), True),
    (np.zeros((2, 3), dtype=np.int8), True),
    (np.zeros((2, 3), dtype=bool), False),
    (np.zeros((2, 3), dtype=object), False),
    (np.zeros((2, 0), dtype=object), True),
])
def test_all_feats_numeric(array, expected):
    assert FrameTools.all_feats_numeric(array) is expected


def test_all_feats_numeric_needs_two_dimensions():
    with pytest.raises(IndexError):
        FrameTools.all_feats_numeric(np.zeros(3))
