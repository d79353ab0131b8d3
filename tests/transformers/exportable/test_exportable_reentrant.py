"""Elements whose own methods empty the column they sit in: the steps and
is_all_missing hold each element while Python code can run."""
import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex
from hostile_inputs import self_removing_column, survives_debug_allocator

CASES = {
    "is_all_missing_nan": lambda X: ex.is_all_missing(X, [np.nan]),
    "is_all_missing_nan_and_number": lambda X: ex.is_all_missing(X, [np.nan, 2.0]),
    "is_all_missing": lambda X: ex.is_all_missing(X, ["?"]),
    "NumpyReplaceMissingValues": lambda X: ex.NumpyReplaceMissingValues(["?"]).fit(X).transform(X),
    "NumpyReplaceUnknownValues": lambda X: ex.NumpyReplaceUnknownValues().fit(X).transform(X),
    "FloatStr2Float": lambda X: ex.FloatStr2Float(["float_str"], ["?"]).fit(X).transform(X),
    "CompressStrings": lambda X: ex.CompressStrings("hash", ["char_str"], [["?"]]).fit(X).transform(X),
}


def run_case(name, position):
    items = [float("nan"), "?", 1.5]
    X = self_removing_column(items=[np.float64(v) if isinstance(v, float) else v for v in items], position=position)
    if not name.startswith("is_all_missing"):
        X = X.reshape(-1, 1)
    try:
        CASES[name](X)
    except Exception:  # noqa: BLE001 - raising is an answer; crashing is not
        pass


@pytest.mark.parametrize("name", sorted(CASES))
@pytest.mark.parametrize("position", [0, 2])
def test_element_that_empties_the_column(name, position):
    run_case(name, position)


def test_freed_elements_are_never_read_with_the_debug_allocator():
    survived, errors = survives_debug_allocator(__file__, (
        "import test_exportable_reentrant as t\n"
        "for n in sorted(t.CASES):\n"
        "    for p in (0, 2): t.run_case(n, p)"))
    assert survived, errors
