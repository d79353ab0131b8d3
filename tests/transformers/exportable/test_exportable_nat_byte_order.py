"""The step that replaces missing values replaces NaT under a null marker in
a byte-swapped datetime64 or timedelta64 column as in its native twin, in
every layout."""
import quarn_libs.transformers.exportable as ex
from nat_columns import NAT_ROWS, nat_byte_order_test


def replace_missing(X, markers):
    X = X.reshape(-1, 1)
    return ex.NumpyReplaceMissingValues(markers, -1).fit(X).transform(X)


# name -> (call(X, markers), whether exactly the NaT rows were replaced)
STEPS = {
    "NumpyReplaceMissingValues": (replace_missing, lambda r: [row == [-1] for row in r.tolist()] == NAT_ROWS),
}

test_nat_is_replaced_in_every_byte_order = nat_byte_order_test(STEPS)
