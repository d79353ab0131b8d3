"""TA2 of feature_forge next to plain Python and NumPy routes doing the same
job, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_function_transforms.py \\
        [part ...] [--rows N,N] [--pool-rows POOL_ROWS]

The parts are fit, transform, memory and pool, below, each run when none is
named. --rows gives the row counts of the generated columns (default
10000,100000), --pool-rows those of pool mode (default 1000000).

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

memory (generated columns, time and peak memory): TA2 and TGen (np.add over
1,000 pairs of 46 float64 columns), TA1 (np.negative over 500 columns) and TB1
(StandardScaler over 500 columns), at 10^4 and 10^5 rows (results of 84 and 837
MB at 10^5 rows for the pairs, 800 MB for the columns), next to the NumPy route
that writes each new column into one preallocated result (X's columns copied
first). Every measurement runs in a fresh child process, one after another: the
time is the best of a few calls; the peak is that of the first call, above what
the process held before it, as the kernel counts it (the high-water mark of the
resident set) and as tracemalloc counts NumPy's allocations, each divided by
the result's size. Both routes' results are compared by a digest of their
bytes.

pool (pool mode on object columns, the caller's peak memory): TA1 and TB1 over
20 object columns and TA2 over 20 of their pairs, 10^6 rows (X holds 160 MB of
pointers to 1,002 distinct strings, None and NaN), with a cheap picklable
function (pandas' isnull as float64, a result of 160 MB). Each route runs in a
fresh child process: serial mode, pool mode (a transformation graph whose
multiprocessing is True, n_jobs 4), and the plain route that does the same job
in the standard pool (Pool.imap over the same calls, each new column written
into one preallocated result). Shown: the time of one call, and the caller's
peak beyond what it held before the call, as the kernel counts it (the
high-water mark of its resident set; the workers are other processes) and as
tracemalloc counts it, in MB. All routes' results are compared by a digest of
their bytes.
"""
import argparse
import hashlib
import itertools
import json
import multiprocessing
import os
import random
import subprocess
import sys
import time
import tracemalloc

import numpy as np
import pandas as pd

from command_line import positive
from quarn_libs.brisel.transforms.feature_forge import TA1, TA2, TB1, TGen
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


# ---- Generated columns: time and peak memory, each route in a child process


def prealloc_numpy(X, width):
    out = np.empty((X.shape[0], X.shape[1] + width), dtype=X.dtype)
    out[:, :X.shape[1]] = X
    return out


def cleaned(c):
    c[~np.isfinite(c)] = 0
    return c


def numpy_pairs(X, pairs, fun):
    out = prealloc_numpy(X, len(pairs))
    m = X.shape[1]
    for j, (a, b) in enumerate(pairs):
        out[:, m + j] = cleaned(fun(X[:, a], X[:, b]))
    return out


def numpy_columns(X, colids, fun):
    out = prealloc_numpy(X, len(colids))
    m = X.shape[1]
    for j, c in enumerate(colids):
        out[:, m + j] = cleaned(fun(X[:, c]))
    return out


def numpy_estimators(X, colids, fitted):
    out = prealloc_numpy(X, len(colids))
    m = X.shape[1]
    for j, c in enumerate(colids):
        out[:, m + j] = cleaned(fitted[j].transform(X[:, c].reshape(-1, 1)))[:, 0]
    return out


def job(name, rows):
    """The fitted transform of `name` and the two calls: (transform, NumPy)."""
    from sklearn.preprocessing import StandardScaler

    rng = np.random.default_rng(1)
    random.seed(0)
    if name in ("TA2", "TGen"):
        X = rng.normal(size=(rows, 46))
        names, dtypes = [f"c{i}" for i in range(46)], [X.dtype] * 46
        if name == "TA2":
            t = ta2("sum", np.add, 1000).fit(X, None, names, dtypes)
            pairs = t.colid_pairs_
        else:
            t = TGen(np.add, "g", 2, [["numeric"]] * 2, [[]] * 2, tgraph=Graph(1000)).fit(X, None, names, dtypes)
            pairs = t.candidates_
        return t, X, lambda: numpy_pairs(X, pairs, np.add)
    X = rng.normal(size=(rows, 500))
    names, dtypes = [f"c{i}" for i in range(500)], [X.dtype] * 500
    if name == "TA1":
        t = TA1(np.negative, "neg", ["numeric"]).fit(X, None, names, dtypes)
        return t, X, lambda: numpy_columns(X, t.colids_, np.negative)
    t = TB1(StandardScaler, "s", ["numeric"], None).fit(X, None, names, dtypes)
    return t, X, lambda: numpy_estimators(X, t.colids_, t.tobjects_)


def status_bytes(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field):
                return int(line.split()[1]) * 1024
    raise RuntimeError(field)


def child(name, rows, route, repeats):
    t, X, numpy_call = job(name, rows)
    call = numpy_call if route == "numpy" else (lambda: t.transform(X))
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark starts again from here
    held = status_bytes("VmRSS")
    out = call()
    peak_rss = status_bytes("VmHWM") - held
    nbytes, digest = out.nbytes, hashlib.blake2b(out.data, digest_size=16).hexdigest()
    del out
    seconds = best_of(call, repeats)[0]
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    out = call()
    peak_traced = tracemalloc.get_traced_memory()[1] - before
    tracemalloc.stop()
    print(json.dumps({"seconds": seconds, "rss": peak_rss / nbytes, "traced": peak_traced / nbytes,
                      "mb": nbytes / 1e6, "digest": digest}))


def bench_memory(sizes):
    print("\ngenerated columns: time and peak memory beside the result, one child process each")
    print(f"{'job':<34}{'rows':>8}{'result MB':>11}{'route':>8}{'time (s)':>10}{'peak RSS':>10}"
          f"{'traced':>8}{'time/NumPy':>12}")
    jobs = [("TA2", "TA2 np.add, 1,000 pairs"), ("TGen", "TGen np.add, 1,000 pairs"),
            ("TA1", "TA1 np.negative, 500 columns"), ("TB1", "TB1 StandardScaler, 500 columns")]
    for rows in sizes:
        for name, label in jobs:
            got = {}
            for route in ("numpy", "ours"):
                repeats = "3" if rows >= 100_000 else "7"
                run = subprocess.run([sys.executable, __file__, "--child", name, str(rows), route, repeats],
                                     capture_output=True, text=True, check=True, env=os.environ)
                got[route] = json.loads(run.stdout.strip().splitlines()[-1])
            assert got["numpy"]["digest"] == got["ours"]["digest"], (name, rows)
            for route, shown in (("ours", name), ("numpy", "NumPy")):
                r = got[route]
                ratio = f"{r['seconds'] / got['numpy']['seconds']:>12.2f}" if route == "ours" else ""
                print(f"{label if route == 'ours' else '':<34}{rows:>8,}{r['mb']:>11.0f}{shown:>8}"
                      f"{r['seconds']:>10.3f}{r['rss']:>9.2f}x{r['traced']:>7.2f}x{ratio}")


# ---- Pool mode on object columns: the caller's peak, each route in a child process


def missing(col):
    return pd.isnull(col).astype(np.float64)


def both_missing(a, b):
    return (pd.isnull(a) & pd.isnull(b)).astype(np.float64)


class Missing:
    """An estimator that marks missing entries."""

    def fit(self, X, y=None):
        return self

    def transform(self, X):
        return missing(X[:, 0])[:, None]


def run_call(call):
    fun, args = call
    return fun(*args)


def plain_pool(X, calls, n_jobs):
    out = np.empty((X.shape[0], len(calls)))
    with multiprocessing.Pool(n_jobs) as pool:
        for j, col in enumerate(pool.imap(run_call, calls)):
            out[:, j] = cleaned(col.reshape(X.shape[0]))
    return out


def pool_job(name, rows, cols, pooled):
    """The fitted transform of `name` on object columns, and the (callable,
    args) calls of the plain route."""
    random.seed(0)
    words = np.array([f"w{i}" for i in range(1000)] + [None, np.nan], dtype=object)
    X = words[np.random.default_rng(0).integers(0, len(words), size=(rows, cols))]
    names, dtypes = [f"c{i}" for i in range(cols)], ["object"] * cols
    graph = Graph(cols)
    graph.multiprocessing = pooled
    if name == "TA1":
        t = TA1(missing, "miss", ["object"], tgraph=graph).fit(X, None, names, dtypes)
        return t, X, [(missing, (X[:, c],)) for c in t.colids_]
    if name == "TA2":
        t = TA2(both_missing, "both", ["object"], None, ["object"], None, tgraph=graph).fit(X, None, names, dtypes)
        return t, X, [(both_missing, (X[:, a], X[:, b])) for a, b in t.colid_pairs_]
    t = TB1(Missing, "miss", ["object"], None, tgraph=graph).fit(X, None, names, dtypes)
    return t, X, [(f.transform, (X[:, c].reshape(-1, 1),)) for f, c in zip(t.tobjects_, t.colids_)]


def pool_child(name, rows, cols, route, n_jobs):
    t, X, calls = pool_job(name, rows, cols, route == "pool")
    call = (lambda: plain_pool(X, calls, n_jobs)) if route == "Pool.imap" else (lambda: t.transform(X, n_jobs, True))
    with open("/proc/self/clear_refs", "w") as f:
        f.write("5")  # the high-water mark starts again from here
    held = status_bytes("VmRSS")
    tracemalloc.start()
    before = tracemalloc.get_traced_memory()[0]
    start = time.perf_counter()
    out = call()
    seconds = time.perf_counter() - start
    peak_traced = tracemalloc.get_traced_memory()[1] - before
    tracemalloc.stop()
    peak_rss = status_bytes("VmHWM") - held
    digest = hashlib.blake2b(np.ascontiguousarray(out).data, digest_size=16).hexdigest()
    print(json.dumps({"seconds": seconds, "rss": peak_rss / 1e6, "traced": peak_traced / 1e6,
                      "mb": out.nbytes / 1e6, "digest": digest}))


def bench_pool(rows, cols=20, n_jobs=4):
    print(f"\npool mode on {cols} object columns x {rows:,} rows: the caller's peak beyond what it held, "
          f"one child process each")
    print(f"{'job':<30}{'result MB':>10}{'route':>11}{'time (s)':>10}{'peak RSS MB':>13}{'traced MB':>11}")
    jobs = [("TA1", f"TA1 isnull, {cols} columns"), ("TA2", f"TA2 both isnull, {cols} pairs"),
            ("TB1", f"TB1 isnull estimator, {cols} columns")]
    for name, label in jobs:
        got = {}
        for route in ("serial", "pool", "Pool.imap"):
            run = subprocess.run([sys.executable, __file__, "--pool-child", name, str(rows), str(cols), route,
                                  str(n_jobs)], capture_output=True, text=True, check=True, env=os.environ)
            got[route] = json.loads(run.stdout.strip().splitlines()[-1])
        assert len({r["digest"] for r in got.values()}) == 1, name
        for route, r in got.items():
            print(f"{label if route == 'serial' else '':<30}{r['mb']:>10.0f}{route:>11}{r['seconds']:>10.2f}"
                  f"{r['rss']:>13.0f}{r['traced']:>11.0f}")


PARTS = ("fit", "transform", "memory", "pool")


def part(text):
    # Checked here rather than by choices=PARTS: argparse checks the empty
    # list of an absent nargs="*" against the choices too, and refuses it.
    if text not in PARTS:
        raise argparse.ArgumentTypeError(f"invalid choice: {text!r} (choose from {', '.join(PARTS)})")
    return text


def row_counts(text):
    return [positive(r) for r in text.split(",")]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("parts", nargs="*", type=part, metavar="part",
                   help=f"{', '.join(PARTS[:-1])} or {PARTS[-1]} (default: all of them)")
    p.add_argument("--rows", type=row_counts, default=[10_000, 100_000], metavar="N,N",
                   help="row counts of the generated columns, comma-separated (default: 10000,100000)")
    p.add_argument("--pool-rows", type=positive, default=1_000_000, help="rows of pool mode (default: %(default)s)")
    p.add_argument("--child", nargs=4, metavar=("JOB", "ROWS", "ROUTE", "REPEATS"), help=argparse.SUPPRESS)
    p.add_argument("--pool-child", nargs=5, metavar=("JOB", "ROWS", "COLS", "ROUTE", "N_JOBS"),
                   help=argparse.SUPPRESS)
    # The options may stand between the parts.
    args = p.parse_intermixed_args()
    if args.child:
        name, rows, route, repeats = args.child
        child(name, int(rows), route, int(repeats))
        return
    if args.pool_child:
        name, rows, cols, route, n_jobs = args.pool_child
        pool_child(name, int(rows), int(cols), route, int(n_jobs))
        return
    rows, pool_rows = args.rows, args.pool_rows
    parts = args.parts or list(PARTS)
    random.seed(0)
    if "fit" in parts:
        bench_fit()
    if "transform" in parts:
        bench_transform()
    if "memory" in parts:
        bench_memory(rows)
    if "pool" in parts:
        bench_pool(pool_rows)


if __name__ == "__main__":
    main()
