"""The rows whose target is NaT count as missing under a null marker in a
byte-swapped datetime64 or timedelta64 target as in its native twin, in
every layout."""
import numpy as np

import quarn_libs.utils.split_guard as sg
from nat_columns import nat_byte_order_test

FEATURES = np.arange(5.0).reshape(-1, 1)

# name -> (call(y, markers), whether its result names exactly the NaT rows)
KERNELS = {
    "missing_values_indicator": (sg.missing_values_indicator, lambda r: r == [1, 3]),
    "missing_values_indicator non-missing": (
        lambda y, m: sg.missing_values_indicator(y, m, output_non_missing_indicator_flag=True, output_type="bool"),
        lambda r: r.tolist() == [True, False, True, False, True]),
    "numpy_remove_missing_target_rows": (
        lambda y, m: sg.numpy_remove_missing_target_rows(y, FEATURES.copy(), m),
        lambda r: r[2] == [0, 2, 4] and r[5] == [1, 3] and np.isnat(r[4]).all() and r[3].ravel().tolist() == [1, 3]),
}


test_nat_targets_are_missing_in_every_byte_order = nat_byte_order_test(KERNELS)
