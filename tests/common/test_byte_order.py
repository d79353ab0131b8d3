"""The class layer's one test of a byte-swapped dtype, which every module
reads a column's byte order through, and the views prep_kernels makes of a
column, which keep its byte order from the view to the kernels' description
of it and to a private copy of it."""
import numpy as np
import pandas as pd
import pytest

from nat_columns import LAYOUTS

THIS = "<" if np.little_endian else ">"
OTHER = ">" if np.little_endian else "<"

DTYPES = {
    "int64": "i8",
    "int64 in this order": THIS + "i8",
    "int64 in the other order": OTHER + "i8",
    "float16 in the other order": OTHER + "f2",
    "complex in the other order": OTHER + "c16",
    "datetime64 in the other order": OTHER + "M8[ns]",
    "timedelta64 in this order": THIS + "m8[s]",
    "text in this order": THIS + "U3",
    "text in the other order": OTHER + "U3",
    "bytes": "S3",
    "objects": "O",
    "one byte": "i1",
    "bool": "?",
    "void": "V8",
    "structured, fields in this order": [("a", THIS + "i4"), ("b", "S2")],
    "structured, a field in the other order": [("a", THIS + "i4"), ("b", OTHER + "f8")],
    "nested, a field in the other order": [("a", [("b", OTHER + "i2")]), ("c", "u1")],
    "subarray of the other order": (OTHER + "i4", (2,)),
}


@pytest.mark.parametrize("name", DTYPES)
def test_a_dtype_is_byte_swapped_where_numpy_finds_it_not_native(layer_probe, name):
    dtype = np.dtype(DTYPES[name])
    assert layer_probe.is_byte_swapped(dtype) is (not dtype.isnative)
    native = layer_probe.native_dtype(dtype)
    if dtype.isnative:
        assert native is dtype
    else:
        assert native == dtype.newbyteorder("=") and native.isnative


def test_the_table_holds_dtypes_of_either_answer():
    """Each answer, and each way of reaching it (the dtype's own byte order,
    or NumPy's reading of its fields), is in the table."""
    swapped = {name for name in DTYPES if not np.dtype(DTYPES[name]).isnative}
    assert {"int64 in the other order", "structured, a field in the other order"} <= swapped
    assert {"int64 in this order", "structured, fields in this order"}.isdisjoint(swapped)


@pytest.mark.parametrize("other", ["int64", None, np.int64, pd.CategoricalDtype(["a"]), pd.Int64Dtype()],
                         ids=["a dtype's name", "None", "a scalar type", "pandas categories", "pandas Int64"])
def test_anything_but_a_numpy_dtype_is_no_byte_swapped_dtype(layer_probe, other):
    assert layer_probe.is_byte_swapped(other) is False
    assert layer_probe.native_dtype(other) is other


# First entry 7: its bytes read in the other byte order are 7 * 2**56.
COLUMN = np.array([7, 2**40 + 3, -5])


@pytest.mark.parametrize("layout", LAYOUTS)
def test_views_of_a_column_keep_its_byte_order(layer_probe, layout):
    """The column's view, its description for the kernels read back as a
    view, and a private copy of it each give the first entry as it is."""
    column = LAYOUTS[layout](COLUMN)
    assert layer_probe.first_entry_through_views(column) == (7, 7, 7)
