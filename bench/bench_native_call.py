"""The cost of one call of a native method next to the same method written in
Python, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_native_call.py [calls]

The native method is `FieldStage.fit(self, X, y=None)`, whose body only
returns `self`, so the time is the call itself: argument binding, the default
filled in, the result handed back. The Python method is `def fit(self, X,
y=None): return self` on a plain class. Both are called as bound methods in
the usual ways (positional, default left out, keyword) and as a function
through the class; the best of five rounds of `calls` calls each (default
10^6), in nanoseconds per call.
"""
import argparse
import timeit

from command_line import positive
from quarn_libs.transformers.field_stage import FieldStage


class NativeStage(FieldStage):
    def perform_transformation(self, X, column_ref):
        return X

    def is_colref_valid(self, X, column_ref):
        return True

    def perform_delete(self, X, column_ref):
        return X


class PythonStage:
    def fit(self, X, y=None):
        return self


FORMS = [
    ("obj.fit(X)", "obj.fit(X)"),
    ("obj.fit(X, y)", "obj.fit(X, y)"),
    ("obj.fit(X, y=y)", "obj.fit(X, y=y)"),
    ("obj.fit(X=X, y=y)", "obj.fit(X=X, y=y)"),
    ("cls.fit(obj, X)", "cls.fit(obj, X)"),
]


def per_call(stmt, obj, calls):
    env = {"obj": obj, "cls": type(obj), "X": 1, "y": None}
    return min(timeit.repeat(stmt, globals=env, number=calls, repeat=5)) / calls * 1e9


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("calls", nargs="?", type=positive, default=10**6,
                   help="calls in each of the five rounds (default: %(default)s)")
    calls = p.parse_args().calls
    native = NativeStage([0])
    plain = PythonStage()
    # FieldStage.fit is the native function itself, not a Python override.
    assert type(vars(FieldStage)["fit"]).__name__ == "native_function"
    print(f"{'call':<20}{'native ns':>10}{'python ns':>10}{'ratio':>8}")
    for label, stmt in FORMS:
        n = per_call(stmt, native, calls)
        p = per_call(stmt, plain, calls)
        print(f"{label:<20}{n:>10.1f}{p:>10.1f}{n / p:>8.2f}")


if __name__ == "__main__":
    main()
