"""CatEncoder and OptStandardScaler."""
import warnings

import numpy as np
import pytest
import scipy.sparse
from sklearn.preprocessing import OneHotEncoder, OrdinalEncoder, StandardScaler

import quarn_libs.transformers.exportable as ex

NAN = np.nan
TRAIN = np.array([["a", "x"], ["b", "y"], ["a", "y"]], dtype=object)
UNSEEN = np.array([["a", "x"], ["z", "y"]], dtype=object)


def encoder(encoding, handle_unknown="error", dtype=np.float64, **kw):
    return ex.CatEncoder(encoding, "auto", dtype, handle_unknown, **kw)


# Construction --------------------------------------------------------------

@pytest.mark.parametrize("encoding,cls,sparse", [
    ("onehot", OneHotEncoder, True),
    ("onehot-dense", OneHotEncoder, False),
    ("ordinal", OrdinalEncoder, None),
    ("Ordinal", OrdinalEncoder, None),
    (None, OrdinalEncoder, None),
    (3, OrdinalEncoder, None),
])
def test_encoder_choice(encoding, cls, sparse):
    step = encoder(encoding, handle_unknown="ignore")
    assert type(step.encoder) is cls
    params = step.encoder.get_params()
    assert params["categories"] == "auto" and params["dtype"] is np.float64
    if cls is OneHotEncoder:
        assert params["sparse_output"] is sparse and params["handle_unknown"] == "ignore"
    else:
        assert params["handle_unknown"] == "error"


@pytest.mark.parametrize("family", ["020dev", "019"])
def test_old_families_ask_for_the_categorical_encoder(family):
    with pytest.raises(ImportError, match="CategoricalEncoder"):
        encoder("ordinal", sklearn_version_family=family)


def test_onehot_encodes_without_deprecation_warning():
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        out = encoder("onehot").fit(TRAIN).transform(TRAIN)
    assert scipy.sparse.issparse(out) and out.toarray().tolist() == [[1, 0, 1, 0], [0, 1, 0, 1], [1, 0, 0, 1]]
    dense = encoder("onehot-dense").fit(TRAIN).transform(TRAIN)
    assert isinstance(dense, np.ndarray) and dense.shape == (3, 4)


def test_fit_records_categories_and_rebuilds_from_current_settings():
    step = encoder("ordinal")
    first = step.encoder
    assert step.fit(TRAIN) is step and step.categories_found is step.encoder.categories_
    assert step.encoder is not first
    step.set_params(encoding="onehot-dense")
    assert step.fit(TRAIN).transform(TRAIN).shape == (3, 4)


def test_switched_off():
    step = encoder("ordinal", activate_flag=False).fit(TRAIN)
    assert not hasattr(step, "categories_found") and not hasattr(step.encoder, "categories_")
    assert step.transform(UNSEEN) is UNSEEN
    step.activate_flag = True
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(Exception) as info:
            step.transform(TRAIN)
    assert "Found unknown categories" not in str(info.value) and caught == []


def test_fit_dimension_assertion():
    with pytest.raises(AssertionError):
        encoder("ordinal").fit(np.array(["a", "b"], dtype=object))


# Unseen categories ---------------------------------------------------------

CUT = "Found unknown categories  in column 0 during transform"


def test_ordinal_unseen_become_nan():
    step = encoder("ordinal").fit(TRAIN)
    with pytest.warns(Warning) as record:
        Y = step.transform(UNSEEN)
    assert [str(w.message) for w in record] == [CUT] and record[0].category is Warning
    assert Y[0].tolist() == [0.0, 0.0] and np.isnan(Y[1, 0]) and Y[1, 1] == 1.0
    assert step.encoder.handle_unknown == "error" and step.encoder.unknown_value is None
    assert step.handle_unknown == "error"


def test_onehot_unseen_become_zero_rows():
    step = encoder("onehot-dense").fit(TRAIN)
    with pytest.warns(Warning, match="^Found unknown categories  in column 0 during transform$"):
        Y = step.transform(UNSEEN)
    assert Y.tolist() == [[1, 0, 1, 0], [0, 0, 0, 1]]
    assert step.encoder.handle_unknown == "error"


@pytest.mark.parametrize("dtype", [np.int64, "int32", np.uint8])
def test_ordinal_with_integer_codes_keeps_its_refusal(dtype):
    # NaN has no integer code: the encoder's own refusal comes back, with no
    # warning that would suggest the unseen values were handled.
    step = encoder("ordinal", dtype=dtype).fit(TRAIN)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError, match=r"^Found unknown categories \['z'\] in column 0"):
            step.transform(UNSEEN)
    assert caught == []
    assert step.encoder.handle_unknown == "error" and step.encoder.unknown_value is None


@pytest.mark.parametrize("dtype", [np.float32, "float64"])
def test_ordinal_with_float_codes_of_any_width_marks_unseen(dtype):
    step = encoder("ordinal", dtype=dtype).fit(TRAIN)
    with pytest.warns(Warning):
        assert np.isnan(step.transform(UNSEEN)[1, 0])


@pytest.mark.parametrize("versions,recovers", [
    (["0", "23", "2"], False),
    (["0", "24", "2"], True),
    (["1", "0"], True),
    (["2", "0", "1"], False),
])
def test_release_test(monkeypatch, versions, recovers):
    monkeypatch.setattr(ex, "sklearn_version_list", versions)
    step = encoder("ordinal").fit(TRAIN)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if recovers:
            assert np.isnan(step.transform(UNSEEN)[1, 0])
        else:
            with pytest.raises(ValueError, match=r"^Found unknown categories \['z'\] in column 0"):
                step.transform(UNSEEN)
    assert len(caught) == (1 if recovers else 0)


def test_unreadable_minor_version(monkeypatch):
    monkeypatch.setattr(ex, "sklearn_version_list", ["0", "2x"])
    step = encoder("ordinal").fit(TRAIN)
    with pytest.raises(ValueError, match="invalid literal") as info:
        step.transform(UNSEEN)
    assert str(info.value.__context__).startswith("Found unknown categories")


def test_message_without_brackets():
    class Refuses:
        handle_unknown = "error"

        def transform(self, X):
            raise ValueError("Found unknown categories somewhere")

    step = encoder("onehot")
    step.encoder = Refuses()
    with pytest.raises(IndexError):
        step.transform(TRAIN)


def test_other_errors_pass_unchanged():
    class Broken:
        def transform(self, X):
            raise KeyError("boom")

    step = encoder("onehot")
    step.encoder = Broken()
    with pytest.raises(KeyError):
        step.transform(TRAIN)


def test_warnings_as_errors_leave_the_encoder_alone():
    step = encoder("onehot-dense").fit(TRAIN)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(Warning, match="^Found unknown categories  in column 0"):
            step.transform(UNSEEN)
    assert step.encoder.handle_unknown == "error"


# OptStandardScaler ---------------------------------------------------------

X = np.array([[1.0, 10.0], [3.0, 30.0], [5.0, 20.0]])


def test_scaler_defaults_and_settings():
    step = ex.OptStandardScaler()
    assert (step.num_scaler_copy, step.num_scaler_with_mean, step.num_scaler_with_std) == (True, True, True)
    assert isinstance(step.scaler, StandardScaler)
    assert step.get_params() == {"use_scaler_flag": True}
    step = ex.OptStandardScaler(num_scaler_with_mean=False, with_std=False)
    assert step.scaler.get_params()["with_mean"] is False and step.scaler.get_params()["with_std"] is True


def test_scaler_scales():
    Y = ex.OptStandardScaler().fit(X).transform(X)
    assert np.allclose(Y, StandardScaler().fit_transform(X))


def test_scaler_switched_off():
    step = ex.OptStandardScaler(False, num_scaler_copy=False)
    assert vars(step) == {"use_scaler_flag": False}
    assert step.fit(X) is step and step.n_features_in_ == 2
    assert step.transform(X) is X


def test_scaler_switched_on_later_scales_with_defaults():
    step = ex.OptStandardScaler(False)
    step.set_params(use_scaler_flag=True)
    assert np.allclose(step.fit(X).transform(X), StandardScaler().fit_transform(X))


def test_scaler_fit_checks_dimensions_quietly(monkeypatch, capsys):
    monkeypatch.setattr(ex, "debug", True)
    for flag in (True, False):
        with pytest.raises(AssertionError):
            ex.OptStandardScaler(flag).fit(np.zeros(3))
    ex.OptStandardScaler().fit(X).transform(X)
    assert capsys.readouterr().out == ("OptStandardScaler: Starting transform(3x2)\n"
                                       "OptStandardScaler: Ending transform(3x2)\n")


def test_encoder_that_cannot_mark_unseen_values_keeps_its_refusal():
    class OrdinalLike:
        encoding = "ordinal"
        handle_unknown = "error"

        def transform(self, X):
            raise ValueError("Found unknown categories ['z'] in column 0 during transform")

    step = encoder("ordinal")
    step.encoder = OrdinalLike()
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(ValueError, match=r"\['z'\]"):
            step.transform(TRAIN)
    assert caught == [] and step.encoder.handle_unknown == "error"
