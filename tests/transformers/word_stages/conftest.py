import numpy as np
import pytest

from word_stages_sentences import make_sentences


@pytest.fixture
def rng():
    return np.random.RandomState(7)


@pytest.fixture
def text_matrix(rng):
    """A numeric column, a sentence column and a two-valued category column."""
    n = 300
    X = np.empty((n, 3), dtype=object)
    X[:, 0] = rng.randint(0, 1000, n)
    X[:, 1] = make_sentences(rng, n)
    X[:, 2] = rng.choice(["yes", "no"], n)
    return X
