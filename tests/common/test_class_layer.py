"""The C++ class layer, seen from Python through classes and functions built with it."""
import copy
import inspect
import pickle
import pydoc
import typing

import numpy as np
import pytest
from sklearn.base import clone
from sklearn.pipeline import Pipeline

from quarn_libs.brisel.transforms import row_ops
from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer
from quarn_libs.utils.frame_tools import FrameTools


class Scale(BriselTransformer):
    """A Python subclass with its own constructor, calling the C++ one."""

    def __init__(self, factor=2.0, columns=None):
        super().__init__()
        self.factor = factor
        self.columns = columns

    def fit(self, X, y=None):
        self.n_seen_ = len(X)
        return self

    def transform(self, X):
        return X * self.factor


def test_signatures_and_defaults():
    assert str(inspect.signature(BriselTransformer)) == "()"
    assert str(inspect.signature(BriselTransformer.get_params)) == "(self, deep=True)"
    assert str(inspect.signature(BriselTransformer().get_params)) == "(deep=True)"
    assert BriselTransformer.get_params.__defaults__ == (True,)
    assert BriselTransformer.get_params.__kwdefaults__ is None
    assert str(inspect.signature(row_ops.distance)) == "(lat1, long1, lat2, long2)"
    assert str(inspect.signature(BriselTransformer.set_params)) == "(self, **params)"
    assert BriselTransformer.get_params.__qualname__ == "BriselTransformer.get_params"
    assert row_ops.cube.__module__ == "quarn_libs.brisel.transforms.row_ops"
    assert row_ops.cube.__doc__ is None
    assert row_ops.cube.__annotations__ == {}
    assert typing.get_type_hints(row_ops.cube) == {}


def test_help_shows_the_parameters():
    text = pydoc.render_doc(FrameTools.get_unique_column_name, renderer=pydoc.plaintext)
    assert "get_unique_column_name(proposed_name, existing_name_list)" in text


@pytest.mark.parametrize("call, message", [
    (lambda: row_ops.cube(), "cube() missing 1 required positional argument: 'x'"),
    (lambda: row_ops.cube(1, 2), "cube() takes 1 positional argument but 2 were given"),
    (lambda: row_ops.cube(y=1), "cube() got an unexpected keyword argument 'y'"),
    (lambda: row_ops.speed(1, 2), "speed() missing 1 required positional argument: 'time2'"),
    (lambda: row_ops.speed(1, distance=2), "speed() got multiple values for argument 'distance'"),
    (lambda: BriselTransformer().get_params(1, 2),
     "BriselTransformer.get_params() takes from 1 to 2 positional arguments but 3 were given"),
])
def test_argument_errors_read_like_python(call, message):
    with pytest.raises(TypeError) as err:
        call()
    assert str(err.value) == message


def keywords(a=None, *, b):
    return a, b


@pytest.mark.parametrize("args, kwargs", [
    ((1, 2), {"b": 3}),          # too many positional, with a keyword-only one given
    ((1, 2), {}),                # too many positional, then nothing about 'b'
    ((1, 2), {"c": 3}),          # the unknown keyword is reported first
    ((1,), {"a": 2, "b": 3}),    # multiple values
    ((), {}),                    # missing keyword-only
    ((), {"b": 1, "B": 2}),
])
def test_argument_errors_match_a_python_function(layer_probe, args, kwargs):
    with pytest.raises(TypeError) as expected:
        keywords(*args, **kwargs)
    with pytest.raises(TypeError) as err:
        layer_probe.keywords(*args, **kwargs)
    assert str(err.value) == str(expected.value)


def test_keyword_names_built_at_run_time_bind(layer_probe):
    name = "".join(["b"])  # a text that is not the interned name
    assert layer_probe.keywords(**{name: 1}) == (None, 1)
    assert layer_probe.keywords(1, b=2) == (1, 2)


def test_keywords_bind():
    assert row_ops.speed(time2=4, time1=2, distance=10) == 5.0


def test_subclass_clone_pickle_deepcopy_pipeline():
    est = Scale(factor=3.0, columns=[1])
    assert clone(est).get_params() == {"factor": 3.0, "columns": [1]}
    fitted = est.fit(np.ones((4, 2)))
    restored = pickle.loads(pickle.dumps(fitted))
    assert restored.n_seen_ == 4 and restored.factor == 3.0
    assert copy.deepcopy(fitted).columns == [1]
    out = Pipeline([("scale", Scale(factor=0.5))]).fit_transform(np.ones((2, 2)))
    assert out.tolist() == [[0.5, 0.5], [0.5, 0.5]]


def test_functions_pickle_by_reference():
    assert pickle.loads(pickle.dumps(row_ops.cube)) is row_ops.cube
    assert copy.deepcopy(row_ops.cube) is row_ops.cube
    assert pickle.loads(pickle.dumps(FrameTools.get_basic_types)) is FrameTools.get_basic_types


def test_static_methods_work_on_instances():
    assert FrameTools().IntDataTypes() == FrameTools.IntDataTypes()


def test_abstract_class_refuses_instances(layer_probe):
    with pytest.raises(TypeError, match="abstract method"):
        layer_probe.Shape()
    assert layer_probe.Shape.__abstractmethods__ == frozenset({"area"})
    assert layer_probe.Shape.__doc__ == "An abstract shape."

    class Partial(layer_probe.Shape):
        pass

    with pytest.raises(TypeError):
        Partial()


def test_concrete_subclass_static_and_class_methods(layer_probe):
    sq = layer_probe.Square.make(3.0)
    assert sq.area() == 9.0 and sq.name == "square" and sq.sides == 0
    assert layer_probe.Square.area.__doc__ == "Side times side."
    assert layer_probe.Square.unit() == 1 and sq.unit() == 1
    assert str(inspect.signature(layer_probe.Square)) == "(name='square', side=1.0)"
    assert str(inspect.signature(layer_probe.Square.make)) == "(side)"
    assert pickle.loads(pickle.dumps(sq)).side == 3.0

    class Py(layer_probe.Shape):
        def area(self):
            return 1.5

    assert Py().area() == 1.5 and Py().name == "shape"


def test_variadic_and_keyword_only_parameters(layer_probe):
    f = layer_probe.collect
    assert str(inspect.signature(f)) == "(first, *rest, flag=False, must, **extra)"
    assert f.__kwdefaults__ == {"flag": False}
    assert f(1, 2, 3, must=4, z=5) == (1, (2, 3), False, 4, {"z": 5})
    with pytest.raises(TypeError, match=r"^collect\(\) missing 1 required keyword-only argument: 'must'$"):
        f(1)


def test_one_function_type_across_modules(layer_probe):
    from quarn_libs.transformers import exportable
    from quarn_libs.utils import col_checks, prep_kernels

    kinds = {type(f) for f in (row_ops.cube, FrameTools.get_basic_types, col_checks.is_epoch,
                               prep_kernels.numpy_isin, exportable.is_all_missing, layer_probe.halve)}
    assert len(kinds) == 1
    (kind,) = kinds
    assert (kind.__module__, kind.__name__) == ("quarn_libs", "native_function")
    with pytest.raises(TypeError):
        kind()


@pytest.mark.parametrize("through", ["default", "dict"])
def test_collector_frees_a_cycle_through_a_function(layer_probe, through):
    import gc
    import weakref

    class Box:
        pass

    box = Box()
    fn = layer_probe.function_holding(box if through == "default" else None)
    if through == "dict":
        fn.box = box
    box.fn = fn
    assert gc.is_tracked(fn) and fn() is (box if through == "default" else None)
    gone = weakref.ref(box)
    del box, fn
    gc.collect()
    assert gone() is None


def test_annotations_are_declared_with_their_parameters(layer_probe):
    f = layer_probe.annotated
    assert str(inspect.signature(f)) == "(x: int, y: str = None) -> bool"
    assert f.__annotations__ == {"x": int, "y": str, "return": bool}
    assert list(f.__annotations__) == ["x", "y", "return"]
    assert f.__defaults__ == (None,) and f(3) == 3
