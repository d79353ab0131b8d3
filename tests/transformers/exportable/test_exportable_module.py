"""What importing the exportable module binds: names, constants, classes."""
import inspect
import pickle
import time

import numpy as np
import pytest
import sklearn
from sklearn.base import BaseEstimator, TransformerMixin

import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.prep_kernels as pk

STEP_CLASSES = [
    "ColumnSelector", "NumpyColumnSelector", "NumpyApplyAlongAxis", "NumpyReplaceMissingValues",
    "NumpyReplaceUnknownValues", "NumpyPermuteArray", "OptStandardScaler", "CatImputer", "CatEncoder",
    "NumImputer", "AllPassPreprocessingTransformer", "CompressStrings", "FloatStr2Float",
    "float32_transform", "boolean2float",
]

KERNELS = [
    "numpy_replace_values", "numpy_permute_array", "numpy_floatstr2float", "setValueOrDefault",
    "numpy_boolean2float", "convert_float32", "numpy_whatis", "numpy_select_columns",
    "compress_str_column", "global_missing_values_reference_list",
]


def test_imported_names_are_the_library_objects():
    assert ex.time is time.time
    assert ex.np is np
    assert ex.sklearn is sklearn
    assert ex.BaseEstimator is BaseEstimator and ex.TransformerMixin is TransformerMixin
    assert ex.SimpleImputer is sklearn.impute.SimpleImputer
    assert ex.StandardScaler is sklearn.preprocessing.StandardScaler
    assert ex.check_array is sklearn.utils.validation.check_array
    for name in KERNELS:
        assert getattr(ex, name) is getattr(pk, name), name


def test_version_constants():
    assert ex.sklearn_version_list == sklearn.__version__.split(".")
    assert all(type(v) is str for v in ex.sklearn_version_list)
    expected = "1" if ex.sklearn_version_list[0] == "1" else ex.sklearn_version_list[1]
    assert ex.global_sklearn_version_family == expected


def test_debug_switches_are_off():
    for name in ["debug_transform_return", "debug", "debug_timings", "debug_catnum", "debug_date_transformer"]:
        assert getattr(ex, name) is False


def assert_class_shape(cls):
    assert cls.__bases__ == (BaseEstimator, TransformerMixin)
    assert cls.__module__ == "quarn_libs.transformers.exportable"
    # scikit-learn's __init_subclass__ adds its output-wrapping key, as it does
    # to a class written in Python; pickling an instance caches the (empty)
    # list of slot names on the class, as it does for any class.
    added = ("__module__", "__qualname__", "__doc__", "__dict__", "__weakref__", "_sklearn_auto_wrap_output_keys")
    own = [k for k in vars(cls) if k not in added + ("__slotnames__",)]
    # The step taking *args and **kwargs, which scikit-learn cannot show, shows itself.
    shows_itself = ["__repr__"] if cls.__name__ == "NumpyApplyAlongAxis" else []
    assert own == ["__init__", "fit", "transform"] + shows_itself
    assert vars(cls).get("__slotnames__", []) == []
    assert list(inspect.signature(cls.fit).parameters) == ["self", "X", "y"]
    assert inspect.signature(cls.fit).parameters["y"].default is None
    assert list(inspect.signature(cls.transform).parameters) == ["self", "X"]


@pytest.mark.parametrize("name", STEP_CLASSES)
def test_class_shape(name):
    assert_class_shape(getattr(ex, name))


def test_class_shape_after_pickling():
    # Whatever ran before (a pickled pipeline holding a selector), the shape holds.
    selector = ex.ColumnSelector([0, 1])
    assert pickle.loads(pickle.dumps(selector)).columns_indices_list == [0, 1]
    assert "__slotnames__" in vars(ex.ColumnSelector)
    assert_class_shape(ex.ColumnSelector)


SIGNATURES = {
    "ColumnSelector": "(self, columns_indices_list, activate_flag=True)",
    "NumpyColumnSelector": "(self, columns=None)",
    "NumpyApplyAlongAxis": "(self, func1d, axis=None, index_list=None, *args, **kwargs)",
    "NumpyReplaceMissingValues": "(self, missing_values, filling_values=nan)",
    "NumpyReplaceUnknownValues": "(self, known_values_list=None, filling_values=None, "
                                 "missing_values_reference_list=None, filling_values_list=None)",
    "NumpyPermuteArray": "(self, permutation_indices=None, axis=None)",
    "OptStandardScaler": "(self, use_scaler_flag=True, **kwargs)",
    "CatImputer": "(self, strategy, missing_values, sklearn_version_family=%r, activate_flag=True)",
    "CatEncoder": "(self, encoding, categories, dtype, handle_unknown, sklearn_version_family=%r, activate_flag=True)",
    "is_all_missing": "(x, bad_vals)",
    "NumImputer": "(self, strategy, missing_values, activate_flag=True)",
    "AllPassPreprocessingTransformer": "(self)",
    "CompressStrings": "(self, compress_type='string', dtypes_list=None, misslist_list=None, "
                       "missing_values_reference_list=None, activate_flag=True)",
    "FloatStr2Float": "(self, dtypes_list, missing_values_reference_list=None, activate_flag=True)",
    "float32_transform": "(self, activate_flag=True)",
    "boolean2float": "(self, activate_flag=True)",
}


@pytest.mark.parametrize("name", list(SIGNATURES))
def test_signatures(name):
    obj = getattr(ex, name)
    fn = obj.__init__ if inspect.isclass(obj) else obj
    expected = SIGNATURES[name]
    if "%r" in expected:
        expected = expected % ex.global_sklearn_version_family
    assert str(inspect.signature(fn)) == expected


def test_computed_defaults():
    nan_default = ex.NumpyReplaceMissingValues.__init__.__defaults__
    assert len(nan_default) == 1 and nan_default[0] is np.nan
    fam = ex.global_sklearn_version_family
    assert ex.CatImputer.__init__.__defaults__ == (fam, True)
    assert ex.CatEncoder.__init__.__defaults__ == (fam, True)
    assert ex.CatImputer.__init__.__kwdefaults__ is None


def test_family_default_is_fixed_at_import(monkeypatch):
    fam = ex.global_sklearn_version_family
    monkeypatch.setattr(ex, "global_sklearn_version_family", "99")
    assert ex.CatImputer("most_frequent", np.nan).sklearn_version_family == fam
    assert ex.CatEncoder("ordinal", "auto", np.float64, "error").sklearn_version_family == fam


DOCS = {
    "ColumnSelector": "Selects a subset of columns for a given numpy array or subset of elements of a list",
    "NumpyColumnSelector": "Selects a subset of columns of a numpy array",
    "NumpyApplyAlongAxis": "Transformer that applies a function to 1-D slices along the given axis on a "
                           "subset of rows or columns",
    "NumpyReplaceMissingValues": "Given a numpy array and a reference list of missing values for it,\n"
                                 "replaces missing values with a special value (typically a special missing "
                                 "value such as np.nan).",
    "NumpyReplaceUnknownValues": "Given a numpy array and a reference list of known values for each column,\n"
                                 "replaces values that are not part of a reference list with a special value\n"
                                 "(typically np.nan). This is typically used to remove labels for columns in a "
                                 "test dataset\nthat have not been seen in the corresponding columns of the "
                                 "training dataset.",
    "NumpyPermuteArray": "Rearranges columns or rows of a numpy array based on a list of indices",
    "OptStandardScaler": "This transformer implements an optional StandardScaler.\n"
                         "It acts as a StandardScaler() if use_scaler_flag is True.\n"
                         "Otherwise it returns the input numpy array unchanged",
    "CatImputer": "This is a wrapper for categorical imputer",
    "NumImputer": "This is a wrapper for numerical imputer",
    "CompressStrings": "Removes spaces and special characters from string columns of a numpy array",
    "float32_transform": "Transforms a float64 numpy array to float32",
    "AllPassPreprocessingTransformer": None,
    "FloatStr2Float": None,
}


@pytest.mark.parametrize("name", list(DOCS))
def test_docstrings(name):
    assert getattr(ex, name).__doc__ == DOCS[name]


def test_function_and_constructor_docs():
    assert ex.is_all_missing.__doc__ is None
    assert ex.ColumnSelector.__init__.__doc__.splitlines() == [
        ":param columns_indices_list: list of indices to select numpy columns or list elements",
        ":param activate_flag: determines whether transformer is active or not",
    ]
    assert ex.NumpyPermuteArray.__init__.__doc__.splitlines() == [
        ":param permutation_indices: list of indexes based on which columns will be rearranged",
        ":param axis: 0 permute along columns, 1, permute along rows",
    ]


def test_stored_defaults_in_get_params():
    p = ex.NumpyReplaceMissingValues(None).get_params()
    assert p["missing_values"] == [] and np.isnan(p["filling_values"])
    p = ex.NumpyReplaceUnknownValues().get_params()
    assert p["known_values_list"] == [] and np.isnan(p["filling_values"]) and p["filling_values_list"] == []
    assert p["missing_values_reference_list"] is pk.global_missing_values_reference_list
    assert ex.NumpyColumnSelector().get_params() == {"columns": []}
    assert ex.NumpyPermuteArray().get_params() == {"permutation_indices": [], "axis": 0}
    assert ex.AllPassPreprocessingTransformer().get_params() == {}
    a, b = ex.CompressStrings(), ex.CompressStrings()
    assert a.dtypes_list == [] and a.misslist_list == [] and a.dtypes_list is not b.dtypes_list
    assert a.missing_values_reference_list is pk.global_missing_values_reference_list
    assert ex.FloatStr2Float(["float_str"]).missing_values_reference_list is pk.global_missing_values_reference_list
