"""A module's own names, read when its functions run, as a Python function reads its globals.

Deleting such a name from the module makes the next call that reads it fail
with the interpreter's NameError, in every module alike.
"""
import contextlib
import importlib
import subprocess
import sys
import types

import numpy as np
import pandas as pd
import pytest

from optional_libs import needs_xgboost

X = np.array([[1.0, 2.0], [3.0, 4.0], [5.0, 6.0], [7.0, 8.0]])
y = np.array([0, 1, 0, 1])


def _lean_stage(m):
    class Stage(m.LeanStage):
        def fit(self, X, y=None):
            return self

        def transform(self, X):
            return X

    return Stage


class _Tunable:
    def get_param_objects(self):
        return {}


# (module, name deleted, a call that reads it); the call receives the module's
# objects as they were before the deletion.
CASES = [
    ("brisel.transforms.estimator_shim", "BriselTransformer", lambda m: m.BriselTransformer()),
    ("brisel.transforms.feature_forge", "FrameTools", lambda m: m.FrameTools.get_basic_types("numeric")),
    ("brisel.transforms.feature_forge", "TA1", lambda m: m.TransformBase.GetTransformObj("sqrt", None, False)),
    ("brisel.transforms.feature_forge_more", "uuid", lambda m: m.StringLabeler()),
    ("brisel.transforms.feature_forge_more", "np", lambda m: m.StringLabeler.get_epochs_from_datetime(
        None, pd.Series(["2020-01-01"]))),
    ("detectors.date_time.calendar_probe", "setValueOrDefault", lambda m: m.DateDatasetDetector(X, y)),
    ("estimators.xgboost", "LabelEncoder", lambda m: m.XGBClassifier().fit(X, y)),
    ("mixins.optimization", "get_param_dist_from_objects",
     lambda m: type("T", (_Tunable, m.OptimizationParametersMixin), {})().get_param_dist()),
    ("sklearn.extra_metrics", "mean_squared_error",
     lambda m: m.ExtraMetrics.root_mean_squared_error([1.0], [2.0])),
    ("transformers.date_time.calendar_stage", "global_missing_values_reference_list",
     lambda m: m.DateTransformer()),
    ("transformers.exportable", "np", lambda m: m.is_all_missing(np.array([1.0]), [])),
    ("transformers.exportable", "convert_float32", lambda m: m.float32_transform().fit(X).transform(X)),
    ("transformers.lean_field_stage", "np", lambda m: m.LeanFieldStage.perform_delete(None, X, 0)),
    ("transformers.lean_stage", "LeanStage", lambda m: _lean_stage(m)()),
    ("transformers.word_stages", "SmallDataTextDetector", lambda m: m.TextTransformer([])),
    ("utils.col_checks", "is_categorical", lambda m: m.is_not_categorical(pd.Series([1, 2, 3]))),
    ("utils.frame_tools", "FrameTools", lambda m: m.FrameTools.get_basic_types("numeric")),
    ("utils.hyper_space", "NullParameter", lambda m: m.Parameter.construct_from_range("a", None)),
    ("utils.hyper_space", "FloatParameter", lambda m: m.Parameter.construct_from_range("a", (0.0, 1.0, 0.5))),
    ("utils.prep_kernels", "setValueOrDefault", lambda m: m.FCplus.is_column_string(X)),
    ("utils.prep_kernels", "FC", lambda m: m.FCplus.is_column_constant(pd.DataFrame(X))),
    ("utils.row_pick", "train_test_split", lambda m: m.sample(X, y, test_size=0.5)),
    ("utils.split_guard", "filter_list", lambda m: m.numpy_split_on_target_values(y, X, [1], True)),
]


@contextlib.contextmanager
def deleted(module, name):
    """`del module.name` for the duration; afterwards the name is back in its
    place (other tests compare the order of the module body's names)."""
    namespace = vars(module)
    order = list(namespace)
    value = namespace.pop(name)
    try:
        yield
    finally:
        namespace[name] = value
        for later in order[order.index(name) + 1:]:
            if later in namespace:
                namespace[later] = namespace.pop(later)


@pytest.mark.parametrize("module, name, call", [
    pytest.param(*c, id=f"{c[0]}.{c[1]}", marks=[needs_xgboost] if c[0] == "estimators.xgboost" else []) for c in CASES])
def test_a_deleted_global_is_a_name_error(module, name, call):
    mod = importlib.import_module("quarn_libs." + module)
    objects = types.SimpleNamespace(**vars(mod))
    with deleted(mod, name), pytest.raises(NameError) as caught:
        call(objects)
    assert list(vars(mod)) == list(vars(objects))
    with pytest.raises(NameError) as python:
        eval(name, {})  # what a Python function of the module would raise
    assert (str(caught.value), caught.value.name) == (str(python.value), python.value.name) == (
        f"name '{name}' is not defined", name)


def test_globals_shadow_the_builtins_and_the_builtins_come_next(layer_probe, monkeypatch):
    # The interpreter's order for a global: the module's namespace, then the builtins.
    assert layer_probe.read_global("Square") is layer_probe.Square
    assert layer_probe.read_global("len") is len
    monkeypatch.setattr(layer_probe, "len", "own", raising=False)
    assert layer_probe.read_global("len") == "own"


# A fresh interpreter, so that the probe surely loads before the library module.
OWN_NAMESPACE = """
import importlib.util, sys
found = importlib.util.spec_from_file_location("_layer_probe", sys.argv[1])
probe = importlib.util.module_from_spec(found)
found.loader.exec_module(probe)
from quarn_libs.utils import frame_tools
print(probe.read_global("Square") is probe.Square, frame_tools.FrameTools.get_basic_types("int") != [])
try:
    probe.read_global("FrameTools")
except NameError as e:
    print(e)
"""


def test_each_module_reads_its_own_namespace(layer_probe_path):
    # Every extension module links its own copy of the layer: loading another
    # module does not change the namespace the probe reads, nor the reverse.
    out = subprocess.run([sys.executable, "-c", OWN_NAMESPACE, str(layer_probe_path)],
                         capture_output=True, text=True)
    assert out.returncode == 0, out.stderr
    assert out.stdout == "True True\nname 'FrameTools' is not defined\n"
