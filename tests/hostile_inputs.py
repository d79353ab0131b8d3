"""Hostile inputs shared by the tests of every module: odd array layouts, odd
elements (some of which change the array they sit in), and a comparison of
answers that treats NaN as equal to NaN and ignores byte order."""
import ast
import datetime
import decimal
import dis
import functools
import gc
import itertools
import linecache
import math
import operator
import os
import sys
import threading
import time

import numpy as np
import pandas as pd
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

from hostile_budget import examples_budget


# Bounded: a fixed example budget, no per-example deadline, reproducible.
EXAMPLES = examples_budget()
BOUNDED = settings(max_examples=EXAMPLES, deadline=None, derandomize=True, database=None,
                   suppress_health_check=list(HealthCheck))


def fresh(text):
    """A new str object that nothing else holds."""
    return "".join([text[:1], text[1:]])


def read_only(a):
    a = np.array(a, copy=True)
    a.flags.writeable = False
    return a


def byte_swapped(a):
    """The same values with their bytes in the other order: a native array's
    in the order this machine does not use."""
    a = np.asarray(a)
    return a.astype(a.dtype.newbyteorder())


def strided(a):
    """The same values, every second slot of a larger buffer."""
    a = np.asarray(a)
    wide = np.empty((a.shape[0] * 2,) + a.shape[1:], dtype=a.dtype)
    wide[::2] = a
    return wide[::2]


def reversed_view(a):
    """The same values through a negative stride."""
    a = np.asarray(a)
    return a[::-1].copy()[::-1]


def fortran(a):
    return np.asfortranarray(a)


def unaligned(a):
    """The same values starting one byte into their buffer, so that no
    element of a type wider than a byte sits at an address its size divides
    (flags.aligned False). NumPy will not lay objects over a plain byte
    buffer: an object column is the field after one pad byte of a packed
    record array (so also strided by the record's size)."""
    a = np.asarray(a)
    if a.dtype.hasobject:
        records = np.zeros(a.shape, dtype=[("pad", "u1"), ("value", a.dtype)])
        out = records["value"]
    else:
        out = np.ndarray(a.shape, a.dtype, buffer=np.zeros(a.nbytes + 1, np.uint8), offset=1)
    out[...] = a
    assert out.dtype == a.dtype and not (out.flags.aligned and a.size and a.dtype.alignment > 1), out.flags
    return out


# A signalling NaN of each float width as the little-endian bytes of one
# entry (exponent all ones, quiet bit clear, fraction not zero); the long
# double is the x87 extended one (64-bit significand, integer bit set).
SIGNALLING_NAN_BYTES = {
    2: (0x7D00).to_bytes(2, "little"),
    4: (0x7FA00000).to_bytes(4, "little"),
    8: (0x7FF4000000000000).to_bytes(8, "little"),
    16: (0x7FFF_A000000000000000).to_bytes(16, "little"),
}


def with_signalling_nan(values, dtype, positions, swapped=False):
    """`values` as a new array of the float `dtype` (in the byte order this
    machine does not use when `swapped`), a signalling NaN at each of
    `positions`. NumPy's float casts quiet such a NaN, so it is written by
    its bytes into the array it is read from."""
    dt = np.dtype(dtype)
    if swapped:
        dt = dt.newbyteorder()
    a = np.array(values, dtype=dt)
    raw = a.view(np.uint8).reshape(a.shape[0], dt.itemsize)
    entry = SIGNALLING_NAN_BYTES[dt.itemsize]
    if dt.byteorder == ">" or (dt.byteorder == "=" and sys.byteorder == "big"):
        entry = entry[::-1]
    for p in positions:
        raw[p] = np.frombuffer(entry, dtype=np.uint8)
    return a


LAYOUTS = {"read_only": read_only, "strided": strided, "reversed": reversed_view, "fortran": fortran,
           "unaligned": unaligned}


def one_column(a):
    """A one-dimensional array as an (n, 1) matrix of its own."""
    return np.array(a).reshape(-1, 1)


def beside_other_values(a):
    """The first column of an (n, 2) matrix (its rows two entries apart)
    whose second column holds 7 in every row, a value the tests' columns
    hold nowhere."""
    a = np.asarray(a)
    return np.stack([a, np.full_like(a, a.dtype.type(7))], axis=1)[:, :1]


# A column handed over as a matrix of one column, in each layout a caller may
# give it.
ONE_COLUMN_LAYOUTS = {
    "C": one_column,
    "Fortran": lambda a: np.asfortranarray(one_column(a)),
    "column of a wider matrix": beside_other_values,
    "reversed": lambda a: one_column(np.asarray(a)[::-1])[::-1],
    "read-only": lambda a: read_only(one_column(a)),
    "byte-swapped": lambda a: one_column(byte_swapped(a)),
    "unaligned": lambda a: unaligned(one_column(a)),
    "byte-swapped unaligned": lambda a: unaligned(one_column(byte_swapped(a))),
}


def self_removing_column(n=6, items=None, position=0, answer=False):
    """An object column whose element at `position`, when hashed, compared,
    converted or printed, empties the column, which held its only reference
    (and the only references of the fresh texts or `items` around it). Its
    comparisons answer `answer`: NotImplemented has the interpreter ask the
    other side next, with the emptied element."""
    if items is not None:
        n = len(items) + 1
    X = np.empty(n, dtype=object)

    def drop():
        X[...] = None

    class SelfRemover:
        def __hash__(self):
            drop()
            return 1

        def __eq__(self, other):
            drop()
            return answer

        __lt__ = __gt__ = __le__ = __ge__ = __ne__ = __eq__

        def __float__(self):
            drop()
            return 1.5

        def __int__(self):
            drop()
            return 1

        def __str__(self):
            drop()
            return "s"

        __repr__ = __str__

    others = [fresh("v%d" % i) for i in range(n - 1)] if items is None else list(items)
    others.insert(min(position, len(others)), SelfRemover())
    for i, v in enumerate(others):
        X[i] = v
    return X


def holding(call):
    """call(X, *rest), every entry of the array X kept alive for the call's
    length by a list of the tests' own, taken before the call: a rendering
    on a column whose entries free one another then reads none freed, and
    answers as NumPy answers a caller that holds its entries."""
    def held_call(X, *rest):
        kept = list(np.asarray(X).ravel())  # noqa: F841 - kept alive for the call
        return call(X, *rest)
    return held_call


def column_and_emptying_marker(n=6):
    """A column of fresh texts and a marker that empties it when compared
    with one of them (its hash is theirs, so set lookups compare)."""
    X = np.empty(n, dtype=object)
    X[:] = [fresh("v1") for _ in range(n)]

    class ColumnEmptyingMarker:
        def __hash__(self):
            return hash("v1")

        def __eq__(self, other):
            X[...] = None
            return False

        __ne__ = __eq__

    return X, ColumnEmptyingMarker()


class Raises:
    """An element whose comparisons, hash, text and conversions raise."""

    def _fail(self, *args):
        raise RuntimeError("hostile element")

    __eq__ = __ne__ = __lt__ = __gt__ = __le__ = __ge__ = _fail
    __hash__ = __str__ = __repr__ = __float__ = __int__ = __index__ = _fail

    def _repr_pretty_(self, printer, cycle):
        # How a failing example that holds one is printed (hypothesis asks
        # this before repr, which raises).
        printer.text("Raises()")


# Elements that keep the array as it is (answers can be compared).
stable_elements = st.sampled_from([
    None, float("nan"), float("inf"), -0.0, 0.0, 1.5, 2.0, 0, 1, -7, True, False, 10 ** 30, -(2 ** 63),
    "", "?", "-", "a", "1", "1.5", " x y ", "\ud800", "é", "2020-01-02",
    b"x", decimal.Decimal("1.5"), decimal.Decimal("NaN"), pd.NA, pd.NaT, np.datetime64("NaT"),
    np.float32(2.5), np.int64(3), np.bool_(True), datetime.date(2020, 1, 2), (1, 2),
]) | st.builds(lambda v: [v, [v]], st.integers(-3, 3)) | st.builds(Raises) | st.text(max_size=4)

def object_column(items):
    """A one-dimensional object array holding exactly these elements (lists
    and tuples included, as single elements)."""
    X = np.empty(len(items), dtype=object)
    for i, v in enumerate(items):
        X[i] = v
    return X


typed_dtypes = st.sampled_from(["f2", "f4", "f8", "i1", "i2", "i4", "i8", "u1", "u2", "u4", "u8", "b1", "U3"])


@st.composite
def typed_columns(draw):
    dtype = draw(typed_dtypes)
    n = draw(st.integers(0, 8))
    if dtype == "U3":
        values = draw(st.lists(st.sampled_from(["a", "?", "1", "1.5", "", "-", "xyz"]), min_size=n, max_size=n))
    elif dtype == "b1":
        values = draw(st.lists(st.booleans(), min_size=n, max_size=n))
    elif dtype.startswith("f"):
        values = draw(st.lists(st.sampled_from([0.0, 1.0, -2.5, 3.0, float("nan"), float("inf"), 1e4]),
                               min_size=n, max_size=n))
    else:
        values = draw(st.lists(st.integers(0, 100), min_size=n, max_size=n))
    return np.array(values, dtype=dtype)


wrong_arguments = st.sampled_from([None, 5, 2.5, "abc", b"abc", {"a": 1}, object(), [[1, [2]], "x"], (),
                                   np.float64(1.0), np.array(5), pd.DataFrame({"a": [1, 2]})])


# The tests folder, as the path its files were imported by names it and with
# every link in that path resolved.
_TESTS = tuple({os.path.join(os.path.dirname(path), "") for path in (os.path.abspath(__file__),
                                                                     os.path.realpath(__file__))})
_CALL_OPS = {dis.opmap[name] for name in ("PRECALL", "CALL", "CALL_FUNCTION_EX") if name in dis.opmap}
_COMPREHENSIONS = ("<listcomp>", "<dictcomp>", "<setcomp>")


@functools.lru_cache(maxsize=None)
def _in_tests(code):
    # By the code's file name alone: resolving its links would ask the file
    # system, which lets go of the interpreter, and the finalizer storm asks
    # in the middle of a collection, during which another thread would then
    # run, and could not collect.
    name = code.co_filename
    return os.path.isabs(name) and os.path.normpath(name).startswith(_TESTS)


class _Unresolved(Exception):
    pass


def _value_of(node, frame):
    """The value of a plain expression (a name, an attribute of one, a
    subscript by one) as `frame` sees it. Nothing else is evaluated again:
    a call in it would run twice."""
    if isinstance(node, ast.Name):
        for scope in (frame.f_locals, frame.f_globals, frame.f_builtins):
            if node.id in scope:
                return scope[node.id]
    elif isinstance(node, ast.Attribute):
        return getattr(_value_of(node.value, frame), node.attr)
    elif isinstance(node, ast.Subscript):
        return _value_of(node.value, frame)[_value_of(node.slice, frame)]
    elif isinstance(node, ast.Constant):
        return node.value
    raise _Unresolved


def _callee(frame, lasti):
    """What the call instruction at `lasti` of `frame` called, found again
    from the call's source (its positions in the code object)."""
    line, end, col, end_col = list(frame.f_code.co_positions())[lasti // 2]
    if None in (line, end, col, end_col):
        raise _Unresolved
    lines = [linecache.getline(frame.f_code.co_filename, n).encode() for n in range(line, end + 1)]
    lines[-1] = lines[-1][:end_col]
    lines[0] = lines[0][col:]
    try:
        node = ast.parse(b"".join(lines).decode(), mode="eval").body
        if not isinstance(node, ast.Call):
            raise _Unresolved
        return _value_of(node.func, frame)
    except Exception:  # noqa: BLE001 - a callee that cannot be found again
        raise _Unresolved from None


def _code_of(callee):
    """The code a call of `callee` starts with, where it is Python code."""
    callee = getattr(callee, "__func__", callee)
    if isinstance(callee, type):
        callee = callee.__init__
    return getattr(callee, "__code__", None)


def _the_tests_own(callee):
    """Whether a call of `callee` runs nothing but the tests' own code until
    its first frame starts: a function of the tests, or a class whose
    construction is theirs (or plain object's)."""
    if isinstance(callee, type):
        return all(part in (object.__init__, object.__new__) or _the_tests_own(part)
                   for part in (callee.__init__, callee.__new__))
    code = _code_of(callee)
    return code is not None and _in_tests(code)


def _refused(frame, lasti):
    """Whether the call at `lasti` of `frame` failed before its callee ran:
    the callee is no callable, or one of the tests' own whose frame never
    started (it was given the wrong arguments)."""
    try:
        callee = _callee(frame, lasti)
    except _Unresolved:
        return False
    return not callable(callee) or _the_tests_own(callee)


def _called_directly(frame, lasti, inner):
    """Whether the call at `lasti` of `frame` started the frame `inner`
    itself, with no library code between them."""
    if inner.f_code.co_name in _COMPREHENSIONS and inner.f_code in frame.f_code.co_consts:
        return True
    try:
        return _code_of(_callee(frame, lasti)) is inner.f_code
    except _Unresolved:
        return False


def raised_by_tests(error):
    """Whether `error` was raised by the tests' own code, not by the library
    or a library it calls: it started in a frame of the tests (an operation
    of theirs failed, or a call of theirs never reached its callee), and
    every frame from the one that caught it down to that one was called by
    the one above it directly. An error of the tests' code that the library
    called (a hostile element's comparison) is the library's outcome, and
    so is one whose callee cannot be found again from the source."""
    frames = []
    tb = error.__traceback__
    while tb is not None:
        frames.append((tb.tb_frame, tb.tb_lasti))
        tb = tb.tb_next
    frame, lasti = frames[-1]
    if not _in_tests(frame.f_code):
        return False
    if frame.f_code.co_code[lasti] in _CALL_OPS and not _refused(frame, lasti):
        return False
    for (outer, at), (inner, _) in zip(frames[-2::-1], frames[:0:-1]):
        if not (_in_tests(outer.f_code) and outer.f_code.co_code[at] in _CALL_OPS
                and _called_directly(outer, at, inner)):
            return False
    return True


def refuse_the_tests_own_error(error):
    """Fails the test when `error` was raised by its own code
    (raised_by_tests): such an outcome says nothing of the library, and
    compared with itself it would pass whatever the library does."""
    if raised_by_tests(error):
        raise AssertionError("the test's own code raised %s: %s" % (type(error).__name__, error)) from error


def native_fault(error):
    """Whether `error` is no refusal the library chose but a native fault.
    Every way from C++ back to Python (the class layer, a module's entry,
    pybind11's own bindings) raises a C++ exception that stands for no Python
    error as SystemError: a stray index, a logic error, one of no known type,
    pybind11 told of a Python error that was never set. The library raises
    SystemError for nothing else."""
    return isinstance(error, SystemError)


def refuse_a_native_fault(error):
    """Fails the test when the library ended in a native fault: whatever it
    is compared with, such an outcome is no answer."""
    if native_fault(error):
        raise AssertionError("a native fault, no Python answer: %s: %s" % (type(error).__name__, error)) from error


def refused(error):
    """The outcome of a call that raised `error`, checked: an error of the
    test's own code, or a native fault, fails the test."""
    refuse_the_tests_own_error(error)
    refuse_a_native_fault(error)


def outcome(call, *args):
    """What a call gives: ("ok", normalised result) or ("raised", type).
    Only Python exceptions are expected; a crash ends the process."""
    try:
        return ("ok", normalise(call(*args)))
    except Exception as e:  # noqa: BLE001 - any Python exception is an answer
        refused(e)
        return ("raised", type(e))


def normalise(value, twins=False):
    """A comparable form of a result: arrays become (kind, item size, shape,
    values), byte order dropped; NaN stands for itself. Other objects are the very elements
    of the input, known by identity, or with `twins` by their type alone (to
    compare answers on two inputs built alike)."""
    if isinstance(value, np.ndarray):
        return ("array", value.dtype.kind, value.dtype.itemsize, value.shape, normalise(value.tolist(), twins))
    if isinstance(value, (pd.Series, pd.DataFrame)):
        return ("pandas", normalise(value.to_numpy(), twins))
    if isinstance(value, (list, tuple)):
        return (type(value).__name__, [normalise(v, twins) for v in value])
    if isinstance(value, dict):
        return ("dict", [(normalise(k, twins), normalise(v, twins)) for k, v in value.items()])
    if isinstance(value, float) and math.isnan(value):
        return ("nan",)
    if isinstance(value, np.generic):
        item = value.item()
        # A long double has no Python counterpart: item() gives it back.
        return ("repr", repr(value)) if isinstance(item, np.generic) else normalise(item, twins)
    if value is None or type(value) in (bool, int, float, str, bytes):
        return value
    if isinstance(value, (decimal.Decimal, datetime.date, datetime.timedelta, type(pd.NaT), type(pd.NA))):
        return ("repr", repr(value))
    return ("object", type(value).__name__) if twins else ("object", type(value).__name__, id(value))


def answer(call, *args):
    """What a call gives on inputs that may change while it runs, in a form
    that compares with the answer of another call on twin inputs: its outcome
    (the normalised result, or the type of the exception raised) and the
    arguments as the call left them. Printed lines are dropped."""
    import contextlib
    import io

    with contextlib.redirect_stdout(io.StringIO()):
        try:
            result = ("ok", normalise(call(*args), twins=True))
        except Exception as e:  # noqa: BLE001 - any Python exception is an answer
            refused(e)
            result = ("raised", type(e))
    return result, normalise(list(args), twins=True)


def told(call, *args, shown=None):
    """How a call ended, stated in full: ("ok", its result as `shown` gives
    it, by default normalised as answer() gives it) or ("raised", the error's
    type, its message). Printed lines are dropped."""
    import contextlib
    import io

    with contextlib.redirect_stdout(io.StringIO()):
        try:
            result = call(*args)
            return ("ok", normalise(result, twins=True) if shown is None else shown(result))
        except Exception as e:  # noqa: BLE001 - the error and its words are the outcome
            refused(e)
            return ("raised", type(e), str(e))


def told_and_warned(call, *args, shown=None):
    """told(), and the warnings the call gave on the way (each one's category
    and words), every one of them recorded."""
    import warnings

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ended = told(call, *args, shown=shown)
    return ended, [(w.category, str(w.message)) for w in caught]


def as_matrix(X):
    """Two columns: the column and its reverse."""
    return np.stack([X, X[::-1]], axis=1) if X.ndim == 1 else X


def make_layout_test(calls, matrices):
    """A test over every entry of `calls` (name -> call(X), or a Kernel),
    every matrix of `matrices` (name -> array) and every layout of LAYOUTS:
    the call on the matrix in that layout ends as it does on a contiguous
    copy (for a module with no hostile table)."""
    import pytest

    @pytest.mark.parametrize("layout", sorted(LAYOUTS))
    @pytest.mark.parametrize("matrix", sorted(matrices))
    @pytest.mark.parametrize("name", sorted(calls))
    def test_answers_alike_in_every_layout(name, matrix, layout):
        call = seeded(as_kernel(calls[name]).call)
        expected = told(call, matrices[matrix].copy())
        assert told(call, LAYOUTS[layout](matrices[matrix].copy())) == expected

    return test_answers_alike_in_every_layout


class Kernel:
    """A public kernel or step as the hostile tests call it: `call(X)` with
    a column (or, with matrix=True, a two-column matrix built from it);
    `writes` marks routines that write into their input; `library_figures`
    those whose figures a wrapped library computes in an order of its own
    (a library's sums follow the memory order, and its conversion meets the
    entries in it): their answers in two layouts agree within a few units of
    the last place, and a refusal agrees with any refusal but a native
    fault; `library_reads` names the storm's kinds of column
    (STORM_COLUMNS' keys) on which every read of the entries is a wrapped
    library's (scikit-learn's) that reads an entry it does not hold across
    its own allocations, as NumPy's conversion of an object array does once
    the conversion failed: on those kinds the finalizer storm replaces the
    entries once (finalizer_storm's `replace_once`, replaced_once), since
    entries written in after the call began are beyond any hold it takes;
    `own_precision` names the float types ("f2", "f4") that the
    kernel's library computes at their own precision in native byte order
    only (a byte-swapped one it computes at another, and rounds otherwise):
    a column of those is not tried byte-swapped (spared_byte_swapped).
    `call(X)` is `routine(X)`, or `routine(*arguments(X))` where the routine
    is handed what a library makes of the column (a pandas Series, say),
    and `shown` turns the result into the form compared (the finalizer
    storm makes the arguments before the call it aims at, and shows the
    result after it). With `each`, the kernel takes one entry: `call(X)`
    is the list of its answers on the entries of X, and `entry` the kernel
    itself, handed a wrong argument as it is."""

    def __init__(self, routine, matrix=False, writes=False, library_figures=False, own_precision=(),
                 arguments=None, shown=None, each=False, library_reads=()):
        self.entry = routine if each else None
        self.routine = (lambda X: [routine(x) for x in X]) if each else routine
        self.arguments, self.shown = arguments, shown
        self.matrix, self.writes = matrix, writes
        self.library_figures, self.library_reads = library_figures, frozenset(library_reads)
        self.own_precision = {np.dtype(name).str[1:] for name in own_precision}

    def handed(self, X):
        return (X,) if self.arguments is None else self.arguments(X)

    def call(self, X):
        result = self.routine(*self.handed(X))
        return result if self.shown is None else self.shown(result)

    def given(self, argument):
        """The kernel on an argument of any type: an entry for a kernel of
        entries, a column for the others."""
        return self.call(argument) if self.entry is None else self.entry(argument)

    def shaped(self, X):
        return as_matrix(X) if self.matrix else X

    def spared_byte_swapped(self, dtype):
        """Whether a column of `dtype` is not tried byte-swapped: one of
        the float types that `own_precision` names."""
        return dtype.str[1:] in self.own_precision

    def replaced_once(self, kind):
        """Whether the finalizer storm replaces the entries of a column of
        `kind` once only: a kind that `library_reads` names."""
        return kind in self.library_reads


def as_kernel(call):
    """A table's entry as a Kernel: a plain call(X) is the routine itself."""
    return call if isinstance(call, Kernel) else Kernel(call)


def seed_generators():
    """Seeds the process-wide generators, so that two calls that sample
    give the same answer."""
    import random

    random.seed(0)
    np.random.seed(0)


def seeded(call):
    """The call with the process-wide generators seeded first."""

    def run(*args):
        seed_generators()
        return call(*args)

    return run


# The values the finalizer storm fills freed memory with. The tables hold
# them among the references and markers they hand the kernels, so that a
# kernel that reads a freed entry reads a member where the entry was none,
# and answers otherwise.
STORM_FILLS = ("zz", 1 << 80, 7.75)

# Columns for the finalizer storm, by kind: each entry a fresh object that
# only the column holds (texts of two or more characters, ints beyond 64 bits
# among them), and the fill: values of the entries' types and sizes that no
# entry has, to take the memory an entry leaves.
STORM_COLUMNS = {
    "texts": (["v%d" % (k % 3) for k in range(8)], "zz"),
    "big ints": ([10 ** 22 + k % 3 for k in range(8)], 1 << 80),
    "floats": ([0.5 * (k % 3) - 1.25 for k in range(8)], 7.75),
    "mixed": (["?x", 10 ** 22, 2.5, None, "ab", 3 << 78, float("nan"), 3], STORM_FILLS),
}


def twin(value):
    """A new object equal to `value`, of its type, that nothing else holds
    (a text of fewer than two characters, a small int and None are the
    interpreter's own singletons and come back as they are)."""
    if type(value) is str:
        return "".join([value[:1], value[1:]])
    if type(value) is int:
        return int(str(value))
    if type(value) is float:
        return float(repr(value))
    return value


def storm_column(kind):
    """A column of `kind` (STORM_COLUMNS) whose entries only it holds."""
    values, _ = STORM_COLUMNS[kind]
    X = np.empty(len(values), dtype=object)
    for i, v in enumerate(values):
        X[i] = twin(v)
    return X


# The most fills a strike makes of a type beyond its first ones, looking for
# the memory of the entries it freed: none but under Python's own allocator,
# whose pools hand freed memory out again. The system's (PYTHONMALLOC=malloc,
# as under the sanitizers, which hold freed memory back) follows no order
# the fills could, and the debug allocator overwrites freed memory itself
# (Python's development mode puts its hooks on whichever runs).
FILL_LIMIT = 4096 if os.environ.get("PYTHONMALLOC", "pymalloc") == "pymalloc" and not sys.flags.dev_mode else 0


def _addresses_freed(olds):
    """The addresses, by type and size, of the entries of `olds` (every
    entry of an array, in a list) that only the array and `olds` hold: those
    that replacing the array's entries frees."""
    slots = {}
    for o in olds:
        slots[id(o)] = slots.get(id(o), 0) + 1
    freed = {}
    for o in olds:
        # Held by each of its slots in the array and in `olds`, by `o` and by
        # getrefcount's argument.
        if sys.getrefcount(o) == 2 * slots[id(o)] + 2:
            freed.setdefault((type(o), sys.getsizeof(o)), set()).add(id(o))
    return freed


def _fill_parts(fill):
    """How a strike makes `fill` again (twin) with no temporary object
    between: (what makes it, its argument, and a second one or None). A
    temporary of the fill's size would take the memory a fill is made for,
    and give it back once the fill is made. A value that twin hands back as
    it is (a singleton) is made so too."""
    if type(fill) is str and len(fill) > 1:
        return (operator.add, fill[:1], fill[1:])
    if type(fill) is int and twin(fill) is not fill:
        return (int, str(fill), None)
    if type(fill) is float:
        return (float, repr(fill), None)
    return (twin, fill, None)


# How long a thread that waits for the interpreter waits before it asks for
# it, while others_kept_waiting holds: far longer than a storm's call takes
# to prepare, and short enough that a thread of the test run that computes
# rather than waits (none does) would slow it, not stop it.
KEPT_WAITING = 1.0


class others_kept_waiting:
    """Inside the block no other thread runs Python code, unless this one
    blocks (sleeps, waits, reads or writes a file) or a routine it calls
    lets go of the interpreter: a thread that wants the interpreter asks
    this one for it only after waiting KEPT_WAITING seconds (the switch
    interval). The collector and the free lists of tuples, lists and dicts
    are the process's, and a test run has other threads (pytest-xdist's
    worker has one that reads its orders, and runs Python code when one
    arrives): what such a thread frees into those lists is handed to this
    thread's next object of the kind, with no allocation and so no
    collection, and its own allocations collect, in that thread."""

    def __enter__(self):
        self.interval = sys.getswitchinterval()
        sys.setswitchinterval(KEPT_WAITING)
        # A switch of threads: one that waits already, on the short
        # interval, takes the interpreter now or waits again on the long one
        # (a thread asks only if no switch came while it waited).
        time.sleep(0)
        return self

    def __exit__(self, *exc):
        # The interpreter holds whole microseconds, cutting off the rest
        # of what it is given: half a microsecond more gives back the one
        # it held, where the value read back could give one less.
        sys.setswitchinterval(self.interval + 0.5e-6)
        # And back: a thread that waits on the long interval waits again on
        # the short one.
        time.sleep(0)
        return False


class _Finalized:
    """Cyclic garbage whose finalizer strikes for its storm. It has no dict,
    which its collection would free into the interpreter's free list of
    dicts after the strike took them (finalizer_storm._take_few)."""

    __slots__ = ("storm", "cycle")

    def __init__(self, storm):
        self.storm, self.cycle = storm, self

    def __del__(self):
        self.storm._strike()


class _Pad:
    """An object the collector tracks, with no free list: each one made adds
    one to the collector's count of new objects."""

    __slots__ = ()


class finalizer_storm:
    """Inside the block the collector runs at every allocation of an object
    it tracks (threshold 1, and see armed(); an object a free list gives
    back is no allocation), and each collection meets cyclic garbage whose
    finalizer replaces every entry of `array` by a fresh twin, so that the
    entries it held are freed, then fills the freed memory with
    new objects of the fill's type and size (`fill`, a value or a tuple of
    values of the entries' types: each fills for the entries of its type),
    and leaves new garbage for the next collection. Every entry keeps its
    value at every moment: a call that reads only what it holds answers as
    it does without the storm, and one that reads a freed entry reads a fill
    value: eight fills for each entry of the fill's type, and more until
    the memory of each freed entry of the fill's size holds one, wherever
    its pool lies among the allocator's (`sought` counts those). Without a
    fill (`fill` None) nothing is made after the entries are freed, so that
    under Python's debug allocator, which overwrites freed memory, such a
    read meets the overwritten bytes. A collection in another thread than
    the one that entered the block only leaves new garbage: the strikes are
    aimed at the calls made in this one, and another thread's (pytest-xdist's
    worker reads its orders in one) would take the limit below and the time
    their fills take, at every allocation it makes.

    `strikes` counts the finalizer's runs, at most `limit`; `inside` those
    that struck inside a call made through armed(), in its thread (with
    `look_at_frames` False, every one of them, less an error's own
    allocations as below: tracked_allocations). The
    collection interrupted a Python frame, the finalizer's caller. Code from
    outside the tests folder is code the call reached (the library's, or
    what the kernel calls back): inside. A frame of the tests' own code is
    inside when it is stopped at a call instruction (the kernel runs and
    allocates), outside at any other (the test builds a list or takes a
    slice). But an error leaving the call allocates in each frame it passes,
    at the instruction it leaves by: its traceback entry, and the frame's
    object if the frame had none yet (the storm's own frame, which catches
    it, has had one since before the call, and a frame of the tests that a
    strike was placed in got one then: `framed`); and once, where the error is
    made into an exception object, that object and the tuple of its
    arguments (none for an empty one, the interpreter's own): in the frame
    it was set in (an error set while another is handled, or one the
    interpreter completes at once, as it gives an AttributeError its name),
    or else in the storm's own frame. An exception object that lived before
    the call (raised again) is not made, nor its arguments, nor the entries
    its traceback kept from its earlier raises. So when the call raises,
    that many strikes fewer count: at each frame and instruction of the
    traceback entries the call made their own, and the exception's where it
    was made, if it was made in the call. Every strike takes back off
    the free lists the lists, dicts and small tuples its own code freed, so
    that what the call makes next (such a tuple of arguments among it) is a
    new object.
    A call under test builds its arguments with its own bytecode (list
    displays, slicing) or before the call (Kernel's `arguments`), and shows
    its result after it (`shown`): a library call of its own would count
    as the kernel's.
    No other thread runs while an armed call is prepared and made
    (others_kept_waiting), unless the call lets one run (it waits, or a
    routine lets go of the interpreter); `disturbed` says that another
    thread collected meanwhile, which took a collection, and perhaps the
    strike, from this thread.
    With `replace_once`, only the first strike replaces the entries; the
    later ones leave new garbage and nothing else (`replacements` counts
    the strikes that replaced them): all that a hold taken at the call's
    start can keep alive, for a call whose every read of the entries is a
    library's (Kernel's `library_reads`)."""

    def __init__(self, array, fill, limit=1024, look_at_frames=True, replace_once=False):
        self.array, self.limit, self.look_at_frames = array, limit, look_at_frames
        self.replace_once, self.replacements = replace_once, 0
        self.fills = () if fill is None else fill if isinstance(fill, tuple) else (fill,)
        self.strikes = self.inside = self.collections = 0
        self.thread = threading.get_ident()
        self.kept, self.pads, self.active, self.calling, self.at_calls = [], [], False, None, []
        # The frames of the tests' own code that a strike was placed in
        # during the armed call (their objects made then, if not before),
        # held so that their ids stay theirs.
        self.framed = {}
        self.disturbed = self.watching = False
        self.sought = 0

    def _garbage(self):
        _Finalized(self)
        # Held, unlike the garbage: a collection frees the old garbage after
        # the finalizer has made the new, and those frees take as many off
        # the collector's count of new objects as the new garbage put on.
        # The pads keep the count over the threshold after the collection,
        # so that the next allocation of a tracked object collects again,
        # whatever the call frees meanwhile.
        for _ in range(64):
            self.pads.append(_Pad())

    def _take_free_lists(self):
        # The interpreter hands back a freed tuple, list or dict without
        # allocating, and so without collecting: the pads take every one
        # its free lists hold, so that the call's first tuple, list or dict
        # is a new object. A free list of lists or dicts holds 80 at most;
        # those of tuples (one per size under 20) were emptied by the full
        # collection, and the few tuples freed since are fewer than 16 of a
        # size. Each is made so that nothing is freed meanwhile: no list to
        # extend from, and (k,) * size for a tuple of two or more (its
        # one-tuple is freed, so the one-tuples come last).
        pads = self.pads
        for _ in range(80):
            pads.append([])
            pads.append({})
        self._take_tuples(range(2, 20))

    def _take_few(self):
        for _ in range(4):
            self.pads.append([])
            self.pads.append({})
        self._take_tuples((2, 3))

    def _take_tuples(self, sizes):
        pads = self.pads
        for size in sizes:
            for k in range(16):
                pads.append((k,) * size)
        for k in range(16):
            pads.append((k,))

    def _place(self):
        # A strike of the armed call: counted as inside, or kept for the end
        # of the call when it struck the tests' own code at a call.
        frame = sys._getframe(1)
        while frame.f_code in _STORM_CODES:
            frame = frame.f_back
        code = frame.f_code
        if not _in_tests(code):
            self.inside += 1
            return
        # Looking at the frame gave it its object, which an error leaving
        # it later will not make.
        self.framed[id(frame)] = frame
        if code.co_code[frame.f_lasti] in _CALL_OPS:
            self.at_calls.append((id(frame), frame.f_lasti))

    def _watch(self, phase, info):
        # A collection in another thread holds the collector: none starts
        # in this one until it ends. One that starts or ends after the
        # armed call's preparation collected, and before the call returns,
        # took the call's first collection or its garbage.
        if threading.get_ident() == self.thread:
            self.collections += phase == "stop"
        elif self.watching:
            self.disturbed = True

    def _strike(self):
        if not self.active or self.strikes >= self.limit:
            return
        if threading.get_ident() != self.thread:
            self._garbage()
            return
        self.strikes += 1
        if self.calling == threading.get_ident():
            if self.look_at_frames:
                self._place()
            else:
                self.inside += 1
        self._garbage()
        if self.replace_once and self.replacements:
            self._take_few()
            return
        self.replacements += 1
        # Everything the strike makes is made before the entries are freed
        # (the twins, the plan of the fills and what walks it), so that
        # nothing made after takes their memory but the fills.
        flat, n = self.array.flat, self.array.size
        twins = [twin(flat[k]) for k in range(n)]
        olds = [flat[k] for k in range(n)]
        freed = _addresses_freed(olds)
        plan = iter([(_fill_parts(fill), itertools.repeat(None, 8 * sum(type(t) is type(fill) for t in twins)),
                      freed.get((type(fill), sys.getsizeof(fill)), set()), itertools.repeat(None, FILL_LIMIT))
                     for fill in self.fills])
        for k in range(n):
            flat[k] = twins[k]
        del olds
        for made_of, least, addresses, budget in plan:
            self._fill(made_of, least, addresses, budget)
        del twins, plan
        # What ran here freed lists, dicts and small tuples into the
        # interpreter's free lists: taken again, so that what the call makes
        # next (an error's tuple of arguments among it) is a new object.
        self._take_few()

    def _fill(self, made_of, least, addresses, budget):
        # A fill for each turn of `least`, and more until each freed address
        # holds one (one for each turn of `budget` at most, for memory that
        # something else took and keeps).
        # The allocator hands out the free memory of the pool it is
        # filling, which is the pool the entries left only if it was that
        # one; so a read of a freed entry meets a fill however the pools
        # lay. A fill is made again with no temporary between (_fill_parts),
        # and the loop makes nothing else that lives: the int id() makes is
        # freed before the next fill is made, which takes its memory back.
        make, head, tail = made_of
        kept = self.kept
        for _ in least:
            kept.append(make(head, tail) if tail is not None else make(head))
            addresses.discard(id(kept[-1]))
        for _ in budget:
            if not addresses:
                return
            kept.append(make(head, tail) if tail is not None else make(head))
            addresses.discard(id(kept[-1]))
            self.sought += 1

    def armed(self, call, shown=None):
        """`call` as a function that seeds the process-wide generators
        (seed_generators), makes fresh garbage and raises the collector's
        count of new objects over its threshold (with no collection
        meanwhile), and then calls it: its first allocation of a tracked
        object starts a collection, whatever ran before it. Strikes from
        there to its return are the ones counted as `inside` or not;
        `shown` turns the result into the form compared, after that."""

        def run(*args):
            seed_generators()
            # No other thread runs from the collection that prepares the call
            # to the call's end, unless the call lets one run: the free lists
            # would hand the call what another thread freed, and another
            # thread's collections would strike there (others_kept_waiting).
            with others_kept_waiting():
                active, self.active = self.active, False
                gc.disable()
                try:
                    # A full collection empties the interpreter's free lists
                    # of tuples, lists and dicts, whose reuse allocates
                    # nothing and so never collects (_take_free_lists empties
                    # them again right before the call). It runs once no other
                    # thread's collection holds the collector.
                    collections = self.collections
                    gc.collect()
                    while self.collections == collections:
                        time.sleep(0.001)
                        gc.collect()
                    # No other thread's collection runs now, as this one ran.
                    self.watching = True
                    # What lives now is kept out of the collector's lists, so
                    # that an exception found in them after the call was made
                    # in it (the new garbage is made after, to be collected).
                    gc.freeze()
                    # This frame's object, which an error leaving the call
                    # would otherwise make here (see the class's account of
                    # strikes).
                    sys._getframe()
                    self._garbage()
                    self.at_calls = []
                    # Last, since what ran after the collection freed objects
                    # into those free lists again (the collector's report to
                    # its callbacks, a tuple of arguments, the old list
                    # above).
                    self._take_free_lists()
                finally:
                    # Armed again before the collector is: a collection run
                    # between the two (by another thread) would take the
                    # garbage and leave none. From here to the call nothing
                    # tracked is made, and nothing of a free list freed.
                    self.active = active
                    gc.enable()
                self.calling = threading.get_ident()
                try:
                    result = call(*args)
                except BaseException as e:
                    self.calling = None
                    places = _entries_made_since_freeze(e.__traceback__)
                    # A traceback entry in every frame; in each frame below
                    # this one the frame's object, unless a strike placed
                    # there had made it already (_place).
                    unframed = [place for place in places[1:] if place[0] not in self.framed]
                    # The exception object, and the tuple of its arguments
                    # unless it has none (the empty tuple is the interpreter's
                    # own), if the call made them: where the error was set if
                    # it was set while another was handled, or is an
                    # AttributeError (completed at once), else in this frame.
                    at = places[-1] if isinstance(e, AttributeError) or e.__context__ is not None else places[0]
                    made = [at] * (1 + bool(e.args)) if _made_since_freeze(e) else []
                    discounted = [places[0], *places[1:], *unframed, *made]
                    for place in discounted:
                        if place in self.at_calls:
                            self.at_calls.remove(place)
                    if not self.look_at_frames:
                        # Every strike was counted, and no frame looked at.
                        self.inside = max(0, self.inside - len(discounted))
                    raise
                finally:
                    self.calling = None
                    self.watching = False
                    self.inside += len(self.at_calls)
                    self.framed.clear()
            return result if shown is None else shown(result)

        return run

    def __enter__(self):
        self.thread = threading.get_ident()
        gc.callbacks.append(self._watch)
        self.threshold = gc.get_threshold()
        # What lives now stays out of the collections, which then stay cheap.
        gc.freeze()
        self.active = True
        self._garbage()
        gc.set_threshold(1, 0)
        return self

    def __exit__(self, *exc):
        gc.set_threshold(*self.threshold)
        self.active = False
        gc.callbacks.remove(self._watch)
        gc.unfreeze()
        self.kept.clear()
        self.pads.clear()
        return False


def _made_since_freeze(obj):
    """Whether `obj`, which the collector tracks, was made since gc.freeze()
    last ran: the collector's own lists hold it, not the frozen ones."""
    return any(o is obj for o in gc.get_objects())


def _entries_made_since_freeze(traceback):
    """The frame (by id) and instruction of each entry of `traceback` made
    since gc.freeze() last ran (_made_since_freeze), outermost first. An
    exception raised again keeps the entries of its earlier raises, after
    the new ones: those were made before, and are not the call's."""
    made = gc.get_objects()  # held while their ids are looked up, so that none is reused meanwhile
    ids = {id(o) for o in made}
    places = []
    while traceback is not None:
        if id(traceback) in ids:
            places.append((id(traceback.tb_frame), traceback.tb_lasti))
        traceback = traceback.tb_next
    return places


_STORM_CODES = {_Finalized.__del__.__code__, finalizer_storm._strike.__code__, finalizer_storm._place.__code__}


class _Handled(Exception):
    pass


def told_while_handling(call, *args):
    """told(call, *args) inside an `except` block. An error set while
    another is handled is made into an exception object at once (to be
    given its context): an allocation, which may collect, where an error
    set otherwise allocates nothing."""
    try:
        raise _Handled
    except _Handled:
        return told(call, *args)


# Date columns for the finalizer storm, as STORM_COLUMNS: date texts (with a
# marker among them), and a fill that reads as another date.
STORM_DATE_COLUMNS = {
    "date texts": (["2020-0%d-1%d" % (k % 3 + 1, k % 2) for k in range(8)], "1999-12-31"),
    "dates and markers": (["2020-01-0%d" % (k % 3 + 1) if k % 3 else "?x" for k in range(8)], "1988-08-08"),
    "date times": (["2020-01-02 1%d:30:00" % (k % 3) for k in range(8)], "1999-12-31 23:59:59"),
    "floats": STORM_COLUMNS["floats"],
}


def storm_matrix(values, other=("r0", "r1", "r2")):
    """Two object columns whose entries only the matrix holds: twins of
    `values`, and beside them twins of `other` taken in turn."""
    X = np.empty((len(values), 2), dtype=object)
    for i, v in enumerate(values):
        X[i, 0] = twin(v)
        X[i, 1] = twin(other[i % len(other)])
    return X


def date_matrices():
    """The matrices the layout tests of the date stages read them from: each
    kind of STORM_DATE_COLUMNS as a storm_matrix, the date texts also as
    NumPy texts, and instants, which the stages take as pandas shares them."""
    matrices = {kind: storm_matrix(values) for kind, (values, _) in STORM_DATE_COLUMNS.items()}
    matrices["date texts as U"] = matrices["date texts"].astype("U10")
    matrices["datetime64"] = np.array([[v, v] for v in STORM_DATE_COLUMNS["date times"][0]], dtype="M8[ns]")
    return matrices


# The message of a storm case whose answer changed under the storm.
ANSWERED_OTHERWISE = "answered otherwise under the finalizer storm"


def assert_answers_under_storm(kernel, column, fill, untracked=False, kind=None):
    """`kernel` (a Kernel) on `column()`, a new array each time, answers
    under a finalizer storm as it does without one: once called plainly and
    once while an exception is handled (told_while_handling). The call
    without the storm comes first, so that the armed calls find everything
    the first call makes once (imports, caches) already made. The armed
    calls are struck inside (finalizer_storm.inside), once at least, unless
    the case is listed as `untracked`, as making no tracked object: then
    never, and a count that looks at no frame (tracked_allocations) finds
    none made either. A call during which another thread collected
    (finalizer_storm.disturbed) may have made objects no collection could
    follow: it is made again. The storm replaces the entries once where
    the column is of a `kind` that the kernel's `library_reads` names
    (Kernel.replaced_once), and at every strike elsewhere."""
    inside = []
    for tell in (told, told_while_handling):
        expected = tell(seeded(kernel.call), column())
        for _ in range(3):
            array = column()
            handed = kernel.handed(array)
            with finalizer_storm(array, fill, replace_once=kernel.replaced_once(kind)) as storm:
                got = tell(storm.armed(kernel.routine, kernel.shown), *handed)
            assert got == expected, (ANSWERED_OTHERWISE, tell.__name__, got, expected)
            if not storm.disturbed:
                break
        inside.append(storm.inside)
    assert (sum(inside) == 0) if untracked else (sum(inside) > 0), ("struck inside the calls", inside)
    if untracked:
        made = {tell.__name__: tracked_allocations(kernel, column, fill, tell) for tell in (told, told_while_handling)}
        assert not any(made.values()), ("listed as untracked, yet counted with no frame looked at it allocates", made)


def tracked_allocations(kernel, column, fill, tell=told):
    """How many times `kernel` on `column()` (through `tell`) allocates an
    object the collector tracks, counted under a storm that looks at no
    frame: every strike inside the call, less what an error leaving it made
    (see finalizer_storm.armed). Each allocation counts, the short-lived
    ones included, so it is no count of the objects an answer holds: the
    list that sorted() makes of an array is three (the list, the iterator
    over the array, the bound method sort), and five while another error is
    handled (the IndexError that ends the iteration is then made into an
    object at once, with the tuple of its arguments). The count is
    the routine's own too, so it is the library's only for a routine that
    allocates nothing itself: a library call handed its arguments (Kernel's
    `arguments`), or, for a kernel of entries, the kernel on each entry
    alone."""
    calls = [(kernel.entry, (x,)) for x in column()] if kernel.entry is not None else [(kernel.routine, None)]
    made = 0
    for routine, handed in calls:
        for _ in range(3):
            array = column()
            given = kernel.handed(array) if handed is None else handed
            with finalizer_storm(array, fill, look_at_frames=False) as storm:
                tell(storm.armed(routine), *given)
            # Made again when another thread collected during the call, as
            # assert_answers_under_storm does.
            if not storm.disturbed:
                break
        made += storm.inside
    return made


def untracked_case(untracked, name, kind):
    """Whether `untracked` (keys: a name, for every kind, or a pair of a
    name and a kind) lists the case."""
    return name in untracked or (name, kind) in untracked


def make_storm_test(calls, columns=STORM_COLUMNS, untracked=()):
    """A test over every entry of `calls` (name -> call(X), or a Kernel)
    and every kind of `columns`: the call on a storm_matrix of the kind
    answers under a finalizer storm as it does without one, and is struck
    inside the call unless `untracked` lists the case (untracked_case), with
    the reason it makes no tracked object. For a module with no hostile
    table; make_hostile_tests has its own."""
    import pytest

    @pytest.mark.parametrize("kind", sorted(columns))
    @pytest.mark.parametrize("name", sorted(calls))
    def test_finalizer_storm_answers_as_without_it(name, kind):
        values, fill = columns[kind]
        kernel = as_kernel(calls[name])
        assert_answers_under_storm(kernel, lambda: storm_matrix(values), fill,
                                   untracked_case(untracked, name, kind), kind)

    return test_finalizer_storm_answers_as_without_it


# Columns a hostile table tries every kernel on, beside the storm's kinds
# (GUARD_KINDS): a kernel that refuses them all compares one refusal with
# itself in every case, whatever the library does.
GUARD_COLUMNS = {
    "float64": lambda: np.array([0.5, -1.25, 3.0, 0.0, 2.5, 1e4, -7.0, 0.25]),
    "int64": lambda: np.array([3, 0, 7, 1, 3, 12, 5, 3], dtype=np.int64),
    "U3": lambda: np.array(["a", "bc", "?", "1", "xyz", "b", "a", "1.5"]),
}
GUARD_KINDS = sorted(STORM_COLUMNS) + sorted(GUARD_COLUMNS)

# The kinds of a hostile table's drawn cases, as a table's `refuses` names
# them, and the columns each case is always tried on beside its draws
# (hypothesis's explicit examples), so that whether a kernel answers there
# does not depend on the draw.
ODD_ELEMENTS, TYPED_COLUMNS = "odd elements", "typed columns"
ODD_EXAMPLES = ([1.5, 2.0, 0.5, 3.0], [3, 2, 7, 1], ["a", "?", "a", "b"])
# The typed case's: the guard's typed columns, and instants and durations
# with a NaT among them (a null, which pandas finds in an array of the
# machine's own byte order only, unless it is handed one), in days or
# seconds and in nanoseconds, pandas' own unit (of which it cannot build a
# Series in the other byte order). The nanosecond ones have 60 rows: past
# 50, pandas converts a column whose first tenth holds few distinct values
# to dates through a table of them.
TYPED_EXAMPLES = {
    **GUARD_COLUMNS,
    "datetime64": lambda: np.array(["2020-01-02", "NaT", "1999-12-31", "NaT", "2020-01-02"], dtype="M8[D]"),
    "timedelta64": lambda: np.array([3, "NaT", -2, 3, "NaT"], dtype="m8[s]"),
    "datetime64[ns]": lambda: np.array(["2020-01-02T10:30", "NaT", "1999-12-31", "2020-01-02T10:30", "NaT"] * 12,
                                       dtype="M8[ns]"),
    "timedelta64[ns]": lambda: np.array([3, "NaT", -2, 3, "NaT"] * 12, dtype="m8[ns]"),
    # Single floats, which a kernel computing at its input's precision may
    # answer otherwise byte-swapped (own_precision): tried whatever the draws.
    "float32": lambda: np.array([0.5, np.nan, -1.25, 3.0, 0.1, 0.5], dtype=np.float32),
}


def pandas_ready(X):
    """X as a caller hands it to pandas' Series or DataFrame: pandas brings a
    datetime64 or timedelta64 array of any other unit to nanoseconds in
    native byte order itself, but builds nothing of one in nanoseconds and
    byte-swapped, which the caller brings to native order first."""
    X = np.asarray(X)
    return X.astype(X.dtype.newbyteorder("="), copy=False) if X.dtype.kind in "mM" else X


def guard_column(kind):
    return storm_column(kind) if kind in STORM_COLUMNS else GUARD_COLUMNS[kind]()


def guard_outcomes(kernel):
    """The kernel's outcome (as outcome() gives it) on each kind of
    GUARD_KINDS, shaped by the kernel."""
    return {kind: outcome(seeded(kernel.call), kernel.shaped(guard_column(kind))) for kind in GUARD_KINDS}


def _class_name(cls):
    return cls.__qualname__ if cls.__module__ == "builtins" else "%s.%s" % (cls.__module__, cls.__qualname__)


def listed_refusal(refuses, name, kind):
    """The error class and the reason with which `refuses` lists the case
    (untracked_case's keys), or None."""
    listing = refuses.get(name, refuses.get((name, kind))) if refuses else None
    if listing is not None:
        assert (type(listing) is tuple and len(listing) == 2 and isinstance(listing[0], type)
                and issubclass(listing[0], Exception) and isinstance(listing[1], str)), (
            "a refusal is listed as (the error class it raises, the reason)", name, kind, listing)
    return listing


def assert_answers_where_listed(name, kind, outcomes, refuses):
    """A case of kernel `name` on columns of `kind` answers on one of them
    at least (its `outcomes`), unless `refuses` lists it (untracked_case's
    keys) as a kind the kernel is specified to refuse, with the error class
    it raises there and the reason: then every column of it raises that
    class (or a subclass, as pytest.raises takes it). A case whose every
    column is refused alike would compare one refusal with itself."""
    listing = listed_refusal(refuses, name, kind)
    answered = [o for o in outcomes if o[0] == "ok"]
    if listing is not None:
        assert not answered, ("listed as refusing %s, yet answers" % kind, name, answered[:1])
        raised = sorted({_class_name(o[1]) for o in outcomes if not issubclass(o[1], listing[0])})
        assert not raised, ("listed as refusing %s with %s, yet raises" % (kind, _class_name(listing[0])), name, raised)
    else:
        assert answered, ("refuses every column of %s it is tried on: hand it the argument it is specified for,"
                          " or list the refusal with its error class and reason" % kind, name,
                          sorted({o[1].__name__ for o in outcomes}))


def _alike(a, b):
    """Whether two normalised answers of a kernel whose figures a library
    computes agree: both refused (which refusal comes first is the
    library's conversion order), or the same answer with every float within
    a few units of its last place (a library's sums follow the memory
    order)."""
    if a[0] == "raised" or b[0] == "raised":
        return a[0] == b[0]
    return _close(a, b)


def _close(a, b):
    if isinstance(a, float) and isinstance(b, float):
        return math.isclose(a, b, rel_tol=1e-12, abs_tol=1e-12)
    if isinstance(a, (tuple, list)) and isinstance(b, (tuple, list)):
        return type(a) is type(b) and len(a) == len(b) and all(_close(x, y) for x, y in zip(a, b))
    return a == b


def make_hostile_tests(table, untracked=(), refuses=()):
    """Six tests over every entry of `table` (name -> Kernel): odd elements
    in every layout, typed columns in every layout and byte order, elements
    that empty the column, wrong argument types (drawn by hypothesis), a
    finalizer storm over columns of each kind in STORM_COLUMNS (struck
    inside the call unless `untracked` lists the case, as make_storm_test's
    is; replacing the entries once on the kinds the kernel's `library_reads`
    names), and the guard: each kernel answers on one kind of GUARD_KINDS at
    least. A case answers on one of its columns (a drawn case: on one of its
    explicit examples), unless `refuses` lists the kernel and the case's
    kind (a kind of GUARD_KINDS, ODD_ELEMENTS or TYPED_COLUMNS) with the
    error class it is specified to raise there and the reason, as
    (class, reason): then it raises that class on every one. Any outcome
    that is a native fault fails its case (outcome)."""
    import pytest
    from hypothesis import example, given

    names = sorted(table)

    def changes(k, column, byte_order):
        """Every layout (and with `byte_order` the other byte order) to try
        `k` in: a routine that writes into its input is not given a
        read-only one, nor one whose library computes at the input's own
        precision a byte-swapped float of a type it names
        (Kernel.spared_byte_swapped)."""
        out = {name: change for name, change in LAYOUTS.items() if not (k.writes and name == "read_only")}
        if byte_order and not k.spared_byte_swapped(column.dtype):
            out["big_endian"] = byte_swapped
        return out

    def answers_alike(k, column, byte_order):
        # Every outcome is checked as it is taken: a native fault fails the
        # case in any layout, whatever it would be compared with.
        call = seeded(k.call)
        base = outcome(call, k.shaped(column).copy())
        # Each layout from a copy of its own: a routine that writes into its
        # input leaves the next one the column as it was.
        got = {name: outcome(call, change(k.shaped(column).copy()))
               for name, change in changes(k, column, byte_order).items()}
        same = _alike if k.library_figures else (lambda a, b: a == b)
        differing = {name: answer for name, answer in got.items() if not same(answer, base)}
        assert not differing, (base, differing)
        return base

    def explicit(examples):
        def mark(case):
            for arguments in reversed(examples):
                case = example(**arguments)(case)
            return case
        return mark

    def examples_first(name, kind, outcomes, count):
        # Hypothesis runs the explicit examples first, in order.
        assert_answers_where_listed(name, kind, outcomes[:count], refuses)

    @pytest.mark.parametrize("name", names)
    def test_odd_elements_answer_alike_in_every_layout(name):
        seen = []

        @BOUNDED
        @explicit([{"items": items} for items in ODD_EXAMPLES])
        @given(items=st.lists(stable_elements, min_size=0, max_size=8))
        def case(items):
            seen.append(answers_alike(table[name], object_column(items), byte_order=False))

        case()
        examples_first(name, ODD_ELEMENTS, seen, len(ODD_EXAMPLES))

    @pytest.mark.parametrize("name", names)
    def test_typed_columns_answer_alike_in_every_layout_and_byte_order(name):
        seen = []

        @BOUNDED
        @explicit([{"column": column()} for column in TYPED_EXAMPLES.values()])
        @given(column=typed_columns())
        def case(column):
            seen.append(answers_alike(table[name], column, byte_order=True))

        case()
        examples_first(name, TYPED_COLUMNS, seen, len(TYPED_EXAMPLES))

    # No answer is compared here: an emptied column may well be refused,
    # but never with a native fault (outcome).
    @pytest.mark.parametrize("name", names)
    def test_elements_that_empty_the_column(name):
        @BOUNDED
        @given(items=st.lists(stable_elements, max_size=6), position=st.integers(0, 6))
        def case(items, position):
            k = table[name]
            outcome(k.call, k.shaped(self_removing_column(items=items, position=position)))

        case()

    @pytest.mark.parametrize("name", names)
    @BOUNDED
    @given(argument=wrong_arguments)
    def test_wrong_argument_types(name, argument):
        outcome(table[name].given, argument)

    @pytest.mark.parametrize("kind", sorted(STORM_COLUMNS))
    @pytest.mark.parametrize("name", names)
    def test_finalizer_storm_answers_as_without_it(name, kind):
        k = table[name]
        assert_answers_where_listed(name, kind, [told(seeded(k.call), k.shaped(storm_column(kind)))], refuses)
        assert_answers_under_storm(k, lambda: k.shaped(storm_column(kind)), STORM_COLUMNS[kind][1],
                                   untracked_case(untracked, name, kind), kind)

    @pytest.mark.parametrize("name", names)
    def test_every_kernel_answers_somewhere(name):
        outcomes = guard_outcomes(table[name])
        assert any(o[0] == "ok" for o in outcomes.values()), (
            "refuses every column the table tries it on", name, {kind: o[1] for kind, o in outcomes.items()})
        for kind, result in outcomes.items():
            if untracked_case(refuses, name, kind):
                assert_answers_where_listed(name, kind, [result], refuses)

    return (test_odd_elements_answer_alike_in_every_layout,
            test_typed_columns_answer_alike_in_every_layout_and_byte_order,
            test_elements_that_empty_the_column, test_wrong_argument_types,
            test_finalizer_storm_answers_as_without_it, test_every_kernel_answers_somewhere)


class AtCollection:
    """A collector callback that does act(target) at the start of
    collection number `at` (counted from 0; None for never), counting the
    collections it saw (`seen`) and the times it struck (`strikes`)."""

    def __init__(self, target, at, act):
        self.target, self.at, self.act, self.seen, self.strikes = target, at, act, 0, 0

    def __call__(self, phase, info):
        if phase != "start":
            return
        if self.seen == self.at:
            self.act(self.target)
            self.strikes += 1
        self.seen += 1


def during_collections(call, target, callback):
    """call(target) (its answer, or the error it raised) with every
    allocation of a tracked object collecting and `callback` among the
    collector's callbacks; and how many times the callback struck (its
    `strikes`) inside the call. No other thread runs meanwhile unless the
    call lets one (others_kept_waiting): its collections would be counted
    among the call's."""
    threshold = gc.get_threshold()
    with others_kept_waiting():
        gc.callbacks.append(callback)
        try:
            gc.set_threshold(1)
            try:
                result = call(target)
            except Exception as e:  # noqa: BLE001 - the error is the outcome
                result = e
            strikes = callback.strikes  # read before anything else is allocated
        finally:
            gc.set_threshold(*threshold)
            gc.callbacks.remove(callback)
    return result, strikes


def debug_child(test_file, statements):
    """Runs `statements` in a child interpreter under Python's debug
    allocator, which overwrites freed objects, so that reading a freed
    element crashes the child. The test file's folder and the tests folder
    are on its path. After the last statement the child prints a token made
    for this run alone, which no statement can print before its time.
    Returns (the child's status, whether the token is the last line it
    printed, its error output)."""
    import os
    import pathlib
    import secrets
    import subprocess
    import sys

    here = pathlib.Path(test_file).resolve().parent
    tests = pathlib.Path(__file__).resolve().parent
    token = "survived %s" % secrets.token_hex(16)
    code = "import sys; sys.path[:0] = [%r, %r]\n%s\nprint(%r)\n" % (str(here), str(tests), statements, token)
    env = dict(os.environ, PYTHONMALLOC="debug")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=300)
    return done.returncode, done.stdout.splitlines()[-1:] == [token], done.stderr[-2000:]


def survives_debug_allocator(test_file, statements):
    """Whether `statements`, run in a child under the debug allocator
    (debug_child), ran to their end and the child then ended normally; and
    its error output. A child that ends early, even with status 0 (a
    sys.exit(0) among the statements), has not survived them."""
    status, ran_to_the_end, errors = debug_child(test_file, statements)
    return status == 0 and ran_to_the_end, errors


def assert_survives_debug_allocator(test_file, function, *args):
    """Calls `function(*args)` of the test file's own module in a child
    under Python's debug allocator (survives_debug_allocator); the child
    must end normally, its error output shown otherwise."""
    import pathlib

    module = pathlib.Path(test_file).stem
    survived, errors = survives_debug_allocator(test_file, "import %s as t\nt.%s(*%r)" % (module, function, args))
    assert survived, errors


class SharingArray(np.ndarray):
    """An array whose copy() is itself."""

    def copy(self, order="C"):
        return self


class SharingSeries(pd.Series):
    """A series whose copy() shares its array."""

    @property
    def _constructor(self):
        return SharingSeries

    def copy(self, deep=True):
        return SharingSeries(self._values, index=self.index, copy=False)


def answering(frame, name, kind):
    """Gives the frame's manager a class of its own (of the same layout)
    whose `name`, its blocks or its arrays, answers the items it keeps as a
    `kind` made anew at each reading, as a manager of another build of
    pandas may."""
    mgr = frame._mgr
    base = type(mgr)
    stored = next(c.__dict__[name] for c in base.__mro__ if name in c.__dict__)
    body = {name: property(lambda self: kind(stored.__get__(self, base)), lambda self, v: stored.__set__(self, v)),
            "__slots__": ()}
    mgr.__class__ = type("Answering" + base.__name__, (base,), body)
    return frame


# Child code: an element or a marker that resizes the array it is met in.
# NumPy's resize with refcheck=False frees the array's buffer at once, and
# the child's allocator (see run_resizing) hands any buffer of 64 KiB or more
# back to the system when it is freed, so a loop that reads the old buffer
# afterwards faults instead of reading stale memory quietly.
RESIZING = r'''
import numpy as np


class Resizing:
    """Resizes `array` to `to` (a size or a shape) on the first call of any
    of `methods` (dunder names); otherwise compares unequal to everything,
    hashes like `like`, prints as "r" and converts to 1.5."""

    def __init__(self, array, methods, like="resizing", to=3):
        self.array, self.methods, self.like, self.to = array, set(methods), like, to

    def _call(self, name):
        if name in self.methods:
            self.methods = set()
            self.array.resize(self.to, refcheck=False)

    def __eq__(self, other):
        self._call("__eq__")
        return False

    def __ne__(self, other):
        self._call("__ne__")
        return True

    def __hash__(self):
        self._call("__hash__")
        return hash(self.like)

    def __str__(self):
        self._call("__str__")
        return "r"

    __repr__ = __str__

    def __float__(self):
        self._call("__float__")
        return 1.5

    def __int__(self):
        self._call("__int__")
        return 1

    def __lt__(self, other):
        self._call("__lt__")
        return False

    __gt__ = __le__ = __ge__ = __lt__


def objects(values):
    """A one-dimensional object array of these values."""
    a = np.empty(len(values), dtype=object)
    a[:] = values
    return a


def report(call, show=None):
    """Prints how the call ended on one line: "answered" and, given `show`,
    show(result); or "raised", the error's type and its message."""
    try:
        result = call()
    except Exception as e:
        print("raised", type(e).__name__, e)
    else:
        print("answered", *([] if show is None else [show(result)]))
'''


# report's line for a call that refuses an array resized under it.
REFUSED = "raised ValueError the array changed shape while it was being read"


def run_resizing(statements):
    """Runs RESIZING and `statements` in a child interpreter whose allocator
    maps every buffer of 64 KiB or more on its own (and fills freed memory),
    so that a read of a freed array buffer faults; returns (returncode,
    stdout, stderr)."""
    import os

    from signal_child import run_child

    env = dict(os.environ, MALLOC_MMAP_THRESHOLD_="65536", MALLOC_PERTURB_="165")
    return run_child(RESIZING + statements, env=env)


def resizing_outcome(statements):
    """Runs `statements` as run_resizing does; the child must end normally.
    Returns its last line (report's account of the call)."""
    code, out, err = run_resizing(statements)
    assert code == 0, (code, out[-2000:], err[-3000:])
    return out.splitlines()[-1] if out.strip() else ""
