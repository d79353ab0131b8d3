"""A C++ exception that no code raised as a Python error is a native fault: it
reaches Python as SystemError, naming its C++ type and its words, on every way
from C++ back to Python (a call through the class layer, a binding of
pybind11's own, a module's entry). A kernel's limit is the library's refusal
and stays a RuntimeError in its own words, and a failed allocation a
MemoryError. A Python error that the C++ code met stays itself, with the
traceback of the Python code it came from; a fault thrown while such an error
is pending is a SystemError caused by it."""
import importlib
import inspect
import json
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
    "bad_alloc": (MemoryError, r""),
    # A fault while a Python error is pending: that error is the fault's cause.
    "pending": (SystemError, r"C\+\+ exception std::logic_error: a lookup's error was left pending"),
    # The error of Python code that the C++ code called reaches Python as itself.
    "error_already_set": (json.JSONDecodeError,
                          r"Expecting property name enclosed in double quotes: line 1 column 2 \(char 1\)"),
}
# The cause each kind's error carries (class and words); None for the others.
CAUSES = {"pending": (KeyError, "'the key looked up'")}
# The frames of the Python code that the C++ code called, which the
# traceback keeps after those of the caller: json.loads and what it called.
CALLED = {"error_already_set": [["json/__init__.py", "loads"], ["json/decoder.py", "decode"],
                                ["json/decoder.py", "raw_decode"]]}


def described(error):
    """What the tests compare of an error, as plain data a child process can
    print: its class (module and name), its words, its cause's class and
    words (or None), and the frames of its traceback, each as its file
    (folder and name) and function."""
    import os

    def name(cls):
        return cls.__module__ + "." + cls.__qualname__

    frames = []
    tb = error.__traceback__
    while tb is not None:
        path = tb.tb_frame.f_code.co_filename
        frames.append([os.path.basename(os.path.dirname(path)) + "/" + os.path.basename(path),
                       tb.tb_frame.f_code.co_name])
        tb = tb.tb_next
    cause = error.__cause__
    return {"class": name(type(error)), "words": str(error),
            "cause": None if cause is None else [name(type(cause)), str(cause)], "frames": frames}


# Loads the probe once per kind, its body throwing that kind: a load that
# fails leaves nothing cached, so the next load runs the body again. Each
# kind's line is its error as described() gives it, or null.
LOAD_THROWING = """
    import importlib.util, json, os, sys
    {described}
    for kind in sys.argv[1:]:
        os.environ["QL_PROBE_FAULT"] = "throw " + kind
        found = importlib.util.spec_from_file_location("_layer_probe", {path!r})
        try:
            found.loader.exec_module(importlib.util.module_from_spec(found))
            print(json.dumps([kind, None]))
        except BaseException as e:
            print(json.dumps([kind, described(e)]))
"""


@pytest.fixture(scope="module")
def module_entry_errors(layer_probe_path):
    """Each kind as the import of a probe whose body throws it fails: {kind: described(error)}."""
    code = textwrap.dedent(LOAD_THROWING).format(described=inspect.getsource(described), path=str(layer_probe_path))
    done = subprocess.run([sys.executable, "-c", code, *KINDS], capture_output=True, text=True, timeout=120,
                          env={k: v for k, v in os.environ.items() if k != "QL_PROBE_FAULT"})
    assert done.returncode == 0, done.stderr
    errors = dict(json.loads(line) for line in done.stdout.splitlines())
    assert list(errors) == list(KINDS), done.stdout
    return errors


def class_named(name):
    """The class described() names."""
    module, _, qualname = name.rpartition(".")
    return getattr(importlib.import_module(module), qualname)


PATHS = ["class layer", "pybind11's own binding", "module entry"]


@pytest.mark.parametrize("path", PATHS)
@pytest.mark.parametrize("kind", sorted(KINDS))
def test_a_cpp_exception_reaches_python_as_what_it_stands_for(layer_probe, module_entry_errors, path, kind):
    expected, words = KINDS[kind]
    if path == "module entry":
        error = module_entry_errors[kind]
        assert error is not None, "the probe loaded"
    else:
        call = layer_probe.throw_cpp if path == "class layer" else layer_probe.throw_cpp_pybind11
        with pytest.raises(BaseException) as caught:
            call(kind)
        error = described(caught.value)
    cls = class_named(error["class"])
    assert cls is expected, error["class"]
    assert re.fullmatch(words, error["words"]), error["words"]
    cause = error["cause"] and (class_named(error["cause"][0]), error["cause"][1])
    assert cause == CAUSES.get(kind), error["cause"]
    # The traceback keeps the frames of the Python code the C++ code called,
    # after the caller's.
    called = CALLED.get(kind)
    if called is not None:
        assert error["frames"][-len(called):] == called, error["frames"]
    # The harness takes a fault for no answer, and the limit, a failed
    # allocation or Python's own error for the library's refusal.
    assert native_fault(cls.__new__(cls)) is (expected is SystemError)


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
