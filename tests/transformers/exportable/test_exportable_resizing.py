"""An element whose own conversion resizes the column is_all_missing is
reading (`resize(..., refcheck=False)` frees the old buffer at once): the
scan reads the entries where they stand, so it refuses the column rather
than read the freed buffer. Each case states report's line for the call
(hostile_inputs.RESIZING) and runs in a child interpreter
(hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import REFUSED, resizing_outcome

HEAD = """
import quarn_libs.transformers.exportable as ex
N = 200_000
"""

CASES = {
    "is_all_missing, NaN path, entry's __float__": ("""
X = objects([float("nan")] * N)
X[0] = Resizing(X, ["__float__"])
report(lambda: ex.is_all_missing(X, [np.nan]))
""", REFUSED),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_column_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome
