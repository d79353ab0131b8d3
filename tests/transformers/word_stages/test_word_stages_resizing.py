"""Cells whose own text resizes the array being cleaned, and tokens whose
own hash resizes the vectors of a model (`resize(..., refcheck=False)` frees
the old buffer at once): the call never reads or writes the freed buffer.
Each case states report's line for the call (hostile_inputs.RESIZING) and
runs in a child interpreter (hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import REFUSED, resizing_outcome

HEAD = """
import types
from quarn_libs.transformers import word_stages as ws
N = 20_000
"""

CASES = {
    # Columns of 10000 rows and more are written back batch by batch, each
    # into the column as it then stands: the first batch fits in the 15000
    # rows left, the second is refused by NumPy's own assignment.
    "replace_nan, cell's __str__": ("""
X = objects(["a b"] * N)
X[0] = Resizing(X, ["__str__"], to=15_000)
report(lambda: ws.replace_nan(X))
""", "raised ValueError could not broadcast input array from shape (10000,) into shape (5000,)"),
    # Each batch's column is taken from the matrix afresh, which the cell
    # has made a one-dimensional array of 3: NumPy refuses the column index.
    "replace_special_chars, cell's __str__": ("""
X = np.empty((N, 2), dtype=object)
X[:] = "a b"
X[0, 0] = Resizing(X, ["__str__"])
report(lambda: ws.TextTransformer({}).replace_special_chars(X))
""", "raised IndexError too many indices for array: array is 1-dimensional, but 2 were indexed"),
    # The model's vectors are read where they lie now, which the token made
    # a one-dimensional array of 3: refused.
    "w2v_for_sentence, token's __hash__": ("""
from gensim.models import KeyedVectors
kv = KeyedVectors(vector_size=50)
kv.add_vectors(["w%d" % i for i in range(4000)], np.ones((4000, 50), dtype=np.float32))
words = ["w1", Resizing(kv.vectors, ["__hash__"])] + ["w%d" % i for i in range(4000)]
report(lambda: ws.Word2VecTransformer().w2v_for_sentence(types.SimpleNamespace(wv=kv), words))
""", REFUSED),
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_array_is_never_read_after_it_is_freed(case):
    statements, outcome = CASES[case]
    assert resizing_outcome(HEAD + statements) == outcome
