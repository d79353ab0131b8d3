"""DateTransformer on 10^6 rows of date texts, next to the same parts computed
with pandas.to_datetime and the dt accessors, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_dates.py [rows] [repeats]

Two tables of one date column and one number column: ISO date-times
("2013-05-17 08:31:07") and month/day/year dates ("05/17/2013"), 2% of them
missing ("?", ""). The transformer is fitted (which finds the date column and
learns which parts vary) and applied; pandas converts the column and takes the
ten parts of the default options (32-bit seconds since 1970, year, month, ISO
week, day of year, day of month, day of week, hour, minute, second) as arrays.
Fitted with header names, the transformer also keeps only the parts that
varied at fit (a column selection over the whole expanded array); fitted
without, it returns the whole expansion. The medians of the repeats are
reported with their ratios (pandas time / ours); the first line of each table
compares the reading of the texts alone (pandas.to_datetime against a stage's
function, which reads the column natively).

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_dates.py fit [sizes]

Fitting alone at several sizes (default 10^4 to 10^7 rows), beside pandas
reading the column and taking the same parts, in nanoseconds per row: fitting
should cost about as much per row at every size.
"""
import argparse
import os
import statistics
import sys
import time
import warnings

import numpy as np
import pandas as pd

from command_line import positive
from quarn_libs.transformers.date_time.calendar_stage import DateTransformer
from quarn_libs.transformers.date_time.clock_parts import TimestampExtractTransformer

HEADERS = ["when", "amount"]


def make_table(rows, layout, seed=0):
    rng = np.random.RandomState(seed)
    seconds = rng.randint(0, 40 * 365 * 86400, rows).astype("int64") + 10**9
    texts = pd.to_datetime(seconds, unit="s").strftime(layout).values.astype(object)
    texts[rng.rand(rows) < 0.01] = "?"
    texts[rng.rand(rows) < 0.01] = ""
    X = np.empty((rows, 2), dtype=object)
    X[:, 0] = texts
    X[:, 1] = rng.uniform(0, 100, rows)
    return X


def with_pandas(X):
    column = np.where(np.isin(X[:, 0], ["?"]), None, X[:, 0])
    d = pd.to_datetime(column)
    seconds = ((d - pd.Timestamp(0)).total_seconds()).values.astype(np.float32)
    parts = [np.asarray(getattr(d, f)) for f in ("year", "month")]
    parts.append(d.isocalendar().week.to_numpy(dtype="float64", na_value=np.nan))
    parts += [np.asarray(getattr(d, f)) for f in ("dayofyear", "day", "dayofweek", "hour", "minute", "second")]
    return [seconds] + parts


def timed(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def fit_by_size(sizes):
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"fit by size, median of the repeats; load average {load} on {os.cpu_count()} processors")
    print(f"{'table':<12}{'rows':>10}{'pandas ns/row':>15}{'fit ns/row':>12}{'ratio':>8}")
    for name, layout in (("ISO", "%Y-%m-%d %H:%M:%S"), ("%m/%d/%Y", "%m/%d/%Y")):
        for rows in sizes:
            X = make_table(rows, layout)
            repeats = max(1, min(15, 10**6 // rows))
            t_pandas = timed(lambda: with_pandas(X), repeats)
            t_fit = timed(lambda: DateTransformer().fit(X, column_headers_list=list(HEADERS)), max(3, repeats))
            print(f"{name:<12}{rows:>10}{t_pandas * 1e9 / rows:>15.0f}{t_fit * 1e9 / rows:>12.0f}"
                  f"{t_pandas / t_fit:>7.1f}x", flush=True)
            del X


def main():
    if sys.argv[1:2] == ["fit"]:
        p = argparse.ArgumentParser(prog="bench_dates.py fit", description=__doc__,
                                    formatter_class=argparse.RawDescriptionHelpFormatter)
        p.add_argument("sizes", nargs="*", type=positive, default=[10**4, 10**5, 10**6, 10**7],
                       help="rows of each table, a fit per size (default: %(default)s)")
        fit_by_size(p.parse_args(sys.argv[2:]).sizes)
        return
    # Both forms in the usage line, as the docstring gives them: the word
    # "fit" chooses the second, whose parser is the one above.
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                usage="%(prog)s [-h] [rows] [repeats]\n       %(prog)s fit [-h] [sizes ...]")
    p.add_argument("rows", nargs="?", type=positive, default=10**6, help="rows of each table (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=3,
                   help="timed runs of each step (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    warnings.simplefilter("ignore")
    load = ", ".join(f"{x:.1f}" for x in os.getloadavg())
    print(f"{rows} rows, median of {repeats}; load average {load} on {os.cpu_count()} processors")
    print(f"{'table':<12}{'step':<30}{'pandas s':>10}{'ours s':>10}{'ratio':>8}")
    for name, layout in (("ISO", "%Y-%m-%d %H:%M:%S"), ("%m/%d/%Y", "%m/%d/%Y")):
        X = make_table(rows, layout)
        t_pandas = timed(lambda: with_pandas(X), repeats)
        fitted = DateTransformer().fit(X, column_headers_list=list(HEADERS))
        bare = DateTransformer().fit(X)
        t_fit = timed(lambda: DateTransformer().fit(X, column_headers_list=list(HEADERS)), repeats)
        t_transform = timed(lambda: fitted.transform(X), repeats)
        t_bare = timed(lambda: bare.transform(X), repeats)
        rows_out = [("fit", t_fit), ("transform", t_transform), ("fit+transform", t_fit + t_transform),
                    ("transform without headers", t_bare)]
        column = np.where(np.isin(X[:, 0], ["?"]), None, X[:, 0])
        read = TimestampExtractTransformer(0).func
        t_read_pd = timed(lambda: pd.to_datetime(column).asi8, repeats)
        t_read = timed(lambda: read(column), repeats)
        print(f"{name:<12}{'reading the texts alone':<30}{t_read_pd:>10.3f}{t_read:>10.3f}{t_read_pd / t_read:>7.1f}x")
        for step, ours in rows_out:
            print(f"{name:<12}{step:<30}{t_pandas:>10.3f}{ours:>10.3f}{t_pandas / ours:>7.1f}x")


if __name__ == "__main__":
    main()
