"""Frequency, the group-by aggregates and StringLabeler while finalizers
replace every entry of their input (keys and values read as objects)."""
import pytest

from ffm_group_cases import GROUP_CLASSES
from hostile_inputs import STORM_COLUMNS, Kernel, make_storm_test
from quarn_libs.brisel.transforms import feature_forge_more as ffm


def tables(result):
    """The fitted table as its keys and values, beside the transform: made
    after the calls, which return the pandas Series itself."""
    fitted, transformed = result
    return (fitted.index.tolist(), fitted.tolist()), transformed


def frequency(X):
    f = ffm.Frequency().fit(X[:, :1])
    return f.hsh_, f.transform(X[:, :1])


def grouped(cls, keys_first):
    def call(X):
        Y = X if keys_first else X[:, ::-1]
        g = getattr(ffm, cls)().fit(Y)
        return g.aggs, g.transform(Y)
    return Kernel(call, shown=tables)


def labelled(X):
    labels = ffm.StringLabeler.get_label_map(X[:, 0])
    return labels, ffm.StringLabeler.get_labels(X[:, 0], labels)


CALLS = {"Frequency": Kernel(frequency, shown=tables), "StringLabeler labels": labelled}
CALLS.update({"%s by the column" % cls: grouped(cls, True) for cls in ["GroupByMin", "GroupByMax"]})
CALLS.update({"%s of the column" % cls: grouped(cls, False) for cls in GROUP_CLASSES})

test_finalizer_storm_answers_as_without_it = pytest.mark.filterwarnings("ignore")(
    make_storm_test(CALLS, STORM_COLUMNS))
