"""The float kernel's loop widths, for the tests of the functions that call it.

The kernel picks its loops once, when a module that holds it loads: AVX2's
32-byte vectors where the processor has them, otherwise the 16-byte vectors
that every x86-64 and aarch64 runs. The environment variable
QL_DISABLE_CPU_FEATURES=AVX2 turns the wide loops off, and it is read only
then, so the 16-byte loops of a machine with AVX2 run in another interpreter:
a child started with the switch set, one for each test process, kept for the
whole run.

    @pytest.mark.parametrize("width", LOOP_WIDTHS)
    def test_table(width):
        run = at_width(width)
        run(pk.numpy_isin, X, markers)  # pk.numpy_isin(X, markers), on that width

`at_width("wide")` calls in this process; `at_width("16-byte")` hands the
call to the child and gives back its answer, or raises its exception, after
giving the warnings it raised. The call and its arguments are pickled (a
function by name); what comes back keeps its identity with the arguments and
the entries of arguments that are lists and tuples (the markers a call
reports finding are the very objects listed). NumPy's error state of the
caller holds in the child too.
"""
import atexit
import importlib.util
import os
import pickle
import subprocess
import sys
import warnings

import numpy as np

SWITCH = "QL_DISABLE_CPU_FEATURES"
LOOP_WIDTHS = ("wide", "16-byte")

_CHILD = r"""
import io
import os
import pickle
import sys
import warnings

import numpy as np

# The replies go to the pipe this interpreter was started with as its output;
# whatever the code run here prints goes to the error stream.
replies = os.fdopen(os.dup(1), "wb")
os.dup2(2, 1)
requests = sys.stdin.buffer
sys.path[:] = pickle.load(requests)


def reachable(args, kwargs):
    objects = []
    for a in list(args) + list(kwargs.values()):
        objects.append(a)
        if type(a) in (list, tuple):
            objects.extend(a)
    return objects


class Reply(pickle.Pickler):
    def __init__(self, stream, known):
        super().__init__(stream, pickle.HIGHEST_PROTOCOL)
        self.known = known

    def persistent_id(self, obj):
        return self.known.get(id(obj))


while True:
    try:
        call, args, kwargs, errors = pickle.load(requests)
    except EOFError:
        break
    known = {}
    for k, obj in reversed(list(enumerate(reachable(args, kwargs)))):
        known[id(obj)] = k
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            with np.errstate(**errors):
                outcome = ("returned", call(*args, **kwargs))
        except Exception as e:
            outcome = ("raised", e)
    said = [(w.message, w.category) for w in caught]
    buffer = io.BytesIO()
    try:
        Reply(buffer, known).dump((outcome, said))
    except Exception as e:
        buffer = io.BytesIO()
        Reply(buffer, {}).dump(((
            "raised", RuntimeError(f"the child could not send {outcome[0]} {outcome[1]!r}: {e!r}")), said))
    replies.write(buffer.getvalue())
    replies.flush()
"""


class _Reply(pickle.Unpickler):
    def __init__(self, stream, objects):
        super().__init__(stream)
        self.objects = objects

    def persistent_load(self, pid):
        return self.objects[pid]


def _reachable(args, kwargs):
    objects = []
    for a in list(args) + list(kwargs.values()):
        objects.append(a)
        if type(a) in (list, tuple):
            objects.extend(a)
    return objects


class NarrowChild:
    """An interpreter started with the wide loops switched off."""

    def __init__(self):
        env = dict(os.environ)
        env[SWITCH] = "AVX2"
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
            (kind, value), said = _Reply(self.process.stdout, _reachable(args, kwargs)).load()
        except (EOFError, BrokenPipeError) as e:
            raise RuntimeError(f"the child running the 16-byte loops ended ({self.process.wait()})"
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


_child = None


def narrow_child():
    """The child of this test process, started when first asked for."""
    global _child
    if _child is None or not _child.alive():
        _child = NarrowChild()
        atexit.register(_child.close)
    return _child


def vector_bytes(probe_path):
    """The width in bytes of the vectors the float kernel's loops run in, as
    the test probe at `probe_path` picked them when it loaded."""
    spec = importlib.util.spec_from_file_location("_layer_probe", probe_path)
    probe = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(probe)
    return probe.float_vector_bytes()


def at_width(width):
    """A caller that runs a call on the loops named by `width` (one of
    LOOP_WIDTHS): run(call, *args, **kwargs)."""
    if width == "wide":
        return lambda call, *args, **kwargs: call(*args, **kwargs)
    if width == "16-byte":
        return narrow_child().call
    raise ValueError(f"no such loop width: {width!r}")
