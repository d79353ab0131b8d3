"""A float32 column holding a signalling NaN, through every function whose
float columns meet plain markers in one native pass: the answers and
NumPy's warnings (message, category, count) are those of the literal
reading, whose cast of the entries to Python objects reports the signalling
NaN as an invalid value once a call, under each np.seterr mode, on both
loop widths."""
import warnings

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from quarn_libs.utils import split_guard as sg
from loop_widths import LOOP_WIDTHS, at_width
import prep_kernels_literal as literal
from prep_kernels_literal import same

SIGNALLING = 0x7F800001
ONE = 0x3F800000


def bits_column(length, where, order):
    """`length` float32 entries, 1.0 and 2.5 in turn, a signalling NaN at
    `where` (none for None), in byte order `order`."""
    bits = np.where(np.arange(length) % 2 == 0, ONE, 0x40200000).astype(order + "u4")
    if where is not None:
        bits[where] = SIGNALLING
    return bits.view(order + "f4")


def one_value_column(length, second, where, order="<"):
    """`length` float32 entries 1.0, 2.5 at `second` (none for None), a
    signalling NaN at `where`."""
    bits = np.full(length, ONE, dtype=order + "u4")
    if second is not None:
        bits[second] = 0x40200000
    bits[where] = SIGNALLING
    return bits.view(order + "f4")


def strided_column(length, where):
    wide = np.zeros(2 * length, dtype=np.float32)
    wide[::2] = bits_column(length, where, "<")
    return wide[::2]


# Lengths about the kernel's block of 256 entries, the NaN in the first,
# the last or a partial block.
COLUMNS = {
    "short": lambda: bits_column(3, 1, "<"),
    "second block": lambda: bits_column(600, 300, "<"),
    "partial block": lambda: bits_column(600, 599, "<"),
    "big-endian": lambda: bits_column(600, 513, ">"),
    "strided": lambda: strided_column(300, 0),
    "one-column matrix": lambda: bits_column(600, 257, "<").reshape(-1, 1),
    # One value until late: the NaN before the second value, after it (in
    # the second value's block, or blocks later), or with no second value.
    "NaN before a late second value": lambda: one_value_column(900, 700, 300),
    "NaN in the second value's block": lambda: one_value_column(900, 300, 301),
    "NaN blocks after the second value": lambda: one_value_column(900, 1, 800),
    "NaN first, then one value": lambda: one_value_column(769, None, 0),
    "one value, NaN last": lambda: one_value_column(900, None, 899, ">"),
    "second value, NaN last, strided": lambda: np.repeat(one_value_column(900, 2, 899)[:, None], 2, axis=1)[:, 0],
}

MARKERS = {
    "number": [1.0],
    "null and number": [np.nan, 1.0],
    "null": [np.nan],
    "shared tuple's markers": ["?", "", "-", np.nan],
    "texts": ["?", "-"],
    "absent, null, present": [2.0, np.nan, 1.0],
    "none": [],
}


def isin(X, markers):
    return pk.numpy_isin(X, markers)


def indicator(X, markers):
    return pk.numpy_compute_missing_indicator(X, markers)


def indicator_stopping(X, markers):
    return pk.numpy_compute_missing_indicator(X, markers, True)


def missing_rows(X, markers):
    return sg.missing_values_indicator(X, markers)


def unique(X, markers):
    return pk.get_unique_values(X, markers)


def constant(X, markers):
    return pk.get_constant_column_indices_missingvalues(X, markers)


def constant_of_two(X, markers):
    # The column beside one without the NaN: each column's test meets it.
    plain = np.full(X.shape[0], 1.0, dtype=np.float32)
    return pk.get_constant_column_indices_missingvalues(np.column_stack([X.reshape(-1), plain]), markers)


LITERAL = {
    isin: literal.isin,
    indicator: literal.missing_indicator,
    indicator_stopping: lambda X, m: literal.missing_indicator(X, m, True),
    missing_rows: lambda X, m: np.where(literal.missing_indicator(X, m)[0])[0].tolist(),
    unique: lambda X, m: literal.unique(X, m)[0],
    constant: lambda X, m: literal.constant_columns(X.reshape(-1, 1), m),
    constant_of_two: lambda X, m: literal.constant_columns(
        np.column_stack([X.reshape(-1), np.full(X.shape[0], 1.0, dtype=np.float32)]), m),
}


def outcome(call, mode):
    """(answer or the exception's type and text, the warnings raised)."""
    with np.errstate(invalid=mode), warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            answer = call()
        except Exception as e:
            answer = (type(e), str(e))
    return answer, [(w.category, str(w.message)) for w in caught]


def warned(markers, literal_of, X):
    """How many times the literal reading warns under 'warn'."""
    return len(outcome(lambda: literal_of(X, markers), "warn")[1])


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("mode", ["warn", "raise", "ignore"])
@pytest.mark.parametrize("function", list(LITERAL), ids=lambda f: f.__name__)
@pytest.mark.parametrize("shape", list(COLUMNS))
def test_signalling_nan_warns_as_the_literal_reading(shape, function, mode, width):
    run = at_width(width)
    X = COLUMNS[shape]()
    for name, markers in MARKERS.items():
        ours = outcome(lambda: run(function, X, markers), mode)
        theirs = outcome(lambda: LITERAL[function](X, markers), mode)
        assert ours[1] == theirs[1], name
        if isinstance(theirs[0], tuple) and theirs[0] and isinstance(theirs[0][0], type):
            assert ours[0] == theirs[0], name
        else:
            same(ours[0], theirs[0], name)


def test_the_table_meets_every_warning_count():
    # The table holds calls whose literal reading warns not at all, once,
    # once a marker, and once a column that holds the NaN.
    X = COLUMNS["short"]()
    assert warned(MARKERS["null"], literal.isin, X) == 0
    assert warned(MARKERS["number"], literal.isin, X) == 1
    assert warned(MARKERS["shared tuple's markers"], literal.missing_indicator, X) == 3
    assert warned(MARKERS["absent, null, present"], LITERAL[indicator], X) == 2
    assert warned(MARKERS["absent, null, present"], LITERAL[constant_of_two], X) == 1
