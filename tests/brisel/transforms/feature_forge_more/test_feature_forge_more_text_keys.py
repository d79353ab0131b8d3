"""Text keys that have no UTF-8 form (a lone surrogate) in Frequency and the
group-by aggregates.

The frame library's group-by reads freed memory on such keys, so it is never
run on them here: the expected tables come from the library on stand-in keys,
texts that group and sort exactly as the originals (each code point written as
six hex digits), and the learned tables are compared after the same
replacement.
"""
import numpy as np
import pandas as pd
import pytest
from hypothesis import HealthCheck, example, given, settings
from hypothesis import strategies as st

from ffm_group_cases import GROUP_CLASSES, STAT_OF, pandas_aggs, pandas_counts
from hostile_inputs import survives_debug_allocator


class Text(str):
    """A str subclass that keeps str's hash and comparisons."""


# Around and inside the surrogate range, a pair of lone surrogates beside the
# character they would stand for, a text and its prefix.
KEYS = ["\ud800", "\ue000", "a", "\U0001F600", "\udfff", "\ud7ff", "\ud83d\ude00", "a\ud800", "a", ""]


def stand_in(key):
    return "".join(f"{ord(c):06x}" for c in key) if isinstance(key, str) else key


def stand_ins(X):
    """X with every text replaced by its stand-in (a frame keeps its labels)."""
    if isinstance(X, pd.DataFrame):
        out = X.copy()
        for i in range(X.shape[1]):
            if X.dtypes.iloc[i] == object:
                out.isetitem(i, objects([stand_in(v) for v in X.iloc[:, i]]))
        return out
    out = np.array(X, dtype=object, copy=True)
    out.flat[:] = [stand_in(v) for v in out.flat]
    return out if np.asarray(X).dtype == object else out.astype(np.asarray(X).dtype)


def with_stand_ins(table):
    """The learned table with its keys replaced by their stand-ins; the keys
    are checked to be texts first."""
    assert all(type(k) in (str, Text) for k in table.index)
    index = pd.Index([stand_in(k) for k in table.index], dtype=object, name=table.index.name)
    return table.set_axis(index)


def objects(values):
    out = np.empty(len(values), dtype=object)
    out[:] = values
    return out


def keys_of(kind, n=40):
    rng = np.random.default_rng(len(kind))
    pool = {"lone": ["\ud800", "\udfff", "\ud800"],
            "mixed": KEYS,
            "subclass": KEYS + [Text("\ud800"), Text("b\udfff")]}[kind]
    return objects([pool[i] for i in rng.integers(0, len(pool), n)])


KEY_KINDS = ["lone", "mixed", "subclass"]

# Value columns the kernels aggregate, and ones the library aggregates.
VALUES = {
    "float64": lambda n: np.where(np.arange(n) % 7 == 0, np.nan, np.linspace(-3.0, 9.5, n) ** 2),
    "int64": lambda n: (np.arange(n) * 7919) % 1000 - 500,
    "float32": lambda n: (np.arange(n) % 9).astype(np.float32) / 4,
    "bool": lambda n: np.arange(n) % 3 == 0,
    "uint64": lambda n: np.arange(n, dtype=np.uint64) + np.uint64(2**63),
}


def key_value_frame(kind, value):
    keys = keys_of(kind)
    return pd.DataFrame({0: keys, 1: VALUES[value](len(keys))})


@pytest.mark.parametrize("kind", KEY_KINDS)
def test_frequency_counts_texts_by_their_code_points(ffm, kind):
    X = keys_of(kind).reshape(-1, 1)
    got = ffm.Frequency().fit(X).hsh_
    pd.testing.assert_series_equal(with_stand_ins(got), pandas_counts(stand_ins(X)), check_exact=True)


def test_frequency_of_the_named_keys(ffm):
    got = ffm.Frequency().fit(objects(KEYS).reshape(-1, 1)).hsh_
    assert list(got.index) == ["", "a", "a\ud800", "\ud7ff", "\ud800", "\ud83d\ude00", "\udfff", "\ue000",
                               "\U0001F600"]
    assert got.tolist() == [1, 2, 1, 1, 1, 1, 1, 1, 1]


@pytest.mark.parametrize("kind", KEY_KINDS)
@pytest.mark.parametrize("value", VALUES)
@pytest.mark.parametrize("cls", GROUP_CLASSES)
def test_group_tables_of_texts_by_their_code_points(ffm, cls, kind, value, capsys):
    X = key_value_frame(kind, value)
    got = getattr(ffm, cls)().fit(X).aggs
    pd.testing.assert_series_equal(with_stand_ins(got), pandas_aggs(stand_ins(X), STAT_OF[cls]), check_exact=True)
    # The same keys in an array of objects, values and all.
    A = X.to_numpy()
    g = getattr(ffm, cls)().fit(A)
    pd.testing.assert_series_equal(with_stand_ins(g.aggs), pandas_aggs(stand_ins(A), STAT_OF[cls]), check_exact=True)
    # Without a value column the fit fails as the library's does, and the table stays.
    with pytest.raises(IndexError):
        g.fit(A[:, :1])
    assert "RangeIndex(start=0, stop=1, step=1)" in capsys.readouterr().out
    pd.testing.assert_series_equal(with_stand_ins(g.aggs), pandas_aggs(stand_ins(A), STAT_OF[cls]), check_exact=True)


@pytest.mark.parametrize("cls", ["Frequency"] + GROUP_CLASSES)
@pytest.mark.parametrize("columns", [["k", "v", "w"], ["k", "v", "v"]])
def test_other_frame_shapes_with_text_keys(ffm, cls, columns):
    keys = keys_of("mixed")
    X = pd.DataFrame(dict(zip("abc", [keys, VALUES["float64"](len(keys)), VALUES["int64"](len(keys))])))
    X.columns = columns
    if cls == "Frequency":
        got, expected = ffm.Frequency().fit(X).hsh_, pandas_counts(stand_ins(X))
    else:
        got, expected = getattr(ffm, cls)().fit(X).aggs, pandas_aggs(stand_ins(X), STAT_OF[cls])
    check = pd.testing.assert_series_equal if isinstance(expected, pd.Series) else pd.testing.assert_frame_equal
    check(with_stand_ins(got), expected, check_exact=True)


@pytest.mark.parametrize("cls", ["Frequency"] + GROUP_CLASSES)
def test_lookup_of_text_keys(ffm, cls):
    X = key_value_frame("mixed", "float64")
    probe = objects(list(keys_of("subclass", 25)) + ["\udc00", None, "\ud800"]).reshape(-1, 1)
    fit_keys = X.iloc[:, :1] if cls == "Frequency" else X
    got = getattr(ffm, cls)().fit(fit_keys).transform(probe)
    expected = getattr(ffm, cls)().fit(stand_ins(fit_keys)).transform(stand_ins(probe))
    np.testing.assert_array_equal(got.to_numpy(), expected.to_numpy())
    assert got.dtype == expected.dtype and got.name == expected.name
    assert [stand_in(k) for k in got.index] == [stand_in(k) for k in probe[:, 0]]
    seen = ffm.Frequency().fit(X.iloc[:, :1])
    assert seen.get_hsh("\ud800") == (X[0] == "\ud800").sum() and np.isnan(seen.get_hsh("\udc00"))


def test_fitting_on_lone_surrogates_reads_no_freed_memory():
    survived, errors = survives_debug_allocator(__file__, (
        "import numpy as np\n"
        "from quarn_libs.brisel.transforms import feature_forge_more as ffm\n"
        "keys = np.empty(6, dtype=object)\n"
        "keys[:] = ['\\ud800', 'a', '\\udfff', '\\ud800', '\\ue000', '\\udfff']\n"
        "X = np.empty((6, 2), dtype=object); X[:, 0] = keys; X[:, 1] = np.arange(6.0)\n"
        "for _ in range(20):\n"
        "    f = ffm.Frequency().fit(keys.reshape(-1, 1))\n"
        "    assert list(f.hsh_.index) == ['a', '\\ud800', '\\udfff', '\\ue000'], f.hsh_\n"
        "    assert f.hsh_.tolist() == [1, 2, 2, 1]\n"
        "    g = ffm.GroupByMax().fit(X)\n"
        "    assert list(g.aggs.index) == ['a', '\\ud800', '\\udfff', '\\ue000']\n"
        "    assert g.aggs.tolist() == [1.0, 3.0, 5.0, 4.0]\n"
        "    assert g.transform(X).tolist() == [3.0, 1.0, 5.0, 3.0, 4.0, 5.0]\n"))
    assert survived, errors


# Generated columns --------------------------------------------------------------

TEXTS = st.text(alphabet=st.sampled_from(["a", "\ud800", "\udbff", "\udc00", "\udfff", "\ud7ff", "\ue000",
                                          "\U0001F600", "\uffff"]), max_size=3)


@st.composite
def text_key_columns(draw, n):
    pool = draw(st.lists(TEXTS, min_size=1, max_size=6))
    pool += draw(st.lists(st.sampled_from([None, np.nan]), max_size=1))
    return objects(draw(st.lists(st.sampled_from(pool), min_size=n, max_size=n)))


@settings(max_examples=150, deadline=None, suppress_health_check=[HealthCheck.too_slow])
@example((objects(["\udfff", "\ud800", "\udfff"]), "float64"), "Frequency")
@given(st.integers(0, 20).flatmap(lambda n: st.tuples(text_key_columns(n), st.sampled_from(list(VALUES)))),
       st.sampled_from(["Frequency"] + GROUP_CLASSES))
def test_generated_text_keys_against_the_library_on_stand_ins(ffm, keys_value, cls):
    keys, value = keys_value
    X = pd.DataFrame({0: keys, 1: VALUES[value](len(keys))})
    if cls == "Frequency":
        got, expected = ffm.Frequency().fit(X).hsh_, pandas_counts(stand_ins(X))
    else:
        got, expected = getattr(ffm, cls)().fit(X).aggs, pandas_aggs(stand_ins(X), STAT_OF[cls])
    pd.testing.assert_series_equal(with_stand_ins(got), expected, check_exact=True)
