"""The date parts of calendar_aggs on inputs in every layout (unaligned ones among
them): each call ends as it does on a contiguous copy."""
import numpy as np

from hostile_inputs import STORM_DATE_COLUMNS, make_layout_test, storm_matrix
from test_calendar_aggs_storm import CALLS

MATRICES = {kind: storm_matrix(values) for kind, (values, _) in STORM_DATE_COLUMNS.items()}
MATRICES["date texts as U"] = MATRICES["date texts"].astype("U10")
# Instants, which the stages take as pandas shares them.
MATRICES["datetime64"] = np.array([[v, v] for v in STORM_DATE_COLUMNS["date times"][0]], dtype="M8[ns]")

test_calls_answer_alike_in_every_layout = make_layout_test(CALLS, MATRICES)
