"""The estimator framework next to the plain routines doing the same job, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_estimator_framework.py [rows] [repeats]

Rows of the report:
- uniform_integers: 20,000 (rmin, rmax, size) triples, against the interpreter's
  own definition (round, range, list) and against NumPy's arange with the same step;
- categorical descriptor: building a CategoricalParameter of 200 texts with a
  default (every added category reorders the list), against the same steps
  written in the interpreter;
- parameter-set conversion: the ranges and candidate lists of 50 descriptors,
  against a dictionary comprehension over get_min_max_default_tuple and
  get_as_values_list;
- LeanFieldStage.transform: 10 column references over a rows x 10 float matrix
  with the source columns deleted, against the same np.column_stack chain and
  np.delete written out.
Each pair must give the same answer; the median of the repeats is reported with
the speedup (counterpart's median / ours: above 1 means we are faster).
"""
import argparse
import statistics
import time

import numpy as np

from command_line import positive
from quarn_libs.transformers.lean_field_stage import LeanFieldStage
from quarn_libs.utils.hyper_space import (CategoricalParameter, IntegerParameter, get_param_dist_from_objects,
                                          get_param_ranges_from_objects)
from quarn_libs.utils.int_spans import uniform_integers


def reference_uniform_integers(rmin, rmax, size):
    step = round((2 + rmax - rmin) / size)
    if step == 0:
        step = 1
    out = []
    out.extend(range(rmin, rmax + 1, step))
    if out[-1] != rmax:
        out.append(rmax)
    return out


def numpy_uniform_integers(rmin, rmax, size):
    step = round((2 + rmax - rmin) / size) or 1
    out = np.arange(rmin, rmax + 1, step).tolist()
    if out[-1] != rmax:
        out.append(rmax)
    return out


class InterpretedCategories:
    """The categorical descriptor's construction, step by step in the interpreter."""

    def __init__(self, values, default):
        self.vmin = self.vmax = None
        self.list = []
        self.default = default
        for v in values:
            self.add(v)
        self.keep_sorted()

    def add(self, value):
        if value == "" or value in self.list:
            return
        self.list.append(value)
        if self.vmin is None:
            self.vmin = self.vmax = 0
        else:
            self.vmax += 1
        self.keep_sorted()

    def keep_sorted(self):
        if self.default is None or not self.list:
            return
        ordered = [v for v in sorted(self.list) if v != self.default]
        ordered.append(self.default)
        self.list = ordered
        self.vmax = len(ordered) - 1


class Square(LeanFieldStage):
    def __init__(self, cols):
        super().__init__(np.square, cols, False, True)


def median_time(fn, repeats):
    fn()  # warm caches and first-call imports outside the timing
    times = []
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return statistics.median(times), result


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=100_000,
                   help="rows of the LeanFieldStage matrix (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=7,
                   help="timed runs of each routine (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    rng = np.random.RandomState(0)
    triples = [(int(a), int(a + w), int(s)) for a, w, s in
               zip(rng.randint(-1000, 1000, 20_000), rng.randint(0, 5000, 20_000), rng.randint(1, 30, 20_000))]
    texts = [f"value{i:04d}" for i in rng.permutation(200)]
    descriptors = {f"p{i}": (IntegerParameter(f"p{i}", 0, 100 + i, 5) if i % 2 else
                             CategoricalParameter(f"p{i}", texts[:20], texts[3])) for i in range(50)}
    X = rng.normal(size=(rows, 10))

    def by_hand_conversion():
        ranges = {k: (v.list if type(v) is CategoricalParameter else v.get_min_max_default_tuple())
                  for k, v in descriptors.items()}
        return ranges, {k: v.get_as_values_list(size=10) for k, v in descriptors.items()}

    def by_hand_stage():
        M = X
        for ref in range(10):
            M = np.column_stack((M, np.square(M[:, ref])))
        return np.delete(M, list(range(10)), 1)

    cases = [
        ("uniform_integers", "interpreter", lambda: [uniform_integers(*t) for t in triples],
         lambda: [reference_uniform_integers(*t) for t in triples]),
        ("uniform_integers", "numpy.arange", lambda: [uniform_integers(*t) for t in triples],
         lambda: [numpy_uniform_integers(*t) for t in triples]),
        ("categorical descriptor", "interpreter", lambda: CategoricalParameter("c", texts, texts[7]).list,
         lambda: InterpretedCategories(texts, texts[7]).list),
        ("parameter-set conversion", "comprehension",
         lambda: (get_param_ranges_from_objects(descriptors)[0], get_param_dist_from_objects(descriptors)),
         by_hand_conversion),
        ("LeanFieldStage.transform", "column_stack", lambda: Square(list(range(10))).transform(X), by_hand_stage),
    ]
    print(f"{rows} rows, median of {repeats}")
    print(f"{'routine':26} {'ours ms':>9} {'theirs ms':>10} {'speedup':>8}  counterpart")
    for name, counterpart, ours, theirs in cases:
        t_ours, r_ours = median_time(ours, repeats)
        t_theirs, r_theirs = median_time(theirs, repeats)
        same = np.array_equal(r_ours, r_theirs) if isinstance(r_ours, np.ndarray) else r_ours == r_theirs
        assert same, name
        print(f"{name:26} {t_ours * 1e3:9.2f} {t_theirs * 1e3:10.2f} {t_theirs / t_ours:7.2f}x  {counterpart}")


if __name__ == "__main__":
    main()
