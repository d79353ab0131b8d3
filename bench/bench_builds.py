"""The calls whose cost rests on the object-column loops and the key table,
timed in this build beside other builds of the package, in one run: CPU
time and peak memory of each call, the builds alternating.

    PYTHONPATH=build/<dir>/python .venv/bin/python bench/bench_builds.py \\
        [--build LABEL=INTERPRETER|FOLDER ...] [--rounds R] [--median] [--only TEXT ...]

Builds. "this" is the package the running interpreter imports (with the
PYTHONPATH above, build/<dir>/python). Each --build names another one by an
interpreter or by a folder holding the package, as bench/timed_builds.py
says; before anything is timed, each build says where it imports the package
from, and the run stops with an error when a build would be timed under
another's name.

Every job runs in a fresh process per build and round, the builds taking
turns within each round, so that load on the machine falls on all alike.
A process makes its input anew before each call: the calls that write into
the column they are given get a column of their own, whose entries nothing
else holds, so the entries they replace are freed as they would be in use.

CPU: each call is timed alone (process_time); a process reports the least
of its calls, and a build's figure is the least over the R rounds (default
7), or with --median their median, in ms (us a call for the jobs that say
so).

Faults: the minor page faults a call makes (getrusage around each timed
call: memory the call asks of the system and touches afresh), taken as the
CPU figure is, the least of a process's calls and then the least or median
over the rounds ("pf", a call of its own for the jobs timed in us).

Peak: taken from the first call of each process only, which finds no memory
that an earlier call touched and freed: the input is made, the allocator
hands its free memory back, the high-water mark of resident memory is reset
(Linux), and the call runs once; its peak is that mark's rise above the
resident memory the process held just before the call, in MB. A build's
figure is the least over the R rounds, each round a fresh process.

"this/LABEL": this build's CPU time over that build's, a column per --build,
the first --build's first.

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
  getClasses missing FCplus.getClasses, an object column of 5 str labels
                     and the missing-value marker "?" (a row in 6), the
                     marker's rows left out
  getClasses kept    FCplus.getClasses(y, False) on that column, the
                     marker's rows counted as a class
  isintstr           numpy_isintstr, an object column of integer texts
  isin 10 rows 4     numpy_isin, a 10-row object column, 4 str references
                     (microseconds a call)
  isin 10 rows 9     the same, 9 str references
  isin int64 list    numpy_isin, an int64 array of 10^5 distinct values
                     (bench_membership.py's "distinct" column) against the
                     same values as a list
  isin int64 array   the same, the references being the int64 array itself
  isin u64 ints      numpy_isin, an object column of ints in [2^63, 2^64),
                     each row an int object of its own, drawn from 200
                     values, against 100 of them (a list)
  isin big ints      the same with ints past 64 bits (2^70 + k)
  replace u64 ints   numpy_replace_values(X, 0, refs) on the u64 ints column
  replace big ints   the same on the big ints column
  isin U8 10^4       numpy_isin, a U8 column drawn from 2 x 10^4 texts of 8
                     characters, against 10^4 of them as str
  Frequency 10^7     Frequency().fit, 10^7 rows, 10^5 distinct eighths
  GroupByMean 10^7   GroupByMean().fit on those keys and float values
  GroupByStd 10^7    GroupByStd().fit, the same
  isin U8 10 rows 10^4 refs
                     numpy_isin, 10 rows drawn as the "isin U8 10^4"
                     column is, against its 10^4 str references: a fitted
                     step's look-up of a row at serving time (us a call)
  isin U8 100 rows 10^4 refs
                     the same, 100 rows
  isin O 10 rows 10^4 refs, isin O 100 rows 10^4 refs
                     the same rows as an object column of str
  replace U8 10 rows 10^4 refs, replace U8 100 rows 10^4 refs,
  replace O 10 rows 10^4 refs, replace O 100 rows 10^4 refs
                     numpy_replace_values(X, "?", refs) on those columns
  isin int64 10 rows 10^4 refs, isin O ints 10 rows 10^4 refs
                     numpy_isin, 10 ints drawn from 0..2 x 10^4, as int64
                     or as an object column of ints, against the same 10^4
                     str references: a column with no str pays nothing for
                     the str references (us a call)
  Frequency small O ints
                     Frequency().fit, an object column of ints in 0..100
  isin small O ints  numpy_isin, the same column, against the even ones
                     of 0..100 (a list)
  is_non_negative 5 float + 1 O
                     col_checks.is_non_negative of a frame of 5 float64
                     columns and an object column of Python floats, made
                     from a dict (one block of each)
  is_non_negative 5 float + 1 O, floats in 2 blocks
                     the same frame with its fifth float column added to
                     it afterwards, in a block of its own
  is_non_negative 1 O + 5 float added one by one
                     the same check, a frame made of the object column,
                     then given the 5 float64 columns one at a time (a
                     block each)
  is_non_negative 1 O + 50 float added one by one
                     the same with 50 float64 columns
  is_non_negative 1 float + 5 O
                     the same check, 1 float64 and 5 object columns
  is_non_negative 1 O
                     the same check, a frame of the object column alone
  is_non_negative 10 rows 5 float + 1 O, is_non_negative 10 rows 1 O,
  is_non_negative 10 rows 1 float + 5 O
                     the 5 float + 1 O, 1 O and 1 float + 5 O frames of 10
                     rows (us a call)
  is_non_negative 10 rows 1000 O, is_non_negative 10 rows 5000 O
                     wide frames: 10 rows of 1000 or 5000 object columns
  is_non_negative 100 rows 500 float + 500 O
                     100 rows of 500 float64 and 500 object columns
  plain hold NAME    the frame of the job "is_non_negative NAME", for each
                     of the six frames of 10^6 rows above, given to the
                     check as Python would write it with the entries held:
                     a copy of each object column, then NumPy's minimum of
                     the frame compared with 0 (the least a hold can cost)
  STEP.fit 10^6 x 5 O, STEP.transform 10^6 x 5 O
                     the fit, or the transform once fitted, of STEP, one of
                     the steps that hand scikit-learn their object matrix:
                     OptStandardScaler() and NumImputer("mean", nan) on
                     10^6 x 5 Python floats with NaN (a row in 10),
                     CatImputer("most_frequent", nan) and
                     CatEncoder("ordinal", "auto", float64, "ignore") on
                     10^6 x 5 texts drawn from 20; each entry an object of
                     its own
  X.copy() 10^6 x 5 O floats, X.copy() 10^6 x 5 O texts
                     NumPy's copy of the floats' or the texts' matrix:
                     what one copy of the matrix costs
  custom_unique O texts, custom_unique masked O texts
                     word_stages.custom_unique of 10^6 texts drawn from
                     10^4 of 8 to 40 characters, most of them common (a
                     text in 3 from the first 100), each row an object of
                     its own, as an ndarray or as a masked array with a
                     mask (nothing masked), which sorts itself
  numpy custom_unique O texts, numpy custom_unique masked O texts
                     the same steps in Python: the array's stable sort,
                     then NumPy's comparison of neighbours (the same in
                     every build)

A column and its twin in the other byte order, a job each, named
"CALL DTYPE native" and "CALL DTYPE byte-swapped": 10^6 rows of int64,
int32, int16, uint32, uint16 and float64 (eighths) drawn from 1000 values,
datetime64[s] from 1000 seconds, <U5 from 1000 texts; VALUE is the column's
first entry as the interpreter's object:
  isin [None] DTYPE           numpy_isin(X, [None]), DTYPE int64, float64,
                              datetime64[s] or <U5
  isin [value] DTYPE          numpy_isin(X, [VALUE]), int64, float64 or <U5
  get_unique_values [value] DTYPE
                              get_unique_values(X, [VALUE]), int64 or <U5
  missing indicator [None] DTYPE
                              numpy_compute_missing_indicator(X, [None]),
                              int64, float64, datetime64[s] or <U5
  is_all_missing [nan] DTYPE  transformers.exportable.is_all_missing(X,
                              [nan]), int64, int32, int16, uint32, uint16 or
                              float64: the first entry is no NaN, so the
                              answer is known there (us a call, SMALL_CALLS
                              calls a figure)

A column of zeros against [nan, 0], read to its end (every entry is a bad
value), a job per dtype, in us a call (each call timed alone):
  is_all_missing [nan, 0] DTYPE 10^6 zeros
                              DTYPE int8, uint8, int16, uint16, int32,
                              uint32, int64, bool or float64
  is_all_missing [nan, 0] DTYPE 10^5 zeros
                              DTYPE float16, float32, longdouble or uint64,
                              whose verdicts NumPy gives (the scan asks it
                              once for 0), or float64, their twin

Long bad lists and many distinct values, the same column each time given to
is_all_missing and to NumPy's own rendering of the test, a job each:
  is_all_missing BAD int64 10^6     is_all_missing(X, [nan] + BAD) on 10^6
                                    int64 drawn from BAD, read to its end:
                                    BAD is 99 or 999 consecutive (1..99,
                                    1..999), 999 spaced (every third of
                                    0..2996) or 999 spread (over the whole
                                    int64 range)
  is_all_missing 999 floats float64 10^6
                                    the same with 999 quarters, float64
  is_all_missing 10^4 distinct DTYPE 10^5
                                    10^5 rows of DTYPE float32, float16,
                                    longdouble, uint64 or float64 drawn from
                                    10^4 distinct values, against NaN and
                                    those values (each a bad value), Python
                                    numbers
  is_all_missing first entry COUNT DTYPE
                                    is_all_missing(X, [nan] + BAD) on 10^6
                                    entries of DTYPE float64 (BAD the
                                    quarters 1/4 .. COUNT/4) or int64 (1 ..
                                    COUNT), COUNT 99 or 999, every entry -7:
                                    the answer is known at the first entry
                                    (us a call, FIRST_CALLS calls a figure;
                                    the rendering reads the whole column, so
                                    these have no "numpy" job)
  is_all_missing distinct D DTYPE MIX
                                    a column holding each of D distinct
                                    values of DTYPE (float32 and longdouble
                                    eighths, float16 by its bits, uint64 from
                                    2^63) against NaN and those values as
                                    tolist() gives them: D = 10^4 on 10^5
                                    rows, D = 10^6 on 10^6 rows (no float16,
                                    which has fewer values); MIX uniform, or
                                    1 % or 50 % of the rows NaN at random
                                    (floats), as users' columns hold them
  numpy NAME                        NumPy's rendering np.all(np.isin(X,
                                    std_bad) | np.isnan(X)) of the job NAME
                                    above, std_bad the bad values but NaN
                                    (the same in every build)

Jobs on columns mixed as users have them, each beside the rendering of the
same answer with NumPy, pandas or scikit-learn (a job of its own named
"rendering NAME", the same in every build), at 10^5 and 10^6 rows (SIZE).
MIX is "uniform" (one value throughout), or a random 1 % or 50 % of the
entries replaced: "NaN 1 %", "NaN 50 %" (NaN mixed in), "distinct 1 %",
"distinct 50 %" (values of their own mixed in), "match 1 %", "match 50 %"
(entries that a marker matches mixed in):
  constant DTYPE MIX SIZE     get_constant_column_indices_missingvalues(x,
                              [nan]) of one column, int64 (uniform, distinct
                              mixes) or float64 (all mixes), or an object
                              column of Python ints (uniform, distinct
                              mixes); rendering len(pd.unique(x[~pd.isnull(x)]))
                              <= 1
  unique float32 MIX SIZE     get_unique_values(x), float32, uniform, NaN and
                              distinct mixes; rendering
                              np.unique(x[~np.isnan(x)])
  unique DTYPE MIX SIZE       get_unique_values(x), int64 or an object column
                              of texts, uniform and distinct mixes;
                              rendering np.unique(x)
  replace DTYPE MIX SIZE      numpy_replace_values(X, -1, refs) of an N x 1
                              matrix: int64 drawn from 1..1000, refs [0],
                              zeros mixed in ("match"); float64 halves, refs
                              [nan, 0], NaN and 0 mixed in half and half;
                              an object column of those ints; uniform: no
                              entry matches; rendering Y = X.astype(object);
                              np.putmask(Y, mask, -1), mask np.isin(X, [0])
                              (with pd.isnull(X) | for floats)
  NumImputer.transform float64 MIX SIZE
                              NumImputer("mean", nan).transform of an N x 5
                              float64 matrix once fitted, uniform (no NaN),
                              NaN mixes; rendering the fitted SimpleImputer's
                              transform of the same matrix

Float columns against the markers [nan, 0], each call beside its NumPy or
pandas rendering (the same in every build), a job each, in us a call, named
"float CALL DTYPE MIX LAYOUT ROWS": DTYPE float16, float32, float64 or
longdouble; ROWS 10^5 or 10^6; MIX "uniform" (no NaN), "1%" or "50%" (NaN
at that share of the rows, drawn at random); LAYOUT "plain", "strided"
(every second entry of a buffer twice as long) or "byte-swapped". The rows
that are no NaN hold 1.5 for the masks and the target's indicator (no
marker but NaN occurs) and 0 for is_all_missing (every entry a bad value,
so the scan reads to the end):
  isin                 numpy_isin(X, [nan, 0])
  missing indicator    numpy_compute_missing_indicator(X, [nan, 0])
  target indicator     split_guard.missing_values_indicator(X, [nan, 0])
  is_all_missing       transformers.exportable.is_all_missing(X, [nan, 0])
  render mask          pd.isnull(X) | np.isin(X, [0]): the rendering of the
                       first two
  render positions     np.where(pd.isnull(X) | np.isin(X, [0]))[0].tolist():
                       the target indicator's
  render all-missing   np.all(np.isin(X, [0]) | np.isnan(X)): is_all_missing's

Each job above that hands a column to numpy_isin, numpy_replace_values,
numpy_compute_missing_indicator, split_guard.missing_values_indicator,
get_unique_values, get_constant_column_indices_missingvalues or
is_all_missing has a twin named "NAME n x 1" that hands the same column as a
matrix of one column, x.reshape(-1, 1) (contiguous in C and in Fortran order
both where the column is contiguous), to set beside the job and its
rendering.

The scans that take a column, each on the column itself and on a matrix of
one column, beside NumPy's or pandas' rendering of the same answer on the
column itself (a job named "rendering ...", the same in every build), at
10^6 rows (SIZE). LAYOUT is "column" (one dimension), "n x 1" (the column
reshaped: contiguous in C and in Fortran order both) or "n x 1 strided"
(the first column of a C-ordered n x 2 matrix, its rows two entries apart;
float64, int64 and U8 only):
  CALL MARKERS DTYPE MIX LAYOUT SIZE
                     CALL numpy_isin(X, MARKERS), "isin";
                     numpy_compute_missing_indicator(X, MARKERS), "missing
                     indicator"; split_guard.missing_values_indicator(X,
                     MARKERS), "target indicator"; or
                     transformers.exportable.is_all_missing(X, MARKERS),
                     "is_all_missing". MARKERS [nan, 0] (all calls), [nan]
                     or "10 markers" (NaN, 0 and 2 .. 9; the masks). DTYPE
                     float16, float32, float64, longdouble or int64; MIX
                     "uniform" (no marker), "1 %" or "50 %" (that share of
                     the rows, at random, each holding a marker drawn at
                     random, NaN only in floats); the other rows hold 1.5 (1
                     in int64), or 0 for is_all_missing, which then reads the
                     whole column
  rendering mask MARKERS DTYPE MIX SIZE
                     np.isnan(x) | (x == v) for each other marker v (x == v
                     alone in int64); pd.isnull(x) for [nan]: the masks'
  rendering positions [nan, 0] DTYPE MIX SIZE
                     np.flatnonzero(that mask).tolist(): the target
                     indicator's
  rendering all-missing [nan, 0] DTYPE MIX SIZE
                     np.all(that mask): is_all_missing's
  constant [nan] DTYPE MIX LAYOUT SIZE
                     get_constant_column_indices_missingvalues(X, [nan])
  unique [nan] DTYPE MIX LAYOUT SIZE
                     get_unique_values(X, [nan]); for both, DTYPE bool, int8,
                     int16, int32, int64, uint8, uint16, uint32, uint64,
                     float16, float32, float64, longdouble, U8, "object
                     texts" (each row a str of its own) or "object ints";
                     MIX "uniform" (7 throughout, "t0000007" as text, True
                     as bool), "two values" (3 or "t0000003", False as bool,
                     at half the rows at random), "half distinct" (half the
                     rows values of their own drawn at random over the
                     dtype's range; not bool) or "NaN 50 %" (half the rows
                     NaN: floats and object texts)
  rendering constant [nan] DTYPE MIX SIZE
                     [0] if len(pd.unique(kept)) == 1 else [], kept being
                     x[~pd.isnull(x)]
  rendering unique [nan] DTYPE MIX SIZE
                     np.unique(kept)

The key table at sizes around its growth, a job per call, row count N and
distinct key count K: N = 10^6 with K = 10^3, 10^4, 10^5, 1.4x10^5, 2.6x10^5
and 10^6, and N = 10^7 with K = 10^5 and 10^6:
  Frequency N rows K keys          Frequency().fit, an N x 1 int64 column
  GroupByMean N rows K keys        GroupByMean().fit, a frame of the int64
                                   keys and float values
  get_unique_values N rows K keys  prep_kernels.get_unique_values of the
                                   int64 column, no further arguments
The K keys are drawn over the whole int64 range, as bench_hash_tables.py
--seeds draws its int64 keys, and are distinct; each takes one row and the
other rows are drawn from them, in shuffled order, so that every column
holds exactly K distinct values.
"""
import argparse
import ctypes
import gc
import json
import os
import resource
import statistics
import sys
import time

import numpy as np

import timed_builds
from bench_membership import column_and_references, own_objects, texts
from command_line import chosen, positive
from timed_builds import BuildError, add_build_option, parse_builds, where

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


# The forms a column reaches a scan in: the column itself; a matrix of one
# column, contiguous (in C and in Fortran order both, as a reshaped column
# is, and as a column of a Fortran-ordered matrix is); and the first column
# of a C-ordered n x 2 matrix, whose rows lie two entries apart.
LAYOUTS = ("column", "n x 1", "n x 1 strided")


def laid_out(x, layout):
    """The column `x` in the form `layout` names, holding the same entries."""
    if layout == "column":
        return x
    if layout == "n x 1":
        return x.reshape(-1, 1)
    return np.repeat(x[:, None], 2, axis=1)[:, :1]


# The layout of the twin that each job handing a column has: the same
# column as a matrix of one column (the column reshaped), the twin's name
# the job's with this after it.
MATRIX = "n x 1"


def twin(layout):
    """What a job's name adds for `layout`."""
    return "" if layout == "column" else " " + layout


def mixed_values(rng, n):
    kinds = rng.integers(0, 6, n)
    ints = rng.integers(0, 200, n).tolist()
    pool = texts(200)
    out = []
    for k, i in zip(kinds.tolist(), ints):
        out.append((i, i + 0.5, pool[i], None, float("nan"), bool(i & 1))[k])
    return out


def isin_mixed(layout):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = np.empty(ROWS, dtype=object)
        X[:] = mixed_values(rng, ROWS)
        X = laid_out(X, layout)
        refs = [v for v in mixed_values(np.random.default_rng(5), 100) if v is not None and v == v]
        return lambda: pk.numpy_isin(X, refs)
    return make


def isin_np_float64(layout):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = np.empty(ROWS, dtype=object)
        X[:] = list(np.round(rng.normal(0, 100, ROWS)))  # np.float64 scalars, one object each
        X = laid_out(X, layout)
        refs = [float(v) for v in range(-50, 50)]
        return lambda: pk.numpy_isin(X, refs)
    return make


def get_classes(rng):
    from quarn_libs.utils.prep_kernels import FCplus
    labels = own_objects(["class %d" % k for k in range(5)])[rng.integers(0, 5, ROWS)]
    return lambda: FCplus.getClasses(labels)


def get_classes_missing(exclude):
    def make(rng):
        from quarn_libs.utils.prep_kernels import FCplus
        labels = own_objects(["class %d" % k for k in range(5)] + ["?"])[rng.integers(0, 6, ROWS)]
        return lambda: FCplus.getClasses(labels, exclude)
    return make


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


def int64_isin(refs_as, layout):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X, refs = column_and_references("distinct", 10**5, refs_as)
        X = laid_out(X, layout)
        return lambda: pk.numpy_isin(X, refs)
    return make


def wide_ints(call, low, layout):
    """An object column of ints from `low` upwards, each row an int of its
    own, against 100 of the 200 values it is drawn from."""
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = np.empty(ROWS, dtype=object)
        X[:] = [low + k for k in rng.integers(0, 200, ROWS).tolist()]
        X = laid_out(X, layout)
        refs = [low + k for k in range(0, 200, 2)]
        if call == "isin":
            return lambda: pk.numpy_isin(X, refs)
        return lambda: pk.numpy_replace_values(X, 0, refs)
    return make


def fixed_texts(rng, rows):
    """A U8 column drawn from 2 x 10^4 texts, and 10^4 of them as str."""
    pool = ["t%07d" % k for k in range(2 * 10**4)]
    return np.array(pool, dtype="U8")[rng.integers(0, len(pool), rows)], pool[::2]


def fixed_texts_isin(layout):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X, refs = fixed_texts(rng, ROWS)
        X = laid_out(X, layout)
        return lambda: pk.numpy_isin(X, refs)
    return make


SMALL_CALLS = 50


def called_often(once):
    def run():
        for _ in range(SMALL_CALLS):
            once()
    return run


def fixed_texts_rows(call, rows, dtype):
    """`rows` rows of that column, as U8 or as an object column of str,
    against its 10^4 references, called SMALL_CALLS times."""
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X, refs = fixed_texts(rng, rows)
        X = X.astype(dtype)
        if call == "isin":
            return called_often(lambda: pk.numpy_isin(X, refs))
        return called_often(lambda: pk.numpy_replace_values(X, "?", refs))
    return make


def int_rows_against_texts(rows, dtype):
    """`rows` ints, as int64 or as an object column of ints, against the 10^4
    str references of the U8 column, called SMALL_CALLS times."""
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        _, refs = fixed_texts(rng, 0)
        X = rng.integers(0, 2 * 10**4, rows).astype(dtype)
        return called_often(lambda: pk.numpy_isin(X, refs))
    return make


def small_ints(rng):
    """An object column of ints in 0..100."""
    X = np.empty(ROWS, dtype=object)
    X[:] = rng.integers(0, 101, ROWS).tolist()
    return X


def small_ints_frequency(rng):
    from quarn_libs.brisel.transforms.feature_forge_more import Frequency
    X = small_ints(rng).reshape(-1, 1)
    return lambda: Frequency().fit(X)


def small_ints_isin(layout):
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = laid_out(small_ints(rng), layout)
        refs = list(range(0, 101, 2))
        return lambda: pk.numpy_isin(X, refs)
    return make


def plain_hold(frame):
    """The sign check as Python would write it, the entries held: a copy of
    each column of objects, then NumPy's minimum of the frame."""
    kept = [frame.iloc[:, k].to_numpy(copy=True) for k, d in enumerate(frame.dtypes) if d == object]  # noqa: F841
    return np.min(frame) >= 0


def sign_check_frame(floats, objects, rows=ROWS, added=0, often=None, plain=False):
    """col_checks.is_non_negative of a frame of `floats` float64 columns and
    `objects` object columns of Python floats in [0, 1); the last `added`
    float columns added to the frame once made, one at a time, each in a
    block of its own. With `plain`, plain_hold of the same frame. Called
    SMALL_CALLS times a job (`often`, by default for frames shorter than
    ROWS)."""
    def make(rng):
        import warnings
        import pandas as pd
        from quarn_libs.utils import col_checks as cc
        # pandas' word that np.min of a frame will change: the same in every build.
        warnings.simplefilter("ignore", FutureWarning)
        columns = {f"f{k}": rng.random(rows) for k in range(floats - added)}
        for k in range(objects):
            column = np.empty(rows, dtype=object)
            column[:] = rng.random(rows).tolist()
            columns[f"o{k}"] = column
        frame = pd.DataFrame(columns)
        for k in range(floats - added, floats):
            frame[f"f{k}"] = rng.random(rows)
        check = plain_hold if plain else cc.is_non_negative
        if (rows < ROWS) if often is None else often:
            return called_often(lambda: check(frame))
        return lambda: check(frame)
    return make


def object_matrix(rng, kind):
    """10^6 x 5 objects, each an object of its own: Python floats with NaN
    (a row in 10) for the numeric steps, texts from 20 for the categorical
    ones."""
    if kind == "texts":
        return own_objects([texts(1, int(k))[0] for k in rng.integers(0, 20, 5 * ROWS)]).reshape(ROWS, 5)
    values = rng.random(5 * ROWS)
    values[rng.integers(0, 10, 5 * ROWS) == 0] = np.nan
    X = np.empty((ROWS, 5), dtype=object)
    X[...] = values.reshape(ROWS, 5).tolist()
    return X


# The steps that hand scikit-learn the object matrix they are given: how
# each is made, and the kind of matrix it takes.
WRAPPED_STEPS = {
    "OptStandardScaler": (lambda ex: ex.OptStandardScaler(), "floats"),
    "NumImputer": (lambda ex: ex.NumImputer("mean", np.nan), "floats"),
    "CatImputer": (lambda ex: ex.CatImputer("most_frequent", np.nan), "texts"),
    "CatEncoder": (lambda ex: ex.CatEncoder("ordinal", "auto", np.float64, "ignore"), "texts"),
}


def wrapped_step(name, method):
    """The step's fit, or its transform once fitted, on its object matrix."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        made, kind = WRAPPED_STEPS[name]
        X = object_matrix(rng, kind)
        step = made(ex)
        if method == "fit":
            return lambda: step.fit(X)
        step.fit(X)
        return lambda: step.transform(X)
    return make


def matrix_copy(kind):
    """X.copy() of an object matrix of `kind`: what one copy costs."""
    def make(rng):
        X = object_matrix(rng, kind)
        return X.copy
    return make


def unique_texts(masked, numpy):
    """custom_unique, or its steps in Python, of 10^6 texts of their own."""
    def make(rng):
        from bench_word_stages import np_custom_unique
        from quarn_libs.transformers import word_stages as ws
        pool = ["%s %d" % ("w" * (8 + k % 33), k) for k in range(10**4)]
        draws = np.where(rng.random(ROWS) < 1 / 3, rng.integers(0, 100, ROWS), rng.integers(0, 10**4, ROWS))
        X = own_objects([pool[k] for k in draws.tolist()])
        if masked:
            X = np.ma.masked_array(X, mask=np.zeros(ROWS, dtype=bool))
        call = np_custom_unique if numpy else ws.custom_unique
        return lambda: call(X)
    return make


def typed_column(rng, dtype):
    """10^6 rows of `dtype` drawn from 1000 values."""
    draws = rng.integers(0, 1000, ROWS)
    if dtype == "<U5":
        return np.array(["t%d" % k for k in range(1000)], dtype="<U5")[draws]
    if dtype == "float64":
        return draws / 8.0
    return draws.astype(dtype)


def byte_order_job(call, dtype, swapped, layout):
    """`call` on the typed column, or on its copy in the other byte order."""
    def make(rng):
        from quarn_libs.utils import prep_kernels as pk
        X = typed_column(rng, dtype)
        if swapped:
            X = X.astype(X.dtype.newbyteorder())
        X = laid_out(X, layout)
        if call.startswith("is_all_missing"):
            from quarn_libs.transformers import exportable as ex
            return called_often(lambda: ex.is_all_missing(X, [np.nan]))
        refs = [None] if "[None]" in call else [X[0].item()]
        if call.startswith("isin"):
            return lambda: pk.numpy_isin(X, refs)
        if call.startswith("get_unique_values"):
            return lambda: pk.get_unique_values(X, refs)
        return lambda: pk.numpy_compute_missing_indicator(X, refs)
    return make


def zeros_job(dtype, rows, layout):
    """is_all_missing(X, [nan, 0]) on `rows` zeros of `dtype`, written (so
    that the call reads memory of the column's own, as a column of data is)."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        X = laid_out(np.full(rows, 0, dtype), layout)
        return lambda: ex.is_all_missing(X, [np.nan, 0])
    return make


def long_bad_list(kind):
    """The bad values (NaN first) of a job of long bad lists, and the values
    its column is drawn from."""
    if kind.startswith("10^4 distinct "):
        dtype = np.dtype(kind.rpartition(" ")[2])
        rng = np.random.default_rng(11)
        if dtype == np.float16:  # positive finite float16 values, by their bits
            values = rng.choice(np.arange(1, 0x7C00, dtype=np.uint16), 10**4, replace=False).view(np.float16)
        elif dtype.kind == "u":
            values = rng.choice(2**62, 10**4, replace=False).astype(dtype)
        else:
            values = (rng.choice(10**7, 10**4, replace=False) / 8).astype(dtype)
        return [np.nan, *values.tolist()], values
    count = int(kind.split()[0])
    if "consecutive" in kind:
        values = np.arange(1, count + 1)
    elif "spaced" in kind:
        values = np.arange(0, 3 * count, 3)
    elif "spread" in kind:
        values = np.unique(np.random.default_rng(12).integers(-2**63, 2**63 - 1, count, dtype=np.int64))
    else:
        values = np.arange(count) / 4
    return [np.nan, *values.tolist()], values


def long_bad_list_job(kind, rows, numpy=False, layout="column"):
    """is_all_missing(X, bad), or NumPy's rendering of it, on `rows` entries
    drawn from the values of the bad list `kind`."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        bad, values = long_bad_list(kind)
        X = values[rng.integers(0, len(values), rows)]
        if numpy:
            std_bad = [v for v in bad if not np.isnan(v)]
            return lambda: np.all(np.isin(X, std_bad) | np.isnan(X))
        X = laid_out(X, layout)
        return lambda: ex.is_all_missing(X, bad)
    return make


def distinct_int64(rng, rows, distinct):
    """`rows` int64 values holding exactly `distinct` distinct ones, spread
    over the whole range, in random order."""
    while True:
        keys = rng.integers(-2**63, 2**63 - 1, distinct, dtype=np.int64)
        if np.unique(keys).size == distinct:
            break
    picks = np.concatenate([np.arange(distinct), rng.integers(0, distinct, rows - distinct)])
    return keys[rng.permutation(picks)]


def key_table(call, rows, distinct, layout="column"):
    def make(rng):
        column = distinct_int64(rng, rows, distinct)
        if call == "Frequency":
            from quarn_libs.brisel.transforms.feature_forge_more import Frequency
            X = column.reshape(-1, 1)
            return lambda: Frequency().fit(X)
        if call == "GroupByMean":
            import pandas as pd
            from quarn_libs.brisel.transforms.feature_forge_more import GroupByMean
            frame = pd.DataFrame({0: column, 1: rng.normal(0, 1, rows)})
            return lambda: GroupByMean().fit(frame)
        from quarn_libs.utils import prep_kernels as pk
        X = laid_out(column, layout)
        return lambda: pk.get_unique_values(X)
    return make


# name: (make, calls per process, unit divisor for the figure)
JOBS = {
    "compress own": (compress_own, 3, 1),
    "compress shared": (compress_shared, 3, 1),
    "CompressStrings": (compress_strings, 3, 1),
    "float2str": (float2str, 3, 1),
    "isin mixed": (isin_mixed("column"), 5, 1),
    "isin np.float64": (isin_np_float64("column"), 5, 1),
    "getClasses": (get_classes, 5, 1),
    "getClasses missing": (get_classes_missing(True), 5, 1),
    "getClasses kept": (get_classes_missing(False), 5, 1),
    "isintstr": (isintstr, 5, 1),
    "isin 10 rows 4": (small_isin(4), 5, 10**4),
    "isin 10 rows 9": (small_isin(9), 5, 10**4),
    "isin int64 list": (int64_isin("list", "column"), 5, 1),
    "isin int64 array": (int64_isin("array", "column"), 5, 1),
    "isin u64 ints": (wide_ints("isin", 2**63, "column"), 5, 1),
    "isin big ints": (wide_ints("isin", 2**70, "column"), 5, 1),
    "replace u64 ints": (wide_ints("replace", 2**63, "column"), 5, 1),
    "replace big ints": (wide_ints("replace", 2**70, "column"), 5, 1),
    "isin U8 10^4": (fixed_texts_isin("column"), 5, 1),
    "Frequency 10^7": (frequency, 3, 1),
    "GroupByMean 10^7": (group_by("GroupByMean"), 3, 1),
    "GroupByStd 10^7": (group_by("GroupByStd"), 3, 1),
}
for _call in ("isin", "replace"):
    for _kind, _dtype in (("U8", "U8"), ("O", object)):
        for _rows in (10, 100):
            JOBS[f"{_call} {_kind} {_rows} rows 10^4 refs"] = (fixed_texts_rows(_call, _rows, _dtype), 5, SMALL_CALLS)
for _kind, _dtype in (("int64", "int64"), ("O ints", object)):
    JOBS[f"isin {_kind} 10 rows 10^4 refs"] = (int_rows_against_texts(10, _dtype), 5, SMALL_CALLS)
JOBS["Frequency small O ints"] = (small_ints_frequency, 5, 1)
JOBS["isin small O ints"] = (small_ints_isin("column"), 5, 1)
# The same columns handed as a matrix of one column.
for _name, _make in {"isin mixed": isin_mixed, "isin np.float64": isin_np_float64,
                     "isin U8 10^4": fixed_texts_isin, "isin small O ints": small_ints_isin}.items():
    JOBS[f"{_name} {MATRIX}"] = (_make(MATRIX), 5, 1)
for _refs_as in ("list", "array"):
    JOBS[f"isin int64 {_refs_as} {MATRIX}"] = (int64_isin(_refs_as, MATRIX), 5, 1)
for _call in ("isin", "replace"):
    for _kind, _low in (("u64", 2**63), ("big", 2**70)):
        JOBS[f"{_call} {_kind} ints {MATRIX}"] = (wide_ints(_call, _low, MATRIX), 5, 1)
JOBS["is_non_negative 5 float + 1 O"] = (sign_check_frame(5, 1), 5, 1)
JOBS["is_non_negative 5 float + 1 O, floats in 2 blocks"] = (sign_check_frame(5, 1, added=1), 5, 1)
JOBS["is_non_negative 1 O + 5 float added one by one"] = (sign_check_frame(5, 1, added=5), 5, 1)
JOBS["is_non_negative 1 O + 50 float added one by one"] = (sign_check_frame(50, 1, added=50), 3, 1)
JOBS["is_non_negative 1 float + 5 O"] = (sign_check_frame(1, 5), 5, 1)
JOBS["is_non_negative 1 O"] = (sign_check_frame(0, 1), 5, 1)
JOBS["is_non_negative 10 rows 5 float + 1 O"] = (sign_check_frame(5, 1, rows=10), 5, SMALL_CALLS)
JOBS["is_non_negative 10 rows 1 O"] = (sign_check_frame(0, 1, rows=10), 5, SMALL_CALLS)
JOBS["is_non_negative 10 rows 1 float + 5 O"] = (sign_check_frame(1, 5, rows=10), 5, SMALL_CALLS)
JOBS["is_non_negative 10 rows 1000 O"] = (sign_check_frame(0, 1000, rows=10, often=False), 5, 1)
JOBS["is_non_negative 10 rows 5000 O"] = (sign_check_frame(0, 5000, rows=10, often=False), 3, 1)
JOBS["is_non_negative 100 rows 500 float + 500 O"] = (sign_check_frame(500, 500, rows=100, often=False), 5, 1)
for _name, (_floats, _objects, _added) in {"5 float + 1 O": (5, 1, 0), "5 float + 1 O, floats in 2 blocks": (5, 1, 1),
                                            "1 O + 5 float added one by one": (5, 1, 5),
                                            "1 O + 50 float added one by one": (50, 1, 50),
                                            "1 float + 5 O": (1, 5, 0), "1 O": (0, 1, 0)}.items():
    JOBS[f"plain hold {_name}"] = (sign_check_frame(_floats, _objects, added=_added, plain=True), 3 if _added == 50 else 5, 1)
for _step in WRAPPED_STEPS:
    for _method in ("fit", "transform"):
        JOBS[f"{_step}.{_method} 10^6 x 5 O"] = (wrapped_step(_step, _method), 3, 1)
for _kind in ("floats", "texts"):
    JOBS[f"X.copy() 10^6 x 5 O {_kind}"] = (matrix_copy(_kind), 3, 1)
for _masked in (False, True):
    for _numpy in (False, True):
        JOBS[f"{'numpy ' if _numpy else ''}custom_unique {'masked ' if _masked else ''}O texts"] = (
            unique_texts(_masked, _numpy), 3, 1)
BYTE_ORDER_JOBS = {"isin [None]": ("int64", "float64", "datetime64[s]", "<U5"),
                   "isin [value]": ("int64", "float64", "<U5"),
                   "get_unique_values [value]": ("int64", "<U5"),
                   "missing indicator [None]": ("int64", "float64", "datetime64[s]", "<U5"),
                   "is_all_missing [nan]": ("int64", "int32", "int16", "uint32", "uint16", "float64")}
# The calls timed SMALL_CALLS times a figure, in us a call.
OFTEN = {"is_all_missing [nan]"}
for _call, _dtypes in BYTE_ORDER_JOBS.items():
    for _dtype in _dtypes:
        for _order in ("native", "byte-swapped"):
            for _layout in ("column", MATRIX):
                JOBS[f"{_call} {_dtype} {_order}" + twin(_layout)] = (
                    byte_order_job(_call, _dtype, _order != "native", _layout), 5, SMALL_CALLS if _call in OFTEN else 1)



# The jobs timed a call at a time whose figure is given in us.
SHOWN_IN_US = set()
for _rows, _count, _calls, _dtypes in (
        ("10^6", 10**6, 5, ("int8", "uint8", "int16", "uint16", "int32", "uint32", "int64", "bool", "float64")),
        # Few calls: an older build asks NumPy about every entry, a second a call.
        ("10^5", 10**5, 3, ("float16", "float32", "float64", "longdouble", "uint64"))):
    for _dtype in _dtypes:
        for _layout in ("column", MATRIX):
            _name = f"is_all_missing [nan, 0] {_dtype} {_rows} zeros" + twin(_layout)
            JOBS[_name] = (zeros_job(_dtype, _count, _layout), _calls, 1)
            SHOWN_IN_US.add(_name)
for _name, _kind, _rows in [(f"{_bad} int64 10^6", _bad, 10**6) for _bad in
                            ("99 consecutive", "999 consecutive", "999 spaced", "999 spread")] + [
        ("999 floats float64 10^6", "999 floats", 10**6)] + [
        (f"10^4 distinct {_dtype} 10^5", f"10^4 distinct {_dtype}", 10**5)
        for _dtype in ("float32", "float16", "longdouble", "uint64", "float64")]:
    JOBS[f"is_all_missing {_name}"] = (long_bad_list_job(_kind, _rows), 3, 1)
    JOBS[f"is_all_missing {_name} {MATRIX}"] = (long_bad_list_job(_kind, _rows, layout=MATRIX), 3, 1)
    JOBS[f"numpy is_all_missing {_name}"] = (long_bad_list_job(_kind, _rows, numpy=True), 3, 1)
# Answers at the first entry, and many distinct values --------------------
FIRST_CALLS = 500


def first_entry_job(count, dtype, layout):
    """is_all_missing(X, [nan] + BAD) on a column whose first entry (and
    every other) is no bad value."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        X = laid_out(np.full(ROWS, -7, dtype), layout)
        values = [k / 4 for k in range(1, count + 1)] if dtype == "float64" else list(range(1, count + 1))
        bad = [np.nan, *values]

        def run():
            for _ in range(FIRST_CALLS):
                ex.is_all_missing(X, bad)
        return run
    return make


def distinct_values_job(distinct, rows, dtype, nan_share, numpy=False, layout="column"):
    """is_all_missing(X, [nan] + values), or NumPy's rendering of it, on
    `rows` entries holding each of `distinct` values of `dtype`, a share of
    them NaN."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        dt = np.dtype(dtype)
        if dt == np.float16:  # positive finite float16 values, by their bits
            values = rng.choice(np.arange(1, 0x7C00, dtype=np.uint16), distinct, replace=False).view(np.float16)
        elif dt.kind == "u":
            values = (2**63 + rng.choice(2**62, distinct, replace=False)).astype(dt)
        else:
            values = (rng.choice(2**24, distinct, replace=False) / 8).astype(dt)
        picks = np.concatenate([np.arange(distinct), rng.integers(0, distinct, rows - distinct)])
        X = values[rng.permutation(picks)]
        if nan_share:
            X[rng.random(rows) < nan_share] = np.nan
        std_bad = values.tolist()
        if numpy:
            return lambda: np.all(np.isin(X, std_bad) | np.isnan(X))
        bad = [np.nan, *std_bad]
        X = laid_out(X, layout)
        return lambda: ex.is_all_missing(X, bad)
    return make


for _count in (99, 999):
    for _dtype in ("float64", "int64"):
        for _layout in ("column", MATRIX):
            JOBS[f"is_all_missing first entry {_count} {_dtype}" + twin(_layout)] = (
                first_entry_job(_count, _dtype, _layout), 5, FIRST_CALLS)
for _distinct, _count, _rows, _dtypes in (("10^4", 10**4, 10**5, ("float32", "float16", "longdouble", "uint64")),
                                          ("10^6", 10**6, 10**6, ("float32", "longdouble", "uint64"))):
    for _dtype in _dtypes:
        for _mix, _share in (("uniform", 0), ("1 % NaN", 0.01), ("50 % NaN", 0.5)):
            if _share and _dtype == "uint64":
                continue
            _name = f"is_all_missing distinct {_distinct} {_dtype} {_mix}"
            JOBS[_name] = (distinct_values_job(_count, _rows, _dtype, _share), 3, 1)
            JOBS[f"{_name} {MATRIX}"] = (distinct_values_job(_count, _rows, _dtype, _share, layout=MATRIX), 3, 1)
            JOBS[f"numpy {_name}"] = (distinct_values_job(_count, _rows, _dtype, _share, numpy=True), 3, 1)




def float_column(rng, dtype, mix, layout, rows, base):
    """`rows` entries of `dtype`: `base`, and NaN at the share `mix` names,
    at random rows, laid out as `layout` says."""
    share = {"uniform": 0.0, "1%": 0.01, "50%": 0.5}[mix]
    x = np.where(rng.random(rows) < share, np.nan, base).astype(dtype)
    if layout == "strided":
        wide = np.empty(2 * rows, dtype)
        wide[::2] = x
        return wide[::2]
    if layout == "byte-swapped":
        return x.astype(x.dtype.newbyteorder())
    return x


def float_markers_job(call, dtype, mix, layout, rows, shape="column"):
    def make(rng):
        import pandas as pd
        from quarn_libs.transformers import exportable as ex
        from quarn_libs.utils import prep_kernels as pk
        from quarn_libs.utils import split_guard as sg
        X = float_column(rng, dtype, mix, layout, rows, 0.0 if call in ("is_all_missing", "render all-missing") else 1.5)
        X = laid_out(X, shape)
        markers = [np.nan, 0]
        return {
            "isin": lambda: pk.numpy_isin(X, markers),
            "missing indicator": lambda: pk.numpy_compute_missing_indicator(X, markers),
            "target indicator": lambda: sg.missing_values_indicator(X, markers),
            "is_all_missing": lambda: ex.is_all_missing(X, markers),
            "render mask": lambda: pd.isnull(X) | np.isin(X, [0]),
            "render positions": lambda: np.where(pd.isnull(X) | np.isin(X, [0]))[0].tolist(),
            "render all-missing": lambda: np.all(np.isin(X, [0]) | np.isnan(X)),
        }[call]
    return make


FLOAT_MARKER_CALLS = ("isin", "missing indicator", "render mask", "target indicator", "render positions",
                      "is_all_missing", "render all-missing")
for _rows, _count in (("10^5", 10**5), ("10^6", 10**6)):
    for _dtype in ("float16", "float32", "float64", "longdouble"):
        for _mix in ("uniform", "1%", "50%"):
            for _layout in ("plain", "strided", "byte-swapped"):
                for _call in FLOAT_MARKER_CALLS:
                    _name = f"float {_call} {_dtype} {_mix} {_layout} {_rows}"
                    JOBS[_name] = (float_markers_job(_call, _dtype, _mix, _layout, _count), 7 if _count < ROWS else 5, 1)
                    # Some of these take tens of microseconds.
                    SHOWN_IN_US.add(_name)
                    if not _call.startswith("render"):
                        JOBS[f"{_name} {MATRIX}"] = (
                            float_markers_job(_call, _dtype, _mix, _layout, _count, MATRIX), 7 if _count < ROWS else 5, 1)
                        SHOWN_IN_US.add(f"{_name} {MATRIX}")
# The key-table jobs: (rows, distinct keys), as their names give them.
KEY_TABLE_SIZES = [("10^6", "10^3"), ("10^6", "10^4"), ("10^6", "10^5"), ("10^6", "1.4x10^5"),
                   ("10^6", "2.6x10^5"), ("10^6", "10^6"), ("10^7", "10^5"), ("10^7", "10^6")]


def count_of(text):
    """The number a name writes as "10^5" or "1.4x10^5"."""
    mantissa, _, exponent = text.rpartition("10^")
    return round(float(mantissa.rstrip("x") or 1) * 10**int(exponent))


for _call in ("Frequency", "GroupByMean", "get_unique_values"):
    for _rows, _keys in KEY_TABLE_SIZES:
        JOBS[f"{_call} {_rows} rows {_keys} keys"] = (key_table(_call, count_of(_rows), count_of(_keys)), 3, 1)
for _rows, _keys in KEY_TABLE_SIZES:
    JOBS[f"get_unique_values {_rows} rows {_keys} keys {MATRIX}"] = (
        key_table("get_unique_values", count_of(_rows), count_of(_keys), MATRIX), 3, 1)


MIXED_SIZES = {"10^5": 10**5, "10^6": 10**6}


def mixed_column(rng, dtype, mix, n):
    """n entries of `dtype` (or "object ints", "object texts"), one value
    throughout or with a random share replaced as `mix` says."""
    base = {"int64": 7, "float64": 1.5, "float32": 1.5}.get(dtype, 7)
    if dtype == "object texts":
        x = own_objects(["text %d" % base] * n)
    elif dtype == "object ints":
        x = np.empty(n, dtype=object)
        x[:] = [base] * n
    else:
        x = np.full(n, base, dtype=dtype)
    if mix == "uniform":
        return x
    kind, _, share = mix.partition(" ")
    spots = rng.random(n) < float(share.rstrip(" %")) / 100
    count = int(spots.sum())
    if kind == "NaN":
        x[spots] = np.nan
    elif kind == "distinct":
        values = rng.integers(0, 10**6, count)
        if dtype == "object texts":
            x[spots] = own_objects(["text %d" % v for v in values.tolist()])
        elif dtype == "object ints":
            x[spots] = values.tolist()
        else:
            x[spots] = values if dtype == "int64" else rng.random(count)
    return x


def replace_matrix(rng, dtype, mix, n):
    """The N x 1 matrix of a replace job and its references."""
    if dtype == "float64":
        x = rng.integers(1, 8, n) / 2
        refs = [np.nan, 0]
    else:
        x = rng.integers(1, 1001, n)
        refs = [0]
    if mix != "uniform":
        spots = rng.random(n) < float(mix.split()[1]) / 100
        x[spots] = 0
        if dtype == "float64":
            x[spots & (rng.random(n) < 0.5)] = np.nan
    if dtype == "object ints":
        x = x.astype(object)
    return x.reshape(-1, 1), refs


def mixed_job(call, dtype, mix, size, rendering=False, layout="column"):
    """`call` on a mixed column, or the rendering of its answer."""
    def make(rng):
        import pandas as pd
        from quarn_libs.utils import prep_kernels as pk
        n = MIXED_SIZES[size]
        if call == "constant":
            x = mixed_column(rng, dtype, mix, n)
            if rendering:
                return lambda: len(pd.unique(x[~pd.isnull(x)])) <= 1
            X = laid_out(x, layout)
            return lambda: pk.get_constant_column_indices_missingvalues(X, [np.nan])
        if call == "unique":
            x = mixed_column(rng, dtype, mix, n)
            if rendering:
                return (lambda: np.unique(x[~np.isnan(x)])) if dtype == "float32" else (lambda: np.unique(x))
            X = laid_out(x, layout)
            return lambda: pk.get_unique_values(X)
        if call == "replace":
            X, refs = replace_matrix(rng, dtype, mix, n)
            if rendering:
                def put():
                    mask = np.isin(X, [0])
                    if dtype == "float64":
                        mask = pd.isnull(X) | mask
                    Y = X.astype(object)
                    np.putmask(Y, mask, -1)
                    return Y
                return put
            return lambda: pk.numpy_replace_values(X, -1, refs)
        import warnings
        from quarn_libs.transformers import exportable as ex
        warnings.simplefilter("ignore")
        X = rng.random((n, 5))
        if mix != "uniform":
            X[rng.random((n, 5)) < float(mix.split()[1]) / 100] = np.nan
        step = ex.NumImputer("mean", np.nan).fit(X)
        if rendering:
            return lambda: step.imputer.transform(X)
        return lambda: step.transform(X)
    return make


UNIFORM_AND_DISTINCT = ("uniform", "distinct 1 %", "distinct 50 %")
UNIFORM_AND_NAN = ("uniform", "NaN 1 %", "NaN 50 %")
UNIFORM_AND_MATCH = ("uniform", "match 1 %", "match 50 %")
MIXED_JOBS = [("constant", "int64", UNIFORM_AND_DISTINCT),
              ("constant", "float64", UNIFORM_AND_NAN + UNIFORM_AND_DISTINCT[1:]),
              ("constant", "object ints", UNIFORM_AND_DISTINCT),
              ("unique", "float32", UNIFORM_AND_NAN + UNIFORM_AND_DISTINCT[1:]),
              ("unique", "int64", UNIFORM_AND_DISTINCT),
              ("unique", "object texts", UNIFORM_AND_DISTINCT),
              ("replace", "int64", UNIFORM_AND_MATCH),
              ("replace", "float64", UNIFORM_AND_MATCH),
              ("replace", "object ints", UNIFORM_AND_MATCH),
              ("NumImputer.transform", "float64", UNIFORM_AND_NAN)]
for _call, _dtype, _mixes in MIXED_JOBS:
    for _mix in _mixes:
        for _size in MIXED_SIZES:
            _name = f"{_call} {_dtype} {_mix} {_size}"
            JOBS[_name] = (mixed_job(_call, _dtype, _mix, _size), 5, 1)
            if _call in ("constant", "unique"):
                JOBS[f"{_name} {MATRIX}"] = (mixed_job(_call, _dtype, _mix, _size, layout=MATRIX), 5, 1)
            JOBS[f"rendering {_name}"] = (mixed_job(_call, _dtype, _mix, _size, rendering=True), 5, 1)


# Shapes and dtypes ------------------------------------------------------------
# The row counts of the tables below, by the name their jobs carry.
SHAPE_SIZES = {"10^6": 10**6}
# The marker lists of the mask jobs: two, NaN alone, and ten (NaN, 0 and
# 2 .. 9), as the callers hand them.
MARKER_SETS = {"[nan, 0]": [np.nan, 0], "[nan]": [np.nan], "10 markers": [np.nan, 0, *range(2, 10)]}
MARKED_SHARES = {"uniform": 0.0, "1 %": 0.01, "50 %": 0.5}


def marked_column(rng, dtype, mix, markers, rows, base):
    """`rows` entries of `dtype`, `base` throughout but at the share of the
    rows that `mix` names, drawn at random, each of which holds one of the
    markers drawn at random (those the dtype can hold: no NaN in ints, so
    that an int column against NaN alone holds no marker)."""
    x = np.full(rows, base, dtype)
    spots = rng.random(rows) < MARKED_SHARES[mix]
    held = np.array([m for m in markers if m == m or x.dtype.kind == "f"], dtype)
    if held.size:
        x[spots] = held[rng.integers(0, held.size, int(spots.sum()))]
    return x


def marker_base(call):
    """The value of the rows that hold no marker: a marker (0) for
    is_all_missing, so that it reads the whole column, and no marker for the
    masks."""
    return 0 if call in ("is_all_missing", "all-missing") else 1.5


def marker_job(call, markers, dtype, mix, layout, size):
    """`call` on the marked column laid out as `layout` says."""
    def make(rng):
        from quarn_libs.transformers import exportable as ex
        from quarn_libs.utils import prep_kernels as pk
        from quarn_libs.utils import split_guard as sg
        refs = MARKER_SETS[markers]
        X = laid_out(marked_column(rng, dtype, mix, refs, SHAPE_SIZES[size], marker_base(call)), layout)
        return {"isin": lambda: pk.numpy_isin(X, refs),
                "missing indicator": lambda: pk.numpy_compute_missing_indicator(X, refs),
                "target indicator": lambda: sg.missing_values_indicator(X, refs),
                "is_all_missing": lambda: ex.is_all_missing(X, refs)}[call]
    return make


def marker_rendering(kind, markers, dtype, mix, size):
    """NumPy's or pandas' rendering, on the column itself, of the answer that
    `kind` names: the mask (np.isnan(x) and x == v of each other marker, their
    OR; pandas' null test for NaN alone), its positions or its np.all."""
    def make(rng):
        import pandas as pd
        refs = MARKER_SETS[markers]
        x = marked_column(rng, dtype, mix, refs, SHAPE_SIZES[size], marker_base(kind))
        values = [m for m in refs if m == m]

        def mask():
            if not values:
                return pd.isnull(x)
            m = np.isnan(x) if x.dtype.kind == "f" else x == values[0]
            for v in values if x.dtype.kind == "f" else values[1:]:
                m |= x == v
            return m
        return {"mask": mask, "positions": lambda: np.flatnonzero(mask()).tolist(),
                "all-missing": lambda: np.all(mask())}[kind]
    return make


# The rendering beside each job of the tables below: job name -> the name of
# the job that renders its answer.
RENDERING_OF = {}
# (call, the answer its rendering renders, its marker lists); every layout
# on float64 and int64, the contiguous ones on the other dtypes.
MARKER_CALLS = [("isin", "mask", ("[nan, 0]", "[nan]", "10 markers")),
                ("missing indicator", "mask", ("[nan, 0]", "[nan]", "10 markers")),
                ("target indicator", "positions", ("[nan, 0]",)),
                ("is_all_missing", "all-missing", ("[nan, 0]",))]
for _size in SHAPE_SIZES:
    for _dtype in ("float16", "float32", "float64", "longdouble", "int64"):
        for _mix in MARKED_SHARES:
            for _call, _kind, _marker_sets in MARKER_CALLS:
                for _markers in _marker_sets:
                    _rendering = f"rendering {_kind} {_markers} {_dtype} {_mix} {_size}"
                    if _rendering not in JOBS:
                        JOBS[_rendering] = (marker_rendering(_kind, _markers, _dtype, _mix, _size), 3, 1)
                    for _layout in LAYOUTS if _dtype in ("float64", "int64") else LAYOUTS[:2]:
                        _name = f"{_call} {_markers} {_dtype} {_mix} {_layout} {_size}"
                        JOBS[_name] = (marker_job(_call, _markers, _dtype, _mix, _layout, _size), 3, 1)
                        RENDERING_OF[_name] = _rendering


# The dtypes the constant test and the distinct values are handed, and the
# mixes each is timed on.
VALUE_DTYPES = ("bool", "int8", "int16", "int32", "int64", "uint8", "uint16", "uint32", "uint64", "float16",
                "float32", "float64", "longdouble", "U8", "object texts", "object ints")


def value_mixes(dtype):
    """uniform (one value), "two values" mixed at random, "half distinct"
    (half the rows values of their own, drawn at random), "NaN 50 %" (half
    the rows NaN) where the dtype holds NaN."""
    mixes = ["uniform", "two values"]
    if dtype != "bool":
        mixes.append("half distinct")
    if dtype in ("float16", "float32", "float64", "longdouble", "object texts"):
        mixes.append("NaN 50 %")
    return mixes


def valued_column(rng, dtype, mix, rows):
    """`rows` entries of `dtype`: 7 ("t0000007" as text, True as bool)
    throughout but at the rows that `mix` replaces."""
    spots = rng.random(rows) < (0.0 if mix == "uniform" else 0.5)
    count = int(spots.sum())
    if dtype in ("U8", "object texts"):
        x = np.full(rows, "t0000007", "U8")
        if mix == "two values":
            x[spots] = "t0000003"
        elif mix == "half distinct":
            x[spots] = np.char.add("t", np.char.zfill(rng.integers(0, 10**7, count).astype(str), 7))
        if dtype == "U8":
            return x
        x = own_objects(x.tolist())
        if mix == "NaN 50 %":
            x[spots] = np.nan
        return x
    dt = np.dtype("int64" if dtype == "object ints" else dtype)
    x = np.full(rows, 7, dt)
    if mix == "two values":
        x[spots] = False if dt.kind == "b" else 3
    elif mix == "half distinct":
        if dt.kind == "f":
            x[spots] = rng.random(count) * 1000
        else:
            info = np.iinfo(dt)
            x[spots] = rng.integers(info.min, info.max, count, dtype=dt, endpoint=True)
    elif mix == "NaN 50 %":
        x[spots] = np.nan
    if dtype == "object ints":
        column = np.empty(rows, dtype=object)
        column[:] = x.tolist()
        return column
    return x


def valued_job(call, dtype, mix, layout, size, rendering=False):
    """The constant test or the distinct values, the markers [nan], of the
    column laid out as `layout` says, or their rendering on the column
    itself: pandas' len(pd.unique(kept)) == 1, np.unique(kept), kept being
    the entries that pandas' null test leaves."""
    def make(rng):
        import pandas as pd
        from quarn_libs.utils import prep_kernels as pk
        x = valued_column(rng, dtype, mix, SHAPE_SIZES[size])
        if rendering:
            if call == "constant":
                return lambda: [0] if len(pd.unique(x[~pd.isnull(x)])) == 1 else []
            return lambda: np.unique(x[~pd.isnull(x)])
        X = laid_out(x, layout)
        if call == "constant":
            return lambda: pk.get_constant_column_indices_missingvalues(X, [np.nan])
        return lambda: pk.get_unique_values(X, [np.nan])
    return make


for _size in SHAPE_SIZES:
    for _call in ("constant", "unique"):
        for _dtype in VALUE_DTYPES:
            for _mix in value_mixes(_dtype):
                _rendering = f"rendering {_call} [nan] {_dtype} {_mix} {_size}"
                JOBS[_rendering] = (valued_job(_call, _dtype, _mix, None, _size, rendering=True), 3, 1)
                for _layout in LAYOUTS if _dtype in ("int64", "float64", "U8") else LAYOUTS[:2]:
                    _name = f"{_call} [nan] {_dtype} {_mix} {_layout} {_size}"
                    JOBS[_name] = (valued_job(_call, _dtype, _mix, _layout, _size), 3, 1)
                    RENDERING_OF[_name] = _rendering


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


def release_free_memory():
    """Hands the memory the allocators hold free back to the system, so that
    pages the making of the input touched and freed count again when the
    call touches them."""
    gc.collect()
    try:
        ctypes.CDLL(None).malloc_trim(0)
    except (OSError, AttributeError):
        pass


def minor_faults():
    return resource.getrusage(resource.RUSAGE_SELF).ru_minflt


def worker(name, seed):
    make, calls, divisor = JOBS[name]
    cpus, faults, peak = [], [], float("nan")
    for k in range(calls):
        call = make(np.random.default_rng(seed + k))  # a fresh input for each call
        first = k == 0
        if first:
            release_free_memory()
        before = resident_kb("VmRSS")
        peak_known = first and reset_peak()
        f = minor_faults()
        c = time.process_time()
        call()
        cpus.append((time.process_time() - c) / divisor)
        faults.append((minor_faults() - f) / divisor)
        if peak_known:
            peak = (resident_kb("VmHWM") - before) / 1024
        del call
    print(json.dumps({"cpu": min(cpus), "faults": min(faults), "peak": peak}))


SCRIPT = os.path.abspath(__file__)


def other_build(label, given, package):
    """A --build whose workers run this script."""
    return timed_builds.other_build(label, given, package, SCRIPT)


def resolve(pairs):
    """The builds to time, this one last, their workers running this script."""
    return timed_builds.resolve(pairs, SCRIPT)


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    add_build_option(p)
    p.add_argument("--rounds", type=positive, default=7, metavar="R")
    p.add_argument("--median", action="store_true",
                   help="a build's CPU figure is the median of the rounds' figures, not the least")
    p.add_argument("--only", action="append", default=[], metavar="TEXT",
                   help="run only the jobs whose name holds TEXT")
    p.add_argument("--worker", help=argparse.SUPPRESS)
    p.add_argument("--where", action="store_true", help=argparse.SUPPRESS)
    p.add_argument("--seed", type=int, default=1, help=argparse.SUPPRESS)
    args = p.parse_args()
    if args.where:
        return where()
    if args.worker:
        return worker(args.worker, args.seed)

    pairs = parse_builds(p, args.build)
    names = chosen(p, args.only, list(JOBS))
    try:
        builds = resolve(pairs)
    except BuildError as e:
        p.error(str(e))
    others = builds[:-1]
    unit = {n: ("us" if JOBS[n][2] > 1 or n in SHOWN_IN_US else "ms") for n in names}
    width = max(len(n) for n in names)
    cell = {b.label: max(32, len(b.label)) for b in builds}
    ratio = {b.label: max(7, len("this/" + b.label)) for b in others}
    statistic = "median" if args.median else "least"
    print(f"CPU time: {statistic} of {args.rounds} rounds, each a process's least call (ms, or us a call); page "
          f"faults a call, the same way (pf); peak: the rise of resident memory in the first call of a process, least "
          f"of the rounds (MB)")
    print(f"{'job':{width}}" + "".join(f" {b.label:>{cell[b.label]}}" for b in builds)
          + "".join(f" {'this/' + b.label:>{ratio[b.label]}}" for b in others))
    for name in names:
        cpus = {b.label: [] for b in builds}
        faults = {b.label: [] for b in builds}
        peaks = {b.label: [] for b in builds}
        for r in range(args.rounds):
            for b in (builds if r % 2 == 0 else builds[::-1]):
                try:
                    got = b.run("--worker", name, "--seed", str(100 * r + 1))
                except BuildError as e:
                    sys.exit(f"{p.prog}: error: {name}: {e}")
                cpus[b.label].append(got["cpu"])
                faults[b.label].append(got["faults"])
                if got["peak"] == got["peak"]:  # NaN where the mark cannot be reset
                    peaks[b.label].append(got["peak"])
        of_rounds = statistics.median if args.median else min
        best = {label: {"cpu": of_rounds(cpus[label]), "faults": of_rounds(faults[label]),
                        "peak": min(peaks[label], default=float("nan"))}
                for label in cpus}
        scale = 1e6 if unit[name] == "us" else 1e3
        cells = "".join(" " + f"{best[b.label]['cpu'] * scale:9.2f} {unit[name]} {best[b.label]['faults']:7.0f}pf "
                              f"{best[b.label]['peak']:+7.1f}MB".rjust(cell[b.label]) for b in builds)
        ratios = "".join(f" {best['this']['cpu'] / best[b.label]['cpu']:{ratio[b.label]}.3f}" for b in others)
        print(f"{name:{width}}{cells}{ratios}", flush=True)


if __name__ == "__main__":
    main()
