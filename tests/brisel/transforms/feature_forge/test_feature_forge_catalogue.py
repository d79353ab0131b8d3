import pytest

from quarn_libs.brisel.transforms.feature_forge import TransformBase

ALL = ["sqrt", "log", "round", "square", "cbrt", "sin", "cos", "tan", "abs", "sigmoid", "freq", "product", "max",
       "diff", "sum", "divide", "stdscaler", "minmaxscaler", "pca", "groupbymean", "groupbystd", "groupbymin",
       "groupbymax", "groupbymedian", "nxor", "cube", "nystroem", "featureagglomeration", "binning",
       "clusterdbscan", "isoforestanomaly"]


@pytest.mark.parametrize("method, expected", [
    ("GetAllTransformNames", ALL),
    ("GetAllUnaryTransformNames", ["sqrt", "log", "round", "square", "cbrt", "tanh", "sin", "cos", "tan", "abs",
                                   "sigmoid", "freq", "dtextr"]),
    ("GetAllBinaryTransformNames", ["product", "min", "max", "diff", "sum", "divide", "groupbystd", "groupbymean",
                                    "groupbymin", "groupbymax", "groupbymedian"]),
    ("GetCommutativeTransformNames", ["product", "min", "max", "sum"]),
])
def test_name_lists_are_new_each_time(method, expected):
    first = getattr(TransformBase, method)()
    assert first == expected
    first.clear()
    assert getattr(TransformBase, method)() == expected
    with pytest.raises(TypeError):
        getattr(TransformBase, method)(1)


@pytest.mark.parametrize("names, expected", [
    (["sqrt", "sqrt", "log"], {"sqrt", "log"}),
    (["sqrt", "foo", "bar", "baz"], {"sqrt"}),
    (["min", "tanh", "dtextr", "exp"], set()),
    ([], set()),
    ("sqrt", set()),
    (ALL, set(ALL)),
])
def test_validated_transform_names(names, expected):
    out = TransformBase.ValidatedTransformNames(names)
    assert isinstance(out, list) and len(out) == len(expected) and set(out) == expected


@pytest.mark.parametrize("bad", [None, [["sqrt"]]])
def test_validation_refuses(bad):
    with pytest.raises(TypeError):
        TransformBase.ValidatedTransformNames(bad)


def test_static_methods_work_through_an_instance():
    assert TransformBase().GetCommutativeTransformNames() == ["product", "min", "max", "sum"]
