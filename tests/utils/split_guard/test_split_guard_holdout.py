"""make_holdout_split: stratified retries for the classification types, the fair
split when fairness information is given, one random split otherwise."""
import importlib.machinery
import math
import sys
import types

import numpy as np
import pandas as pd
import pytest
import sklearn.model_selection

import quarn_libs.utils.prep_kernels as pk
import quarn_libs.utils.split_guard as sg

CLASSES_MESSAGE = (
    "The number of classes is greater than the number of rows reserved as holdout data. To resolve this, either "
    "increase the proportion of the holdout data, or increase the size of the data set."
)
IMBALANCED = "Label distribution is too imbalanced to generate a holdout set"


@pytest.fixture
def splitter(monkeypatch):
    """Records every call of scikit-learn's splitter made through the module."""
    calls = []
    real = sklearn.model_selection.train_test_split

    def spy(*arrays, **kwargs):
        calls.append((arrays, kwargs))
        return real(*arrays, **kwargs)

    monkeypatch.setattr(sg, "train_test_split", spy)
    return calls


@pytest.fixture
def fair(monkeypatch):
    """A stand-in for zeph's fair split: records its calls and raises on request."""
    state = types.SimpleNamespace(calls=[], error=None)

    def fair_stratified_train_test_split(x, y, rows, **kwargs):
        state.calls.append(((x, y, rows), kwargs))
        if state.error is not None:
            raise state.error
        return sklearn.model_selection.train_test_split(
            x, y, rows, test_size=kwargs["test_size"], random_state=kwargs["random_state"], stratify=y)

    names = ["zeph", "zeph.lib", "zeph.lib.trunix", "zeph.lib.trunix.util"]
    for name in names:
        monkeypatch.setitem(sys.modules, name, types.ModuleType(name))
    sys.modules["zeph.lib.trunix.util"].fair_stratified_train_test_split = fair_stratified_train_test_split
    return state


FAIRNESS = {"favorable_labels": ["No Risk"], "protected_attributes": [{"feature": "Age", "reference_group": [[20, 40]]}]}


def rows(n):
    return np.arange(2 * n).reshape(n, 2)


def test_module_body():
    assert isinstance(sg.__loader__, importlib.machinery.ExtensionFileLoader)
    assert sg.__all__ == ["make_holdout_split", "numpy_remove_missing_target_rows"]
    assert sg.np is np and sg.pd is pd and sg.array is np.array
    assert sg.train_test_split is sklearn.model_selection.train_test_split
    assert sg.numpy_compute_missing_indicator is pk.numpy_compute_missing_indicator
    assert sg.global_missing_values_reference_list is pk.global_missing_values_reference_list
    for name in ["numpy_split_on_target_values", "ref_values_indicator", "filter_list", "missing_values_indicator"]:
        assert callable(getattr(sg, name))
    assert sg.make_holdout_split.__kwdefaults__ == {"random_state": 33, "fairness_info": None,
                                                    "return_only_holdout": True}


def test_stratified_parts_carry_their_row_positions(splitter):
    x, y = rows(20), np.array([0, 1] * 10)
    seed = np.random.RandomState(5)  # handed on as the same object
    x_tr, x_ho, y_tr, y_ho, tr, ho = sg.make_holdout_split(x=x, y=y, learning_type="binary", test_size=0.2,
                                                          random_state=seed, return_only_holdout=False)
    assert len(splitter) == 1
    arrays, kwargs = splitter[0]
    assert arrays[0] is x and arrays[1] is y and arrays[2] == range(20)
    assert list(kwargs) == ["test_size", "random_state", "stratify", "shuffle"]
    assert type(kwargs["test_size"]) is float and kwargs["random_state"] is seed
    assert kwargs["stratify"] is y and kwargs["shuffle"] is True
    assert sorted(tr + ho) == list(range(20)) and len(ho) == 4
    np.testing.assert_array_equal(x_ho, x[ho])
    np.testing.assert_array_equal(y_tr, y[tr])


@pytest.mark.parametrize("learning_type", ["regression", None, "Classification"])
def test_other_learning_types_split_once_at_random(splitter, monkeypatch, learning_type):
    # The fair split cannot even be imported: it must not be needed.
    monkeypatch.setitem(sys.modules, "zeph.lib.trunix.util", None)
    y = np.zeros(10)  # a single label: no check applies
    x_ho, y_ho, ho = sg.make_holdout_split(x=rows(10), y=y, learning_type=learning_type, test_size=0.3,
                                           fairness_info=FAIRNESS)
    assert len(splitter) == 1 and "stratify" not in splitter[0][1]
    assert splitter[0][1]["shuffle"] is True and len(ho) == 3


@pytest.mark.parametrize("learning_type", [1, np.str_("classification"), b"binary"])
def test_learning_type_must_be_a_text(splitter, learning_type):
    with pytest.raises(TypeError, match="learning_type.*str"):
        sg.make_holdout_split(x=rows(10), y=np.zeros(10), learning_type=learning_type, test_size=0.2)
    assert splitter == []


def test_arguments_are_keyword_only():
    with pytest.raises(TypeError):
        sg.make_holdout_split(rows(10), np.zeros(10), learning_type="regression", test_size=0.2)
    with pytest.raises(TypeError):
        sg.make_holdout_split(x=rows(10), y=np.zeros(10), learning_type="regression")
    with pytest.raises(TypeError):
        sg.make_holdout_split(x=rows(10), y=np.zeros(10), learning_type="regression", test_size=None)


@pytest.mark.parametrize("test_size, sizes", [(0.2, [0.2, 0.4, 0.8]), (0.5, [0.5]), (0.1, [0.1, 0.2, 0.4, 0.8])])
def test_one_label_retries_then_refuses(splitter, test_size, sizes):
    with pytest.raises(ValueError, match=f"^{IMBALANCED}$"):
        sg.make_holdout_split(x=rows(20), y=np.ones(20), learning_type="classification", test_size=test_size)
    assert [kwargs["test_size"] for _, kwargs in splitter] == sizes


def test_single_row_label_falls_back_to_a_plain_split(splitter):
    y = np.array([0] * 9 + [1] * 10 + [2])
    x_tr, x_ho, y_tr, y_ho, tr, ho = sg.make_holdout_split(x=rows(20), y=y, learning_type="multiclass",
                                                          test_size=0.3, return_only_holdout=0)
    assert [kwargs["stratify"] is None for _, kwargs in splitter] == [False, True]
    assert len(np.unique(y_tr)) > 1 and len(np.unique(y_ho)) > 1
    np.testing.assert_array_equal(y_ho, y[ho])


def test_too_few_holdout_rows_for_the_classes(splitter):
    y = np.array([0, 0, 0, 1, 1, 1, 2, 2, 2, 2])
    with pytest.raises(ValueError) as info:
        sg.make_holdout_split(x=rows(10), y=y, learning_type="classification", test_size=0.1)
    assert str(info.value) == CLASSES_MESSAGE
    cause = info.value.__cause__
    assert isinstance(cause, ValueError) and "should be greater or equal to the number of classes" in str(cause)
    assert len(splitter) == 1


@pytest.mark.parametrize("learning_type", ["classification", "regression"])
def test_integer_size_is_a_fraction_the_splitter_refuses(splitter, learning_type):
    with pytest.raises(ValueError, match="test_size=1.0"):
        sg.make_holdout_split(x=rows(10), y=np.array([0, 1] * 5), learning_type=learning_type, test_size=1)
    assert splitter[0][1]["test_size"] == 1.0 and type(splitter[0][1]["test_size"]) is float


@pytest.mark.parametrize("test_size", [0, 0.0, -0.1, -3, math.nan, 10, 11.5, math.inf])
@pytest.mark.parametrize("with_fairness", [False, True])
def test_sizes_that_cannot_make_a_holdout_are_refused_at_once(splitter, fair, test_size, with_fairness):
    # With the fair split, a size that is not positive would be doubled forever.
    with pytest.raises(ValueError, match="test_size"):
        sg.make_holdout_split(x=rows(10), y=np.array([0, 1] * 5), learning_type="classification",
                              test_size=test_size, fairness_info=FAIRNESS if with_fairness else None)
    assert splitter == [] and fair.calls == []


def test_fair_split_gets_the_fairness_entries(splitter, fair):
    x, y = rows(20), np.array(["No Risk", "Risk"] * 10)
    info = {"favorable_labels": ["No Risk"], "protected_attributes": [{"feature": "Age"}], "other": 1}
    x_ho, y_ho, ho = sg.make_holdout_split(x=x, y=y, learning_type="classification", test_size=0.25,
                                           random_state=7, fairness_info=info)
    assert splitter == [] and len(fair.calls) == 1
    (fx, fy, frows), kwargs = fair.calls[0]
    assert fx is x and fy is y and frows == range(20)
    assert kwargs == {"favorable_labels": ["No Risk"], "protected_attributes": [{"feature": "Age"}],
                      "test_size": 0.25, "random_state": 7}
    assert list(kwargs) == ["favorable_labels", "protected_attributes", "test_size", "random_state"]
    np.testing.assert_array_equal(y_ho, y[ho])


def test_fair_split_refusal_for_a_small_class_uses_the_plain_split(splitter, fair):
    fair.error = ValueError("The least populated class in y has only 1 member")
    sg.make_holdout_split(x=rows(20), y=np.array([0, 1] * 10), learning_type="binary", test_size=0.2,
                          fairness_info=FAIRNESS)
    assert len(fair.calls) == 1 and len(splitter) == 1 and splitter[0][1]["stratify"] is None


def test_fair_split_other_errors(fair):
    fair.error = ValueError("something else")
    with pytest.raises(ValueError) as info:
        sg.make_holdout_split(x=rows(20), y=np.array([0, 1] * 10), learning_type="binary", test_size=0.2,
                              fairness_info=FAIRNESS)
    assert info.value is fair.error
    with pytest.raises(KeyError, match="protected_attributes"):
        sg.make_holdout_split(x=rows(20), y=np.array([0, 1] * 10), learning_type="binary", test_size=0.2,
                              fairness_info={"favorable_labels": []})
    assert len(fair.calls) == 1


def test_data_frame_positions_ignore_its_index():
    frame = pd.DataFrame({"a": range(10)}, index=range(100, 110))
    x_tr, x_ho, y_tr, y_ho, tr, ho = sg.make_holdout_split(x=frame, y=np.array([0, 1] * 5),
                                                          learning_type="regression", test_size=0.3,
                                                          return_only_holdout=None)
    assert sorted(tr + ho) == list(range(10))
    assert list(x_ho.index) == [100 + p for p in ho]
