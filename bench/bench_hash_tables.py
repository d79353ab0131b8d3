"""The native hash tables on random keys, on keys whose products with the
golden-ratio multiplier are 1, 2, 3, ... (one home slot for the key table's
former unseeded multiply), and on keys crafted against the fixed hash each
other table used before it was seeded, next to the NumPy, pandas or
interpreter routine doing the same job, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_hash_tables.py [keys] [repeats]

Tables and the public calls that reach them:

key table         Frequency().fit on one int64 column of distinct keys beside
                  pandas' value_counts
distinct values   get_unique_values(return_index, return_counts) on int64
                  keys (each key twice) beside np.unique
fixed-width text  get_unique_values on a 'U3' array beside np.unique
str objects       get_unique_values on an object array of str beside np.unique
membership        numpy_isin of the keys against the keys (the key table)
                  beside np.isin
token table       the mean word vectors of Word2VecTransformer.generate_feature
                  over a vocabulary of the tokens, beside a dict look-up of
                  every token

Keys default to 40,000 (the token and text tables take 4,000 crafted texts,
whose search costs more); timings are medians of `repeats` (default 5) runs,
ratios are library / ours (above 1: ours is faster).
"""
import logging
import os
import statistics
import sys
import time
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "kernels"))
import crafted_keys as crafted  # noqa: E402

from quarn_libs.brisel.transforms.feature_forge_more import Frequency  # noqa: E402
from quarn_libs.transformers import word_stages as ws  # noqa: E402
from quarn_libs.utils import prep_kernels as pk  # noqa: E402

# libstdc++ gives an unordered set of 40,000 keys inserted at once this many
# buckets; its hash of an integer is the integer, so multiples of it share one.
STD_BUCKETS_40000 = 42043


def median_seconds(fn, repeats):
    times = []
    for _ in range(repeats):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times)


def int_keys(kind, n):
    if kind == "random":
        return np.random.default_rng(1).integers(-2**63, 2**63 - 1, n, dtype=np.int64)
    if kind == "crafted (golden-ratio multiply)":
        return np.array(crafted.multiply_colliding(n), dtype=np.uint64).view(np.int64)
    if kind == "crafted (splitmix64)":
        return np.array(crafted.splitmix_colliding(n), dtype=np.uint64).view(np.int64)
    if kind == "crafted (identity, std buckets)":
        return np.arange(1, n + 1, dtype=np.int64) * STD_BUCKETS_40000
    raise ValueError(kind)


def text_keys(kind, n):
    if kind == "random":
        rng = np.random.default_rng(2)
        return ["".join(map(chr, row)) for row in rng.integers(0x4E00, 0x9FFF, (n, 3)).tolist()]
    if kind == "crafted (FNV-1a)":
        return crafted.fnv_colliding_tokens(n, bits=13)
    if kind == "crafted (chained splitmix64)":
        return crafted.chained_splitmix_colliding_texts(n, bits=13)
    if kind == "crafted (this process's str hash)":
        return crafted.python_hash_colliding_texts(n, bits=13)
    raise ValueError(kind)


def row(table, keys, ours, theirs, name, repeats):
    a, b = median_seconds(ours, repeats), median_seconds(theirs, repeats)
    print(f"{table:<17} {keys:<34} {a * 1e3:9.2f} ms  {name:<22} {b * 1e3:9.2f} ms  {b / a:7.2f}", flush=True)


def fitted_words(tokens):
    """A Word2VecTransformer fitted on sentences of the tokens, and a column
    of such sentences."""
    column = np.array([" ".join(tokens[i:i + 8]) for i in range(0, len(tokens), 8)] * 25, dtype=object)
    w2v = ws.Word2VecTransformer(output_dim=30, text_columns=[0])
    w2v.fit(column.reshape(-1, 1))
    return w2v, column


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 40_000
    repeats = int(sys.argv[2]) if len(sys.argv) > 2 else 5
    texts_n = 4000
    logging.disable(logging.WARNING)
    warnings.simplefilter("ignore")
    print(f"{'table':<17} {'keys':<34} {'ours':>12}  {'library':<22} {'':>12}  library/ours")
    for kind in ("random", "crafted (golden-ratio multiply)", "crafted (splitmix64)"):
        keys = int_keys(kind, n)
        X = keys.reshape(-1, 1)
        row("key table", kind, lambda: Frequency().fit(X), lambda: pd.Series(keys).value_counts(),
            "pandas value_counts", repeats)
    for kind in ("random", "crafted (splitmix64)", "crafted (golden-ratio multiply)"):
        twice = np.concatenate([int_keys(kind, n)] * 2)
        row("distinct values", kind, lambda: pk.get_unique_values(twice, return_index=True, return_counts=True),
            lambda: np.unique(twice, return_index=True, return_counts=True), "np.unique", repeats)
    for kind in ("random", "crafted (chained splitmix64)"):
        fixed = np.array(text_keys(kind, texts_n) * 2, dtype="U3")
        row("fixed-width text", kind, lambda: pk.get_unique_values(fixed, return_index=True, return_counts=True),
            lambda: np.unique(fixed, return_index=True, return_counts=True), "np.unique", repeats)
    for kind in ("random", "crafted (this process's str hash)"):
        objects = np.array(text_keys(kind, texts_n) * 2, dtype=object)
        row("str objects", kind, lambda: pk.get_unique_values(objects, return_index=True, return_counts=True),
            lambda: np.unique(objects, return_index=True, return_counts=True), "np.unique", repeats)
    for kind in ("random", "crafted (identity, std buckets)"):
        keys = int_keys(kind, n)
        refs = keys.tolist()
        row("membership", kind, lambda: pk.numpy_isin(keys, refs), lambda: np.isin(keys, refs),
            "np.isin", repeats)
    for kind in ("random", "crafted (FNV-1a)"):
        w2v, column = fitted_words(text_keys(kind, texts_n))
        index = w2v.w2v_models[0].wv.key_to_index
        words = [s.split() for s in column]
        row("token table", kind, lambda: w2v.generate_feature(0, column),
            lambda: [[index.get(t) for t in w] for w in words], "dict look-ups", repeats)


if __name__ == "__main__":
    main()
