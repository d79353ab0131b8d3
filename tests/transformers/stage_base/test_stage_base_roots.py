"""QuarnTransformer: the abstract root of every stage."""
import abc
import inspect

import numpy as np
import pytest
import sklearn.base

from quarn_libs.mixins.optimization import OptimizationParametersMixin
from quarn_libs.transformers import stage_base
from quarn_libs.transformers.stage_base import QuarnTransformer


def test_module_body():
    assert stage_base.ABC is abc.ABC and stage_base.abstractmethod is abc.abstractmethod
    assert stage_base.sklearn is sklearn and stage_base.np is np
    assert stage_base.OptimizationParametersMixin is OptimizationParametersMixin


def test_bases_and_resolution_order():
    assert QuarnTransformer.__bases__ == (abc.ABC, sklearn.base.TransformerMixin, OptimizationParametersMixin)
    assert type(QuarnTransformer) is abc.ABCMeta
    mro = QuarnTransformer.__mro__
    assert mro[:3] == (QuarnTransformer, abc.ABC, sklearn.base.TransformerMixin)
    assert mro[-2:] == (OptimizationParametersMixin, object)
    assert not hasattr(QuarnTransformer, "get_params")


def test_abstract():
    assert QuarnTransformer.__abstractmethods__ == frozenset({"fit", "transform"})
    with pytest.raises(TypeError, match="^Can't instantiate abstract class QuarnTransformer with abstract methods fit, transform$"):
        QuarnTransformer()

    class OnlyFit(QuarnTransformer):
        def fit(self, X, y=None):
            return self

    with pytest.raises(TypeError, match="abstract method transform"):
        OnlyFit()


def test_signatures():
    assert str(inspect.signature(QuarnTransformer.fit)) == \
        "(self, X: numpy.ndarray, y: numpy.ndarray = None) -> 'QuarnTransformer'"
    assert str(inspect.signature(QuarnTransformer.transform)) == "(self, X: numpy.ndarray) -> numpy.ndarray"


class Doubler(QuarnTransformer):
    def fit(self, X, y=None):
        assert super().fit(X, y) is None
        return self

    def transform(self, X):
        assert super().transform(X) is None
        return X * 2


def test_concrete_stage():
    stage = Doubler()
    assert stage.fit_transform(np.array([1, 2])).tolist() == [2, 4]
    assert QuarnTransformer.fit(stage, 1) is None and QuarnTransformer.transform(stage, 1) is None


def test_optimisation_interface_of_a_stage():
    stage = Doubler()
    with pytest.raises(AttributeError):
        stage.get_tags()
    for call in (stage.get_param_ranges, stage.get_param_dist, lambda: stage.set_params({})):
        with pytest.raises(NotImplementedError):
            call()
