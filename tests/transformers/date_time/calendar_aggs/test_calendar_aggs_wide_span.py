"""Calendar parts of dates spread over centuries (days far apart that share
a slot of any per-day table) equal pandas' parts, row by row."""
import numpy as np
import pandas as pd
import pytest

from quarn_libs.transformers.date_time.calendar_stage import DateTransformer


@pytest.mark.parametrize("low, high", [(-8_000_000_000, 9_000_000_000), (-86400 * 3, 86400 * 3)])
def test_parts_equal_pandas(low, high):
    rng = np.random.RandomState(7)
    seconds = rng.randint(low, high, 3000).astype("int64")
    seconds[:4] = [0, -1, 86399, -86400]
    dates = pd.to_datetime(seconds, unit="s")
    X = np.empty((len(seconds), 1), dtype=object)
    X[:, 0] = dates.strftime("%Y-%m-%d %H:%M:%S").values
    Y = DateTransformer().fit(X).transform(X)
    assert Y.shape == (len(seconds), 11)
    expected = [dates.year, dates.month, dates.isocalendar().week.to_numpy(), dates.dayofyear, dates.day,
                dates.dayofweek, dates.hour, dates.minute, dates.second]
    for k, part in enumerate(expected):
        assert Y[:, 2 + k].tolist() == np.asarray(part).astype("int64").tolist(), k
