"""Frequency and the five group-by aggregates, fit then transform, next to
pandas doing the same job (value_counts mapped back onto the keys;
groupby(...).transform(stat)), in one run at each size.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_feature_forge_more.py \
        [rows ...] [--repeats R] [--only TEXT]

Rows default to 10^4, 10^5, 10^6 and 10^7; the repeats to 15 up to 10^5
rows, 7 at 10^6 and 3 above (--repeats sets them all). --only keeps the
jobs whose name holds TEXT.

Keys have 1000 distinct values: integers, floats with 5% missing, or texts;
"wide int" keys have rows/10 distinct values spread over the whole int64
range, so they are hashed. The values are floats with 5% missing; one
median job takes values that are mostly zeros of both signs. The "slow
order" median jobs, run up to 2 x 10^5 rows only, take one group holding
both zeros in an order on which pandas' selection sets aside one value per
partition, so that pandas takes time quadratic in the rows; its middle
values are negative, or (the "zero middle" job) zeros, whose signs only
that selection tells apart. The "object" jobs fit on object matrices, as
the library's own steps hand them on: Frequency on a column of Python ints
or floats, the aggregates on text keys beside Python floats or ints. Their
"typed" column times the same job with the numbers in a float64 (int64)
column, and their pandas column is pandas on that typed data. The "typed"
column of the slow-order jobs times the same order with one zero sign (0.0
for -0.0). The pandas column of every other job is pandas on the data ours
is given.

Each job's timings are interleaved (ours, typed, pandas, ours, ...) so that
load on the machine falls on all alike; the medians are reported, with
pandas / ours (above 1: ours is faster) and ours / typed.
"""
import argparse
import os
import statistics
import time
import warnings
from functools import partial

import numpy as np
import pandas as pd

from command_line import chosen, positive
from quarn_libs.brisel.transforms.feature_forge_more import (
    Frequency,
    GroupByMax,
    GroupByMean,
    GroupByMedian,
    GroupByMin,
    GroupByStd,
)

STATS = {"mean": GroupByMean, "std": GroupByStd, "median": GroupByMedian, "min": GroupByMin, "max": GroupByMax}


def make_keys(kind, rows, rng):
    if kind == "wide int":
        pool = rng.integers(-(2**62), 2**62, max(rows // 10, 1))
        return pool[rng.integers(0, len(pool), rows)]
    k = rng.integers(0, 1000, rows)
    if kind == "int":
        return k
    if kind == "float":
        return np.where(rng.random(rows) < 0.05, np.nan, k / 8)
    return np.array([f"key-{i}" for i in range(1000)], dtype=object)[k]


def slow_median_order(n, negatives):
    """n values in an order on which pandas' median selection sets aside one
    value per partition: the value at n // 2 is the smallest, the n // 2
    values before it climb to the middle one, and the rest lie above. In
    ascending order they are `negatives` negative numbers, -0.0, 0.0, then
    positive numbers."""
    ascending = np.concatenate([np.arange(-negatives, 0.0), [-0.0, 0.0], np.arange(1.0, n - negatives - 1)])
    k = n // 2
    return np.concatenate([ascending[1:k + 1], ascending[:1], ascending[k + 1:]])


def object_matrix(keys, values):
    X = np.empty((len(keys), 2), dtype=object)
    X[:, 0] = keys
    X[:, 1] = values  # Python floats (ints) one by one
    return X


def jobs(rows, rng):
    """(name, ours, typed or None, pandas) per job."""
    floats = np.where(rng.random(rows) < 0.05, np.nan, rng.normal(0, 1, rows))
    ints = rng.integers(-1000, 1000, rows)
    out = []

    def ours_freq(X1):
        return Frequency().fit(X1).transform(X1)

    def pandas_freq(X1):
        s = pd.DataFrame(X1)[0]
        return s.map(s.value_counts())

    for kind in ("int", "float", "text", "wide int", "object int", "object float"):
        typed_X1 = make_keys(kind.replace("object ", ""), rows, rng).reshape(-1, 1)
        # Text keys, and the object jobs' columns of numbers cut from an
        # object matrix (as TB1 hands them on), are objects.
        X1 = typed_X1.astype(object) if kind == "text" or kind.startswith("object") else typed_X1
        typed = partial(ours_freq, typed_X1) if kind.startswith("object") else None
        name = f"Frequency, {kind}s" if kind.startswith("object") else f"Frequency, {kind} keys"
        out.append((name, partial(ours_freq, X1), typed, partial(pandas_freq, typed_X1)))
    for kind in ("int", "float", "text", "wide int", "object floats", "object ints"):
        k = make_keys("text" if kind.startswith("object") else kind, rows, rng)
        values = ints if kind == "object ints" else floats
        frame = pd.DataFrame({0: k, 1: values})  # typed value column
        X = object_matrix(k, values) if kind.startswith("object") else frame
        for stat, cls in STATS.items():

            def ours(cls=cls, X=X):
                return cls().fit(X).transform(X)

            def typed(cls=cls, frame=frame):
                return cls().fit(frame).transform(frame)

            def theirs(stat=stat, frame=frame):
                return frame.groupby(0)[1].transform(stat)

            name = f"GroupBy{stat.capitalize()}, {kind if kind.startswith('object') else kind + ' keys'}"
            out.append((name, ours, typed if kind.startswith("object") else None, theirs))
    # Values that are mostly zeros of both signs: the median then follows
    # pandas' own selection to tell which zero is the middle one.
    zeros = rng.choice(np.array([-0.0, 0.0, -0.0, 0.0, 1.0, -1.0, np.nan]), rows)
    frame = pd.DataFrame({0: make_keys("int", rows, rng), 1: zeros})
    out.append(("GroupByMedian, signed zeros", lambda frame=frame: GroupByMedian().fit(frame).transform(frame), None,
                lambda frame=frame: frame.groupby(0)[1].transform("median")))
    if rows <= 2 * 10**5:
        for name, negatives in (("slow order", rows // 2 + 1), ("slow order, zero middle", rows // 2 - 1)):
            keys = np.zeros(rows, dtype=np.int64)
            values = slow_median_order(rows, negatives)
            both = pd.DataFrame({0: keys, 1: values})
            one = pd.DataFrame({0: keys, 1: values + 0.0})  # -0.0 + 0.0 is 0.0
            out.append((f"GroupByMedian, {name}", lambda frame=both: GroupByMedian().fit(frame).transform(frame),
                        lambda frame=one: GroupByMedian().fit(frame).transform(frame),
                        lambda frame=both: frame.groupby(0)[1].transform("median")))
    return out


def check(name, ours, theirs):
    """Same numbers from both: bit for bit (the sign of zero too), but for
    the object matrix routes, whose arithmetic is pandas' on an object frame."""
    a, b = ours().to_numpy(float), theirs().to_numpy(float)
    if "object" in name:
        np.testing.assert_allclose(a, b, rtol=1e-9, err_msg=name)
    else:
        np.testing.assert_array_equal(a.view(np.uint64), b.view(np.uint64), err_msg=name)


def timed(fns, repeats):
    times = [[] for _ in fns]
    for _ in range(repeats):
        for fn, out in zip(fns, times):
            start = time.perf_counter()
            fn()
            out.append(time.perf_counter() - start)
    return [statistics.median(t) for t in times]


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("rows", nargs="*", type=positive, default=[10**4, 10**5, 10**6, 10**7])
    parser.add_argument("--repeats", type=positive, metavar="R")
    parser.add_argument("--only", metavar="TEXT")
    args = parser.parse_args()
    # The jobs are named alike at every size; a few rows make them all, the
    # slow-order ones too.
    every_job = [name for name, *_ in jobs(10, np.random.default_rng(0))]
    names = chosen(parser, [] if args.only is None else [args.only], every_job)
    # A lookup of unseen keys read from objects warns as the frame library's
    # index of them does; once per job is noise here.
    warnings.filterwarnings("ignore", "In a future version, the Index constructor", FutureWarning)
    print(f"load average at start: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")
    print(f"{'job':<40}{'rows':>10}{'ours ms':>10}{'typed ms':>10}{'pandas ms':>11}{'pd/ours':>9}{'ours/typed':>11}")
    for rows in args.rows:
        repeats = args.repeats or (15 if rows <= 10**5 else 7 if rows <= 10**6 else 3)
        rng = np.random.default_rng(0)
        for name, ours, typed, theirs in jobs(rows, rng):
            if name not in names:
                continue
            check(name, ours, theirs)
            fns = [ours, theirs] if typed is None else [ours, typed, theirs]
            t = timed(fns, repeats)
            a, b = t[0], t[-1]
            typed_ms = f"{t[1] * 1e3:>10.2f}" if typed is not None else f"{'':>10}"
            ratio = f"{a / t[1]:>11.2f}" if typed is not None else ""
            print(f"{name:<40}{rows:>10}{a * 1e3:>10.2f}{typed_ms}{b * 1e3:>11.2f}{b / a:>9.2f}{ratio}", flush=True)
    print(f"load average at end: {' '.join(f'{x:.1f}' for x in os.getloadavg())}")


if __name__ == "__main__":
    main()
