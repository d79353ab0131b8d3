"""clock_parts: the stage classes and their constructors."""
import numpy as np
import pytest

from date_parts_literal import STAGES
from quarn_libs.transformers.date_time import clock_parts
from quarn_libs.transformers.lean_field_stage import LeanFieldStage


@pytest.mark.parametrize("name", STAGES)
def test_stage_is_a_lean_field_stage(name):
    cls = getattr(clock_parts, name)
    assert cls.__bases__ == (LeanFieldStage,)
    a, b = cls(3), cls(cols_to_be_transformed=[1, 2], delete_source_columns=True)
    assert a.cols_to_be_transformed == [3] and a.pass_x_and_col_ref_only is False
    assert b.cols_to_be_transformed == [1, 2] and b.delete_source_columns is True
    assert a.func is not b.func and a.func.__name__ == "<lambda>"


def test_stage_names_in_module_order():
    names = [n for n, v in vars(clock_parts).items() if isinstance(v, type) and v not in (LeanFieldStage, clock_parts.datetime)]
    assert names == STAGES


def test_constructor_errors():
    with pytest.raises(TypeError):
        clock_parts.YearExtractTransformer()
    with pytest.raises(TypeError):
        clock_parts.YearExtractTransformer([0], func=len)


def test_validity_check_logs_unreadable_column(caplog):
    X = np.array([["2020-01-01", "x"]], dtype=object)
    assert clock_parts.YearExtractTransformer([0]).is_valid(X)
    assert not clock_parts.YearExtractTransformer([1]).is_valid(X)
    assert "Error accessing column reference 1" in caplog.text


def test_deletion_keeps_appended_columns():
    X = np.array([["2020-01-01", 7, "2021-05-06"]], dtype=object)
    out = clock_parts.MonthExtractTransformer([0, 2], delete_source_columns=True).fit_transform(X)
    assert out.tolist() == [[7, 1, 5]]
