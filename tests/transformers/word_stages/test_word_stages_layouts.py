"""The text stages on inputs in every layout (unaligned ones among them):
each call ends as it does on a contiguous copy."""
import numpy as np
import pytest

from hostile_inputs import LAYOUTS, STORM_COLUMNS, make_layout_test, storm_matrix
from quarn_libs.transformers import word_stages as ws
from test_word_stages_storm import CALLS, COLUMN_CALLS, SENTENCE_COLUMNS, FirstThree

MATRICES = {kind: storm_matrix(values) for kind, (values, _) in {**STORM_COLUMNS, **SENTENCE_COLUMNS}.items()}
# The sentences as NumPy texts, read through the interpreter's text objects.
MATRICES["sentences as U"] = MATRICES["sentences"].astype("U40")
# The stages that read one column are also handed it alone: the first column
# of a contiguous matrix is itself strided, and would hide a stage that reads
# only a contiguous column right.
COLUMNS = {kind: X[:, 0].copy() for kind, X in MATRICES.items()}

test_calls_answer_alike_in_every_layout = make_layout_test(CALLS, MATRICES)
test_column_calls_answer_alike_in_every_layout = make_layout_test(COLUMN_CALLS, COLUMNS)


def mean_features(vectors):
    """The mean vectors of the sentences over a model whose word vectors
    are `vectors` as they are given."""
    from gensim.models import KeyedVectors

    kv = KeyedVectors(50)
    kv.add_vectors(["the", "red", "fox", "mat"], np.zeros((4, 50), dtype=np.float32))
    kv.vectors = vectors
    w = ws.Word2VecTransformer()
    w.w2v_models = [type("Model", (), {"wv": kv})()]
    w.is_svd_fit, w.truncated_svd, w.output_dim = [True], [FirstThree()], 3
    return w.generate_feature(0, MATRICES["sentences"][:, 0])


@pytest.mark.parametrize("dtype", ["f4", "f8"])
@pytest.mark.parametrize("layout", sorted(LAYOUTS))
def test_mean_vectors_read_the_word_vectors_in_every_layout(layout, dtype):
    vectors = (np.arange(200).reshape(4, 50) / 7).astype(dtype)
    expected = mean_features(vectors.copy())
    assert np.isfinite(expected).all() and expected.any()
    assert np.array_equal(mean_features(LAYOUTS[layout](vectors)), expected)
