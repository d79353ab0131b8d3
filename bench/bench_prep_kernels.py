"""The prep_kernels kernels on 10^6-row columns, next to the NumPy/pandas routine
that does the same job on the same data, measured in the same run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_prep_kernels.py [rows] [repeats]

Columns (object arrays unless said otherwise):
  markers   city names with ~1% missing markers ("?", "", "-", NaN)
  numbers   number texts ("%.2f" of a normal draw) with ~1% text markers
  floats    float64 rounded to 2 decimals, ~5% NaN (a typed array)
  low-card  20 distinct texts
  high-card ~500,000 distinct texts

A float column holding both 0.0 and -0.0 takes NumPy's own unique: which of
the two NumPy keeps depends on its unstable sort, so only NumPy can say.

Each kernel is timed `repeats` times; the median is reported with the speedup
(counterpart's median / ours: above 1 means we are faster).
"""
import argparse
import logging
import statistics
import time

import numpy as np
import pandas as pd

from command_line import positive
import quarn_libs.utils.prep_kernels as pk

MARKERS = pk.global_missing_values_reference_list
TEXT_MARKERS = ["?", "", "-"]


def make_columns(rows, seed=0):
    rng = np.random.RandomState(seed)
    cities = np.array(["new york", "paris", "san francisco", "rome", "los angeles", "oslo", "sao paulo", "lima",
                       "cape town", "ho chi minh city", "berlin", "kuala lumpur"], dtype=object)
    markers = cities[rng.randint(0, len(cities), rows)]
    hit = rng.rand(rows) < 0.01
    markers[hit] = rng.choice(np.array(TEXT_MARKERS + [np.nan], dtype=object), hit.sum())

    numbers = np.char.mod("%.2f", rng.normal(50, 10, rows)).astype(object)
    hit = rng.rand(rows) < 0.01
    numbers[hit] = rng.choice(np.array(TEXT_MARKERS, dtype=object), hit.sum())

    floats = np.round(rng.normal(0, 100, rows), 2) + 0.0  # + 0.0: no negative zero (see the note below)
    floats[rng.rand(rows) < 0.05] = np.nan

    words = np.array([f"category {i}" for i in range(20)], dtype=object)
    low = words[rng.randint(0, len(words), rows)]
    high = np.array([f"id-{i:07d}" for i in rng.randint(0, rows // 2, rows)], dtype=object)
    return {"markers": markers, "numbers": numbers, "floats": floats, "low-card": low, "high-card": high}


def median_seconds(fn, repeats, prepare=None):
    times = []
    for _ in range(repeats):
        arg = prepare() if prepare else None
        start = time.perf_counter()
        fn(arg) if prepare else fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def non_null(col):
    return col[~pd.isnull(col)]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=10**6, help="rows of each column (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=5,
                   help="timed runs of each kernel (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    logging.disable(logging.WARNING)
    cols = make_columns(rows)

    cases = []

    def case(kernel, column, ours, theirs, counterpart, prepare=None):
        cases.append((kernel, column, ours, theirs, counterpart, prepare))

    for name in ("markers", "numbers", "low-card"):
        c = cols[name]
        case("missing mask (numpy_isin)", name, lambda c=c: pk.numpy_isin(c, MARKERS),
             lambda c=c: (pd.Series(c).isin(TEXT_MARKERS) | pd.Series(c).isna()).values,
             "Series.isin | isna")
        case("missing indicator", name, lambda c=c: pk.numpy_compute_missing_indicator(c, MARKERS),
             lambda c=c: (pd.Series(c).isin(TEXT_MARKERS) | pd.Series(c).isna()).values,
             "Series.isin | isna")
    f = cols["floats"]
    case("missing mask (numpy_isin)", "floats", lambda: pk.numpy_isin(f, MARKERS),
         lambda: (pd.Series(f).isin(TEXT_MARKERS) | pd.Series(f).isna()).values, "Series.isin | isna")

    for name in ("markers", "numbers", "low-card", "high-card"):
        c = cols[name]
        case("get_unique_values (counts)", name,
             lambda c=c: pk.get_unique_values(c, [np.nan], return_counts=True),
             lambda c=c: np.unique(non_null(c), return_counts=True), "np.unique of the non-null")
    case("get_unique_values (counts)", "floats", lambda: pk.get_unique_values(f, return_counts=True),
         lambda: np.unique(f, return_counts=True), "np.unique")

    n = cols["numbers"]
    case("numpy_floatstr2float", "numbers", lambda: pk.numpy_floatstr2float(n, MARKERS),
         lambda: pd.to_numeric(n, errors="coerce"), "pd.to_numeric(coerce)")

    m = cols["markers"]
    case("compress_str_column", "markers", lambda X: pk.compress_str_column(X, ["?", np.nan]),
         lambda: pd.Series(m).str.replace(r"\s+", "", regex=True).values, "Series.str.replace",
         prepare=lambda: m.copy())

    for name in ("markers", "numbers", "low-card", "high-card"):
        c = cols[name]
        case("numpy_whatis", name, lambda c=c: pk.numpy_whatis(c, MARKERS),
             lambda c=c: np.unique(non_null(c), return_counts=True), "np.unique of the non-null")
    case("numpy_whatis", "floats", lambda: pk.numpy_whatis(f, MARKERS), lambda: np.unique(f), "np.unique")

    print(f"{rows} rows, median of {repeats}")
    print(f"{'kernel':28} {'column':10} {'ours ms':>9} {'theirs ms':>10} {'speedup':>8}  counterpart")
    for kernel, column, ours, theirs, counterpart, prepare in cases:
        t_ours = median_seconds(ours, repeats, prepare)
        t_theirs = median_seconds(theirs, repeats)
        print(f"{kernel:28} {column:10} {t_ours * 1e3:9.1f} {t_theirs * 1e3:10.1f} {t_theirs / t_ours:7.1f}x  "
              f"{counterpart}")


if __name__ == "__main__":
    main()
