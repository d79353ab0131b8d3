"""Datetime and timedelta columns with NaT rows, laid out in native and
swapped byte order, and the null markers that match NaT: the table of the
tests that a kernel asking pandas whether an entry is null answers on a
byte-swapped column as on its native twin (pandas 1.5 reads the buffer of a
byte-swapped datetime64 or timedelta64 array as if it were native)."""
import math

import numpy as np
import pytest

from hostile_inputs import byte_swapped, refuse_the_tests_own_error, strided, unaligned

DTYPES = ["M8[D]", "M8[ns]", "m8[s]"]

# pandas' null test holds for each of these markers; a list holding one makes
# every null entry, NaT included, match.
MARKERS = {
    "None": [None],
    "NaN": [np.nan],
    "None and NaN": [None, np.nan],
    "datetime64 NaT": [np.datetime64("NaT")],
}

# The rows of nat_column that hold NaT.
NAT_ROWS = [False, True, False, True, False]

NAT = np.iinfo(np.int64).min

# Two values and NaT, in units of the column's dtype. The bytes of 128 units,
# read in the other byte order, are NaT's: a reader that ignores the byte
# order of a swapped column finds NaT there, and none where NaT is.
WITH_DECOY = [5, NAT, 128, NAT, 128]
# The same without that value, for a count of distinct values that leaves
# nulls out: such a reader would drop the decoy's rows and count NaT in
# their place, the same count.
WITHOUT_DECOY = [5, NAT, 7, NAT, 7]


def nat_column(dtype, units=WITH_DECOY):
    """The entries `units` of `dtype` (NaT at the rows NAT_ROWS names), in
    native byte order."""
    return np.array(units, dtype=np.int64).view(dtype)


# Each plain layout, native and byte-swapped: the NaT table's, and the class
# layer's test of the views it makes of a column (tests/common/test_byte_order.py).
LAYOUTS = {
    "native": lambda a: a.copy(),
    "byte-swapped": byte_swapped,
    "strided": strided,
    "unaligned": unaligned,
    "byte-swapped strided": lambda a: strided(byte_swapped(a)),
    "byte-swapped unaligned": lambda a: unaligned(byte_swapped(a)),
}


def comparable(value):
    """A result in a form that compares by value: arrays by element type (in
    native byte order), shape and entries; anything else by type and repr
    (dates, timedeltas and NumPy scalars by value); NaN stands for itself."""
    if isinstance(value, np.ndarray):
        return ("array", value.dtype.newbyteorder("=").str, value.shape, comparable(value.tolist()))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [comparable(v) for v in value])
    if isinstance(value, dict):
        return ("dict", [(comparable(k), comparable(v)) for k, v in value.items()])
    if isinstance(value, float) and math.isnan(value):
        return ("nan",)
    return (type(value).__name__, repr(value))


def answer(call, *args):
    """("ok", the comparable result) or ("raised", the exception's type); an
    error of the test's own code fails the test."""
    try:
        return ("ok", comparable(call(*args)))
    except Exception as e:  # noqa: BLE001 - any Python exception is an answer
        refuse_the_tests_own_error(e)
        return ("raised", type(e))


def assert_nat_answer(call, nat_matched, column, layout, *args):
    """`call(column laid out as `layout`, *args)` answers as `call(column,
    *args)` does, and that answer took exactly the NaT rows as null
    (`nat_matched(answer)`). A call that raises fails."""
    expected = answer(call, column, *args)
    got = call(LAYOUTS[layout](column), *args)
    assert answer(lambda: got) == expected
    assert nat_matched(got)


def nat_byte_order_test(table, markers=True):
    """The test of a module's NaT table: over names × DTYPES × MARKERS ×
    LAYOUTS, `call(column laid out so, markers)` answers as on the native
    column and matched exactly the NaT rows. `table` maps a name to (call,
    nat_matched) or (call, nat_matched, the column's units; WITH_DECOY
    otherwise). Without `markers` the call takes the column alone (pandas'
    own notion of missing), and no marker is drawn."""

    @pytest.mark.parametrize("name", sorted(table))
    @pytest.mark.parametrize("dtype", DTYPES)
    @pytest.mark.parametrize("marker", sorted(MARKERS) if markers else [None])
    @pytest.mark.parametrize("layout", sorted(LAYOUTS))
    def test_nat_rows_are_null_in_every_byte_order(name, dtype, marker, layout):
        call, nat_matched, *units = table[name]
        extra = (MARKERS[marker],) if markers else ()
        assert_nat_answer(call, nat_matched, nat_column(dtype, *units), layout, *extra)

    return test_nat_rows_are_null_in_every_byte_order
