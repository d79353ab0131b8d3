"""A matrix of one column handed to the masks, the distinct values and the
constant-column test: the answer is the one their steps give, which flatten
the matrix first (its rows joined, a new array), in every layout a caller may
hand over."""
import numpy as np
import pytest

import quarn_libs.utils.prep_kernels as pk
from hostile_inputs import ONE_COLUMN_LAYOUTS, normalise, told_and_warned


def flattened(X):
    """numpy_flatten_column's steps: the first row read, then the rows
    joined."""
    X[0]
    return np.concatenate(X).ravel()


def exactly(result):
    """A result with the exact dtype of each array in it, byte order too."""
    parts = result if isinstance(result, tuple) else (result,)
    return normalise(result, twins=True), [p.dtype.str for p in parts if isinstance(p, np.ndarray)]


def unique_steps(y, exclusion, *switches):
    """get_unique_values' steps: the listed values' mask over the flattened
    matrix, the rows it leaves, NumPy's unique of them."""
    if exclusion:
        y = y[np.logical_not(pk.numpy_isin(flattened(y), exclusion))]
    return np.unique(y, *switches)


def constant_steps(X, refs):
    """get_constant_column_indices_missingvalues' steps for a matrix of one
    column, handed over whole: position 0 when it holds one distinct value."""
    return [0] if len(unique_steps(X, refs)) == 1 else []


class WritesOnHash:
    """A reference value whose hash writes 7 into every row of `matrix`."""

    def __init__(self, matrix):
        self.matrix = matrix

    def __hash__(self):
        self.matrix[:, 0] = self.matrix.dtype.type(7)
        return 1

    def __eq__(self, other):
        return other is self


CALLS = {
    "numpy_isin": (lambda X, refs: pk.numpy_isin(X, refs),
                   lambda X, refs: pk.numpy_isin(flattened(X), refs)),
    "numpy_compute_missing_indicator": (lambda X, refs: pk.numpy_compute_missing_indicator(X, refs),
                                        lambda X, refs: pk.numpy_compute_missing_indicator(flattened(X), refs)),
    "get_unique_values": (lambda X, refs: pk.get_unique_values(X, refs, True, True, True),
                          lambda X, refs: unique_steps(X, refs, True, True, True)),
    "get_unique_values, nothing left out": (lambda X, refs: pk.get_unique_values(X, None, False, False, True),
                                            lambda X, refs: unique_steps(X, None, False, False, True)),
    "get_constant_column_indices_missingvalues": (pk.get_constant_column_indices_missingvalues, constant_steps),
}
# The missing indicator's steps flatten the matrix anew for each reference.
NO_WRITERS = {"numpy_compute_missing_indicator"}

REFERENCES = {
    "NaN and 0": lambda X: [np.nan, 0],
    "0": lambda X: [0],
    "NaN": lambda X: [np.nan],
    "texts": lambda X: ("?", "1.5"),
    "ten markers": lambda X: [np.nan, *range(2, 10), 1.5],
    "NumPy scalars": lambda X: [np.float64("nan"), np.int64(0)],
}
# A reference whose hash writes the matrix: the steps join its rows before
# they hash one.
WRITERS = {"a value whose hash writes the matrix": lambda X: [0, WritesOnHash(X)]}

DTYPES = ["f2", "f4", "f8", "g", "i8", "O", "U4"]


def columns(dtype):
    """Zeros, NaN (the text nan in texts, none in int64), 1.5 (7 in int64) and
    the text ? in texts, at 300 rows, and a column of one value; objects,
    texts or numbers (NumPy's unique orders either)."""
    n = 300
    if dtype == "i8":
        return [np.arange(n) % 3 * 7, np.zeros(n, "i8")]
    if dtype == "U4":
        return [np.array(["0", "nan", "1.5", "?"] * (n // 4), dtype), np.full(n, "0", dtype)]
    if dtype == "O":
        return [np.array(["0", "1.5", "?"] * (n // 3), dtype), np.array([0, np.nan, 1.5] * (n // 3), dtype)]
    return [np.array([0, np.nan, 1.5] * (n // 3), dtype), np.zeros(n, dtype)]


@pytest.mark.parametrize("layout", ONE_COLUMN_LAYOUTS)
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("call", CALLS)
def test_a_matrix_of_one_column_answers_as_its_flattened_rows(call, dtype, layout):
    kernel, steps = CALLS[call]
    for values in columns(dtype) + [np.empty(0, dtype)]:
        writers = {} if call in NO_WRITERS else WRITERS
        for name, references in {**REFERENCES, **writers}.items():
            ends = []
            # Each call on a matrix of its own: a reference may write into it.
            for run in (steps, kernel):
                X = ONE_COLUMN_LAYOUTS[layout](values)
                ends.append(told_and_warned(run, X, references(X), shown=exactly))
            assert ends[1] == ends[0], (name, values[:4], len(values))


@pytest.mark.parametrize("layout", ONE_COLUMN_LAYOUTS)
def test_an_entry_whose_hash_writes_the_matrix_leaves_the_joined_rows_as_they_were(layout):
    """numpy_isin searches the rows joined before the first entry is read:
    the first entry's hash writes 7 over every row of the matrix, after
    which the joined rows still hold their zeros."""
    for references in ([0], [np.nan, 0]):
        ends = []
        for run in CALLS["numpy_isin"]:
            writer = WritesOnHash(None)
            X = ONE_COLUMN_LAYOUTS[layout](np.array([writer] + [0] * 299, dtype=object))
            writer.matrix = X
            ends.append(told_and_warned(run, X, references, shown=lambda mask: mask.tolist()))
        assert ends[0] == ends[1]
        # A read-only matrix refuses the writing.
        assert ends[0][0] == (("raised", ValueError, "assignment destination is read-only") if layout == "read-only"
                              else ("ok", [False] + [True] * 299))
