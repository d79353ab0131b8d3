"""Float columns against Python ints about the edges of the doubles' exact
integers (2**53), of int64 (2**63) and of uint64 (2**64), each marker alone,
with NaN and with a float: every caller of the float markers answers as its
literal reading, the interpreter's `entry in set(markers)` for each entry as
NumPy hands it out (NumPy's own comparison for is_all_missing), whatever the
installed NumPy makes of a long double against such an int, on both loop
widths of the float kernel."""
import numpy as np
import pytest

import quarn_libs.transformers.exportable as ex
import quarn_libs.utils.split_guard as sg
from quarn_libs.utils import prep_kernels as pk
import prep_kernels_literal as literal
from loop_widths import LOOP_WIDTHS, at_width
from prep_kernels_literal import same

FLOAT_DTYPES = ["float16", "float32", "float64", "longdouble"]

EDGE_INTS = [m for edge in (2**53, 2**63, 2**64) for k in (-1, 0, 1) for m in (edge + k, -(edge + k))]

MARKER_LISTS = {f"{m} {form}": make(m) for m in EDGE_INTS
                for form, make in (("alone", lambda m: [m]), ("and nan", lambda m: [m, np.nan]),
                                   ("and 1.5", lambda m: [m, 1.5]))}


def column(dtype):
    """The entries of `dtype` nearest each edge int and their neighbours
    either side, the ints themselves where the type holds them (a long
    double holds every one below 2**64), NaN and 1.5."""
    t = np.dtype(dtype).type
    with np.errstate(all="ignore"):
        nearest = np.array([float(m) for m in EDGE_INTS], dtype)
        exact = np.array([t(str(m)) for m in EDGE_INTS]) if dtype == "longdouble" else nearest
        values = np.concatenate([nearest, np.nextafter(nearest, t(np.inf)), np.nextafter(nearest, t(-np.inf)), exact,
                                 np.array([np.nan, 1.5], dtype)])
    return values[np.isfinite(values) | np.isnan(values)].astype(dtype)


def outcome(run, call, *args):
    try:
        return "ok", bool(run(call, *args))
    except Exception as e:  # noqa: BLE001
        return "raised", type(e)


def called(call, *args):
    return call(*args)


def all_missing_defined(x, bad_vals):
    """is_all_missing as defined: NaN passes when a bad value is NaN,
    NumPy's membership test for the rest."""
    std_bad = [v for v in bad_vals if not np.isnan(v)]
    if len(std_bad) == len(bad_vals):
        return bool(np.all(np.isin(x, std_bad)))
    return bool(np.all(np.fromiter((np.isnan(float(v)) or np.isin(v, std_bad) for v in x), float)))


def each_entry_constant(X):
    """Each entry alone beside 7.0: a column is constant once its markers
    are left out exactly when they take the entry (or the entry is 7.0)."""
    return np.stack([X, np.full(X.shape, 7.0, X.dtype)])


def kept_and_missing(mask):
    return np.flatnonzero(~mask).tolist(), np.flatnonzero(mask).tolist()


# Each caller: what it answers, run by `run` (on one loop width), and its
# literal reading.
CALLERS = {
    "numpy_isin": (lambda run, X, m: run(pk.numpy_isin, X, m), literal.isin),
    "numpy_compute_missing_indicator": (lambda run, X, m: run(pk.numpy_compute_missing_indicator, X, m),
                                        literal.missing_indicator),
    "one marker at a time": (lambda run, X, m: [run(pk.numpy_compute_missing_indicator, X, [k]) for k in m],
                             lambda X, m: [literal.missing_indicator(X, [k]) for k in m]),
    "missing_values_indicator": (lambda run, X, m: run(sg.missing_values_indicator, X, m, False, "bool"),
                                 lambda X, m: literal.missing_indicator(X, m)[0]),
    "numpy_remove_missing_target_rows": (
        lambda run, X, m: run(sg.numpy_remove_missing_target_rows, X, None, m)[1::2],
        lambda X, m: kept_and_missing(literal.missing_indicator(X, m)[0])),
    "numpy_replace_values": (lambda run, X, m: run(pk.numpy_replace_values, X, -1, m),
                             lambda X, m: literal.replace_values(X, -1, m)),
    "get_unique_values": (lambda run, X, m: run(pk.get_unique_values, X, m, return_counts=True),
                          lambda X, m: literal.unique(X, m, return_counts=True)[0]),
    "get_constant_column_indices_missingvalues": (
        lambda run, X, m: run(pk.get_constant_column_indices_missingvalues, each_entry_constant(X), m),
        lambda X, m: literal.constant_columns(each_entry_constant(X), m)),
    "is_all_missing": (lambda run, X, m: [outcome(run, ex.is_all_missing, np.repeat(X[k:k + 1], 300), m)
                                          for k in range(len(X))],
                       lambda X, m: [outcome(called, all_missing_defined, np.repeat(X[k:k + 1], 300), m)
                                     for k in range(len(X))]),
}


@pytest.mark.parametrize("width", LOOP_WIDTHS)
@pytest.mark.parametrize("caller", list(CALLERS))
@pytest.mark.parametrize("markers", list(MARKER_LISTS))
@pytest.mark.parametrize("dtype", FLOAT_DTYPES)
def test_edge_ints_meet_float_columns_as_the_literal_reading(dtype, markers, caller, width):
    ours, reading = CALLERS[caller]
    X = column(dtype)
    with np.errstate(all="ignore"):
        expected = reading(X, MARKER_LISTS[markers])
        got = ours(at_width(width), X, MARKER_LISTS[markers])
    same(got, expected, f"{caller} {dtype} {markers} {width}")
