"""Date detection on inputs in every layout (unaligned ones among them):
each call ends as it does on a contiguous copy."""
from hostile_inputs import STORM_COLUMNS, STORM_DATE_COLUMNS, make_layout_test, storm_matrix
from test_calendar_probe_storm import CALLS

MATRICES = {kind: storm_matrix(values) for kind, (values, _) in {**STORM_COLUMNS, **STORM_DATE_COLUMNS}.items()}
MATRICES["date texts as U"] = MATRICES["date texts"].astype("U10")

test_calls_answer_alike_in_every_layout = make_layout_test(CALLS, MATRICES)
