"""TA2 of feature_forge next to plain Python and NumPy routes doing the same
job, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_function_transforms.py

fit: 1,000 numeric float64 columns of 200 rows, each tested by
col_checks.is_not_categorical as the factory's "sum" and "diff" do; all
pairs (ordered for "diff", one per unordered pair for the commutative "sum"),
and capped at 1,000 candidates through a transformation graph. The plain
route tests every column with the predicate and lists the pairs with
itertools (and random.sample over them for the cap).

transform: 1,000 candidate pairs on 10^5 rows (46 float64 columns, the
"sum" pairs capped at 1,000) with np.add and with np.multiply, the "sum" and
"product" of the factory, next to a plain NumPy loop that computes the same
columns, zeroes NaN and infinities and appends them to X. Both results are
compared for equality.
"""
import itertools
import random
import time

import numpy as np

from quarn_libs.brisel.transforms.feature_forge import TA2
from quarn_libs.utils import col_checks as FC


class Graph:
    def __init__(self, cap=None):
        self.max_feature_generate_one_node = cap
        self.multiprocessing = False
        self.cache = {}

    def fcache_contains_key(self, fc, col):
        return (fc, col) in self.cache

    def does_col_satisfy_fc(self, fc, col):
        return self.cache[(fc, col)]

    def add_to_fc_cache(self, fc, col, res):
        self.cache[(fc, col)] = res


def best_of(fn, repeats=3):
    times = []
    result = None
    for _ in range(repeats):
        t0 = time.perf_counter()
        result = fn()
        times.append(time.perf_counter() - t0)
    return min(times), result


def plain_fit(X, names, commutative, cap):
    feasible = [i for i in range(X.shape[1]) if FC.is_not_categorical(X[:, i]) is not False]
    pairs = list(itertools.combinations(feasible, 2) if commutative else itertools.permutations(feasible, 2))
    if cap is not None and len(pairs) > cap:
        pairs = [pairs[i] for i in sorted(random.sample(range(len(pairs)), cap))]
    return pairs


def ta2(name, fun, cap=None):
    return TA2(fun, name, ["numeric"], [FC.is_not_categorical], ["numeric"], [FC.is_not_categorical],
               tgraph=Graph(cap))


def bench_fit():
    rng = np.random.default_rng(0)
    X = rng.normal(size=(200, 1000))
    names = [f"c{i}" for i in range(1000)]
    dtypes = [X.dtype] * 1000
    print("TA2.fit, 1,000 numeric columns x 200 rows")
    print(f"{'case':<28}{'TA2 (s)':>10}{'plain (s)':>11}{'ratio':>8}{'pairs':>10}")
    for label, name, fun, cap in [("diff, all ordered pairs", "diff", np.subtract, None),
                                  ("sum, all unordered pairs", "sum", np.add, None),
                                  ("diff, capped at 1,000", "diff", np.subtract, 1000),
                                  ("sum, capped at 1,000", "sum", np.add, 1000)]:
        ours, t = best_of(lambda: ta2(name, fun, cap).fit(X, None, names, dtypes))
        plain, pairs = best_of(lambda: plain_fit(X, names, name == "sum", cap))
        assert len(t.colid_pairs_) == len(pairs)
        if cap is None:
            assert t.colid_pairs_ == pairs
        print(f"{label:<28}{ours:>10.3f}{plain:>11.3f}{ours / plain:>8.2f}{len(pairs):>10,}")


def plain_transform(X, pairs, fun):
    cols = []
    for a, b in pairs:
        c = fun(X[:, a], X[:, b])[:, None]
        c[~np.isfinite(c)] = 0
        cols.append(c)
    return np.concatenate([X] + cols, axis=1)


def bench_transform():
    rng = np.random.default_rng(1)
    X = rng.normal(size=(100_000, 46))
    names = [f"c{i}" for i in range(46)]
    print("\nTA2.transform, 1,000 pairs x 10^5 rows")
    print(f"{'function':<16}{'TA2 (s)':>10}{'NumPy loop (s)':>16}{'ratio':>8}")
    for label, name, fun in [("np.add (sum)", "sum", np.add), ("np.multiply", "product", np.multiply)]:
        t = ta2(name, fun, 1000).fit(X, None, names, [X.dtype] * 46)
        pairs = t.colid_pairs_
        assert len(pairs) == 1000
        ours, out = best_of(lambda: t.transform(X))
        plain, ref = best_of(lambda: plain_transform(X, pairs, fun))
        assert np.array_equal(out, ref)
        del out, ref
        print(f"{label:<16}{ours:>10.3f}{plain:>16.3f}{ours / plain:>8.2f}")


if __name__ == "__main__":
    random.seed(0)
    bench_fit()
    bench_transform()
