import abc
import importlib
import inspect

import pytest

import quarn_libs.brisel.transforms.feature_forge as ff
from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer
from quarn_libs.utils import frame_tools

CLASSES = [
    "AbstractCandidatesSpaceDescriptor", "SingletonCandidateSpaceDescriptor", "CandidatesSpaceDescriptor",
    "DatasetS", "MakeDFReady", "FS1", "FS2", "FS3", "Tproxy", "FrameTools", "TNoOp", "TA1", "TA2", "TGen",
    "TB1", "TB2", "TAM", "DropTransform", "TransformBase", "PreprocessDF",
]
NO_BASE = {"DatasetS", "MakeDFReady", "FrameTools", "TransformBase"}
DESCRIPTORS = CLASSES[:3]


def test_names_bound_in_loading_order():
    names = [n for n in vars(ff) if not n.startswith("__")]
    imports = ["pd", "np", "uuid", "SelectKBest", "f_classif", "f_regression", "operator", "OneHotEncoder",
               "StandardScaler", "MinMaxScaler", "PCA", "FastICA", "Nystroem", "FeatureAgglomeration", "inspect",
               "random", "multiprocessing", "copy", "BriselTransformer", "FC", "KBinsDiscretizer", "RowOps",
               "FrameTools", "ABC", "abstractmethod"]
    constants = ["JSON_FUNCTION_NAME_TOKEN", "JSON_PARAMETER_TOKEN", "JSON_TYPE_TOKEN", "JSON_TYPE_FEATURE_VALUE",
                 "JSON_TYPE_FUNCTION_VALUE"]
    # FrameTools keeps its first slot in the namespace when the class rebinds it.
    expected = imports + constants + ["resolve_basic_datatypes"] + [c for c in CLASSES if c != "FrameTools"]
    assert names == expected
    assert ff.FC.__name__ == "quarn_libs.utils.col_checks"
    assert ff.RowOps.__name__ == "quarn_libs.brisel.transforms.row_ops"


def test_constants():
    assert (ff.JSON_FUNCTION_NAME_TOKEN, ff.JSON_PARAMETER_TOKEN, ff.JSON_TYPE_TOKEN, ff.JSON_TYPE_FEATURE_VALUE,
            ff.JSON_TYPE_FUNCTION_VALUE) == ("functionName", "parameter", "type", "feature", "function")
    assert all(type(getattr(ff, n)) is str for n in dir(ff) if n.startswith("JSON_"))


@pytest.mark.parametrize("name", CLASSES)
def test_class_statement(name):
    cls = getattr(ff, name)
    assert cls.__module__ == ff.__name__ and cls.__qualname__ == name and cls.__doc__ is None
    if name in DESCRIPTORS:
        assert isinstance(cls, abc.ABCMeta)
    else:
        assert type(cls) is type
    if name in NO_BASE:
        assert cls.__bases__ == (object,)
    elif name not in DESCRIPTORS:
        assert cls.__bases__ == (BriselTransformer,)
    for member in vars(cls).values():
        fn = getattr(member, "__func__", member)
        if callable(fn) and fn.__defaults__:
            assert all(d is None or d is True or d is False or (type(d) is int and d == 1) for d in fn.__defaults__)


def test_reimport_and_own_frame_tools():
    assert importlib.import_module(ff.__name__) is ff
    assert ff.FrameTools is not frame_tools.FrameTools
    assert ff.DatasetS is not importlib.import_module("quarn_libs.utils.prep_kernels").DatasetS


@pytest.mark.parametrize("cls, params", [
    ("TA1", "fun name datatypes feat_constraints tgraph apply_all col_names col_dtypes col_as_json_objects"),
    ("TA2", "fun name datatypes1 feat_constraints1 datatypes2 feat_constraints2 tgraph apply_all col_names "
            "col_dtypes col_as_json_objects"),
    ("TGen", "fun name arg_count datatypes_list feat_constraints_list tgraph apply_all col_names col_dtypes "
             "col_as_json_objects"),
    ("TB1", "tans_class name datatypes feat_constraints tgraph apply_all col_names col_dtypes col_as_json_objects"),
    ("TB2", "tans_class name datatypes1 feat_constraints1 datatypes2 feat_constraints2 tgraph apply_all"),
    ("TAM", "tans_class name tgraph apply_all col_names col_dtypes col_as_json_objects"),
    ("FS1", "cols_ids_must_keep additional_col_count_to_keep ptype"),
    ("FS2", "cols_ids_must_keep additional_col_count_to_keep ptype eval_algo"),
    ("TNoOp", "fun name datatypes feat_constraints tgraph"),
])
def test_constructor_signatures(cls, params):
    sig = inspect.signature(getattr(ff, cls))
    assert list(sig.parameters) == params.split()


def test_only_the_two_tree_builders_carry_documentation():
    documented = set()
    for name in CLASSES:
        for attr, member in vars(getattr(ff, name)).items():
            fn = getattr(member, "__func__", member)
            if callable(fn) and getattr(fn, "__doc__", None):
                documented.add(name + "." + attr)
    assert documented == {"CandidatesSpaceDescriptor._build_tree_desc",
                          "CandidatesSpaceDescriptor._compute_cumul_left_tree_size"}
    assert ff.__doc__ is None and ff.resolve_basic_datatypes.__doc__ is None


def test_factory_signature():
    sig = inspect.signature(ff.TransformBase.GetTransformObj)
    assert [(p.name, p.default) for p in sig.parameters.values()] == [
        ("trName", inspect.Parameter.empty), ("tgraph", None), ("apply_all", True)]
