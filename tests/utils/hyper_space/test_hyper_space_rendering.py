"""The descriptors against a plain rendering of their definition, on generated operation sequences."""
import contextlib
import io
import warnings

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

import quarn_libs.utils.hyper_space as native


def uniform_integers(rmin, rmax, size):
    step = round((2 + rmax - rmin) / size)
    if step == 0:
        step = 1
    out = []
    out.extend(range(rmin, rmax + 1, step))
    if out[-1] != rmax:
        out.append(rmax)
    return out


class Parameter:
    def __init__(self, name=None):
        self.type = None
        self.name = name
        self.vmin = None
        self.vmax = None
        self.default = None

    def get_range(self):
        return (self.vmin, self.vmax)

    def __repr__(self):
        if self.__class__ is CategoricalParameter:
            d = self.list.index(self.default) if type(self.default) is str else None
        else:
            d = self.default if isinstance(self.default, type(self.vmin)) else None

        def cast(v):
            return {int: ("int(", ")"), float: ("float(", ")")}.get(type(v), ("", ""))

        (a, b), (c, e) = cast(self.vmin), cast(d)
        return "(" + a + str(self.vmin) + b + ", " + a + str(self.vmax) + b + ", " + c + str(d) + e + ")"

    def keep_sorted(self):
        return None

    def set_default(self, default):
        self.default = default
        self.keep_sorted()

    def get_min_max_default_tuple(self):
        return (self.vmin, self.vmax, self.default)

    def get_as_values_list(self, size=None):
        return []

    def add(self, value):
        if self.vmin is None and self.vmax is None:
            self.vmin = value
            self.vmax = value
        elif self.vmin > value:
            self.vmin = value
        elif self.vmax < value:
            self.vmax = value

    def surround(self, value):
        return None

    def encode(self, value):
        return value

    def decode(self, value):
        return value

    def get_type(self):
        return self.type

    def get_invocation(self):
        s = self.__class__.__name__ + "("
        if hasattr(self, "list"):
            s += "values=" + str(self.list) + ","
        if hasattr(self, "vmin"):
            s += "vmin=" + str(self.vmin) + ","
        if hasattr(self, "vmax"):
            s += "vmax=" + str(self.vmax) + ","
        if hasattr(self, "default"):
            q = "'" if type(self.default) is str else ""
            s += "default=" + q + str(self.default) + q + ","
        return s[:-1] + ")"


class NullParameter(Parameter):
    pass


class BooleanParameter(Parameter):
    def __init__(self, name=None, vmin=False, vmax=True, default=None):
        Parameter.__init__(self, name)
        self.name, self.type, self.vmin, self.vmax, self.default = name, bool, vmin, vmax, default

    def get_as_values_list(self, size=None):
        out = []
        if self.default is not None:
            out.insert(0, self.default)
        if self.vmax not in out:
            out.insert(0, self.vmax)
        if self.vmin not in out:
            out.insert(0, self.vmin)
        return out

    def encode(self, value):
        if value == self.vmin:
            return 0
        elif value == self.vmax:
            return 1
        return None

    def decode(self, value):
        if value == 0:
            return self.vmin
        elif value == 1:
            return self.vmax
        return None


class IntegerParameter(Parameter):
    def __init__(self, name=None, vmin=0, vmax=1, default=None):
        Parameter.__init__(self, name)
        self.name, self.type, self.vmin, self.vmax, self.default = name, int, vmin, vmax, default

    def get_as_values_list(self, size=None):
        return uniform_integers(self.vmin, self.vmax, size)


class CategoricalParameter(Parameter):
    def __init__(self, name=None, values=None, default=None):
        Parameter.__init__(self, name)
        self.name, self.type, self.vmin, self.vmax = name, int, None, None
        self.list, self.outliers = [], []
        self.default = default
        self.extend(values)

    def get_as_values_list(self, size=None):
        return list(self.list)

    def keep_sorted(self):
        if self.default is None or len(self.list) == 0:
            return
        new = []
        try:
            for v in sorted(self.list):
                if v != self.default:
                    new.append(v)
        except Exception as e:
            print("handled exception " + str(e))
            # Categories that cannot be ordered together keep their order; none is lost.
            new = []
            for v in self.list:
                try:
                    differs = bool(v != self.default)
                except Exception:
                    differs = True
                if differs:
                    new.append(v)
        new.append(self.default)
        self.list = new
        self.vmax = len(new) - 1

    def add(self, value):
        if value == "":
            return
        if value in self.list:
            return
        self.list.append(value)
        if self.vmin is None:
            self.vmin = self.vmax = 0
        else:
            self.vmax += 1
        self.keep_sorted()

    def extend(self, value_or_iterable=None):
        try:
            for v in value_or_iterable:
                self.add(v)
        except Exception:
            self.add(value_or_iterable)
        self.keep_sorted()

    def __repr__(self):
        return Parameter.__repr__(self) + " # " + str(self.list)

    def get_min_max_default_tuple(self):
        return (self.vmin, self.vmax, self.vmax)

    def surround(self, value):
        if value not in self.list and value not in self.outliers:
            self.outliers.append(value)

    def encode(self, value):
        if value in self.list:
            return self.list.index(value)
        return len(self.list) + self.outliers.index(value)


def get_param_dist_from_objects(param_objects=None, size=10):
    param_dist = {}
    for pname, parameter in param_objects.items():
        if parameter.__class__ is NullParameter:
            if pname in param_dist:
                del param_dist[pname]
            continue
        param_dist[pname] = parameter.get_as_values_list(size=size)
    return param_dist


def get_param_ranges_from_objects(param_objects=None):
    ranges, indices = {}, {}
    for pname, parameter in param_objects.items():
        if parameter.__class__ is NullParameter:
            continue
        if parameter.__class__ is CategoricalParameter:
            ranges[pname] = parameter.list
            indices[pname] = parameter.get_min_max_default_tuple()
        else:
            ranges[pname] = parameter.get_min_max_default_tuple()
    return ranges, indices


RENDERING = {c.__name__: c for c in (Parameter, NullParameter, BooleanParameter, IntegerParameter,
                                     CategoricalParameter)}


class EqualsAll:
    def __eq__(self, other):
        return True

    __ne__ = lambda self, other: False  # noqa: E731
    __hash__ = None

    def __repr__(self):
        return "EqualsAll()"


class Refuses:
    def __eq__(self, other):
        raise RuntimeError("no equality")

    __ne__ = __lt__ = __gt__ = __eq__
    __hash__ = None

    def __repr__(self):
        return "Refuses()"


POOL = [0, 1, 2, -1, 2**70, True, False, 0.0, 0.5, 2.5, float("nan"), float("inf"), "", "a", "b", "c", "ab", None,
        np.int64(2), np.float64(1.0), np.float32(0.5), np.bool_(True), np.str_("a"), (1, 2), [1], [], (), "abc",
        np.array([1, 2]), 1 + 2j, EqualsAll(), Refuses()]
VALUES = st.sampled_from(POOL)
ARGS = st.one_of(VALUES, st.lists(VALUES, max_size=5), st.lists(VALUES, max_size=5).map(tuple))
OPS = ["add", "extend", "surround", "encode", "decode", "set_default", "keep_sorted", "get_as_values_list",
       "get_min_max_default_tuple", "__repr__", "get_invocation", "get_range", "get_type"]


def canon(x, depth=0):
    """A comparable picture of a value: types and texts, recursively."""
    if depth > 4:
        return "..."
    if isinstance(x, (list, tuple)):
        return type(x).__name__, [canon(v, depth + 1) for v in x]
    if isinstance(x, dict):
        return "dict", [(canon(k), canon(v, depth + 1)) for k, v in x.items()]
    if isinstance(x, type):
        return "type", x.__name__
    if isinstance(x, np.ndarray):
        return "ndarray", repr(x)
    return type(x).__name__, repr(x)


def attempt(fn):
    out = io.StringIO()
    with contextlib.redirect_stdout(out), warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            result = ("returned", canon(fn()))
        except Exception as e:
            result = ("raised", type(e).__name__, str(e))
    return result, out.getvalue()


def picture(obj):
    return [(k, canon(v, 1)) for k, v in vars(obj).items()]


def build(make, args):
    holder = []
    outcome = attempt(lambda: holder.append(make(*args)))
    return (holder[0] if holder else None), outcome


def apply(obj, op, arg):
    if op in ("add", "extend", "surround", "encode", "decode", "set_default"):
        if op == "extend" and not hasattr(obj, "extend"):
            return None
        return getattr(obj, op)(arg)
    if op == "get_as_values_list":
        return obj.get_as_values_list(size=arg if type(arg) is int and abs(arg) < 40 else 10)
    return getattr(obj, op)()


@settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))
@given(st.sampled_from(sorted(RENDERING)), st.lists(ARGS, max_size=4), st.lists(st.tuples(st.sampled_from(OPS), ARGS),
                                                                               max_size=8))
def test_operation_sequences_follow_the_definition(kind, args, ops):
    arity = {"Parameter": 1, "NullParameter": 1, "CategoricalParameter": 3}.get(kind, 4)
    args = args[:arity]
    rendered, rendered_outcome = build(RENDERING[kind], args)
    made, made_outcome = build(getattr(native, kind), args)
    assert made_outcome == rendered_outcome
    if rendered is None:
        return
    assert picture(made) == picture(rendered)
    for op, arg in ops:
        assert attempt(lambda: apply(made, op, arg)) == attempt(lambda: apply(rendered, op, arg)), (op, arg)
        assert picture(made) == picture(rendered), (op, arg)
    objects = {"p": rendered, "q": NullParameter()}
    natives = {"p": made, "q": native.NullParameter()}
    assert attempt(lambda: get_param_ranges_from_objects(objects)) == \
        attempt(lambda: native.get_param_ranges_from_objects(natives))
    assert attempt(lambda: get_param_dist_from_objects(objects, 7)) == \
        attempt(lambda: native.get_param_dist_from_objects(natives, 7))
