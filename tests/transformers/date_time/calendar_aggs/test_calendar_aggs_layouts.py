"""The date parts of calendar_aggs on inputs in every layout (unaligned ones among
them): each call ends as it does on a contiguous copy."""
from hostile_inputs import date_matrices, make_layout_test
from test_calendar_aggs_storm import CALLS

test_calls_answer_alike_in_every_layout = make_layout_test(CALLS, date_matrices())
