"""StringLabeler's label map leaves NaT out of a byte-swapped datetime64 or
timedelta64 column as out of its native twin, in every layout (the labeler
takes pandas' own notion of missing: no marker list)."""
import numpy as np

from quarn_libs.brisel.transforms import feature_forge_more as ffm
from nat_columns import nat_byte_order_test

# name -> (call(X), whether its label map left exactly the NaT rows out)
CALLS = {
    "StringLabeler.get_label_map": (
        lambda X: ffm.StringLabeler().get_label_map(X),
        lambda labels: list(labels.values()) == [0, 1] and not any(np.isnat(k) for k in labels)),
}

test_label_map_leaves_nat_out_in_every_byte_order = nat_byte_order_test(CALLS, markers=False)
