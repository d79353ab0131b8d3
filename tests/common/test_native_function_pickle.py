"""Native functions pickle as Python functions do: by reference to where their
module holds them, also when a wrapper stands in between, and fitted objects that
keep them survive pickle and cloudpickle."""
import importlib
import pickle

import cloudpickle
import numpy as np
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.metrics import get_scorer

from optional_libs import needs_xgboost

import quarn_libs.sklearn.extra_metrics  # noqa: F401  (registers the scorers)
from quarn_libs.brisel.transforms import row_ops as RowOps
from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer
from quarn_libs.brisel.transforms.feature_forge import TA1, TransformBase
from quarn_libs.transformers.date_time import clock_parts
from quarn_libs.transformers.word_stages import SmallDataTextTransformer
from quarn_libs.utils import col_checks as FC
from quarn_libs.utils.hyper_space import Parameter

PICKLERS = [pytest.param(pickle, id="pickle"), pytest.param(cloudpickle, id="cloudpickle")]
NATIVE = type(RowOps.cube)

MODULES = [
    "brisel.transforms.feature_forge", "brisel.transforms.feature_forge_more", "brisel.transforms.estimator_shim",
    "brisel.transforms.row_ops", "transformers.exportable", "transformers.word_stages", "transformers.stage_base",
    "transformers.lean_stage", "transformers.field_stage", "transformers.lean_field_stage",
    "transformers.date_time.clock_parts", "transformers.date_time.calendar_stage",
    "transformers.date_time.calendar_aggs", "detectors.probe_base", "detectors.lean_probe",
    "detectors.date_time.calendar_probe", "utils.prep_kernels", "utils.col_checks", "utils.frame_tools",
    "utils.hyper_space", "utils.int_spans", "utils.split_guard", "utils.row_pick", "sklearn.extra_metrics",
    "estimators.xgboost", "mixins.optimization",
]
# Where a class member keeps its function: staticmethod, classmethod, property,
# and the wrappers that follow functools.wraps (scikit-learn's output wrapping).
HOLDERS = ("__func__", "fget", "fset", "fdel", "__wrapped__")


def own_functions(module):
    """Every native function the module defines: its functions and those its classes hold."""
    found = []
    for value in vars(module).values():
        if isinstance(value, NATIVE) and value.__module__ == module.__name__:
            found.append(value)
        if isinstance(value, type) and value.__module__ == module.__name__:
            for member in vars(value).values():
                for f in [member] + [getattr(member, h, None) for h in HOLDERS]:
                    found += [g for g in (f, getattr(f, "__wrapped__", None)) if isinstance(g, NATIVE)]
    return list({id(f): f for f in found}.values())


@pytest.mark.parametrize("lib", PICKLERS)
@pytest.mark.parametrize("name", [pytest.param(m, marks=[needs_xgboost] if m == "estimators.xgboost" else [])
                                  for m in MODULES])
def test_every_native_function_pickles_as_itself(name, lib):
    module = importlib.import_module("quarn_libs." + name)
    functions = own_functions(module)
    assert functions
    lost = []
    for f in functions:
        try:
            if lib.loads(lib.dumps(f)) is not f:
                lost.append(f.__qualname__)
        except Exception as e:  # noqa: BLE001 -- collected to name every function that fails
            lost.append(f"{f.__qualname__}: {e!r}")
    assert lost == []


def wrapped_functions(layer_probe):
    return {
        "classmethod": (layer_probe.Square.make.__func__, layer_probe.Square),
        "classmethod of a library class": (BriselTransformer.safe_concat_columns.__func__, BriselTransformer),
        "classmethod of a base class": (Parameter.construct_from_range.__func__, Parameter),
        "property getter": (SmallDataTextTransformer.text_columns.fget, SmallDataTextTransformer),
        "property setter": (SmallDataTextTransformer.text_columns.fset, SmallDataTextTransformer),
        "functools.wraps": (TA1.transform.__wrapped__, TA1),
    }


@pytest.mark.parametrize("lib", PICKLERS)
@pytest.mark.parametrize("kind", ["classmethod", "classmethod of a library class", "classmethod of a base class",
                                  "property getter", "property setter", "functools.wraps"])
def test_function_behind_a_wrapper_pickles_by_reference(layer_probe, kind, lib):
    f, owner = wrapped_functions(layer_probe)[kind]
    assert type(f) is NATIVE
    stream = lib.dumps(f)
    assert lib.loads(stream) is f
    # By reference: the stream names the class and does not carry the function.
    assert owner.__name__.encode() in stream and len(stream) < 300


# Fitted objects that keep native functions: how to build and fit one, what it
# computes, the functions it keeps and, where those are module-level, which.
def dates():
    return np.array([["2020-12-31 23:59:58", 1.0], [None, 2.0], ["2021-01-04 06:07:08", 3.0]], dtype=object)


def numbers():
    X = np.column_stack([np.arange(1.0, 11.0), np.arange(10.0) % 3 + 1, np.linspace(-2.0, 5.0, 10)])
    return X, ["a", "b", "c"], ["float64"] * 3


def integers():
    X = np.column_stack([np.arange(10) % 3, np.arange(10) % 4, (np.arange(10) + 1) * 86400 * 10**9])
    return X.astype("int64"), ["a", "b", "t"], ["int64"] * 3


def factory_transform(name, data):
    X, names, dtypes = data()
    return TransformBase.GetTransformObj(name).fit(X, None, names, dtypes), lambda t: t.transform(X)


def regression():
    X = np.arange(20, dtype=float).reshape(10, 2)
    y = X[:, 0] * 2 + np.sin(X[:, 1])
    return LinearRegression().fit(X, y), X, y


def scorer(name):
    model, X, y = regression()
    return get_scorer(name), lambda s: s(model, X, y)


FITTED = {
    "clock_parts stage": (
        lambda: (clock_parts.WeekExtractTransformer([0]).fit(dates()), lambda s: s.transform(dates())),
        lambda s: [s.func], None),
    "TA1 cube": (lambda: factory_transform("cube", numbers), lambda t: [t.fun, *t.feat_constraints],
                 [RowOps.cube, FC.is_not_categorical]),
    "TA1 sigmoid": (lambda: factory_transform("sigmoid", numbers), lambda t: [t.fun, *t.feat_constraints],
                    [RowOps.sigmoid, FC.is_not_categorical]),
    "TA1 dtextr": (lambda: factory_transform("dtextr", integers), lambda t: [t.fun, *t.feat_constraints],
                   [RowOps.date_extract, FC.is_epoch]),
    "TGen pair": (lambda: factory_transform("pair", integers),
                  lambda t: [t.fun, *(p for ps in t.feat_constraints_list for p in ps)],
                  [RowOps.hash_pair, FC.is_lt80pc_unique_int, FC.is_lt80pc_unique_int]),
    "gini scorer": (lambda: scorer("normalized_gini_coefficient"), lambda s: [s._score_func],
                    [quarn_libs.sklearn.extra_metrics.ExtraMetrics.normalized_gini_coefficient]),
    "rmse scorer": (lambda: scorer("neg_root_mean_squared_error"), lambda s: [s._score_func],
                    [quarn_libs.sklearn.extra_metrics.ExtraMetrics.root_mean_squared_error]),
}


def same_result(a, b):
    a, b = np.asarray(a), np.asarray(b)
    assert a.dtype == b.dtype and a.shape == b.shape
    assert all(x == y or (x != x and y != y) for x, y in zip(a.ravel(), b.ravel()))


@pytest.mark.parametrize("lib", PICKLERS)
@pytest.mark.parametrize("row", list(FITTED))
def test_fitted_object_keeps_its_functions_through_pickling(row, lib):
    build, kept, module_level = FITTED[row]
    fitted, run = build()
    restored = lib.loads(lib.dumps(fitted))
    before, after = kept(fitted), kept(restored)
    assert all(type(f) is NATIVE for f in before)
    if module_level is None:
        # Made at run time: made again, a function of the same name.
        assert [f.__qualname__ for f in after] == [f.__qualname__ for f in before]
        assert all(a is not b and type(a) is NATIVE for a, b in zip(after, before))
    else:
        assert all(a is b for a, b in zip(after, module_level)) and len(after) == len(module_level)
        assert all(a is b for a, b in zip(before, module_level))
    same_result(run(restored), run(fitted))
