"""The calls whose cost rests on the object-column loops and the key table,
timed in this build beside other builds of the package, in one run: CPU
time and peak memory of each call, the builds alternating.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_builds.py \\
        [--build LABEL=PYTHONPATH ...] [--rounds R] [--only TEXT ...]

Every job runs in a fresh process per build and round, the builds taking
turns within each round, so that load on the machine falls on all alike.
A process makes its input anew before each call and times the call alone
(process_time): the calls that write into the column they are given get a
column of their own, whose entries nothing else holds, so the entries they
replace are freed as they would be in use. A process reports the least of
its calls; a build's figure is the least over the R rounds (default 7).

Peak is the call's peak resident memory above what the process held just
before it (Linux: the high-water mark is reset first), in MB, the least
over the rounds. "ratio" is this build's CPU time over the first --build's.

Jobs, at 10^6 rows unless named:
  compress own       compress_str_column, "string" mode, an object column
                     whose every row is a str object of its own, with spaces
  compress shared    the same, rows sharing 50 str objects
  CompressStrings    CompressStrings("string") fit + transform on the
                     "own" column as a 10^6 x 1 object matrix
  float2str          numpy_column_float2str(X, False), Python floats
                     (whole ones among them) and NaN
  isin mixed         numpy_isin, an object column of ints, floats, str,
                     None, NaN and bools, against 100 such references
  isin np.float64    numpy_isin, an object column of np.float64 scalars,
                     against 100 float references
  getClasses         FCplus.getClasses, an object column of 5 str labels
  isintstr           numpy_isintstr, an object column of integer texts
  isin 10 rows 4     numpy_isin, a 10-row object column, 4 str references
                     (microseconds a call)
  isin 10 rows 9     the same, 9 str references
  Frequency 10^7     Frequency().fit, 10^7 rows, 10^5 distinct eighths
  GroupByMean 10^7   GroupByMean().fit on those keys and float values
  GroupByStd 10^7    GroupByStd().fit, the same
"""
import argparse
import json
import os
import subprocess
import sys
import time

import numpy as np

from bench_membership import own_objects, texts

ROWS = 10**6
BIG = 10**7


def compress_own(rng):
    from quarn_libs.utils import prep_kernels as pk
    values = [texts(1, int(k))[0] for k in rng.integers(0, 10**5, ROWS)]
    X = own_objects(values)
    return lambda: pk.compress_str_column(X, ["?", "NA"], "string")


def compress_shared(rng):
    from quarn_libs.utils import prep_kernels as pk
    pool = own_objects(texts(50))
    X = pool[rng.integers(0, 50, ROWS)]
    return lambda: pk.compress_str_column(X, ["?", "NA"], "string")


def compress_strings(rng):
    from quarn_libs.transformers.exportable import CompressStrings
    values = [texts(1, int(k))[0] for k in rng.integers(0, 10**5, ROWS)]
    X = own_objects(values).reshape(-1, 1)
    step = CompressStrings("string", ["char_str"], [["?", "NA"]])
    return lambda: step.fit(X).transform(X)


def float2str(rng):
    from quarn_libs.utils import prep_kernels as pk
    numbers = rng.normal(0, 1000, ROWS)
    numbers[::3] = np.floor(numbers[::3])
    numbers[::11] = np.nan
    X = np.empty(ROWS, dtype=object)
    X[:] = numbers.tolist()
    return lambda: pk.numpy_column_float2str(X, False)


def mixed_values(rng, n):
    kinds = rng.integers(0, 6, n)
    ints = rng.integers(0, 200, n).tolist()
    pool = texts(200)
    out = []
    for k, i in zip(kinds.tolist(), ints):
        out.append((i, i + 0.5, pool[i], None, float("nan"), bool(i & 1))[k])
    return out


def isin_mixed(rng):
    from quarn_libs.utils import prep_kernels as pk
    X = np.empty(ROWS, dtype=object)
    X[:] = mixed_values(rng, ROWS)
    refs = [v for v in mixed_values(np.random.default_rng(5), 100) if v is not None and v == v]
    return lambda: pk.numpy_isin(X, refs)


def isin_np_float64(rng):
    from quarn_libs.utils import prep_kernels as pk
    X = np.empty(ROWS, dtype=object)
    X[:] = list(np.round(rng.normal(0, 100, ROWS)))  # np.float64 scalars, one object each
    refs = [float(v) for v in range(-50, 50)]
    return lambda: pk.numpy_isin(X, refs)


def get_classes(rng):
    from quarn_libs.utils.prep_kernels import FCplus
    labels = own_objects(["class %d" % k for k in range(5)])[rng.integers(0, 5, ROWS)]
    return lambda: FCplus.getClasses(labels)


def isintstr(rng):
    from quarn_libs.utils import prep_kernels as pk
    X = own_objects([str(k) for k in rng.integers(-10**6, 10**6, ROWS)])
    return lambda: pk.numpy_isintstr(X, ["?", "NA"])


def small_isin(count):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = own_objects(texts(10, int(rng.integers(0, 5))))
        refs = texts(count, 3)
        calls = 10**4

        def run():
            for _ in range(calls):
                pk.numpy_isin(X, refs)
        return run
    return make


def eighths(rng):
    return rng.integers(0, 10**5, BIG) / 8.0


def frequency(rng):
    from quarn_libs.brisel.transforms.feature_forge_more import Frequency
    X = eighths(rng).reshape(-1, 1)
    return lambda: Frequency().fit(X)


def group_by(name):
    def make(rng):
        import pandas as pd
        from quarn_libs.brisel.transforms import feature_forge_more as ffm
        frame = pd.DataFrame({0: eighths(rng), 1: rng.normal(0, 1, BIG)})
        cls = getattr(ffm, name)
        return lambda: cls().fit(frame)
    return make


# name: (make, calls per process, unit divisor for the figure)
JOBS = {
    "compress own": (compress_own, 3, 1),
    "compress shared": (compress_shared, 3, 1),
    "CompressStrings": (compress_strings, 3, 1),
    "float2str": (float2str, 3, 1),
    "isin mixed": (isin_mixed, 5, 1),
    "isin np.float64": (isin_np_float64, 5, 1),
    "getClasses": (get_classes, 5, 1),
    "isintstr": (isintstr, 5, 1),
    "isin 10 rows 4": (small_isin(4), 5, 10**4),
    "isin 10 rows 9": (small_isin(9), 5, 10**4),
    "Frequency 10^7": (frequency, 3, 1),
    "GroupByMean 10^7": (group_by("GroupByMean"), 3, 1),
    "GroupByStd 10^7": (group_by("GroupByStd"), 3, 1),
}


def resident_kb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def reset_peak():
    try:
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
        return True
    except OSError:
        return False


def worker(name, seed):
    make, calls, divisor = JOBS[name]
    cpus, peaks = [], []
    for k in range(calls):
        call = make(np.random.default_rng(seed + k))  # a fresh input for each call
        before = resident_kb("VmRSS")
        peak_known = reset_peak()
        c = time.process_time()
        call()
        cpus.append((time.process_time() - c) / divisor)
        if peak_known:
            peaks.append((resident_kb("VmHWM") - before) / 1024)
        del call
    print(json.dumps({"cpu": min(cpus), "peak": min(peaks) if peaks else float("nan")}))


def run_in(path, name, seed):
    env = dict(os.environ)
    if path is not None:
        env["PYTHONPATH"] = path
    out = subprocess.run([sys.executable, __file__, "--worker", name, "--seed", str(seed)], env=env,
                         capture_output=True, text=True, check=True)
    return json.loads(out.stdout)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--build", action="append", default=[], help="LABEL=PYTHONPATH of another build")
    p.add_argument("--rounds", type=int, default=7)
    p.add_argument("--only", action="append", default=[], help="run only the jobs whose name holds TEXT")
    p.add_argument("--worker")
    p.add_argument("--seed", type=int, default=1)
    args = p.parse_args()
    if args.worker:
        return worker(args.worker, args.seed)

    builds = [tuple(b.split("=", 1)) for b in args.build] + [("this", None)]
    names = [n for n in JOBS if not args.only or any(t in n for t in args.only)]
    unit = {n: ("us" if JOBS[n][2] > 1 else "ms") for n in names}
    print(f"CPU time, least of {args.rounds} rounds (ms, or us a call), and peak memory above the "
          f"process's before the call (MB); ratio: this / {builds[0][0]}")
    print(f"{'job':18}" + "".join(f" {label:>20}" for label, _ in builds) + f" {'ratio':>7}")
    for name in names:
        best = {label: {"cpu": float("inf"), "peak": float("inf")} for label, _ in builds}
        for r in range(args.rounds):
            order = builds if r % 2 == 0 else builds[::-1]
            for label, path in order:
                got = run_in(path, name, seed=100 * r + 1)
                best[label]["cpu"] = min(best[label]["cpu"], got["cpu"])
                best[label]["peak"] = min(best[label]["peak"], got["peak"])
        scale = 1e6 if unit[name] == "us" else 1e3
        cells = "".join(f" {best[l]['cpu'] * scale:9.2f} {unit[name]} {best[l]['peak']:+6.1f}MB" for l, _ in builds)
        ratio = best["this"]["cpu"] / best[builds[0][0]]["cpu"]
        print(f"{name:18}{cells} {ratio:7.3f}", flush=True)


if __name__ == "__main__":
    main()
