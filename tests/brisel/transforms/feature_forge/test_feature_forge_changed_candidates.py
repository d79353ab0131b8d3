"""A transform's function or estimator may change the transform's own
candidate list (colids_, colid_pairs_, col_id_pairs_, candidates_), its
fitted objects (tobjects_) or its function (fun) while a call walks them:
extend a list, clear it, swap its entries or replace it with None, rebind the
function. The call goes on with what it took when it began, in serial mode
and in pool mode, and answers as it would have without the change; a change
made while fit runs leaves one fitted object per candidate the fit began
with. Each row runs in a child interpreter: a call that read past what it
holds would crash it."""
import pathlib

import pytest

from signal_child import run_child

CHANGED_BY_USER_CODE = r"""
import sys, types
sys.path[:0] = sys.argv[1:3]
import numpy as np
import pandas as pd
import quarn_libs.brisel.transforms.feature_forge as ff
from ff_graph_double import TransformGraphDouble
from ff_serial_pool import SerialPool
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TB1, TB2, TGen

kind, change, when, what = sys.argv[3:7]
CANDIDATES = {"TA1": "colids_", "TA2": "colid_pairs_", "TB1": "colids_", "TB2": "col_id_pairs_"}.get(kind, "candidates_")
ATTR = {"candidates": CANDIDATES, "fitted": "tobjects_", "function": "fun"}[what]
# Pool mode runs its calls in this process, where they can reach the transform.
ff.multiprocessing = types.SimpleNamespace(Pool=SerialPool)
X = np.arange(12.0).reshape(4, 3) + 1
NAMES, DTYPES = list("abc"), ["float64"] * 3
armed = None  # the transform whose list the next user call changes, once


def user_code():
    global armed
    t, armed = armed, None
    if t is None:
        return
    if change == "rebind":
        t.fun = zero
        return
    items = getattr(t, ATTR)
    if change == "swap":
        items[:] = [Zero() for _ in items]
    elif change == "extend":
        items.extend([items[0]] * 1000)
    elif change == "clear":
        items.clear()
    else:
        setattr(t, ATTR, None)


def work(*cols):
    user_code()
    return sum(np.asarray(c, dtype=float).reshape(len(X), -1) * 10 ** k for k, c in enumerate(cols))


def zero(*cols):
    return np.zeros((len(X), 1))


class Zero:
    def transform(self, *data):
        return zero()


class Estimator:
    def fit(self, *data):
        if when == "fit":
            user_code()
        return self

    def transform(self, *data):
        return work(*data)


def build(graph):
    if kind == "TA1":
        return TA1(work, "w", ["float64"], tgraph=graph)
    if kind == "TA2":
        return TA2(work, "w", ["float64"], None, ["float64"], None, tgraph=graph)
    if kind == "TB1":
        return TB1(Estimator, "e", ["float64"], None, tgraph=graph)
    if kind == "TB2":
        return TB2(Estimator, "e", ["float64"], None, ["float64"], None, tgraph=graph)
    if kind == "TGen":
        return TGen(work, "g", 2, [["float64"]] * 2, [[], []], tgraph=graph)
    return TGen(Estimator, "g", 1, [["float64"]], [[]], tgraph=graph)


def fit(t):
    return t.fit(X, None) if kind == "TB2" else t.fit(X, None, NAMES, DTYPES)


def answer(call, t):
    try:
        out = call()
    except Exception as e:
        return type(e).__name__
    if isinstance(out, pd.DataFrame):
        return repr((out.columns.tolist(), out.values.tolist()))
    return repr((out.tolist(), t.new_column_names_))


def outcome(graph, call, change_it):
    global armed
    t = build(graph)
    if call == "transform":
        fit(t)
        armed = t if change_it else None
        return answer(lambda: t.transform(X, 2, True), t)
    armed = t if change_it else None
    if kind == "TB2":
        return answer(lambda: t.fit_transform(X, np.zeros(len(X))), t)
    return answer(lambda: t.fit_transform(X, np.zeros(len(X)), col_names=NAMES, col_dtypes=DTYPES), t)


if when == "transform":
    routes = ("serial", "pool") if kind in ("TA1", "TA2", "TB1") else ("serial",)
    for route in routes:
        graph = TransformGraphDouble(None, True) if route == "pool" else None
        for call in ("transform", "fit_transform"):
            plain, changed = outcome(graph, call, False), outcome(graph, call, True)
            print(route, call, "as unchanged" if changed == plain else "%s instead of %s" % (changed, plain))
else:
    plain = fit(build(None))
    t = build(None)
    armed = t
    fit(t)
    print("fitted", len(t.tobjects_), "of", len(plain.tobjects_), "then", answer(lambda: t.transform(X, 2, True), t))
"""

HERE = pathlib.Path(__file__).resolve().parent
CHANGES = ["extend", "clear", "None"]


def child(kind, change, when, what="candidates"):
    code, out, err = run_child(CHANGED_BY_USER_CODE, HERE, HERE.parents[2], kind, change, when, what)
    assert code == 0, "the child ended with %d: %s" % (code, err[-2000:])
    return out.splitlines()


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("kind", ["TA1", "TA2", "TB1", "TB2", "TGen", "TGen with an estimator"])
def test_a_change_to_the_candidates_while_transform_runs_leaves_its_answer_as_it_was(kind, change):
    lines = child(kind, change, "transform")
    routes = ["serial", "pool"] if kind in ("TA1", "TA2", "TB1") else ["serial"]
    assert lines == ["%s %s as unchanged" % (route, call) for route in routes for call in ("transform", "fit_transform")]


# What a transform fitted while its candidates were changed then answers:
# the changed list is read as it stands, the fitted objects as the fit left them.
AFTER_FIT = {"extend": "IndexError", "clear": "answer", "None": "TypeError"}


@pytest.mark.parametrize("change", CHANGES)
@pytest.mark.parametrize("kind", ["TB1", "TB2", "TGen with an estimator"])
def test_a_change_to_the_candidates_while_fit_runs_fits_each_candidate_the_fit_began_with(kind, change):
    [line] = child(kind, change, "fit")
    fitted, count, of, began_with, then, answer = line.split(" ", 5)
    assert (fitted, of, then) == ("fitted", "of", "then") and int(began_with) > 0
    assert count == began_with, line
    assert (answer if answer[0].isalpha() else "answer") == AFTER_FIT[change], line


@pytest.mark.parametrize("kind, what, change", [
    (kind, "fitted", change) for kind in ("TB1", "TB2", "TGen with an estimator")
    for change in ("swap", "extend", "clear", "None")
] + [
    (kind, "function", change) for kind in ("TA1", "TA2", "TGen") for change in ("rebind", "None")
])
def test_a_change_to_the_fitted_objects_or_the_function_while_transform_runs_leaves_its_answer_as_it_was(
        kind, what, change):
    lines = child(kind, change, "transform", what)
    routes = ["serial", "pool"] if kind in ("TA1", "TA2", "TB1") else ["serial"]
    assert lines == ["%s %s as unchanged" % (route, call) for route in routes for call in ("transform", "fit_transform")]
