"""DateTransformer under code of the caller's that runs while a column is
read: a date whose comparison empties the marker list, and finalizers that
replace every entry of the input while the collector runs."""
import datetime

import numpy as np
import pytest

from hostile_inputs import STORM_DATE_COLUMNS, STORM_FILLS, make_storm_test, told
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer


class ListEmptyingDate(datetime.datetime):
    """A date that, compared with anything, empties `target` (when set)."""

    target = None

    def __eq__(self, other):
        if self.target is not None:
            self.target[:] = []
        return False

    __hash__ = datetime.datetime.__hash__


def expanded(markers, emptying):
    date = ListEmptyingDate(2021, 6, 7)
    if emptying:
        date.target = markers
    X = np.empty((3, 2), dtype=object)
    X[:, 0] = ["2020-01-05", date, "?"]
    X[:, 1] = [1, 2, 3]
    t = DateTransformer(options=["Year", "Month"], missing_values_reference_list=markers)
    t.date_column_indices = [0]
    return told(t.transform, X)


def test_markers_are_read_as_the_list_stood_at_the_call():
    got = expanded(["?"], emptying=True)
    assert got == expanded(["?"], emptying=False)
    rows = [row for _, row in got[1][4][1]]
    assert got[0] == "ok" and rows[0][2:] == [2020.0, 1.0]
    assert rows[2][2:] == [("nan",), ("nan",)]  # the "?" row is a missing date


def transformed(options):
    def call(X):
        t = DateTransformer(options=options, missing_values_reference_list=["?x", "-", *STORM_FILLS])
        t.date_column_indices = [0]
        return t.transform(X)
    return call


CALLS = {
    "DateTransformer.transform year": transformed(["Year", "DayOfMonth"]),
    "DateTransformer.transform all": transformed(["all"]),
    "DateTransformer.fit_transform":
        lambda X: DateTransformer(missing_values_reference_list=["?x", *STORM_FILLS]).fit(X).transform(X),
}


test_finalizer_storm_answers_as_without_it = make_storm_test(CALLS, STORM_DATE_COLUMNS)
