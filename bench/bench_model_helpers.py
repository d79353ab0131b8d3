"""The native loops of the model-building helpers on 10^6 rows, next to the
NumPy / plain-Python routine that does the same job on the same data, measured
in the same run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_model_helpers.py [rows] [repeats]

  gini           ExtraMetrics.gini vs the NumPy formulation (column stack,
                 lexsort, cumulative sum); a typed float64 column and integer
                 predictions with many ties
  filter_list    filter_list vs a list comprehension over a set, ~1% excluded
  target rows    numpy_remove_missing_target_rows vs where/filter/take with
                 NumPy, an object target with ~1% missing markers

Each routine is timed `repeats` times; the median is reported with the speedup
(counterpart's median / ours: above 1 means we are faster). Results are
checked equal before timing.
"""
import argparse
import statistics
import time

import numpy as np

from command_line import positive
import quarn_libs.sklearn.extra_metrics as em
import quarn_libs.utils.split_guard as sg
from quarn_libs.utils.prep_kernels import global_missing_values_reference_list, numpy_compute_missing_indicator


def numpy_gini(actual, pred):
    table = np.asarray(np.c_[actual, pred, np.arange(len(actual))], dtype=float)
    table = table[np.lexsort((table[:, 2], -1 * table[:, 1]))]
    total = table[:, 0].sum()
    gini_sum = table[:, 0].cumsum().sum() / total
    gini_sum -= (len(actual) + 1) / 2.0
    return gini_sum / len(actual)


def python_filter_list(full_list, exclude_list):
    excluded = set(exclude_list)
    return [i for i in full_list if i not in excluded]


def numpy_remove_missing(y):
    mask = numpy_compute_missing_indicator(y, global_missing_values_reference_list,
                                           stop_at_one_missing_value_flag=False)[0]
    missing = np.where(mask)[0].tolist()
    kept = python_filter_list(list(range(y.shape[0])), missing)
    return y[kept], kept, y[missing], missing


def median_time(fn, repeats):
    times = []
    for _ in range(repeats):
        start = time.perf_counter()
        fn()
        times.append(time.perf_counter() - start)
    return statistics.median(times)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("rows", nargs="?", type=positive, default=1_000_000, help="rows of the data (default: %(default)s)")
    p.add_argument("repeats", nargs="?", type=positive, default=5,
                   help="timed runs of each routine (default: %(default)s)")
    args = p.parse_args()
    rows, repeats = args.rows, args.repeats
    rng = np.random.RandomState(0)
    actual = rng.gamma(2.0, 50.0, rows)
    pred_float = actual * rng.lognormal(0, 0.5, rows)
    pred_ties = rng.randint(0, 100, rows)
    full = rng.randint(0, rows, rows).tolist()
    exclude = rng.randint(0, rows, rows // 100).tolist()
    target = rng.choice(np.array(["yes", "no", "maybe"], dtype=object), rows)
    target[rng.rand(rows) < 0.01] = "?"

    cases = [
        ("gini (float predictions)", lambda: em.ExtraMetrics.gini(actual, pred_float),
         lambda: numpy_gini(actual, pred_float)),
        ("gini (100 tied values)", lambda: em.ExtraMetrics.gini(actual, pred_ties),
         lambda: numpy_gini(actual, pred_ties)),
        ("filter_list", lambda: sg.filter_list(full, exclude), lambda: python_filter_list(full, exclude)),
        ("target rows", lambda: sg.numpy_remove_missing_target_rows(target), lambda: numpy_remove_missing(target)),
    ]
    print(f"{rows} rows, median of {repeats}")
    print(f"{'routine':<28}{'ours (ms)':>12}{'counterpart (ms)':>18}{'speedup':>10}")
    for name, ours, theirs in cases:
        a, b = ours(), theirs()
        if name.startswith("gini"):
            assert a == b, (a, b)
        elif name == "filter_list":
            assert a == b
        else:
            assert a[1] == b[1] and a[3] == b[3]
        t_ours, t_theirs = median_time(ours, repeats), median_time(theirs, repeats)
        print(f"{name:<28}{t_ours * 1e3:>12.1f}{t_theirs * 1e3:>18.1f}{t_theirs / t_ours:>10.2f}")


if __name__ == "__main__":
    main()
