"""The exportable preprocessing pipeline on a 10^5-row mixed table, next to the
same pipeline built from plain scikit-learn and pandas parts, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_exportable.py [rows] [repeats]

Both pipelines do the same job: keep the feature columns, strip whitespace from
the text columns, turn the missing markers into NaN, convert the number texts
to floats, impute, ordinal-encode the text columns (unseen values become NaN),
standardise the numbers and cast to float32. Each is fitted on the table and
then applied to it; the median of the repeats is reported with the ratio.
"""
import argparse
import statistics
import time
import warnings

import numpy as np
import pandas as pd
from sklearn.compose import ColumnTransformer
from sklearn.impute import SimpleImputer
from sklearn.pipeline import FeatureUnion, FunctionTransformer, Pipeline
from sklearn.preprocessing import OrdinalEncoder, StandardScaler

from command_line import positive
import quarn_libs.transformers.exportable as ex

MARKERS = ["?", "-", ""]
# Column kinds as the engine's value-kind inference reports them.
DTYPES = ["char_str", "char_str", "float_str", "float_str", "float_num", "float_num", "int_num"]
CAT, NUM = [0, 1], [2, 3, 4, 5]
FEATURES = [0, 1, 2, 3, 4, 5]


def make_table(rows, seed=0):
    rng = np.random.RandomState(seed)
    cities = np.array(["new york", "paris", "san francisco", "rome", "los angeles", "oslo"], dtype=object)
    colours = np.array(["dark red", "blue", "light green", "black"], dtype=object)
    X = np.empty((rows, 7), dtype=object)
    X[:, 0] = cities[rng.randint(0, len(cities), rows)]
    X[:, 1] = colours[rng.randint(0, len(colours), rows)]
    X[:, 2] = np.char.mod("%.2f", rng.normal(50, 10, rows)).astype(object)
    X[:, 3] = np.char.mod("%.3f", rng.exponential(3, rows)).astype(object)
    X[:, 4] = rng.normal(0, 1, rows)
    X[:, 5] = rng.uniform(0, 100, rows)
    X[:, 6] = rng.randint(0, 10, rows)
    for col in range(4):
        hit = rng.rand(rows) < 0.05
        X[hit, col] = rng.choice(np.array(MARKERS + [np.nan], dtype=object), hit.sum())
    for col in (4, 5):
        X[rng.rand(rows) < 0.05, col] = np.nan
    return X


def ours():
    misslists = [MARKERS + [np.nan]] * len(FEATURES)
    return Pipeline([
        ("select", ex.ColumnSelector(FEATURES)),
        ("compress", ex.CompressStrings("string", DTYPES[:6], [MARKERS] * 6)),
        ("missing", ex.NumpyReplaceMissingValues(misslists)),
        ("numbers", ex.FloatStr2Float(DTYPES[:6])),
        ("split", FeatureUnion([
            ("categorical", Pipeline([
                ("columns", ex.NumpyColumnSelector(CAT)),
                ("unknown", ex.NumpyReplaceUnknownValues()),
                ("impute", ex.CatImputer("most_frequent", np.nan)),
                ("encode", ex.CatEncoder("ordinal", "auto", np.float64, "error")),
            ])),
            ("numeric", Pipeline([
                ("columns", ex.NumpyColumnSelector(NUM)),
                ("impute", ex.NumImputer("median", np.nan)),
                ("scale", ex.OptStandardScaler()),
            ])),
        ])),
        ("float32", ex.float32_transform()),
    ])


def _strip_and_mark(X):
    # Whitespace out of the texts, markers to NaN, number texts to floats.
    frame = pd.DataFrame(X)
    out = pd.DataFrame(index=frame.index)
    for col in CAT:
        s = frame[col].where(~frame[col].isin(MARKERS), np.nan)
        out[col] = s.str.replace(r"\s+", "", regex=True)
    for col in NUM:
        out[col] = pd.to_numeric(frame[col].where(~frame[col].isin(MARKERS), np.nan), errors="coerce")
    return out


def plain():
    categorical = Pipeline([
        ("impute", SimpleImputer(strategy="most_frequent")),
        ("encode", OrdinalEncoder(handle_unknown="use_encoded_value", unknown_value=np.nan)),
    ])
    numeric = Pipeline([("impute", SimpleImputer(strategy="median")), ("scale", StandardScaler())])
    return Pipeline([
        ("clean", FunctionTransformer(_strip_and_mark)),
        ("split", ColumnTransformer([("categorical", categorical, CAT), ("numeric", numeric, NUM)])),
        ("float32", FunctionTransformer(lambda A: A.astype(np.float32))),
    ])


def run(make, X):
    pipe = make()
    pipe.fit(X)
    return pipe.transform(X)


def timed(make, X, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        out = run(make, X)
        times.append(time.perf_counter() - start)
    return statistics.median(times), out


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=100_000, help="rows of the table (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=5,
                   help="timed runs of each pipeline (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    X = make_table(rows)
    warnings.simplefilter("ignore")
    ours_time, ours_out = timed(ours, X, repeats)
    plain_time, plain_out = timed(plain, X, repeats)
    assert ours_out.shape == plain_out.shape == (rows, 6) and ours_out.dtype == plain_out.dtype == np.float32
    # The same job gives the same numbers: codes, imputed and scaled values.
    assert np.allclose(ours_out, plain_out, equal_nan=True, atol=1e-5), "the two pipelines disagree"
    print(f"rows: {rows}, repeats: {repeats} (median of fit + transform)")
    print(f"exportable steps:           {ours_time * 1e3:9.1f} ms")
    print(f"scikit-learn/pandas parts:  {plain_time * 1e3:9.1f} ms")
    print(f"ratio (ours / library):     {ours_time / plain_time:9.2f}")


if __name__ == "__main__":
    main()
