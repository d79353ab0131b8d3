"""Distinct values of long columns of texts sharing one shape (dates, codes),
with a few texts of other shapes among them: NumPy's own unique is the
reference."""
import numpy as np
import pytest

from quarn_libs.utils.prep_kernels import get_unique_values, numpy_whatis

ROWS = 6000


def shaped(layout, seed):
    rng = np.random.RandomState(seed)
    seconds = rng.randint(0, 3 * 365 * 86400, ROWS) + 10**9
    texts = np.array([np.datetime64(int(s), "s").item().strftime(layout) for s in seconds], dtype=object)
    return texts, rng


def with_others(layout, seed, others):
    texts, rng = shaped(layout, seed)
    at = rng.choice(ROWS, size=len(others) * 40, replace=True)
    for k, p in enumerate(at):
        texts[p] = others[k % len(others)]
    return texts


COLUMNS = {
    "iso": with_others("%Y-%m-%d %H:%M:%S", 0, []),
    "iso with others": with_others("%Y-%m-%d %H:%M:%S", 1, [
        "2013-05-17T08:31:07", "1999-01-01 00:00:0x", "2001-01-01 00:00:00.5", "", "?", "-", "é", "2001-01-01 00:00:00\u0101"]),
    "month first": with_others("%m/%d/%Y", 2, ["12/31/1999 ", "1/2/2000"]),
    "digits only": with_others("%Y%m%d%H", 3, ["0", "99999999999", "2000010100"]),
}


def reference(column):
    return np.unique(column.astype(str), return_index=True, return_inverse=True, return_counts=True)


@pytest.mark.parametrize("name", list(COLUMNS))
def test_distinct_values_like_numpy(name):
    column = COLUMNS[name]
    got = get_unique_values(column, None, True, True, True)
    expected = reference(column)
    assert got[0].dtype == object and got[0].tolist() == expected[0].tolist()
    for g, e in zip(got[1:], expected[1:]):
        assert g.tolist() == e.tolist()
    # The kept representative is the first occurrence: the very object.
    assert all(got[0][k] is column[got[1][k]] for k in range(len(got[0])))


def test_nulls_among_shaped_texts_are_missing():
    column = COLUMNS["iso with others"].copy()
    column[::50] = None
    column[1::50] = float("nan")
    markers = ["?", "", "-", float("nan")]
    _, kind, stats = numpy_whatis(column, markers, return_stats_flag=True)
    kept = [v for v in column if isinstance(v, str) and v not in ("?", "", "-")]
    assert kind == "char_str"
    assert stats["unique_values"].tolist() == sorted(set(kept))
    assert stats["missing_mask"].tolist() == [not (isinstance(v, str) and v not in ("?", "", "-")) for v in column]
