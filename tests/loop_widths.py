"""The float kernel's loop widths, for the tests of the functions that call it.

The kernel picks its loops once, when a module that holds it loads:
AVX-512's 64-byte vectors where the processor has them, else AVX2's 32-byte
ones where it has those, otherwise the 16-byte vectors that every x86-64 and
aarch64 runs. The environment variable QL_DISABLE_CPU_FEATURES turns loops
off (AVX512F the 64-byte ones, AVX2 both wide ones), and it is read only
then, so the narrower loops of a machine with wider ones run in other
interpreters: a child for each, started with the switch set, one for each
test process, kept for the whole run.

    @pytest.mark.parametrize("width", LOOP_WIDTHS)
    def test_table(width):
        run = at_width(width)
        run(pk.numpy_isin, X, markers)  # pk.numpy_isin(X, markers), on that width

`at_width("wide")` calls in this process; `at_width("32-byte")` and
`at_width("16-byte")` hand the call to their child and gives back its answer, or raises its exception, after
giving the warnings it raised. The call and its arguments are pickled (a
function by name); what comes back keeps its identity with the arguments and
the entries of arguments that are lists and tuples (the markers a call
reports finding are the very objects listed). NumPy's error state of the
caller holds in the child too.
"""
import atexit
import importlib.util
import io
import os
import pickle
import subprocess
import sys
import warnings

import numpy as np

SWITCH = "QL_DISABLE_CPU_FEATURES"
LOOP_WIDTHS = ("wide", "32-byte", "16-byte")
# What each child sets the switch to.
SWITCHES = {"32-byte": "AVX512F", "16-byte": "AVX2"}

# The child takes the test process's import path first, then serves.
_CHILD = """\
import pickle
import sys

sys.path[:] = pickle.load(sys.stdin.buffer)
import loop_widths

loop_widths.serve()
"""


def _reachable(args, kwargs):
    """The arguments, and the entries of those that are lists and tuples."""
    objects = []
    for a in list(args) + list(kwargs.values()):
        objects.append(a)
        if type(a) in (list, tuple):
            objects.extend(a)
    return objects


class _Reply(pickle.Pickler):
    """Pickles an outcome, writing each object reachable from the call's
    arguments as its place among them."""

    def __init__(self, stream, places):
        super().__init__(stream, pickle.HIGHEST_PROTOCOL)
        self.places = places

    def persistent_id(self, obj):
        return self.places.get(id(obj))


class _Answer(pickle.Unpickler):
    """Reads an outcome, each place among the arguments as the caller's own
    object there."""

    def __init__(self, stream, objects):
        super().__init__(stream)
        self.objects = objects

    def persistent_load(self, pid):
        return self.objects[pid]


def serve():
    """The child's loop: a call from its input, its outcome and the warnings
    it gave to its output, until the input ends."""
    # Whatever the calls print goes to the error stream, not among the replies.
    replies = os.fdopen(os.dup(1), "wb")
    os.dup2(2, 1)
    requests = sys.stdin.buffer
    while True:
        try:
            call, args, kwargs, errors = pickle.load(requests)
        except EOFError:
            break
        places = {}
        for k, obj in reversed(list(enumerate(_reachable(args, kwargs)))):
            places[id(obj)] = k
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            try:
                with np.errstate(**errors):
                    outcome = ("returned", call(*args, **kwargs))
            except Exception as e:  # noqa: BLE001 - raised again in the caller
                outcome = ("raised", e)
        said = [(w.message, w.category) for w in caught]
        buffer = io.BytesIO()
        try:
            _Reply(buffer, places).dump((outcome, said))
        except Exception as e:  # noqa: BLE001 - an outcome that does not pickle
            buffer = io.BytesIO()
            failure = RuntimeError(f"the child could not send {outcome[0]} {outcome[1]!r}: {e!r}")
            _Reply(buffer, {}).dump((("raised", failure), said))
        replies.write(buffer.getvalue())
        replies.flush()


class NarrowChild:
    """An interpreter started with the loops wider than `width` switched off."""

    def __init__(self, width):
        self.width = width
        env = dict(os.environ)
        env[SWITCH] = SWITCHES[width]
        self.process = subprocess.Popen([sys.executable, "-c", _CHILD], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, env=env)
        pickle.dump(list(sys.path), self.process.stdin)
        self.process.stdin.flush()

    def alive(self):
        return self.process.poll() is None

    def call(self, call, *args, **kwargs):
        request = pickle.dumps((call, args, kwargs, np.geterr()), pickle.HIGHEST_PROTOCOL)
        try:
            self.process.stdin.write(request)
            self.process.stdin.flush()
            (kind, value), said = _Answer(self.process.stdout, _reachable(args, kwargs)).load()
        except (EOFError, BrokenPipeError) as e:
            raise RuntimeError(f"the child running the {self.width} loops ended ({self.process.wait()})"
                               f" in {call!r}") from e
        for message, category in said:
            warnings.warn(message, category, stacklevel=3)
        if kind == "raised":
            raise value
        return value

    def close(self):
        self.process.stdin.close()
        self.process.wait()
        self.process.stdout.close()


_children = {}


def narrow_child(width="16-byte"):
    """The child of this test process running the loops of `width`, started
    when first asked for."""
    child = _children.get(width)
    if child is None or not child.alive():
        child = _children[width] = NarrowChild(width)
        atexit.register(child.close)
    return child


def vector_bytes(probe_path):
    """The width in bytes of the vectors the float kernel's loops run in, as
    the test probe at `probe_path` picked them when it loaded."""
    found = importlib.util.spec_from_file_location("_layer_probe", probe_path)
    probe = importlib.util.module_from_spec(found)
    found.loader.exec_module(probe)
    return probe.float_vector_bytes()


def processor_widths():
    """The vector widths in bytes of the float kernel's loops this processor
    has, as its flags in /proc/cpuinfo tell (16 where there are none)."""
    flags = []
    if os.path.exists("/proc/cpuinfo"):
        with open("/proc/cpuinfo") as info:
            flags = next((line.split() for line in info if line.startswith("flags")), [])
    avx2 = "avx2" in flags
    avx512 = avx2 and all(flag in flags for flag in ("avx512f", "avx512bw", "avx512dq", "avx512vl"))
    return [16] + [32] * avx2 + [64] * avx512


def at_width(width):
    """A caller that runs a call on the loops named by `width` (one of
    LOOP_WIDTHS): run(call, *args, **kwargs)."""
    if width == "wide":
        return lambda call, *args, **kwargs: call(*args, **kwargs)
    if width in SWITCHES:
        return narrow_child(width).call
    raise ValueError(f"no such loop width: {width!r}")
