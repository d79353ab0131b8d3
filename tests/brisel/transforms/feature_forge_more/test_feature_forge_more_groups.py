"""Frequency and the group-by aggregates: learned tables and label lookups."""

import numpy as np
import pandas as pd
import pytest
from ffm_group_cases import GROUP_CLASSES, STAT_OF, pandas_aggs, pandas_counts, strided
from hostile_inputs import byte_swapped, read_only
from nat_columns import nat_column

rng = np.random.default_rng(7)

# Key columns of every type the kernels read, with missing keys and the two zeros.
KEYS = {
    "int64": rng.integers(-5, 40, 300),
    "int8": rng.integers(-5, 40, 300).astype(np.int8),
    "uint16": rng.integers(0, 40, 300).astype(np.uint16),
    "uint64": (rng.integers(0, 30, 300).astype(np.uint64) + np.uint64(2**63)),
    "float64": np.where(rng.random(300) < 0.1, np.nan, rng.integers(-3, 30, 300) / 4),
    "float32": rng.integers(-3, 30, 300).astype(np.float32) / 2,
    "zeros": np.array([0.0, -0.0, 1.0, -0.0] * 5),
    "text": np.array([None if i % 11 == 0 else np.nan if i % 13 == 0 else f"k{i % 17}é" for i in range(300)],
                     dtype=object),
    "empty": np.zeros(0),
    "empty_text": np.zeros(0, dtype=object),
}

VALUES = {
    "float64": lambda n: np.where(rng.random(n) < 0.2, np.nan, rng.normal(1e6, 3.0, n)),
    "int32": lambda n: rng.integers(-1000, 1000, n).astype(np.int32),
    "uint8": lambda n: rng.integers(0, 255, n).astype(np.uint8),
    "int64": lambda n: rng.integers(-(2**40), 2**40, n),
}


def column_of(values):
    return values.reshape(-1, 1)


@pytest.mark.parametrize("key", KEYS)
@pytest.mark.parametrize("layout", [lambda a: a, byte_swapped, strided, read_only])
def test_frequency_table_is_the_group_by_count(ffm, key, layout):
    X = column_of(KEYS[key])
    expected = pandas_counts(X)
    X = layout(X)
    pd.testing.assert_series_equal(ffm.Frequency().fit(X).hsh_, expected, check_exact=True)


@pytest.mark.parametrize("cls", GROUP_CLASSES)
@pytest.mark.parametrize("key", ["int64", "float64", "text", "uint64", "zeros", "empty"])
@pytest.mark.parametrize("value", VALUES)
def test_group_table_is_the_group_by_statistic(ffm, cls, key, value):
    keys = KEYS[key]
    X = pd.DataFrame({0: keys, 1: VALUES[value](len(keys))})
    expected = pandas_aggs(X, STAT_OF[cls])
    pd.testing.assert_series_equal(getattr(ffm, cls)().fit(X).aggs, expected, check_exact=True)
    if keys.dtype != object:
        arr = np.column_stack([keys, X[1].to_numpy(float)])
        for layout in (byte_swapped, strided):
            pd.testing.assert_series_equal(getattr(ffm, cls)().fit(layout(arr)).aggs, pandas_aggs(arr, STAT_OF[cls]), check_exact=True)


@pytest.mark.parametrize("cls", GROUP_CLASSES)
def test_statistics_on_edge_values(ffm, cls):
    # Infinite values, a group with all values missing, even and odd counts.
    X = np.array([[1, np.inf], [1, 1.0], [1, 2.0], [2, -np.inf], [2, np.inf], [3, np.nan], [3, np.nan],
                  [4, 5.0], [4, 1.0], [4, 3.0], [4, 2.0], [5, 0.0], [5, -0.0], [6, 7.0]])
    pd.testing.assert_series_equal(getattr(ffm, cls)().fit(X).aggs, pandas_aggs(X, STAT_OF[cls]), check_exact=True)


@pytest.mark.parametrize("cls", GROUP_CLASSES)
@pytest.mark.parametrize("X", [
    np.array([[1, True], [1, False]]),                                      # bool values
    np.array([[1.5, 2.0], [1.5, 4.0]], dtype=np.float32),                  # float32 values keep float32
    np.array([["a", 1.0], [3, 2.0], ["a", 5.0]], dtype=object),            # mixed keys
    pd.DataFrame({"k": pd.Categorical(["x", "y", "x"]), "v": [1.0, 2.0, 4.0]}),
    pd.DataFrame({"k": [1, 1, 2], "v": [1.0, 2.0, 4.0], "w": [3, 4, 5]}),  # a third column
    np.array([[2**63 + 5, 2**64 - 1], [2**63 + 5, 3]], dtype=np.uint64),   # values past int64
])
def test_other_columns_give_the_library_result(ffm, cls, X):
    pd.testing.assert_series_equal(getattr(ffm, cls)().fit(X).aggs, pandas_aggs(X, STAT_OF[cls]), check_exact=True)


def test_frequency_examples(ffm):
    f = ffm.Frequency().fit(np.array([[3, 0], [3, 1], [5, 2]]), y=np.zeros(3))
    assert f.hsh_.to_dict() == {3: 2, 5: 1}
    out = f.transform(np.array([[5], [3], [3]]))
    assert out.tolist() == [1, 2, 2] and out.index.tolist() == [5, 3, 3] and out.dtype == np.int64
    # Only the first column is read.
    assert f.transform(np.array([[5, 9, 9]])).tolist() == [1]


def test_group_by_examples(ffm):
    g = ffm.GroupByMean()
    assert g.fit(np.array([[1, 10], [1, 20], [2, 5]])) is g
    assert g.aggs.to_dict() == {1: 15.0, 2: 5.0}
    out = g.transform(np.array([[2, 99], [1, 0]]))
    assert out.tolist() == [5.0, 15.0] and out.index.tolist() == [2, 1]
    assert np.isnan(ffm.GroupByStd().fit(np.array([[1, 10], [1, 20], [2, 5]])).aggs[2])


def test_seen_keys_give_the_library_lookup(ffm):
    f = ffm.Frequency().fit(np.array([[3], [3], [5]]))
    keys = pd.DataFrame(np.array([[5.0], [3.0]])).iloc[:, 0]
    pd.testing.assert_series_equal(f.get_hsh(keys), f.hsh_[keys], check_exact=True)
    g = ffm.GroupByMin().fit(np.array([["a", 3], ["b", 1], ["a", 2]], dtype=object))
    keys = pd.Series(["b", "a", "a"])
    pd.testing.assert_series_equal(g.get_val(keys), g.aggs[keys], check_exact=True)


@pytest.mark.parametrize("fit_keys, probe, expected", [
    ([3, 3, 5], [5, 7, 3], [1, np.nan, 2]),                 # unseen integer
    ([3, 3, 5], [5.0, np.nan, 3.5], [1, np.nan, np.nan]),   # missing and fractional probes
    ([1.5, 1.5, 2.0], [2, 1.5, -1], [1, 2, np.nan]),        # integer probe of a float table
    (["a", "a", "b"], ["b", None, "c"], [1, np.nan, np.nan]),
    (["a", "a", "b"], [1, 2, 0], [np.nan, np.nan, np.nan]),  # never positions, always labels
    ([1, 1, 2], ["1", "2", "2"], [np.nan, np.nan, np.nan]),
    ([2**63 + 1, 2**63 + 1], np.array([0, 2**63 + 1], dtype=np.uint64), [np.nan, 2]),
    ([2**63 + 1, 2**63 + 1], [-1, 2**62], [np.nan, np.nan]),
])
def test_keys_not_learned_give_nan(ffm, fit_keys, probe, expected):
    X = np.array(fit_keys, dtype=object if isinstance(fit_keys[0], str) else None).reshape(-1, 1)
    P = np.array(probe, dtype=object if any(isinstance(p, (str, type(None))) for p in probe) else probe.dtype
                 if isinstance(probe, np.ndarray) else None)
    out = ffm.Frequency().fit(X).transform(P.reshape(-1, 1))
    np.testing.assert_array_equal(out.to_numpy(float), np.array(expected, dtype=float))
    assert len(out.index) == len(probe)


@pytest.mark.parametrize("cls", GROUP_CLASSES)
def test_group_lookup_of_unseen_and_missing_keys(ffm, cls):
    g = getattr(ffm, cls)().fit(np.array([[1, 4], [1, 6], [2, 3]]))
    out = g.transform(np.array([[2.0, 0], [9.0, 0], [np.nan, 0]]))
    assert np.isnan(out.iloc[1]) and np.isnan(out.iloc[2]) and out.dtype.kind == "f"


def test_single_key_lookup(ffm):
    f = ffm.Frequency().fit(np.array([["x"], ["y"], ["x"]], dtype=object))
    assert f.get_hsh("x") == 2 and np.isnan(f.get_hsh("z")) and np.isnan(f.get_hsh(None))
    assert f.get_hsh(["y", "q"]).tolist()[0] == 1


def test_lookup_keeps_object_and_bool_tables(ffm):
    g = ffm.GroupByMax().fit(np.array([[1, True], [2, False]], dtype=object))
    out = g.transform(np.array([[2], [3]]))
    assert out.dtype == object and out.iloc[0] is False or out.iloc[0] == False  # noqa: E712
    assert pd.isna(out.iloc[1])


def test_frame_input_uses_its_labels(ffm):
    df = pd.DataFrame({"key": ["a", "b", "a"], "val": [1.0, 2.0, 5.0]})
    g = ffm.GroupByMean().fit(df)
    assert g.aggs.name == "val" and g.aggs.index.name == "key"
    assert g.transform(df[["val", "key"]].rename(columns={"val": "z"}).iloc[:, ::-1]).tolist() == [3.0, 2.0, 3.0]
    f = ffm.Frequency().fit(df)
    assert f.hsh_.name == "key" and f.transform(df).tolist() == [2, 1, 2]


@pytest.mark.parametrize("cls", GROUP_CLASSES)
def test_one_column_fit_prints_the_labels_and_reraises(ffm, cls, capsys):
    g = getattr(ffm, cls)()
    with pytest.raises(IndexError):
        g.fit(np.array([[1.0], [2.0]]))
    assert "RangeIndex(start=0, stop=1, step=1)" in capsys.readouterr().out
    assert not hasattr(g, "aggs")


def test_failed_fit_keeps_the_previous_table(ffm):
    g = ffm.GroupByMean().fit(np.array([[1, 2]]))
    with pytest.raises(IndexError):
        g.fit(np.array([[1.0]]))
    assert g.aggs.to_dict() == {1: 2.0}


@pytest.mark.parametrize("cls, attr", [("Frequency", "hsh_")] + [(c, "aggs") for c in GROUP_CLASSES])
def test_transform_before_fit_is_an_attribute_error(ffm, cls, attr):
    with pytest.raises(AttributeError, match=attr):
        getattr(ffm, cls)().transform(np.array([[1, 2]]))


class Shifty:
    """A key whose comparison rewrites the column it sits in."""

    def __init__(self, column=None):
        self.column = column

    def __hash__(self):
        return 1

    def __eq__(self, other):
        if self.column is not None:
            self.column[:] = None
        return self is other

    def __lt__(self, other):
        return id(self) < id(other)


def test_keys_that_rewrite_the_column(ffm):
    col = np.empty((4, 1), dtype=object)
    col[:, 0] = [Shifty() for _ in range(4)]
    for item in col[:, 0]:
        item.column = col[:, 0]
    keep = list(col[:, 0])  # the rewritten column must not free the keys under the library's feet
    f = ffm.Frequency().fit(col)
    assert f.hsh_.sum() <= 4 and len(keep) == 4
    out = f.transform(col)
    assert len(out) == 4


@pytest.mark.parametrize("key", ["int64", "uint16", "float64", "float32", "zeros", "text"])
def test_lookups_match_the_library_lookup(ffm, key):
    f = ffm.Frequency().fit(column_of(KEYS[key]))
    seen = pd.Series(f.hsh_.index.to_numpy()).sample(frac=3, replace=True, random_state=1)
    expected = f.hsh_[seen]
    pd.testing.assert_series_equal(f.get_hsh(seen), expected, check_exact=True)
    pd.testing.assert_series_equal(f.transform(seen.to_numpy().reshape(-1, 1)), expected, check_exact=True)


# The frame constructor refuses a scalar; None makes an empty frame, whose
# first column is not there.
@pytest.mark.parametrize("X, error, message", [
    (None, IndexError, "index 0 is out of bounds for axis 0 with size 0"),
    (5, ValueError, "DataFrame constructor not properly called!"),
    ("text", ValueError, "DataFrame constructor not properly called!"),
])
def test_inputs_the_frame_constructor_refuses(ffm, X, error, message):
    with pytest.raises(Exception) as info:
        ffm.Frequency().fit(X)
    assert (type(info.value), str(info.value)) == (error, message)


def test_flag_keys_are_labels_not_a_mask(ffm):
    f = ffm.Frequency().fit(np.array([[True], [False], [True]]))
    out = f.transform(np.array([[True], [True]]))
    assert out.tolist() == [2, 2] and out.index.tolist() == [True, True]


def test_date_keys_keep_their_type(ffm):
    days = pd.to_datetime(["2020-01-01", "2020-01-02", "2020-01-01"]).tz_localize("UTC")
    df = pd.DataFrame({"k": days, "v": [1.0, 2.0, 4.0]})
    out = ffm.GroupByMax().fit(df).transform(df)
    assert out.tolist() == [4.0, 2.0, 4.0] and out.index.dtype == days.dtype


DAYS = pd.to_datetime(["2020-01-01", "2020-01-05", "2021-01-01"])


@pytest.mark.parametrize("values", [DAYS, DAYS.tz_localize("UTC"), pd.array([1, None, 3], dtype="Int64"),
                                    pd.array([1.5, 2.0, None], dtype="Float64"), np.array([True, False, True])])
@pytest.mark.parametrize("cls", ["GroupByMin", "GroupByMax"])
def test_lookup_keeps_the_table_type(ffm, cls, values):
    g = getattr(ffm, cls)().fit(pd.DataFrame({"k": [1, 1, 2], "v": values}))
    seen = pd.Series([2, 1, 2])
    pd.testing.assert_series_equal(g.get_val(seen), g.aggs[seen], check_exact=True)
    # A key never learned is missing in the table's own type, as a reindexing gives it.
    pd.testing.assert_series_equal(g.get_val(pd.Series([2, 9])), g.aggs.reindex([2, 9]), check_exact=True)


def test_a_tuple_is_one_key(ffm):
    col = np.empty((3, 1), dtype=object)
    col[:, 0] = [(1, 2), (1, 2), (3, 4)]
    f = ffm.Frequency().fit(col)
    assert f.get_hsh((1, 2)) == f.hsh_[(1, 2)] == 2
    assert np.isnan(f.get_hsh((9, 9)))
    assert f.transform(col).tolist() == [2, 2, 1]


@pytest.mark.parametrize("keys", [{3: "a", 5: "b"}, [3, 5], np.array([3, 5]), pd.Index([3, 5]), (k for k in (3, 5))])
def test_collections_of_keys_give_the_keys_they_iterate(ffm, keys):
    f = ffm.Frequency().fit(np.array([[3], [3], [5]]))
    assert f.get_hsh(keys).tolist() == [2, 1]


@pytest.mark.parametrize("cls", ["Frequency"] + GROUP_CLASSES)
def test_frame_columns_in_the_other_byte_order(ffm, cls):
    native = pd.DataFrame({"k": np.array([1, 2, 1, 3], "i4"), "v": np.array([1.0, 2.0, 4.0, 0.5], "f4")})
    swapped = pd.DataFrame({"k": native["k"].to_numpy().astype(">i4"), "v": native["v"].to_numpy().astype(">f4")})
    attr = "hsh_" if cls == "Frequency" else "aggs"
    expected = getattr(getattr(ffm, cls)().fit(native), attr)
    pd.testing.assert_series_equal(getattr(getattr(ffm, cls)().fit(swapped), attr), expected, check_exact=True)
    pd.testing.assert_series_equal(getattr(ffm, cls)().fit(native).transform(swapped),
                                   getattr(ffm, cls)().fit(native).transform(native), check_exact=True)
    assert swapped["v"].dtype == np.dtype(">f4")  # the caller's frame is left as it was


@pytest.mark.parametrize("dtype", ["M8[ns]", "m8[ns]", "M8[s]"])
@pytest.mark.parametrize("shape", [(-1, 1), (-1,)], ids=["column", "vector"])
def test_date_arrays_in_the_other_byte_order(ffm, dtype, shape):
    """pandas builds no frame of a byte-swapped array of nanoseconds: the
    array is read in native order, and its table is its native twin's (the
    decoy value 128, whose swapped bytes spell NaT, counted as a key)."""
    native = nat_column(dtype).reshape(shape)
    swapped = byte_swapped(native)
    fitted = ffm.Frequency().fit(native)
    pd.testing.assert_series_equal(ffm.Frequency().fit(swapped).hsh_, fitted.hsh_, check_exact=True)
    pd.testing.assert_series_equal(fitted.transform(swapped), fitted.transform(native), check_exact=True)
    assert swapped.dtype == native.dtype.newbyteorder()  # the caller's array is left as it was
