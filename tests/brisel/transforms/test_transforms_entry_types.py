"""Entries of the wrong type in the collections the public calls read item by
item: a call answers as the interpreter does for the step that reads the
entry, with its own error where that step fails. Each case runs in a child
interpreter, since a call that takes an entry for a tuple it is not may crash.
The expected outcome is computed here, by running that step in Python."""
import numpy as np
import pytest

from optional_libs import needs_xgboost
from signal_child import run_child

CHILD = r'''
import sys

import numpy as np

call, text = sys.argv[1], sys.argv[2]
entry = eval(text)


def extension():
    from quarn_libs.brisel.transforms.feature_forge import TGen
    # Four numeric columns, every one feasible for the second argument.
    t = TGen(np.add, "f", 2, [["numeric"]] * 2, [[], []], tgraph=None)
    return t.get_candidates_sub(np.ones((3, 4)), 1, [entry], list("abcd"), ["float64"] * 4)


class Items:
    def items(self):
        return [entry]


def parameters_shown():
    from quarn_libs.brisel.transforms.estimator_shim import BriselTransformer

    class Shown(BriselTransformer):
        def get_params(self, deep=True):
            return Items()

    Shown.__qualname__ = "Shown"
    return repr(Shown()).removeprefix("__main__.")


def evaluation_set():
    import quarn_libs.estimators.xgboost as qx
    X = np.array([[0.0, 1.0], [1.0, 0.0]] * 3)
    qx.XGBClassifier(n_estimators=2, n_jobs=1).fit(X, np.array(["no", "yes"] * 3), eval_set=[entry], verbose=False)


try:
    print("ok", repr(globals()[call]()))
except Exception as e:
    print(type(e).__name__, e)
'''


# The step of each call that reads one entry, as Python code.
def extension(entry):
    # The entry is asked whether it holds the id first, then extended.
    return [entry + (c,) for c in range(4) if c not in entry]


def parameters_shown(entry):
    key, value = entry
    quote = "'" if type(value) is str else ""
    return "Shown(%s = %s%s%s)" % (key, quote, value, quote)


def evaluation_set(entry):
    X, y = entry


REFERENCES = {"extension": extension, "parameters_shown": parameters_shown, "evaluation_set": evaluation_set}

ENTRIES = {"str": "'ab'", "int": "5", "dict": "{'k': 1}", "list": "['k', 1]", "None": "None"}
# An entry of the expected type, whose answer stays what it was.
VALID = {"extension": "(2,)", "parameters_shown": "('k', 1)"}


def case(call, kind, text, marks=()):
    return pytest.param(call, text, id="%s-%s" % (call, kind), marks=marks)


CASES = [case(call, kind, text) for call in ("extension", "parameters_shown") for kind, text in ENTRIES.items()]
CASES += [case(call, "tuple", text) for call, text in VALID.items()]
# A str or a two-item list unpacks, and the rest is XGBoost's: only the
# entries that fail to unpack.
CASES += [case("evaluation_set", kind, ENTRIES[kind], marks=needs_xgboost) for kind in ("int", "dict", "None")]


def outcome(step, entry):
    try:
        return "ok " + repr(step(entry))
    except Exception as e:
        return "%s %s" % (type(e).__name__, e)


@pytest.mark.parametrize("call, text", CASES)
def test_an_entry_is_read_as_the_interpreter_reads_it(call, text):
    code, out, err = run_child(CHILD, call, text)
    assert code == 0, err[-3000:]
    assert out.rstrip("\n") == outcome(REFERENCES[call], eval(text)), err[-3000:]


def test_a_result_named_tuple_is_read_through_its_protocols():
    # The result's kind is its class's name: a class called "tuple" that is
    # no tuple is indexed and iterated as Python indexes and iterates it.
    from quarn_libs.brisel.transforms.feature_forge import TGen

    X = np.arange(6.0).reshape(3, 2)
    unreadable = type("tuple", (), {})
    pair = type("tuple", (), {"__getitem__": lambda self, i: (X[:, 0], X[:, 1])[i]})
    t = TGen(lambda a, b: unreadable(), "f", 2, [["numeric"]] * 2, [[], []], tgraph=None)
    t.fit(X, None, list("ab"), [X.dtype] * 2)
    with pytest.raises(TypeError, match="^'tuple' object is not subscriptable$"):
        t.transform(X)
    t.fun = lambda a, b: pair()
    expected = np.hstack([X] + [X[:, [0, 1]]] * 2)
    np.testing.assert_array_equal(t.transform(X), expected)
