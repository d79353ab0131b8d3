"""An entry whose comparison with a missing-value marker resizes the array
being expanded (`resize(..., refcheck=False)` frees the old buffer at once):
the transform answers or raises a Python exception, and neither it nor
pandas reads the freed buffer. Each case runs in a child interpreter
(hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import assert_survives_resizing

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
    # The date column, not a marker after all, is then read by pandas.
    "entry unequal to the marker": "expanded(Resizing(X, ['__eq__']))",
    # The date column reads; X's own columns are then copied (X keeps two
    # dimensions, and loses rows).
    "entry equal to the marker": "expanded(Missing(X, ['__eq__'], to=(3, 2)))",
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_array_is_never_read_after_it_is_freed(case):
    assert_survives_resizing(HEAD + CASES[case])
