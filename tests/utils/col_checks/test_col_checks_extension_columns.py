"""The sign checks on columns of pandas' extension types (nullable integers,
categoricals, pandas' strings), alone or beside float and object columns:
each answers as NumPy's minimum of the same data compared with 0 does, to
the dtype, index and name of its answer, the error and its words, and the
warnings pandas gives on the way."""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.utils import col_checks as cc
from hostile_inputs import told_and_warned
from sign_checks_rendered import CHECKS, RENDERINGS, described

# Three rows each, made anew for every call.
EXTENSION_COLUMNS = {
    "Int64": lambda: pd.array([3, None, 1], dtype="Int64"),
    "Int64 zero": lambda: pd.array([0, 2, None], dtype="Int64"),
    "Int64 negative": lambda: pd.array([-1, 2, 5], dtype="Int64"),
    "Int64 missing": lambda: pd.array([None, None, None], dtype="Int64"),
    "Categorical": lambda: pd.Categorical(["b", "a", "b"]),
    "Categorical of numbers": lambda: pd.Categorical([2, 1, 2]),
    "ordered Categorical": lambda: pd.Categorical([2, 1, None], ordered=True),
    "ordered Categorical zero": lambda: pd.Categorical([1, 0, 1], categories=[0, 1], ordered=True),
    "string": lambda: pd.array(["b", "a", None], dtype="string"),
}

# The columns beside the extension one ("x"), named by what they hold.
OTHERS = {
    "float": lambda: np.array([0.5, 1.5, np.nan]),
    "negative float": lambda: np.array([-0.5, 1.5, 2.0]),
    "object": lambda: pd.Series([2, 1.5, 7], dtype=object),
    "object zero": lambda: pd.Series([0, 1.5, 7], dtype=object),
    "texts": lambda: pd.Series(["x", "y", "z"], dtype=object),
}

# The frame's columns in order: the extension column first, last or between.
LAYOUTS = {
    "alone": ["x"],
    "before float": ["x", "float"],
    "after object": ["object", "x"],
    "between float and object": ["float", "x", "object"],
    "before object zero and negative float": ["x", "object zero", "negative float"],
    "between float and texts": ["float", "x", "texts"],
}


def frame(column, layout):
    return pd.DataFrame({name: (EXTENSION_COLUMNS[column] if name == "x" else OTHERS[name])()
                         for name in LAYOUTS[layout]})


@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("column", EXTENSION_COLUMNS)
@pytest.mark.parametrize("name", CHECKS)
def test_frame_with_an_extension_column(name, column, layout):
    got = told_and_warned(getattr(cc, name), frame(column, layout), shown=described)
    assert got == told_and_warned(RENDERINGS[name], frame(column, layout), shown=described)


@pytest.mark.parametrize("column", EXTENSION_COLUMNS)
@pytest.mark.parametrize("name", CHECKS)
def test_series_of_an_extension_type(name, column):
    # is_not_all_non_negative takes no series: it fails as its rendering does.
    def series():
        return pd.Series(EXTENSION_COLUMNS[column](), name="x")

    got = told_and_warned(getattr(cc, name), series(), shown=described)
    assert got == told_and_warned(RENDERINGS[name], series(), shown=described)


def test_the_example_answers():
    answer = cc.is_positive(pd.DataFrame({"a": pd.array([1, 2], dtype="Int64")}))
    assert isinstance(answer, pd.Series) and answer.tolist() == [True]
