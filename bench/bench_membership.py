"""numpy_isin on integer and text columns, next to np.isin and to the
interpreter's own reading of it (a set of the references and its membership test applied
to every entry, `np.vectorize(set(refs).__contains__, otypes=[bool])`), in
one run. Other builds of the package can be timed in the same run, each in
a process of its own, case by case beside this one.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_membership.py \\
        [--repeats R] [--largest N] [--build LABEL=INTERPRETER|FOLDER ...] [--only CASE ...]

Builds. "ours" is the package the running interpreter imports, timed in this
process. Each --build names another one, as bench_builds.py takes them
(bench/timed_builds.py): an interpreter that imports it, or a folder holding
its quarn_libs package (a build tree's `python` folder, a site-packages
folder) to put first on PYTHONPATH. With --build, before anything is timed,
each build, this one too, is asked in a process started as its workers are
where it imports the package from; the answers are printed, and the run
stops with an error when a build imports the same package files as this one
or as another --build, or cannot import them.

Cases:
  distinct    n distinct random int64 against themselves, for n = 10^4 ...
              --largest (default 10^7); the references as the list of the
              column's values, and as the column itself
  dense       10^6 rows drawn from range(10^5) against 2 * 10^4 distinct
              references from that range (np.isin indexes a table of the range
              there, and so do we); the references as a list, and as an array
  shared      10^6 rows of an object column that repeat 16 str objects, 8 of
              them equal to references, against 100 and 10^4 str references
              (a list of objects of their own)
  own         10^6 rows of an object column, each row a str object of its
              own, drawn from twice as many texts as there are references, half
              of them references; 100 and 10^4 str references
  fixed       the rows of `own` as a NumPy U column (np.isin skipped for the
              text cases: it sorts objects)

Each time is the median of R runs (default 5; 3 past 10^6 rows) after one
untimed run, wall clock (perf_counter) and CPU (process_time), in
milliseconds. The ratios are the
routine's wall time over ours: above 1, ours is faster.
"""
import argparse
import json
import operator
import os
import statistics
import sys
import time

import numpy as np

from command_line import chosen, positive
from quarn_libs.utils import prep_kernels as pk
from timed_builds import BuildError, add_build_option, parse_builds, resolve, where

SCRIPT = os.path.abspath(__file__)


def texts(count, start=0):
    return ["category %06d" % i for i in range(start, start + count)]


def own_objects(values):
    """An object column whose every row is a str object of its own."""
    X = np.empty(len(values), dtype=object)
    X[:] = ["".join([v[:1], v[1:]]) for v in values]
    return X


def column_and_references(case, n, refs_as):
    if case in ("shared", "own", "fixed"):
        count = int(refs_as)
        refs = texts(count)
        rng = np.random.default_rng(11)
        if case == "shared":
            pool = own_objects(texts(8) + texts(8, start=count))
            return pool[rng.integers(0, 16, n)], refs
        values = [v for v in np.array(texts(2 * count), dtype=object)[rng.integers(0, 2 * count, n)]]
        X = own_objects(values)
        return (X.astype(str) if case == "fixed" else X), refs
    if case == "distinct":
        # Distinct draws: a random permutation of spread-out values.
        rng = np.random.default_rng(n)
        X = rng.permutation(n).astype(np.int64) * 0x9E3779B97F4A7C1 + rng.integers(0, 2**40)
    elif case == "dense":
        rng = np.random.default_rng(7)
        X = rng.integers(0, 10**5, n)
        refs = rng.choice(10**5, 2 * 10**4, replace=False)
        return X, refs.tolist() if refs_as == "list" else refs
    else:
        raise ValueError(case)
    return X, X.tolist() if refs_as == "list" else X


def timed(fn, repeats):
    fn()  # once untimed: the first call of each routine pays for pages and caches the others find ready
    walls, cpus = [], []
    for _ in range(repeats):
        w, c = time.perf_counter(), time.process_time()
        fn()
        walls.append(time.perf_counter() - w)
        cpus.append(time.process_time() - c)
    return statistics.median(walls) * 1e3, statistics.median(cpus) * 1e3


def ours(case, n, refs_as, repeats):
    X, refs = column_and_references(case, n, refs_as)
    return timed(lambda: pk.numpy_isin(X, refs), repeats)


def worker(args):
    wall, cpu = ours(args.case, args.n, args.refs_as, args.repeats)
    print(json.dumps({"wall": wall, "cpu": cpu}))


def in_build(build, case, n, refs_as, repeats):
    r = build.run("--worker", case, str(n), refs_as, "--repeats", str(repeats))
    return r["wall"], r["cpu"]


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--repeats", type=positive, default=5, metavar="R")
    p.add_argument("--largest", type=positive, default=10**7, metavar="N")
    add_build_option(p)
    p.add_argument("--only", action="append", default=[], metavar="CASE", help="run only this case (repeatable)")
    p.add_argument("--worker", nargs=3, metavar=("CASE", "N", "REFS"), help=argparse.SUPPRESS)
    p.add_argument("--where", action="store_true", help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.where:
        return where()
    if args.worker:
        args.case, n, args.refs_as = args.worker
        args.n = int(n)
        return worker(args)

    kinds = chosen(p, args.only, ["distinct", "dense", "shared", "own", "fixed"], "case", operator.eq)
    pairs = parse_builds(p, args.build)
    try:
        builds = resolve(pairs, SCRIPT)[:-1] if pairs else []  # this build is timed in this process
    except BuildError as e:
        p.error(str(e))
    cases = [("distinct", n, refs_as) for n in (10**4, 10**5, 10**6, 10**7) if n <= args.largest
             for refs_as in ("list", "array")]
    cases += [("dense", 10**6, "list"), ("dense", 10**6, "array")]
    cases += [(case, 10**6, refs) for case in ("shared", "own", "fixed") for refs in ("100", "10000")]
    cases = [c for c in cases if c[0] in kinds]
    columns = [b.label for b in builds] + ["ours", "np.isin", "defined route"]
    print(f"median of {args.repeats} runs (3 past 10^6 rows), wall / CPU ms; ratios: routine wall / ours wall")
    print(f"{'case':10} {'rows':>9} {'refs':6}" + "".join(f" {c:>19}" for c in columns) +
          f" {'np.isin/ours':>13} {'defined/ours':>13}")
    for case, n, refs_as in cases:
        repeats = args.repeats if n <= 10**6 else min(args.repeats, 3)
        try:
            times = [in_build(b, case, n, refs_as, repeats) for b in builds]
        except BuildError as e:
            sys.exit(f"{p.prog}: error: {case}: {e}")
        X, refs = column_and_references(case, n, refs_as)
        mine = timed(lambda: pk.numpy_isin(X, refs), repeats)
        defined_route = np.vectorize(set(refs).__contains__, otypes=[bool])
        defined = timed(lambda: defined_route(X), repeats)
        same = np.array_equal(pk.numpy_isin(X, refs), defined_route(X))
        if X.dtype.kind in "iu":
            refs_array = np.asarray(refs)
            isin = timed(lambda: np.isin(X, refs_array), repeats)
        else:
            isin = (float("nan"), float("nan"))
        times += [mine, isin, defined]
        print(f"{case:10} {n:>9} {refs_as:6}" + "".join(f" {w:9.1f} /{c:8.1f}" for w, c in times) +
              f" {isin[0] / mine[0]:13.2f} {defined[0] / mine[0]:13.2f}" + ("" if same else "  ANSWERS DIFFER"),
              flush=True)


if __name__ == "__main__":
    main()
