"""The candidate search-space descriptor and unique column naming of
feature_forge, next to the plain routes that do the same job, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_feature_forge.py [names]

Descriptors: 5,000 columns matching every argument of a 2-, 3- and 4-argument
transform (the widest spaces), and a 4-argument space whose argument lists
overlap in part (many tree paths). For each: the first get_size (which builds
the native tables), a later get_size, and 1,000 get_candidate calls at random
flat indexes, per call. The counterpart is itertools: walking the distinct
tuples in order up to an index costs one step per tuple; it is timed up to
index 10^6 and scaled to the mean sampled index (an estimate: running it
would take days). A last table shows the per-call time flat in the column
count.

Collections: the same 2-argument spaces over 5,000 and 50,000 columns with
their dimensions given as lists (what the transforms hand over), int64
arrays and sets: the first get_size (the build), then get_size and
get_candidate per call once the space stands, which first make sure the
dimensions are unchanged. The ratio is the array's or set's time per call
over the list's.

Naming: `names` (default 100,000) new column names, one in twenty proposed
twice, named unique against 1,000 input names and the names made before them:
FrameTools.get_unique_column_name with the taken names in a set, next to the
same call with them in a list. Both routes draw the same digits from the same
seed and must give the same names. The list route is quadratic; it runs in
full at the given size.
"""
import argparse
import itertools
import random

import numpy as np
import statistics
import time

from command_line import positive
from quarn_libs.brisel.transforms.feature_forge import CandidatesSpaceDescriptor, FrameTools


def descriptor(dims):
    d = CandidatesSpaceDescriptor()
    for ids in dims:
        d.add_dimension_spec(ids)
    return d


def per_call(fn, args, repeats=5):
    best = []
    for _ in range(repeats):
        start = time.perf_counter()
        for a in args:
            fn(a)
        best.append((time.perf_counter() - start) / len(args))
    return statistics.median(best)


def itertools_step_seconds(dims, steps):
    gen = (t for t in itertools.product(*dims) if len(set(t)) == len(t))
    start = time.perf_counter()
    next(itertools.islice(gen, steps, None))
    return (time.perf_counter() - start) / steps


def bench_descriptors():
    rng = random.Random(0)
    cols = list(range(5000))
    cases = [(f"{k} args, full overlap", [cols] * k) for k in (2, 3, 4)]
    cases.append(("4 args, partial overlap",
                  [list(range(0, 3000)), list(range(1000, 4000)), list(range(2000, 5000)), list(range(0, 5000, 2))]))
    print("descriptors over 5,000 columns")
    print(f"{'space':<26}{'size':>24}{'build ms':>10}{'get_size us':>13}{'get_cand us':>13}"
          f"{'itertools ns/tuple':>20}{'to mean index':>16}{'ratio':>10}")
    for label, dims in cases:
        d = descriptor(dims)
        start = time.perf_counter()
        size = d.get_size()
        build = time.perf_counter() - start
        size_call = per_call(lambda _: d.get_size(), range(1000))
        indexes = [rng.randrange(size) for _ in range(1000)]
        cand_call = per_call(d.get_candidate, indexes)
        step = itertools_step_seconds(dims, 10**6)
        walk = step * statistics.mean(indexes)
        print(f"{label:<26}{size:>24,}{build * 1e3:>10.2f}{size_call * 1e6:>13.3f}{cand_call * 1e6:>13.3f}"
              f"{step * 1e9:>20.1f}{walk:>14.3g} s{walk / cand_call:>10.2g}")

    print("\nget_candidate per call, 3 arguments, by column count (flat in the size of the space)")
    for m in (50, 500, 5000, 50000):
        ids = list(range(m))
        d = descriptor([ids] * 3)
        d.get_size()
        indexes = [rng.randrange(d.get_size()) for _ in range(1000)]
        print(f"  {m:>6} columns  size {d.get_size():>22,}  {per_call(d.get_candidate, indexes) * 1e6:7.3f} us")


def bench_collections():
    rng = random.Random(1)
    kinds = {"list": list, "int64 array": lambda ids: np.array(ids, dtype=np.int64), "set": set}
    print("\ndimensions as lists, arrays and sets: 2 arguments, the second overlapping the first by half")
    print(f"{'columns':>8}  {'kind':<12}{'build ms':>10}{'get_size us':>13}{'ratio':>9}{'get_cand us':>13}{'ratio':>9}")
    for m in (5000, 50000):
        first, second = list(range(m)), list(range(m // 2, m + m // 2))
        list_times = None
        for label, make in kinds.items():
            d = descriptor([make(first), make(second)])
            start = time.perf_counter()
            size = d.get_size()
            build = time.perf_counter() - start
            indexes = [rng.randrange(size) for _ in range(1000)]
            size_call = per_call(lambda _: d.get_size(), range(1000))
            cand_call = per_call(d.get_candidate, indexes)
            if list_times is None:
                list_times = (size_call, cand_call)
            print(f"{m:>8}  {label:<12}{build * 1e3:>10.2f}{size_call * 1e6:>13.3f}{size_call / list_times[0]:>9.2f}"
                  f"{cand_call * 1e6:>13.3f}{cand_call / list_times[1]:>9.2f}")


def name_all(proposed, taken, add):
    out = []
    for name in proposed:
        new = FrameTools.get_unique_column_name(name, taken)
        add(taken, new)
        out.append(new)
    return out


def bench_naming(count):
    inputs = [f"c{i}" for i in range(1000)]
    proposed = [f"sqrt(c{i // 20 * 20 if i % 20 == 19 else i})" for i in range(count)]
    print(f"\nunique naming of {count:,} new columns against 1,000 input names")
    results = {}
    for label, make, add in (("hash set", set, set.add), ("list", list, list.append)):
        random.seed(11)
        start = time.perf_counter()
        results[label] = name_all(proposed, make(inputs), add)
        results[label + " s"] = time.perf_counter() - start
    assert results["hash set"] == results["list"], "the two routes must give the same names"
    set_s, list_s = results["hash set s"], results["list s"]
    print(f"  hash set {set_s:8.3f} s   list {list_s:8.3f} s   ratio {list_s / set_s:8.1f}x")


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("names", nargs="?", type=positive, default=100_000,
                   help="new column names to make unique (default: %(default)s)")
    names = p.parse_args().names
    bench_descriptors()
    bench_collections()
    bench_naming(names)


if __name__ == "__main__":
    main()
