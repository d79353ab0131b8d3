"""scikit-learn's own estimator checks over every step of exportable.

A check that disagrees with what a step is defined to do is listed in EXPECTED
with the defined behaviour it disagrees with; it runs as a strict expected
failure, so a listed check that starts to pass fails here until its entry is
removed. Any other failing check is a fault of the step.
"""
import inspect

import numpy as np
import pytest
from sklearn.utils.estimator_checks import parametrize_with_checks

from quarn_libs.transformers import exportable

# Constructor arguments of the steps whose constructors require some.
ARGUMENTS = {
    "ColumnSelector": dict(columns_indices_list=[0]),
    "NumpyReplaceMissingValues": dict(missing_values=[np.nan]),
    "CatImputer": dict(strategy="most_frequent", missing_values=np.nan),
    "CatEncoder": dict(encoding="ordinal", categories="auto", dtype=np.float64, handle_unknown="error"),
    "NumImputer": dict(strategy="mean", missing_values=np.nan),
    # One kind word per column for more columns than any check uses: the
    # checks vary the column count, and CompressStrings reads an entry per column.
    "CompressStrings": dict(dtypes_list=["float_num"] * 64, misslist_list=[[]] * 64),
    # FloatStr2Float indexes X by every entry, so it is given none here.
    "FloatStr2Float": dict(dtypes_list=[]),
}

# Steps around a scikit-learn estimator, which validates in fit.
WRAPPED = {"CatImputer", "CatEncoder", "NumImputer", "OptStandardScaler"}

# Steps whose constructors take *args, as defined: scikit-learn's get_params
# refuses such a signature, so none of its checks can run on them.
VARIADIC = {
    "NumpyApplyAlongAxis": "constructor takes *args (and **kwargs) for the function it applies",
}

VARIADIC_INSTANCES = {"NumpyApplyAlongAxis": exportable.NumpyApplyAlongAxis(np.sum)}

STEPS = [cls for name, cls in vars(exportable).items()
         if isinstance(cls, type) and cls.__module__ == exportable.__name__ and hasattr(cls, "fit")]

# Behaviours every step shares through the exportable fit and transform frames.
FRAME = {
    "check_transformers_unfitted": "transform works on a step that was never fitted (the frame only skips the "
                                   "column-count check)",
    "check_estimators_empty_data_messages": "fit does not validate X: it only records the column count",
    "check_fit1d": "fit does not validate X: it only records the column count",
    "check_complex_data": "fit does not validate X: it only records the column count",
    "check_dtype_object": "fit does not validate X, and transform validates with dtype None, so object data "
                          "passes unconverted",
    "check_estimators_nan_inf": "fit does not validate X, so infinities pass it",
    "check_fit2d_predict1d": "transform asserts X.ndim == 2 before validating: AssertionError, not ValueError",
    "check_transformer_data_not_an_array": "the frame reads X.ndim and X.shape of the object it is given, "
                                           "unconverted",
}

# Steps that leave out a frame option the checks trip on.
FRAME_EXCEPTIONS = {
    ("ColumnSelector", "check_fit2d_predict1d"),  # no dimension assertion: the validation refuses 1-D X
    ("FloatStr2Float", "check_fit2d_predict1d"),  # likewise
}

# Behaviours of single steps.
OWN = {
    ("ColumnSelector", "check_parameters_default_constructible"): "columns_indices_list is required",
    ("ColumnSelector", "check_no_attributes_set_in_init"): "the constructor sets columns_selected_flag to False",
    ("ColumnSelector", "check_dict_unchanged"): "transform records columns_selected_flag",
    ("NumpyColumnSelector", "check_parameters_default_constructible"): "a None columns is stored as a new "
                                                                       "empty list",
    ("NumpyPermuteArray", "check_parameters_default_constructible"): "None settings are stored as an empty list "
                                                                     "and axis 0",
    ("NumpyReplaceMissingValues", "check_parameters_default_constructible"): "missing_values is required",
    ("NumpyReplaceUnknownValues", "check_parameters_default_constructible"): "None settings are stored as an "
                                                                             "empty list, NaN and the markers",
    ("CompressStrings", "check_parameters_default_constructible"): "None settings are stored as empty lists and "
                                                                   "the markers",
    ("FloatStr2Float", "check_parameters_default_constructible"): "dtypes_list is required",
    ("CatImputer", "check_parameters_default_constructible"): "strategy and missing_values are required",
    ("CatEncoder", "check_parameters_default_constructible"): "encoding, categories, dtype and handle_unknown "
                                                              "are required",
    ("NumImputer", "check_parameters_default_constructible"): "strategy and missing_values are required",
    ("CatImputer", "check_no_attributes_set_in_init"): "the constructor builds the wrapped imputer",
    ("CatEncoder", "check_no_attributes_set_in_init"): "the constructor builds the wrapped encoder",
    ("NumImputer", "check_no_attributes_set_in_init"): "the constructor builds the wrapped imputer",
    ("CatImputer", "check_dont_overwrite_parameters"): "fit rebuilds the wrapped imputer under the public name "
                                                       "imputer",
    ("CatEncoder", "check_dont_overwrite_parameters"): "fit records categories_found under a public name",
    ("NumImputer", "check_dont_overwrite_parameters"): "fit records bad_columns under a public name",
    ("NumpyReplaceUnknownValues", "check_estimators_overwrite_params"): "fit learns the known values into the "
                                                                        "list the constructor stored",
    ("NumpyReplaceUnknownValues", "check_estimator_sparse_data"): "the validation accepts sparse input; the "
                                                                  "replacement kernel then fails with its own error",
    ("NumImputer", "check_estimator_sparse_data"): "the validation accepts sparse input; the all-missing test "
                                                   "then fails with its own error",
    ("float32_transform", "check_transformer_preserve_dtypes"): "it converts float64 to float32: its purpose",
    ("CatImputer", "check_fit1d"): FRAME["check_fit2d_predict1d"].replace("transform", "fit", 1),
    ("CatEncoder", "check_fit1d"): FRAME["check_fit2d_predict1d"].replace("transform", "fit", 1),
    ("NumImputer", "check_fit1d"): "fit has no dimension assertion: its all-missing scan reads X.shape[1] "
                                   "(IndexError)",
    ("CatImputer", "check_estimators_nan_inf"): "NaN is the missing value the wrapped imputer fills",
    ("NumImputer", "check_estimators_nan_inf"): "NaN is the missing value the wrapped imputer fills",
    ("CatEncoder", "check_estimators_nan_inf"): "the wrapped encoder takes NaN as a category",
    ("CatImputer", "check_dtype_object"): "the wrapped imputer's own TypeError passes through unchanged",
    ("CatEncoder", "check_dtype_object"): "the wrapped encoder's own TypeError passes through unchanged",
    ("CatImputer", "check_transformer_data_not_an_array"): FRAME["check_transformer_data_not_an_array"],
    ("CatEncoder", "check_transformer_data_not_an_array"): FRAME["check_transformer_data_not_an_array"],
    ("NumImputer", "check_transformer_data_not_an_array"): FRAME["check_transformer_data_not_an_array"],
    ("OptStandardScaler", "check_transformer_data_not_an_array"): FRAME["check_transformer_data_not_an_array"],
    ("OptStandardScaler", "check_fit1d"): FRAME["check_fit2d_predict1d"].replace("transform", "fit", 1),
    ("OptStandardScaler", "check_no_attributes_set_in_init"): "the constructor stores the scaler settings taken "
                                                              "from **kwargs and builds the scaler",
    ("OptStandardScaler", "check_dont_overwrite_parameters"): "fit rebuilds the wrapped scaler under the public "
                                                              "name scaler",
    ("OptStandardScaler", "check_estimators_nan_inf"): "the wrapped scaler lets NaN through, as scikit-learn's does",
}

# Faults known and being mended elsewhere (none now): each entry names the
# fault; it runs as a non-strict expected failure until the mend lands.
KNOWN_FAULTS = {}

# Steps whose transform answers an object array, as defined, fail every check
# that compares results numerically or expects the input's dtype.
OBJECT_RESULT = {
    "NumpyReplaceMissingValues": "transform answers a new object array whenever a marker is listed",
    "NumpyReplaceUnknownValues": "transform answers a new object array whenever known values are listed",
    "FloatStr2Float": "transform answers a new object array (None in the columns dtypes_list does not reach)",
}
NUMERIC_COMPARISONS = ["check_transformer_general", "check_transformer_general(readonly_memmap=True)",
                       "check_transformer_preserve_dtypes", "check_pipeline_consistency", "check_estimators_pickle",
                       "check_methods_sample_order_invariance", "check_methods_subset_invariance",
                       "check_fit_idempotent"]


@pytest.fixture(autouse=True, scope="module")
def classes_left_as_found():
    """Pickling an instance caches __slotnames__ in its class; other tests read the class bodies."""
    before = {cls: set(vars(cls)) for cls in STEPS}
    yield
    for cls, names in before.items():
        for name in set(vars(cls)) - names:
            delattr(cls, name)


def expected_reason(step, check_name):
    name = type(step).__name__
    if check_name in FRAME and name not in WRAPPED and (name, check_name) not in FRAME_EXCEPTIONS:
        return FRAME[check_name]
    if (name, check_name) in OWN:
        return OWN[(name, check_name)]
    if name in OBJECT_RESULT and check_name in NUMERIC_COMPARISONS:
        return OBJECT_RESULT[name]
    return None


def check_name_of(check):
    name = getattr(check, "func", check).__name__
    keywords = getattr(check, "keywords", {})
    if keywords.get("readonly_memmap"):
        name += "(readonly_memmap=True)"
    return name


def build(cls):
    return cls(**ARGUMENTS.get(cls.__name__, {}))


def test_every_step_is_checked_or_named():
    assert {c.__name__ for c in STEPS} == {c.__name__ for c in STEPS if c.__name__ not in VARIADIC} | set(VARIADIC)
    for name in VARIADIC:
        params = inspect.signature(getattr(exportable, name)).parameters.values()
        assert any(p.kind in (p.VAR_POSITIONAL, p.VAR_KEYWORD) for p in params)
        with pytest.raises(RuntimeError, match="no varargs"):
            VARIADIC_INSTANCES[name].get_params()


def listed(parametrize):
    """scikit-learn hands pytest a generator of cases, which pytest deprecates: the same cases as a list."""
    names, values = parametrize.args
    return pytest.mark.parametrize(names, list(values), **parametrize.kwargs)


# The checks feed complex numbers to NumImputer, whose all-missing scan casts
# them as NumPy does, and unknown categories to CatEncoder, whose own warning
# the encoder tests check.
@pytest.mark.filterwarnings("ignore:Casting complex values to real discards the imaginary part:numpy.ComplexWarning")
@pytest.mark.filterwarnings("ignore:Found unknown categories  in column 0 during transform:Warning")
@listed(parametrize_with_checks([build(c) for c in STEPS if c.__name__ not in VARIADIC]))
def test_sklearn_estimator_checks(estimator, check, request):
    key = (type(estimator).__name__, check_name_of(check))
    reason = expected_reason(estimator, key[1])
    if reason is not None:
        request.applymarker(pytest.mark.xfail(strict=True, reason=reason))
    elif key in KNOWN_FAULTS:
        request.applymarker(pytest.mark.xfail(strict=False, reason=KNOWN_FAULTS[key]))
    check(estimator)
