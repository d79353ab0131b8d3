"""Code that resizes the column is_all_missing is reading, run by an
element's own conversion or by NumPy's membership test asked about a value
(`resize(..., refcheck=False)` frees the old buffer at once): the scan reads
the entries where they stand, so it refuses the column rather than read the
freed buffer. Each case states report's line for the call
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
    # A typed column read natively: the scan asks NumPy about each distinct
    # value (bad values of NumPy's own scalars: a few plain numbers are
    # scanned without asking), and the code that runs then may resize the
    # column.
    "is_all_missing, NaN path, float32 column resized while NumPy is asked": ("""
X = np.zeros(N, np.float32)
X[N // 2] = 1


class ResizingNumpy:
    def __getattr__(self, name):
        return getattr(np, name)

    def isin(self, *args):
        if args[0] == 1:
            X.resize(3, refcheck=False)
        return np.isin(*args)


ex.np = ResizingNumpy()
report(lambda: ex.is_all_missing(X, [np.nan, np.float32(0), np.float32(1)]))
""", REFUSED),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_column_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome
