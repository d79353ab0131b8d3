"""NaT is a null entry in a byte-swapped datetime64 or timedelta64 column as
in its native twin: every kernel that asks pandas whether an entry is null
matches NaT rows under a null marker in every byte order and layout."""
from unittest import mock

import numpy as np

import quarn_libs.utils.prep_kernels as pk
from nat_columns import NAT_ROWS, WITH_DECOY, WITHOUT_DECOY, nat_byte_order_test

FC = pk.FCplus


def mult_cats(X, markers):
    # A date column is no category column by its kind; granted one, the
    # count of its categories leaves its null entries out.
    with mock.patch.object(FC, "is_column_categorical", lambda *args, **kwargs: True):
        return FC.is_column_categorical_mult_cats(X, markers)


# name -> (call(X, markers), whether its result matched exactly the NaT rows,
# the column's units)
KERNELS = {
    "numpy_isin": (pk.numpy_isin, lambda r: r.tolist() == NAT_ROWS, WITH_DECOY),
    "numpy_isin n-by-1": (lambda X, m: pk.numpy_isin(X.reshape(-1, 1), m), lambda r: r.tolist() == NAT_ROWS,
                          WITH_DECOY),
    "get_unique_values": (
        lambda X, m: pk.get_unique_values(X, m, return_index=True, return_inverse=True, return_counts=True),
        lambda r: not np.isnat(r[0]).any() and r[3].tolist() == [1, 2], WITH_DECOY),
    "numpy_compute_missing_indicator": (pk.numpy_compute_missing_indicator, lambda r: r[0].tolist() == NAT_ROWS,
                                        WITH_DECOY),
    "numpy_compute_missing_indicator n-by-1": (
        lambda X, m: pk.numpy_compute_missing_indicator(X.reshape(-1, 1), m, stop_at_one_missing_value_flag=True),
        lambda r: r[0].tolist() == NAT_ROWS, WITH_DECOY),
    "numpy_replace_values": (lambda X, m: pk.numpy_replace_values(X, "F", m),
                             lambda r: [v == "F" for v in r.tolist()] == NAT_ROWS, WITH_DECOY),
    "numpy_replace_values n-by-1": (lambda X, m: pk.numpy_replace_values(X.reshape(-1, 1), "F", m),
                                    lambda r: [v == ["F"] for v in r.tolist()] == NAT_ROWS, WITH_DECOY),
    "FCplus.is_column_categorical_mult_cats": (mult_cats, lambda r: r is False, WITHOUT_DECOY),
}


test_nat_rows_are_null_in_every_byte_order = nat_byte_order_test(KERNELS)
