"""Loading of the module: its globals, its classes and the imputer binding."""
import inspect
import subprocess
import sys
import textwrap

import pytest

MODULE = "quarn_libs.brisel.transforms.feature_forge_more"
CLASSES = ["ImputerWrapper", "StringLabeler", "Frequency", "Pair", "GroupByMean", "GroupByStd", "GroupByMedian",
           "GroupByMin", "GroupByMax", "NXOR", "ClusterDBSCAN", "IsolationForestAnomaly", "ToValues"]
WRAPPED = ["Frequency", "GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMin", "GroupByMax", "NXOR",
           "ClusterDBSCAN", "IsolationForestAnomaly"]


def run(code):
    out = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, check=True)
    return out.stdout.strip()


def test_globals_are_bound(ffm):
    import numpy as np
    import pandas as pd
    import uuid
    from sklearn.cluster import DBSCAN
    from sklearn.ensemble import IsolationForest
    from sklearn.impute import SimpleImputer
    from sklearn.neighbors import KNeighborsClassifier
    from sklearn.preprocessing import LabelEncoder, StandardScaler

    from quarn_libs.brisel.transforms import estimator_shim, feature_forge
    from quarn_libs.utils import col_checks

    assert ffm.pd is pd and ffm.np is np and ffm.FC is col_checks and ffm.uuid is uuid
    assert ffm.FrameTools is feature_forge.FrameTools
    assert ffm.BriselTransformer is estimator_shim.BriselTransformer
    assert (ffm.LabelEncoder, ffm.KNeighborsClassifier, ffm.DBSCAN, ffm.StandardScaler, ffm.IsolationForest) == (
        LabelEncoder, KNeighborsClassifier, DBSCAN, StandardScaler, IsolationForest)
    assert ffm.Imputer is SimpleImputer  # this scikit-learn has no preprocessing.Imputer


def test_classes_in_order_with_one_base(ffm):
    defined = [name for name, value in vars(ffm).items() if inspect.isclass(value) and value.__module__ == MODULE]
    assert defined == CLASSES
    for name in CLASSES:
        cls = getattr(ffm, name)
        expected = (ffm.BriselTransformer,) if name == "ToValues" else (object,)
        assert cls.__bases__ == expected, name
        assert not [k for k, v in vars(cls).items() if not k.startswith("_") and not callable(v)
                    and not isinstance(v, (staticmethod, classmethod))], name


@pytest.mark.parametrize("name", WRAPPED)
def test_wrapped_components_take_y_as_an_option(ffm, name):
    cls = getattr(ffm, name)
    assert str(inspect.signature(cls.fit)) == "(self, X, y=None)"
    assert str(inspect.signature(cls.transform)) == "(self, X)"
    assert vars(cls()) == {}


@pytest.mark.parametrize("name", ["StringLabeler", "ImputerWrapper", "ToValues"])
def test_steps_require_y(ffm, name):
    assert inspect.signature(getattr(ffm, name).fit).parameters["y"].default is inspect.Parameter.empty


def test_pair_cannot_be_built(ffm):
    from quarn_libs.brisel.transforms.feature_forge_more import Pair  # noqa: F401

    with pytest.raises(ValueError, match="^Class def not complete$"):
        ffm.Pair()


def test_import_order_in_fresh_processes():
    assert run(f"""
        import sys, {MODULE}
        print("quarn_libs.brisel.transforms.feature_forge" in sys.modules)""") == "True"
    assert run("""
        import sys, quarn_libs.brisel.transforms.feature_forge
        print("quarn_libs.brisel.transforms.feature_forge_more" in sys.modules)""") == "False"


def test_an_older_imputer_is_preferred():
    assert run(f"""
        import sklearn.preprocessing
        class Imputer:
            pass
        sklearn.preprocessing.Imputer = Imputer
        import {MODULE} as m
        print(m.Imputer is Imputer, m.ImputerWrapper().sklimputr.__class__ is Imputer)""") == "True True"


@pytest.mark.parametrize("name", [c for c in CLASSES if c != "Pair"])
def test_new_instances_copy_and_pickle(ffm, name):
    import copy
    import pickle

    obj = getattr(ffm, name)()
    for twin in (copy.deepcopy(obj), pickle.loads(pickle.dumps(obj))):
        assert type(twin) is type(obj) and vars(twin).keys() == vars(obj).keys()
        assert {k: v for k, v in vars(twin).items() if k != "sklimputr"} == {
            k: v for k, v in vars(obj).items() if k != "sklimputr"}


def test_to_values_clones(ffm):
    from sklearn.base import clone

    t = ffm.ToValues()
    c = clone(t)
    assert type(c) is ffm.ToValues and c.uid != t.uid
