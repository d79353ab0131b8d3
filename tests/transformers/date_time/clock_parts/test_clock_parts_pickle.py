"""clock_parts: stages and their functions survive pickle, cloudpickle, worker
processes and joblib files, and a restored stage computes what the original does."""
import copy
import io
import pickle

import cloudpickle
import joblib
import numpy as np
import pandas as pd
import pytest
from sklearn.linear_model import LinearRegression
from sklearn.model_selection import cross_val_score
from sklearn.pipeline import Pipeline

from date_parts_literal import STAGES, assert_same
from quarn_libs.transformers.date_time import clock_parts

PICKLERS = [pytest.param(pickle, id="pickle"), pytest.param(cloudpickle, id="cloudpickle")]


def dates():
    """Two date columns and a number, with a missing date and times of day."""
    first = ["2020-12-31 23:59:58", None, "2021-01-04 06:07:08", "1970-01-01", "2004-02-29 12:00:01"]
    second = ["2021-01-01", "2019-07-14 10:20:30", "", "2262-04-10", "1677-09-22 00:00:01"]
    return np.array([[a, b, float(i)] for i, (a, b) in enumerate(zip(first, second))], dtype=object)


@pytest.mark.parametrize("lib", PICKLERS)
@pytest.mark.parametrize("name", STAGES)
def test_restored_stage_transforms_as_the_original(name, lib):
    stage = getattr(clock_parts, name)(cols_to_be_transformed=[0, 1], delete_source_columns=True)
    restored = lib.loads(lib.dumps(stage.fit(dates())))
    assert type(restored) is type(stage)
    assert {k: v for k, v in vars(restored).items() if k != "func"} == {k: v for k, v in vars(stage).items() if k != "func"}
    # A new function object, as each constructor call makes one, of the same kind and name.
    func = restored.func
    assert func is not stage.func and type(func) is type(stage.func)
    assert (func.__module__, func.__qualname__) == (clock_parts.__name__, f"{name}.__init__.<locals>.<lambda>")
    assert_same(restored.transform(dates()), stage.transform(dates()))


@pytest.mark.parametrize("lib", PICKLERS)
@pytest.mark.parametrize("name", STAGES)
def test_stage_function_alone_round_trips(name, lib):
    func = getattr(clock_parts, name)(0).func
    column = dates()[:, 0]
    again = lib.loads(lib.dumps(func))
    assert again is not func and again.__qualname__ == func.__qualname__
    assert_same(again(column), func(column))
    # Copies share the function, as copies of a Python function do.
    assert copy.copy(func) is func and copy.deepcopy(func) is func


def date_regression():
    rng = np.random.default_rng(7)
    days = pd.Timestamp("2019-01-01") + pd.to_timedelta(rng.integers(0, 900, 60), unit="D")
    X = np.array(days.strftime("%Y-%m-%d %H:%M:%S"), dtype=object).reshape(-1, 1)
    y = days.month.to_numpy() * 2.0 + rng.normal(0, 0.1, 60)
    return X, y


def month_pipeline():
    stage = clock_parts.MonthExtractTransformer(cols_to_be_transformed=[0], delete_source_columns=True)
    return Pipeline([("month", stage), ("model", LinearRegression())])


def test_pipeline_crosses_to_worker_processes():
    X, y = date_regression()
    here = cross_val_score(month_pipeline(), X, y, cv=3)
    workers = cross_val_score(month_pipeline(), X, y, cv=3, n_jobs=2)
    assert np.array_equal(here, workers) and (here > 0.9).all()


def test_fitted_pipeline_saved_and_loaded_with_joblib():
    X, y = date_regression()
    fitted = month_pipeline().fit(X, y)
    stream = io.BytesIO()
    joblib.dump(fitted, stream)
    stream.seek(0)
    loaded = joblib.load(stream)
    assert np.array_equal(loaded.predict(X), fitted.predict(X))
    assert_same(loaded[0].transform(X), fitted[0].transform(X))
