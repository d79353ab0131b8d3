"""make_holdout_split for a classification target, next to scikit-learn's
train_test_split with the same stratification, in one run.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_split_guard.py [rows ...] [--repeats N]

Rows default to 10^4, 10^5 and 10^6, and start at 58: the fewest from which
every table splits the same way by both routines. The feature rows are an
object matrix of four columns (texts, floats, ints, texts), as the library's
own steps hand it on; the target comes in three forms: object texts (three
labels, one of them rare), int64 codes and fixed-width texts (NumPy's 'U').
Both routines cut a 20 % hold-out with random_state 33 from x, the target and
the row positions, stratified by the target; make_holdout_split also makes
sure that both parts hold two labels. The two must give the same hold-out
rows. Each row shows the medians of interleaved repeats (the order of the two
routines alternates) and the ratio scikit-learn / ours: above 1, ours is
faster.
"""
import argparse
import decimal
import statistics
import time

import numpy as np
from sklearn.model_selection import train_test_split

from command_line import positive
from quarn_libs.utils.split_guard import make_holdout_split

TEST_SIZE, SEED = 0.2, 33
# The fewest rows from which every table splits, and the same way by both
# routines. Both need two rows of each label, and the rare label (5 %) falls
# once in the tables of 6, 14, 15, 17, 27, 30 and 57 rows, where scikit-learn
# refuses to stratify; make_holdout_split refuses 1 to 5 and 7 rows (too few
# for a hold-out holding the labels); at 9 scikit-learn's hold-out holds one
# label, where make_holdout_split cuts other rows so that it holds two. Every
# count from 58 to 2000 cuts the same rows by both, and each table from there
# to 20 000 rows holds every label at least twice.
FEWEST_ROWS = 58


def table(rows, seed=0):
    rng = np.random.RandomState(seed)
    x = np.empty((rows, 4), dtype=object)
    words = np.array([f"town {i}" for i in range(50)], dtype=object)
    x[:, 0] = words[rng.randint(0, 50, rows)]
    x[:, 1] = rng.rand(rows).astype(object)
    x[:, 2] = rng.randint(0, 100, rows).astype(object)
    x[:, 3] = words[rng.randint(0, 50, rows)]
    codes = rng.choice(3, rows, p=[0.6, 0.35, 0.05])
    names = ["good", "bad", "unknown"]
    targets = {
        "object texts": np.array(names, dtype=object)[codes],
        "int64": codes.astype(np.int64),
        "'U' texts": np.array(names)[codes],
    }
    return x, targets


def ours(x, y):
    return make_holdout_split(x=x, y=y, learning_type="classification", test_size=TEST_SIZE, random_state=SEED)[2]


def sklearn_route(x, y):
    return train_test_split(x, y, range(len(x)), test_size=TEST_SIZE, random_state=SEED, stratify=y,
                            shuffle=True)[5]


def timed(fn, *args):
    start = time.perf_counter()
    out = fn(*args)
    return time.perf_counter() - start, out


def bench(rows, repeats):
    x, targets = table(rows)
    for label, y in targets.items():
        times = {"ours": [], "sklearn": []}
        for r in range(repeats):
            order = [("ours", ours), ("sklearn", sklearn_route)]
            for name, fn in order if r % 2 == 0 else order[::-1]:
                seconds, holdout = timed(fn, x, y)
                times[name].append(seconds)
                if name == "ours":
                    mine = holdout
                else:
                    theirs = holdout
            assert list(mine) == list(theirs), "the two routes must cut the same hold-out rows"
        a, b = statistics.median(times["ours"]), statistics.median(times["sklearn"])
        print(f"{rows:>10,}  {label:<14}{a * 1e3:>12.1f} ms{b * 1e3:>12.1f} ms{b / a:>9.2f}")


def row_count(text):
    """A row count of FEWEST_ROWS or more, also written as a float (1e5), as
    long as it is a whole number: int() would cut 2.5 to 2 and overflow on
    inf (or 1e400, which reads as inf), and argparse turns no OverflowError
    into a usage error. The count is the text's exact value: a float keeps
    no more than 53 bits, and would read 9007199254740993 as
    9007199254740992 and 9007199254740993.5 as the whole 9007199254740994."""
    not_whole = argparse.ArgumentTypeError(f"expected a whole number of rows, got {text!r}")
    number = float(text)
    if not number.is_integer():  # nor inf or nan
        raise not_whole
    try:
        rows, denominator = decimal.Decimal(text).as_integer_ratio()
    except decimal.InvalidOperation:  # none known: the two read the same texts
        raise not_whole from None
    if denominator != 1:
        raise not_whole
    if rows < FEWEST_ROWS:
        raise argparse.ArgumentTypeError(f"expected a count of {FEWEST_ROWS} rows or more, the fewest that every "
                                         f"table splits the same way by both routines, got {text!r}")
    return rows


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    # The default spelled out: parse_intermixed_args answers --help while it
    # holds the positionals' defaults aside, so %(default)s has none to show.
    p.add_argument("sizes", nargs="*", type=row_count, default=[10**4, 10**5, 10**6], metavar="rows",
                   help=f"rows of each table, {FEWEST_ROWS} or more, a run per size "
                        "(default: 10000 100000 1000000)")
    p.add_argument("--repeats", type=positive, default=7, metavar="N",
                   help="interleaved runs of each routine (default: %(default)s)")
    # The repeats may stand between the sizes.
    args = p.parse_intermixed_args()
    sizes, repeats = args.sizes, args.repeats
    print("stratified 20 % hold-out, medians of interleaved repeats")
    print(f"{'rows':>10}  {'target':<14}{'make_holdout_split':>15}{'train_test_split':>18}{'ratio':>9}")
    for rows in sizes:
        bench(rows, repeats)


if __name__ == "__main__":
    main()
