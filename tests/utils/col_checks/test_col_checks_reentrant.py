"""Entries whose comparison empties their column: the sign checks hand
NumPy's reduction a column that holds its entries, so none is read after it
is freed."""
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc
from hostile_inputs import self_removing_column, survives_debug_allocator

CHECKS = ("is_positive", "is_non_negative", "is_not_all_non_negative")


def run_check(name):
    for position in range(4):
        X = self_removing_column(items=["a", 1.5, "b"], position=position)
        for column in (X, pd.Series(X)):
            try:
                getattr(cc, name)(column)
            except Exception:  # noqa: BLE001 - raising is an answer; crashing is not
                pass


@pytest.mark.parametrize("name", CHECKS)
def test_entry_that_empties_the_column(name):
    run_check(name)


def test_same_answer_on_plain_object_columns():
    assert cc.is_positive(pd.Series([3, 1.5], dtype=object)) and not cc.is_positive(pd.Series([0, 2], dtype=object))


def test_freed_entries_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_col_checks_reentrant as t\n"
        "for n in t.CHECKS: t.run_check(n)"))
    assert survived, errors
