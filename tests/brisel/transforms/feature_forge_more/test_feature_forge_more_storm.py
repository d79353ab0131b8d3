"""Frequency, the group-by aggregates and StringLabeler while finalizers
replace every entry of their input (keys and values read as objects)."""
import pytest

from ffm_group_cases import GROUP_CLASSES
from hostile_inputs import STORM_COLUMNS, make_storm_test
from quarn_libs.brisel.transforms import feature_forge_more as ffm


def table(series):
    return series.index.tolist(), series.tolist()


def frequency(X):
    f = ffm.Frequency().fit(X[:, :1])
    return table(f.hsh_), f.transform(X[:, :1]).tolist()


def grouped(cls, keys_first):
    def call(X):
        Y = X if keys_first else X[:, ::-1]
        g = getattr(ffm, cls)().fit(Y)
        return table(g.aggs), g.transform(Y).tolist()
    return call


def labelled(X):
    labels = ffm.StringLabeler.get_label_map(X[:, 0])
    return labels, ffm.StringLabeler.get_labels(X[:, 0], labels)


CALLS = {"Frequency": frequency, "StringLabeler labels": labelled}
CALLS.update({"%s by the column" % cls: grouped(cls, True) for cls in ["GroupByMin", "GroupByMax"]})
CALLS.update({"%s of the column" % cls: grouped(cls, False) for cls in GROUP_CLASSES})

test_finalizer_storm_answers_as_without_it = pytest.mark.filterwarnings("ignore")(
    make_storm_test(CALLS, STORM_COLUMNS))
