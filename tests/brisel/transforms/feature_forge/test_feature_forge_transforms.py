import inspect
import pickle

import numpy as np
import pytest
from sklearn.decomposition import PCA
from sklearn.preprocessing import KBinsDiscretizer

from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TAM, TB1, TB2, TGen

UUID_LEN = 36


def test_ta1_defaults_and_identity():
    t = TA1(np.log)
    assert t.name == "log" and t.uid.startswith("TA1-log_") and len(t.uid) == len("TA1-log_") + UUID_LEN
    assert t.long_name == t.uid and t.feat_constraints == [] and t.datatypes is None and t.apply_all is True
    assert list(t.get_params().items()) == [
        ("fun", np.log), ("name", "log"), ("datatypes", None), ("feat_constraints", []), ("tgraph", None),
        ("apply_all", True), ("col_names", None), ("col_dtypes", None), ("col_as_json_objects", None)]
    other = TA1(np.log)
    assert other.uid != t.uid and other.feat_constraints is not t.feat_constraints


@pytest.mark.parametrize("build, prefix, expected_name", [
    (lambda: TA2(np.add, None, ["numeric"], None, ["numeric"], None), "TA2-None_", "add"),
    (lambda: TGen(np.add, None, 2, [["numeric"]] * 2, [[], []]), "Tgen-None_", "add"),
    (lambda: TB1(KBinsDiscretizer, None, ["numeric"], None), "TB1-None_", "KBinsDiscretizer"),
    (lambda: TB2(KBinsDiscretizer, None, None, None, None, None), "TB2-None_", "KBinsDiscretizer"),
    (lambda: TAM(PCA, None), "TAM-None_", "PCA"),
    (lambda: TAM(PCA(), None), "TAM-None_", "PCA"),
])
def test_unnamed_transforms(build, prefix, expected_name):
    t = build()
    assert t.name == expected_name and t.uid.startswith(prefix) and t.long_name == t.uid


def test_named_transforms_and_replaced_constraints():
    t = TA2(np.add, "sum", ["numeric"], None, ["float"], None)
    assert t.uid.startswith("TA2-sum_") and t.feat_constraints1 == [] and t.feat_constraints2 == []
    assert t.feat_constraints1 is not t.feat_constraints2 and t._datatypes_converted is False
    b = TB2(KBinsDiscretizer, "bins", ["int"], None, ["int"], None)
    assert b.feat_constraints1 == [] and b.datatypes1 == ["int"]
    assert TB2.transform is not TB2.tansform
    g = TGen(np.add, "s", 2, [["numeric"], ["numeric"]], [[], []])
    assert g.feat_constraints_list == [[], []] and g.transform_type == "A"


def test_tgen_transform_type_and_checks():
    assert TGen(KBinsDiscretizer(), "bins", 1, [["numeric"]], [[]]).transform_type == "B"
    with pytest.raises(ValueError) as err:
        TGen(np.add, "s", 0, [], [])
    assert str(err.value) == "Need at least 1 argument. Provided 0"
    with pytest.raises(ValueError) as err:
        TGen(np.add, "s", 2, [["numeric"]] * 2, [[]])
    assert str(err.value) == "Argument count does not match datatype_list (2) or fc_list (1)"
    with pytest.raises(TypeError):
        TGen(np.add, "s", 1, None, [[]])
    with pytest.raises(AttributeError):
        TGen(KBinsDiscretizer(), None, 1, [["numeric"]], [[]])


def test_constructor_refusals():
    with pytest.raises(TypeError):
        TA1()
    with pytest.raises(TypeError):
        TA1(np.log, fun=np.exp)
    with pytest.raises(TypeError):
        TAM(PCA, None, None, True, None, None, None, "extra")
    with pytest.raises(AttributeError):
        TA1(object())


@pytest.mark.parametrize("cls", [TA1, TA2, TGen, TB1, TB2, TAM])
def test_defaults_are_constants(cls):
    for p in inspect.signature(cls).parameters.values():
        assert p.default is inspect.Parameter.empty or p.default in (None, True) and type(p.default) in (
            type(None), bool)


def test_transforms_pickle_with_their_settings():
    t = pickle.loads(pickle.dumps(TAM(PCA(n_components=2), "pca")))
    assert t.name == "pca" and t.tans_class.n_components == 2 and t.uid.startswith("TAM-pca_")
