"""A C++ exception that no code raised as a Python error is a native fault: it
reaches Python as SystemError, naming its C++ type and its words, on every way
from C++ back to Python (a call through the class layer, a binding of
pybind11's own, a module's entry). A kernel's limit is the library's refusal
and stays a RuntimeError in its own words."""
import builtins
import os
import re
import subprocess
import sys
import textwrap

import pytest

from hostile_inputs import native_fault

# The probe's throw_cpp: each kind, and what it reaches Python as.
KINDS = {
    "out_of_range": (SystemError, r"C\+\+ exception std::out_of_range: vector::_M_range_check: "
                                  r"__n \(which is 3\) >= this->size\(\) \(which is 3\)"),
    "logic_error": (SystemError, r"C\+\+ exception std::logic_error: unreadable key column"),
    "invalid_argument": (SystemError, r"C\+\+ exception std::invalid_argument: stoi"),
    "length_error": (SystemError, r"C\+\+ exception std::length_error: vector::reserve"),
    "runtime_error": (SystemError, r"C\+\+ exception std::runtime_error: a state the code never expected"),
    "bad_optional_access": (SystemError, r"C\+\+ exception std::bad_optional_access: bad optional access"),
    "limit": (RuntimeError, r"a table holds at most 3 keys"),
}

# Loads the probe once per kind, its body throwing that kind: a load that
# fails leaves nothing cached, so the next load runs the body again.
LOAD_THROWING = """
    import importlib.util, os, sys
    for kind in sys.argv[1:]:
        os.environ["QL_PROBE_FAULT"] = "throw " + kind
        found = importlib.util.spec_from_file_location("_layer_probe", {path!r})
        try:
            found.loader.exec_module(importlib.util.module_from_spec(found))
            print(kind, "loaded", "", sep="\\t")
        except BaseException as e:
            print(kind, type(e).__name__, e, sep="\\t")
"""


@pytest.fixture(scope="module")
def module_entry_errors(layer_probe_path):
    """Each kind as the import of a probe whose body throws it fails: {kind: error rebuilt from its class and words}."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(LOAD_THROWING.format(path=str(layer_probe_path))),
                           *KINDS], capture_output=True, text=True, timeout=120,
                          env={k: v for k, v in os.environ.items() if k != "QL_PROBE_FAULT"})
    assert done.returncode == 0, done.stderr
    errors = {}
    for line in done.stdout.splitlines():
        kind, name, words = line.split("\t")
        errors[kind] = getattr(builtins, name, Exception)(words) if name != "loaded" else None
    assert list(errors) == list(KINDS), done.stdout
    return errors


PATHS = ["class layer", "pybind11's own binding", "module entry"]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_a_cpp_exception_reaches_python_as_what_it_stands_for(layer_probe, module_entry_errors, path, kind):
    expected, words = KINDS[kind]
    if path == "module entry":
        error = module_entry_errors[kind]
    else:
        call = layer_probe.throw_cpp if path == "class layer" else layer_probe.throw_cpp_pybind11
        with pytest.raises(BaseException) as caught:
            call(kind)
        error = caught.value
    assert type(error) is expected
    assert re.fullmatch(words, str(error)), str(error)
    # The harness takes a fault for no answer, and the limit for the library's refusal.
    assert native_fault(error) is (expected is SystemError)


@pytest.mark.parametrize("path", ["class layer", "pybind11's own binding"])
def test_a_refusal_the_code_chose_keeps_its_class(layer_probe, path):
    call = layer_probe.throw_cpp if path == "class layer" else layer_probe.throw_cpp_pybind11
    with pytest.raises(ValueError, match="^no such kind: none such$") as caught:
        call("none such")
    assert not native_fault(caught.value)
    # A wrong argument type is the argument's refusal.
    with pytest.raises(TypeError) as caught:
        call(3)
    assert not native_fault(caught.value)
