"""FieldStage: one operation per column reference, then one deletion."""
import abc
import inspect
import typing

import numpy as np
import pytest

from quarn_libs.transformers import field_stage
from quarn_libs.transformers.field_stage import FieldStage
from quarn_libs.transformers.stage_base import QuarnTransformer


class Recorder(FieldStage):
    """Records every call; a reference in `invalid` is refused by is_colref_valid."""

    def __init__(self, *args, invalid=(), **kwargs):
        super().__init__(*args, **kwargs)
        self.calls = []
        self.invalid = invalid

    def perform_transformation(self, X, column_ref):
        self.calls.append(("transform", X, column_ref))
        return X + [column_ref]

    def is_colref_valid(self, X, column_ref):
        self.calls.append(("valid", X, column_ref))
        return column_ref not in self.invalid

    def perform_delete(self, X, column_ref):
        self.calls.append(("delete", X, column_ref))
        return ["deleted", X]


def test_module_and_class():
    assert field_stage.abc is abc and field_stage.Union is typing.Union and field_stage.np is np
    assert field_stage.QuarnTransformer is QuarnTransformer
    assert FieldStage.__bases__ == (QuarnTransformer,) and type(FieldStage) is abc.ABCMeta
    assert FieldStage.__doc__.startswith("Represents a transformer that acts on columns or tuples of columns.")
    for name in ("cols_to_be_transformed", "pass_x_and_col_ref_only", "delete_source_columns"):
        assert name in FieldStage.__doc__
    assert FieldStage.__abstractmethods__ == frozenset({"perform_transformation", "is_colref_valid", "perform_delete"})
    assert str(inspect.signature(FieldStage.__init__)) == (
        "(self, cols_to_be_transformed: Union[list, int], pass_x_and_col_ref_only: bool = False, "
        "delete_source_columns: bool = False)")
    assert str(inspect.signature(FieldStage.is_valid)) == "(self, X: numpy.ndarray) -> bool"
    assert str(inspect.signature(FieldStage.perform_transformation)) == \
        "(self, X: numpy.ndarray, column_ref: Union[tuple, int]) -> numpy.ndarray"


def test_abstract():
    with pytest.raises(TypeError, match="^Can't instantiate abstract class FieldStage with abstract methods "
                                        "is_colref_valid, perform_delete, perform_transformation$"):
        FieldStage([0])

    class Partial(FieldStage):
        def perform_transformation(self, X, column_ref):
            return X

    with pytest.raises(TypeError):
        Partial([0])


def test_base_operations_raise_without_text():
    stage = Recorder([0])
    for op in (FieldStage.perform_transformation, FieldStage.is_colref_valid, FieldStage.perform_delete):
        with pytest.raises(NotImplementedError) as err:
            op(stage, [], 0)
        assert err.value.args == ()


@pytest.mark.parametrize("given, stored", [(3, [3]), (True, [True]), ((0, 2), (0, 2)), ([(0, 2)], [(0, 2)])])
def test_references_stored(given, stored):
    stage = Recorder(given)
    assert stage.cols_to_be_transformed == stored and type(stage.cols_to_be_transformed) is type(stored)
    assert stage.pass_x_and_col_ref_only is False and stage.delete_source_columns is False


def test_collection_kept_as_the_callers_object():
    refs = np.array([1, 2])
    assert Recorder(refs).cols_to_be_transformed is refs
    scalar = np.int64(2)
    assert Recorder(scalar).cols_to_be_transformed is scalar


def test_chain_then_one_delete():
    stage = Recorder(["a", "b"], False, True)
    out = stage.transform(["x"])
    assert stage.calls == [("transform", ["x"], "a"), ("transform", ["x", "a"], "b"),
                           ("delete", ["x", "a", "b"], ["a", "b"])]
    assert out == ["deleted", ["x", "a", "b"]]
    assert stage.calls[2][2] is stage.cols_to_be_transformed


def test_empty_collection():
    X = ["x"]
    stage = Recorder([])
    assert stage.transform(X) is X and stage.is_valid(X) is True
    deleting = Recorder([], delete_source_columns=True)
    assert deleting.transform(X) == ["deleted", ["x"]]
    assert deleting.calls == [("delete", ["x"], [])]


def test_validity_stops_at_first_refusal():
    X = ["x"]
    stage = Recorder(["a", "b"], invalid=("a",))
    assert stage.is_valid(X) is False
    assert stage.calls == [("valid", X, "a")]
    ok = Recorder(["a", "b"])
    assert ok.is_valid(X) is True and [c[2] for c in ok.calls] == ["a", "b"]
    assert all(c[1] is X for c in ok.calls)


def test_fit_returns_the_stage():
    stage = Recorder(["a"])
    assert stage.fit([1]) is stage and stage.fit([1], [2]) is stage
    assert stage.fit_transform(["x"]) == ["x", "a"]


@pytest.mark.parametrize("refs", [None, np.int64(2), 1.5])
def test_uniterable_collection(refs):
    stage = Recorder(refs)
    with pytest.raises(TypeError):
        stage.transform(["x"])
    with pytest.raises(TypeError):
        stage.is_valid(["x"])


def test_exceptions_propagate():
    class Failing(Recorder):
        def is_colref_valid(self, X, column_ref):
            raise KeyError("k")

    with pytest.raises(KeyError):
        Failing([0]).is_valid([])
