"""StringLabeler's label map leaves NaT out of a byte-swapped datetime64 or
timedelta64 column as out of its native twin, in every layout (the labeler
takes pandas' own notion of missing: no marker list)."""
import numpy as np
import pytest

from nat_columns import DTYPES, LAYOUTS, assert_nat_answer, nat_column


@pytest.mark.parametrize("layout", sorted(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
def test_label_map_leaves_nat_out_in_every_byte_order(ffm, dtype, layout):
    assert_nat_answer(ffm.StringLabeler().get_label_map,
                      lambda labels: list(labels.values()) == [0, 1] and not any(np.isnat(k) for k in labels),
                      nat_column(dtype), layout)
