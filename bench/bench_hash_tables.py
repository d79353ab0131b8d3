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

The key table's spread from seed to seed:

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_hash_tables.py --seeds \\
        [--before REV] [--seed-count S] [--rounds R] [--processes P] \\
        [--build LABEL=INTERPRETER|FOLDER ...] [--distinct D] [--rows N]

Key sets of D (default 1,000) distinct keys, N rows drawn from them (default
10^6; the fresh processes always take 10^6):
multiples of 1/2, 1/4 and 1/8 (doubles whose low mantissa bits are zero),
doubles with a full mantissa, and int64 keys over the whole range.

- Chosen seeds: hash_table_seeds.cpp compiled with the C++ compiler ($CXX,
  else c++) against this tree's native/kernels/ and, with --before, against
  that revision's (taken with git archive), in one program that sets the
  seed itself. For the same S seeds (default 50) and each tree: the mean and
  largest number of slots a look-up visits, and the CPU time of count_keys,
  the grouping Frequency().fit runs, least of R (default 7) rounds that each
  take every seed and tree in turn; beside it pandas' value_counts on rows
  drawn alike. Reported: median and largest time over the seeds, and their
  ratio.
- Fresh processes: Frequency().fit at 10^6 rows, in P (default 50) processes
  of this build (none with --processes 0), each drawing its own seed, each
  process's time the least CPU time of 7 rounds, beside pandas' value_counts
  in the same process; --build adds the processes of other builds,
  interleaved with these. A --build is
  named as bench_builds.py takes it (bench/timed_builds.py): an interpreter
  that imports it, or a folder holding its quarn_libs package (a build
  tree's `python` folder, a site-packages folder) to put first on
  PYTHONPATH. Before anything is timed, each build, this one too, is asked
  in a process started as its fresh processes are where it imports the
  package from; the answers are printed, and the run stops with an error
  when a build imports the same package files as this one or as another
  --build, or cannot import them.
"""
import argparse
import json
import logging
import os
import shlex
import statistics
import subprocess
import sys
import tempfile
import time
import warnings

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "kernels"))
import crafted_keys as crafted  # noqa: E402

from command_line import positive  # noqa: E402
from timed_builds import BuildError, add_build_option, parse_builds, resolve, where  # noqa: E402

SCRIPT = os.path.abspath(__file__)

# libstdc++ gives an unordered set of 40,000 keys inserted at once this many
# buckets; its hash of an integer is the integer, so multiples of it share one.
STD_BUCKETS_40000 = 42043


def run_times(fn, repeats, clock=time.perf_counter):
    times = []
    for _ in range(repeats):
        t = clock()
        fn()
        times.append(clock() - t)
    return times


def median_seconds(fn, repeats):
    return statistics.median(run_times(fn, repeats))


def least_cpu_ms(fn, repeats):
    return min(run_times(fn, repeats, time.process_time)) * 1e3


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
    from quarn_libs.transformers import word_stages as ws
    column = np.array([" ".join(tokens[i:i + 8]) for i in range(0, len(tokens), 8)] * 25, dtype=object)
    w2v = ws.Word2VecTransformer(output_dim=30, text_columns=[0])
    w2v.fit(column.reshape(-1, 1))
    return w2v, column


ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
SEED_KEYS = ("halves", "quarters", "eighths", "full mantissa", "int64")


def seed_key_rows(kind, distinct, rows=10**6):
    """Rows drawn as hash_table_seeds.cpp draws its own (the same key sets,
    other draws)."""
    rng = np.random.default_rng(35)
    steps = {"halves": 0.5, "quarters": 0.25, "eighths": 0.125}
    if kind in steps:
        keys = np.arange(distinct) * steps[kind]
    elif kind == "full mantissa":
        keys = rng.uniform(0, distinct, distinct)
    else:
        keys = rng.integers(-2**63, 2**63 - 1, distinct, dtype=np.int64)
    return keys[rng.integers(0, distinct, rows)]


def spread(times):
    m = statistics.median(times)
    return f"{m:8.2f} {max(times):8.2f} {max(times) / m:9.2f}"


def compile_trees(trees, workdir):
    """The seed program over the native/ folders of `trees` (label, folder)."""
    cxx = shlex.split(os.environ.get("CXX", "c++"))
    flags = ["-std=c++17", "-O3", "-DNDEBUG"]
    source = os.path.join(ROOT, "bench", "hash_table_seeds.cpp")
    objects, names = [], []
    for i, (_, native) in enumerate(trees):
        name = f"tree_{i}"
        for j, src in enumerate([source, os.path.join(native, "kernels", "key_groups.cpp")]):
            obj = os.path.join(workdir, f"{name}_{j}.o")
            subprocess.run(cxx + flags + [f"-Dql={name}", "-DQL_SEEDS_TREE", "-I", native, "-c", src, "-o", obj],
                           check=True)
            objects.append(obj)
        names.append(f"TREE({name})")
    program = os.path.join(workdir, "hash_table_seeds")
    subprocess.run(cxx + flags + [f"-DQL_SEEDS_TREES={' '.join(names)}", source] + objects + ["-o", program],
                   check=True)
    return program


def chosen_seeds(args):
    with tempfile.TemporaryDirectory() as workdir:
        trees = [("this tree", os.path.join(ROOT, "native"))]
        if args.before:
            before = os.path.join(workdir, "before")
            os.makedirs(before)
            archive = subprocess.run(["git", "-C", ROOT, "archive", args.before, "native"], check=True,
                                     capture_output=True).stdout
            subprocess.run(["tar", "-x", "-C", before], input=archive, check=True)
            trees.append((args.before, os.path.join(before, "native")))
        program = compile_trees(trees, workdir)
        out = subprocess.run([program, str(args.seed_count), str(args.rounds), str(args.rows), str(args.distinct)],
                             check=True, capture_output=True, text=True).stdout
    runs = [json.loads(line) for line in out.splitlines()]
    print(f"count_keys over {args.seed_count} chosen seeds, {args.rows:,} rows, {args.distinct:,} keys: CPU ms (least of "
          f"{args.rounds} rounds); slots a look-up visits; pandas value_counts CPU ms")
    print(f"{'keys':<14} {'tree':<12} {'median':>8} {'max':>8} {'max/median':>9}  {'mean slots':>16} "
          f"{'most slots':>12}  {'value_counts':>12}")
    for kind in SEED_KEYS:
        rows = seed_key_rows(kind, args.distinct, args.rows)
        pandas_ms = least_cpu_ms(lambda: pd.Series(rows).value_counts(), args.rounds)
        for i, (label, _) in enumerate(trees):
            mine = [r for r in runs if r["keys"] == kind and r["tree"] == f"tree_{i}"]
            if not all(r["consistent"] for r in mine):
                raise SystemExit(f"{label}: the traced slots disagree with the table's own")
            means = [r["mean_probes"] for r in mine]
            most = [r["max_probes"] for r in mine]
            print(f"{kind:<14} {label[:12]:<12} {spread([r['ms'] for r in mine])}  "
                  f"{statistics.median(means):7.3f} /{max(means):7.3f} {statistics.median(most):5.0f} /{max(most):5.0f}"
                  f"  {pandas_ms:12.2f}", flush=True)


def fresh_worker(distinct):
    """One fresh process of a build: for each key set, the least CPU time of
    Frequency().fit and of pandas' value_counts over 7 rounds, as JSON."""
    from quarn_libs.brisel.transforms.feature_forge_more import Frequency
    columns = {kind: seed_key_rows(kind, distinct).reshape(-1, 1) for kind in SEED_KEYS}
    out = {kind: [float("inf")] * 2 for kind in SEED_KEYS}
    # Each round takes every key set in turn, so that a burst of load on the
    # machine falls on one round of several sets rather than on every run of one.
    for _ in range(7):
        for kind, X in columns.items():
            ours = least_cpu_ms(lambda: Frequency().fit(X), 1)
            theirs = least_cpu_ms(lambda: pd.Series(X[:, 0]).value_counts(), 1)
            out[kind] = [min(out[kind][0], ours), min(out[kind][1], theirs)]
    print(json.dumps(out))


def fresh_processes(args, resolved):
    """The fresh processes of the builds `resolved` (this one last), this
    build's rows first."""
    builds = [resolved[-1]] + resolved[:-1]
    times = {b.label: [] for b in builds}
    for _ in range(args.processes):
        for b in builds:
            times[b.label].append(b.run("--fresh-worker", str(args.distinct)))
    print(f"\nFrequency().fit in {args.processes} fresh processes, 10^6 rows, {args.distinct:,} keys: CPU ms "
          f"(least of 7 rounds in each process); pandas value_counts in the same processes")
    print(f"{'keys':<14} {'build':<12} {'median':>8} {'max':>8} {'max/median':>9}  {'value_counts':>12}")
    for kind in SEED_KEYS:
        for b in builds:
            ours = [t[kind][0] for t in times[b.label]]
            pandas_ms = statistics.median(t[kind][1] for t in times[b.label])
            label = "this build" if b.label == "this" else b.label
            print(f"{kind:<14} {label[:12]:<12} {spread(ours)}  {pandas_ms:12.2f}", flush=True)


def processes(text):
    """--processes takes 0 as well: the chosen seeds run alone."""
    number = int(text)
    if number < 0:
        raise argparse.ArgumentTypeError(f"expected 0 or more processes, got {text!r}")
    return number


def seeds(argv):
    p = argparse.ArgumentParser(prog="bench_hash_tables.py --seeds", description=__doc__,
                                formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--before", metavar="REV", help="a revision whose key table runs beside this tree's")
    p.add_argument("--seed-count", type=positive, default=50, metavar="S")
    p.add_argument("--rounds", type=positive, default=7, metavar="R")
    p.add_argument("--processes", type=processes, default=50, metavar="P",
                   help="fresh processes of each build (0: none, the chosen seeds alone)")
    add_build_option(p)
    p.add_argument("--distinct", type=positive, default=1000, metavar="D")
    p.add_argument("--rows", type=positive, default=10**6, metavar="N", help="rows of the chosen-seeds runs")
    args = p.parse_args(argv)
    pairs = parse_builds(p, args.build)
    try:
        builds = resolve(pairs, SCRIPT) if args.processes else []  # before anything is timed
    except BuildError as e:
        p.error(str(e))
    try:
        chosen_seeds(args)
        if args.processes:
            fresh_processes(args, builds)
    except BuildError as e:
        sys.exit(f"{p.prog}: error: {e}")


def main():
    if "--seeds" in sys.argv[1:]:
        seeds([a for a in sys.argv[1:] if a != "--seeds"])
        return
    # Both forms in the usage line, as the docstring gives them.
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter,
                                usage="%(prog)s [-h] [keys] [repeats]\n       %(prog)s --seeds [-h] ...")
    p.add_argument("keys", nargs="?", type=positive, default=40_000,
                   help="keys of the integer tables (default: %(default)s; the text tables take 4000)")
    p.add_argument("repeats", nargs="?", type=positive, default=5,
                   help="timed runs of each call (default: %(default)s)")
    # What the --seeds runs start this script as: the build's answer to where
    # it imports the package from, and one fresh process of the build.
    p.add_argument("--where", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--fresh-worker", type=int, metavar="D", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.where:
        return where()
    if args.fresh_worker is not None:
        return fresh_worker(args.fresh_worker)
    from quarn_libs.brisel.transforms.feature_forge_more import Frequency
    from quarn_libs.utils import prep_kernels as pk
    n, repeats = args.keys, args.repeats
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
