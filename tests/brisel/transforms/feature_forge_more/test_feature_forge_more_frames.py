"""ImputerWrapper and ToValues."""

import numpy as np
import pandas as pd
import pytest


@pytest.fixture
def frame():
    return pd.DataFrame({"f": [1.0, np.nan, 4.0], "i": [1, 2, 4]}, index=[10, 11, 12])


def test_imputer_fills_and_keeps_types_and_index(ffm, frame):
    w = ffm.ImputerWrapper()
    assert w.fit(frame, None) is w
    new = pd.DataFrame({"f": [np.nan, 2.0], "i": [np.nan, 1.0]}, index=[7, 8])
    out = w.transform(new)
    assert list(out.columns) == ["f", "i"] and out.index.tolist() == [7, 8]
    assert out.dtypes.tolist() == [np.dtype("float64"), np.dtype("int64")]
    assert out["f"].tolist() == [2.5, 2.0] and out["i"].tolist() == [2, 1]  # mean 7/3 truncated
    pd.testing.assert_index_equal(w.transform(frame).index, frame.index)


def test_wholly_missing_column_is_kept_as_zero(ffm):
    X = pd.DataFrame({"a": [1.0, np.nan, 3.0], "gone": [np.nan] * 3})
    out = ffm.ImputerWrapper().fit(X, None).transform(X)
    assert out["gone"].tolist() == [0.0, 0.0, 0.0] and out["a"].tolist() == [1.0, 2.0, 3.0]


def test_wholly_missing_column_with_an_older_imputer(ffm, monkeypatch):
    from sklearn.impute import SimpleImputer

    class Older(SimpleImputer):
        def __init__(self):  # no keep_empty_features
            super().__init__()

    monkeypatch.setattr(ffm, "Imputer", Older)
    X = pd.DataFrame({"a": [1.0, np.nan, 3.0], "gone": [np.nan] * 3})
    w = ffm.ImputerWrapper().fit(X, None)
    out = w.transform(pd.DataFrame({"a": [np.nan], "gone": [5.0]}))
    assert out.values.tolist() == [[2.0, 5.0]]


def test_imputer_identity(ffm):
    w = ffm.ImputerWrapper()
    assert w.name == "Imputer" and w.long_name == w.uid and w.uid.startswith("TA2-Imputer_")
    assert len(w.uid) == len("TA2-Imputer_") + 36 and ffm.ImputerWrapper().uid != w.uid


def test_imputer_failures(ffm, frame):
    w = ffm.ImputerWrapper()
    with pytest.raises(AttributeError):
        w.fit(frame.to_numpy(), None)
    assert hasattr(w.sklimputr, "statistics_") and not hasattr(w, "dtypes_")
    w.fit(frame, None)
    with pytest.raises(ValueError):
        w.transform(frame[["f"]])
    with pytest.raises(TypeError):
        w.fit(frame)


def test_to_values(ffm, frame):
    t = ffm.ToValues()
    assert t.name == t.uid == t.long_name and t.uid.startswith("TV-_") and len(t.uid) == 40
    assert isinstance(t, ffm.BriselTransformer) and t.get_params() == {}
    assert repr(t) == "quarn_libs.brisel.transforms.feature_forge_more.ToValues()"
    assert t.fit(frame, None) is t
    np.testing.assert_array_equal(t.fit_transform(frame, [1, 2, 3]), frame.values)
    with pytest.raises(TypeError):
        t.fit_transform(frame)
    mixed = pd.DataFrame({"a": [1, 2], "b": ["x", "y"]})
    assert t.transform(mixed).dtype == object
    assert t.transform(frame["f"]).shape == (3,)
    with pytest.raises(NotImplementedError, match="set_params not implemented yet"):
        t.set_params(a=1)
