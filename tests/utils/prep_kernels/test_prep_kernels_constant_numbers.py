"""get_constant_column_indices_missingvalues on object columns of plain numbers,
which are decided in one pass, and on the columns next to them that are not."""
import logging

import numpy as np
import pytest

from quarn_libs.utils.prep_kernels import (
    get_constant_column_indices_missingvalues as constant_columns,
    global_missing_values_reference_list as MARKERS,
)

NAN = float("nan")


def column(*values):
    out = np.empty(len(values), dtype=object)
    out[:] = list(values)
    return out


@pytest.mark.parametrize("values, markers, constant", [
    ((1, 1.0, True), MARKERS, True),  # equal numbers of three types: one distinct value
    ((7.0, "?", 7, NAN, ""), MARKERS, True),
    ((7.0, "?", 8.0), MARKERS, False),
    ((0.0, -0.0), None, True),
    (("?", NAN, "-"), MARKERS, False),  # nothing left: not constant
    ((2.0, 2.0), [], True),
    ((2**53 + 1, 2**53 + 1), None, True),  # beyond exact doubles: the full route
    ((2**60, 2**60 + 1), MARKERS, False),
    ((1.5, NAN, 1.5), None, False),  # NaN kept: the full route decides
    ((1.5, None, 1.5), [None], True),
    ((1.5, "x", 1.5), ["?"], False),
    ((True, 1.0, 2, 3), [1, 3.0], True),  # markers match numbers by value
    ((0.0, -0.0, 5), [False], True),
    ((4, 2**60), [2**60], True),  # a marker beyond exact doubles: the full route  # a kept text: the full route, as text
])
def test_plain_number_columns(values, markers, constant):
    col = column(*values)
    assert constant_columns(col, markers) == ([0] if constant else [])
    assert constant_columns(col, markers, reverse_flag=True) == ([] if constant else [0])
    matrix = np.empty((len(values), 2), dtype=object)
    matrix[:, 0] = col
    matrix[:, 1] = col
    assert constant_columns(matrix, markers) == ([0, 1] if constant else [])


def test_a_late_text_still_logs_the_conversion(caplog):
    caplog.set_level(logging.WARNING)
    assert constant_columns(column(1.0, 2.0, 3.0, "a"), None) == []
    assert "Converting to string column" in caplog.text


def test_matrix_of_mixed_columns(caplog):
    caplog.set_level(logging.WARNING)
    m = np.empty((3, 4), dtype=object)
    m[:, 0] = [1.0, "?", 1]
    m[:, 1] = [1.0, "a", 1.0]  # text among numbers: compared as text, with the warning
    m[:, 2] = [3, 4, float("nan")]
    m[:, 3] = [9, 9, 9]
    assert constant_columns(m, MARKERS) == [0, 3]
    assert constant_columns(m, MARKERS, reverse_flag=True) == [1, 2]
    assert "Converting to string column" in caplog.text


def test_a_late_unorderable_entry_still_raises():
    with pytest.raises(Exception, match="Exception raised!"):
        constant_columns(column(1.0, 2.0, None), None)


def test_odd_markers_take_the_full_route():
    class Seven:
        def __eq__(self, other):
            return other == 7

        def __hash__(self):
            return hash(7)

    assert constant_columns(column(7, 8, 7), [Seven()]) == [0]
    assert constant_columns(column(7, 8, 7), (Seven(),), reverse_flag=True) == []


def test_read_only_and_strided():
    m = np.empty((4, 3), dtype=object)
    m[:] = 5.0
    m[1, 2] = 6.0
    view = m[:, ::2]
    view.flags.writeable = False
    assert constant_columns(view, MARKERS) == [0]
