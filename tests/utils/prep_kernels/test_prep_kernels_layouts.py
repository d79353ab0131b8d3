"""Read-only, byte-swapped and unaligned columns: the kernels read them as
NumPy does, and the answers do not depend on byte order or alignment."""
import numpy as np
import pandas as pd
import pytest

import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import byte_swapped, normalise, outcome, read_only, unaligned
from loop_widths import LOOP_WIDTHS, at_width

FC = pk.FCplus

OBJ = np.array(["a", "?", "1.5", None, "a", 2.0], dtype=object)
MATRIX = np.array([["a", 1.0], ["?", 2.0], ["b", 1.0]], dtype=object)
FLOATS = np.array([1.0, np.nan, 2.5, 1.0])
BOOLS = np.array([True, False, True])

READERS = {
    "numpy_isin": lambda X: pk.numpy_isin(X, ["?", 2.0]),
    "numpy_isin_nulls": lambda X: pk.numpy_isin(X, [np.nan]),
    "numpy_compute_missing_indicator": lambda X: pk.numpy_compute_missing_indicator(X, ["?", np.nan]),
    "get_unique_values": lambda X: pk.get_unique_values(X, ["?"], return_counts=True),
    "numpy_whatis": lambda X: pk.numpy_whatis(X, ["?"], return_stats_flag=True)[:2],
    "numpy_floatstr2float": lambda X: pk.numpy_floatstr2float(X, ["?"]),
    "numpy_isintstr": lambda X: pk.numpy_isintstr(X, ["?"]),
    "numpy_replace_values": lambda X: pk.numpy_replace_values(X, "F", ["?"]),
    "numpy_putmask": lambda X: pk.numpy_putmask(X, np.arange(X.size) % 2 == 0, "F"),
    "indicator_mask": lambda X: pk.indicator_mask({"?"}, X),
    "compress_str_column_hash": lambda X: pk.compress_str_column(X, ["?"], "hash"),
    "getClasses": lambda X: FC.getClasses(X),
    "is_column_categorical": lambda X: FC.is_column_categorical(X),
    "is_numerical": lambda X: FC.is_numerical(X),
    "is_column_missing": lambda X: FC.is_column_missing(X),
    "is_column_string": lambda X: FC.is_column_string(X),
}
MATRIX_READERS = {
    "numpy_get_categories": lambda X: pk.numpy_get_categories(X, [0, 1], ["?"]),
    "get_constant_column_indices_missingvalues": lambda X: pk.get_constant_column_indices_missingvalues(X, ["?"]),
    "numpy_replace_values_2d": lambda X: pk.numpy_replace_values(X, "F", ["?"]),
    "find_categorical_columns": lambda X: FC.find_categorical_columns(X),
    "get_dataset_missing_columns": lambda X: FC.get_dataset_missing_columns(X),
    "get_dataset_non_numeric_columns": lambda X: FC.get_dataset_non_numeric_columns(X),
}


@pytest.mark.parametrize("name", sorted(READERS))
@pytest.mark.parametrize("column", [OBJ, FLOATS], ids=["objects", "floats"])
def test_read_only_column_reads_as_writable(name, column):
    assert outcome(READERS[name], read_only(column)) == outcome(READERS[name], column.copy())


@pytest.mark.parametrize("name", sorted(MATRIX_READERS))
def test_read_only_matrix_reads_as_writable(name):
    got = outcome(MATRIX_READERS[name], read_only(MATRIX))
    assert got[0] == "ok"
    assert got == outcome(MATRIX_READERS[name], MATRIX.copy())


def test_read_only_broadcast_view_is_read():
    X = np.broadcast_to(np.array(["?"], dtype=object), (3,))
    assert pk.numpy_isin(X, ["?"]).tolist() == [True, True, True]


def test_numpy_boolean2float_reads_read_only():
    assert pk.numpy_boolean2float(read_only(BOOLS), [True]).tolist()[1] == 0.0


@pytest.mark.parametrize("call", [
    lambda X: pk.numpy_column_float2str(X, False),
    lambda X: pk.compress_str_column(X, ["?"], "string"),
], ids=["numpy_column_float2str", "compress_str_column"])
def test_routines_that_write_into_their_input_refuse_a_read_only_one(call):
    X = read_only(np.array([1.0, None, "a b"], dtype=object))
    with pytest.raises(ValueError, match="assignment destination is read-only"):
        call(X)
    assert X.tolist() == [1.0, None, "a b"]


def test_writer_without_anything_to_write_accepts_read_only():
    X = read_only(np.array(["ab", "?"], dtype=object))
    assert pk.compress_str_column(X, ["?"], "string") is X


TYPED = [np.array(v, dtype=d) for v, d in [
    ([1.5, 2.0, 3.25, 2.0], "f4"), ([1.5, 2.0, np.nan], "f2"), ([0.0, 1.0, 1.0], "f8"),
    ([3, 1, 3], "i4"), ([3, 1, 300], "u2"), ([5, 6], "i8"), (["a", "?", "1"], "U2")]]


# The float columns on both widths of the float kernel's loops.
TYPED_AT_WIDTHS = [pytest.param(c, w, id=f"{c.dtype.str}-{w}") for c in TYPED
                   for w in (LOOP_WIDTHS if c.dtype.kind == "f" else LOOP_WIDTHS[:1])]


def read(name, X):
    return READERS[name](X)


@pytest.mark.parametrize("name", sorted(READERS))
@pytest.mark.parametrize("column, width", TYPED_AT_WIDTHS)
def test_big_endian_column_answers_as_native(name, column, width):
    run = at_width(width)
    assert outcome(lambda X: run(read, name, X), byte_swapped(column)) == outcome(READERS[name], column)


@pytest.mark.parametrize("column, expected_kind, classes", [
    (TYPED[0], "float_num", [(1.5, 1.0), (2.0, 2.0), (3.25, 1.0)]),
    (TYPED[1], "float_num", [(1.5, 1.0), (2.0, 1.0)]),
    (TYPED[2], "float_int_num", [(0.0, 1.0), (1.0, 2.0)]),
], ids=[c.dtype.str for c in TYPED[:3]])
def test_big_endian_float_column_is_float(column, expected_kind, classes):
    missing, kind = pk.numpy_whatis(byte_swapped(column), ["?"])
    assert (missing, kind) == pk.numpy_whatis(column, ["?"]) == ([], expected_kind)
    # A pandas Series keeps the byte order it was made with.
    assert pk.numpy_whatis(pd.Series(byte_swapped(column)), ["?"]) == ([], expected_kind)
    assert FC.getClasses(byte_swapped(column)) == FC.getClasses(column) == classes
    column_matrix = column.reshape(-1, 1)
    assert FC.get_dataset_missing_columns(byte_swapped(column_matrix)) == FC.get_dataset_missing_columns(column_matrix)
    single = np.array([0.0], dtype=column.dtype)
    assert FC.is_numerical(byte_swapped(single)) == FC.is_numerical(single)


@pytest.mark.parametrize("exclusion", [None, ["?"], [2.0, "?"], [None]], ids=["none", "text", "number", "null"])
@pytest.mark.parametrize("column", TYPED + [FLOATS], ids=lambda c: "%s%d" % (c.dtype.str, c.size))
def test_big_endian_distinct_values_keep_the_columns_own_dtype(column, exclusion):
    # As NumPy's unique gives them: the column's own dtype, whatever byte
    # order the values were grouped in; the positions and counts are the
    # native column's.
    X = byte_swapped(column)
    got = pk.get_unique_values(X, exclusion, True, True, True)
    native = pk.get_unique_values(column, exclusion, True, True, True)
    assert got[0].dtype == X.dtype
    assert got[0].tobytes() == native[0].astype(X.dtype).tobytes()
    for ours, twin in zip(got[1:], native[1:]):
        assert ours.dtype == twin.dtype and ours.tolist() == twin.tolist()


def test_convert_float32_converts_big_endian_float64():
    Y = pk.convert_float32(byte_swapped(np.array([1.5, 2.0])))
    assert Y.dtype == np.float32
    assert pk.convert_float32(byte_swapped(np.array([1, 2]))).dtype.kind == "i"


@pytest.mark.parametrize("name", sorted(MATRIX_READERS))
def test_big_endian_matrix_answers_as_native(name):
    X = np.array([[1.0, 2.0], [np.nan, 2.0], [3.5, 2.0]], dtype="f4")
    assert outcome(MATRIX_READERS[name], byte_swapped(X)) == outcome(MATRIX_READERS[name], X)


DATES = np.array(["2020-01-02", "NaT", "2020-01-02"], dtype="M8[ns]")


@pytest.mark.parametrize("name", sorted(READERS))
@pytest.mark.parametrize("column", [OBJ, FLOATS, DATES] + TYPED,
                         ids=lambda c: "objects" if c.dtype == object else "%s%d" % (c.dtype.str, c.size))
def test_unaligned_column_answers_as_aligned(name, column):
    X = unaligned(column)
    assert not X.flags.aligned
    assert outcome(READERS[name], X) == outcome(READERS[name], column.copy())


@pytest.mark.parametrize("name", sorted(MATRIX_READERS))
@pytest.mark.parametrize("matrix", [MATRIX, np.array([[1.0, 2.0], [np.nan, 2.0]], "f4"), np.stack([DATES, DATES], 1)],
                         ids=["objects", "floats", "dates"])
def test_unaligned_matrix_answers_as_aligned(name, matrix):
    X = unaligned(matrix)
    assert not X.flags.aligned
    assert outcome(MATRIX_READERS[name], X) == outcome(MATRIX_READERS[name], matrix.copy())


def test_normalise_tells_answers_apart():
    # The comparison the tests rely on is not vacuous.
    assert normalise(np.array([1.0, np.nan])) == normalise(byte_swapped(np.array([1.0, np.nan])))
    assert normalise(np.array([1.0, 2.0])) != normalise(np.array([1.0, 3.0]))
