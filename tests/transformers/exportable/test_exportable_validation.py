"""The input validation of the transforms: scikit-learn's check_array with the
frame's keywords, whose answer on a matrix of finite or NaN float64 the steps
give without running it. Every X ends as it does through check_array itself:
the same result or error and words, the same warnings."""
import functools
import subprocess
import sys
import warnings

import numpy as np
import pytest
import sklearn
from sklearn.impute import SimpleImputer
from sklearn.utils.validation import check_array

import quarn_libs.transformers.exportable as ex
from hostile_inputs import told_and_warned

KEYWORDS = dict(ensure_min_features=1, ensure_min_samples=1, dtype=None, force_all_finite="allow-nan",
                accept_sparse=True)
INF = np.inf
NAN = np.nan


def from_bits(*words):
    return np.array(words, dtype=np.uint64).view(np.float64)


SIGNALLING_NAN = from_bits(0x7FF0000000000001)[0]


def base(rows=1000, cols=3):
    """Finite entries and NaN; 3000 entries are five blocks of 512 and a
    partial one."""
    X = np.arange(rows * cols, dtype=np.float64).reshape(rows, cols) / 7 - 100
    X[::17, 0] = NAN
    return X


def with_entry(X, position, value):
    X = X.copy() if X.flags.writeable else X
    # The last entry of the first block of 512, one in the middle of a
    # block, the last of the partial block at the end.
    flat = {"first": 0, "block end": 511, "middle": X.size // 2, "last": X.size - 1}[position]
    X[np.unravel_index(flat, X.shape)] = value
    return X


def unaligned(X):
    raw = bytearray(X.nbytes + 1)
    Y = np.frombuffer(raw, dtype=np.float64, count=X.size, offset=1).reshape(X.shape)
    Y[...] = X
    return Y


def read_only(X):
    X = X.copy()
    X.flags.writeable = False
    return X


class Plain(np.ndarray):
    """An ndarray subclass with nothing of its own."""


class Fitting(np.ndarray):
    """An ndarray subclass that looks like an estimator to scikit-learn."""

    def fit(self):
        return self


def overflowing():
    """Finite entries whose pairwise sum meets +inf and -inf."""
    x = np.zeros(16)
    x[[0, 8]] = 1.7e308
    x[[1, 9]] = -1.7e308
    x[5] = NAN
    return x.reshape(2, 8)


LAYOUTS = {
    "C": lambda X: X,
    "F": np.asfortranarray,
    "strided": lambda X: np.repeat(np.repeat(X, 2, axis=0), 3, axis=1)[::2, ::3],
    "reversed": lambda X: X[::-1, ::-1],
    "one column": lambda X: X.reshape(-1, 1),
    "one row": lambda X: X.reshape(1, -1),
    "read-only": read_only,
    "unaligned": unaligned,
    "byte-swapped": lambda X: X.astype(">f8"),
}

MATRICES = {
    "finite and NaN": lambda: base(),
    "all NaN": lambda: np.full((4, 2), NAN),
    "one entry": lambda: np.array([[2.5]]),
    "one inf": lambda: np.array([[INF]]),
    "one signalling NaN": lambda: from_bits(0x7FF0000000000001).reshape(1, 1),
    "signalling NaN last": lambda: with_entry(base(), "last", SIGNALLING_NAN),
    "signalling NaN with payload": lambda: with_entry(base(), "middle", from_bits(0xFFF4000000000000)[0]),
    "quiet NaN with payload": lambda: with_entry(base(), "middle", from_bits(0xFFFFFFFFFFFFFFFF)[0]),
    "overflowing sum": overflowing,
    "large alone": lambda: with_entry(base(), "last", 1e300),
    "largest below the bound": lambda: with_entry(base(), "last", -np.nextafter(2.0**959, 0)),
    "max": lambda: with_entry(base(), "first", np.finfo(np.float64).max),
    "subnormal": lambda: with_entry(base(), "middle", 5e-324),
}
for _sign, _value in (("+inf", INF), ("-inf", -INF)):
    for _position in ("first", "block end", "middle", "last"):
        MATRICES[f"{_sign} {_position}"] = functools.partial(with_entry, base(), _position, _value)
        MATRICES[f"{_sign} {_position}, 1001 rows"] = functools.partial(with_entry, base(1001, 1), _position, _value)

OTHERS = {
    "no rows": lambda: np.zeros((0, 3)),
    "no columns": lambda: np.zeros((3, 0)),
    "1-D": lambda: np.array([1.0, NAN]),
    "1-D with inf": lambda: np.array([1.0, INF]),
    "3-D": lambda: np.zeros((2, 2, 2)),
    "0-D": lambda: np.array(1.0),
    "float32 with inf": lambda: np.array([[1, INF]], dtype=np.float32),
    "float32": lambda: np.array([[1, NAN]], dtype=np.float32),
    "float16 with inf": lambda: np.array([[1, -INF]], dtype=np.float16),
    "int": lambda: np.arange(6).reshape(3, 2),
    "object with inf": lambda: np.array([[1.0, INF]], dtype=object),
    "object texts": lambda: np.array([["a", "b"]], dtype=object),
    "complex": lambda: np.array([[1 + 1j]]),
    "matrix": lambda: np.array([[1.0, NAN]]).view(np.matrix),
    "plain subclass": lambda: base().view(Plain),
    "plain subclass with inf": lambda: with_entry(base(), "last", INF).view(Plain),
    "estimator-like subclass": lambda: base().view(Fitting),
    "list": lambda: [[1.0, NAN], [2.0, 3.0]],
    "list with inf": lambda: [[1.0, 2.0], [3.0, INF]],
}

CASES = {f"{m} {lay}": (lambda m=m, lay=lay: LAYOUTS[lay](MATRICES[m]())) for m in MATRICES for lay in LAYOUTS}
CASES.update(OTHERS)


def columns(X):
    shape = np.shape(X)
    return shape[1] if len(shape) == 2 and shape[1] > 0 else 1


STEPS = {
    # Validates, then returns X itself.
    "ColumnSelector": (lambda X: ex.ColumnSelector([0], activate_flag=False).transform(X),
                       lambda X: (check_array(X, **KEYWORDS), X)[1]),
    "NumImputer": (lambda X: ex.NumImputer("mean", NAN).fit(np.ones((2, columns(X)))).transform(X),
                   lambda X: (check_array(X, **KEYWORDS),
                              SimpleImputer(strategy="mean").fit(np.ones((2, columns(X)))).transform(
                                  X.astype(np.float64)))[1]),
}


# NumImputer converts X with its astype: arrays alone.
RUNS = [(step, case) for step in sorted(STEPS) for case in sorted(CASES)
        if step != "NumImputer" or not case.startswith("list")]


@pytest.mark.parametrize("step, case", RUNS)
def test_validation_ends_as_check_array(step, case):
    call, rendering = STEPS[step]
    assert told_and_warned(call, CASES[case]()) == told_and_warned(rendering, CASES[case]())


@pytest.mark.parametrize("case", ["one signalling NaN C", "overflowing sum C", "signalling NaN last F", "+inf last C"])
@pytest.mark.parametrize("step", sorted(STEPS))
def test_floating_point_errors_raised_as_check_array_raises(step, case):
    call, rendering = STEPS[step]
    with np.errstate(invalid="raise"):
        assert told_and_warned(call, CASES[case]()) == told_and_warned(rendering, CASES[case]())


@pytest.mark.parametrize("case", ["+inf last C", "-inf first F", "one signalling NaN C", "finite and NaN C"])
@pytest.mark.parametrize("step", sorted(STEPS))
def test_assumed_finite(step, case):
    call, rendering = STEPS[step]
    with sklearn.config_context(assume_finite=True):
        assert told_and_warned(call, CASES[case]()) == told_and_warned(rendering, CASES[case]())


def counting_stub(strikes):
    def stub(*args, **kwargs):
        strikes.append((args, kwargs))
    return stub


def counting_wrapper(strikes):
    @functools.wraps(check_array)
    def wrapper(*args, **kwargs):
        strikes.append((args, kwargs))
        return check_array(*args, **kwargs)
    return wrapper


@pytest.mark.parametrize("replacement", [counting_stub, counting_wrapper])
def test_replaced_check_array_is_called(monkeypatch, replacement):
    strikes = []
    monkeypatch.setattr(ex, "check_array", replacement(strikes))
    X = base()
    assert ex.ColumnSelector([0], activate_flag=False).transform(X) is X
    step = ex.NumImputer("mean", NAN).fit(X)
    del strikes[:]
    step.transform(X)
    ex.AllPassPreprocessingTransformer().transform(X)
    assert len(strikes) == 2
    for args, kwargs in strikes:
        assert args[0] is X and len(args) == 1
        assert list(kwargs.items()) == list(KEYWORDS.items())


def test_replaced_check_array_raising(monkeypatch):
    def refusing(X, **kwargs):
        raise RuntimeError("refused")
    monkeypatch.setattr(ex, "check_array", refusing)
    with pytest.raises(RuntimeError, match="refused"):
        ex.AllPassPreprocessingTransformer().transform(base())
    monkeypatch.delattr(ex, "check_array")
    with pytest.raises(NameError, match="name 'check_array' is not defined"):
        ex.AllPassPreprocessingTransformer().transform(base())


def test_check_array_replaced_before_loading():
    """A stand-in for scikit-learn's function, put in its module before the
    steps' module loads, is called as the module's check_array."""
    code = """
import functools
import numpy as np
import sklearn.utils.validation as validation
strikes = []
own = validation.check_array
@functools.wraps(own)
def wrapper(*args, **kwargs):
    strikes.append(1)
    return own(*args, **kwargs)
validation.check_array = wrapper
import quarn_libs.transformers.exportable as ex
assert ex.check_array is wrapper
ex.AllPassPreprocessingTransformer().transform(np.ones((3, 2)))
print(len(strikes))
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    assert out == "1\n"


def warn_here():
    warnings.warn("shown once a place", UserWarning)


def after_validation(call):
    """How many times a warning given once before `call` and once after is
    shown under the "default" action, and by how much the count of filter
    changes the registry keeps moved."""
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("default")
        warn_here()
        warn_here()
        before = globals()["__warningregistry__"]["version"]
        call()
        warn_here()
        after = globals()["__warningregistry__"]["version"]
    return len(caught), after - before


@pytest.mark.parametrize("case", ["finite and NaN C", "finite and NaN strided", "one entry C"])
def test_warning_filters_changed_as_check_array_changes_them(case):
    X = CASES[case]()
    assert after_validation(lambda: ex.AllPassPreprocessingTransformer().transform(X)) == \
        after_validation(lambda: check_array(X, **KEYWORDS)) == (2, 3)
