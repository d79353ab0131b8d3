"""The column stage against a plain rendering of its definition, on generated references and matrices."""
import logging
import warnings

import numpy as np
from hypothesis import HealthCheck, given, settings
from hypothesis import strategies as st

from quarn_libs.transformers.lean_field_stage import LeanFieldStage


class Rendering:
    """FieldStage and LeanFieldStage written out in the interpreter's own terms."""

    def __init__(self, func, cols_to_be_transformed, pass_x_and_col_ref_only=False, delete_source_columns=False):
        self.func = func
        if isinstance(cols_to_be_transformed, int):
            cols_to_be_transformed = [cols_to_be_transformed]
        self.cols_to_be_transformed = cols_to_be_transformed
        self.pass_x_and_col_ref_only = pass_x_and_col_ref_only
        self.delete_source_columns = delete_source_columns

    def is_valid(self, X):
        for ref in self.cols_to_be_transformed:
            if not self.is_colref_valid(X, ref):
                return False
        return True

    def transform(self, X):
        for ref in self.cols_to_be_transformed:
            X = self.perform_transformation(X, ref)
        if self.delete_source_columns:
            X = self.perform_delete(X, self.cols_to_be_transformed)
        return X

    def is_colref_valid(self, X, column_ref):
        try:
            self.perform_transformation(X, column_ref)
            return True
        except Exception as e:
            logging.getLogger().error("Error accessing column reference {0}, X has type: {1}, error='{2}'".format(
                column_ref, type(X).__name__, e), exc_info=True)
            return False

    def perform_transformation(self, X, column_ref):
        if self.pass_x_and_col_ref_only:
            result = self.func(X, column_ref)
        elif isinstance(column_ref, tuple):
            result = self.func(*self.slice_into_tuple(X, column_ref))
        else:
            result = self.func(X[:, column_ref])
        return np.column_stack((X, result))

    def perform_delete(self, X, column_ref):
        return np.delete(X, column_ref, 1)

    def slice_into_tuple(self, X, column_ref_tuple):
        cols = []
        for p in column_ref_tuple:
            if not 0 <= p < X.shape[1]:
                raise AssertionError("Column out of range: " + str(p) + ", X has " + str(X.shape[1]) + " columns.")
            cols.append(X[:, p])
        return tuple(cols)


class Stage(LeanFieldStage):
    def __init__(self, func, cols_to_be_transformed, pass_x_and_col_ref_only=False, delete_source_columns=False):
        super().__init__(func, cols_to_be_transformed, pass_x_and_col_ref_only, delete_source_columns)


FUNCS = {
    "first": lambda *cols: cols[0],
    "sum": lambda *cols: sum(cols),
    "pair": lambda *cols: np.column_stack((cols[0], cols[0])),
    "whole": lambda X, ref: np.asarray(X)[:, list(ref) if isinstance(ref, tuple) else ref],
    "fails": lambda *cols: 1 // 0,
}
POSITION = st.one_of(st.integers(-4, 5), st.integers(-3, 4).map(np.int64), st.booleans(),
                     st.sampled_from([None, 1.5, "a", 2**70]))
REFERENCE = st.one_of(POSITION, st.lists(POSITION, max_size=3).map(tuple), st.lists(st.integers(-3, 4), max_size=2),
                      st.just(((0, 1),)))
COLLECTION = st.one_of(REFERENCE, st.lists(REFERENCE, max_size=4), st.lists(REFERENCE, max_size=3).map(tuple))
MATRICES = [np.arange(9).reshape(3, 3), np.arange(6.0).reshape(2, 3),
            np.array([["a", 1, None], ["b", 2, 3.0]], dtype=object), np.zeros((0, 3)), np.arange(3),
            np.arange(12).reshape(3, 4)[:, ::2], np.arange(9, dtype=">i4").reshape(3, 3), [[1, 2, 3]], None]


class Records(logging.Handler):
    def __init__(self):
        super().__init__()
        self.seen = []

    def emit(self, record):
        self.seen.append((record.name, record.levelno, record.getMessage(),
                          record.exc_info[0].__name__ if record.exc_info else None))


def attempt(fn):
    records = Records()
    root = logging.getLogger()
    root.addHandler(records)
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            got = fn()
        result = ("returned", type(got).__name__, getattr(got, "dtype", None), np.shape(got),
                  repr(np.asarray(got).tolist()) if got is not None else None)
    except Exception as e:
        result = ("raised", type(e).__name__, str(e))
    finally:
        root.removeHandler(records)
    return result, records.seen


@settings(max_examples=300, deadline=None, suppress_health_check=list(HealthCheck))
@given(st.sampled_from(sorted(FUNCS)), COLLECTION, st.sampled_from([False, True, 0, 1]),
       st.sampled_from([False, True]), st.sampled_from(range(len(MATRICES))),
       st.sampled_from(["transform", "fit_transform", "is_valid"]))
def test_stage_follows_the_definition(fname, cols, whole, delete, which, op):
    X = MATRICES[which]
    rendered = Rendering(FUNCS[fname], cols, whole, delete)
    made = Stage(FUNCS[fname], cols, whole, delete)
    assert list(vars(made)) == list(vars(rendered)) and vars(made) == vars(rendered)
    name = "transform" if op == "fit_transform" else op
    assert attempt(lambda: getattr(made, op)(X)) == attempt(lambda: getattr(rendered, name)(X))
