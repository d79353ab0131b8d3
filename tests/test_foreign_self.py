"""Every method of every class of the package, called with a foreign `self`
(an int, a plain object) and None for each argument it requires, ends in a
Python answer or a Python error, never in a crash: a method that reaches for
its own object finds none there. The classes and their methods are found by
walking the modules, one child interpreter a module; a child that crashes is
named by the call it had begun, which is then run alone."""
import json
import pkgutil

import pytest

import quarn_libs
from signal_child import run_child

MODULES = sorted(m.name for m in pkgutil.walk_packages(quarn_libs.__path__, "quarn_libs.") if not m.ispkg)

# Child code: calls each method of each class defined in the module (or only
# the call named by a second argument), printing "start <call>" before and the
# outcome, a line of JSON, after.
CALLS = r'''
import importlib, inspect, json, sys

module = importlib.import_module(sys.argv[1])
only = sys.argv[2] if len(sys.argv) > 2 else None
SELVES = {"an int": lambda: 5, "an object()": object}


def arguments(function):
    """None for each parameter after the first that has no default."""
    try:
        params = list(inspect.signature(function).parameters.values())[1:]
    except (TypeError, ValueError):
        return (), {}
    args = [None for p in params if p.kind == p.POSITIONAL_OR_KEYWORD and p.default is p.empty]
    kwargs = {p.name: None for p in params if p.kind == p.KEYWORD_ONLY and p.default is p.empty}
    return args, kwargs


def methods():
    for cname, cls in sorted(vars(module).items()):
        if not inspect.isclass(cls) or cls.__module__ != module.__name__:
            continue
        for name, value in sorted(vars(cls).items()):
            if isinstance(value, staticmethod):
                continue  # it takes no object of its own
            if isinstance(value, classmethod):
                yield "%s.%s" % (cname, name), value.__func__
            elif isinstance(value, property):
                for part in ("fget", "fset", "fdel"):
                    if getattr(value, part) is not None:
                        yield "%s.%s.%s" % (cname, name, part), getattr(value, part)
            elif callable(value) and not inspect.isclass(value):
                yield "%s.%s" % (cname, name), value


METHODS = list(methods())
print("calls", len(METHODS) * len(SELVES) if only is None else 1, flush=True)
for call, function in METHODS:
    args, kwargs = arguments(function)
    for kind, make in SELVES.items():
        key = "%s with %s" % (call, kind)
        if only is not None and key != only:
            continue
        print("start", key, flush=True)
        try:
            function(make(), *args, **kwargs)
            outcome = "returned"
        except Exception as e:
            outcome = type(e).__name__
        print(json.dumps([key, outcome]), flush=True)
'''


def run_calls(module, only=None):
    """(returncode, the count of calls to make, {call: outcome}, the call last begun, stderr) of a child
    that makes the calls."""
    code, out, err = run_child(CALLS, module, *([only] if only else []))
    calls, outcomes, begun = None, {}, None
    for line in out.splitlines():
        if line.startswith("calls "):
            calls = int(line.split()[1])
        elif line.startswith("start "):
            begun = line[len("start "):]
        elif line.startswith("["):
            key, outcome = json.loads(line)
            outcomes[key] = outcome
    return code, calls, outcomes, begun, err


def test_the_modules_are_walked():
    assert len(MODULES) == 26
    assert "quarn_libs.transformers.lean_stage" in MODULES


@pytest.mark.parametrize("module", MODULES)
def test_a_method_called_on_a_foreign_self_ends_in_a_python_error(module):
    code, calls, outcomes, begun, err = run_calls(module)
    if code != 0:
        alone = run_calls(module, begun)[0]
        pytest.fail("the child ended with %d during %s (alone: %d)\n%s" % (code, begun, alone, err[-3000:]))
    assert len(outcomes) == calls, err[-3000:]
    # Every call is answered or refused with a Python error; none is a native fault.
    faults = {k: o for k, o in outcomes.items() if o == "SystemError"}
    assert not faults


def test_lean_stage_init_on_a_foreign_self_is_a_type_error():
    # The call that crashed without the check of super()'s result.
    outcomes = run_calls("quarn_libs.transformers.lean_stage", "LeanStage.__init__ with an int")[2]
    assert outcomes == {"LeanStage.__init__ with an int": "TypeError"}
