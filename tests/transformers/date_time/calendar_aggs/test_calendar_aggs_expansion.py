"""apply_date_aggregations: the expanded array equals the stages stacked one by one."""
import numpy as np
import pytest
from hypothesis import given, settings, strategies as st

from date_parts_literal import OPTION_STAGES, assert_same, chain
from quarn_libs.transformers.date_time.calendar_aggs import apply_date_aggregations

OPTIONS = [o for o, _ in OPTION_STAGES]
SHORT = OPTIONS[4:]


def stage_names(applied, float32=True):
    fts = "FloatTimestampExtractTransformer32" if float32 else "FloatTimestampExtractTransformer"
    table = dict(OPTION_STAGES)
    return [table[o] or fts for o in applied]


@pytest.fixture
def X():
    return np.array([
        ["2020-12-31 23:59:58", 1.5, "01/02/2019"],
        ["2021-01-01", None, "12/31/2020"],
        ["", "x", "?"],
        ["2019-07-04T12:30", 7, "03/04/2005 10:11:12"],
    ], dtype=object)


@settings(max_examples=40, deadline=None)
@given(st.lists(st.sampled_from(OPTIONS), min_size=1, max_size=4), st.booleans(), st.booleans(),
       st.sampled_from([[0], [2, 0], [0, 0]]))
def test_object_matrix_equals_stacked_stages(options, delete, float32, dci):
    X = np.array([["2020-12-31 23:59:58", 1.5, "01/02/2019"],
                  ["2021-01-01", None, "12/31/2020"],
                  ["", "x", None]], dtype=object)
    Y, headers = apply_date_aggregations(X, dci, options, delete_source_columns=delete,
                                         float32_processing_flag=float32)
    applied = [o for o in OPTIONS if o in options]
    assert_same(Y, chain(X, dci, stage_names(applied, float32), delete))
    assert headers == []


@pytest.mark.parametrize("X, dci", [
    (np.array([["2020-01-02", "2021-03-04"], ["2022-05-06", "1999-12-31"]]), [0, 1]),   # fixed-width texts
    (np.array([["2020-01-02", 5], ["2022-05-06", 6]], dtype=object), [-2]),              # negative reference
    (np.array([[0, 1], [86400 * 10**9, 2]]), [np.int64(0)]),                              # numbers: nanoseconds
])
def test_other_matrices_equal_stacked_stages(X, dci):
    options = ["Year", "Timestamp", "Second"]
    Y, _ = apply_date_aggregations(X, dci, options, delete_source_columns=True)
    assert_same(Y, chain(X, dci, stage_names(["Timestamp", "Year", "Second"]), True))


def test_tuple_reference_of_one_position_goes_through_the_stages():
    X = np.array([["2020-01-02", 5]], dtype=object)
    Y, _ = apply_date_aggregations(X, [(0,)], ["Year"])
    assert Y.tolist() == [["2020-01-02", 5, 2020]]


def test_worked_example():
    X = np.array([["2020-01-02", 1, "2021-03-04"]], dtype=object)
    Y, h = apply_date_aggregations(X, [0, 2], ["Month", "Year"], column_headers_list=["d1", "v", "d2"])
    assert Y.tolist() == [["2020-01-02", 1, "2021-03-04", 2020, 2021, 1, 3]]
    assert h == ["d1", "v", "d2", "NewDateFeature_0_Year(d1)", "NewDateFeature_1_Year(d2)",
                 "NewDateFeature_1_Month(d1)", "NewDateFeature_2_Month(d2)"]
    Y, h = apply_date_aggregations(X, [0, 2], ["Month", "Year"], delete_source_columns=True,
                                   column_headers_list=["d1", "v", "d2"])
    assert Y.tolist() == [[1, 2020, 2021, 1, 3]]
    assert h == ["v"] + ["NewDateFeature_0_Year(d1)", "NewDateFeature_1_Year(d2)",
                         "NewDateFeature_1_Month(d1)", "NewDateFeature_2_Month(d2)"]


def test_three_date_columns_number_their_headers_by_sum():
    X = np.array([["2020-01-02"] * 3], dtype=object)
    _, h = apply_date_aggregations(X, [0, 1, 2], ["Year", "Month"], column_headers_list=["a", "b", "c"])
    assert [n.split("_")[1] for n in h[3:]] == ["0", "1", "2", "1", "2", "3"]


def test_unreadable_date_raises_and_leaves_input(X):
    before = X.copy()
    with pytest.raises(ValueError):
        apply_date_aggregations(X, [2], ["Year"])
    assert (X == before).all()


def test_empty_matrix():
    Y, _ = apply_date_aggregations(np.empty((0, 2), dtype=object), [0, 1], ["Year", "Hour"])
    assert Y.shape == (0, 6)


def matrix_variants():
    base = np.array([["2020-01-05", 1, "1999-12-31 23:00:00"],
                     ["2021-07-04 10:11:12", 2, ""],
                     [None, 3, "2000-02-29"]], dtype=object)
    wide = np.empty((3, 6), dtype=object)
    wide[:, ::2] = base
    ro = base.copy()
    ro.setflags(write=False)
    texts = np.array(base.tolist(), dtype=object)
    texts[2, 0] = ""
    return {
        "object": base,
        "strided": wide[:, ::2],
        "read-only": ro,
        "fortran order": np.asfortranarray(base),
        "big-endian texts": texts.astype(">U19"),
    }


@pytest.mark.parametrize("kind", list(matrix_variants()))
def test_memory_layouts_give_the_same_expansion(kind):
    X = matrix_variants()[kind]
    Y, _ = apply_date_aggregations(X, [0, 2], ["all"], delete_source_columns=True)
    assert_same(Y, chain(X, [0, 2], stage_names(SHORT_ALL), True))


SHORT_ALL = OPTIONS[4:]
