"""LeanFieldStage: one stored callable per reference, results appended on the right."""
import abc
import logging

import numpy as np
import pytest

from quarn_libs.transformers import lean_field_stage
from quarn_libs.transformers.field_stage import FieldStage
from quarn_libs.transformers.lean_field_stage import LeanFieldStage
from quarn_libs.transformers.lean_stage import LeanStage
from quarn_libs.transformers.stage_base import QuarnTransformer


class Stage(LeanFieldStage):
    """A date-part-like stage: its own constructor hands the callable in front."""

    def __init__(self, func, cols_to_be_transformed, pass_x_and_col_ref_only=False, delete_source_columns=False):
        super().__init__(func, cols_to_be_transformed, pass_x_and_col_ref_only, delete_source_columns)


def tenfold(*cols):
    return sum(cols) * 10


@pytest.fixture
def X():
    return np.arange(9).reshape(3, 3)


def test_module_and_class():
    assert lean_field_stage.abc is abc and lean_field_stage.np is np and lean_field_stage.logging is logging
    assert lean_field_stage.FieldStage is FieldStage and lean_field_stage.LeanStage is LeanStage
    assert LeanFieldStage.__bases__ == (FieldStage, LeanStage) and LeanFieldStage.__doc__ is None
    assert LeanFieldStage.__mro__[:4] == (LeanFieldStage, FieldStage, LeanStage, QuarnTransformer)
    assert LeanFieldStage.__abstractmethods__ == frozenset({"__init__"})
    with pytest.raises(TypeError, match="^Can't instantiate abstract class LeanFieldStage with abstract method __init__$"):
        LeanFieldStage(tenfold, [0])


def test_subclass_built_through_the_base():
    stage = Stage(tenfold, 2, delete_source_columns=True)
    assert isinstance(stage, FieldStage) and isinstance(stage, LeanStage)
    assert stage.func is tenfold
    assert list(vars(stage)) == ["func", "cols_to_be_transformed", "pass_x_and_col_ref_only", "delete_source_columns"]
    assert stage.cols_to_be_transformed == [2] and stage.delete_source_columns is True


def test_keywords_forwarded():
    class ByKeyword(LeanFieldStage):
        def __init__(self, **kwargs):
            super().__init__(tenfold, **kwargs)

    stage = ByKeyword(cols_to_be_transformed=(0,), delete_source_columns=1)
    assert stage.cols_to_be_transformed == (0,) and stage.delete_source_columns == 1


def test_single_reference(X):
    out = Stage(tenfold, 2).fit_transform(X)
    assert out.tolist() == [[0, 1, 2, 20], [3, 4, 5, 50], [6, 7, 8, 80]]


def test_delete_keeps_appended_columns(X):
    out = Stage(tenfold, [0, 2], delete_source_columns=True).transform(X)
    assert out.tolist() == [[1, 0, 20], [4, 30, 50], [7, 60, 80]]


def test_tuple_reference_and_widening(X):
    seen = []

    def total(*cols):
        seen.append([c.tolist() for c in cols])
        return sum(cols)

    out = Stage(total, [(0, 2)]).transform(X)
    assert seen == [[[0, 3, 6], [2, 5, 8]]]
    assert out[:, 3].tolist() == [2, 8, 14]
    # A later tuple reference sees the column an earlier reference appended.
    widened = Stage(lambda *c: c[0] if len(c) == 1 else c[0] + 1, [1, (3,)]).transform(X)
    assert widened[:, 4].tolist() == [1, 4, 7]


def test_two_dimensional_result_adds_all_its_columns(X):
    out = Stage(lambda col: np.column_stack((col, -col)), [1]).transform(X)
    assert out.shape == (3, 5) and out[:, 4].tolist() == [-1, -4, -7]


def test_whole_matrix_and_reference(X):
    seen = []

    def whole(M, ref):
        seen.append((M.shape, ref))
        return np.zeros(3)

    Stage(whole, [1, (0, 2)], pass_x_and_col_ref_only=True).transform(X)
    assert seen == [((3, 3), 1), ((3, 4), (0, 2))]


@pytest.mark.parametrize("ref, position", [((0, 3), 3), ((-1,), -1)])
def test_tuple_positions_out_of_range(X, ref, position):
    with pytest.raises(AssertionError) as err:
        Stage(tenfold, [ref]).transform(X)
    assert str(err.value) == f"Column out of range: {position}, X has 3 columns."


def test_position_compared_with_zero_before_the_width_is_read():
    # The lower bound is tested first: a position that cannot be compared with 0
    # fails on that, even when X has no second axis to read the width from.
    with pytest.raises(TypeError, match="'<=' not supported between instances of 'int' and 'tuple'"):
        Stage(tenfold, [((0, 1),)]).transform(np.arange(3))
    with pytest.raises(TypeError, match="'<=' not supported"):
        Stage(tenfold, [(None,)]).transform([[1, 2]])
    # A position that compares, on a matrix without a second axis: the width lookup fails.
    with pytest.raises(IndexError):
        Stage(tenfold, [(0,)]).transform(np.arange(3))


def test_switch_read_before_the_callable(X):
    class Switching(Stage):
        @property
        def pass_x_and_col_ref_only(self):
            self.func = lambda col: col * 2  # reading the switch hands over a new callable
            return False

        @pass_x_and_col_ref_only.setter
        def pass_x_and_col_ref_only(self, value):
            pass

    assert Switching(tenfold, [1]).transform(X)[:, 3].tolist() == [2, 8, 14]


def test_negative_single_reference_is_numpys(X):
    out = Stage(tenfold, [-1]).transform(X)
    assert out[:, 3].tolist() == [20, 50, 80]


def test_slice_into_tuple(X):
    cols = Stage(tenfold, [0]).slice_into_tuple(X, (2, 0))
    assert type(cols) is tuple and [c.tolist() for c in cols] == [[2, 5, 8], [0, 3, 6]]


def test_input_not_modified_and_delete_by_position(X):
    before = X.copy()
    stage = Stage(tenfold, [0])
    stage.transform(X)
    assert np.array_equal(X, before)
    assert stage.perform_delete(X, [0, 2]).tolist() == [[1], [4], [7]]


def test_validity_logs_first_bad_reference(X, caplog):
    stage = Stage(tenfold, [(0, 3), 1])
    tried = []
    original = stage.perform_transformation
    stage.perform_transformation = lambda M, ref: tried.append(ref) or original(M, ref)
    assert stage.is_valid(X) is False
    assert tried == [(0, 3)]
    [record] = caplog.records
    assert record.levelno == logging.ERROR and record.exc_info[0] is AssertionError
    assert record.getMessage() == \
        "Error accessing column reference (0, 3), X has type: ndarray, error='Column out of range: 3, X has 3 columns.'"


def test_validity_true_and_interrupts(X, caplog):
    assert Stage(tenfold, [0, (1, 2)]).is_valid(X) is True
    assert caplog.records == []

    def interrupt(col):
        raise KeyboardInterrupt

    with pytest.raises(KeyboardInterrupt):
        Stage(interrupt, [0]).is_colref_valid(X, 0)
    assert caplog.records == []


def test_func_errors_propagate_from_transform(X):
    def broken(col):
        raise ZeroDivisionError("no")

    with pytest.raises(ZeroDivisionError):
        Stage(broken, [0]).transform(X)


@pytest.mark.parametrize("make", [
    lambda a: a.astype(">i8"),                       # big-endian
    lambda a: np.asfortranarray(a),                  # column-major
    lambda a: np.repeat(a, 2, axis=1)[:, ::2],       # strided
    lambda a: a.astype(object),                      # object elements
])
def test_layout_does_not_change_the_answer(X, make):
    Y = make(X)
    Y.flags.writeable = False
    out = Stage(tenfold, [0, (1, 2)]).transform(Y)
    assert out.tolist() == [[0, 1, 2, 0, 30], [3, 4, 5, 30, 90], [6, 7, 8, 60, 150]]
    kept = Stage(tenfold, [2, 0], delete_source_columns=True).transform(Y)
    assert kept.tolist() == [[1, 20, 0], [4, 50, 30], [7, 80, 60]]


def test_empty_rows():
    out = Stage(tenfold, [0, 1]).transform(np.empty((0, 2)))
    assert out.shape == (0, 4)
