"""Dataset checks of FCplus on a 10^5 x 100 object table, next to a plain
pandas routine doing the same job on the same table, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_fcplus.py [rows] [repeats]

The table holds, 25 columns each: words with ~1% missing markers ("?", "", "-",
NaN), number texts with ~1% markers, floats with ~2% NaN, and small integers.
Rows of the report:
- missing columns: `FCplus.get_dataset_missing_columns` against
  `DataFrame.isin(markers) | DataFrame.isna()` and `any()` per column;
- text columns: `FCplus.get_dataset_non_numeric_columns` against pandas'
  `infer_dtype` of each column (skipping nulls);
- categorical columns: `FCplus.find_categorical_columns` against `infer_dtype`
  with `to_numeric` for texts and `nunique` with the same thresholds for
  integers.
Each pair must give the same column positions; the median of the repeats is
reported with the ratio.
"""
import argparse
import statistics
import time

import numpy as np
import pandas as pd

from command_line import positive
from quarn_libs.utils.prep_kernels import FCplus

MARKERS = ["?", "", "-"]
GROUP = 25


def make_table(rows, seed=0):
    rng = np.random.RandomState(seed)
    words = np.array(["north", "south", "east", "west", "centre", "harbour", "hill", "plain"], dtype=object)
    marker_pool = np.array(MARKERS + [np.nan], dtype=object)
    X = np.empty((rows, 4 * GROUP), dtype=object)
    for g in range(GROUP):
        texts = words[rng.randint(0, len(words), rows)]
        numbers = np.char.mod("%.2f", rng.normal(50, 10, rows)).astype(object)
        for j, col in ((g, texts), (GROUP + g, numbers)):
            hit = rng.rand(rows) < 0.01
            col[hit] = marker_pool[rng.randint(0, len(marker_pool), hit.sum())]
            X[:, j] = col
        floats = rng.normal(0, 1, rows)
        floats[rng.rand(rows) < 0.02] = np.nan
        X[:, 2 * GROUP + g] = floats
        X[:, 3 * GROUP + g] = rng.randint(0, 10, rows)
    return X


def pandas_missing_columns(X):
    df = pd.DataFrame(X)
    mask = df.isin(MARKERS) | df.isna()
    return np.flatnonzero(mask.any().to_numpy()).tolist()


def pandas_text_columns(X):
    df = pd.DataFrame(X)
    return [j for j in df.columns if pd.api.types.infer_dtype(df[j], skipna=True) in ("string", "mixed")]


def _numeric_rule(distinct, rows):
    return (distinct < 100 and distinct / rows < 0.1) or distinct == 2 or (distinct <= 4 and rows <= 29)


def pandas_categorical_columns(X):
    df = pd.DataFrame(X)
    found = []
    for j in df.columns:
        col = df[j]
        kind = pd.api.types.infer_dtype(col, skipna=True)
        if kind in ("string", "mixed"):
            kept = col[~(col.isin(MARKERS) | col.isna())]
            numbers = pd.to_numeric(kept, errors="coerce")
            as_text = kept.astype(str)
            # Words, and whole numbers written as text, are categories.
            if numbers.isna().any() or not as_text.str.contains(".", regex=False).any():
                found.append(j)
        elif kind == "integer":
            kept = col.dropna()
            if _numeric_rule(kept.nunique(), len(kept)):
                found.append(j)
    return found


def timed(fn, X, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        out = fn(X)
        times.append(time.perf_counter() - start)
    return statistics.median(times), out


ROWS = [
    ("missing columns", FCplus.get_dataset_missing_columns, pandas_missing_columns),
    ("text columns", FCplus.get_dataset_non_numeric_columns, pandas_text_columns),
    ("categorical columns", FCplus.find_categorical_columns, pandas_categorical_columns),
]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=100_000, help="rows of the table (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=5,
                   help="timed runs of each check (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    X = make_table(rows)
    print(f"table: {X.shape[0]} x {X.shape[1]} (object), repeats: {repeats} (median)")
    print(f"{'check':<22}{'FCplus':>12}{'pandas':>12}{'ratio':>9}")
    for name, ours, theirs in ROWS:
        ours_time, ours_out = timed(ours, X, repeats)
        plain_time, plain_out = timed(theirs, X, repeats)
        assert ours_out == plain_out, f"{name}: {ours_out} != {plain_out}"
        print(f"{name:<22}{ours_time * 1e3:>9.1f} ms{plain_time * 1e3:>9.1f} ms{ours_time / plain_time:>9.2f}")


if __name__ == "__main__":
    main()
