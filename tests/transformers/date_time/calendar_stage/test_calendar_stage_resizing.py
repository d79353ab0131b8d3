"""An entry whose comparison with a missing-value marker resizes the array
being expanded (`resize(..., refcheck=False)` frees the old buffer at once):
neither the transform nor pandas reads the freed buffer. Each case states
report's line for the call (hostile_inputs.RESIZING) and runs in a child
interpreter (hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import REFUSED, resizing_outcome

HEAD = """
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer
N = 200_000
X = np.empty((N, 2), dtype=object)
X[:, 0] = "2020-01-02"
X[:, 1] = 1.5


class Missing(Resizing):
    # Equal to the marker: a missing date once the column is read.
    def __eq__(self, other):
        super().__eq__(other)
        return True


def expanded(entry):
    X[0, 0] = entry
    t = DateTransformer(options=["Year"], missing_values_reference_list=["?"])
    t.date_column_indices = [0]
    report(lambda: t.transform(X))
"""

CASES = {
    # The date column, read from the transform's own copy, holds the entry,
    # not a marker after all: pandas refuses to read it as a date.
    "entry unequal to the marker": ("expanded(Resizing(X, ['__eq__']))",
                                    "raised TypeError <class '__main__.Resizing'> is not convertible to datetime"),
    # The date column reads; X's own columns are then taken from X, which
    # kept two dimensions and lost rows: refused.
    "entry equal to the marker": ("expanded(Missing(X, ['__eq__'], to=(3, 2)))", REFUSED),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_array_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome
