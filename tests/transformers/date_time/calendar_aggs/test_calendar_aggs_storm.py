"""apply_date_aggregations while finalizers replace every entry of its input."""
from hostile_inputs import STORM_DATE_COLUMNS, make_storm_test
from quarn_libs.transformers.date_time.calendar_aggs import apply_date_aggregations

CALLS = {
    "kept sources": lambda X: apply_date_aggregations(X, [0], ["Year", "Hour", "Timestamp"], False, ["d", "r"]),
    "deleted sources": lambda X: apply_date_aggregations(X, [0], ["all"], True, ["d", "r"]),
    "a view of one column": lambda X: apply_date_aggregations(X[:, :1], [0], ["Month", "DayOfYear"], False, None),
}

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, STORM_DATE_COLUMNS)
