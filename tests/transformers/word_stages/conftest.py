import numpy as np
import pytest

WORDS = ("the quick brown fox jumps over lazy dog cat sat on mat red blue green small big "
         "house river tree road car train sun moon star").split()


def make_sentences(rng, n, words_per_row=6):
    return np.array([" ".join(rng.choice(WORDS, words_per_row)) for _ in range(n)], dtype=object)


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
