"""Cells whose own text resizes the array being cleaned, and tokens whose
own hash resizes the vectors of a model (`resize(..., refcheck=False)` frees
the old buffer at once): the call answers or raises a Python exception, and
never reads or writes the freed buffer. Each case runs in a child
interpreter (hostile_inputs.run_resizing)."""
import pytest

from hostile_inputs import assert_survives_resizing

HEAD = """
import types
from quarn_libs.transformers import word_stages as ws
N = 20_000
"""

CASES = {
    # Columns of 10000 rows and more are written back batch by batch.
    "replace_nan, cell's __str__": """
X = objects(["a b"] * N)
X[0] = Resizing(X, ["__str__"], to=15_000)
report(lambda: ws.replace_nan(X))
""",
    "replace_special_chars, cell's __str__": """
X = np.empty((N, 2), dtype=object)
X[:] = "a b"
X[0, 0] = Resizing(X, ["__str__"])
report(lambda: ws.TextTransformer({}).replace_special_chars(X))
""",
    "w2v_for_sentence, token's __hash__": """
from gensim.models import KeyedVectors
kv = KeyedVectors(vector_size=50)
kv.add_vectors(["w%d" % i for i in range(4000)], np.ones((4000, 50), dtype=np.float32))
words = ["w1", Resizing(kv.vectors, ["__hash__"])] + ["w%d" % i for i in range(4000)]
report(lambda: ws.Word2VecTransformer().w2v_for_sentence(types.SimpleNamespace(wv=kv), words))
""",
}


@pytest.mark.parametrize("case", sorted(CASES))
def test_a_resized_array_is_never_read_after_it_is_freed(case):
    assert_survives_resizing(HEAD + CASES[case])
