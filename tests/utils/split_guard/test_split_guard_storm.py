"""The target-row splits while finalizers replace every entry of the target
and the features."""
import quarn_libs.utils.split_guard as sg
from hostile_inputs import STORM_COLUMNS, STORM_FILLS, make_storm_test

# The storm's fills are among the references, so that a freed entry read as
# one is a reference found where there was none.
REFS = ["v1", 10 ** 22 + 1, 2.5, "?x", *STORM_FILLS]

CALLS = {
    "missing_values_indicator": lambda X: sg.missing_values_indicator(X[:, 0], ["?x", "v1", *STORM_FILLS]),
    "ref_values_indicator": lambda X: sg.ref_values_indicator(X[:, 0], REFS),
    "ref_values_indicator int": lambda X: sg.ref_values_indicator(X[:, 0], REFS, True, "int"),
    "numpy_split_on_target_values": lambda X: sg.numpy_split_on_target_values(X[:, 0], X, REFS, True),
    "numpy_remove_missing_target_rows":
        lambda X: sg.numpy_remove_missing_target_rows(X[:, 0], X, ["v2", "ab", *STORM_FILLS]),
    "make_holdout_split": lambda X: sg.make_holdout_split(x=X, y=X[:, 0], learning_type="multiclass",
                                                          test_size=0.5),
}

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, STORM_COLUMNS)
