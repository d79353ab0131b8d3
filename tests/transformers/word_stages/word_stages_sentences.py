"""Sentence columns for the tests of the text stages."""
import numpy as np

WORDS = ("the quick brown fox jumps over lazy dog cat sat on mat red blue green small big "
         "house river tree road car train sun moon star").split()


def make_sentences(rng, n, words_per_row=6):
    return np.array([" ".join(rng.choice(WORDS, words_per_row)) for _ in range(n)], dtype=object)
