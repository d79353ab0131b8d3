import os
import subprocess
import sys

import numpy as np
import pandas as pd
import pytest

from quarn_libs.brisel.transforms import row_ops as RowOps


def test_arithmetic_features():
    assert RowOps.distance(0, 0, 3, 4) == 5.0
    assert RowOps.m_distance(0, 0, 3, -4) == 7
    assert RowOps.speed(10, 2, 4) == 5.0
    assert RowOps.sigmoid(0) == 0.5
    cubed = RowOps.cube(np.array([2]))
    assert cubed.dtype.kind == "i" and cubed[0] == 8
    assert RowOps.cube(np.array([-1.5]))[0] == -3.375


def test_arithmetic_keeps_series_and_aligns():
    a = pd.Series([0.0, 1.0], index=[5, 6])
    out = RowOps.distance(a, a, a + 3, a + 4)
    assert isinstance(out, pd.Series) and list(out.index) == [5, 6]
    assert out.tolist() == [5.0, 5.0]
    assert isinstance(RowOps.sigmoid(a), pd.Series)


@pytest.mark.parametrize("fn", [RowOps.distance, RowOps.m_distance])
def test_latitudes_fail_first(fn):
    # Both pairs are wrong; the error is the latitudes', as the expression reads left to right.
    with pytest.raises(TypeError):
        fn("a", np.array([1, 2]), 1, np.array([1, 2, 3]))


def test_speed_division_by_zero():
    with np.errstate(divide="ignore"):
        assert np.isinf(RowOps.speed(np.array([1.0]), np.array([2.0]), np.array([2.0]))[0])
    with pytest.raises(ZeroDivisionError):
        RowOps.speed(1, 2, 2)


def test_dummyret2():
    x = np.array([1, 2])
    first, second = RowOps.dummyret2(x)
    assert first is x and second.tolist() == [2, 4]


def test_hash_pair_is_stable_across_processes():
    x, y = pd.Series([1, 2, np.nan]), pd.Series(["a", "b", "c"])
    out = RowOps.hash_pair(x, y)
    assert out.dtype == np.int64 and len(set(out)) == 3
    assert RowOps.hash_pair(pd.Series([1.0]), pd.Series(["a"]))[0] == out[0]
    code = ("import pandas as pd, numpy as np;"
            "from quarn_libs.brisel.transforms import row_ops as R;"
            "print(list(R.hash_pair(pd.Series([1, 2, np.nan]), pd.Series(['a', 'b', 'c']))))")
    env = dict(os.environ, PYTHONHASHSEED="random")
    runs = {subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env,
                           check=True).stdout for _ in range(2)}
    assert runs == {str(list(out)) + "\n"}


def test_hash_pair_joins_texts_with_a_comma():
    same = RowOps.hash_pair(pd.Series(["1,a"]), pd.Series(["b"]))
    other = RowOps.hash_pair(pd.Series(["1"]), pd.Series(["a,b"]))
    assert same[0] == other[0]
    assert RowOps.hash_pair(pd.Series(["1"]), pd.Series(["a"]))[0] != same[0]


@pytest.mark.parametrize("x, y, index", [
    (pd.Series([], dtype=float), pd.Series([], dtype=float), []),
    (pd.Series([], dtype=np.int64), pd.Series(["a"]), [0]),
    (pd.Series(pd.Categorical(["u", "v"])), pd.Series([1, 2]), [0, 1]),
    (pd.Series(["\udc80"]), pd.Series(["b"]), [0]),
])
def test_hash_pair_of_edge_columns(x, y, index):
    out = RowOps.hash_pair(x, y)
    assert isinstance(out, pd.Series) and out.dtype == np.int64 and list(out.index) == index


def test_hash_pair_of_an_undecodable_text_is_its_own():
    odd = RowOps.hash_pair(pd.Series(["\udc80", "\udc81"]), pd.Series(["b", "b"]))
    assert odd[0] != odd[1]


def test_hash_pair_takes_arrays_as_series():
    from_arrays = RowOps.hash_pair(np.array([1, 2]), np.array(["a", "b"], dtype=object))
    from_series = RowOps.hash_pair(pd.Series([1, 2]), pd.Series(["a", "b"]))
    assert from_arrays.tolist() == from_series.tolist()
    with pytest.raises(AttributeError):
        RowOps.hash_pair([1], [2])


def test_date_extract():
    out = RowOps.date_extract(pd.Series([pd.Timestamp("2021-03-04 05:06"), pd.NaT]))
    assert list(out.columns) == ["day", "week", "month", "year", "dayofweek", "hour"]
    assert out.iloc[0].tolist() == [4, 9, 3, 2021, 3, 5]
    assert out.iloc[1].isna().all()
    epoch = RowOps.date_extract(pd.Series([0]))
    assert epoch.iloc[0].tolist() == [1, 1, 1, 1970, 3, 0]
    assert out["week"].dtype == out["day"].dtype


def test_date_extract_integers_and_arrays():
    out = RowOps.date_extract(pd.Series([0], index=[7]))
    assert list(out.index) == [7] and out["week"].dtype == np.int64
    from_array = RowOps.date_extract(np.array(["2021-03-04 05:06"]))
    assert from_array.iloc[0].tolist() == [4, 9, 3, 2021, 3, 5]
    with pytest.raises(AttributeError):
        RowOps.date_extract("2021-01-01")
