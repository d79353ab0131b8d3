"""XGBClassifier with its own label encoder in front of XGBoost's."""
import logging
import os
import pathlib
import inspect
import re
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from sklearn.preprocessing import LabelEncoder

from optional_libs import needs_xgboost

try:
    import xgboost
except ModuleNotFoundError:  # installed without the extra xgboost-wrapper
    xgboost = None
# Without XGBoost these tests skip rather than stop the suite's collection;
# the module's loading without it is tested in test_dependencies.py too.
pytestmark = needs_xgboost

import quarn_libs.estimators.xgboost as qx
from hostile_inputs import survives_debug_allocator

X = np.array([[0.0, 1.0], [0.1, 0.9], [0.2, 1.1], [1.0, 0.0], [0.9, 0.1], [1.1, 0.2]] * 3)
TEXT = np.array(["no", "no", "no", "yes", "yes", "yes"] * 3)


# The base's methods that hand X to XGBoost other than fit and predict (score
# calls predict), in XGBoost 1.7.6 and 2.0.3 alike.
GUARDED = ["predict_proba", "apply"]


def small(**kwargs):
    return qx.XGBClassifier(n_estimators=5, max_depth=2, n_jobs=1, **kwargs)


def test_module_body():
    assert qx.XGBClassifierBase is xgboost.XGBClassifier and qx.LabelEncoder is LabelEncoder
    assert qx.XGBClassifier.__bases__ == (xgboost.XGBClassifier,)
    assert qx.XGBClassifier.__module__ == "quarn_libs.estimators.xgboost"
    own = [k for k in vars(qx.XGBClassifier) if k in ("__init__", "fit", "predict") or not k.startswith("__")]
    # Beside its own three, the class holds only the guards of the base's
    # methods that hand X to XGBoost: they refuse a file name, nothing more.
    assert own == ["__init__", "fit", "predict"] + GUARDED


@pytest.mark.parametrize("labels", [TEXT, np.where(TEXT == "no", 3, 7), np.where(TEXT == "no", -1.5, 2.5)])
def test_labels_of_any_kind(labels):
    clf = small()
    assert clf.fit(X, labels) is clf
    assert clf.classes_.tolist() == [0, 1]  # the booster only ever saw codes
    assert clf._le_transformer.classes_.tolist() == sorted(set(labels.tolist()))
    assert clf.predict(X).tolist() == labels.tolist()
    proba = clf.predict_proba(X)
    assert proba.shape == (len(X), 2) and (proba[:, 1] > 0.5).tolist() == (labels == sorted(labels)[-1]).tolist()


def test_refit_replaces_the_labels():
    clf = small().fit(X, TEXT)
    three = np.array(["a", "b", "c"] * 6)
    assert clf.fit(X, three)._le_transformer.classes_.tolist() == ["a", "b", "c"]
    assert set(clf.predict(X).tolist()) <= {"a", "b", "c"}


def test_keywords_reach_the_base_class():
    clf = small(learning_rate=0.5)
    params = clf.get_params()
    assert params["n_estimators"] == 5 and params["learning_rate"] == 0.5
    with pytest.raises(TypeError):
        qx.XGBClassifier(5)
    clf.fit(X, TEXT, sample_weight=np.ones(len(X)), verbose=False)
    # Predict keywords reach the base too: XGBoost refuses an empty iteration range.
    with pytest.raises(xgboost.core.XGBoostError, match=r"Check failed: tree_begin <= tree_end \(3 vs\. 1\)"):
        clf.predict(X, iteration_range=(3, 1))
    assert clf.predict(X, iteration_range=(0, 5)).tolist() == clf.predict(X).tolist()


def test_eval_set_labels_are_encoded_like_y():
    clf = small(eval_metric="logloss")
    holdout = np.array(["yes", "no"] * 3)
    eval_set = [(X[:6], holdout)]
    clf.fit(X, TEXT, eval_set=eval_set, verbose=False)
    assert eval_set[0][1] is holdout  # the caller's list is left as it was
    assert len(clf.evals_result()["validation_0"]["logloss"]) == 5
    with pytest.raises(ValueError, match="unseen labels"):
        small().fit(X, TEXT, eval_set=[(X[:2], np.array(["maybe", "no"]))])


def test_unsortable_labels_fail_before_training():
    clf = small()
    with pytest.raises(TypeError):
        clf.fit(X, np.array([1, "a"] * 9, dtype=object))
    assert not hasattr(clf._le_transformer, "classes_") and not hasattr(clf, "classes_")


# What XGBoost would read as the name of a data file (a text or a path object),
# and bytes, which are a text too.
FILE_NAMES = ["?", b"?", pathlib.Path("?"), np.str_("?"), np.bytes_(b"?")]


def refused(call, what, bad):
    message = f"{what} must be an array or a frame of values, not {type(bad).__name__}"
    with pytest.raises(TypeError, match="^" + re.escape(message) + "$"):
        call()


def fit_refused(bad):
    clf = small()
    refused(lambda: clf.fit(bad, TEXT), "X", bad)
    assert not hasattr(clf._le_transformer, "classes_") and not hasattr(clf, "classes_")


def predict_refused(bad):
    clf = small().fit(X, TEXT)
    refused(lambda: clf.predict(bad), "X", bad)
    refused(lambda: clf.score(bad, TEXT), "X", bad)
    assert clf.predict(X).tolist() == TEXT.tolist()


def eval_set_refused(bad):
    clf = small()
    refused(lambda: clf.fit(X, TEXT, eval_set=[(X, TEXT), (bad, TEXT)]), "the X of an evaluation set", bad)
    assert not hasattr(clf, "classes_")  # the booster was never trained


def guarded_refused(name):
    def check(bad):
        clf = small().fit(X, TEXT)
        refused(lambda: getattr(clf, name)(bad), "X", bad)
        # Any other X, and every other argument, is the base's business.
        base = getattr(xgboost.XGBClassifier, name)
        signature = inspect.signature(base)
        later = list(signature.parameters)[2:]
        positional = tuple((0, 2) if p == "iteration_range" else signature.parameters[p].default
                           for p in later[:later.index("iteration_range") + 1])
        for args, kwargs in [((X,), {}), ((), {"X": X[:2]}), ((X,), {"iteration_range": (0, 2)}),
                             ((X,) + positional, {})]:
            np.testing.assert_array_equal(getattr(clf, name)(*args, **kwargs), base(clf, *args, **kwargs))
        assert not np.array_equal(getattr(clf, name)(X, *positional), base(clf, X))  # the range reached the base
        with pytest.raises(TypeError):
            getattr(clf, name)(X, *positional, None, None, None, None)

    return check


FILE_NAME_ROUTES = {"fit": fit_refused, "predict": predict_refused, "eval_set": eval_set_refused,
                    **{name: guarded_refused(name) for name in GUARDED}}


@pytest.mark.parametrize("route", sorted(FILE_NAME_ROUTES))
def test_a_file_name_as_X_is_refused_before_xgboost_reads_it(route):
    # XGBoost's file reader ends the process on a name like "?": a child runs it.
    survived, errors = survives_debug_allocator(__file__, (
        "from test_xgboost_classifier import FILE_NAMES, FILE_NAME_ROUTES\n"
        f"for bad in FILE_NAMES:\n    FILE_NAME_ROUTES[{route!r}](bad)"))
    assert survived, errors


def test_loads_without_the_library():
    script = textwrap.dedent("""
        import logging, sys
        sys.modules["xgboost"] = None
        records = []
        class Keep(logging.Handler):
            def emit(self, record):
                records.append(record)
        logging.getLogger().addHandler(Keep())
        import quarn_libs.estimators.xgboost as qx
        print(len(records), records[0].levelname)
        print(records[0].getMessage())
        print(hasattr(qx, "XGBClassifier"), hasattr(qx, "XGBClassifierBase"), qx.LabelEncoder.__name__)
        try:
            from quarn_libs.estimators.xgboost import XGBClassifier
        except ImportError:
            print("ImportError")
    """)
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, env=os.environ.copy())
    assert out.returncode == 0, out.stderr
    lines = out.stdout.split("\n")
    assert lines[0] == "1 WARNING"
    assert lines[1].endswith(": quarn_libs.estimators.XGBClassifier will be unavailable. To install, run:")
    assert "xgboost" in lines[1]
    assert lines[2] == "pip install 'quarn-libs[xgboost-wrapper]'"
    assert lines[3:5] == ["False False LabelEncoder", "ImportError"]
