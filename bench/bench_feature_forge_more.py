"""Frequency and GroupByMean, fit then transform on 10^6 rows, next to pandas
doing the same job (value_counts mapped back onto the keys; groupby(...)
.transform("mean")), in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_feature_forge_more.py [rows] [repeats]

Keys are integers, floats with 5% missing, or texts, with 1000 distinct
values; the values of GroupByMean are floats with 5% missing. The median of
the repeats is reported with the ratio pandas / ours (above 1: ours is faster).
"""
import statistics
import sys
import time

import numpy as np
import pandas as pd

from quarn_libs.brisel.transforms.feature_forge_more import Frequency, GroupByMean


def keys(kind, rows, rng):
    k = rng.integers(0, 1000, rows)
    if kind == "int":
        return k
    if kind == "float":
        return np.where(rng.random(rows) < 0.05, np.nan, k / 8)
    return np.array([f"key-{i}" for i in range(1000)], dtype=object)[k]


def timed(ours, theirs, repeats):
    """Median times of both, run alternately so that load on the machine
    falls on both alike."""
    times = ([], [])
    for _ in range(repeats):
        for fn, out in zip((ours, theirs), times):
            start = time.perf_counter()
            fn()
            out.append(time.perf_counter() - start)
    return statistics.median(times[0]), statistics.median(times[1])


def main():
    rows = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 15
    rng = np.random.default_rng(0)
    values = np.where(rng.random(rows) < 0.05, np.nan, rng.normal(0, 1, rows))
    print(f"{rows} rows, median of {repeats}")
    print(f"{'job':<28}{'ours ms':>10}{'pandas ms':>11}{'ratio':>8}")
    for kind in ("int", "float", "text"):
        k = keys(kind, rows, rng)
        X1 = k.reshape(-1, 1)
        X2 = np.empty((rows, 2), dtype=object) if kind == "text" else np.column_stack([k, values])
        if kind == "text":
            X2[:, 0], X2[:, 1] = k, values
            frame2 = pd.DataFrame({0: k, 1: values})  # text keys with float values, as pandas holds them
        else:
            frame2 = pd.DataFrame(X2)

        def ours_freq():
            return Frequency().fit(X1).transform(X1)

        def pandas_freq():
            s = pd.DataFrame(X1)[0]
            return s.map(s.value_counts())

        def ours_mean():
            return GroupByMean().fit(frame2).transform(frame2)

        def pandas_mean():
            return frame2.groupby(0)[1].transform("mean")

        # Same numbers from both.
        np.testing.assert_allclose(ours_freq().to_numpy(float), pandas_freq().to_numpy(float))
        np.testing.assert_array_equal(ours_mean().to_numpy(float), pandas_mean().to_numpy(float))
        for job, ours, theirs in ((f"Frequency, {kind} keys", ours_freq, pandas_freq),
                                  (f"GroupByMean, {kind} keys", ours_mean, pandas_mean)):
            a, b = timed(ours, theirs, repeats)
            print(f"{job:<28}{a * 1e3:>10.1f}{b * 1e3:>11.1f}{b / a:>8.2f}")


if __name__ == "__main__":
    main()
