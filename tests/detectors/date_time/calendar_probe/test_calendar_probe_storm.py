"""Date detection while finalizers replace every entry of the input."""
from hostile_inputs import STORM_COLUMNS, STORM_DATE_COLUMNS, STORM_FILLS, make_storm_test
from quarn_libs.detectors.date_time.calendar_probe import DateDatasetDetector


def detected(view):
    def call(X):
        d = DateDatasetDetector(view(X), None, missing_values_reference_list=["?x", "-", *STORM_FILLS])
        return d.detect(), d.get_date_columns_indices()
    return call


CALLS = {"matrix": detected(lambda X: X), "a view of one column": detected(lambda X: X[:, :1])}

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, {**STORM_COLUMNS, **STORM_DATE_COLUMNS})
