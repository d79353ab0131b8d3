"""The switch that turns the float kernel's wide loops off, and the helper
that runs the tests' calls on either loop width (tests/loop_widths.py)."""
import os
import subprocess
import sys
import warnings

import numpy as np
import pytest

from quarn_libs.utils import prep_kernels as pk
import loop_widths
from loop_widths import LOOP_WIDTHS, at_width, narrow_child, processor_widths


def picked_bytes(probe_path, switch):
    env = dict(os.environ)
    env.pop(loop_widths.SWITCH, None)
    if switch is not None:
        env[loop_widths.SWITCH] = switch
    code = "import sys, loop_widths; print(loop_widths.vector_bytes(sys.argv[1]))"
    out = subprocess.run([sys.executable, "-c", code, str(probe_path)], env=env, capture_output=True, text=True,
                         check=True, cwd=os.path.dirname(loop_widths.__file__))
    return int(out.stdout)


def widest():
    """The width in bytes of the widest loops this processor runs."""
    return processor_widths()[-1]


@pytest.mark.skipif(sys.platform != "linux" or os.uname().machine != "x86_64" or 32 not in processor_widths(),
                    reason="an x86-64 Linux machine with AVX2")
@pytest.mark.parametrize("switch, expected", [(None, "widest"), ("", "widest"), ("AVX2", 16), (" fma3, avx2", 16),
                                              ("SSE4_2,AVX2,FMA3", 16), ("AVX", "widest"), ("AVX22", "widest"),
                                              ("AVX512F", 32), ("avx512f avx2", 16), ("AVX512", "widest"),
                                              ("AVX512FX", "widest")])
def test_the_switch_names_features_among_others(layer_probe_path, switch, expected):
    assert picked_bytes(layer_probe_path, switch) == (widest() if expected == "widest" else expected)


def test_each_child_runs_its_loops_and_this_process_its_own(layer_probe_path, layer_probe):
    assert narrow_child("16-byte").call(loop_widths.vector_bytes, str(layer_probe_path)) == 16
    if 32 in processor_widths():
        assert narrow_child("32-byte").call(loop_widths.vector_bytes, str(layer_probe_path)) == 32
    if loop_widths.SWITCH not in os.environ:
        assert layer_probe.float_vector_bytes() == widest()


@pytest.mark.parametrize("width", LOOP_WIDTHS)
def test_a_call_answers_raises_and_warns_as_in_this_process(width):
    run = at_width(width)
    X = np.array([np.nan, 0.0, 1.5, 2.0])
    markers = [np.nan, 7, 1.5]
    mask, each, found = run(pk.numpy_compute_missing_indicator, X, markers)
    assert mask.tolist() == [True, False, True, False]
    assert [m.tolist() for m in each] == [[True, False, False, False], [False, False, True, False]]
    # The markers found are the very objects listed.
    assert len(found) == 2 and found[0] is markers[0] and found[1] is markers[2]
    assert run(pk.numpy_isin, X, values_reference_list=[0]).tolist() == [False, True, False, False]
    with pytest.raises(TypeError):
        run(pk.numpy_isin, X)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run(warnings.warn, "said", UserWarning)
    assert [(str(w.message), w.category) for w in caught] == [("said", UserWarning)]
    # NumPy's error state travels with the call.
    with np.errstate(invalid="raise"):
        with pytest.raises(FloatingPointError):
            run(np.sqrt, np.array([-1.0]))
