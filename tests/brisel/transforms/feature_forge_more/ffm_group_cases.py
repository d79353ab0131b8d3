"""What the tests of the group-by aggregates share: the classes and the
statistic each computes, the frame library's answers to compare against, a
column-strided layout and an order of values that makes a median slow."""
import numpy as np
import pandas as pd

GROUP_CLASSES = ["GroupByMean", "GroupByStd", "GroupByMedian", "GroupByMin", "GroupByMax"]
STAT_OF = dict(zip(GROUP_CLASSES, ["mean", "std", "median", "min", "max"]))


def pandas_counts(X):
    """The frequency table as the frame library's group-by computes it."""
    df = pd.DataFrame(X)
    label = df.columns[0]
    return df.groupby([label])[label].count()


def pandas_aggs(X, stat):
    df = pd.DataFrame(X)
    return getattr(df.groupby(df.columns[0]), stat)()[df.columns[1]]


def strided(a):
    """The same values in a buffer that skips every other element."""
    wide = np.empty((a.shape[0], 2 * a.shape[1]), dtype=a.dtype)
    wide[:, ::2] = a
    out = wide[:, ::2]
    assert out.size < 2 or not out.flags.c_contiguous
    return out


def slow_median_order(n, negatives, zeros=(-0.0, 0.0)):
    """n values of one group in an order on which the library's median
    selection sets aside one value per partition, so it takes time quadratic
    in n: the value at n // 2 is the smallest, the n // 2 values before it
    climb to the middle one, and the rest lie above. In ascending order the
    values are `negatives` negative numbers, the two `zeros`, then positive
    numbers, so `negatives` decides whether the middle values are zeros."""
    ascending = np.concatenate([np.arange(-negatives, 0.0), zeros, np.arange(1.0, n - negatives - 1)])
    k = n // 2
    return np.concatenate([ascending[1:k + 1], ascending[:1], ascending[k + 1:]])
