"""The text stages while finalizers replace every entry of their input."""
import numpy as np

from hostile_inputs import STORM_COLUMNS, Kernel, make_storm_test
from quarn_libs.transformers import word_stages as ws

# Sentences, as the text stages read them, beside the storm's own columns.
SENTENCE_COLUMNS = {
    "sentences": (["the red fox %d sat on the mat" % (k % 3) for k in range(8)], "a blue dog 9 ran to a car"),
    **STORM_COLUMNS,
}


class FirstThree:
    """A fitted reduction that keeps the first three columns."""

    def transform(self, X):
        return X[:, :3]


def with_vectors():
    """A Word2VecTransformer fitted with a small vocabulary (gensim's)."""
    from gensim.models import KeyedVectors

    kv = KeyedVectors(50)
    kv.add_vectors(["the", "fox", "v1", "r2"], np.arange(200, dtype=np.float32).reshape(4, 50) / 7)
    w = ws.Word2VecTransformer()
    w.w2v_models = [type("Model", (), {"wv": kv})()]
    w.is_svd_fit, w.truncated_svd, w.output_dim = [True], [FirstThree()], 3
    return w


# The stages that read one column, called with the column as they are given.
COLUMN_CALLS = {
    "_is_text": Kernel(lambda column: ws.SmallDataTextDetector()._is_text(column, True)),
    "compute_num_words": Kernel(lambda column: ws.SmallDataTextDetector().compute_num_words(column)),
    "replace_nan": Kernel(ws.replace_nan),
    "generate_feature": Kernel(lambda w, column: w.generate_feature(0, column), arguments=lambda c: (with_vectors(), c)),
}


def on_first_column(k):
    """A column stage as a call of a matrix, handed its first column."""
    return Kernel(k.routine, arguments=lambda X: k.handed(X[:, 0]), shown=k.shown)


CALLS = {
    **{name: on_first_column(k) for name, k in COLUMN_CALLS.items()},
    "detect_string_type": lambda X: ws.SmallDataTextDetector().detect_string_type(X),
    "replace_special_chars": lambda X: ws.TextTransformer({}).replace_special_chars(X),
}

test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, SENTENCE_COLUMNS)
