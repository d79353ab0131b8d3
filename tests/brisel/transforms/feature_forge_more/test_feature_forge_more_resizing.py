"""Entries whose hash resizes the matrix a StringLabeler is reading
(`resize(..., refcheck=False)` frees the old buffer at once): its columns
are views of the matrix, which must not be read once their buffer is gone.
The call answers or raises a Python exception. Each case runs in a child
interpreter (hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import assert_survives_resizing

HEAD = """
from quarn_libs.brisel.transforms import feature_forge_more as ffm
N = 200_000
X = np.empty((N, 1), dtype=object)
X[:, 0] = ["a", "b"] * (N // 2)
"""

CASES = {
    "transform, entry's __hash__": """
s = ffm.StringLabeler().fit(X, None, col_names=["A"], col_dtypes=["object"])
X[1, 0] = Resizing(X, ["__hash__"], like="a")
report(lambda: s.transform(X))
""",
    "fit, entry's __hash__": """
X[1, 0] = Resizing(X, ["__hash__"], like="a")
report(lambda: ffm.StringLabeler().fit(X, None, col_names=["A"], col_dtypes=["object"]))
""",
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_matrix_is_never_read_after_it_is_freed(case):
    assert_survives_resizing(HEAD + CASES[case])
