"""Entries whose hash resizes the matrix a StringLabeler is reading
(`resize(..., refcheck=False)` frees the old buffer at once): its columns
are views of the matrix, which must not be read once their buffer is gone.
The labeler reads its own copy of each column, so it answers for the matrix
as the call met it. Each case states report's line for the call
(hostile_inputs.RESIZING) and runs in a child interpreter
(hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import resizing_outcome

HEAD = """
from quarn_libs.brisel.transforms import feature_forge_more as ffm
N = 200_000
X = np.empty((N, 1), dtype=object)
X[:, 0] = ["a", "b"] * (N // 2)
"""

CASES = {
    # The resizing entry is no label of the fit: -1; the others keep theirs.
    "transform, entry's __hash__": ("""
s = ffm.StringLabeler().fit(X, None, col_names=["A"], col_dtypes=["object"])
X[1, 0] = Resizing(X, ["__hash__"], like="a")
expected = np.tile([0, 1], N // 2)
expected[1] = -1
report(lambda: s.transform(X), show=lambda out: (out.dtype.name, out.shape, np.array_equal(out[:, 0], expected)))
""", "answered ('int64', (200000, 1), True)"),
    # The resizing entry is a label of its own, in the order met.
    "fit, entry's __hash__": ("""
X[1, 0] = Resizing(X, ["__hash__"], like="a")
report(lambda: ffm.StringLabeler().fit(X, None, col_names=["A"], col_dtypes=["object"]),
       show=lambda s: s.label_maps_)
""", "answered {0: {'a': 0, r: 1, 'b': 2}}"),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_matrix_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome
