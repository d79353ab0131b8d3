"""get_unique_values on float32 columns, read in their own type: held to
NumPy's unique of the same entries, bit for bit (the NaN NumPy's sort writes
back, -0.0 beside 0.0), with counts, an exclusion, and every layout."""
import numpy as np
import pytest

from hostile_inputs import LAYOUTS, byte_swapped
from quarn_libs.utils import prep_kernels as pk

NAN = float("nan")


def nans(*bits):
    return np.array(bits, dtype=np.uint32).view(np.float32)


QUIET, NEGATIVE, PAYLOAD, SIGNALING = nans(0x7FC00000, 0xFFC00000, 0x7FC0BEEF, 0x7F800001)


def mix(n, kind, seed=7):
    """n float32 entries: values from a few halves, with `kind` mixed in."""
    rng = np.random.default_rng(seed)
    x = (rng.integers(-3, 4, n) / 2).astype(np.float32)
    spots = rng.random(n)
    if kind == "uniform":
        x[:] = 1.5
    elif kind == "NaN 1 %":
        x[spots < 0.01] = NAN
    elif kind == "NaN 50 %":
        x[spots < 0.5] = NAN
    elif kind == "distinct 50 %":
        x[spots < 0.5] = rng.random((spots < 0.5).sum())
    elif kind == "NaN payloads":
        x[spots < 0.3] = nans(0x7FC00000, 0xFFC00000, 0x7FC0BEEF, 0x7F800001)[rng.integers(0, 4, (spots < 0.3).sum())]
    elif kind == "one NaN payload":
        x[spots < 0.3] = PAYLOAD
    elif kind == "-0.0":
        x[spots < 0.5] = -0.0
        x[x == 0] = -0.0
    elif kind == "-0.0 and 0.0":
        x[spots < 0.3] = -0.0
        x[spots > 0.7] = 0.0
    elif kind == "-0.0, 0.0 and NaN":
        x[spots < 0.3] = -0.0
        x[spots > 0.7] = 0.0
        x[(spots > 0.4) & (spots < 0.6)] = NAN
    elif kind == "all NaN":
        x[:] = NAN
    elif kind == "infinities":
        x[spots < 0.2] = np.inf
        x[spots > 0.8] = -np.inf
        x[(spots > 0.4) & (spots < 0.5)] = SIGNALING
    return x


KINDS = ["uniform", "NaN 1 %", "NaN 50 %", "distinct 50 %", "NaN payloads", "one NaN payload", "-0.0",
         "-0.0 and 0.0", "-0.0, 0.0 and NaN", "all NaN", "infinities"]
ALL_LAYOUTS = {"plain": lambda a: a, "byte-swapped": byte_swapped, **LAYOUTS}


def as_bytes(result):
    parts = result if isinstance(result, tuple) else (result,)
    return [(type(p), p.dtype.str, p.shape, p.tobytes()) for p in parts]


def numpy_unique(X, exclusion, counts):
    kept = X[~pk.numpy_isin(X, exclusion)] if exclusion else X
    return np.unique(kept, False, False, counts)


@pytest.mark.parametrize("layout", list(ALL_LAYOUTS))
@pytest.mark.parametrize("n", [0, 1, 2, 3, 257, 5000])
@pytest.mark.parametrize("kind", KINDS)
def test_float32_distinct_values_are_numpys(kind, n, layout):
    X = ALL_LAYOUTS[layout](mix(n, kind))
    before = X.tobytes()
    for exclusion in (None, [0.5], [NAN, -1.5], ["?", 0.0]):
        for counts in (False, True):
            if exclusion and n == 0:
                # The search of an empty column reads its first entry, as
                # the flattening of a column does.
                with pytest.raises(IndexError):
                    pk.get_unique_values(X, exclusion, False, False, counts)
                continue
            got = pk.get_unique_values(X, exclusion, False, False, counts)
            assert as_bytes(got) == as_bytes(numpy_unique(X, exclusion, counts)), (exclusion, counts)
    assert X.tobytes() == before


@pytest.mark.parametrize("kind", ["NaN 50 %", "NaN payloads", "-0.0 and 0.0", "distinct 50 %"])
def test_float32_indices_and_inverse_stay_numpys(kind):
    X = mix(3000, kind)
    got = pk.get_unique_values(X, None, True, True, True)
    want = np.unique(X, True, True, True)
    assert [g.tobytes() for g in got] == [w.tobytes() for w in want]


def test_float32_one_nan_is_itself():
    for bits in (QUIET, NEGATIVE, PAYLOAD, SIGNALING):
        X = np.array([bits], dtype=np.float32)
        assert pk.get_unique_values(X).tobytes() == X.tobytes()
        values, counts = pk.get_unique_values(np.array([bits, 2.5], dtype=np.float32), None, False, False, True)
        assert values[0] == 2.5 and np.isnan(values[1]) and counts.tolist() == [1, 1]


def test_float32_nans_where_numpys_sort_keeps_each():
    # A NumPy whose unique keeps each NaN as it is (its sort writes none of
    # its own back), asked afresh in a process of its own: the NaN group is
    # the first NaN where all are one pattern, and NumPy's where they differ.
    code = r"""
import numpy as np
real = np.unique

def keeping(ar, *flags):
    out = real(ar, *flags)
    values = out[0] if isinstance(out, tuple) else out
    at = np.flatnonzero(np.isnan(np.asarray(ar).ravel()))
    if values.size and np.isnan(values[-1]) and at.size:
        values[-1:] = np.asarray(ar).ravel()[at[:1]]
    return out

np.unique = keeping
from quarn_libs.utils import prep_kernels as pk
bits = np.array([0x7FC0BEEF, 0x7FC00000, 0xFFC00000], dtype=np.uint32).view(np.float32)
for nan_bits in (bits[:1], bits):
    X = np.tile(np.concatenate([nan_bits, np.float32([2.5, -1.0])]), 40)
    for counts in (False, True):
        got = pk.get_unique_values(X, None, False, False, counts)
        want = keeping(X, False, False, counts)
        got, want = (got, want) if counts else ((got,), (want,))
        assert [g.tobytes() for g in got] == [w.tobytes() for w in want], (nan_bits, counts)
print("ok")
"""
    import subprocess
    import sys
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert out.stdout.strip() == "ok", out.stderr
