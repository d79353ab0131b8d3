"""The harness of the hostile-input tests (hostile_inputs.py) catches the
faults it is there for: toy kernels carry them, and the tests it builds fail
on them. A case whose outcome is an error of the test's own code fails
instead of comparing that error with itself."""
import datetime
import itertools
import os
import pathlib
import signal
import subprocess
import sys
import threading
import time
import warnings

import numpy as np
import pandas as pd
import pytest

import hostile_inputs
import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.prep_kernels as pk
from hostile_budget import BudgetError, examples_budget
from hostile_inputs import (ANSWERED_OTHERWISE, GUARD_COLUMNS, ODD_EXAMPLES, STORM_COLUMNS, AtCollection, Kernel,
                            Raises, answer, assert_answers_under_storm, assert_survives_debug_allocator, byte_swapped,
                            debug_child, during_collections, finalizer_storm, holding, make_hostile_tests,
                            make_layout_test, make_storm_test, object_column, outcome, seeded, storm_column, strided,
                            survives_debug_allocator, told, told_and_warned, told_while_handling, tracked_allocations,
                            twin)
from hostile_inputs import ONE_COLUMN_LAYOUTS, normalise
from signal_child import run_child

MATRIX = np.arange(8.0).reshape(4, 2)

# The tests make_hostile_tests returns, in its order.
ODD, TYPED, EMPTYING, WRONG_ARGUMENTS, STORM, GUARD = range(6)

# What the harness is there to try, written out here rather than read from
# it, so that a layout or a kind it drops fails these tests.
EVERY_LAYOUT = ("read_only", "strided", "reversed", "fortran", "unaligned")
STORM_KINDS = ("big ints", "floats", "mixed", "texts")
GUARD_KINDS = STORM_KINDS + ("float64", "int64", "U3")


# Each layout of a matrix of one column, and what its array shows of it.
ONE_COLUMN_SIGNS = {
    "C": lambda M: M.flags.c_contiguous and M.flags.aligned and M.dtype.isnative and M.flags.writeable,
    "Fortran": lambda M: M.flags.f_contiguous and M.flags.aligned and M.dtype.isnative,
    "column of a wider matrix": lambda M: M.strides[0] == 2 * M.itemsize and (M.base[:, 1] == M.dtype.type(7)).all(),
    "reversed": lambda M: M.strides[0] == -M.itemsize,
    "read-only": lambda M: not M.flags.writeable,
    "byte-swapped": lambda M: not M.dtype.isnative and M.flags.aligned,
    "unaligned": lambda M: not M.flags.aligned and M.dtype.isnative,
    "byte-swapped unaligned": lambda M: not M.flags.aligned and not M.dtype.isnative,
}


@pytest.mark.parametrize("layout", ONE_COLUMN_SIGNS)
@pytest.mark.parametrize("values", [np.array([0.0, np.nan, 2.5]), np.array([3, 1, 2]), np.array(["ab", "c", ""])],
                         ids=["f8", "i8", "U2"])
def test_a_column_as_a_matrix_of_one_column_in_each_layout(values, layout):
    assert set(ONE_COLUMN_LAYOUTS) == set(ONE_COLUMN_SIGNS)
    M = ONE_COLUMN_LAYOUTS[layout](values)
    assert M.shape == (3, 1) and M.dtype.newbyteorder("=") == values.dtype
    assert normalise(M[:, 0]) == normalise(values)
    assert ONE_COLUMN_SIGNS[layout](M)


def layout_dependent(X):
    """A kernel that answers one more on a column that is not native,
    aligned and C-contiguous, as one that reads its buffer as if it were."""
    return X.size + (not (X.flags.aligned and X.flags.c_contiguous and X.dtype.isnative))


# The layouts in which it answers otherwise: all but a read-only copy.
DIFFERING = {"strided", "reversed", "fortran", "unaligned"}


@pytest.mark.parametrize("layout", EVERY_LAYOUT)
@pytest.mark.parametrize("entry", [layout_dependent, Kernel(layout_dependent)], ids=["call", "Kernel"])
def test_a_layout_test_fails_where_the_answer_depends_on_the_layout(entry, layout):
    test = make_layout_test({"toy": entry}, {"matrix": MATRIX})
    if layout in DIFFERING:
        with pytest.raises(AssertionError):
            test("toy", "matrix", layout)
    else:
        test("toy", "matrix", layout)


# A fault of each kind the hostile tables' layout tests are there to catch,
# and the layout that shows it: each layout by name, and the byte order.
FAULTS = {
    "read_only": Kernel(lambda X: X.size + (not X.flags.writeable)),
    "strided": Kernel(lambda X: X.size + (not X.flags.c_contiguous)),
    "reversed": Kernel(lambda X: X.size + (X.strides[0] < 0)),
    "fortran": Kernel(lambda X: X.size + (X.flags.f_contiguous and not X.flags.c_contiguous), matrix=True),
    "unaligned": Kernel(lambda X: X.size + (not X.flags.aligned)),
    "big_endian": Kernel(lambda X: X.size + (not X.dtype.isnative)),
}


@pytest.mark.parametrize("test_index, fault", [(ODD, layout) for layout in EVERY_LAYOUT]
                         + [(TYPED, layout) for layout in EVERY_LAYOUT + ("big_endian",)])
def test_the_hostile_layout_tests_fail_where_the_answer_depends_on_the_layout(test_index, fault):
    test = make_hostile_tests({"toy": FAULTS[fault]})[test_index]
    with pytest.raises(AssertionError) as raised:
        test("toy")
    assert repr(fault) in str(raised.value), raised.value


def contiguous(X):
    return X.flags.c_contiguous


def refuses_apart(X):
    """Answers on a column of floats or texts; refuses any other (the
    explicit examples of ints, whatever the draws) with one error
    C-contiguous and another in other layouts."""
    if X.dtype == object:
        answers = all(type(x) in (float, str) for x in X)
    else:
        answers = X.dtype.kind in "fU"
    if answers:
        return X.size
    return int("x") if contiguous(X) else len(5)


# Toys whose answer on a C-contiguous column differs from the one in another
# layout in one respect of the comparison: whether the two cases built over
# them fail (the odd elements and the typed columns), for a kernel whose
# figures are its own and for one whose figures a library computes.
COMPARED = {
    "dtype kind": (lambda X: np.arange(3, dtype="f8" if contiguous(X) else "i8"), True, True),
    "item size": (lambda X: np.arange(3, dtype="f8" if contiguous(X) else "f4"), True, True),
    "shape": (lambda X: np.zeros(2) if contiguous(X) else np.zeros((1, 2)), True, True),
    "values": (lambda X: [1, 2] if contiguous(X) else [1, 3], True, True),
    "a text for a number": (lambda X: ["1"] if contiguous(X) else [1], True, True),
    "a refusal for an answer": (lambda X: float(X.size) if contiguous(X) else int("x"), True, True),
    "one refusal for another": (refuses_apart, True, False),
    "a float a millionth apart": (lambda X: 1.0 if contiguous(X) else 1.000001, True, True),
    "a float in its last places": (lambda X: 0.1 + 0.2 if contiguous(X) else 0.3, True, False),
}


@pytest.mark.parametrize("library_figures", [False, True])
@pytest.mark.parametrize("test_index", [ODD, TYPED])
@pytest.mark.parametrize("difference", sorted(COMPARED))
def test_the_answer_comparison_fails_on_each_difference(difference, test_index, library_figures):
    toy, fails_own, fails_library = COMPARED[difference]
    test = make_hostile_tests({"toy": Kernel(toy, library_figures=library_figures)})[test_index]
    if fails_library if library_figures else fails_own:
        with pytest.raises(AssertionError) as raised:
            test("toy")
        assert "'strided'" in str(raised.value), raised.value
    else:
        test("toy")


def durations_apart(X):
    """A duration that is a second longer on a column that is not
    C-contiguous."""
    return [datetime.timedelta(seconds=X.shape[0] + (not contiguous(X)))]


def durations_alike():
    """A kernel that answers the same duration in every layout, a new
    object at each call, which it keeps: an answer known by the object's
    identity would differ at every call."""
    kept = []

    def toy(X):
        kept.append([datetime.timedelta(seconds=X.shape[0])])
        return kept[-1]

    return toy


# The cases that compare a kernel's answers in two layouts: the layout test
# through told(), the hostile tables' through outcome().
COMPARING = {
    "layout test": lambda toy: make_layout_test({"toy": toy}, {"matrix": MATRIX})("toy", "matrix", "strided"),
    "odd elements": lambda toy: make_hostile_tests({"toy": Kernel(toy)})[ODD]("toy"),
    "typed columns": lambda toy: make_hostile_tests({"toy": Kernel(toy)})[TYPED]("toy"),
}


@pytest.mark.parametrize("case", sorted(COMPARING))
def test_durations_are_compared_by_their_value(case):
    with pytest.raises(AssertionError):
        COMPARING[case](durations_apart)
    COMPARING[case](durations_alike())


@pytest.mark.parametrize("tell", [told, answer, told_while_handling])
def test_two_durations_are_told_apart(tell):
    assert tell(durations_apart, MATRIX.copy()) != tell(durations_apart, strided(MATRIX))


def warns(times):
    """A kernel that gives one warning `times` times, from one line."""

    def toy(X):
        for _ in range(times):
            warnings.warn("a warning of the kernel's", UserWarning)
        return X.size

    return toy


@pytest.mark.parametrize("times", [0, 1, 2, 3])
def test_told_and_warned_records_every_warning_a_call_gives(times):
    # Every one, though the interpreter shows a warning given again at the
    # same line only once by default: a call that warns twice is told
    # apart from one that warns once, and one that warns from one that
    # does not.
    warned = [(UserWarning, "a warning of the kernel's")] * times
    assert told_and_warned(warns(times), MATRIX.copy()) == (("ok", 8), warned)


@pytest.mark.parametrize("swapped", [False, True])
@pytest.mark.parametrize("dtype", ["f2", "f4", "f8", "g"])
def test_a_signalling_nan_is_written_where_asked_and_nowhere_else(dtype, swapped):
    if dtype == "g" and np.finfo(np.longdouble).nmant != 63:
        pytest.skip("the long double is no x87 extended double")
    values = [1.5, -2.0, 0.25, 3.0]
    x = hostile_inputs.with_signalling_nan(values, dtype, [1, 3], swapped)
    assert x.dtype == np.dtype(dtype).newbyteorder() if swapped else x.dtype == np.dtype(dtype)
    assert np.isnan(x).tolist() == [False, True, False, True]
    assert x[[0, 2]].tolist() == [1.5, 0.25]
    # Quiet bit clear, fraction not zero: the fraction's two highest bits
    # read as the entry's native bytes hold them.
    native = x.astype(x.dtype.newbyteorder("=")) if swapped else x
    raw = native.view(np.uint8).reshape(len(values), -1)
    top = {2: (1, 0x03), 4: (2, 0x60), 8: (6, 0x0C), 16: (7, 0x60)}[x.dtype.itemsize]
    assert [raw[p, top[0]] & top[1] for p in (1, 3)] == [{2: 0x01, 4: 0x20, 8: 0x04, 16: 0x20}[x.dtype.itemsize]] * 2


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("dtype, wider", [("f4", "f8"), ("i2", "i4"), ("U2", "U3")])
def test_an_array_is_told_apart_by_its_item_size_but_not_by_its_byte_order(dtype, wider, tell):
    values = np.array([1, 2, 3]).astype(dtype)
    assert values.astype(wider).tolist() == values.tolist()
    assert tell(np.copy, values) != tell(np.copy, values.astype(wider))
    assert tell(np.copy, values) == tell(np.copy, byte_swapped(values))


# Toys that answer otherwise byte-swapped: on every column, or on a half
# float only, as a library that computes a half float at its own precision
# rounds it otherwise byte-swapped (own_precision).
def swapped(X):
    return not X.dtype.isnative


BYTE_ORDER = {
    "every column": (lambda X: X.size + swapped(X), True),
    "a half float": (lambda X: X.size + (swapped(X) and X.dtype.kind == "f" and X.dtype.itemsize == 2), False),
}


@pytest.mark.parametrize("case", sorted(BYTE_ORDER))
def test_a_kernel_of_the_inputs_own_precision_is_tried_byte_swapped_but_for_the_floats_it_names(case):
    toy, fails = BYTE_ORDER[case]
    kernel = Kernel(toy, library_figures=True, own_precision=("f2",))
    test = make_hostile_tests({"toy": kernel})[TYPED]
    if fails:
        with pytest.raises(AssertionError, match="big_endian"):
            test("toy")
    else:
        test("toy")
    # Without the marking, every byte-swapped column is compared.
    with pytest.raises(AssertionError, match="big_endian"):
        make_hostile_tests({"toy": Kernel(BYTE_ORDER["a half float"][0])})[TYPED]("toy")


# Every dtype a column may have, as the typed case draws them and beyond:
# the draws reach some only with a budget far above CI's.
EVERY_DTYPE = ("f2", "f4", "f8", "f16", "c8", "c16", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "b1", "U3",
               "M8[D]", "m8[s]")


@pytest.mark.parametrize("own_precision, spared", [
    ((), []), (("f2",), ["f2"]), (("f2", "f4"), ["f2", "f4"]), (("float32",), ["f4"]), ((np.float16,), ["f2"]),
], ids=["none", "f2", "f2 f4", "float32", "np.float16"])
def test_only_the_floats_named_of_the_inputs_own_precision_are_spared_byte_swapped(own_precision, spared):
    kernel = Kernel(len, own_precision=own_precision)
    assert [d for d in EVERY_DTYPE if kernel.spared_byte_swapped(np.dtype(d))] == spared


@pytest.mark.parametrize("library_figures", [False, True])
@pytest.mark.parametrize("fault", ["unknown", "no error set"])
@pytest.mark.parametrize("test_index", [ODD, TYPED])
def test_a_native_fault_in_any_layout_fails_the_case(layer_probe, test_index, fault, library_figures):
    # The kernel refuses every column that is not C-contiguous anyway: the
    # native fault stands where another refusal would be taken as alike.
    def toy(X):
        return X.size if contiguous(X) else layer_probe.native_fault(fault, X)

    with pytest.raises(AssertionError, match="a native fault"):
        make_hostile_tests({"toy": Kernel(toy, library_figures=library_figures)})[test_index]("toy")


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("fault", ["unknown", "no error set"])
def test_a_native_fault_is_no_outcome(layer_probe, fault, tell):
    with pytest.raises(AssertionError, match="a native fault"):
        tell(layer_probe.native_fault, fault, MATRIX.copy())
    # The library's own refusal of the probe's argument is an outcome.
    assert tell(layer_probe.native_fault, "none such", MATRIX.copy())[0] in ("raised", ("raised", ValueError))


def raised_by_the_library(error_class, words):
    """A kernel that ends in a new error_class(words) at each call, raised
    in code that the library (map) calls: the library's outcome, not the
    test's own error."""
    def fail(x):
        raise error_class(words)

    return lambda X: list(map(fail, X))


# A native fault as it reaches Python, raised without the probe: the
# SystemError of a C++ exception, of one of no known type, and of pybind11's
# own internal error.
NATIVE_FAULTS = {
    "a C++ exception": raised_by_the_library(SystemError, "C++ exception std::out_of_range: vector::_M_range_check"),
    "an unknown exception": raised_by_the_library(SystemError, "unknown C++ exception"),
    "an internal error": raised_by_the_library(SystemError, "C++ exception std::runtime_error: Internal error: "
                                                            "pybind11::error_already_set called while Python error"
                                                            " indicator not set."),
}


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("fault", sorted(NATIVE_FAULTS))
def test_a_native_fault_raised_in_python_is_no_outcome(fault, tell):
    with pytest.raises(AssertionError, match="a native fault"):
        tell(NATIVE_FAULTS[fault], MATRIX.copy())
    # A RuntimeError, even in the words of a fault, is a refusal the library chose.
    refusal = tell(raised_by_the_library(RuntimeError, "Caught an unknown exception!"), MATRIX.copy())
    assert refusal[0] == ("raised", RuntimeError) if tell is answer else refusal[:2] == ("raised", RuntimeError)


def test_a_native_fault_of_a_self_emptying_column_fails_its_case(layer_probe):
    def faults_if_emptied(X):
        entries = list(X)
        for x in entries:
            try:
                hash(x)
            except Exception:  # noqa: BLE001 - an element whose hash raises changes nothing
                pass
        emptied = any(X[i] is not entries[i] for i in range(len(entries)))
        return layer_probe.native_fault("unknown", X) if emptied else X.size

    # On a plain column it answers.
    assert outcome(faults_if_emptied, object_column(["a", 1])) == ("ok", 2)
    with pytest.raises(AssertionError, match="a native fault"):
        make_hostile_tests({"toy": Kernel(faults_if_emptied)})[EMPTYING]("toy")


def test_a_native_fault_on_a_wrong_argument_fails_its_case(layer_probe):
    def faults_unless_an_array(X):
        return X.size if isinstance(X, np.ndarray) else layer_probe.native_fault("unknown", X)

    with pytest.raises(AssertionError, match="a native fault"):
        make_hostile_tests({"toy": Kernel(faults_unless_an_array)})[WRONG_ARGUMENTS]("toy")
    make_hostile_tests({"toy": Kernel(lambda X: np.size(X))})[WRONG_ARGUMENTS]("toy")


def broken(X):
    raise ValueError("a fault of the test's own")


class Imputer(ex.CatImputer):
    """A class of the test's own whose construction is the library's."""


# Calls whose error is raised by the test's own code: the library never ran.
THE_TESTS_OWN = {
    "not callable": seeded(Kernel(layout_dependent)),
    "an index of the test's": lambda X: pk.numpy_isin(X[:, 5], ["?"]),
    "wrong arguments to the test's function": Kernel(lambda X, y: X).call,
    "a raise of the test's": Kernel(broken).call,
    "a name the test lacks": lambda X: pk.numpy_isin(X, undefined_name),  # noqa: F821
    "wrong arguments to the test's class": lambda X: Raises(X),
}
# Calls whose error is the library's (or a library it calls), or an error of
# the test's code that the library called back.
THE_LIBRARYS = {
    "the library refuses the argument": lambda X: pk.numpy_isin(X, 5),
    "a hostile element the library compares": lambda X: pk.numpy_isin(object_column([Raises()]), ["?"]),
    "pandas refuses the columns": lambda X: pd.DataFrame(X, columns=["a"]),
    "NumPy refuses the shapes": lambda X: np.stack([X, X[:1]]),
    "the library's constructor refuses the arguments": lambda X: Imputer(X, 1, 2, 3, 4, 5),
}


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("name", sorted(THE_TESTS_OWN))
def test_an_error_of_the_tests_own_code_fails_the_case(name, tell):
    with pytest.raises(AssertionError, match="the test's own code raised"):
        tell(THE_TESTS_OWN[name], MATRIX.copy())


@pytest.mark.parametrize("tell", [outcome, told, answer, told_while_handling])
@pytest.mark.parametrize("name", sorted(THE_LIBRARYS))
def test_an_error_of_the_library_is_an_outcome(name, tell):
    result = tell(THE_LIBRARYS[name], MATRIX.copy())
    assert result[0][0] == "raised" if tell is answer else result[0] == "raised", result


def test_a_layout_test_of_a_call_that_fails_in_the_test_fails():
    test = make_layout_test({"not callable": object()}, {"matrix": MATRIX})
    with pytest.raises(AssertionError, match="the test's own code raised TypeError"):
        test("not callable", "matrix", "strided")


def sanitized():
    """Whether AddressSanitizer's runtime is loaded in this process."""
    try:
        with open("/proc/self/maps") as maps:
            return "libasan" in maps.read()
    except OSError:
        return False


@pytest.mark.skipif(sanitized() or "debug" in os.environ.get("PYTHONMALLOC", ""),
                    reason="the sanitizer reports the read of freed memory itself, and the debug allocator's"
                           " overwritten memory ends the process")
def test_the_storm_fails_a_kernel_that_reads_a_freed_entry(layer_probe):
    kernel = Kernel(layer_probe.read_entry_after_allocating)
    assert told(kernel.call, storm_column("texts")) == ("ok", "v0")
    with pytest.raises(AssertionError, match=ANSWERED_OTHERWISE):
        assert_answers_under_storm(kernel, lambda: storm_column("texts"), "zz")


def allocator():
    """The memory allocator this process runs, as PYTHONMALLOC names them
    ("pymalloc", "malloc", "pymalloc_debug" ...): asked of the interpreter,
    whatever the environment says."""
    import _testcapi

    return _testcapi.pymem_getallocatorsname()


# The limit of a storm's fills under each allocator, in a child started with
# these options: fills beyond the first only where freed memory is handed
# out again as it lay, under Python's own allocator with no debug hooks.
FILL_LIMITS = {
    (): ("pymalloc", 4096),
    ("PYTHONMALLOC=pymalloc",): ("pymalloc", 4096),
    ("PYTHONMALLOC=malloc",): ("malloc", 0),
    ("PYTHONMALLOC=debug",): ("pymalloc_debug", 0),
    ("-X", "dev"): ("pymalloc_debug", 0),
}


def test_the_fill_limit_follows_the_allocator_the_process_runs():
    env = {k: v for k, v in os.environ.items() if k not in ("PYTHONMALLOC", "PYTHONDEVMODE")}
    code = ("import sys; sys.path.insert(0, %r); import _testcapi, hostile_inputs;"
            " print(_testcapi.pymem_getallocatorsname(), hostile_inputs.FILL_LIMIT)" % str(TESTS))
    children = {}
    for options in FILL_LIMITS:
        settings = dict(o.split("=", 1) for o in options if "=" in o)
        flags = [o for o in options if "=" not in o]
        children[options] = subprocess.Popen([sys.executable, *flags, "-c", code], env=dict(env, **settings),
                                             cwd=TESTS, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    got = {}
    for options, child in children.items():
        out, err = child.communicate(timeout=300)
        assert child.returncode == 0, (options, err[-2000:])
        name, limit = out.split()
        got[options] = (name, int(limit))
    assert got == FILL_LIMITS


def in_a_child_under_the_debug_allocator(parent):
    """Passes in a process other than `parent` that runs Python's debug
    allocator, and nowhere else."""
    assert (os.getpid() != parent, allocator()) == (True, "pymalloc_debug")


def not_under_the_debug_allocator():
    """A check that fails only under Python's debug allocator."""
    assert allocator() != "pymalloc_debug"


def test_a_call_checked_under_the_debug_allocator_runs_in_a_child_that_runs_it():
    assert_survives_debug_allocator(__file__, "in_a_child_under_the_debug_allocator", os.getpid())
    # A check that fails there fails the test, with the child's traceback.
    with pytest.raises(AssertionError, match="Traceback"):
        assert_survives_debug_allocator(__file__, "not_under_the_debug_allocator")


class Entry:
    pass


def test_holding_keeps_every_entry_alive_through_the_call_and_lets_it_go_after():
    # The call frees the column's entries as a rewriting element would; a
    # hold taken before it keeps them alive to its end, with no allocator's
    # help, and only that long.
    import weakref

    X = np.empty(4, dtype=object)
    X[:] = [Entry() for _ in range(4)]
    refs = [weakref.ref(e) for e in X]
    alive_inside = []

    def call(X, *rest):
        X[...] = None
        alive_inside.append(sum(r() is not None for r in refs))
        return rest

    assert holding(call)(X, 1, "two") == (1, "two")
    assert alive_inside == [4]
    assert [r() for r in refs] == [None] * 4


def crashes_as_it_ends():
    """Returns, and has the process crash as it ends (SIGSEGV, with no
    handler between, a sanitizer's included), once what it printed reached
    its reader."""
    import atexit

    def crash():
        sys.stdout.flush()
        signal.signal(signal.SIGSEGV, signal.SIG_DFL)
        os.kill(os.getpid(), signal.SIGSEGV)

    atexit.register(crash)


def test_a_child_that_crashes_as_it_ends_has_not_survived():
    # The child printed that it survived, and then crashed.
    code, out, _ = run_child("import sys; sys.path.insert(0, %r)\nimport test_hostile_inputs as t\n"
                             "t.crashes_as_it_ends()\nprint('survived')" % str(TESTS))
    assert (code, out.split()[-1:]) == (-signal.SIGSEGV, ["survived"]), (code, out)
    assert survives_debug_allocator(__file__, "import test_hostile_inputs as t\nt.crashes_as_it_ends()")[0] is False
    with pytest.raises(AssertionError):
        assert_survives_debug_allocator(__file__, "crashes_as_it_ends")


# How a checked function ends its child, and whether the child survived its
# statements: only a function that returns has let them run to their end,
# whatever its exit status and whatever it printed.
ENDINGS = {
    "returns": (lambda: None, True),
    "prints survived, returns": (lambda: print("survived"), True),
    "sys.exit(0)": (lambda: sys.exit(0), False),
    "os._exit(0)": (lambda: os._exit(0), False),
    "prints survived, sys.exit(0)": (lambda: (print("survived"), sys.exit(0)), False),
}


def ends(how):
    """Ends as ENDINGS says, its lines printed out first."""
    try:
        ENDINGS[how][0]()
    finally:
        sys.stdout.flush()


@pytest.mark.parametrize("how", ENDINGS)
def test_a_child_survives_its_statements_only_if_they_ran_to_their_end(how):
    statements = "import test_hostile_inputs as t\nt.ends(%r)" % how
    ran = ENDINGS[how][1]
    # Every child ends with status 0.
    assert debug_child(__file__, statements)[:2] == (0, ran)
    assert survives_debug_allocator(__file__, statements)[0] is ran
    if not ran:
        with pytest.raises(AssertionError):
            assert_survives_debug_allocator(__file__, "ends", how)


@pytest.mark.skipif(allocator() != "pymalloc", reason="only Python's own allocator hands out freed memory in pools")
def test_a_strike_fills_the_memory_of_every_entry_it_frees_wherever_its_pool_lies():
    # The allocator hands out memory of the newest pool with room first. The
    # texts made first take every block freed before, so that the entries
    # are made block after block, each between two neighbours, one of which
    # at least shares its pool (an entry that takes a pool's last block has
    # its next neighbour in the next). Their pools are filled up, given room
    # by freeing the neighbours, and then hundreds of pools with room are
    # put before theirs: texts of the entries' size, one in 32 freed. The
    # strike is made by hand, with nothing else of the storm's running, so
    # that the entries it frees are these.
    texts, fill = STORM_COLUMNS["texts"]
    before = [twin(fill) for _ in range(16_000)]
    column, neighbours = np.empty(len(texts), dtype=object), [twin("aa")]
    for i, text in enumerate(texts):
        column[i] = twin(text)
        neighbours.append(twin("aa"))
    addresses = [id(x) for x in column]
    ahead = [twin(fill) for _ in range(64_000)]
    del neighbours[:]
    del ahead[::32]
    storm = finalizer_storm(column, fill)
    storm.active = True
    storm._strike()
    storm.active = False
    filled = {id(x) for x in storm.kept if x == fill}
    assert [a for a in addresses if a not in filled] == [], (len(before), len(storm.kept))
    # The window was hit: the first fills met the pools put before.
    assert storm.sought > 100, storm.sought


@pytest.mark.parametrize("tell", [told, told_while_handling])
@pytest.mark.parametrize("kind", ["list", "dict", "1-tuple", "2-tuple", "3-tuple"])
def test_the_storm_strikes_at_a_kernels_first_allocation_every_time(layer_probe, kind, tell):
    # The kernel never lets go of the interpreter, so no other thread (the
    # test run's own: pytest-xdist's worker reads its orders in one) runs
    # during its call, nor while the call is prepared: none takes the
    # collection, nor frees an object of the kind into a free list, whose
    # reuse would allocate nothing.
    for trial in range(5):
        column = storm_column("texts")
        with finalizer_storm(column, "zz") as storm:
            assert tell(storm.armed(layer_probe.allocate_first), kind, column)[0] == "ok"
        # The kernel's one allocation is the one collection inside it.
        assert (storm.inside, storm.disturbed) == (1, False), (trial, storm.inside, storm.strikes)


class Tracked:
    """An object the collector tracks, with no free list: each one made is
    an allocation, which collects under the storm."""


def test_a_collection_in_another_thread_strikes_nothing_and_leaves_garbage():
    # The other thread allocates while this one waits for it: its
    # collections strike nothing, but leave garbage, at which this thread's
    # next collection strikes.
    column = storm_column("texts")
    struck_there = []

    def allocate():
        time.sleep(0.05)  # till this thread waits for it
        strikes = storm.strikes
        made = [Tracked() for _ in range(100)]
        struck_there.append((storm.strikes - strikes, len(made)))

    with finalizer_storm(column, "zz") as storm:
        thread = threading.Thread(target=allocate)
        thread.start()
        thread.join()
        strikes = storm.strikes
        Tracked()
        struck_here = storm.strikes - strikes
    assert (struck_there, struck_here) == ([(0, 100)], 1)


def test_a_call_during_which_another_thread_collected_is_disturbed_and_made_again():
    # The kernel lets another thread run and collect in its first call only;
    # what it makes itself is one list.
    calls = []

    def kernel(X):
        calls.append(X)
        if len(calls) == 1:
            thread = threading.Thread(target=lambda: [Tracked() for _ in range(10)])
            thread.start()
            thread.join()
        return [X]

    column = storm_column("texts")
    with finalizer_storm(column, "zz") as storm:
        storm.armed(kernel)(column)
    assert storm.disturbed
    calls.clear()
    assert tracked_allocations(Kernel(kernel), lambda: storm_column("texts"), "zz") == 1


def disturbed_after_each_plain_call(disturbed):
    """A kernel that makes nothing the collector tracks, but in its first
    call under a storm after each call without one, during which another
    thread collects (a thread it starts and waits for): what that call's
    storm counts is no count of the kernel's. Each such call is appended to
    `disturbed`."""
    after_plain = [True]

    def kernel(X):
        if sys.getswitchinterval() != hostile_inputs.KEPT_WAITING:
            after_plain[0] = True
        elif after_plain[0]:
            after_plain[0] = False
            thread = threading.Thread(target=lambda: [Tracked() for _ in range(10)])
            thread.start()
            thread.join()
            disturbed.append(X)
        return X.size

    return kernel


def test_a_storm_call_during_which_another_thread_collected_is_made_again():
    # Listed as making no tracked object, which holds of every call but the
    # disturbed ones, one plainly and one while an error is handled: each is
    # made again, and the count of the call made again stands.
    disturbed = []
    kernel = Kernel(disturbed_after_each_plain_call(disturbed))
    assert_answers_under_storm(kernel, column_of_texts, "zz", untracked=True)
    assert len(disturbed) == 2, disturbed


def busy_for(seconds):
    """Runs Python code, letting go of the interpreter only when another
    thread asks for it."""
    deadline = time.perf_counter() + seconds
    while time.perf_counter() < deadline:
        pass


class Ticking:
    """A thread that counts a tick (`ticks`) and lets go of the interpreter
    at once, over and over: whenever this thread runs Python code, that one
    waits for the interpreter, takes it as soon as this one lets go, and
    asks for it after the switch interval."""

    def __enter__(self):
        self.ticks, self.running = [], True
        self.thread = threading.Thread(target=self._count)
        self.thread.start()
        return self

    def _count(self):
        while self.running:
            self.ticks.append(None)
            time.sleep(0)

    def __exit__(self, *exc):
        self.running = False
        self.thread.join()
        return False


def test_no_other_thread_runs_while_others_are_kept_waiting(monkeypatch):
    # The ticking thread asks for the interpreter after 50 ms here, and
    # after 1 s while others are kept waiting.
    monkeypatch.setattr(hostile_inputs, "KEPT_WAITING", 1.0)

    def next_tick(within):
        seen, deadline = len(ticking.ticks), time.perf_counter() + within
        while len(ticking.ticks) == seen and time.perf_counter() < deadline:
            pass
        return len(ticking.ticks) > seen

    interval = sys.getswitchinterval()
    sys.setswitchinterval(0.05)
    usual = sys.getswitchinterval()  # as the interpreter holds it, in microseconds
    rounds = []
    try:
        with Ticking() as ticking:
            for _ in range(3):
                # Entered while the other thread has waited on the usual
                # interval for 20 ms: it would ask 30 ms into the block.
                assert next_tick(1.0)
                busy_for(0.02)
                with hostile_inputs.others_kept_waiting():
                    assert sys.getswitchinterval() == 1.0, sys.getswitchinterval()
                    seen = len(ticking.ticks)
                    busy_for(0.1)
                    during = len(ticking.ticks) - seen
                assert sys.getswitchinterval() == usual, sys.getswitchinterval()
                # Afterwards it runs again within the usual interval,
                # waiting on the long one no longer.
                rounds.append((during, next_tick(0.5)))
    finally:
        sys.setswitchinterval(interval)
    assert rounds == [(0, True)] * 3, rounds


def test_a_strike_lets_no_other_thread_run():
    # Every strike inside the call looks at the frame it stopped, here
    # frames of code that no strike has seen before (functions compiled
    # anew, in a file of the tests), and lets the ticking thread no chance
    # to run meanwhile: another thread could not collect, this one's
    # collection running, and what it freed the call would be handed.
    namespace = {}
    exec(compile("".join("def fresh%d(X):\n    return [X]\n" % k for k in range(300)), __file__, "exec"), namespace)
    fresh = [namespace["fresh%d" % k] for k in range(300)]

    def kernel(X):
        seen, strikes = len(ticking.ticks), storm.strikes
        made = [function(X) for function in fresh]  # held: no list is handed back freed
        return len(ticking.ticks) - seen, storm.strikes - strikes, len(made)

    column = storm_column("texts")
    with Ticking() as ticking, finalizer_storm(column, "zz") as storm:
        ran, struck, made = storm.armed(kernel)(column)
    assert (ran, struck >= made) == (0, True), (ran, struck, made)


def armed_call(call):
    column = storm_column("texts")
    with finalizer_storm(column, "zz") as storm:
        return storm.armed(call)(column)


def call_during_collections(call):
    return during_collections(call, storm_column("texts"), AtCollection(None, None, None))[0]


@pytest.mark.parametrize("make", [armed_call, call_during_collections])
def test_a_call_under_the_storm_runs_with_other_threads_kept_waiting(make):
    interval = sys.getswitchinterval()
    kept = make(lambda X: sys.getswitchinterval())
    assert (kept, sys.getswitchinterval()) == (hostile_inputs.KEPT_WAITING, interval)



# A kernel that makes a list and then raises: sorted() copies its argument
# into a new list before its comparison of a text with 1 fails.
SORTS_WITH_ONE = Kernel(lambda X: sorted([X[0], 1]))


def test_a_kernel_that_allocates_then_raises_is_struck_inside():
    column = lambda: storm_column("mixed")  # noqa: E731
    assert told(SORTS_WITH_ONE.call, column())[:2] == ("raised", TypeError)
    assert_answers_under_storm(SORTS_WITH_ONE, column, STORM_COLUMNS["mixed"][1])
    with pytest.raises(AssertionError, match="struck inside the calls"):
        assert_answers_under_storm(SORTS_WITH_ONE, column, STORM_COLUMNS["mixed"][1], untracked=True)


@pytest.mark.parametrize("tell", [told, told_while_handling])
@pytest.mark.parametrize("kind, made", [("list", 1), ("dict", 1), ("1-tuple", 1), ("refused", 0)])
def test_the_frame_free_count_counts_what_a_library_call_makes(layer_probe, kind, made, tell):
    kernel = Kernel(layer_probe.allocate_first, arguments=lambda X: (kind, X))
    if kind == "refused":
        # A library call that refuses its argument at once: what its error
        # makes is not counted as the call's.
        kernel = Kernel(len, arguments=lambda X: (5,))
    assert tracked_allocations(kernel, lambda: storm_column("texts"), "zz", tell) == made


def test_an_untracked_listing_of_a_kernel_that_allocates_fails(layer_probe):
    kernel = Kernel(layer_probe.allocate_first, arguments=lambda X: ("list", X))
    with pytest.raises(AssertionError, match="struck inside the calls"):
        assert_answers_under_storm(kernel, lambda: storm_column("texts"), "zz", untracked=True)


# A library kernel that refuses every column it is handed (its references
# are no container), and one that answers on every column.
REFUSES_ALL = Kernel(pk.numpy_isin, arguments=lambda X: (X, 5))
ANSWERS_ALL = Kernel(pk.numpy_isin, arguments=lambda X: (X, ["?"]))


def test_the_guard_fails_a_kernel_that_refuses_every_column():
    guard = make_hostile_tests({"toy": REFUSES_ALL})[5]
    with pytest.raises(AssertionError, match="refuses every column the table tries it on"):
        guard("toy")
    make_hostile_tests({"toy": ANSWERS_ALL})[5]("toy")


@pytest.mark.parametrize("test_index, arguments, message", [
    (0, ("toy",), "refuses every column of odd elements"),
    (1, ("toy",), "refuses every column of typed columns"),
    (4, ("toy", "texts"), "refuses every column of texts"),
])
def test_a_case_whose_every_column_is_refused_fails(test_index, arguments, message):
    with pytest.raises(AssertionError, match=message):
        make_hostile_tests({"toy": REFUSES_ALL})[test_index](*arguments)


# The cases of each kind that a listed refusal is checked in.
LISTED_IN = [(ODD, ("toy",), "odd elements"), (TYPED, ("toy",), "typed columns"), (STORM, ("toy", "texts"), "texts"),
             (GUARD, ("toy",), "texts")]


@pytest.mark.parametrize("test_index, arguments, kind", LISTED_IN)
def test_a_refusal_listed_where_the_kernel_answers_fails(test_index, arguments, kind):
    tests = make_hostile_tests({"toy": ANSWERS_ALL}, refuses={("toy", kind): (TypeError, "a listing that is not true")})
    with pytest.raises(AssertionError, match="listed as refusing %s, yet answers" % kind):
        tests[test_index](*arguments)
    # Listed where it does refuse, the refusal passes.
    make_hostile_tests({"toy": REFUSES_ALL}, untracked={"toy": "refuses its references at once"},
                       refuses={("toy", "texts"): (TypeError, "its references are no container")})[4]("toy", "texts")


# numpy_isin refuses references that are no container with a TypeError: on
# a column of texts only, for the guard, which fails a kernel that answers
# nowhere before it looks at what the table lists.
REFUSES_TEXTS = Kernel(lambda X: pk.numpy_isin(X, 5 if X.dtype == object and all(type(x) is str for x in X)
                                               else ["?"]))


@pytest.mark.parametrize("test_index, arguments, kind", LISTED_IN)
def test_a_listed_refusal_that_raises_another_error_fails(test_index, arguments, kind):
    toy = REFUSES_TEXTS if test_index == GUARD else REFUSES_ALL
    assert told(toy.call, storm_column("texts"))[:2] == ("raised", TypeError)
    untracked = {"toy": "refuses its references at once"}
    for error in (ValueError, RuntimeError, KeyError):
        tests = make_hostile_tests({"toy": toy}, untracked, {("toy", kind): (error, "names another error")})
        with pytest.raises(AssertionError, match="listed as refusing %s with %s, yet raises" % (kind, error.__name__)):
            tests[test_index](*arguments)
    # The error raised passes, and so does a base class of it, as in
    # pytest.raises.
    for error in (TypeError, Exception):
        make_hostile_tests({"toy": toy}, untracked, {("toy", kind): (error, "the error")})[test_index](*arguments)


@pytest.mark.parametrize("listing", ["a reason alone", (TypeError,), ("TypeError", "a name for a class"),
                                     (TypeError, "a reason", "and more"), (int, "no error class")])
def test_a_refusal_is_listed_with_its_error_class_and_reason(listing):
    with pytest.raises(AssertionError, match="a refusal is listed as"):
        make_hostile_tests({"toy": REFUSES_ALL}, {"toy": "refuses at once"}, {("toy", "texts"): listing})[STORM](
            "toy", "texts")


def test_a_failing_case_prints_its_example_even_when_an_element_cannot_be_printed():
    # Answers otherwise, in a layout that is not contiguous, on a column
    # holding an element whose repr raises: the example must still be shown.
    toy = Kernel(lambda X: X.size + (not X.flags.c_contiguous and any(type(x) is Raises for x in X)))
    with pytest.raises(AssertionError) as raised:
        make_hostile_tests({"toy": toy})[0]("toy")
    notes = "\n".join(getattr(raised.value, "__notes__", []))
    assert "items=[" in notes and "Raises()" in notes, notes


def raiser(error):
    """A function that raises `error`, an exception object made before."""

    def raise_it(x):
        raise error

    return raise_it


# Calls whose allocations the storm counts exactly, plainly and while an
# error is handled: what is left of each call's strikes once what the error
# leaving it made is taken off (finalizer_storm.armed). The same with a frame
# of the tests' own in which a strike was placed, an error completed at once
# in such a frame, an error without arguments, an error made before the call
# (not made again, nor its arguments), and an error made while another is
# handled, in the library.
COUNTED = {
    # The list, then a TypeError set in the library: its object and
    # arguments are made in the storm's frame, and the lambda's frame, in
    # which the list's strike was placed, has its object before its
    # traceback entry is made.
    "a list, then an error": (Kernel(lambda X: list(5)), (1, 1)),
    # An AttributeError is made into an object where it is set, in the
    # lambda's frame, before the error leaves it.
    "an AttributeError": (Kernel(lambda X: getattr(X, "nope")), (0, 0)),
    # The product's first tuple, then a StopIteration with no arguments.
    "a tuple, then an error without arguments": (Kernel(next, arguments=lambda X: (itertools.product([]),)), (1, 1)),
    "an error at once": (Kernel(len, arguments=lambda X: (5,)), (0, 0)),
    # The list, then an error the call did not make.
    "a list, then an old error": (Kernel(list, arguments=lambda X: (map(raiser(ValueError("old")), X),)), (1, 1)),
    # Nothing plainly; while an error is handled, the list that sorted()
    # makes of the column, its iterator and method, and the IndexError that
    # ends the iteration, made into an object at once, with its arguments.
    "only while an error is handled": (Kernel(lambda X: sys.exception() is None or sorted(X)), (0, 5)),
    "sorted": (Kernel(sorted, arguments=lambda X: (X,)), (3, 5)),
}


def column_of_texts():
    return storm_column("texts")


@pytest.mark.parametrize("tell", [told, told_while_handling])
def test_an_error_raised_again_is_counted_alike_at_every_call(tell):
    # Each raise of the same error puts the entries of its traceback before
    # those of its earlier raises, which the call did not make.
    kernel = Kernel(list, arguments=lambda X, old=ValueError("old"): (map(raiser(old), X),))
    assert [tracked_allocations(kernel, column_of_texts, "zz", tell) for _ in range(3)] == [1, 1, 1]


@pytest.mark.parametrize("case", sorted(COUNTED))
def test_the_storm_counts_what_a_call_allocates_less_what_its_error_made(case):
    kernel, expected = COUNTED[case]
    for tell, count in zip((told, told_while_handling), expected):
        tell(kernel.call, column_of_texts())
        for _ in range(3):
            column = column_of_texts()
            handed = kernel.handed(column)
            with finalizer_storm(column, "zz") as storm:
                tell(storm.armed(kernel.routine), *handed)
            if not storm.disturbed:
                break
        assert storm.inside == count, (tell.__name__, storm.inside, count)
        assert tracked_allocations(kernel, column_of_texts, "zz", tell) == count, tell.__name__


@pytest.mark.parametrize("case", sorted(COUNTED))
def test_a_call_is_listed_as_untracked_only_where_it_allocates_nothing(case):
    kernel, expected = COUNTED[case]
    if any(expected):
        with pytest.raises(AssertionError, match="struck inside the calls"):
            assert_answers_under_storm(kernel, column_of_texts, "zz", untracked=True)
    else:
        assert_answers_under_storm(kernel, column_of_texts, "zz", untracked=True)
        with pytest.raises(AssertionError, match="struck inside the calls"):
            assert_answers_under_storm(kernel, column_of_texts, "zz")


def first_entry(X):
    for x in X:
        return x


def test_an_allocation_at_an_instruction_of_the_tests_is_counted_where_no_frame_is_looked_at():
    # The iterator over the array is the library's, made at the loop's
    # first instruction, no call: the framed count does not take it as the
    # call's, the frame-free count does, and so fails the listing.
    kernel = Kernel(first_entry)
    for tell in (told, told_while_handling):
        assert tracked_allocations(kernel, column_of_texts, "zz", tell) == 1
    with pytest.raises(AssertionError, match="listed as untracked, yet counted with no frame looked at it allocates"):
        assert_answers_under_storm(kernel, column_of_texts, "zz", untracked=True)


def entries_kept(X):
    """Whether the column holds the same objects after an allocation (a
    list made of it) as before: under the storm, which replaces every entry
    by a fresh twin at each allocation, never, if its entries are objects
    of their own (no small int, short text or None, which the interpreter
    shares)."""
    before = list(X)
    return all(a is b for a, b in zip(before, list(X)))


def test_every_storm_kind_is_tried_and_its_entries_are_freed():
    storm_tests = [make_hostile_tests({"toy": Kernel(entries_kept)})[STORM],
                   make_storm_test({"toy": Kernel(lambda X: entries_kept(X.ravel()))})]
    for test in storm_tests:
        marks = {mark.args[0]: list(mark.args[1]) for mark in test.pytestmark}
        assert sorted(marks["kind"]) == sorted(STORM_KINDS), marks
    for kind in STORM_KINDS:
        assert told(entries_kept, storm_column(kind)) == ("ok", True)
        for test in storm_tests:
            with pytest.raises(AssertionError, match=ANSWERED_OTHERWISE):
                test("toy", kind)


def kind_of(X):
    """Which of GUARD_KINDS the column is."""
    if X.dtype != object:
        return {"f": "float64", "i": "int64", "U": "U3"}[X.dtype.kind]
    kinds = {type(x) for x in X}
    return {frozenset({str}): "texts", frozenset({int}): "big ints", frozenset({float}): "floats"}.get(
        frozenset(kinds), "mixed")


@pytest.mark.parametrize("kind", GUARD_KINDS)
def test_the_guard_tries_every_kind(kind):
    # A kernel that answers on this kind alone passes the guard.
    toy = Kernel(lambda X: X.size if kind_of(X) == kind else int("x"))
    make_hostile_tests({"toy": toy})[GUARD]("toy")
    # Listed as refusing it, it fails.
    with pytest.raises(AssertionError, match="listed as refusing %s, yet answers" % kind):
        make_hostile_tests({"toy": toy}, refuses={("toy", kind): (ValueError, "not true")})[GUARD]("toy")


# The explicit examples of the drawn cases, written out: a case answers on
# one of them, whichever it is.
EXPLICIT = {ODD: ([1.5, 2.0, 0.5, 3.0], [3, 2, 7, 1], ["a", "?", "a", "b"]),
            TYPED: (np.array([0.5, -1.25, 3.0, 0.0, 2.5, 1e4, -7.0, 0.25]),
                    np.array([3, 0, 7, 1, 3, 12, 5, 3], dtype=np.int64),
                    np.array(["a", "bc", "?", "1", "xyz", "b", "a", "1.5"]),
                    np.array(["2020-01-02", "NaT", "1999-12-31", "NaT", "2020-01-02"], dtype="M8[D]"),
                    np.array([3, "NaT", -2, 3, "NaT"], dtype="m8[s]"),
                    np.array(["2020-01-02T10:30", "NaT", "1999-12-31", "2020-01-02T10:30", "NaT"] * 12, dtype="M8[ns]"),
                    np.array([3, "NaT", -2, 3, "NaT"] * 12, dtype="m8[ns]"),
                    np.array([0.5, np.nan, -1.25, 3.0, 0.1, 0.5], dtype=np.float32))}


def holds(X, example):
    """Whether X holds exactly the example's entries, of their types."""
    if X.dtype == object:
        return len(X) == len(example) and all(type(x) is type(v) and x == v for x, v in zip(X, example))
    # By their bytes in the example's byte order, so that NaN holds NaN.
    return (X.dtype.str[1:] == example.dtype.str[1:] and X.shape == example.shape
            and np.ascontiguousarray(X, dtype=example.dtype).tobytes() == example.tobytes())


@pytest.mark.parametrize("test_index, position", [(ODD, k) for k in range(3)] + [(TYPED, k) for k in range(8)])
def test_a_case_answers_on_any_one_of_its_explicit_examples(test_index, position):
    example = EXPLICIT[test_index][position]
    assert [list(e) for e in ODD_EXAMPLES] == [list(e) for e in EXPLICIT[ODD]]
    toy = Kernel(lambda X: X.size if holds(X, example) else int("x"))
    make_hostile_tests({"toy": toy})[test_index]("toy")
    kind = "odd elements" if test_index == ODD else "typed columns"
    with pytest.raises(AssertionError, match="listed as refusing %s, yet answers" % kind):
        make_hostile_tests({"toy": toy}, refuses={("toy", kind): (ValueError, "not true")})[test_index]("toy")


@pytest.mark.parametrize("dtype", ["M8[ns]", "m8[ns]", "M8[D]", "m8[s]", "i8", "f8", "U3"])
def test_pandas_ready_brings_only_instants_and_durations_to_native_order(dtype):
    from hostile_inputs import pandas_ready

    native = np.array([1, 2, 3]).astype(dtype)
    swapped = byte_swapped(native)
    ready = pandas_ready(swapped)
    # Numbers and texts stay as a caller hands them, for pandas keeps them so.
    assert ready.dtype == (native.dtype if native.dtype.kind in "mM" else swapped.dtype)
    assert ready.tolist() == native.tolist()
    assert pandas_ready(native) is native


@pytest.mark.parametrize("text, budget", [(None, 12), ("1", 1), (" 400\n", 400), ("12", 12)])
def test_the_examples_budget(text, budget):
    assert examples_budget({} if text is None else {"QL_HOSTILE_EXAMPLES": text}) == budget


@pytest.mark.parametrize("text", ["", " ", "x", "0", "-3", "1.5", "1e3", "+4", "1_000", "\u0661\u0662"])
def test_a_budget_that_is_no_positive_whole_number_is_refused_by_name(text):
    with pytest.raises(BudgetError, match="QL_HOSTILE_EXAMPLES"):
        examples_budget({"QL_HOSTILE_EXAMPLES": text})


def test_a_bad_budget_stops_the_run_with_a_message_that_names_it():
    done = subprocess.run([sys.executable, "-m", "pytest", "-q", "-p", "no:cacheprovider", "-p", "no:xdist",
                           os.path.join(os.path.dirname(__file__), "test_layout.py")],
                          env=dict(os.environ, QL_HOSTILE_EXAMPLES=""), capture_output=True, text=True, timeout=300)
    assert done.returncode == pytest.ExitCode.USAGE_ERROR, (done.returncode, done.stdout[-2000:], done.stderr[-2000:])
    assert "QL_HOSTILE_EXAMPLES" in done.stderr + done.stdout


TESTS = pathlib.Path(__file__).resolve().parent


def test_another_value_error_as_the_harness_loads_is_shown_as_it_is(pytester):
    # A harness whose libraries raise a ValueError as they load (a stand-in
    # that does): the run shows that error, not the budget's usage error.
    pytester.makeconftest((TESTS / "conftest.py").read_text())
    pytester.makepyfile(hostile_budget=(TESTS / "hostile_budget.py").read_text(),
                        hostile_inputs="raise ValueError('a library of the harness fails as it loads')",
                        test_user="import hostile_inputs\n\n\ndef test_nothing():\n    pass\n")
    result = pytester.runpytest_subprocess("-p", "no:xdist", "-p", "no:cacheprovider")
    output = result.stdout.str() + result.stderr.str()
    assert result.ret == pytest.ExitCode.INTERRUPTED, (result.ret, output[-2000:])
    result.stdout.fnmatch_lines(["*ValueError: a library of the harness fails as it loads*"])
    assert "QL_HOSTILE_EXAMPLES" not in output


def generations_seen(X):
    """Whether the first entry of X, read again after each of a few
    allocations, was replaced at most once during the call."""
    seen = set()
    for _ in range(6):
        seen.add(id(X.flat[0]))
        set()  # no free list keeps sets: an allocation, so a collection under the storm
    return len(seen) <= 2


@pytest.mark.parametrize("once", [False, True])
def test_a_storm_that_replaces_once_replaces_at_its_first_strike_alone(once):
    column = storm_column("texts")
    with finalizer_storm(column, "zz", replace_once=once) as storm:
        assert told(storm.armed(generations_seen), column)[0] == "ok"
    assert storm.strikes > 2
    assert storm.replacements == (1 if once else storm.strikes)


@pytest.mark.parametrize("library_reads", [(), ("texts",)], ids=["none", "texts"])
def test_a_kernel_whose_reads_are_a_librarys_meets_a_storm_that_replaces_once(library_reads):
    kernel = Kernel(generations_seen, library_reads=library_reads)
    column = lambda: storm_column("texts")  # noqa: E731
    if library_reads:
        assert_answers_under_storm(kernel, column, "zz", kind="texts")
    else:
        with pytest.raises(AssertionError, match=ANSWERED_OTHERWISE):
            assert_answers_under_storm(kernel, column, "zz", kind="texts")


@pytest.mark.parametrize("kind", STORM_KINDS)
def test_a_storm_replaces_once_only_on_the_kinds_a_kernel_names(kind):
    # Named for texts alone: every other kind meets the full storm, in the
    # tables' storm case and in a module's.
    kernel = Kernel(lambda X: generations_seen(X.ravel()), library_reads=("texts",))
    for test in (make_hostile_tests({"toy": kernel})[STORM], make_storm_test({"toy": kernel})):
        if kind == "texts":
            test("toy", kind)
        else:
            with pytest.raises(AssertionError, match=ANSWERED_OTHERWISE):
                test("toy", kind)
