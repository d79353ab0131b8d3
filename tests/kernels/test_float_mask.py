"""The float kernel's loops: those this processor runs (AVX2's where it has
it) and the 16-byte loops that every x86-64 and aarch64 runs give the same
masks and the same all-tests, on every float dtype, layout and length about
the 256-entry block; both are numpy_isin's answer."""
import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
from hostile_inputs import byte_swapped, reversed_view, strided, unaligned

VALUES = [0.0, -0.0, 1.5, np.nan, np.inf, -np.inf, 2.0**-24, 65504.0, 0.1, 7.0]
LAYOUTS = {"plain": lambda a: a, "strided": strided, "reversed": reversed_view, "byte-swapped": byte_swapped,
           "unaligned": unaligned}
TESTS = [(True, []), (False, [0.0]), (True, [0.0]), (True, [1.5, 7.0, np.inf]), (False, [-np.inf, 65504.0, 0.1])]


@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("length", [0, 1, 255, 256, 257, 700])
@pytest.mark.parametrize("dtype", ["float16", "float32", "float64", "longdouble"])
def test_both_loops_give_one_answer(layer_probe, dtype, length, layout):
    with np.errstate(all="ignore"):
        values = np.array(VALUES, dtype)
    step = next(k for k in range(7, 100) if np.gcd(k, len(values)) == 1)
    x = values[(np.arange(length) * step) % len(values)]
    for nan, numbers in TESTS:
        # A column whose every entry passes, and one failing at each end and
        # at the last entry of the first block.
        passing = x[np.isin(x, numbers) | (nan & np.isnan(x))] if length else x
        for column in [x, passing] + [np.insert(passing, k, 3.0) for k in {0, len(passing), min(255, len(passing))}]:
            column = LAYOUTS[layout](column.astype(dtype))
            wide, narrow, every, every_narrow = layer_probe.float_mask_loops(column, nan, numbers)
            expected = pk.numpy_isin(column, numbers + [np.nan] * nan) if len(column) else np.zeros(0, bool)
            assert wide == narrow == expected.tobytes()
            assert every == every_narrow == bool(expected.all())
